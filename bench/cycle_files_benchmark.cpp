// One calculation cycle's file work, the library's against a floor: the same
// files in the same order with the fewest system calls, written in plain POSIX
// here. Both run on the same folder, turn about, on the build folder's file
// system and on /dev/shm. The engine is replaced by putting its outputs (kept
// from one real run) in place with one link each; that step is timed apart and
// left out of both figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/model_files.h"
#include "cycle/calculation_cycle.h"
#include "engine/engine_run.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "util/file_units.h"

#ifndef NXLINK_BENCH_BIN
#error "NXLINK_BENCH_BIN names the folder of the built engine"
#endif
#ifndef NXLINK_EXAMPLE_DIR
#error "NXLINK_EXAMPLE_DIR names the example network"
#endif
#ifndef NXLINK_SOURCE_DIR
#error "NXLINK_SOURCE_DIR names the source tree (for the network generator)"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CYCLES = 30;
constexpr int GENERATED_BRANCHES = 500;
constexpr size_t PIECE = 64 * 1024;
const std::string ENGINE = std::string(NXLINK_BENCH_BIN) + "/oxr";
const char KEYWORD_TEXT[] = "UNITS INPUT=ENG\nOVERRIDE NET\nplot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)\n";

double now_ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void set_property(const char* name, float value) {
    int32_t status = 0;
    NXSETPROPS(name, int32_t(std::strlen(name)), &value, &status);
}

// ---- The engine's outputs, kept from one real run and linked into place ----

std::string folder, outputs;  // the model's folder (with a separator) and the kept outputs
std::vector<std::string> output_names;
double staging_ms = 0;

void stage_outputs() {
    double started = now_ms();
    for (const std::string& name : output_names) {
        if (::link((outputs + name).c_str(), (folder + name).c_str()) != 0) std::abort();
    }
    staging_ms += now_ms() - started;
}

// The library's batch run with the engine's start and wait replaced.
void library_engine_stand_in(bool) {
    nx::ENGINE_RUN_DELETE_PLOT_FILES();
    int32_t status = 0;
    nx::delete_file(nx::model_files(1).batch_solution, status);
    stage_outputs();
    int32_t error = 0;
    nx::READPNS(nx::model_files(1).batch_solution, 1, error);
    nx::READ_PROFILES(1);
}

// ---- The floor: plain POSIX calls, one cycle ----

std::string path_of(const char* name) { return folder + name; }

std::string read_whole(const std::string& path) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    for (;;) {
        size_t at = bytes.size();
        bytes.resize(at + PIECE);
        ssize_t got = ::read(fd, bytes.data() + at, PIECE);
        bytes.resize(at + size_t(got > 0 ? got : 0));
        if (got <= 0) break;
    }
    ::close(fd);
    return bytes;
}

void write_whole(const std::string& path, const std::string& bytes, int flags, bool sync) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    if (sync) ::fsync(fd);
    ::close(fd);
}

void sync_folder() {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
}

// Every entry of the folder matching one of the patterns removed, trusting the listing's type.
void delete_matching(std::initializer_list<const char*> patterns) {
    DIR* listing = ::opendir(folder.c_str());
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_type != DT_REG) continue;
        for (const char* pattern : patterns)
            if (::fnmatch(pattern, entry->d_name, FNM_CASEFOLD) == 0) {
                ::unlinkat(::dirfd(listing), entry->d_name, 0);
                break;
            }
    }
    ::closedir(listing);
}

std::string trimmed_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 64);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end;
        size_t last = stop;
        while (last > start && (text[last - 1] == ' ' || text[last - 1] == '\r')) --last;
        out.append(text, start, last - start);
        out += '\n';
        start = stop + 1;
    }
    return out;
}

std::vector<std::string> keyword_files;

void floor_cycle() {
    // The coupling's line added to the model file, the mark made lasting first.
    std::string model = trimmed_lines(read_whole(path_of("FIELD.TNT"))) + "units out all=ENG\n";
    write_whole(path_of("FIELD.TN1"), model, O_TRUNC, false);
    write_whole(path_of("FIELD.TJ1"), folder + "FIELD.TNT carries the coupling's lines\n", O_TRUNC, false);
    ::rename(path_of("FIELD.TJ1").c_str(), path_of("FIELD.TNJ").c_str());
    sync_folder();
    ::rename(path_of("FIELD.TN1").c_str(), path_of("FIELD.TNT").c_str());
    // One keyword file per branch.
    const std::string keywords = KEYWORD_TEXT;
    for (const std::string& path : keyword_files) write_whole(path, keywords, O_APPEND, false);
    // The engine's run: its old outputs gone, the new ones read.
    delete_matching({"*.PLT", "*.PLC"});
    ::unlink(path_of("FIELD.PNS").c_str());
    stage_outputs();
    for (const std::string& name : output_names) benchmark::DoNotOptimize(read_whole(folder + name));
    // The original put back, lasting before the mark goes.
    ::unlink(path_of("SUICIDE.now").c_str());
    write_whole(path_of("FIELD.TN1"), read_whole(path_of("FIELD.TNB")), O_TRUNC, true);
    ::rename(path_of("FIELD.TN1").c_str(), path_of("FIELD.TNT").c_str());
    sync_folder();
    ::unlink(path_of("FIELD.TNJ").c_str());
    delete_matching({"*.U2P"});
}

// ---- The set-up: a folder with the network, one real calculation for the outputs ----

fs::path make_folder(const char* root, bool generated) {
    fs::path dir = fs::path(root) / ("nxlink-cycle-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(dir / "outputs");
    if (!generated) {
        fs::copy_file(fs::path(NXLINK_EXAMPLE_DIR) / "FIELD.TNT", dir / "FIELD.TNT");
    } else {
        std::string command = "python3 \"" + std::string(NXLINK_SOURCE_DIR) + "/tools/generate-network.py\" " +
                              std::to_string(GENERATED_BRANCHES) + " > \"" + (dir / "FIELD.TNT").string() + "\"";
        if (std::system(command.c_str()) != 0) std::abort();
    }
    return dir;
}

void keep_outputs(const fs::path& dir) {
    output_names.clear();
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string extension = entry.path().extension().string();
        if (extension == ".PLC" || extension == ".PNS") {
            output_names.push_back(entry.path().filename().string());
            fs::copy_file(entry.path(), dir / "outputs" / entry.path().filename());
        }
    }
    std::sort(output_names.begin(), output_names.end());
}

void cycle_files(benchmark::State& state) {
    const bool generated = state.range(0) != 0;
    const char* root = state.range(1) != 0 ? "/dev/shm" : NXLINK_BENCH_BIN;
    fs::path dir = make_folder(root, generated);
    folder = dir.string() + "/";
    outputs = folder + "outputs/";
    int32_t status = 0;
    NXSETENGINEPATH(ENGINE.c_str(), int32_t(ENGINE.size()), &status);
    set_property("FASTWAIT", 1.0f);
    std::string directory = dir.string();
    status = 999;
    NXINI(directory.data(), int32_t(directory.size()), "FIELD.NET", 9, &status);
    status = 9;
    NXCALC(&status);
    keep_outputs(dir);
    keyword_files.clear();
    for (int32_t b = 1; b <= nx::branch_list().count; ++b)
        keyword_files.push_back(folder +
                                std::string(nx::branch_list().at(b).name.trimmed().data(),
                                            size_t(nx::branch_list().at(b).name.trimmed_length())) +
                                ".U2P");

    nx::CycleSteps steps = nx::native_cycle_steps();
    steps.run_engine = library_engine_stand_in;
    nx::set_cycle_steps(steps);
    std::vector<double> library_ms, floor_ms;
    for (auto _ : state) {
        for (int k = 0; k < CYCLES; ++k) {
            staging_ms = 0;
            double started = now_ms();
            nx::run_calculation_cycle();
            library_ms.push_back(now_ms() - started - staging_ms);
            staging_ms = 0;
            started = now_ms();
            floor_cycle();
            floor_ms.push_back(now_ms() - started - staging_ms);
        }
    }
    nx::reset_cycle_steps();
    NXEND(&status);
    set_property("FASTWAIT", 0.0f);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    const double library = median(library_ms), floor = median(floor_ms);
    state.counters["library_ms"] = library;
    state.counters["floor_ms"] = floor;
    state.counters["ratio"] = floor > 0 ? library / floor : 0.0;
}

void name_arguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"generated500", "shm"});
    for (int generated : {0, 1})
        for (int shm : {0, 1}) benchmark->Args({generated, shm});
}
BENCHMARK(cycle_files)->Apply(name_arguments)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
