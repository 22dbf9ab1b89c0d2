// The library's log read back by the runner: the problems it wrote for one
// step, and what it said while the schedule was checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nxcouple {

// One line of the log, "yyyy-mm-dd hh:mm:ss [c1 c2 c3] text".
struct LogLine {
    int code = 0;  // the first code: 9 an error or a warning, 10 a launcher notice, 11 progress
    std::string text;
};

// The library's code of an error or a warning.
constexpr int PROBLEM_CODE = 9;

// The library's texts the runner looks for.
constexpr char RECORDING_NOTICE[] = "Recording the coupling into ";
constexpr char NO_RECORDING_WARNING[] = "WARNING : No recording: ";
constexpr char NO_ENGINE_ERROR[] = "ERROR : Application not found :";
// The time stamp the library writes after a problem, with the problem's code.
constexpr char TIME_STAMP_TEXT[] = "Current time is : ";

// The lines of the log at path from byte offset on; none when it cannot be read.
std::vector<LogLine> read_log(const std::string& path, uint64_t offset = 0);

// The log's size: where the lines written next begin.
uint64_t log_size(const std::string& path);

// The texts of the problems (code 9) among the lines, joined by "; ", without
// their time stamps.
std::string problems_of(const std::vector<LogLine>& lines);

// The log of the library's messages while the runner checks the schedule
// against the model, kept apart from the run's log: that check runs no engine,
// and the library says so. It lies in the output folder, so that a runner
// killed meanwhile leaves nothing elsewhere, and is removed with this.
class CheckLog {
public:
    explicit CheckLog(const std::string& out_folder);
    ~CheckLog();
    CheckLog(const CheckLog&) = delete;
    CheckLog& operator=(const CheckLog&) = delete;

    const std::string& path() const { return path_; }
    // "; the library said: ..." with its errors and warnings, or ""; not that
    // no engine was found, which the check asks for.
    std::string errors() const;
    // The folder the library records the coupling into, from its notice; "" when none.
    std::string recording() const;
    // The library's warning that it records nothing, or "".
    std::string recording_warning() const;

private:
    std::string path_;
};

}  // namespace nxcouple
