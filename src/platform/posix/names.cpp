// POSIX names, paths, the environment and the message log. Part of the POSIX
// rendering of the platform layer.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"

namespace nx::platform {

const char DIRECTORY_SEPARATOR = '/';
const char LINE_END[] = "\n";

// Returns the length without the terminator. 0 means failure, such as a buffer too small for the
// path, and then leaves an empty string, except that a capacity of 0 or less leaves the buffer
// untouched.
int32_t current_directory(char* buffer, int32_t capacity) {
    if (capacity <= 0) return 0;
    if (getcwd(buffer, static_cast<size_t>(capacity)) == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(std::strlen(buffer));
}

// Only joins text: "." and ".." parts and links stay in the result, and the path need not exist.
bool absolute_path(const char* path, char* buffer, int32_t capacity) {
    if (capacity <= 0) return false;
    int written = 0;
    if (path[0] == '/') {
        written = std::snprintf(buffer, static_cast<size_t>(capacity), "%s", path);
    } else {
        char here[4096];
        if (current_directory(here, sizeof here) == 0) return false;
        written = std::snprintf(buffer, static_cast<size_t>(capacity), "%s/%s", here, path);
    }
    // snprintf returns the length the whole text needs, even when it cut it. "/a/b" needs 4
    // characters plus the terminator, so capacity 4 gives 4 < 4 and false, while capacity 5
    // passes.
    return written > 0 && written < capacity;
}

bool separates_path(char c) { return c == '/'; }

// lstat looks at the name itself, so a path that is no link gives false. realpath then follows the
// whole chain, so a link whose target is missing gives false too.
bool link_target(const char* path, char* buffer, int32_t capacity) {
    struct stat info {};
    if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return false;
    size_t length = std::strlen(resolved);
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(buffer, resolved, length + 1);
    return true;
}

bool short_path(const char* path, char* buffer, int32_t capacity) {
    size_t length = std::strlen(path);
    struct stat info {};
    if (stat(path, &info) != 0 || length + 1 > static_cast<size_t>(capacity)) return false;
    // memmove allows buffer and path to overlap, even to be the same memory.
    std::memmove(buffer, path, length + 1);
    return true;
}

// Folds ASCII letters alone, whatever the locale: the bytes of a UTF-8 "é" and "É" stay different.
static char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(const char* a, int32_t a_length, const char* b, int32_t b_length) {
    if (a_length < 0) a_length = 0;
    if (b_length < 0) b_length = 0;
    if (a_length != b_length) return false;
    for (int32_t i = 0; i < a_length; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool names_device(const char*, int32_t) { return false; }

// FNV-1a over the folded characters.
uint32_t hash_ignoring_case(const char* text, int32_t length) {
    // Uses the same fold as equal_ignoring_case, so names equal there hash alike; changing one
    // means changing both.
    uint32_t hash = 2166136261u;
    // Without the cast, a char above 127 could be sign-extended where char is signed and change
    // the upper 24 bits of the hash.
    for (int32_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(fold(text[i]))) * 16777619u;
    return hash;
}

// ---- Environment and the message log ----

bool environment_variable(const char* name, char* buffer, int32_t capacity) {
    const char* value = std::getenv(name);
    if (value == nullptr || capacity <= 0) return false;
    size_t length = std::strlen(value);
    // A value that does not fit is refused whole, never cut. A variable set to nothing still gives
    // true, with an empty string.
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(buffer, value, length + 1);
    return true;
}

bool append_to_file(const char* path, const char* bytes, int32_t count) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes, count);
    // close comes first in the condition, so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && written;
}

void write_standard_error(const char* bytes, int32_t count) {
    if (!write_all(2, bytes, count)) { /* nowhere else to tell */
    }
}

}  // namespace nx::platform
