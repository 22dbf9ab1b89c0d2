// Reading a full network's engine output: the solution file and 512 profile
// files of 1000 records, against reading the same bytes without parsing them;
// and the same for what the stand-in engine answered on a generated network
// of 500 branches. times_raw is the readers' time over the plain read's,
// beside its target (target_times_raw). Reproduce with:
//   build/bench/bin/reader_benchmark --benchmark_filter='Readers'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/model_files.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "util/file_units.h"

#ifndef NXLINK_BENCH_BIN
#error "NXLINK_BENCH_BIN names the folder of the built engine"
#endif
#ifndef NXLINK_SOURCE_DIR
#error "NXLINK_SOURCE_DIR names the source tree (for the network generator)"
#endif

namespace {

namespace fs = std::filesystem;
using namespace nx;

// The lists are filled to their capacity. Entries are numbered from 1 as the library's lists are,
// so arrays indexed by k need BRANCHES + 1 places.
constexpr int BRANCHES = LIST_CAPACITY;
constexpr int COLUMNS = 26;

// The lists and the written files both take their names from these three functions, so a name in a
// file matches its list entry only as long as both sides keep using them.
std::string branch_name(int k) { return "BRANCH" + std::to_string(k); }
std::string node_name(int k) { return "NODE" + std::to_string(k); }
std::string well_name(int k) { return "WELL" + std::to_string(k); }

Name name_of(const std::string& text) { return Name(TextView(text.data(), int32_t(text.size()))); }

// A network of 512 branches, 512 nodes of which the first 256 are wells, its
// solution file and one profile file per branch.
class FullNetwork {
public:
    // The order matters: fill_lists sets files_[0] and the list counts, and write_solution opens
    // that path and loops over those counts.
    FullNetwork() {
        dir_ = fs::temp_directory_path() /
               ("nxlink-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        fill_lists();
        write_solution();
        for (int k = 1; k <= BRANCHES; ++k) write_profile(k);
    }
    ~FullNetwork() {
        // With an error code passed in, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    const Record& solution_path() const { return solution_path_; }
    // Index 0 is the solution file and index k from 1 to BRANCHES is the profile of branch k, so a
    // loop from 0 to below file_count() covers them all.
    const std::string& file(int i) const { return files_[i]; }
    int file_count() const { return BRANCHES + 1; }

private:
    void fill_lists() {
        clear_network_lists();
        constexpr int WELLS = BRANCHES / 2;
        for (int k = 1; k <= BRANCHES; ++k) {
            add_branch({name_of(branch_name(k)), 1, 0, 0});
            // The wells must be the first nodes, under the same names: k = 256 gives WELL256, k =
            // 257 gives NODE257. write_solution tells wells from plain nodes by this position
            // alone.
            add_node({name_of(k <= WELLS ? well_name(k) : node_name(k)), 1});
            // The k given here is also the number write_solution puts on the branch's BHANDLE
            // line; change both together.
            set_plot_case(k, {k, PLOT_KIND_COMPRESSOR_POWER, 0.0f});
        }
        for (int k = 1; k <= WELLS; ++k) add_well({name_of(well_name(k)), WELL_KIND_SOURCE, 1, Name()});
        std::string model = (dir_ / "NET.TNT").string();
        // Only the path is registered; this class writes no NET.TNT. The solution file and the
        // profiles go into the same folder.
        config::set_model_path(1, TextView(model.data(), int32_t(model.size())));
        std::string solution = (dir_ / "NET.PNS").string();
        solution_path_ = TextView(solution.data(), int32_t(solution.size()));
        files_[0] = solution;
    }

    // Writes 6146 lines for 512 branches: 2 of heading, 3 for each of 256 wells, 1 for each of the
    // other 256 nodes, and 10 per branch (3 for each of its two ends, then 4 for the branch as a
    // whole).
    void write_solution() {
        FILE* out = std::fopen(files_[0].c_str(), "wb");
        std::fprintf(out, "ENGINE SOLUTION\nPNSA  MI  NET  1  0  S\n");
        for (int k = 1; k <= node_list().count; ++k) {
            bool well = k <= well_list().count;
            // The pressure differs from node to node (1501 for the first, 1502 for the second), as
            // the 1000.0 + k of the branch lines does, so the entries do not all carry the same
            // numbers.
            std::fprintf(out, "PNSA  BI  %-16s %-8s %14.6E  G  %14.6E %14.6E %14.6E\n",
                         (well ? well_name(k) : node_name(k)).c_str(), well ? "SOURCE" : "NODE", 1500.0 + k, 2.5, 800.0,
                         10.0);
            if (well) {
                std::fprintf(out, "PNSA  BLAYERR  %s\n", well_name(k).c_str());
                std::fprintf(out, "PNSA  BLAYERF  %s\n", well_name(k).c_str());
            }
        }
        for (int k = 1; k <= BRANCHES; ++k) {
            const std::string branch = branch_name(k);
            const char* name = branch.c_str();
            for (const char* side : {"BRIN", "BROUT"}) {
                std::fprintf(out, "PNSA  BI  %-16s %-8s %14.6E  L  %14.6E %14.6E %14.6E\n", name, side, 1200.0,
                             1000.0 + k, 500.0, 25.0);
                std::fprintf(out, "PNSA  BMAS+TMP  %-16s %-8s %14.6E %14.6E\n", name, side, 12.5, 150.0);
                std::fprintf(out, "PNSA  FI1  %-16s %-8s X %14.6E %14.6E %14.6E %14.6E %14.6E %14.6E\n", name, side,
                             0.08, 50.0, 3.0, 0.5, 1.5, 2.5);
            }
            std::fprintf(out, "PNSA  BHANDLE  %-16s %d %14.6E\n", name, k, 0.0);
            std::fprintf(out, "PNSA  BCOMPPOW  %-16s %14.6E\n", name, 123.5);
            std::fprintf(out, "PNSA  BMAXPRES  %-16s %14.6E\n", name, 99.0);
            std::fprintf(out, "PNSA  BCHOKEDP  %-16s %14.6E\n", name, 98.0);
        }
        std::fclose(out);
    }

    void write_profile(int k) {
        // The file is named after the branch, for example BRANCH7.PLC, and its path is kept so
        // that read_raw later opens the very files the readers are measured on.
        files_[k] = (dir_ / (branch_name(k) + ".PLC")).string();
        FILE* out = std::fopen(files_[k].c_str(), "wb");
        std::fprintf(out, "PROFILE PLOT FILE\nBRANCH %s\n%d\nVARIABLES\n* UNITS\n* ENG\nDATA\n", branch_name(k).c_str(),
                     COLUMNS);
        for (int j = 1; j <= COLUMNS; ++j) std::fprintf(out, "COLUMN %d\n", j);
        for (int r = 1; r <= PROFILE_RECORD_LIMIT; ++r) {
            for (int j = 1; j <= COLUMNS; ++j) {
                // Record 3, column 2 holds 3 * 0.5 + 2 = 3.5. The smallest value is 1.5, in the
                // first column of the first record, so no zero is ever written; the benchmark's
                // check for an unread profile takes zero as its sign.
                std::fprintf(out, " %13.6E", r * 0.5 + j);
                // Seven values to a line: the 26 columns break after 7, 14, 21 and 26, which makes
                // four lines per record. The second condition ends the short last line, so a
                // record always starts on a new one.
                if (j % 7 == 0 || j == COLUMNS) std::fputc('\n', out);
            }
        }
        std::fclose(out);
    }

    fs::path dir_;
    Record solution_path_;
    std::string files_[BRANCHES + 1];
};

FullNetwork& network() {
    // Built on the first call and shared by the benchmarks that follow, so the files are written
    // once per run and removed at exit. Callers fetch it before their timed loop to keep the
    // writing out of the figures.
    static FullNetwork instance;
    return instance;
}

// The floor: the same files through the same file units, bytes only, read in
// pieces of the given size (64 KB, or the text file layer's own 4 KB).
constexpr int32_t FLOOR_PIECE = 64 * 1024;
// Only reported as a counter beside the measured ratio; exceeding it does not fail the benchmark.
constexpr double TARGET_TIMES_RAW = 1.6;

// Files is any type with file(i) and file_count(); FullNetwork and EngineOutput share no base
// class. The piece must not exceed FLOOR_PIECE, the size of the buffer.
template <typename Files>
int64_t read_raw(const Files& net, int32_t piece = FLOOR_PIECE) {
    int64_t bytes = 0;
    static char buffer[FLOOR_PIECE];
    for (int i = 0; i < net.file_count(); ++i) {
        int32_t status = 0;
        const std::string& name = net.file(i);
        TextFile file(TextView(name.data(), int32_t(name.size())), platform::OpenMode::read_existing, status);
        for (int32_t got; (got = file.read_bytes(buffer, piece)) > 0;) bytes += got;
        benchmark::DoNotOptimize(buffer);
    }
    return bytes;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration also reads the files' bytes in 64 KB pieces untimed, so that
// the counter times_raw compares the fastest read of each in the same run.
void ReadersOnFullNetwork(benchmark::State& state) {
    FullNetwork& net = network();
    const int32_t first = 1;
    // The starting values lie far above any real time, so the first measurement always replaces
    // them.
    double fastest_read = 1e9, fastest_raw = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int32_t error = 0;
        READPNS(net.solution_path(), first, error);
        READ_PROFILES(first);
        // Makes the compiler treat the results in memory as used, so the readers' stores are not
        // dropped.
        benchmark::ClobberMemory();
        fastest_read = std::min(fastest_read, seconds_since(start));
        if (error != 0) {
            state.SkipWithError("the solution file did not read");
            break;
        }
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        read_raw(net);
        fastest_raw = std::min(fastest_raw, seconds_since(start));
        state.ResumeTiming();
    }
    // The outlet of the last branch stands for the whole set: a density still at zero there means
    // its profile was not read.
    if (branch_profile(BRANCHES).ends[1].density_f == 0.0f) state.SkipWithError("no profile was read");
    // For example, 24 ms for the readers over 15 ms for the plain read gives 1.6, just at the
    // target.
    state.counters["times_raw"] = fastest_read / fastest_raw;
    state.counters["target_times_raw"] = TARGET_TIMES_RAW;
}

// The stand-in engine's answer to one calculation on a generated network of
// 500 branches: its solution file and a profile file of 5 points per branch.
class EngineOutput {
public:
    EngineOutput() {
        dir_ = fs::temp_directory_path() /
               ("nxlink-bench-engine-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        const std::string command = "python3 \"" + std::string(NXLINK_SOURCE_DIR) +
                                    "/tools/generate-network.py\" 500 > \"" + (dir_ / "FIELD.TNT").string() + "\"";
        // Leaving here keeps files_ empty, and the benchmark then reports that there was no
        // answer.
        if (std::system(command.c_str()) != 0) return;
        const std::string engine = std::string(NXLINK_BENCH_BIN) + "/oxr";
        int32_t status = 0;
        NXSETENGINEPATH(engine.c_str(), int32_t(engine.size()), &status);
        float fast = 1.0f;
        NXSETPROPS("FASTWAIT", 8, &fast, &status);
        std::string directory = dir_.string();
        // The status also carries a value into NXINI, so it has to be set again after the calls
        // above have written to it.
        status = NXLINK_TEXTS_AS_GIVEN;
        NXINI(directory.data(), int32_t(directory.size()), "FIELD.NET", 9, &status);
        const Record& solution = model_files(1).batch_solution;
        // The solution's path is added without looking whether the file exists. One entry
        // therefore proves nothing, which is why the benchmark asks for at least two: the solution
        // and one profile.
        files_.emplace_back(solution.trimmed().data(), size_t(solution.trimmed_length()));
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().extension() == ".PLC") files_.push_back(entry.path().string());
    }
    ~EngineOutput() {
        int32_t status = 0;
        // The library is ended before its model folder is removed. This also runs when the
        // constructor left early.
        NXEND(&status);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    const std::string& file(int i) const { return files_[size_t(i)]; }
    int file_count() const { return int(files_.size()); }

private:
    fs::path dir_;
    std::vector<std::string> files_;
};

// One run of many rounds: the fastest read of each kind, in turn.
void ReadersOnEngineOutput(benchmark::State& state) {
    // The benchmark is registered with a single iteration, so the repeats that the minimum is
    // taken from happen inside it.
    constexpr int ROUNDS = 50;
    EngineOutput output;
    if (output.file_count() < 2) {
        state.SkipWithError("the engine gave no answer");
        return;
    }
    const Record solution = model_files(1).batch_solution;
    const int32_t first = 1;
    double fastest_read = 1e9, fastest_raw = 1e9, fastest_solution = 1e9;
    int32_t error = 0;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            auto start = std::chrono::steady_clock::now();
            READPNS(solution, first, error);
            // Taken midway on the same clock start, so read_ms includes the solution file. The two
            // minima may come from different rounds, so their difference is not exactly the
            // profiles' time.
            const double solution_seconds = seconds_since(start);
            READ_PROFILES(first);
            benchmark::ClobberMemory();
            fastest_read = std::min(fastest_read, seconds_since(start));
            fastest_solution = std::min(fastest_solution, solution_seconds);
            start = std::chrono::steady_clock::now();
            read_raw(output);
            fastest_raw = std::min(fastest_raw, seconds_since(start));
        }
    }
    if (error != 0) state.SkipWithError("the solution file did not read");
    state.counters["files"] = output.file_count();
    state.counters["read_ms"] = fastest_read * 1e3;
    state.counters["solution_ms"] = fastest_solution * 1e3;
    state.counters["raw_ms"] = fastest_raw * 1e3;
    state.counters["times_raw"] = fastest_read / fastest_raw;
    state.counters["target_times_raw"] = TARGET_TIMES_RAW;
}

void SolutionFileAlone(benchmark::State& state) {
    FullNetwork& net = network();
    const int32_t first = 1;
    for (auto _ : state) {
        int32_t error = 0;
        READPNS(net.solution_path(), first, error);
        benchmark::ClobberMemory();
    }
}

void ProfileFilesAlone(benchmark::State& state) {
    // Called for its effect alone: READ_PROFILES is given no paths and needs the lists and files
    // to be in place.
    network();
    const int32_t first = 1;
    for (auto _ : state) {
        READ_PROFILES(first);
        benchmark::ClobberMemory();
    }
}

// range(0): the size of the pieces.
void RawReadOfTheSameFiles(benchmark::State& state) {
    FullNetwork& net = network();
    int64_t bytes = 0;
    for (auto _ : state) bytes = read_raw(net, int32_t(state.range(0)));
    state.counters["MB"] = double(bytes) / 1e6;
}

// Needs at least one time, since the minimum of an empty list cannot be dereferenced; the
// repetitions supply five.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Other work on the machine only ever adds time: the fastest repetition is
// the figure to compare.
BENCHMARK(ReadersOnFullNetwork)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);
BENCHMARK(SolutionFileAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);
BENCHMARK(ProfileFilesAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);
BENCHMARK(RawReadOfTheSameFiles)
    ->Arg(FLOOR_PIECE)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);
// Keep this one last: NXINI and NXEND work on the same library state that network() filled, and
// that static network is not filled a second time for a benchmark running afterwards.
BENCHMARK(ReadersOnEngineOutput)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
