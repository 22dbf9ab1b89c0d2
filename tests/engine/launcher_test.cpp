// The application launcher: slot 20, its thread, the busy lock and the messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child/child_program.h"
#include "config/configuration.h"
#include "engine/launcher.h"
#include "interface/startup.h"
#include "support/test_support.h"
#include "support/wait_modes.h"
#include "util/text_utils.h"

namespace nx {
namespace {

using test::wait_until;

std::string short_path(const std::string& path) {
    Record shortened;
    SHORT_PATH(TextView(path.c_str(), static_cast<int32_t>(path.size())), shortened);
    return test::trimmed(shortened);
}

class Launcher : public test::InEachWaitMode {
protected:
    static void SetUpTestSuite() { NXFIRSTINI(); }

    void SetUp() override {
        saved_engine_path = config::engine_path();
        config::set_engine_path(TextView(child.c_str(), static_cast<int32_t>(child.size())));
    }

    void TearDown() override {
        // Whatever a test left running is ended and its slot freed (a process
        // just taken may not have its handle in the slot yet).
        EXPECT_TRUE(wait_until([] {
            terminate_slot_process(ENGINE_LAUNCH_SLOT);
            REFRESH_RUNNING();
            return !slot_running(ENGINE_LAUNCH_SLOT);
        }));
        config::set_engine_path(saved_engine_path);
        clear_launch_failed();
    }

    int32_t launch(const std::string& arguments, const char* key = "OXRENGINE") {
        return LAUNCH_APPLICATION(TextView(key, static_cast<int32_t>(std::strlen(key))),
                                  TextView(arguments.c_str(), static_cast<int32_t>(arguments.size())));
    }

    void expect_messages(const std::vector<test::Message>& expected) {
        test::expect_messages(messages.messages(), expected);
    }

    std::string child = test::child_program();
    Record saved_engine_path;
    test::TempDir dir;
    test::MessageRecorder messages;
};

// The tests of its waits, which run in both wait modes; the others run once.
class LauncherWaits : public Launcher {};

TEST_P(LauncherWaits, StartsTheEngineAndKeepsItsSlotUntilRefreshed) {
    std::string record = dir.file("argv.txt");
    std::string arguments = "argv \"" + record + "\" \"one two\" three";

    EXPECT_EQ(launch(arguments + "      "), ENGINE_LAUNCH_SLOT);
    expect_messages({{"Launching : " + short_path(child) + " " + arguments, 10, 1, 0}});
    EXPECT_TRUE(slot_taken(ENGINE_LAUNCH_SLOT));  // taken by thread A

    // Ended programs keep the slot until someone refreshes.
    ASSERT_TRUE(wait_until([] { return !slot_posted(ENGINE_LAUNCH_SLOT); }));
    EXPECT_TRUE(slot_running(ENGINE_LAUNCH_SLOT));
    EXPECT_FALSE(slot_has_process(ENGINE_LAUNCH_SLOT));
    REFRESH_RUNNING();
    EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));

    EXPECT_EQ(test::read_file(record), "[one two]\n[three]\n");
    EXPECT_FALSE(launch_failed());
}

// The engine's folder may have blanks in its name: the program is started as
// one path (on Windows through its short form).
TEST_P(Launcher, StartsAnEngineInAFolderWithBlanks) {
    std::filesystem::create_directories(dir.file("engine folder"));
    std::string copy = dir.file("engine folder") + platform::DIRECTORY_SEPARATOR + "oxr engine.exe";
    std::filesystem::copy_file(child, copy);
    config::set_engine_path(TextView(copy.c_str(), static_cast<int32_t>(copy.size())));
    std::string record = dir.file("argv.txt");

    EXPECT_EQ(launch("argv \"" + record + "\" x"), ENGINE_LAUNCH_SLOT);
    // The file is there a moment before its line is.
    wait_until([&] { return test::read_file(record) == "[x]\n"; });
    EXPECT_EQ(test::read_file(record), "[x]\n");
}

TEST_P(Launcher, ProgramNotFoundGivesMinusOneAndSetsLaunchFailed) {
    struct Case {
        std::string engine_path;
        const char* key;
        std::string message;
    };
    const Case cases[] = {
        {"", "OXRENGINE", "ERROR : Application not found : OXRENGINE"},
        {dir.file("missing.exe"), "OXRENGINE", "ERROR : Application not found : OXRENGINE"},
        {child, "OTHERTOOL", "ERROR : Application not found : OTHERTOOL"},              // no such tool
        {child, "oxrengine", "ERROR : Application not found : oxrengine"},              // keys are case-sensitive
        {child, "OTHERTOOL-AND-MORE", "ERROR : Application not found : OTHERTOOL-AN"},  // cut to 12
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.engine_path + " " + row.key);
        messages.clear();
        clear_launch_failed();
        config::set_engine_path(TextView(row.engine_path.c_str(), static_cast<int32_t>(row.engine_path.size())));
        EXPECT_EQ(launch("exit 0", row.key), LAUNCH_NOT_FOUND);
        EXPECT_TRUE(launch_failed());
        EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));
        expect_messages({{row.message, 9, 1, 1}});
    }
}

TEST_P(Launcher, SlotInUseGivesNoSlotEvenThoughThreadBIsFree) {
    ASSERT_NE(slot_thread(ENGINE_LAUNCH_SLOT + 1), 0);
    ASSERT_EQ(launch("hang \"" + dir.file("started.txt") + "\""), ENGINE_LAUNCH_SLOT);
    messages.clear();

    EXPECT_EQ(launch("exit 0"), LAUNCH_NO_SLOT);
    expect_messages({{"Maximum application limit reached. Close some applications.", 9, 1, 1}});
    EXPECT_FALSE(launch_failed());
}

TEST_P(Launcher, SlotWithoutThreadAsksToWait) {
    intptr_t thread = slot_thread(ENGINE_LAUNCH_SLOT);
    set_slot_thread(ENGINE_LAUNCH_SLOT, 0);
    int32_t result = launch("exit 0");
    set_slot_thread(ENGINE_LAUNCH_SLOT, thread);

    EXPECT_EQ(result, LAUNCH_NO_SLOT);
    EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));
    expect_messages({{"Please wait a few seconds for the system to initialise.", 10, 1, 1}, {"", 10, 1, 1}});
}

TEST_P(Launcher, ProgramThatFailsToStartEndsItsSlotAtOnce) {
    config::set_engine_path(TextView(dir.path().c_str(), static_cast<int32_t>(dir.path().size())));  // a folder exists

    EXPECT_EQ(launch("exit 0"), ENGINE_LAUNCH_SLOT);
    ASSERT_TRUE(wait_until([] { return !slot_posted(ENGINE_LAUNCH_SLOT); }));
    REFRESH_RUNNING();
    EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));
    EXPECT_EQ(messages.count_starting_with("Application failed to run successfully."), 1);
    EXPECT_EQ(messages.messages().back().code1, 9);
    EXPECT_FALSE(launch_failed());
}

// While the busy flag is held nobody launches; once it is released the callers
// take turns, and only the first finds slot 20 free.
TEST_P(LauncherWaits, BusyFlagLetsOneLaunchRunAtATime) {
    take_launcher();
    constexpr int CALLERS = 4;
    std::atomic<int> returned{0};
    int32_t results[CALLERS] = {};
    std::vector<std::thread> callers;
    for (int i = 0; i < CALLERS; ++i)
        callers.emplace_back([&, i] {
            results[i] = launch("hang \"" + dir.file("started" + std::to_string(i)) + "\"");
            ++returned;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(returned.load(), 0);
    EXPECT_TRUE(launcher_busy());

    release_launcher();
    for (std::thread& caller : callers) caller.join();
    EXPECT_FALSE(launcher_busy());
    int started = 0, refused = 0;
    for (int32_t result : results) {
        if (result == ENGINE_LAUNCH_SLOT) ++started;
        if (result == LAUNCH_NO_SLOT) ++refused;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(refused, CALLERS - 1);
    EXPECT_EQ(messages.count_starting_with("Maximum application limit reached."), CALLERS - 1);

    // The one that started hangs until its process is terminated.
    ASSERT_TRUE(wait_until([] { return slot_has_process(ENGINE_LAUNCH_SLOT); }));
    terminate_slot_process(ENGINE_LAUNCH_SLOT);
    EXPECT_FALSE(slot_has_process(ENGINE_LAUNCH_SLOT));
    EXPECT_TRUE(wait_until([] { return !slot_posted(ENGINE_LAUNCH_SLOT); }));
}

INSTANTIATE_TEST_SUITE_P(Waits, LauncherWaits, test::every_wait_mode(), test::wait_mode_name);
INSTANTIATE_TEST_SUITE_P(Once, Launcher, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
