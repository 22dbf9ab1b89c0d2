// Scanning a full network's model text file: 512 wells, 512 branches and 512
// nodes among some 16000 lines of other keywords, the names in falling order
// (the sorts' hardest case).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "model/scanner.h"

namespace {

namespace fs = std::filesystem;
using namespace nx;

constexpr int ENTRIES = LIST_CAPACITY;
constexpr int OTHER_LINES_PER_BRANCH = 30;

std::string numbered(const char* prefix, int k) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d", prefix, ENTRIES + 1 - k);  // falling
    return name;
}

class FullModel {
public:
    FullModel() {
        dir_ = fs::temp_directory_path() /
               ("nxlink-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        std::ofstream model(dir_ / "FULL.TNT", std::ios::binary);
        for (int k = 1; k <= ENTRIES; ++k) {
            // Branch k runs from node k to node k + 1 (the last back to the first); half the nodes are wells.
            const std::string start = k <= ENTRIES / 2 ? numbered("WELL", k) : numbered("NODE", k);
            const int next = k % ENTRIES + 1;
            const std::string end = next <= ENTRIES / 2 ? numbered("WELL", next) : numbered("NODE", next);
            model << "branch name=" << numbered("BRANCH", k) << " file=" << numbered("BRANCH", k)
                  << ".WEL start=" << start << " end=" << end << " resistance=2.0e5 length=1500\n";
            for (int i = 0; i < OTHER_LINES_PER_BRANCH; ++i)
                model << "  pipe segment=" << i << " length=100.0 diameter=0.3 roughness=1.5e-5 angle=0\n";
        }
        // The wells come last: the file is read no further once their list is full.
        for (int k = 1; k <= ENTRIES; ++k)
            model << "source name=" << numbered("WELL", k) << " fluid=1 gas=2.0 temp=70\n";
        const std::string path = (dir_ / "FULL.NET").string();
        config::set_model_path(1, TextView(path.c_str(), int32_t(path.size())));
    }
    ~FullModel() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

private:
    fs::path dir_;
};

void ScanFullModel(benchmark::State& state) {
    static FullModel model;
    for (auto _ : state) {
        COLLECT_WELL_NAMES();
        benchmark::ClobberMemory();
    }
    if (well_list().count != ENTRIES || branch_list().count != ENTRIES || node_list().count != ENTRIES)
        state.SkipWithError("the lists are not full");
    else if (well_list().at(ENTRIES).file.is_blank())
        state.SkipWithError("the wells have no files");
}

double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Other work on the machine only ever adds time: the fastest repetition is the figure to compare.
BENCHMARK(ScanFullModel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
