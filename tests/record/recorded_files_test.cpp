// A recording's contents file read back as a replay reads it: the last index
// line for a name stands, and a line that names no plain file, points beyond
// what its stream holds or has no line end is left out.
#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

#include "record/recorded_files.h"
#include "support/test_support.h"

namespace nx {
namespace {

TEST(RecordedFiles, LeaveOutWhatNamesNoPlainFileOrIsNotAllThere) {
    test::TempDir dir;
    std::string bytes = "first|second|third";
    uLongf packed_size = compressBound(uLong(bytes.size()));
    std::string packed(packed_size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&packed[0]), &packed_size,
                        reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), 1),
              Z_OK);
    packed.resize(packed_size);
    test::write_file(dir.file(recording::CONTENTS_FILE), "0123" + packed);
    test::write_file(dir.file(recording::INDEX_FILE),
                     "1\tanswer\t4\t0\t5\tA.PLC\n"
                     "1\tanswer\t4\t6\t6\tB.PLC\n"
                     "1\tanswer\t4\t6\t6\tA.PLC\n"         // stands for the first line of A.PLC
                     "1\tgiven\t4\t13\t5\tA\\u00E9.U2P\n"  // another part, an escaped byte
                     "1\tanswer\t4\t0\t5\t..\n"
                     "1\tanswer\t4\t0\t5\t../C.PLC\n"
                     "1\tanswer\t4\t0\t5\tD\\u000A.PLC\n"
                     "1\tanswer\t4\t13\t9\tE.PLC\n"  // beyond the stream's end
                     "1\tanswer\t4\t0\tfive\tF.PLC\n"
                     "2\tanswer\t4\t0\t5\tG.PLC\n"
                     "1\tanswer\t4\t0\t5\tH.PLC");  // no line end: a host killed while writing it
    std::vector<recording::RecordedFile> answer = recording::recorded_files(dir.path(), 1, recording::ANSWER_FOLDER);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].name, "A.PLC");
    EXPECT_EQ(answer[0].bytes, "second");
    EXPECT_EQ(answer[1].name, "B.PLC");
    EXPECT_EQ(answer[1].bytes, "second");
    std::vector<recording::RecordedFile> given = recording::recorded_files(dir.path(), 1, recording::GIVEN_FOLDER);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].name, "A\xE9.U2P");
    EXPECT_EQ(given[0].bytes, "third");
}

}  // namespace
}  // namespace nx
