// What recording a coupling costs: a calculation on the example network
// against the stand-in engine (fast waits, batch and resident), and an NXSET
// and an NXGET, each without and with a recording being made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "nxlink.h"
#include "record/recorder.h"

#ifndef NXLINK_BENCH_BIN
#error "NXLINK_BENCH_BIN names the folder of the built engine"
#endif
#ifndef NXLINK_EXAMPLE_DIR
#error "NXLINK_EXAMPLE_DIR names the example network"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CALCULATIONS = 20;
const std::string ENGINE = std::string(NXLINK_BENCH_BIN) + "/oxr";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The example network in a fresh folder, coupled with fast waits; recorded
// into a folder beside it when asked.
class Coupling {
public:
    Coupling(bool recorded, bool resident) {
        dir_ = fs::temp_directory_path() /
               ("nxlink-record-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
        fs::create_directories(dir_ / "model");
        fs::copy_file(fs::path(NXLINK_EXAMPLE_DIR) / "FIELD.TNT", dir_ / "model" / "FIELD.TNT");
        if (recorded) nx::record::start((dir_ / "rec").string().c_str());
        int32_t status = 0;
        float fast = 1.0f;
        NXSETPROPS("FASTWAIT", 8, &fast, &status);
        NXSETENGINEPATH(ENGINE.c_str(), int32_t(ENGINE.size()), &status);
        std::string directory = (dir_ / "model").string();
        status = 999;
        NXINI(directory.data(), int32_t(directory.size()), "FIELD.NET", 9, &status);
        float count = resident ? 1000.0f : 0.0f;
        NXSETPROPS("MEMRES", 6, &count, &status);
        int32_t type = 3, network = 1001;
        NXTAPID("W1", 2, &type, &network, &well_, &status);
    }
    ~Coupling() {
        int32_t status = 0;
        NXEND(&status);
        nx::record::stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void set() {
        int32_t status = 0;
        v_[2] = 1.75;  // the gas rate
        NXSET(&well_, &v_[0], &v_[1], &v_[2], &v_[3], &v_[4], &v_[5], &v_[6], &v_[7], &v_[8], &v_[9], &v_[10], &v_[11],
              &v_[12], &v_[13], &v_[14], &v_[15], fractions_[0], fractions_[1], &status);
    }
    void get() {
        int32_t status = 0;
        NXGET(&well_, &r_[0], &r_[1], &r_[2], &r_[3], &r_[4], &r_[5], &r_[6], &r_[7], &r_[8], &r_[9], &r_[10], &r_[11],
              &r_[12], &r_[13], &r_[14], &r_[15], &r_[16], &r_[17], &r_[18], &r_[19], &r_[20], &r_[21], fractions_[0],
              fractions_[1], &status);
    }
    int32_t calculate() {
        int32_t status = 0;
        NXCALC(&status);
        return status;
    }

private:
    fs::path dir_;
    int32_t well_ = 0;
    double v_[16] = {}, r_[22] = {}, fractions_[2][50] = {};
};

// Arguments: recorded (0 or 1), resident (0 or 1).
void Calculation(benchmark::State& state) {
    Coupling coupling(state.range(0) != 0, state.range(1) != 0);
    coupling.calculate();  // a resident engine is started here
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < CALCULATIONS; ++i) {
            coupling.set();
            auto start = Clock::now();
            if (coupling.calculate() != 0) state.SkipWithError("a calculation was not done");
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    state.counters["median_ms"] = median(ms);
}
BENCHMARK(Calculation)
    ->ArgNames({"recorded", "resident"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: recorded (0 or 1). One NXSET of a well's gas rate; a calculation
// (not timed) now and then empties the queue of lines, as a coupling step does.
void Set(benchmark::State& state) {
    constexpr int SETS_PER_STEP = 40;
    Coupling coupling(state.range(0) != 0, false);
    int sets = 0;
    for (auto _ : state) {
        coupling.set();
        if (++sets % SETS_PER_STEP == 0) {
            state.PauseTiming();
            coupling.calculate();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(Set)->ArgNames({"recorded"})->Arg(0)->Arg(1)->Iterations(4000)->Unit(benchmark::kMicrosecond);

void Get(benchmark::State& state) {
    Coupling coupling(state.range(0) != 0, false);
    coupling.calculate();
    for (auto _ : state) coupling.get();
}
BENCHMARK(Get)->ArgNames({"recorded"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
