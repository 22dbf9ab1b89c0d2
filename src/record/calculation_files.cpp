// The files of each calculation in a recording: what the engine was given and
// what it answered with, taken on the calculation worker into the recording's
// contents file. A file unchanged since it was last stored is pointed at
// rather than stored again; the rest is compressed, one zlib stream per part
// of a calculation. What is compressed and the index lines are held in fixed
// buffers and written when the calculation's call ends, the stream flushed
// first, so that no index line reaches the disk before the bytes it points
// at. Fixed buffers and a fixed table throughout: nothing is allocated.
// Portable code.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <zlib.h>

#include "config/model_files.h"
#include "platform/platform.h"
#include "record/recorder.h"
#include "record/recording_state.h"

namespace nx::record {

using namespace detail;

namespace {

// ---- zlib's memory: one fixed arena, taken once when the recording opens ----

// What a deflate stream of level 1, window 15 and memory level 8 takes, and room to spare.
constexpr size_t ARENA_BYTES = size_t(384) * 1024;
alignas(16) unsigned char arena[ARENA_BYTES];
size_t arena_used = 0;

voidpf from_arena(voidpf, uInt items, uInt size) {
    size_t bytes = (size_t(items) * size + 15) & ~size_t(15);
    if (bytes > ARENA_BYTES - arena_used) return Z_NULL;
    voidpf block = arena + arena_used;
    arena_used += bytes;
    return block;
}
void back_to_arena(voidpf, voidpf) {}  // the whole arena is given back when the stream ends

// ---- The contents file and its index, under their own lock ----
//
// Taken by the worker alone while it stores a file; the recording's lock is
// taken before this one (when the recording closes), never after it.
std::mutex contents_lock;
platform::FileHandle contents_file = platform::NO_FILE;
platform::FileHandle index_file = platform::NO_FILE;
int64_t contents_size = 0;

// The stream open in the contents file: the calculation and part it holds,
// where it starts and how many bytes it has inflated to so far.
z_stream deflater;
bool deflater_ready = false;
bool stream_open = false;
int32_t stream_calculation = 0;
const char* stream_part = nullptr;
int64_t stream_at = 0;
int64_t stream_length = 0;

constexpr int32_t PIECE = 256 * 1024;
unsigned char file_bytes[PIECE];
unsigned char packed[16 * 1024];

// What is to be written: compressed bytes, and the index lines that point at them.
constexpr size_t CONTENTS_BUFFER = size_t(512) * 1024;
constexpr size_t INDEX_BUFFER = size_t(128) * 1024;
char contents_waiting[CONTENTS_BUFFER];
size_t contents_waiting_length = 0;
char index_waiting[INDEX_BUFFER];
size_t index_waiting_length = 0;

// ---- The files stored last, by part and name ----

constexpr int32_t NAME_LIMIT = 160;
constexpr int32_t STORED_SLOTS = 8192;  // a power of two
struct Stored {
    const char* part;  // null: a free slot
    char name[NAME_LIMIT];
    uint32_t crc, adler;
    int64_t size, stream, offset;
};
Stored stored[STORED_SLOTS];

uint32_t name_hash(const char* part, const char* name) {
    uint32_t hash = 2166136261u;
    for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash ^ static_cast<uint32_t>(part[0]);
}

// The slot of the part's file of that name, or the free slot it would take;
// null when the name is too long to keep or the table is full.
Stored* slot_of(const char* part, const char* name) {
    if (std::strlen(name) >= size_t(NAME_LIMIT)) return nullptr;
    uint32_t at = name_hash(part, name);
    for (int32_t probe = 0; probe < STORED_SLOTS; ++probe, ++at) {
        Stored& slot = stored[at & (STORED_SLOTS - 1)];
        if (slot.part == nullptr || (slot.part == part && std::strcmp(slot.name, name) == 0)) return &slot;
    }
    return nullptr;
}

// ---- Writing ----

bool write_contents_waiting() {
    if (contents_waiting_length == 0) return true;
    bool written = platform::append_private(contents_file, contents_waiting, int32_t(contents_waiting_length));
    contents_waiting_length = 0;
    return written;
}

bool append_contents(const unsigned char* bytes, size_t count) {
    contents_size += int64_t(count);
    while (count > 0) {
        if (contents_waiting_length == CONTENTS_BUFFER && !write_contents_waiting()) return false;
        size_t n = std::min(count, CONTENTS_BUFFER - contents_waiting_length);
        std::memcpy(contents_waiting + contents_waiting_length, bytes, n);
        contents_waiting_length += n;
        bytes += n;
        count -= n;
    }
    return true;
}

// Runs the deflater over its input with the flush given, keeping all it gives.
bool deflate_all(int flush) {
    for (;;) {
        deflater.next_out = packed;
        deflater.avail_out = sizeof packed;
        int result = deflate(&deflater, flush);
        if (result == Z_STREAM_ERROR) return false;
        if (!append_contents(packed, sizeof packed - deflater.avail_out)) return false;
        if (result == Z_STREAM_END || (deflater.avail_out != 0 && deflater.avail_in == 0)) return true;
    }
}

bool finish_stream() {
    if (!stream_open) return true;
    stream_open = false;
    deflater.next_in = nullptr;
    deflater.avail_in = 0;
    return deflate_all(Z_FINISH);
}

// The open stream flushed, so that what it holds inflates whole, its bytes
// written, then the index lines that point at them.
bool write_waiting() {
    if (stream_open) {
        deflater.next_in = nullptr;
        deflater.avail_in = 0;
        if (!deflate_all(Z_SYNC_FLUSH)) return false;
    }
    if (!write_contents_waiting()) return false;
    bool written =
        index_waiting_length == 0 || platform::append_private(index_file, index_waiting, int32_t(index_waiting_length));
    index_waiting_length = 0;
    return written;
}

// The stream for the calculation's part: the open one, or a new one.
bool stream_for(int32_t calculation, const char* part) {
    if (stream_open && stream_calculation == calculation && stream_part == part) return true;
    if (!finish_stream() || deflateReset(&deflater) != Z_OK) return false;
    stream_open = true;
    stream_calculation = calculation;
    stream_part = part;
    stream_at = contents_size;
    stream_length = 0;
    return true;
}

bool add_index_line(int32_t calculation, const char* part, int64_t stream, int64_t offset, int64_t size,
                    const char* name) {
    char text[96 + NAME_LIMIT * recording::ESCAPE_CAPACITY];
    int length = std::snprintf(text, sizeof text, "%d\t%s\t%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t", int(calculation),
                               part, stream, offset, size);
    for (const char* c = name; *c != '\0'; ++c) {
        char written[recording::ESCAPE_CAPACITY];
        int32_t n = recording::escaped(static_cast<unsigned char>(*c), written);
        if (length + n + 1 >= int(sizeof text)) return true;  // a name too long to keep
        std::memcpy(text + length, written, size_t(n));
        length += n;
    }
    text[length++] = '\n';
    if (size_t(length) > INDEX_BUFFER - index_waiting_length && !write_waiting()) return false;
    std::memcpy(index_waiting + index_waiting_length, text, size_t(length));
    index_waiting_length += size_t(length);
    return true;
}

// ---- One file ----

enum class Taken { stored, no_file, failed };

// The file's size and checksums, read once; whole when all its bytes are in
// file_bytes now.
bool measure(platform::FileHandle file, int64_t& size, uint32_t& crc, uint32_t& adler, bool& whole) {
    size = 0;
    crc = crc32(0, nullptr, 0);
    adler = adler32(0, nullptr, 0);
    whole = true;
    for (;;) {
        if (whole && size == PIECE) whole = false;
        unsigned char* into = whole ? file_bytes + size : file_bytes;
        int32_t room = whole ? PIECE - int32_t(size) : PIECE;
        int32_t n = platform::file_operations().read(file, reinterpret_cast<char*>(into), room);
        if (n < 0) return false;
        if (n == 0) return true;
        crc = crc32(crc, into, uInt(n));
        adler = adler32(adler, into, uInt(n));
        size += n;
    }
}

bool compress_bytes(const unsigned char* bytes, size_t count) {
    deflater.next_in = const_cast<unsigned char*>(bytes);
    deflater.avail_in = uInt(count);
    return deflate_all(Z_NO_FLUSH);
}

// The file's bytes into the open stream; false when a read or a write failed.
// size is what was stored.
bool compress_file(const char* path, bool whole, int64_t& size) {
    if (whole) return compress_bytes(file_bytes, size_t(size));
    const platform::FileOperations& files = platform::file_operations();
    platform::FileHandle file = files.open(path, platform::OpenMode::read_existing);
    if (file == platform::NO_FILE) return false;
    size = 0;
    bool good = true;
    for (;;) {
        int32_t n = files.read(file, reinterpret_cast<char*>(file_bytes), PIECE);
        if (n <= 0) {
            good = n == 0;
            break;
        }
        if (!compress_bytes(file_bytes, size_t(n))) {
            good = false;
            break;
        }
        size += n;
    }
    files.close(file);
    return good;
}

// Stores the file of the calculation's part under the name, or points at its
// last stored copy when it has not changed since.
Taken store_file(int32_t calculation, const char* part, const char* path, const char* name) {
    const platform::FileOperations& files = platform::file_operations();
    platform::FileHandle file = files.open(path, platform::OpenMode::read_existing);
    if (file == platform::NO_FILE)
        return files.kind(path) == platform::FileKind::regular ? Taken::failed : Taken::no_file;
    int64_t size = 0;
    uint32_t crc = 0, adler = 0;
    bool whole = true;
    bool measured = measure(file, size, crc, adler, whole);
    files.close(file);
    if (!measured) return Taken::failed;

    Stored* slot = slot_of(part, name);
    if (slot != nullptr && slot->part != nullptr && slot->crc == crc && slot->adler == adler && slot->size == size)
        return add_index_line(calculation, part, slot->stream, slot->offset, slot->size, name) ? Taken::stored
                                                                                               : Taken::failed;
    if (!stream_for(calculation, part)) return Taken::failed;
    int64_t offset = stream_length;
    int64_t taken = size;
    if (!compress_file(path, whole, taken)) return Taken::failed;
    stream_length += taken;
    if (slot != nullptr && taken == size) {
        *slot = {part, {}, crc, adler, size, stream_at, offset};
        std::snprintf(slot->name, sizeof slot->name, "%s", name);
    } else if (slot != nullptr && slot->part != nullptr) {
        slot->part = nullptr;  // changed while it was read: never pointed at
    }
    return add_index_line(calculation, part, stream_at, offset, taken, name) ? Taken::stored : Taken::failed;
}

// ---- The recording's thread: files handed over, stored while the worker goes on ----
//
// The worker hands each file over and carries on; the thread stores them in
// the order given. Whoever needs them stored waits until every file handed
// over is: the worker before the engine's answer is read (the files given may
// be put back or deleted after it), the call of a calculation before its line
// is written, the recording before it closes.

struct Job {
    uint32_t recording;  // the recording it was handed over in
    int32_t calculation;
    const char* part;
    char path[PATH_CAPACITY];
    char name[NAME_LIMIT];
};
constexpr uint32_t JOB_SLOTS = 1024;
Job jobs[JOB_SLOTS];
std::atomic<uint32_t> jobs_posted{0}, jobs_done{0};
platform::LastingSignal job_posted, job_done;
std::mutex posting;  // the worker posts; held while one is posted
std::atomic<bool> thread_started{false};
// Counts the recordings opened: a file handed over in one is never stored into the next.
std::atomic<uint32_t> recordings_opened{0};

void store_now(uint32_t recording, int32_t calculation, const char* part, const char* path, const char* name) {
    Taken taken;
    {
        std::lock_guard<std::mutex> hold(contents_lock);
        // The recording was closed meanwhile.
        if (contents_file == platform::NO_FILE || recording != recordings_opened.load()) return;
        taken = store_file(calculation, part, path, name);
    }
    if (taken == Taken::failed) stop_after_failed_write();
}

void store_jobs(int32_t) {
    for (;;) {
        uint32_t seen = job_posted->count();
        uint32_t next = jobs_done.load(std::memory_order_relaxed);
        if (next == jobs_posted.load(std::memory_order_acquire)) {
            job_posted->wait_past(seen);
            continue;
        }
        const Job& job = jobs[next % JOB_SLOTS];
        store_now(job.recording, job.calculation, job.part, job.path, job.name);
        jobs_done.store(next + 1, std::memory_order_release);
        job_done->raise();
    }
}

// The number of files handed over when the last file given was.
std::atomic<uint32_t> given_posted{0};

// Returns once the first `count` files handed over are stored.
void wait_for_jobs(uint32_t count) {
    for (;;) {
        uint32_t seen = job_done->count();
        if (int32_t(jobs_done.load(std::memory_order_acquire) - count) >= 0) return;
        job_done->wait_past(seen);
    }
}
void wait_for_jobs() { wait_for_jobs(jobs_posted.load(std::memory_order_acquire)); }

// Hands the file of the calculation's part over to the thread, as name; stores
// it at once when there is no thread.
void post(int32_t calculation, const char* part, const char* path, const char* name) {
    std::lock_guard<std::mutex> hold(posting);
    if (!thread_started.load()) thread_started.store(platform::start_thread(store_jobs, 0) != 0);
    uint32_t at = jobs_posted.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t seen = job_done->count();
        if (at - jobs_done.load(std::memory_order_acquire) < JOB_SLOTS) break;
        job_done->wait_past(seen);
    }
    Job& job = jobs[at % JOB_SLOTS];
    job.recording = recordings_opened.load();
    job.calculation = calculation;
    job.part = part;
    std::snprintf(job.path, sizeof job.path, "%s", path);
    std::snprintf(job.name, sizeof job.name, "%s", name);
    if (!thread_started.load()) return store_now(job.recording, calculation, part, job.path, job.name);
    jobs_posted.store(at + 1, std::memory_order_release);
    if (part == recording::GIVEN_FOLDER) given_posted.store(at + 1, std::memory_order_release);
    job_posted->raise();
}

// Stores the file into the part of the current calculation, as name (its own
// base name when null); at once when it must be taken before the caller goes on.
void take_into(const char* part, const char* file, const char* name = nullptr, bool at_once = false) {
    int32_t calculation = current_calculation.load();
    if (calculation <= 0 || detail::state.load() != detail::on) return;
    const char* stored_name = name != nullptr ? name : base_name(file);
    if (std::strlen(file) >= size_t(PATH_CAPACITY) || std::strlen(stored_name) >= size_t(NAME_LIMIT)) {
        wait_for_jobs();  // too long to hand over: stored here, in its turn
        return store_now(recordings_opened.load(), calculation, part, file, stored_name);
    }
    post(calculation, part, file, stored_name);
    if (at_once) wait_for_jobs();
}

void take_given(const char* path, void*) { take_into(recording::GIVEN_FOLDER, path); }

}  // namespace

namespace detail {

bool open_contents_locked() {
    char path[PATH_CAPACITY];
    std::lock_guard<std::mutex> hold(contents_lock);
    recordings_opened.fetch_add(1);
    if (!join(path, recording_folder, recording::CONTENTS_FILE) ||
        (contents_file = platform::open_private_append(path)) == platform::NO_FILE)
        return false;
    if (!join(path, recording_folder, recording::INDEX_FILE) ||
        (index_file = platform::open_private_append(path)) == platform::NO_FILE)
        return false;
    contents_size = 0;
    contents_waiting_length = index_waiting_length = 0;
    stream_open = false;
    for (Stored& slot : stored) slot.part = nullptr;
    arena_used = 0;
    deflater = z_stream{};
    deflater.zalloc = from_arena;
    deflater.zfree = back_to_arena;
    deflater_ready = deflateInit2(&deflater, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return deflater_ready;
}

void close_contents_locked(bool write_rest) {
    std::lock_guard<std::mutex> hold(contents_lock);
    if (write_rest && deflater_ready && contents_file != platform::NO_FILE) {
        finish_stream();
        write_waiting();
    }
    contents_waiting_length = index_waiting_length = 0;
    if (deflater_ready) deflateEnd(&deflater);
    deflater_ready = false;
    stream_open = false;
    arena_used = 0;
    platform::close_private(contents_file);
    platform::close_private(index_file);
    contents_file = index_file = platform::NO_FILE;
}

bool write_contents() {
    wait_for_jobs();
    std::lock_guard<std::mutex> hold(contents_lock);
    return contents_file == platform::NO_FILE || write_waiting();
}

}  // namespace detail

void engine_given(int32_t network, TextView command_file_content) {
    if (detail::state.load(std::memory_order_relaxed) != detail::on || current_calculation.load() <= 0) return;
    const ModelFiles& files = model_files(network);
    // The command file first and at once: it is moved into place right after, and the engine deletes it.
    char content[PATH_CAPACITY], command[PATH_CAPACITY];
    if (c_path(command_file_content, content) && c_path(files.command, command))
        take_into(recording::GIVEN_FOLDER, content, base_name(command), true);
    char path[PATH_CAPACITY];
    if (c_path(files.engine_text_file, path)) take_into(recording::GIVEN_FOLDER, path);
    if (!files.resident_text_file.same_as(files.engine_text_file) && c_path(files.resident_text_file, path))
        take_into(recording::GIVEN_FOLDER, path);
    if (c_path(files.keyword_files, path)) platform::for_each_matching(path, take_given, nullptr);
}

void engine_answered(TextView file) {
    if (detail::state.load(std::memory_order_relaxed) != detail::on || current_calculation.load() <= 0) return;
    // The files given are stored as the engine saw them before anything of the run is put back.
    wait_for_jobs(given_posted.load(std::memory_order_acquire));
    char path[PATH_CAPACITY];
    if (!c_path(file, path) || !platform::file_exists(path)) return;
    take_into(recording::ANSWER_FOLDER, path);
    // With a network's solution file, the engine's log beside it.
    for (int32_t network = 1; network <= NETWORK_COUNT; ++network) {
        const ModelFiles& files = model_files(network);
        if (!file.trimmed().same_as(files.solution.trimmed()) &&
            !file.trimmed().same_as(files.batch_solution.trimmed()))
            continue;
        if (c_path(files.engine_log, path) && platform::file_exists(path)) take_into(recording::ANSWER_FOLDER, path);
        return;
    }
}

}  // namespace nx::record
