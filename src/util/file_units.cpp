// File units and text files. Portable code: files are reached through the
// platform layer's file table.
#include "util/file_units.h"

#include <cstring>
#include <mutex>

#include "util/messages.h"

namespace nx {

namespace {

// Unit numbers are marks plus 20, so mark 1 is unit 21 and mark 49 is unit 69. The array has one
// extra element so that marks index it directly.
constexpr int32_t MARK_COUNT = 50;
std::mutex units_lock;
bool unit_in_use[MARK_COUNT + 1];  // marks 1..50; [0] unused

}  // namespace

void FILE_UNITS_open(int32_t& unit, int32_t& status) {
    std::lock_guard<std::mutex> hold(units_lock);
    status = 0;
    // The search restarts at mark 1 on each call, so a unit given back is reused before higher
    // ones. With marks 1 and 3 taken, the caller gets mark 2, unit 22.
    for (int32_t mark = 1; mark <= MARK_COUNT - 1; ++mark) {
        if (!unit_in_use[mark]) {
            unit_in_use[mark] = true;
            unit = mark + 20;
            return;
        }
    }
    SHOW_MESSAGE(MessageId::FILE_UNITS_FULL);
    TIME_STAMP(9);
    status = 1;
}

void FILE_UNITS_close(int32_t unit) {
    std::lock_guard<std::mutex> hold(units_lock);
    if (unit >= 21 && unit <= 70) unit_in_use[unit - 20] = false;
}

// Clears the marks whoever holds them: a FileUnit still alive keeps its number, which can then be
// handed out a second time.
void FILE_UNITS_initialise() {
    std::lock_guard<std::mutex> hold(units_lock);
    for (bool& mark : unit_in_use) mark = false;
}

FileUnit::FileUnit(int32_t& status) : status_(status) {
    int32_t unit = 0;
    FILE_UNITS_open(unit, status_);
    // unit_ stays 0 when no unit was free. As real units start at 21, 0 can stand for "none held",
    // which held() and release() rely on.
    if (status_ == 0) unit_ = unit;
}

FileUnit::~FileUnit() { release(); }

void FileUnit::release() {
    if (unit_ == 0) return;
    FILE_UNITS_close(unit_);
    unit_ = 0;
    status_ = 0;  // a unit given back leaves the status at 0, as it always has
}

TextFile::TextFile(TextView path, platform::OpenMode mode, int32_t& status) : unit_(status) { open(path, mode); }

TextFile::TextFile(TextView path, platform::OpenMode mode) { open(path, mode); }

void TextFile::open(TextView path, platform::OpenMode mode) {
    // Ended first, so that path() is an empty string when no unit is held. Each early return
    // leaves file_ at NO_FILE, which is_open() reports.
    path_[0] = '\0';
    if (!unit_.held() || !to_c_string(path, path_, sizeof path_) || path_[0] == '\0') return;
    file_ = platform::file_operations().open(path_, mode);
}

TextFile::~TextFile() { close(); }

bool TextFile::close(bool delete_file) {
    bool closed = true;
    if (file_ != platform::NO_FILE) {
        closed = write_pending();
        // The call stands before the && so that the handle is closed even when the pending write
        // failed; either failure makes the result false.
        closed = platform::file_operations().close(file_) && closed;
        file_ = platform::NO_FILE;
        if (delete_file) platform::file_operations().remove(path_);
    }
    unit_.release();
    return closed;
}

// Refills the buffer for read_line. Reading and writing share that buffer, so waiting bytes must
// go out before the read overwrites them. Returns the bytes got, 0 at end of file, -1 on an error.
int32_t TextFile::fill() {
    if (!write_pending()) return -1;
    position_ = 0;
    buffered_ = 0;
    if (failed_ || file_ == platform::NO_FILE) return -1;
    int32_t got = platform::file_operations().read(file_, buffer_, sizeof buffer_);
    if (got < 0) {
        // A failed read is remembered: later reads that need the file return -1 without trying it
        // again.
        failed_ = true;
        return -1;
    }
    buffered_ = got;
    return got;
}

ReadResult TextFile::read_line(char* field, int32_t field_length, int32_t* length) {
    int32_t kept = 0;
    int64_t total = 0;  // characters of the line, whether kept or not
    char last = '\0';
    bool any = false;
    // Each pass takes one buffered piece of the line, so a line may span several refills.
    // Characters beyond the field are counted in total but not copied.
    for (;;) {
        if (position_ >= buffered_) {
            int32_t got = fill();
            if (got < 0) return ReadResult::error;
            if (got == 0) {
                if (!any) return ReadResult::end;
                break;  // a last line without its line end
            }
        }
        any = true;
        const char* start = buffer_ + position_;
        const char* newline =
            static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(buffered_ - position_)));
        int32_t chunk = newline ? static_cast<int32_t>(newline - start) : buffered_ - position_;
        int32_t take = chunk < field_length - kept ? chunk : field_length - kept;
        if (take > 0) {
            std::memcpy(field + kept, start, static_cast<size_t>(take));
            kept += take;
        }
        // Kept across refills, since a CR can end one buffer and its LF begin the next; an empty
        // piece leaves it as it was.
        if (chunk > 0) last = start[chunk - 1];
        total += chunk;
        position_ += chunk;
        if (newline) {
            ++position_;
            break;
        }
    }
    // A CR before the LF belongs to the line end; on a cut line it was never kept.
    if (last == '\r' && total <= field_length) --kept;
    if (kept < field_length) std::memset(field + kept, ' ', static_cast<size_t>(field_length - kept));
    if (length != nullptr) *length = kept;
    return ReadResult::line;
}

int32_t TextFile::read_bytes(char* buffer, int32_t capacity) {
    // Bytes that read_line buffered ahead come first, to keep the file's order. The result may
    // then be less than capacity without the end being reached.
    if (position_ < buffered_) {
        int32_t n = buffered_ - position_ < capacity ? buffered_ - position_ : capacity;
        std::memcpy(buffer, buffer_ + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    if (failed_ || file_ == platform::NO_FILE || !write_pending()) return -1;
    int32_t got = platform::file_operations().read(file_, buffer, capacity);
    if (got < 0) failed_ = true;
    return got;
}

// Writes collect in the buffer, so that a small file costs one write at its
// close; what does not fit goes out as it comes. Bytes read ahead and not yet
// taken keep the buffer, and the write then goes out at once.
bool TextFile::write_bytes(const char* bytes, int32_t count) {
    if (file_ == platform::NO_FILE) return false;
    if (count <= 0) return true;
    if (position_ < buffered_) return platform::file_operations().write(file_, bytes, count);
    position_ = 0;
    buffered_ = 0;
    // With 4000 bytes waiting, 200 more exceed the 96 left: the 4000 are written and the 200 start
    // the buffer afresh. A block of 4096 or more skips the buffer, but only after the waiting
    // bytes, so the order holds.
    if (count > static_cast<int32_t>(sizeof buffer_) - pending_ && !write_pending()) return false;
    if (count >= static_cast<int32_t>(sizeof buffer_)) return platform::file_operations().write(file_, bytes, count);
    std::memcpy(buffer_ + pending_, bytes, static_cast<size_t>(count));
    pending_ += count;
    return true;
}

bool TextFile::write_pending() {
    if (pending_ == 0) return true;
    const int32_t count = pending_;
    // Reset before the write, so bytes whose write failed are not sent again by a later call.
    pending_ = 0;
    return platform::file_operations().write(file_, buffer_, count);
}

bool TextFile::write_line(TextView text) {
    return write_bytes(text.data(), text.length()) &&
           write_bytes(platform::LINE_END, static_cast<int32_t>(std::strlen(platform::LINE_END)));
}

bool TextFile::truncate_here() {
    // Waiting bytes go out first, because the cut falls at the file's own position, which does not
    // yet include them.
    return file_ != platform::NO_FILE && write_pending() && platform::file_operations().truncate_here(file_);
}

bool TextFile::flush() {
    return file_ != platform::NO_FILE && write_pending() && platform::file_operations().flush(file_);
}

void delete_file(TextView path, int32_t& status) {
    char name[1024];
    // The unit is held only as a permit for the deletion; its number is not used, and the
    // destructor gives it back.
    FileUnit unit(status);
    if (!unit.held() || !to_c_string(path, name, sizeof name) || name[0] == '\0') return;
    platform::file_operations().remove(name);
}

void delete_file(TextView path) {
    char name[1024];
    FileUnit unit;
    if (!unit.held() || !to_c_string(path, name, sizeof name) || name[0] == '\0') return;
    platform::file_operations().remove(name);
}

void COUNT_LINES(TextView path, int32_t& count) {
    // Stays -1 through every early return; the count is stored only once the end was reached.
    count = -1;
    char name[1024];
    if (!to_c_string(path, name, sizeof name) || !platform::file_exists(name)) return;
    int32_t status = 0;
    TextFile file(path, platform::OpenMode::read_existing, status);
    if (!file.is_open()) return;
    Record line;
    int32_t lines = 0;
    for (;;) {
        ReadResult got = file.read_line(line);
        if (got == ReadResult::error) return;
        if (got == ReadResult::end) break;
        ++lines;
    }
    // An empty file is deleted here, after its handle is closed.
    file.close(lines == 0);
    count = lines;
}

}  // namespace nx
