// NXGET at every tap of a full network: 512 branches at both ends, 512 wells
// and 512 nodes, each branch carrying one of the composition manager's fluids.
// us_per_tap is one NXGET, beside its target (target_us: 0.5 us for a well).
// Reproduce with:
//   build/bench/bin/results_benchmark --benchmark_filter=NxgetAtEveryTap
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "fluids/composition_table.h"
#include "fluids/results.h"
#include "model/scanner.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"

namespace {

using namespace nx;

Name name_of(const char* prefix, int k) {
    char text[NAME_LENGTH + 1];
    int n = std::snprintf(text, sizeof text, "%s%d", prefix, k);
    return Name(TextView(text, n));
}

// Branch k runs from node k to node k + 1 (the last back to node 1); well k
// sits on branch k, the even ones as sinks.
void fill_network() {
    clear_network_lists();
    for (int k = 1; k <= LIST_CAPACITY; ++k) {
        add_node({name_of("NODE", k), 1});
        add_branch({name_of("BRANCH", k), 1, k, k % LIST_CAPACITY + 1});
        add_well({name_of("WELL", k), k % 2 == 1 ? WELL_KIND_SOURCE : WELL_KIND_SINK, 1, name_of("BRANCH", k)});
        BranchSolution solution{};
        BranchProfile profile{};
        for (int side : {BRANCH_INLET, BRANCH_OUTLET}) {
            float v = float(k + side);
            solution.end(side) = {
                v, v + 1, 1000.0f * v, v / 10.0f, 60.0f + v / 100.0f, {0.8f, 800, 1000, 0.01f, 0.02f, 0.03f, 5}};
            profile.end(side) = {v, v, 40, 700, 1000, v, 1, 2, 3};
        }
        solution.composition_handle = 1 + k % 3;
        set_branch_solution(k, solution);
        set_branch_profile(k, profile);
        set_node_solution(k, {1000.0f + float(k), 10, 20, 1.0e6f});
    }
}

// range(0): the first tap id of one kind (1001, 2001, 3001, 4001), or 0 for all
// four. range(1): 1 when every pass over the taps is a calculation of its own,
// whose first tap of each composition asks the composition manager; 0 when
// the passes are all in one calculation.
void NxgetAtEveryTap(benchmark::State& state) {
    fill_network();
    int32_t status = 0;
    double v[22] = {};
    double masses[50] = {}, moles[50] = {};
    int32_t tap = 0;
    const ResultArguments slots = {&tap,   &v[0],  &v[1],  &v[2],  &v[3],  &v[4],  &v[5],  &v[6],  &v[7],
                                   &v[8],  &v[9],  &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16],
                                   &v[17], &v[18], &v[19], &v[20], &v[21], masses, moles,  &status};
    const int32_t every_kind[] = {1001, 2001, 3001, 4001};
    const int32_t one_kind[] = {int32_t(state.range(0))};
    const bool all = state.range(0) == 0;
    const int32_t* first_ids = all ? every_kind : one_kind;
    const int kinds = all ? 4 : 1;
    const bool new_calculations = state.range(1) != 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (new_calculations) forget_compositions();
        for (int kind = 0; kind < kinds; ++kind)
            for (int32_t k = 0; k < LIST_CAPACITY; ++k) {
                tap = first_ids[kind] + k;
                get_tap_state(slots);
            }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * kinds * LIST_CAPACITY);
    if (status != 0) state.SkipWithError("a tap was not found");
    const double elapsed_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    state.counters["us_per_tap"] = elapsed_us / (double(state.iterations()) * kinds * LIST_CAPACITY);
    if (state.range(0) == 3001) state.counters["target_us"] = 0.5;
    clear_network_lists();
}
BENCHMARK(NxgetAtEveryTap)
    ->ArgNames({"first_id", "new_calculations"})
    ->ArgsProduct({{0, 1001, 2001, 3001, 4001}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
