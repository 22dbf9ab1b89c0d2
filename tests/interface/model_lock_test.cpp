// Two hosts on one model folder: the second is refused before it touches any
// file of the first, the first finishes; a host killed holding the folder
// leaves it free for the next. Against the stand-in engine, in both builds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "child/child_program.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/wait_modes.h"
#include "util/host_status.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

const char MODEL[] =
    "source name=W1 fluid=1 gas=2.0 temp=70\r\n"
    "source name=W2 fluid=2 gas=1.2 temp=65\r\n"
    "sink name=SEP pressure=3.0e6\r\n"
    "branch name=BW1 file=BW1.WEL start=W1 end=M1 resistance=2.0e5\r\n"
    "branch name=BW2 file=BW2.WEL start=W2 end=M1 resistance=3.0e5\r\n"
    "branch name=EXPORT start=M1 end=SEP resistance=2.0e4\r\n";

// Every file of a folder and its bytes.
std::map<std::string, std::string> folder_files(const test::TempDir& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        files[entry.path().filename().string()] = test::read_file(entry.path().string());
    return files;
}

std::string refusal_of(const test::TempDir& folder) {
    return "ERROR : Network model refused, its folder is in use by another coupling : " + folder.path() +
           platform::DIRECTORY_SEPARATOR;
}

// Not a test of waiting: the fast waits keep it short.
class ModelLock : public ::testing::Test {
protected:
    ModelLock() { test::use_wait_mode(test::WaitMode::fast); }
    ~ModelLock() override { test::restore_wait_mode(); }

    void SetUp() override {
        test::write_file(folder_.file("NET.TNT"), MODEL);
        std::string engine = test::standin_engine();
        int32_t status = 0;
        NXSETENGINEPATH(engine.c_str(), int32_t(engine.size()), &status);
    }
    void TearDown() override {
        int32_t status = 0;
        NXEND(&status);
        NXSETENGINEPATH("", 0, &status);
    }

    static void start(const test::TempDir& folder) {
        std::string directory = folder.path();
        int32_t status = 999;
        NXINI(directory.data(), int32_t(directory.size()), "NET.TNT", 7, &status);
        ASSERT_EQ(status, 0);
    }
    static int32_t calculate() {
        int32_t status = 9;
        NXCALC(&status);
        return status;
    }
    static void end() {
        int32_t status = 0;
        NXEND(&status);
    }
    static bool well_listed(const char* name) {
        int32_t type = 3, net = 1001, id = 0, status = 9;
        NXTAPID(name, int32_t(std::strlen(name)), &type, &net, &id, &status);
        return status == 0;
    }

    // Another host's coupling on the folder: nxlink_engine_host holding it until told to go.
    platform::ProcessHandle start_other_host(int steps) const {
        std::string arguments =
            "couple \"" + test::standin_engine() + "\" \"" + folder_.path() + "\" NET.TNT " + std::to_string(steps);
        std::string program = test::engine_host_program();
        platform::ProcessHandle host = platform::start_process(program.c_str(), arguments.c_str());
        EXPECT_NE(host, 0);
        EXPECT_TRUE(test::wait_until([&] { return test::exists(folder_.file("host-started.txt")); }));
        return host;
    }

    test::TempDir folder_;
};

// A host that died in a calculation leaves the model carrying its lines, its
// backup and its mark: while another holds the folder none of them is touched,
// and the model is put back only once the folder is free.
TEST_F(ModelLock, HeldFolderRefusesTheStartAndLeavesEveryFileAlone) {
    const std::string lock_file = folder_.file("NXLINK.LCK");
    test::write_file(folder_.file("NET.TNB"), MODEL);
    test::write_file(folder_.file("NET.TNJ"), "");
    test::write_file(folder_.file("NET.TNT"), std::string(MODEL) + "units out all=ENG\n");
    test::write_file(folder_.file("BW1.U2P"), "the other host's keyword line\n");
    platform::LockHandle other = platform::NO_LOCK;
    ASSERT_EQ(platform::take_lock(lock_file.c_str(), other), platform::LockOutcome::held);
    const auto before = folder_files(folder_);

    test::MessageRecorder messages;
    start(folder_);
    EXPECT_EQ(messages.count_starting_with(refusal_of(folder_)), 1);
    EXPECT_EQ(messages.count_starting_with("WARNING : Network model file"), 0);
    EXPECT_FALSE(well_listed("W1"));
    EXPECT_EQ(calculate(), STATUS_NOT_DONE);
    end();
    EXPECT_EQ(folder_files(folder_), before);

    platform::release_lock(lock_file.c_str(), other);
    messages.clear();
    start(folder_);
    EXPECT_EQ(messages.count_starting_with(refusal_of(folder_)), 0);
    EXPECT_EQ(messages.count_starting_with("WARNING : Network model file"), 1);  // put back from its backup
    EXPECT_TRUE(well_listed("W1"));
    EXPECT_EQ(calculate(), STATUS_DONE);
    end();
    EXPECT_EQ(test::read_file(folder_.file("NET.TNT")), MODEL);
    EXPECT_FALSE(test::exists(lock_file));
}

// A coupling moved by NXSETNETMODEL into a folder another holds is refused
// there, and lets go of the folder it leaves, put back as it was.
TEST_F(ModelLock, MoveIntoAHeldFolderIsRefusedAndFreesTheFolderLeft) {
    test::TempDir held;
    test::write_file(held.file("NET.TNT"), MODEL);
    const std::string held_lock = held.file("NXLINK.LCK");
    platform::LockHandle other = platform::NO_LOCK;
    ASSERT_EQ(platform::take_lock(held_lock.c_str(), other), platform::LockOutcome::held);
    start(folder_);
    ASSERT_EQ(calculate(), STATUS_DONE);

    test::MessageRecorder messages;
    std::string moved_to = held.file("NET.TNT");
    int32_t status = 0;
    NXSETNETMODEL(moved_to.c_str(), int32_t(moved_to.size()), &status);
    EXPECT_EQ(messages.count_starting_with(refusal_of(held)), 1);
    EXPECT_EQ(calculate(), STATUS_NOT_DONE);
    EXPECT_EQ(folder_files(held), (std::map<std::string, std::string>{{"NET.TNT", MODEL}, {"NXLINK.LCK", ""}}));
    EXPECT_FALSE(test::exists(folder_.file("NET.TNB")));
    const std::string left_lock = folder_.file("NXLINK.LCK");
    platform::LockHandle left = platform::NO_LOCK;
    EXPECT_EQ(platform::take_lock(left_lock.c_str(), left), platform::LockOutcome::held);
    platform::release_lock(left_lock.c_str(), left);
    platform::release_lock(held_lock.c_str(), other);
}

TEST_F(ModelLock, SecondHostIsRefusedAndTheFirstFinishesEveryStep) {
    constexpr int STEPS = 4;
    platform::ProcessHandle first = start_other_host(STEPS);
    ASSERT_TRUE(test::exists(folder_.file("NET.TNB")));
    const std::string first_backup = test::read_file(folder_.file("NET.TNB"));

    test::MessageRecorder messages;
    start(folder_);
    EXPECT_EQ(messages.count_starting_with(refusal_of(folder_)), 1);
    EXPECT_EQ(calculate(), STATUS_NOT_DONE);
    end();
    EXPECT_EQ(test::read_file(folder_.file("NET.TNB")), first_backup);

    test::write_file(folder_.file("host-go.txt"), "");
    EXPECT_TRUE(test::wait_until([&] { return platform::process_ended(first); }, 60000));
    platform::release_process(first);
    EXPECT_EQ(test::read_file(folder_.file("host-report.txt")), "done 4 of 4\n");
    EXPECT_EQ(test::read_file(folder_.file("NET.TNT")), MODEL);
}

TEST_F(ModelLock, HostKilledHoldingTheFolderLeavesItFree) {
    platform::ProcessHandle killed = start_other_host(1);
    platform::terminate_process(killed);
    EXPECT_TRUE(test::wait_until([&] { return platform::process_ended(killed); }));
    platform::release_process(killed);

    test::MessageRecorder messages;
    start(folder_);
    EXPECT_EQ(messages.count_starting_with(refusal_of(folder_)), 0);
    EXPECT_TRUE(well_listed("W1"));
    EXPECT_EQ(calculate(), STATUS_DONE);
}

}  // namespace
}  // namespace nx
