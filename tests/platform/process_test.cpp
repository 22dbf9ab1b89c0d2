// Starting, watching and ending processes, and splitting command lines by the
// Windows rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child/child_program.h"
#include "platform/platform.h"
#include "support/refused_calls.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
        {R"(a"b c"d)", {"ab cd"}},  // quotes group inside an argument
        {R"("")", {""}},            // an empty argument
        {R"(a "" b "")", {"a", "", "b", ""}},
        {R"("unclosed x)", {"unclosed x"}},    // the quote runs to the end
        {R"(a\\b c\)", {R"(a\\b)", R"(c\)"}},  // backslashes not before a quote stay
        {R"(a\"b)", {R"(a"b)"}},               // odd run: literal quote
        {R"(a\\"b c")", {R"(a\b c)"}},         // even run: half of them, the quote groups
        {R"(a\\\"b)", {R"(a\"b)"}},            // three: one backslash and a literal quote
        {R"("C:\dir\" x)", {R"(C:\dir" x)"}},  // a folder's closing backslash escapes the quote
        {R"("C:\dir\\" x)", {R"(C:\dir\)", "x"}},
        {R"("a""b" c)", {R"(a"b)", "c"}},  // a doubled quote inside quotes is one quote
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
    platform::ProcessHandle process = platform::start_process(copy.c_str(), ("argv \"" + record + "\" x").c_str());
    ASSERT_NE(process, 0);
    EXPECT_TRUE(wait_until([&] { return platform::process_ended(process); }));
    platform::release_process(process);
    EXPECT_EQ(test::read_file(record), "[x]\n");
}

TEST(Process, TerminateEndsAChildThatNeverEnds) {
    test::TempDir dir;
    std::string started = dir.file("started.txt");
    std::string program = test::child_program();
    platform::ProcessHandle process = platform::start_process(program.c_str(), ("hang \"" + started + "\"").c_str());
    ASSERT_NE(process, 0);
    ASSERT_TRUE(wait_until([&] { return test::exists(started); }));
    EXPECT_FALSE(platform::process_ended(process));
    platform::terminate_process(process);
    EXPECT_TRUE(wait_until([&] { return platform::process_ended(process); }));
    platform::release_process(process);
}

// The blocking wait ends with the child, whether it ends by itself or is
// terminated meanwhile from another thread; it leaves the handle to release.
TEST(Process, WaitForTheEndReturnsOnceTheChildHasEnded) {
    test::TempDir dir;
    std::string program = test::child_program();
    platform::ProcessHandle quick = platform::start_process(program.c_str(), "exit 3");
    ASSERT_NE(quick, 0);
    EXPECT_TRUE(platform::wait_for_process_end(quick));
    EXPECT_TRUE(platform::process_ended(quick));
    platform::release_process(quick);

    std::string started = dir.file("started.txt");
    platform::ProcessHandle hanging = platform::start_process(program.c_str(), ("hang \"" + started + "\"").c_str());
    ASSERT_NE(hanging, 0);
    ASSERT_TRUE(wait_until([&] { return test::exists(started); }));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::terminate_process(hanging);
    });
    EXPECT_TRUE(platform::wait_for_process_end(hanging));
    stopper.join();
    EXPECT_TRUE(platform::process_ended(hanging));
    platform::release_process(hanging);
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

// How long a process may take to end after what ends it: the kernel ends a
// tied POSIX child at once; Wine ends a job's processes within 3 s.
#if defined(_WIN32)
constexpr int ENDING_MS = 3000;
#else
constexpr int ENDING_MS = 1000;
#endif

// True when the count in the beat file no longer moves: the process writing it
// is gone. A live one writes every 50 ms; half a second leaves room for a
// loaded machine.
bool stopped_beating(const std::string& beat_file) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ENDING_MS));
    std::string before = test::read_file(beat_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return test::read_file(beat_file) == before;
}

// A host killed by its scheduler takes its engine with it, in either engine
// mode: the engine is started tied to the library's process. On POSIX also an
// engine started through a wrapper that runs the real engine as its child.
TEST(Process, EngineEndsWithAHostThatIsKilled) {
    std::vector<std::pair<std::string, std::string>> engines = {{"engine", test::child_program()}};
#if !defined(_WIN32)
    test::TempDir wrapper_dir;
    std::string wrapper = wrapper_dir.file("wrapper.sh");
    test::write_file(wrapper, "#!/bin/sh\n'" + test::child_program() + "' \"$@\"\n");
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    engines.emplace_back("wrapper", wrapper);
#endif
    for (const auto& [what, engine] : engines)
        for (const char* mode : {"batch", "resident"}) {
            SCOPED_TRACE(what + " " + mode);
            test::TempDir dir;
            test::write_file(dir.file("NET.TNT"), "source name=W1\nsink name=S\nbranch name=B1 start=W1 end=S\n");
            std::string arguments = std::string(mode) + " \"" + engine + "\" \"" + dir.path() + "\" NET.TNT";
            std::string host_program = test::engine_host_program();
            platform::ProcessHandle host = platform::start_process(host_program.c_str(), arguments.c_str());
            ASSERT_NE(host, 0);
            bool host_ended = wait_until([&] { return platform::process_ended(host); });
            EXPECT_TRUE(host_ended);
            EXPECT_TRUE(test::exists(dir.file("engine-beat.txt")));
            // Checked before the host's handle is given back, which would end its engine on Windows.
            EXPECT_TRUE(stopped_beating(dir.file("engine-beat.txt")));
            if (!host_ended) platform::terminate_process(host);
            platform::release_process(host);
            // An engine that outlived its host all the same is let go.
            test::write_file(dir.file("SUICIDE.now"), "");
        }
}

#if !defined(_WIN32)
// A script engine that started a program of its own: a stop ends both.
TEST(Process, PosixStopOfAScriptEngineEndsWhatItStarted) {
    test::TempDir dir;
    std::string beat_file = dir.file("beat.txt");
    std::string script = dir.file("engine.sh");
    test::write_file(script, "#!/bin/sh\n'" + test::child_program() + "' beat '" + beat_file + "' &\nsleep 600\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    platform::ProcessHandle engine = platform::start_process(script.c_str(), "");
    ASSERT_NE(engine, 0);
    ASSERT_TRUE(wait_until([&] { return test::exists(beat_file); }));
    platform::terminate_process(engine);
    EXPECT_TRUE(wait_until([&] { return platform::process_ended(engine); }));
    platform::release_process(engine);
    EXPECT_TRUE(stopped_beating(beat_file));
}

// What a child started under the test's usual conditions reports.
const char CLEAN_REPORT[] =
    "nice=19\nsession_leader=yes\nblocked=0000000000000000\nignored=0000000000000000\n"
    "fd0=/dev/null\nfd1=/dev/null\nfd2=/dev/null\n";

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
    EXPECT_EQ(test::read_file(report), CLEAN_REPORT);
}

// An inheritable descriptor of a given number (the descriptor limit raised
// for it where needed), closed with the limit put back at the end.
class InheritableDescriptor {
public:
    InheritableDescriptor(const std::string& path, int number) : number_(number) {
        if (getrlimit(RLIMIT_NOFILE, &saved_limit_) != 0) return;
        if (saved_limit_.rlim_cur != RLIM_INFINITY && saved_limit_.rlim_cur <= rlim_t(number)) {
            rlimit raised = saved_limit_;
            raised.rlim_cur = rlim_t(number) + 1;
            if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < raised.rlim_cur)
                raised.rlim_max = raised.rlim_cur;  // allowed to a privileged test run only
            if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
            limit_raised_ = true;
        }
        int file = open(path.c_str(), O_WRONLY | O_CREAT, 0666);  // no close-on-exec
        if (file < 0) return;
        opened_ = dup2(file, number) == number;
        close(file);
    }
    ~InheritableDescriptor() {
        if (opened_) close(number_);
        if (limit_raised_) setrlimit(RLIMIT_NOFILE, &saved_limit_);
    }
    bool opened() const { return opened_; }

    // The last number below the descriptor limit: the edge of a close loop.
    static int highest_allowed() {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1023;
        constexpr rlim_t MOST = 1 << 20;
        return static_cast<int>((limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > MOST ? MOST : limit.rlim_cur) - 1);
    }

private:
    int number_;
    rlimit saved_limit_{};
    bool limit_raised_ = false;
    bool opened_ = false;
};

// Starts the child asking whether descriptor number is open in it.
std::string descriptor_in_child(const test::TempDir& dir, int number) {
    std::string report = dir.file("descriptor.txt");
    std::remove(report.c_str());
    EXPECT_TRUE(run_child("descriptor \"" + report + "\" " + std::to_string(number)));
    return test::read_file(report);
}

// A host that lets the system reap its children: the end cannot be waited
// for without waiting for every child of the host, so the caller polls.
TEST(Process, PosixWaitForTheEndDeclinesWhereChildrenAreReapedBySystem) {
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
    std::string program = test::child_program();
    platform::ProcessHandle process = platform::start_process(program.c_str(), "exit 0");
    bool waited = process != 0 && platform::wait_for_process_end(process);
    bool ended = process != 0 && wait_until([&] { return platform::process_ended(process); });
    if (process != 0) platform::release_process(process);
    sigaction(SIGCHLD, &saved, nullptr);
    ASSERT_NE(process, 0);
    EXPECT_FALSE(waited);
    EXPECT_TRUE(ended);
}

TEST(Process, PosixChildInheritsNoDescriptorAbove65536) {
    test::TempDir dir;
    InheritableDescriptor high(dir.file("high.txt"), 70000);
    if (!high.opened()) GTEST_SKIP() << "descriptor 70000 is beyond this machine's limit";
    EXPECT_EQ(descriptor_in_child(dir, 70000), "closed\n");
}

// Where the kernel has no close_range the child closes what /proc/self/fd
// lists, and where it cannot list them either, every number below its
// descriptor limit; the exec report reaches the parent all the same.
TEST(Process, PosixChildClosesDescriptorsWithoutCloseRange) {
    test::TempDir dir;
    int highest = InheritableDescriptor::highest_allowed();
    InheritableDescriptor high(dir.file("high.txt"), highest);
    ASSERT_TRUE(high.opened());
    const std::initializer_list<test::KernelCall> refusals[] = {
        {test::KernelCall::close_range},
        {test::KernelCall::close_range, test::KernelCall::getdents64},
    };
    for (const auto& refused : refusals) {
        SCOPED_TRACE(refused.size());
        std::string inherited;
        bool ran = test::run_refusing(refused, [&] {
            inherited = descriptor_in_child(dir, highest);
            EXPECT_EQ(platform::start_process(dir.file("missing").c_str(), "exit 0"), 0);
        });
        if (!ran) GTEST_SKIP() << "system calls cannot be refused here";
        EXPECT_EQ(inherited, "closed\n");
    }
}

// A blocked SIGINT on the starting thread and an ignored SIGTERM in the
// process, put back at the end.
class HostSignals {
public:
    HostSignals() {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_BLOCK, &interrupt, &saved_mask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGTERM, &ignore, &saved_terminate_);
    }
    ~HostSignals() {
        sigaction(SIGTERM, &saved_terminate_, nullptr);
        pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    }

private:
    sigset_t saved_mask_{};
    struct sigaction saved_terminate_ {};
};

TEST(Process, PosixChildStartsWithDefaultSignals) {
    test::TempDir dir;
    std::string report = dir.file("report.txt");
    bool ran;
    {
        HostSignals host;
        ran = run_child("report \"" + report + "\"");
    }
    ASSERT_TRUE(ran);
    EXPECT_EQ(test::read_file(report), CLEAN_REPORT);
}

#endif

}  // namespace
}  // namespace nx
