// A host that is killed while its engine runs, as a batch scheduler kills a
// job: the process tests check that the engine does not outlive it.
//
//   nxlink_engine_host batch|resident ENGINE FOLDER FILE
//       NXINI (FOLDER, FILE) with ENGINE as the network engine (the child
//       program), then in the given engine mode a calculation whose engine
//       beats ("engine-beat.txt" in FOLDER, see child.cpp). Once the beat is
//       there, the host ends itself at once, with no clean-up of any kind:
//       SIGKILL on POSIX, TerminateProcess on Windows.
//   nxlink_engine_host couple ENGINE FOLDER FILE STEPS
//       A host that holds the model while another tries to take it: NXINI,
//       then "host-started.txt" in FOLDER; once "host-go.txt" is there, STEPS
//       calculations and NXEND, and "host-report.txt" saying "done K of STEPS"
//       (K the calculations done, the first one of NXINI not counted). It
//       never ends on its own before "host-go.txt", so a test can kill it
//       there.
#include <chrono>
#include <cstdlib>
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

void wait_for(const std::string& path) {
    while (!std::filesystem::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int couple(const std::string& engine, std::string folder, const std::string& file, int steps) {
    int32_t status = 0;
    float on = 1.0f;
    NXSETPROPS("FASTWAIT", 8, &on, &status);
    NXSETENGINEPATH(engine.c_str(), length_of(engine), &status);
    status = 999;  // the texts are taken whole
    NXINI(folder.data(), length_of(folder), file.c_str(), length_of(file), &status);
    std::ofstream(folder + "/host-started.txt", std::ios::binary) << "started\n";
    wait_for(folder + "/host-go.txt");
    int done = 0;
    for (int step = 0; step < steps; ++step) {
        status = 9;
        NXCALC(&status);
        done += status == 0;
    }
    NXEND(&status);
    std::ofstream(folder + "/host-report.txt", std::ios::binary) << "done " << done << " of " << steps << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    std::string mode = argv[1], engine = argv[2], folder = argv[3], file = argv[4];
    if (mode == "couple") return argc < 6 ? 2 : couple(engine, folder, file, std::atoi(argv[5]));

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
