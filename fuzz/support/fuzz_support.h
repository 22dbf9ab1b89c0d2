// What every fuzz target shares: a folder of its own for the library's files,
// a file-operation table that stops the run on any path outside it, and the
// checks made after every input. Native only (libFuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/text.h"

namespace nx::fuzz {

// Reports the fault and aborts, so that libFuzzer keeps the input that caused it.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(condition, ...)                                                        \
    do {                                                                                  \
        if (!(condition)) ::nx::fuzz::fail("check failed: " #condition ": " __VA_ARGS__); \
    } while (0)

// The folder in which a target's files live, made once per process:
// <base>/nxlink-fuzz-XXXXXX/work/, the base being $NXLINK_FUZZ_DIR, else
// /dev/shm where it exists, else the temporary folder. Every path the library hands to
// the file operations must name a file in it, and its parent holds a few files
// named like the library's work files: a name cut before its folder or a
// wildcard delete beside the folder shows there. The current directory is
// left alone, since libFuzzer writes its corpus and findings there.
class Sandbox {
public:
    // Made at the first call; removed when the process exits normally.
    static Sandbox& get();

    // The folder's path, ending with the directory separator.
    const std::string& folder() const { return folder_; }
    std::string file(const std::string& name) const { return folder_ + name; }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    // The names in the folder, sorted.
    std::vector<std::string> names() const;
    // Everything in the folder removed.
    void empty() const;

    // After each input: every file unit given back, and nothing beside the
    // folder created, changed or deleted. Aborts on a fault.
    void check_after_input() const;

private:
    Sandbox();
    std::string root_;
    std::string folder_;
};

// From now on each read of a file gives at most this many bytes, as a read may
// (0: as many as asked for). What a reader makes of a file must not depend on it.
void set_read_limit(int32_t bytes);

// Every file unit 21..69 is free (each is taken, then all given back).
void check_units_free();

// A float's bits: the checks compare values bit for bit, so that a NaN agrees
// with itself and -0 differs from 0.
inline uint32_t bits_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline bool same_bits(float a, float b) { return bits_of(a) == bits_of(b); }
template <size_t N>
bool same_bits(const float (&a)[N], const float (&b)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

// A view over a string's characters.
inline TextView view_of(const std::string& text) { return TextView(text.data(), int32_t(text.size())); }
// The input split at a separator byte into at most max_parts parts; the last keeps any later separators.
std::vector<std::string> split_input(const uint8_t* data, size_t size, char separator, size_t max_parts);

}  // namespace nx::fuzz
