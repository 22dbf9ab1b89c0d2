// The model text file across a host that dies: a host program stopped dead
// (SIGKILL) at each file call of a start, a calculation and a shutdown, then a
// fresh host's start and shutdown. POSIX only: Windows has no SIGKILL for a
// program to stop itself with.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace nx {
namespace {

// Trailing blanks, a blank line and CR LF ends: the file must come back byte for byte.
const std::string MODEL =
    "! small gathering network   \r\n"
    "source name=W1 fluid=1 gas=2.0 temp=70\r\n"
    "source name=W2 fluid=2 gas=1.2 temp=65   \r\n"
    "\r\n"
    "sink name=SEP pressure=3.0e6\r\n"
    "branch name=BW1 file=BW1.WEL start=W1 end=M1 resistance=2.0e5 length=1500\r\n"
    "branch name=BW2 file=BW2.WEL start=W2 end=M1 resistance=3.0e5 length=2500\r\n"
    "branch name=EXPORT start=M1 end=SEP resistance=2.0e4 compressor=1.6 length=12000";

// The model as a calculation rewrites it: its lines without trailing blanks,
// then the one line the worker queues.
std::string rewritten_model() {
    std::string text, line;
    for (size_t at = 0; at <= MODEL.size(); ++at) {
        if (at == MODEL.size() || MODEL[at] == '\n') {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
            text += line + "\n";
            line.clear();
        } else {
            line += MODEL[at];
        }
    }
    return text + test::padded("units out all=ENG", 256) + "\n";
}

// More than the file calls a run makes on the model's files; the count below checks it.
constexpr int STOPS = 160;

// Runs the host program with these arguments; false when it was still running
// after a minute (it is stopped then).
bool run_host(const std::string& arguments) {
    std::string program = test::bin_dir() + "/nxlink_host";
    platform::ProcessHandle host = platform::start_process(program.c_str(), arguments.c_str());
    if (host == 0) return false;
    bool ended = test::wait_until([&] { return platform::process_ended(host); }, 60000);
    if (!ended) platform::terminate_process(host);
    platform::release_process(host);
    return ended;
}

std::string host_arguments(const char* mode, const test::TempDir& folder, const std::string& report) {
    std::string engine = test::bin_dir() + "/oxr";
    return std::string(mode) + " \"" + engine + "\" \"" + folder.path() + "\" NET.TNT \"" + report + "\"";
}

class CrashedHost : public ::testing::TestWithParam<int> {
protected:
    test::TempDir folder;
    test::TempDir reports;  // beside, not in, the model's folder
    std::string model = folder.file("NET.TNT");

    void SetUp() override { test::write_file(model, MODEL); }
};

TEST(CrashedHostSteps, EveryFileCallOfARunIsAStop) {
    test::TempDir folder, reports;
    test::write_file(folder.file("NET.TNT"), MODEL);
    std::string report = reports.file("run.txt");
    ASSERT_TRUE(run_host(host_arguments("calculate", folder, report) + " 0"));
    std::string text = test::read_file(report);
    ASSERT_EQ(text.compare(0, 6, "calls "), 0) << text;
    int calls = std::stoi(text.substr(6));
    EXPECT_GT(calls, 40);
    EXPECT_LT(calls, STOPS);
    EXPECT_EQ(test::read_file(folder.file("NET.TNT")), MODEL);
}

// Stopped anywhere, the host leaves the model file whole: its original bytes, or
// the rewritten ones with the mark and a backup of the original beside it. A
// fresh start and shutdown then leave the original bytes and no work file of
// the model, and say so when they put the original back.
TEST_P(CrashedHost, FreshStartAndShutdownLeaveTheOriginal) {
    std::string crashed = reports.file("crashed.txt");
    ASSERT_TRUE(run_host(host_arguments("calculate", folder, crashed) + " " + std::to_string(GetParam())));
    bool stopped = !test::exists(crashed);
    ASSERT_TRUE(test::exists(model));
    bool marked = test::exists(folder.file("NET.TNJ"));
    if (marked) {
        EXPECT_EQ(test::read_file(folder.file("NET.TNB")), MODEL);
        std::string left = test::read_file(model);
        EXPECT_TRUE(left == MODEL || left == rewritten_model()) << left;
    } else {
        EXPECT_EQ(test::read_file(model), MODEL);
    }
    if (!stopped) {
        EXPECT_FALSE(marked);
    }

    std::string restarted = reports.file("restarted.txt");
    ASSERT_TRUE(run_host(host_arguments("restart", folder, restarted)));
    EXPECT_EQ(test::read_file(model), MODEL);
    for (const char* left : {"NET.TNB", "NET.TNJ", "NET.TN1", "NET.TJ1"})
        EXPECT_FALSE(test::exists(folder.file(left))) << left;
    std::string messages = test::read_file(restarted);
    std::string put_back = "WARNING : Network model file " + model + " was left by an interrupted calculation";
    EXPECT_EQ(messages.find(put_back) != std::string::npos, marked) << messages;
}

INSTANTIATE_TEST_SUITE_P(EveryFileCall, CrashedHost, ::testing::Range(1, STOPS + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "StoppedAtCall" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace nx

#endif
