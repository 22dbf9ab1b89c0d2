// Calculations on the example network against the stand-in engine, as a host
// makes them: 20 batch runs, then 20 hand-overs to one memory-resident engine.
// Each calculation is split where its time goes: preparing the engine's input,
// the engine's own work, the fixed polls until the answer is seen, and reading,
// restoring the model and the host's own wait for the calculation's end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "interface/worker.h"
#include "nxlink.h"
#include "util/messages.h"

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

// Moments of the calculation under way, in nanoseconds of the steady clock.
std::atomic<int64_t> cycle_started{0};
std::atomic<int64_t> wait_started{0};    // "Waiting for OXR Engine": the engine has its input
std::atomic<int64_t> answer_seen{0};     // the solution file appeared
std::atomic<int64_t> reading_started{0};  // "Reading OXR solution data..."

int64_t now() { return Clock::now().time_since_epoch().count(); }

void on_cycle() { cycle_started = now(); }

void on_message(nx::TextView text, int32_t, int32_t, int32_t) {
    if (text.starts_with("Waiting for OXR Engine")) wait_started = now();
    if (text.starts_with("Reading OXR solution data")) reading_started = now();
}

// Watches for the solution file to appear, every millisecond.
class AnswerWatch {
public:
    explicit AnswerWatch(fs::path solution) : solution_(std::move(solution)), thread_([this] { run(); }) {}
    ~AnswerWatch() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        bool present = false;
        while (!stop_) {
            std::error_code ignored;
            bool now_present = fs::exists(solution_, ignored);
            if (now_present && !present) answer_seen = now();
            present = now_present;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    fs::path solution_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void set_memory_resident(float count) {
    int32_t status = 0;
    NXSETPROPS("MEMRES", 6, &count, &status);
}

void calculations(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() /
                   ("nxlink-bench-engine-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(NXLINK_EXAMPLE_DIR) / "FIELD.TNT", dir / "FIELD.TNT");

    int32_t status = 0;
    std::string engine = std::string(NXLINK_BENCH_BIN) + "/oxr";
    NXSETENGINEPATH(engine.c_str(), int32_t(engine.size()), &status);
    std::string directory = dir.string();
    status = 999;
    NXINI(directory.data(), int32_t(directory.size()), "FIELD.NET", 9, &status);
    set_memory_resident(float(state.range(0)));
    nx::set_cycle_observer(on_cycle);
    nx::set_message_sink(on_message);

    double prepare = 0, engine_work = 0, polls = 0, after = 0;
    bool all_done = true;
    {
        AnswerWatch watch(dir / "FIELD.PNS");
        for (auto _ : state) {
            cycle_started = wait_started = answer_seen = reading_started = 0;
            status = 9;
            NXCALC(&status);
            int64_t returned = now();
            all_done = all_done && status == 0;
            prepare += double(wait_started - cycle_started);
            engine_work += double(answer_seen - wait_started);
            polls += double(reading_started - answer_seen);
            after += double(returned - reading_started);
        }
    }

    nx::set_message_sink(nullptr);
    nx::set_cycle_observer(nullptr);
    NXEND(&status);
    set_memory_resident(0.0f);
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    if (!all_done) state.SkipWithError("a calculation was not done");
    auto per_calculation_ms = [](double nanoseconds) {
        return benchmark::Counter(nanoseconds / 1e6, benchmark::Counter::kAvgIterations);
    };
    state.counters["prepare_ms"] = per_calculation_ms(prepare);
    state.counters["engine_ms"] = per_calculation_ms(engine_work);
    state.counters["polls_ms"] = per_calculation_ms(polls);
    state.counters["read_restore_host_ms"] = per_calculation_ms(after);
}

}  // namespace

// Argument: the MEMRES count; 0 is a batch run per calculation.
BENCHMARK(calculations)
    ->ArgName("memres")
    ->Arg(0)
    ->Arg(CALCULATIONS)
    ->Iterations(CALCULATIONS)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
