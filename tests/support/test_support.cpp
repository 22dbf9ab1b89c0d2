// Helpers shared by the tests.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "util/messages.h"

namespace fs = std::filesystem;

namespace nx::test {

namespace {
// Holds the state that the helpers share across the test program. The message sink is a plain
// function, so what it records goes to one static list under a lock, and a MessageRecorder only
// empties that list and switches the sink on and off. Recorders that overlap would therefore clear
// each other's messages. The other helpers keep no state beyond the counter that numbers the
// temporary folders.
std::atomic<int> next_dir{0};
std::mutex recorded_lock;
std::vector<Message> recorded;

void record(TextView text, int32_t c1, int32_t c2, int32_t c3) {
    std::lock_guard<std::mutex> hold(recorded_lock);
    recorded.push_back({trimmed(text), c1, c2, c3});
}
}  // namespace

TempDir::TempDir() {
    // The stamp alone could repeat for two folders made within one clock tick; the counter keeps
    // their names apart.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path base =
        fs::temp_directory_path() / ("nxlink-test-" + std::to_string(stamp) + "-" + std::to_string(next_dir++));
    fs::create_directories(base);
    path_ = base.string();
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + platform::DIRECTORY_SEPARATOR + name; }

MessageRecorder::MessageRecorder() {
    // The list outlives each recorder, so it is emptied before the sink is set; otherwise an
    // earlier test's messages would be counted here.
    clear();
    set_message_sink(record);
}
MessageRecorder::~MessageRecorder() { set_message_sink(nullptr); }
// Gives the shared list itself, without the lock: read it when no other thread can still send a
// message, and expect clear() to empty it.
const std::vector<Message>& MessageRecorder::messages() const { return recorded; }
int MessageRecorder::count_starting_with(const std::string& prefix) const {
    std::lock_guard<std::mutex> hold(recorded_lock);
    int n = 0;
    for (const Message& m : recorded)
        if (m.text.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}
void MessageRecorder::clear() {
    std::lock_guard<std::mutex> hold(recorded_lock);
    recorded.clear();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) { return fs::exists(path); }

std::string padded(const std::string& text, size_t length) {
    // Longer text is cut: "ABCDE" at length 3 gives "ABC", "AB" at length 4 gives "AB" and two
    // blanks.
    std::string field = text.substr(0, length);
    field.resize(length, ' ');
    return field;
}

std::string trimmed(TextView text) {
    TextView t = text.trimmed();
    // A std::string may not be built from a null pointer, even with length 0, so an empty view
    // without data is replaced by "".
    return std::string(t.data() ? t.data() : "", static_cast<size_t>(t.length()));
}

bool wait_until(const std::function<bool()>& done, int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        // The time is looked at only after done has failed, so done is asked at least once, even
        // with 0 milliseconds.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {
// A folder of the build machine as the test program sees it: under Wine the
// Linux root is drive Z:.
std::string build_machine_dir(std::string dir) {
#if defined(_WIN32)
    // For example "/opt/x" becomes "Z:\opt\x"; a path that does not begin with a slash stays as it
    // is.
    if (!dir.empty() && dir[0] == '/') {
        dir = "Z:" + dir;
        for (char& c : dir)
            if (c == '/') c = '\\';
    }
#endif
    return dir;
}
}  // namespace

std::string bin_dir() { return build_machine_dir(NXLINK_TEST_BIN); }

std::string example_network_dir() { return build_machine_dir(NXLINK_TEST_EXAMPLE); }

std::string tests_dir() { return build_machine_dir(NXLINK_TEST_SOURCES); }

std::string standin_engine() {
#if defined(_WIN32)
    return bin_dir() + "\\OXR.EXE";
#else
    return bin_dir() + "/oxr";
#endif
}

void expect_messages(const std::vector<Message>& got, const std::vector<Message>& expected) {
    // Leaves this function when the sizes differ, so that the loop cannot index past the shorter
    // list; the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i].text);
        if (expected[i].text.rfind("Current time is", 0) == 0)
            EXPECT_EQ(got[i].text.rfind(expected[i].text, 0), 0u);
        else
            EXPECT_EQ(got[i].text, expected[i].text);
        EXPECT_EQ(got[i].code1, expected[i].code1);
        EXPECT_EQ(got[i].code2, expected[i].code2);
        EXPECT_EQ(got[i].code3, expected[i].code3);
    }
}

}  // namespace nx::test
