// Splitting a command line by the Windows rules. Portable code: no
// operating-system calls; used by the POSIX process start and tested on both.
#include "platform/platform.h"

namespace nx::platform {

int32_t split_command_line(const char* command_line, char* buffer, int32_t buffer_capacity, char** argv,
                           int32_t argv_capacity) {
    int32_t count = 0;
    int32_t used = 0;
    const char* c = command_line;
    auto put = [&](char ch) {
        if (used >= buffer_capacity) return false;
        buffer[used++] = ch;
        return true;
    };
    for (;;) {
        while (*c == ' ' || *c == '\t') ++c;
        if (*c == '\0') break;
        if (count + 1 >= argv_capacity) return -1;
        argv[count++] = buffer + used;
        bool in_quotes = false;
        for (; *c != '\0';) {
            if (!in_quotes && (*c == ' ' || *c == '\t')) break;
            if (*c == '\\') {
                int32_t backslashes = 0;
                while (*c == '\\') {
                    ++backslashes;
                    ++c;
                }
                if (*c == '"') {
                    for (int32_t i = 0; i < backslashes / 2; ++i)
                        if (!put('\\')) return -1;
                    if (backslashes % 2 == 1) {
                        if (!put('"')) return -1;
                        ++c;
                    }
                    // An even run leaves the quote to group, below.
                } else {
                    for (int32_t i = 0; i < backslashes; ++i)
                        if (!put('\\')) return -1;
                }
                continue;
            }
            if (*c == '"') {
                // Inside quotes, a doubled quote stands for one literal quote.
                if (in_quotes && c[1] == '"') {
                    if (!put('"')) return -1;
                    c += 2;
                    continue;
                }
                in_quotes = !in_quotes;
                ++c;
                continue;
            }
            if (!put(*c++)) return -1;
        }
        if (!put('\0')) return -1;
    }
    argv[count] = nullptr;
    return count;
}

}  // namespace nx::platform
