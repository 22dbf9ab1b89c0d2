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
// The calculation whose files the worker records now; 0 for none.
extern std::atomic<int32_t> current_calculation;

extern Line line;  // used under the lock

// Writes the line whole in one write, or nothing.
void write_line_locked();

// The recording asked for at load starts at the first call.
bool started();

// ---- Paths ----

bool join(char (&out)[PATH_CAPACITY], const char* a, const char* b);
const char* base_name(const char* path);
bool c_path(TextView text, char (&out)[PATH_CAPACITY]);

}  // namespace nx::record::detail
