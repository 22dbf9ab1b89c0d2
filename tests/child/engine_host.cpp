// A host that is killed while its engine runs, as a batch scheduler kills a
// job: the process tests check that the engine does not outlive it.
//
//   nxlink_engine_host batch|resident ENGINE FOLDER FILE
//       NXINI (FOLDER, FILE) with ENGINE as the network engine (the child
//       program), then in the given engine mode a calculation whose engine
//       beats ("engine-beat.txt" in FOLDER, see child.cpp). Once the beat is
//       there, the host ends itself at once, with no clean-up of any kind:
//       SIGKILL on POSIX, TerminateProcess on Windows.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "nxlink.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

void write_control(const std::string& folder, const char* action) {
    std::ofstream(folder + "/engine-control.txt", std::ios::binary | std::ios::trunc) << action << "\n";
}

[[noreturn]] void die_at_once() {
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), 9);
#else
    std::raise(SIGKILL);
#endif
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

int32_t length_of(const std::string& text) { return static_cast<int32_t>(text.size()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    std::string mode = argv[1], engine = argv[2], folder = argv[3], file = argv[4];

    int32_t status = 0;
    float on = 1.0f;
    NXSETPROPS("FASTWAIT", 8, &on, &status);
    NXSETENGINEPATH(engine.c_str(), length_of(engine), &status);
    write_control(folder, "silent");
    status = 999;  // the texts are taken whole
    NXINI(folder.data(), length_of(folder), file.c_str(), length_of(file), &status);
    if (mode == "resident") {
        float hand_overs = 5.0f;
        NXSETPROPS("MEMRES", 6, &hand_overs, &status);
    }
    write_control(folder, "beat");
    std::thread killer([&] {
        while (!std::filesystem::exists(folder + "/engine-beat.txt"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        die_at_once();
    });
    NXCALC(&status);  // never returns: the engine beats until the host is gone
    killer.join();
    return 3;
}
