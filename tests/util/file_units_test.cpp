// File units, text files and line counting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_files.h"
#include "support/test_support.h"
#include "util/file_units.h"

namespace nx {
namespace {

using test::trimmed;

// Gives every unit back, so each test starts with all units free.
class FileUnits : public ::testing::Test {
protected:
    // Checks the table of file units, the text files that take a unit from it, and the line
    // counting and deletion built on files. The units are shared by the whole process, so the
    // fixture frees them before and after each test, and the numbers expected below depend on
    // that. The text file tests work on real files in a temporary folder; where a write or read
    // has to be counted or to fail, a FaultyFiles table stands in for the platform's operations.
    void SetUp() override { free_all(); }
    void TearDown() override { free_all(); }
    static void free_all() { FILE_UNITS_initialise(); }
};

TEST_F(FileUnits, HandsOut21To69ThenReportsNoneFree) {
    test::MessageRecorder recorder;
    // Starts at 9 so that the 0 expected after each open must have been written by the call.
    int32_t status = 9;
    for (int32_t expected = 21; expected <= 69; ++expected) {
        int32_t unit = 0;
        FILE_UNITS_open(unit, status);
        ASSERT_EQ(unit, expected);
        ASSERT_EQ(status, 0);
    }
    // With all 49 units taken the call must leave this number as it was.
    int32_t unit = 1234;
    FILE_UNITS_open(unit, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(unit, 1234);
    // Checked before the indexing below. The second message is a time stamp, so only its beginning
    // can be compared.
    ASSERT_EQ(recorder.messages().size(), 2u);
    EXPECT_EQ(recorder.messages()[0].text, "ERROR : Maximum number of Files OPENED");
    EXPECT_EQ(recorder.messages()[0].code1, 9);
    EXPECT_EQ(recorder.messages()[0].code3, 1);
    EXPECT_EQ(recorder.messages()[1].text.rfind("Current time is : ", 0), 0u);
}

TEST_F(FileUnits, CloseOutsideTheRangeOrOfAFreeUnitChangesNothing) {
    int32_t unit = 0, status = 0;
    FILE_UNITS_open(unit, status);
    EXPECT_EQ(unit, 21);
    // Unit 21 is still taken after these calls, which the next open shows by giving 22.
    for (int32_t outside : {20, 71, -1}) FILE_UNITS_close(outside);
    FILE_UNITS_open(unit, status);
    EXPECT_EQ(unit, 22);
    // Unit 22 stays open, so getting 21 next shows that the lowest free number is handed out, not
    // the one after the last.
    FILE_UNITS_close(21);
    FILE_UNITS_close(21);  // closing a free unit leaves it free
    FILE_UNITS_open(unit, status);
    EXPECT_EQ(unit, 21);
}

TEST_F(FileUnits, HandleGivesItsUnitBack) {
    int32_t status = 0;
    {
        FileUnit first(status);
        FileUnit second(status);
        EXPECT_EQ(first.number(), 21);
        EXPECT_EQ(second.number(), 22);
    }
    // Both handles ended with the block above; had they kept their units, this one would get 23.
    FileUnit again(status);
    EXPECT_EQ(again.number(), 21);
}

TEST_F(FileUnits, NoFreeUnitMeansTheFileIsNeverOpened) {
    test::TempDir dir;
    std::string path = dir.file("untouched.txt");
    int32_t status = 0;
    // Takes units 21 to 69, 49 in all, and leaves none for the file.
    for (int i = 0; i < 49; ++i) {
        int32_t unit = 0;
        FILE_UNITS_open(unit, status);
    }
    // Opening to replace would create the file, so its absence afterwards proves that no open was
    // made.
    TextFile file(TextView(path.data(), int32_t(path.size())), platform::OpenMode::replace, status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(file.has_unit());
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(test::exists(path));
}

TEST(TextFileLines, EndAtLfOrCrLfAndLongLinesAreCutButConsumedWhole) {
    test::TempDir dir;
    std::string path = dir.file("lines.txt");
    // Longer than the 256 characters a Record holds, so that the cut is put to the test.
    std::string long_line(300, 'L');
    test::write_file(path, "first\r\nsecond\n" + long_line + "\r\nlast without end");
    int32_t status = 0;
    TextFile file(TextView(path.data(), int32_t(path.size())), platform::OpenMode::read_existing, status);
    ASSERT_TRUE(file.is_open());
    Record line;
    int32_t length = 0;
    ASSERT_EQ(file.read_line(line, &length), ReadResult::line);
    EXPECT_EQ(trimmed(line), "first");
    // The length leaves out the line end: "first" and CR LF count as 5.
    EXPECT_EQ(length, 5);
    ASSERT_EQ(file.read_line(line), ReadResult::line);
    EXPECT_EQ(trimmed(line), "second");
    ASSERT_EQ(file.read_line(line, &length), ReadResult::line);
    // Of 300 characters 256 are given. The next read must return the last line, which shows that
    // the other 44 and the line end were consumed too.
    EXPECT_EQ(length, 256);
    EXPECT_EQ(std::string(line.data(), 256), std::string(256, 'L'));
    // Text without a line end at the end of the file is still a line; the end is reported only by
    // the read after it.
    ASSERT_EQ(file.read_line(line), ReadResult::line);
    EXPECT_EQ(trimmed(line), "last without end");
    EXPECT_EQ(file.read_line(line), ReadResult::end);
}

TEST(TextFileLines, ALineOf255CharactersKeepsNoCarriageReturn) {
    test::TempDir dir;
    std::string path = dir.file("crlf.txt");
    // 255 characters and the CR make 256, just enough to fill a Record, so a CR not removed would
    // stand in its last place, line[255].
    test::write_file(path, std::string(255, 'x') + "\r\n");
    int32_t status = 0;
    TextFile file(TextView(path.data(), int32_t(path.size())), platform::OpenMode::read_existing, status);
    Record line;
    int32_t length = 0;
    ASSERT_EQ(file.read_line(line, &length), ReadResult::line);
    EXPECT_EQ(length, 255);
    EXPECT_EQ(line[255], ' ');
}

TEST(TextFileLines, WrittenWithThePlatformLineEnd) {
    test::TempDir dir;
    std::string path = dir.file("out.txt");
    int32_t status = 0;
    {
        TextFile file(TextView(path.data(), int32_t(path.size())), platform::OpenMode::replace, status);
        EXPECT_TRUE(file.write_line("one"));
        // A view without data writes an empty line, hence the two line ends in a row expected
        // below.
        EXPECT_TRUE(file.write_line(TextView()));
    }
    std::string end = platform::LINE_END;
    EXPECT_EQ(test::read_file(path), "one" + end + end);
}

// Lines collect in the file's buffer and reach the file in one write at its
// close, in their order, however long; a write that fails is told by the close.
TEST(TextFileLines, WrittenInOneWriteAtCloseAndAFailedWriteIsToldByTheClose) {
    const std::string end = platform::LINE_END;
    const std::string long_line(10000, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int writes;
    };
    // The three short lines share one write. The 10000 characters do not join their neighbours:
    // three writes are expected, and the comparison of the file's bytes shows that the order held.
    const Case cases[] = {
        {"three short lines", {"UNITS INPUT=ENG", "OVERRIDE NET", "plot case"}, 1},
        {"a short line, a long one, a short one", {"a", long_line, "b"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string path = dir.file("out.U2P");
        std::string expected;
        int32_t status = 0;
        // Made before the file and ended after it, so that the write at close is counted; a new
        // table per case starts its counts at zero.
        test::FaultyFiles files;
        {
            TextFile file(TextView(path.data(), int32_t(path.size())), platform::OpenMode::append, status);
            for (const std::string& line : c.lines) {
                EXPECT_TRUE(file.write_line(TextView(line.data(), int32_t(line.size()))));
                expected += line + end;
            }
            // Closed explicitly to get the result; the lines may still be in the buffer until
            // then.
            EXPECT_TRUE(file.close());
        }
        EXPECT_EQ(files.calls(test::FileCall::write), c.writes);
        EXPECT_EQ(test::read_file(path), expected);
    }
    test::TempDir dir;
    std::string path = dir.file("full.U2P");
    int32_t status = 0;
    test::FaultyFiles files;
    // By default a fault strikes the first matching call once, here the first write to this file.
    files.fail({test::FileCall::write, "full.U2P"});
    TextFile file(TextView(path.data(), int32_t(path.size())), platform::OpenMode::append, status);
    // Succeeds although the disk will refuse the bytes, because the line has only reached the
    // buffer.
    EXPECT_TRUE(file.write_line("OVERRIDE NET"));
    EXPECT_FALSE(file.close());
    // Makes sure that the close failed through the planted fault and not for another reason.
    EXPECT_TRUE(files.faults_met());
}

TEST(TextFileLines, AReadErrorIsReportedAsAnError) {
    test::TempDir dir;
    std::string path = dir.file("fails.txt");
    test::write_file(path, "a\nb\n");
    int32_t status = 0, count = 7;
    {
        test::FaultyFiles files;
        // Every read has to fail, not just the first: read_line below uses up one failure, and
        // COUNT_LINES then reads the file anew.
        files.fail({test::FileCall::read, "", 1, test::FROM_THEN_ON});
        {
            TextFile file(TextView(path.data(), int32_t(path.size())), platform::OpenMode::read_existing, status);
            Record line;
            EXPECT_EQ(file.read_line(line), ReadResult::error);
        }
        COUNT_LINES(TextView(path.data(), int32_t(path.size())), count);
    }
    // The count must be -1 and not 0: an empty file is deleted by COUNT_LINES, so a file that
    // cannot be read must not pass for one.
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(test::exists(path));
}

TEST(CountLines, MissingEmptyAndLongLines) {
    test::TempDir dir;
    std::string missing = dir.file("missing.txt");
    std::string empty = dir.file("empty.txt");
    std::string three = dir.file("three.txt");
    test::write_file(empty, "");
    // The 1000 characters exceed a Record yet count as one line, and "c" counts without a line
    // end, which makes 3.
    test::write_file(three, "a\r\n" + std::string(1000, 'b') + "\nc");
    int32_t count = 0;
    COUNT_LINES(TextView(missing.data(), int32_t(missing.size())), count);
    EXPECT_EQ(count, -1);
    COUNT_LINES(TextView(empty.data(), int32_t(empty.size())), count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(test::exists(empty));  // an empty file is deleted
    COUNT_LINES(TextView(three.data(), int32_t(three.size())), count);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(test::exists(three));
}

TEST(DeleteFile, RemovesAFileAndToleratesAMissingOne) {
    test::TempDir dir;
    std::string path = dir.file("gone.txt");
    test::write_file(path, "x");
    int32_t status = 0;
    delete_file(TextView(path.data(), int32_t(path.size())), status);
    EXPECT_FALSE(test::exists(path));
    // The file is gone by now, and a missing one must still give status 0.
    delete_file(TextView(path.data(), int32_t(path.size())), status);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nx
