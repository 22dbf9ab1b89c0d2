// A host program for the crash tests: a start, a calculation and a shutdown run
// on the library's own code, in a process that can be stopped dead at any file
// call of the library. Portable code but for that stop: SIGKILL, which POSIX
// alone has.
//
//   nxlink_host calculate ENGINE FOLDER FILE REPORT STOP_AT
//       NXINI (FOLDER, FILE), NXCALC, NXEND, with ENGINE as the network engine.
//       The library's file calls on the files of the model (those whose name
//       begins with the model file's stem and a dot) are counted; the STOP_AT-th
//       is never made: the process kills itself there (0: never).
//   nxlink_host restart ENGINE FOLDER FILE REPORT
//       NXINI and NXEND only.
//
// A run that ends writes REPORT: "calls N" (the file calls counted), then each
// message the library showed, one a line.
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "nxlink.h"
#include "support/faulty_files.h"
#include "support/virtual_clock.h"
#include "util/messages.h"

namespace {

std::mutex lock;
std::string model_stem;  // "NET." for NET.TNT
int stop_at = 0;
int counted = 0;
std::vector<std::string> messages;

bool names_the_model(const char* path) {
    return nx::test::base_name(path).compare(0, model_stem.size(), model_stem) == 0;
}

// Counts a call on the model's files, and stops the process dead at the chosen one.
void count(const nx::test::FileCallSeen& call) {
    if (!names_the_model(call.path) && !names_the_model(call.to)) return;
    std::lock_guard<std::mutex> hold(lock);
    if (++counted == stop_at) std::raise(SIGKILL);
}

void keep_message(nx::TextView text, int32_t, int32_t, int32_t) {
    std::string line(text.data(), static_cast<size_t>(text.trimmed_length()));
    std::lock_guard<std::mutex> hold(lock);
    messages.push_back(line);
}

int32_t length_of(const std::string& text) { return static_cast<int32_t>(text.size()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    std::string mode = argv[1], engine = argv[2], folder = argv[3], file = argv[4], report = argv[5];
    bool calculate = mode == "calculate";
    if (calculate) stop_at = argc > 6 ? std::stoi(argv[6]) : 0;
    model_stem = file.substr(0, file.find_last_of('.') + 1);

    nx::set_message_sink(keep_message);
    // The library's polls in a real millisecond: a run takes the engine's time and little more.
    nx::test::VirtualClock clock;
    nx::test::FaultyFiles files;
    files.before_each(count);

    int32_t status = 0;
    NXSETENGINEPATH(engine.c_str(), length_of(engine), &status);
    status = 999;  // the texts are taken whole
    NXINI(folder.data(), length_of(folder), file.c_str(), length_of(file), &status);
    if (calculate) NXCALC(&status);
    NXEND(&status);

    files.before_each(nullptr);
    std::lock_guard<std::mutex> hold(lock);
    std::ofstream out(report, std::ios::binary | std::ios::trunc);
    out << "calls " << counted << "\n";
    for (const std::string& line : messages) out << line << "\n";
    return 0;
}
