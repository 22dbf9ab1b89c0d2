// What the parts of the recorder share: the folder in use, its calls file,
// the line being written and the counters of calls and calculations, all
// under one lock. Internal to src/record. Portable code.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"
#include "record/line_writer.h"
#include "util/text.h"

namespace nx::record::detail {

constexpr int32_t PATH_CAPACITY = 1024;

// The folder in use and its calls file; written under the lock.
extern std::mutex lock;
extern char recording_folder[PATH_CAPACITY];
extern platform::FileHandle calls_file;
extern std::atomic<int32_t> last_call;
extern std::atomic<int32_t> last_calculation;
// The last call whose line is in the calls file whole.
extern int32_t last_written_call;
// The calculation whose files the worker records now; 0 for none.
extern std::atomic<int32_t> current_calculation;

extern Line line;  // used under the lock

// Writes the line of the call (0: the header) in one write; false when the
// write failed, and with it the recording.
bool write_line_locked(int32_t call);
// A write into the recording failed: it is named in the log, and the recording
// closed at its last complete call, so that it replays up to there. Nothing is
// written into it afterwards.
void stop_after_failed_write_locked();
void stop_after_failed_write();

// The recording asked for at load starts at the first call.
bool started();

// ---- Paths ----

bool join(char (&out)[PATH_CAPACITY], const char* a, const char* b);
const char* base_name(const char* path);
bool c_path(TextView text, char (&out)[PATH_CAPACITY]);

// The contents file of the calculations' files and its index, opened when
// the recording starts (false when they cannot be) and closed with it, what
// is still to be written written first unless a write has failed; called
// under the lock.
bool open_contents_locked();
void close_contents_locked(bool write_rest);
// Writes what the calculation's files left to be written, before the line of
// its call; false when a write failed.
bool write_contents();

// Copies a file of the coupling's into the recording; false when a file that
// is there could not be copied whole (a failed write of the recording's), true
// too when there was no plain file to copy.
bool copied(const char* from, const char* to);

}  // namespace nx::record::detail
