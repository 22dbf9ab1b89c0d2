// Lines read in large pieces into the reader's own buffer: they must be the
// lines read_line keeps, wherever a piece ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/buffered_lines.h"
#include "support/test_support.h"

namespace nx {
namespace {

// Line ends, CRs and cut lines falling at every place of a piece, a line
// longer than the whole buffer and a last line without its end.
std::string awkward_lines() {
    std::string content = "short\nwith carriage return\r\n\n   \r\n\r\n";
    content += std::string(300, 'L') + "\r\n";  // longer than a record
    content += std::string(256, 'x') + "\r\n";  // a record and its CR
    content += std::string(255, 'y') + "\r\n";  // one short of a record
    content += std::string(257, 'w') + "\r\n";  // one past a record
    for (int i = 0; i < 300; ++i) content += std::string(size_t(i % 260), 'a' + char(i % 26)) + (i % 2 ? "\r\n" : "\n");
    content += std::string(70000, 'z') + "\r\n" + "\r" + "\n";
    return content;
}

TEST(BufferedLines, KeepWhatReadLineKeepsWhereverAPieceEnds) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"awkward lines", awkward_lines()},
        {"a last line without its end", "one\r\ntwo\r\nend without line end"},
        {"a last CR without its LF", "one\nlast\r"},
        {"a cut line whose last kept character is a CR", std::string(255, 'c') + "\rmm\nnext\n"},
        {"a lone line end", "\n"},
        {"an empty file", ""},
    };
    for (const Case& row : cases) {
        const std::string path = dir.file("lines.txt");
        test::write_file(path, row.content);
        for (int32_t capacity : {Record::capacity + 2, Record::capacity + 3, 1000, 4096, READ_PIECE_BYTES}) {
            SCOPED_TRACE(std::string(row.what) + ", pieces of " + std::to_string(capacity));
            int32_t status = 0;
            TextFile by_field(test::view_of(path), platform::OpenMode::read_existing, status);
            TextFile by_piece(test::view_of(path), platform::OpenMode::read_existing, status);
            ASSERT_TRUE(by_field.is_open() && by_piece.is_open());
            std::vector<char> buffer(static_cast<size_t>(capacity));
            BufferedLines lines(by_piece, buffer.data(), capacity, Record::capacity);
            for (int line = 1;; ++line) {
                SCOPED_TRACE(line);
                Record field;
                int32_t length = 0;
                TextView view;
                const ReadResult expected = by_field.read_line(field, &length);
                ASSERT_EQ(lines.next(view), expected);
                if (expected != ReadResult::line) break;
                ASSERT_EQ(std::string(view.data(), size_t(view.length())), std::string(field.data(), size_t(length)));
            }
            TextView view;
            EXPECT_EQ(lines.next(view), ReadResult::end);  // and stays at the end
        }
    }
}

}  // namespace
}  // namespace nx
