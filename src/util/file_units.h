// File units shared by all threads, and text files opened on them.
// Portable code: files are reached through the platform layer's file table.
#pragma once

#include "platform/platform.h"
#include "util/text.h"

namespace nx {

constexpr int32_t FIRST_UNIT = 21;
constexpr int32_t LAST_UNIT = 69;  // mark 50 (unit 70) is never given out

// The file-unit manager, one function per action, each under one lock shared
// by every thread.
// Hands out the lowest free unit (21..69): status 0, or 1 when none is free
// (the unit is then not written, and the fault is shown with a time stamp).
void FILE_UNITS_open(int32_t& unit, int32_t& status);
// Gives a unit back; a unit outside 21..70, or one that is free, changes nothing.
void FILE_UNITS_close(int32_t unit);
// Frees every unit.
void FILE_UNITS_initialise();

// Takes a unit on construction and gives it back on destruction. A caller whose
// unit could not be had abandons its file work and leaves its files untouched.
class FileUnit {
public:
    explicit FileUnit(int32_t& status);
    // For a caller that learns of a missing unit from held() alone.
    FileUnit() : FileUnit(own_status_) {}
    ~FileUnit();
    FileUnit(const FileUnit&) = delete;
    FileUnit& operator=(const FileUnit&) = delete;

    bool held() const { return unit_ != 0; }
    int32_t number() const { return unit_; }
    // Gives the unit back now; later calls do nothing.
    void release();

private:
    int32_t unit_ = 0;
    int32_t own_status_ = 0;
    int32_t& status_;
};

enum class ReadResult { line, end, error };

// A text file open on a file unit. Lines end at LF or CR LF; files written get
// the platform's line ends. Reading and writing go through a fixed buffer of
// the object: what is written reaches the file by the next read, flush,
// truncate_here or close, whose result then tells of a failed write.
class TextFile {
public:
    // Takes a unit, then opens the trimmed path. Check is_open().
    TextFile(TextView path, platform::OpenMode mode, int32_t& status);
    // The same for a caller that learns of a missing unit from has_unit() alone.
    TextFile(TextView path, platform::OpenMode mode);
    // Closes the file, then gives the unit back.
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool has_unit() const { return unit_.held(); }
    bool is_open() const { return file_ != platform::NO_FILE; }

    // Reads the next line into field, cut to the field and blank-padded; the rest
    // of a longer line is passed over. length receives the characters kept.
    ReadResult read_line(char* field, int32_t field_length, int32_t* length = nullptr);
    template <int32_t N>
    ReadResult read_line(FixedText<N>& field, int32_t* length = nullptr) {
        return read_line(field.data(), N, length);
    }
    // Reads the next raw bytes; 0 at end of file, -1 on an error.
    int32_t read_bytes(char* buffer, int32_t capacity);

    // Writes text and a line end.
    bool write_line(TextView text);
    bool write_bytes(const char* bytes, int32_t count);
    // Cuts the file after what was written so far.
    bool truncate_here();
    // Returns once what was written is on the disk; false when it may not be.
    bool flush();

    // Closes now (optionally deleting the file) and gives the unit back; false
    // when the close failed. Later calls do nothing.
    bool close(bool delete_file = false);

    const char* path() const { return path_; }

private:
    void open(TextView path, platform::OpenMode mode);
    int32_t fill();
    // Writes what the buffer holds for writing; false when that failed.
    bool write_pending();

    FileUnit unit_;
    platform::FileHandle file_ = platform::NO_FILE;
    char path_[1024];
    char buffer_[4096];
    int32_t buffered_ = 0;
    int32_t position_ = 0;
    int32_t pending_ = 0;  // bytes of the buffer waiting to be written
    bool failed_ = false;
};

// Deletes a file the library's way: on a unit of its own. A missing file is
// simply not there afterwards; without a free unit the file is left in place.
void delete_file(TextView path, int32_t& status);
void delete_file(TextView path);

// Number of lines of a file: -1 when it is missing or cannot be read to its end
// (or no unit is free); an empty file gives 0 and is deleted.
void COUNT_LINES(TextView path, int32_t& count);

}  // namespace nx
