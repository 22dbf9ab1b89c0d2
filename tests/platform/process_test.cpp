// Starting, watching and ending processes, and splitting command lines by the
// Windows rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child/child_program.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace nx {
namespace {

std::vector<std::string> split(const std::string& command_line) {
    char buffer[1024];
    char* argv[64];
    int32_t count = platform::split_command_line(command_line.c_str(), buffer, sizeof buffer, argv, 64);
    std::vector<std::string> arguments;
    for (int32_t i = 0; i < count; ++i) arguments.push_back(argv[i]);
    EXPECT_EQ(argv[count < 0 ? 0 : count], nullptr);
    return arguments;
}

struct SplitCase {
    const char* command_line;
    std::vector<std::string> arguments;
};

TEST(CommandLineSplitting, FollowsTheWindowsRules) {
    const SplitCase cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  around  the   blanks  ", {"around", "the", "blanks"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},              // quotes group inside an argument
        {R"("")", {""}},                        // an empty argument
        {R"(a "" b "")", {"a", "", "b", ""}},
        {R"("unclosed x)", {"unclosed x"}},     // the quote runs to the end
        {R"(a\\b c\)", {R"(a\\b)", R"(c\)"}},   // backslashes not before a quote stay
        {R"(a\"b)", {R"(a"b)"}},                // odd run: literal quote
        {R"(a\\"b c")", {R"(a\b c)"}},          // even run: half of them, the quote groups
        {R"(a\\\"b)", {R"(a\"b)"}},             // three: one backslash and a literal quote
        {R"("C:\dir\" x)", {R"(C:\dir" x)"}},   // a folder's closing backslash escapes the quote
        {R"("C:\dir\\" x)", {R"(C:\dir\)", "x"}},
        {R"("a""b" c)", {R"(a"b)", "c"}},       // a doubled quote inside quotes is one quote
        {R"("C:\NET\FIELD.TNT" -r-1.0 -v0  -b  -d567 )", {R"(C:\NET\FIELD.TNT)", "-r-1.0", "-v0", "-b", "-d567"}},
    };
    for (const SplitCase& row : cases) {
        SCOPED_TRACE(row.command_line);
        EXPECT_EQ(split(row.command_line), row.arguments);
    }
}

TEST(CommandLineSplitting, RefusesWhatDoesNotFit) {
    char buffer[8];
    char* argv[3];
    // "abc de" needs 4 + 3 characters and three argv entries (the last one null).
    EXPECT_EQ(platform::split_command_line("abc de", buffer, 7, argv, 3), 2);
    EXPECT_EQ(platform::split_command_line("abc de", buffer, 6, argv, 3), -1);
    EXPECT_EQ(platform::split_command_line("abc de", buffer, 8, argv, 2), -1);
    EXPECT_EQ(platform::split_command_line("a b c", buffer, 8, argv, 3), -1);
}

using test::wait_until;

// Starts the child and waits for it to end; false when it did not start or end.
bool run_child(const std::string& arguments) {
    std::string program = test::child_program();
    platform::ProcessHandle process = platform::start_process(program.c_str(), arguments.c_str());
    if (process == 0) return false;
    bool ended = wait_until([&] { return platform::process_ended(process); });
    platform::release_process(process);
    return ended;
}

TEST(Process, ChildGetsTheArgumentTextSplitIntoArguments) {
    test::TempDir dir;
    std::string record = dir.file("argv.txt");
    ASSERT_TRUE(run_child("argv \"" + record + "\" \"two words\" \"\" back\\\"quote  last "));
    EXPECT_EQ(test::read_file(record), "[two words]\n[]\n[back\"quote]\n[last]\n");
}

// A program path with blanks stays one program: its pieces never become arguments.
TEST(Process, ProgramInAFolderWithBlanksGetsOnlyItsArguments) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("engine folder"));
    std::string copy = dir.file("engine folder") + platform::DIRECTORY_SEPARATOR + "child copy.exe";
    std::filesystem::copy_file(test::child_program(), copy);
    std::string record = dir.file("argv.txt");
    platform::ProcessHandle process =
        platform::start_process(copy.c_str(), ("argv \"" + record + "\" x").c_str());
    ASSERT_NE(process, 0);
    EXPECT_TRUE(wait_until([&] { return platform::process_ended(process); }));
    platform::release_process(process);
    EXPECT_EQ(test::read_file(record), "[x]\n");
}

TEST(Process, TerminateEndsAChildThatNeverEnds) {
    test::TempDir dir;
    std::string started = dir.file("started.txt");
    std::string program = test::child_program();
    platform::ProcessHandle process =
        platform::start_process(program.c_str(), ("hang \"" + started + "\"").c_str());
    ASSERT_NE(process, 0);
    ASSERT_TRUE(wait_until([&] { return test::exists(started); }));
    EXPECT_FALSE(platform::process_ended(process));
    platform::terminate_process(process);
    EXPECT_TRUE(wait_until([&] { return platform::process_ended(process); }));
    platform::release_process(process);
}

TEST(Process, ProgramThatCannotRunIsNotStarted) {
    test::TempDir dir;
    std::string text_file = dir.file("notes.txt");
    test::write_file(text_file, "not a program\n");
    const std::string programs[] = {
        dir.file("missing.exe"),  // no such file
        dir.path(),               // a folder
        text_file,                // neither executable nor a program
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        platform::ProcessHandle process = platform::start_process(program.c_str(), "exit 0");
        EXPECT_EQ(process, 0);
        if (process != 0) platform::release_process(process);
    }
}

#if !defined(_WIN32)
// The POSIX start: own session, nice 19, standard streams on /dev/null, no
// other descriptor, even one the parent left inheritable.
TEST(Process, PosixChildIsDetachedAtLowPriorityAndInheritsNoDescriptor) {
    test::TempDir dir;
    std::string inheritable = dir.file("open.txt");
    std::FILE* open_file = std::fopen(inheritable.c_str(), "w");  // no close-on-exec
    ASSERT_NE(open_file, nullptr);
    std::string report = dir.file("report.txt");
    bool ran = run_child("report \"" + report + "\"");
    std::fclose(open_file);
    ASSERT_TRUE(ran);
    EXPECT_EQ(test::read_file(report),
              "nice=19\nsession_leader=yes\nfd0=/dev/null\nfd1=/dev/null\nfd2=/dev/null\n");
}
#endif

}  // namespace
}  // namespace nx
