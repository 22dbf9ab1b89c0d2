// NXSET on a full network: 512 source wells each given a pressure, a
// temperature, three rates, densities and contents, then the queue writing of
// one calculation cycle (the model text file rewritten, a keyword file per
// branch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "cycle/branch_keywords.h"
#include "cycle/model_operations.h"
#include "fluids/boundary_conditions.h"
#include "fluids/boundary_slots.h"
#include "model/scanner.h"
#include "util/host_status.h"

namespace {

namespace fs = std::filesystem;
using namespace nx;

constexpr int WELLS = LIST_CAPACITY;
// Lines per call: pressure, temperature and gas for the model file; rates,
// contents and densities for the branch.
constexpr int LINES_PER_CALL = 6;

Name name_of(const std::string& text) { return Name(TextView(text.data(), int32_t(text.size()))); }

// 512 wells, each the start node of its own branch; the model text file and its backup.
class FullNetwork {
public:
    FullNetwork() {
        dir_ = fs::temp_directory_path() /
               ("nxlink-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        clear_network_lists();
        for (int k = 1; k <= WELLS; ++k) {
            std::string well = "WELL" + std::to_string(k), branch = "BRANCH" + std::to_string(k);
            add_node({name_of(well), 1});
            add_branch({name_of(branch), 1, k, 0});
            add_well({name_of(well), WELL_KIND_SOURCE, 1, name_of(branch)});
        }
        std::string model = (dir_ / "NET.TNT").string();
        FILE* out = std::fopen(model.c_str(), "wb");
        std::fprintf(out, "! a network of %d wells\n", WELLS);
        std::fclose(out);
        config::set_model_path(1, TextView(model.data(), int32_t(model.size())));
        setup_model_file(1);
        backup_model_file(1);
    }
    ~FullNetwork() {
        delete_model_backups();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

private:
    fs::path dir_;
};

FullNetwork& network() {
    static FullNetwork instance;
    return instance;
}

// NXSET's slots as the tests fill them.
using Slots = test::BoundarySlots;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<Slots> given_wells() {
    std::vector<Slots> wells(WELLS);
    for (int k = 0; k < WELLS; ++k) {
        Slots& s = wells[size_t(k)];
        s.tap = 3001 + k;
        s.slot[2] = 5.0e6 + 1000.0 * k;
        s.slot[3] = 330.0 + 0.01 * k;
        s.slot[4] = 2.0 + 0.001 * k;
        s.slot[5] = 0.01;
        s.slot[6] = 0.002;
        s.slot[7] = 0.8;
        s.slot[8] = 850.0;
        s.slot[9] = 1020.0;
        s.slot[14] = 0.02;
        s.slot[15] = 0.001;
        s.slot[16] = 0.01;
    }
    return wells;
}

// One iteration: the 512 calls (a full queue is written out as it fills),
// then the cycle's writing; the model file and the keyword files are put back
// untimed.
void BoundaryConditionsOfFullNetwork(benchmark::State& state) {
    network();
    std::vector<Slots> wells = given_wells();
    double fastest_calls = 1e9, fastest_writing = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (Slots& s : wells) s.call();
        fastest_calls = std::min(fastest_calls, seconds_since(start));
        start = std::chrono::steady_clock::now();
        rewrite_model_files();
        write_branch_files();
        fastest_writing = std::min(fastest_writing, seconds_since(start));
        state.PauseTiming();
        reinstate_model_file(1);
        clear_branch_files(1);
        state.ResumeTiming();
    }
    for (const Slots& s : wells)
        if (s.status != STATUS_DONE) state.SkipWithError("a call was not done");
    state.counters["us_per_call"] = fastest_calls / WELLS * 1e6;
    state.counters["us_per_line"] = (fastest_calls + fastest_writing) / (WELLS * LINES_PER_CALL) * 1e6;
    state.counters["ms_writing"] = fastest_writing * 1e3;
}

// The calls alone: as many wells as fill neither queue, the queues emptied untimed.
void CallsThatFillNoQueue(benchmark::State& state) {
    network();
    std::vector<Slots> wells = given_wells();
    const int calls = (NXT_BUFFER_CAPACITY - 1) / (LINES_PER_CALL / 2);
    for (auto _ : state) {
        for (int k = 0; k < calls; ++k) wells[size_t(k)].call();
        state.PauseTiming();
        clear_model_lines();
        reset_branch_keywords();
        state.ResumeTiming();
    }
    state.counters["us_per_call"] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Other work on the machine only ever adds time: the fastest repetition is
// the figure to compare.
BENCHMARK(BoundaryConditionsOfFullNetwork)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(CallsThatFillNoQueue)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
