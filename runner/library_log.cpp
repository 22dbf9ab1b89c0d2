// Reading the library's log back.
#include "library_log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace nxcouple {

namespace {

// Turns log lines into a code and a text, which the other functions filter by code or by how the
// text begins. read_log does the reading; problems_of works on lines already read, while
// CheckLog's queries read its file afresh at each call, so they see what has been written by then.
// CheckLog removes that file when it is made and again when it is destroyed.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "... [9 1 1] ERROR : ..." as its first code and its text; false for a line of another form.
bool parse_line(const std::string& line, LogLine& parsed) {
    size_t codes = line.find(" [");
    if (codes == std::string::npos) return false;
    size_t text = line.find("] ", codes);
    if (text == std::string::npos) return false;
    // Only the first number in the brackets is read: " [9 1 1] ERROR : x" gives code 9 and text
    // "ERROR : x".
    int code = 0;
    if (std::sscanf(line.c_str() + codes + 2, "%d", &code) != 1) return false;
    parsed.code = code;
    parsed.text = line.substr(text + 2);
    while (!parsed.text.empty() && (parsed.text.back() == '\r' || parsed.text.back() == ' ')) parsed.text.pop_back();
    return true;
}

}  // namespace

std::vector<LogLine> read_log(const std::string& path, uint64_t offset) {
    std::vector<LogLine> lines;
    // Binary, so that offset counts bytes as log_size does; parse_line drops the carriage return
    // this may leave.
    std::ifstream file(path, std::ios::binary);
    if (!file) return lines;
    file.seekg(static_cast<std::streamoff>(offset));
    LogLine parsed;
    for (std::string line; std::getline(file, line);)
        if (parse_line(line, parsed)) lines.push_back(parsed);
    return lines;
}

uint64_t log_size(const std::string& path) {
    std::error_code failed;
    uintmax_t size = fs::file_size(path, failed);
    // A log that does not exist yet counts as 0, so a later read_log from there takes it from its
    // start.
    return failed ? 0 : static_cast<uint64_t>(size);
}

std::string problems_of(const std::vector<LogLine>& lines) {
    std::string problems;
    for (const LogLine& line : lines)
        if (line.code == PROBLEM_CODE && !line.text.empty() && !starts_with(line.text, TIME_STAMP_TEXT))
            problems += (problems.empty() ? "" : "; ") + line.text;
    return problems;
}

CheckLog::CheckLog(const std::string& out_folder) : path_((fs::path(out_folder) / "nxcouple-check.log").string()) {
    // A log a killed run left is not this run's.
    std::error_code ignored;
    fs::remove(path_, ignored);
}

CheckLog::~CheckLog() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove(path_, ignored);
}

std::string CheckLog::errors() const {
    std::string said;
    for (const LogLine& line : read_log(path_))
        if (line.code == PROBLEM_CODE && !starts_with(line.text, NO_ENGINE_ERROR) &&
            !starts_with(line.text, NO_RECORDING_WARNING))
            said += "\n  " + line.text;
    return said.empty() ? "" : "; the library said:" + said;
}

std::string CheckLog::recording() const {
    // The first notice wins. sizeof counts the closing null, hence the 1 taken off to leave just
    // what follows the notice.
    for (const LogLine& line : read_log(path_))
        if (starts_with(line.text, RECORDING_NOTICE)) return line.text.substr(sizeof RECORDING_NOTICE - 1);
    return "";
}

std::string CheckLog::recording_warning() const {
    for (const LogLine& line : read_log(path_))
        if (starts_with(line.text, NO_RECORDING_WARNING)) return line.text;
    return "";
}

}  // namespace nxcouple
