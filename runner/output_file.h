// The runner's output files, every write checked: a file that cannot be
// written stops the run with a message naming it and the reason.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace nxcouple {

// An output that could not be written: "cannot write PATH: REASON".
class OutputFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// OutputFailed unless the file at path can be written (made empty when there
// is none; one there is left as it is).
void check_writable(const std::string& path);

// The file at path replaced by text, written whole or OutputFailed.
void write_output_file(const std::string& path, const std::string& text);

// A file written piece by piece (results.csv, so that a run stopped half way
// leaves the steps it did): made anew when opened, each write flushed and checked.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const std::string& text);
    // Closes the file, OutputFailed when its last bytes could not be written.
    void close();

private:
    [[noreturn]] void fail() const;

    std::string path_;
    std::FILE* file_ = nullptr;
};

}  // namespace nxcouple
