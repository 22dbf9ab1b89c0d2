// Lines of the engine's files as views into the read buffer: the readers'
// way through a file, which must keep what read_line keeps.
#include <gtest/gtest.h>

#include <string>

#include "network_fixture.h"
#include "support/test_support.h"
#include "util/file_units.h"

namespace nx {
namespace {

TEST(TextFile, LineViewsKeepWhatReadLineKeeps) {
    test::TempDir dir;
    std::string content = "short\nwith carriage return\r\n\n   \r\nlast line has no end";
    content += "\n" + std::string(300, 'L') + "\r\n";  // longer than a record
    content += std::string(256, 'x') + "\r\n";         // a record and its CR
    content += std::string(255, 'y') + "\r\n";         // one short of a record
    for (int i = 0; i < 200; ++i) content += "line " + std::to_string(i) + " crossing buffers\r\n";
    content += std::string(5000, 'z') + "\n" + "\r\n" + "end without line end";
    const std::string path = dir.file("lines.txt");
    test::write_file(path, content);

    int32_t status = 0;
    TextFile by_field(test::view_of(path), platform::OpenMode::read_existing, status);
    TextFile by_view(test::view_of(path), platform::OpenMode::read_existing, status);
    ASSERT_TRUE(by_field.is_open() && by_view.is_open());
    int lines = 0;
    for (;; ++lines) {
        SCOPED_TRACE(lines);
        Record field, spill;
        int32_t length = 0;
        TextView view;
        ReadResult expected = by_field.read_line(field, &length);
        ReadResult got = by_view.read_line_view(view, spill.data(), Record::capacity);
        ASSERT_EQ(got, expected);
        if (got != ReadResult::line) break;
        ASSERT_EQ(std::string(view.data(), size_t(view.length())), std::string(field.data(), size_t(length)));
    }
    EXPECT_EQ(lines, 211);
}

}  // namespace
}  // namespace nx
