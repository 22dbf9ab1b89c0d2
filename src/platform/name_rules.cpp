// Windows rules for file names: wildcard patterns over long names and the
// reserved device names. Portable code: no operating-system calls; used by both
// platform sources and tested on both.
#include "platform/platform.h"

namespace nx::platform {

namespace {

char folded(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(const char* name, const char* upper, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (folded(name[i]) != upper[i]) return false;
    return true;
}

// 1 to 9, or the superscript 1, 2 and 3 of the Windows code page, which Windows
// takes for the same port numbers.
bool port_digit(char c) {
    unsigned char code = static_cast<unsigned char>(c);
    return (c >= '1' && c <= '9') || code == 0xB9 || code == 0xB2 || code == 0xB3;
}

}  // namespace

bool matches_wildcard(const char* pattern, const char* name) {
    // The last "*" seen and the name position it was tried at: a mismatch
    // goes back there with one more character taken by the "*".
    const char* star = nullptr;
    const char* star_name = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = ++pattern;
            star_name = name;
        } else if (*pattern != '\0' && (*pattern == '?' || folded(*pattern) == folded(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star;
            name = ++star_name;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool is_windows_device_name(const char* name, int32_t length) {
    int32_t stem = 0;
    while (stem < length && name[stem] != '.') ++stem;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    if (stem == 3)
        return same_letters(name, "CON", 3) || same_letters(name, "PRN", 3) || same_letters(name, "AUX", 3) ||
               same_letters(name, "NUL", 3);
    if (stem == 4) return (same_letters(name, "COM", 3) || same_letters(name, "LPT", 3)) && port_digit(name[3]);
    return false;
}

}  // namespace nx::platform
