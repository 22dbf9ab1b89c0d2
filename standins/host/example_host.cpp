// A small host that runs one coupling through the exported functions: the
// engine and the model from the command line, one calculation, every tap's
// name and each branch's compressor power, then the end.
#include <cstdio>
#include <cstring>

#include "nxlink.h"

namespace {

int32_t text_length(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

// Prints the name of every tap of one type that the network has.
void list_taps(int32_t type, const char* label) {
    int32_t network = 1001, status = 0;
    for (int32_t index = 1; index <= 999; ++index) {
        int32_t id = 1000 * type + index;
        char name[17] = {};
        NXTAPNAME(name, 16, &type, &network, &id, &status);
        if (std::strncmp(name, "Not found", 9) == 0) break;
        std::printf("  %-14s %5d  %.16s\n", label, id, name);
        if (type == 1) {
            double power = 0.0;
            NXCOMP(name, 16, &power, &status);
            if (status == 0 && power != 0.0) std::printf("  %-14s        compressor power %.1f W\n", "", power);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ENGINE MODEL_DIRECTORY MODEL_FILE\n", argv[0]);
        return 2;
    }
    int32_t status = 0;
    NXSETENGINEPATH(argv[1], text_length(argv[1]), &status);

    // The directory is the host's own field: NXINI may write into it.
    char directory[1024];
    std::snprintf(directory, sizeof directory, "%s", argv[2]);
    status = 999;  // the texts are taken as they stand
    NXINI(directory, text_length(directory), argv[3], text_length(argv[3]), &status);

    status = -1;
    NXCALC(&status);
    std::printf("calculation: status %d\n", status);
    list_taps(1, "branch");
    list_taps(3, "well");
    list_taps(4, "node");

    NXEND(&status);
    return 0;
}
