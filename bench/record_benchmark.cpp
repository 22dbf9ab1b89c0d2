// What recording a coupling costs: a calculation on the example network
// against the stand-in engine (fast waits, batch and resident), and an NXSET
// and an NXGET, each without and with a recording being made; and on a
// generated network of 500 branches, every well set anew each step, the time a
// recording adds to a calculation and the disk it takes per calculation,
// beside their targets (on the build folder's file system). The time is given
// twice: of the whole NXCALC (whose engine run varies by more than the
// recording costs on a loaded machine), and of the library's part of it, the
// NXCALC outside the wait for the engine:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNXLINK_SANITIZE=OFF -DNXLINK_BENCHMARKS=ON
//   cmake --build build/bench --target record_benchmark
//   build/bench/bin/record_benchmark --benchmark_filter=Recording500
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "nxlink.h"
#include "record/recorder.h"
#include "util/messages.h"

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

// ---- A 500-branch coupling: what a recording adds to each calculation ----

double now_ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

// When the library began to wait for the engine and when it began to read its answer, from its messages.
double wait_started = 0, reading_started = 0;
void on_message(nx::TextView text, int32_t, int32_t, int32_t) {
    if (text.starts_with("Waiting for OXR Engine")) wait_started = now_ms();
    if (text.starts_with("Reading OXR solution data")) reading_started = now_ms();
}

constexpr int GENERATED_BRANCHES = 500;
constexpr int ROUNDS = 8;
constexpr int CALCULATIONS_PER_ROUND = 6;
constexpr double TARGET_ADDED_MS = 10.0;
constexpr double TARGET_DISK_MB = 1.0;

// The bytes the files under the folder take on the disk (blocks allocated).
double disk_bytes(const fs::path& folder) {
    double bytes = 0;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, failed)) {
        struct stat info {};
        if (lstat(entry.path().c_str(), &info) == 0) bytes += 512.0 * double(info.st_blocks);
    }
    return bytes;
}

// The generated network in a fresh folder of the build tree (not /tmp: the
// file system the figures are for), every well's tap found.
class GeneratedCoupling {
public:
    explicit GeneratedCoupling(const fs::path& recording) {
        dir_ = fs::path(NXLINK_BENCH_BIN) /
               ("nxlink-record500-" + std::to_string(Clock::now().time_since_epoch().count()));
        fs::create_directories(dir_ / "model");
        std::string command = "python3 \"" + std::string(NXLINK_SOURCE_DIR) + "/tools/generate-network.py\" " +
                              std::to_string(GENERATED_BRANCHES) + " > \"" + (dir_ / "model" / "FIELD.TNT").string() +
                              "\"";
        if (std::system(command.c_str()) != 0) return;
        if (!recording.empty()) nx::record::start(recording.string().c_str());
        int32_t status = 0;
        float fast = 1.0f;
        NXSETPROPS("FASTWAIT", 8, &fast, &status);
        NXSETENGINEPATH(ENGINE.c_str(), int32_t(ENGINE.size()), &status);
        std::string directory = (dir_ / "model").string();
        status = 999;
        NXINI(directory.data(), int32_t(directory.size()), "FIELD.NET", 9, &status);
        for (int k = 1;; ++k) {
            std::string name = "W" + std::to_string(k);
            int32_t type = 3, network = 1001, id = 0;
            NXTAPID(name.c_str(), int32_t(name.size()), &type, &network, &id, &status);
            if (status != 0 || id <= 0) break;
            wells_.push_back(id);
        }
    }
    ~GeneratedCoupling() {
        int32_t status = 0;
        NXEND(&status);
        nx::record::stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool usable() const { return !wells_.empty(); }
    // One coupling step: every well's gas rate set anew, then the calculation
    // (timed: the whole of it, and the part of it outside the engine's wait).
    double step(int k, bool& done, double& library_ms) {
        for (size_t w = 0; w < wells_.size(); ++w) {
            int32_t status = 0;
            double v[16] = {}, fractions[2][50] = {};
            v[2] = 0.04 + 0.0001 * double((k + int(w)) % 50);
            NXSET(&wells_[w], &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
                  &v[12], &v[13], &v[14], &v[15], fractions[0], fractions[1], &status);
        }
        int32_t status = 0;
        wait_started = reading_started = 0;
        double start = now_ms();
        NXCALC(&status);
        double took = now_ms() - start;
        done = done && status == 0 && wait_started > 0 && reading_started > 0;
        library_ms = took - (reading_started - wait_started);
        return took;
    }

private:
    fs::path dir_;
    std::vector<int32_t> wells_;
};

// Unrecorded and recorded couplings turn about, so that both meet the same
// load; a figure added is the median over the rounds of what the recorded
// coupling's median took more than the unrecorded one's; the disk is the
// recording's folder over its calculations (NXINI's too).
void Recording500(benchmark::State& state) {
    std::vector<double> plain_ms, recorded_ms, plain_library_ms, recorded_library_ms, added_ms, library_added_ms;
    double disk = 0;
    int recorded_calculations = 0;
    bool done = true;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            for (bool recorded : {false, true}) {
                fs::path recording =
                    recorded ? fs::path(NXLINK_BENCH_BIN) /
                                   ("nxlink-record500-rec-" + std::to_string(Clock::now().time_since_epoch().count()))
                             : fs::path();
                {
                    GeneratedCoupling coupling(recording);
                    if (!coupling.usable()) return state.SkipWithError("the generated network cannot be coupled");
                    double library_ms = 0;
                    nx::set_message_sink(on_message);
                    coupling.step(0, done, library_ms);  // the first calculation after NXINI's
                    for (int k = 1; k <= CALCULATIONS_PER_ROUND; ++k) {
                        (recorded ? recorded_ms : plain_ms).push_back(coupling.step(k, done, library_ms));
                        (recorded ? recorded_library_ms : plain_library_ms).push_back(library_ms);
                    }
                    nx::set_message_sink(nullptr);
                }
                if (recorded) {
                    added_ms.push_back(median(recorded_ms) - median(plain_ms));
                    library_added_ms.push_back(median(recorded_library_ms) - median(plain_library_ms));
                    plain_ms.clear();
                    recorded_ms.clear();
                    plain_library_ms.clear();
                    recorded_library_ms.clear();
                    disk += disk_bytes(recording);
                    recorded_calculations += CALCULATIONS_PER_ROUND + 2;
                    std::error_code ignored;
                    fs::remove_all(recording, ignored);
                }
            }
        }
    }
    if (!done) state.SkipWithError("a calculation was not done");
    state.counters["added_ms"] = median(added_ms);
    state.counters["library_added_ms"] = median(library_added_ms);
    state.counters["target_added_ms"] = TARGET_ADDED_MS;
    state.counters["disk_MB_per_calc"] = recorded_calculations > 0 ? disk / recorded_calculations / 1e6 : 0.0;
    state.counters["target_disk_MB"] = TARGET_DISK_MB;
}
BENCHMARK(Recording500)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
