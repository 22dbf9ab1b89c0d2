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
    // The log already holds a line, so the exact comparison at the end shows that messages are
    // appended. A log opened by truncating would lose "kept".
    test::write_file(log, "kept\n");
    // The clock must be in place before the first message, because the expected stamps are fixed
    // texts.
    test::VirtualClock clock(test::VirtualClock::Sleepers::this_thread);
    test::EnvironmentSetting setting(LOG_VARIABLE, log);
    // The three blanks after OXR end the text and must not reach the log. PROBLEM_FLAGGED shows up
    // there as [9 1 1].
    SHOW_MESSAGE("ERROR : Application not found : OXR   ", PROBLEM_FLAGGED);
    SHOW_MESSAGE("Reading OXR solution data...", PROGRESS);
    std::string content = test::read_file(log);
    // The virtual clock reads 2024-06-15 12:00:00; trailing blanks are dropped.
    const char* expected =
        "kept\n"
        "2024-06-15 12:00:00 [9 1 1] ERROR : Application not found : OXR\n"
        "2024-06-15 12:00:00 [11 1 0] Reading OXR solution data...\n";
#if defined(_WIN32)
    // The comparison is byte for byte: message lines end in CR LF here, while "kept" keeps the
    // bare LF it was written with.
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
    // The recorder has to exist before the first message, since its count runs over the whole
    // test.
    test::MessageRecorder recorder;
    // Sent before the test gives LOG_VARIABLE a value; the next message goes out with it set to an
    // empty text.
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
    // The count is cumulative: the two messages from before plus this one.
    EXPECT_EQ(recorder.count_starting_with("WARNING : "), 3);
}

// A message of the table: its text with the parts in their places (numbers
// in their columns), cut to the line, and the row's codes.
TEST(MessageTable, FillsThePartsInOrderAndShowsTheRowsCodes) {
    // SHOW_MESSAGE passes at most 256 characters, so a path of 300 forces the cut whatever text
    // stands before it.
    const std::string long_path(300, 'p');
    const struct {
        const char* name;
        MessageId id;
        std::initializer_list<MessagePart> parts;
        std::string text;
        MessageCodes codes;
    } rows[] = {
        {"no parts", MessageId::FILE_UNITS_FULL, {}, "ERROR : Maximum number of Files OPENED", PROBLEM_FLAGGED},
        {"number in five columns",
         MessageId::WELL_LIMIT,
         {512},
         "WARNING : Maximum number of wells reached :   512",
         PROBLEM_FLAGGED},
        {"number wider than its columns",
         MessageId::ELAPSED_TIME,
         {123456},
         "Time elapsed = ***** seconds.",
         ELAPSED_TIME_CODES},
        {"zero-padded numbers",
         MessageId::CURRENT_TIME,
         {7, 5, 0, 1, 12, 2024},
         "Current time is : 07:05:00 on 01/12/2024",
         TIME_STAMP_CODES},
        {"number and text",
         MessageId::TAP_VALUE_OUT_OF_RANGE,
         {7001, "slot 9"},
         "ERROR : Boundary conditions of tap 7001 not set: the value written from slot 9 is out of range",
         PROBLEM},
        // A part left out shows as nothing; the text goes on.
        {"part left out", MessageId::WAITING_FOR_ENGINE, {}, "Waiting for OXR Engine :  to converge...", PROGRESS},
        {"cut to the line",
         MessageId::MODEL_PATH_REFUSED,
         {"the path is blank", test::view_of(long_path)},
         ("ERROR : Network model refused, the path is blank : " + long_path).substr(0, RECORD_LENGTH),
         PROBLEM},
    };
    // Taken by reference: the parts of a row are an initializer_list, whose backing array lives as
    // long as the rows themselves.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new recorder for each row, so that the row's message is the only one and sits at index
        // 0.
        test::MessageRecorder recorder;
        SHOW_MESSAGE(row.id, row.parts);
        // Stops the test before index 0 is read from an empty list.
        ASSERT_EQ(recorder.messages().size(), 1u);
        const test::Message& shown = recorder.messages()[0];
        // The padding counts too: 512 in five columns gives two blanks after the one in the text,
        // and 123456, with six digits, gives five asterisks.
        EXPECT_EQ(shown.text, row.text);
        EXPECT_EQ(shown.code1, row.codes.code1);
        EXPECT_EQ(shown.code2, row.codes.code2);
        EXPECT_EQ(shown.code3, row.codes.code3);
    }
}

}  // namespace
}  // namespace nx
