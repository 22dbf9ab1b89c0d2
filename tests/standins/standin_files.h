// Helpers of the stand-in tests: starting the engine program, and reading its
// solution and profile files the way the coupling's readers take them apart.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace nx::test {

std::string quoted(const std::string& text);

// A started engine process, terminated and released at the end if still running.
class EngineProcess {
public:
    explicit EngineProcess(const std::string& arguments);
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    bool started() const { return process_ != 0; }
    bool ended();
    // Polls until the process has ended; false after the time limit.
    bool wait_for_end(int seconds = 30);

private:
    platform::ProcessHandle process_ = 0;
    bool ended_ = false;
};

// Runs one batch engine to its end; false when it did not start or end.
bool run_engine(const std::string& arguments);

// A "PNSA" line split as the solution reader does: t1 30 characters, t2 15,
// every later token 16; tokens[0] is t1, all trimmed.
struct SolutionRecord {
    std::vector<std::string> tokens;
    const std::string& t(int n) const;  // 1-based; "" past the last token
};
std::vector<SolutionRecord> read_solution_records(const std::string& path);
// Records whose t2 is the kind (and whose t4 is the side or kind, when given).
std::vector<SolutionRecord> records_of(const std::vector<SolutionRecord>& records, const std::string& kind,
                                       const std::string& t4 = "");
// The one record of a kind for a name (and t4); fails the test when there is not exactly one.
SolutionRecord record_for(const std::vector<SolutionRecord>& records, const std::string& kind, const std::string& name,
                          const std::string& t4 = "");
// The whole token as a real; false when it is not one.
bool as_number(const std::string& token, double& value);
double number(const std::string& token);

// A profile file read as the profile reader does; false when it does not follow the layout.
struct Profile {
    int columns = 0;
    std::string units;                         // "ENG" or "SI"
    std::vector<std::vector<double>> records;  // every column of every record
};
bool read_profile(const std::string& path, Profile& profile);

// Writes a command file the coupling's way: a temporary file moved into place.
void publish_command_file(const std::string& path, const std::vector<std::string>& lines);

}  // namespace nx::test
