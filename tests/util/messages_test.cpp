// The message log that NXLINK_LOG names.
#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/test_support.h"
#include "support/virtual_clock.h"
#include "util/messages.h"

namespace nx {
namespace {

TEST(MessageLog, AppendsEachLineWithItsCodesAndATimeStamp) {
    test::TempDir dir;
    std::string log = dir.file("nxlink.log");
    test::write_file(log, "kept\n");
    test::VirtualClock clock(test::VirtualClock::Sleepers::this_thread);
    test::EnvironmentSetting setting(LOG_VARIABLE, log);
    SHOW_MESSAGE("ERROR : Application not found : OXR   ", PROBLEM_FLAGGED);
    SHOW_MESSAGE("Reading OXR solution data...", PROGRESS);
    std::string content = test::read_file(log);
    // The virtual clock reads 2024-06-15 12:00:00; trailing blanks are dropped.
    const char* expected =
        "kept\n"
        "2024-06-15 12:00:00 [9 1 1] ERROR : Application not found : OXR\n"
        "2024-06-15 12:00:00 [11 1 0] Reading OXR solution data...\n";
#if defined(_WIN32)
    expected =
        "kept\n"
        "2024-06-15 12:00:00 [9 1 1] ERROR : Application not found : OXR\r\n"
        "2024-06-15 12:00:00 [11 1 0] Reading OXR solution data...\r\n";
#endif
    EXPECT_EQ(content, expected);
}

TEST(MessageLog, UnsetOrEmptyWritesNothingAndTheSinkStillSeesEveryMessage) {
    test::TempDir dir;
    std::string log = dir.file("nxlink.log");
    test::MessageRecorder recorder;
    SHOW_MESSAGE("WARNING : first", PROBLEM);
    {
        test::EnvironmentSetting empty(LOG_VARIABLE, "");
        SHOW_MESSAGE("WARNING : second", PROBLEM);
    }
    EXPECT_FALSE(test::exists(log));
    EXPECT_EQ(recorder.count_starting_with("WARNING : "), 2);

    // A log that cannot be written costs the message nothing else.
    test::EnvironmentSetting unwritable(LOG_VARIABLE, dir.file("no-such-folder") + "/nxlink.log");
    SHOW_MESSAGE("WARNING : third", PROBLEM);
    EXPECT_EQ(recorder.count_starting_with("WARNING : "), 3);
}

}  // namespace
}  // namespace nx
