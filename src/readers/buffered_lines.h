// Lines of an open text file as views into a large buffer the reader owns, so
// that a file is read in a few large pieces instead of one system call per few
// lines. The lines are those TextFile::read_line keeps. Portable code.
#pragma once

#include <cstring>

#include "util/file_units.h"

namespace nx {

// The size of the pieces the readers read their files in.
constexpr int32_t READ_PIECE_BYTES = 64 * 1024;

class BufferedLines {
public:
    // buffer: fixed storage of the reader, at least kept_length + 2 bytes;
    // kept_length: the characters kept of a longer line.
    BufferedLines(TextFile& file, char* buffer, int32_t capacity, int32_t kept_length)
        : file_(file), buffer_(buffer), capacity_(capacity), kept_(kept_length) {}
    BufferedLines(const BufferedLines&) = delete;
    BufferedLines& operator=(const BufferedLines&) = delete;

    // The next line without its line end (LF or CR LF), cut to kept_length; a
    // last line without a line end is a line too. The view is valid until the
    // next call.
    ReadResult next(TextView& line) {
        for (;;) {
            const char* start = buffer_ + position_;
            const char* newline = static_cast<const char*>(std::memchr(start, '\n', size_t(filled_ - position_)));
            if (newline != nullptr) {
                line = kept_of(start, int32_t(newline - start));
                position_ = int32_t(newline - buffer_) + 1;
                return ReadResult::line;
            }
            if (failed_) return ReadResult::error;
            if (at_end_) {
                if (position_ == filled_) return ReadResult::end;
                line = kept_of(start, filled_ - position_);
                position_ = filled_;
                return ReadResult::line;
            }
            refill();
        }
    }

    // The next count bytes as they stand, from the start of the next line,
    // read in first when the buffer holds fewer; nullptr when the file ends
    // (or fails) before them. Valid until the next call; skip takes them.
    const char* peek(int32_t count) {
        if (filled_ - position_ < count && !at_end_ && !failed_ && count <= capacity_) {
            const int32_t carried = filled_ - position_;
            if (position_ > 0 && carried > 0) std::memmove(buffer_, buffer_ + position_, size_t(carried));
            position_ = 0;
            filled_ = carried;
            ++moves_;
            while (filled_ < count && !at_end_ && !failed_) read_more();
        }
        return filled_ - position_ >= count ? buffer_ + position_ : nullptr;
    }
    void skip(int32_t count) { position_ += count; }

    // Where the next line starts in the buffer, and how often the buffer's
    // contents moved: bytes between two offsets of one move count are whole.
    int32_t offset() const { return position_; }
    uint32_t moves() const { return moves_; }
    const char* at(int32_t offset) const { return buffer_ + offset; }

private:
    void read_more() {
        const int32_t got = file_.read_bytes(buffer_ + filled_, capacity_ - filled_);
        if (got < 0)
            failed_ = true;
        else if (got == 0)
            at_end_ = true;
        else
            filled_ += got;
    }

    // What read_line keeps of a line of total characters: a CR before the LF
    // belongs to the line end, except on a line cut to the field.
    TextView kept_of(const char* start, int32_t total) const {
        if (total > kept_) return TextView(start, kept_);
        if (total > 0 && start[total - 1] == '\r') --total;
        return TextView(start, total);
    }

    // The unfinished line moved to the front, then the rest of the buffer read.
    // Of a line longer than what is kept one character more than is kept
    // stays, enough to show it as cut.
    void refill() {
        int32_t carried = filled_ - position_;
        if (carried > kept_ + 1) carried = kept_ + 1;
        if (position_ > 0 && carried > 0) std::memmove(buffer_, buffer_ + position_, size_t(carried));
        position_ = 0;
        filled_ = carried;
        ++moves_;
        read_more();
    }

    TextFile& file_;
    char* buffer_;
    int32_t capacity_;
    int32_t kept_;
    int32_t position_ = 0;
    int32_t filled_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
    uint32_t moves_ = 0;
};

}  // namespace nx
