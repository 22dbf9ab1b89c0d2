// Helpers shared by the tests: a temporary directory per test, a message
// recorder, file reading and writing, and the locations of the built programs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/text.h"

namespace nx::test {

// A fresh directory removed with everything in it at the end of the test. The
// process's current directory is never changed (the worker thread shares it).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path + separator + name, with the platform's separator.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

struct Message {
    std::string text;  // trailing blanks removed
    int code1, code2, code3;
};

// Checks the messages against the expected ones, in order: texts whole, except
// that an expected time stamp ("Current time is : ") matches by its beginning.
void expect_messages(const std::vector<Message>& got, const std::vector<Message>& expected);

// Records every message passed to SHOW_MESSAGE while it lives.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    const std::vector<Message>& messages() const;
    // Messages whose text begins with the prefix.
    int count_starting_with(const std::string& prefix) const;
    void clear();
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

// A blank-padded field of the given length holding the text.
std::string padded(const std::string& text, size_t length);
std::string trimmed(TextView text);
// A view over the string's characters.
inline TextView view_of(const std::string& text) { return TextView(text.data(), int32_t(text.size())); }

// Polls done every 20 ms until it holds (true) or the time is up (false).
bool wait_until(const std::function<bool()>& done, int milliseconds = 20000);

// The folder holding the built library and programs.
std::string bin_dir();
// The stand-in network engine in that folder.
std::string standin_engine();
// The example network bundled with the stand-in engine (read it, do not run it there).
std::string example_network_dir();
// The tests' own folder of the source tree, with their fixtures.
std::string tests_dir();

}  // namespace nx::test
