// Checked writing of the runner's outputs.
#include "output_file.h"

#include <cerrno>
#include <system_error>

namespace nxcouple {

namespace {

// With an errno of 0 the message still needs a reason, so a general text stands in; a write after
// close() ends here that way.
[[noreturn]] void fail_on(const std::string& path, int error) {
    std::string reason = error != 0 ? std::error_code(error, std::generic_category()).message() : "a write failed";
    throw OutputFailed("cannot write " + path + ": " + reason);
}

}  // namespace

void check_writable(const std::string& path) {
    errno = 0;
    // Append mode creates a missing file but cuts nothing from one that is there.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) fail_on(path, errno);
    std::fclose(file);
}

void write_output_file(const std::string& path, const std::string& text) {
    OutputFile file(path);
    file.write(text);
    file.close();
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) fail();
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::write(const std::string& text) {
    errno = 0;
    // The flush hands the piece to the system now, so that a failure shows at this write rather
    // than at close().
    if (file_ == nullptr || std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        fail();
}

void OutputFile::close() {
    if (file_ == nullptr) return;
    errno = 0;
    int failed = std::fclose(file_);
    // Cleared before fail() throws, or the destructor would close the same stream twice.
    file_ = nullptr;
    if (failed != 0) fail();
}

void OutputFile::fail() const { fail_on(path_, errno); }

}  // namespace nxcouple
