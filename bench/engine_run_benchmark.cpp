// What a calculation costs against the stand-in engine, on the example network
// and on a generated network of 500 branches, in batch runs and with a
// memory-resident engine: the engine alone, started and fed as the library
// feeds it, then NXCALC with the fixed polls and with fast waits. Each reports
// the median time of a calculation and the library's CPU while the engine
// works (from the engine's start or hand-over to the answer being seen, the
// process's CPU time over that wall time). A benchmark times a process start
// and reap at two descriptor limits; the last two start the engine and make
// the example's calculations from a host holding 1 GiB of touched memory and
// from one holding none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "cycle/calculation_cycle.h"
#include "engine/engine_run.h"
#include "engine/launcher.h"
#include "interface/worker.h"
#include "nxlink.h"
#include "platform/platform.h"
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
// The fixed polls make every calculation cost seconds: fewer of them tell as much.
constexpr int CALCULATIONS_WITH_POLLS = 10;
constexpr int GENERATED_BRANCHES = 500;

enum Network { EXAMPLE = 0, GENERATED = 1 };
enum Runner { ENGINE_ALONE = 0, NXCALC_POLLS = 1, NXCALC_FAST = 2 };

const std::string ENGINE = std::string(NXLINK_BENCH_BIN) + "/oxr";

double now_ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }
// CPU time of this process, every thread of it, in milliseconds.
double cpu_ms() { return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC; }

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// A fresh folder holding the network as FIELD.TNT.
fs::path network_folder(Network network) {
    static std::atomic<int> made{0};
    fs::path dir =
        fs::temp_directory_path() /
        ("nxlink-bench-" + std::to_string(Clock::now().time_since_epoch().count()) + "-" + std::to_string(made++));
    fs::create_directories(dir);
    if (network == EXAMPLE) {
        fs::copy_file(fs::path(NXLINK_EXAMPLE_DIR) / "FIELD.TNT", dir / "FIELD.TNT");
    } else {
        std::string command = "python3 \"" + std::string(NXLINK_SOURCE_DIR) + "/tools/generate-network.py\" " +
                              std::to_string(GENERATED_BRANCHES) + " > \"" + (dir / "FIELD.TNT").string() + "\"";
        if (std::system(command.c_str()) != 0) fs::remove(dir / "FIELD.TNT");
    }
    return dir;
}

bool file_there(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

void write_whole(const fs::path& path, const std::string& text) {
    fs::path aside = path;
    aside += ".part";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(aside, path);
}

void set_property(const char* name, float value) {
    int32_t status = 0;
    NXSETPROPS(name, int32_t(std::strlen(name)), &value, &status);
}

// ---- The library: moments of the calculation under way, from its messages ----

std::atomic<double> cycle_started{0}, wait_started{0}, reading_started{0};
std::atomic<double> cpu_at_wait{0}, cpu_at_reading{0};

void on_cycle() { cycle_started = now_ms(); }

void on_message(nx::TextView text, int32_t, int32_t, int32_t) {
    if (text.starts_with("Waiting for OXR Engine")) {
        wait_started = now_ms();
        cpu_at_wait = cpu_ms();
    } else if (text.starts_with("Reading OXR solution data")) {
        reading_started = now_ms();
        cpu_at_reading = cpu_ms();
    }
}

// The engine's inputs as the library left them for the engine: the model text
// file with the coupling's lines and the branch keyword files, copied aside
// during one calculation.
fs::path inputs_from, inputs_copy;
void run_engine_keeping_inputs(bool resident) {
    for (const auto& entry : fs::directory_iterator(inputs_from)) {
        std::string extension = entry.path().extension().string();
        if (extension == ".TNT" || extension == ".U2P")
            fs::copy_file(entry.path(), inputs_copy / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    if (resident)
        nx::ENGINE_RUN_RESIDENT();
    else
        nx::ENGINE_RUN_BATCH();
}

struct Figures {
    std::vector<double> calculation_ms;
    double engine_wall_ms = 0, engine_cpu_ms = 0;  // summed over the engine's windows
    std::vector<double> prepare_ms, wait_ms, after_ms;
    bool all_done = true;
};

void initialise(const fs::path& dir, bool fast, bool resident) {
    int32_t status = 0;
    NXSETENGINEPATH(ENGINE.c_str(), int32_t(ENGINE.size()), &status);
    set_property("FASTWAIT", fast ? 1.0f : 0.0f);
    std::string directory = dir.string();
    status = 999;
    NXINI(directory.data(), int32_t(directory.size()), "FIELD.NET", 9, &status);
    set_property("MEMRES", resident ? 1000.0f : 0.0f);
}

void finish(const fs::path& dir) {
    int32_t status = 0;
    NXEND(&status);
    set_property("MEMRES", 0.0f);
    set_property("FASTWAIT", 0.0f);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

Figures library_calculations(Network network, bool fast, bool resident, int count) {
    Figures figures;
    fs::path dir = network_folder(network);
    initialise(dir, fast, resident);
    int32_t status = 9;
    NXCALC(&status);  // a resident engine is started here
    nx::set_cycle_observer(on_cycle);
    nx::set_message_sink(on_message);
    for (int k = 0; k < count; ++k) {
        double started = now_ms();
        status = 9;
        NXCALC(&status);
        double returned = now_ms();
        figures.all_done = figures.all_done && status == 0;
        figures.calculation_ms.push_back(returned - started);
        figures.engine_wall_ms += reading_started - wait_started;
        figures.engine_cpu_ms += cpu_at_reading - cpu_at_wait;
        figures.prepare_ms.push_back(wait_started - cycle_started);
        figures.wait_ms.push_back(reading_started - wait_started);
        figures.after_ms.push_back(returned - reading_started);
    }
    nx::set_message_sink(nullptr);
    nx::set_cycle_observer(nullptr);
    finish(dir);
    return figures;
}

// ---- The engine alone, on the inputs one calculation gave it ----

fs::path engine_inputs(Network network) {
    fs::path dir = network_folder(network);
    inputs_from = dir;
    inputs_copy = network_folder(network);
    initialise(dir, true, false);
    nx::CycleSteps steps = nx::native_cycle_steps();
    steps.run_engine = run_engine_keeping_inputs;
    nx::set_cycle_steps(steps);
    int32_t status = 9;
    NXCALC(&status);
    nx::reset_cycle_steps();
    finish(dir);
    return inputs_copy;
}

// What the library deletes before every run: the engine then writes its
// profiles and solution anew rather than over old ones (which some file
// systems make slower).
void delete_outputs(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string extension = entry.path().extension().string();
        if (extension == ".PLC" || extension == ".PLT" || extension == ".PNS") fs::remove(entry.path());
    }
}

void wait_for_end(nx::platform::ProcessHandle process) {
    nx::platform::wait_for_process_end(process);
    while (!nx::platform::process_ended(process)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    nx::platform::release_process(process);
}

Figures engine_alone_batch(Network network, int count) {
    Figures figures;
    fs::path dir = engine_inputs(network);
    std::string arguments = "\"" + (dir / "FIELD.TNT").string() + "\" -r-1.0 -v0  -b  -d567 ";
    for (int k = 0; k < count; ++k) {
        delete_outputs(dir);
        double started = now_ms();
        nx::platform::ProcessHandle engine = nx::platform::start_process(ENGINE.c_str(), arguments.c_str());
        if (engine == 0) {
            figures.all_done = false;
            break;
        }
        wait_for_end(engine);
        figures.calculation_ms.push_back(now_ms() - started);
        figures.all_done = figures.all_done && file_there(dir / "FIELD.PNS");
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return figures;
}

std::string command_file(const fs::path& dir, bool finish) {
    std::string text =
        " COMMAND FILE FOR A MEMORY RESIDENT TALVORN-NET ENGINE\n DIRECTCALLSACTIVEBRANCHONLY\n"
        " WAITFORNEWCOMMANDFILE " +
        (dir / "FIELD.CMD").string() +
        "\n DELETECOMMANDFILEONEXITYES\n"
        " RUNNET " +
        (dir / "FIELD.TNT").string() + " -r-1.0 -v0 -b -d567  \n";
    return finish ? text + " FINISHANDEXIT\n" : text;
}

// Waits, looking every 50 microseconds, until the file is there.
void wait_for_file(const fs::path& path) {
    while (!file_there(path)) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

Figures engine_alone_resident(Network network, int count) {
    Figures figures;
    fs::path dir = engine_inputs(network);
    fs::path command = dir / "FIELD.CMD", solution = dir / "FIELD.PNS";
    fs::remove(solution);
    write_whole(command, command_file(dir, false));
    std::string arguments = "\"@" + command.string() + "\" -b";
    nx::platform::ProcessHandle engine = nx::platform::start_process(ENGINE.c_str(), arguments.c_str());
    wait_for_file(solution);  // the first answer, as the library's first calculation
    for (int k = 0; k < count && engine != 0; ++k) {
        while (file_there(command)) std::this_thread::sleep_for(std::chrono::microseconds(50));
        delete_outputs(dir);
        double started = now_ms();
        write_whole(command, command_file(dir, k + 1 == count));
        wait_for_file(solution);
        figures.calculation_ms.push_back(now_ms() - started);
    }
    if (engine != 0) wait_for_end(engine);
    figures.all_done = engine != 0;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return figures;
}

void calculations(benchmark::State& state) {
    Network network = Network(state.range(0));
    bool resident = state.range(1) != 0;
    Runner runner = Runner(state.range(2));
    int count = runner == NXCALC_POLLS ? CALCULATIONS_WITH_POLLS : CALCULATIONS;
    Figures figures;
    for (auto _ : state) {
        if (runner == ENGINE_ALONE)
            figures = resident ? engine_alone_resident(network, count) : engine_alone_batch(network, count);
        else
            figures = library_calculations(network, runner == NXCALC_FAST, resident, count);
    }
    if (!figures.all_done) state.SkipWithError("a calculation was not done");
    state.counters["median_ms"] = median(figures.calculation_ms);
    state.counters["calculations"] = double(figures.calculation_ms.size());
    if (runner != ENGINE_ALONE) {
        state.counters["cpu_while_engine_pct"] =
            figures.engine_wall_ms > 0 ? 100.0 * figures.engine_cpu_ms / figures.engine_wall_ms : 0.0;
        state.counters["prepare_ms"] = median(figures.prepare_ms);
        state.counters["engine_wait_ms"] = median(figures.wait_ms);
        state.counters["read_restore_host_ms"] = median(figures.after_ms);
    }
}

void name_arguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"generated500", "resident", "runner"});
    for (int network : {EXAMPLE, GENERATED})
        for (int resident : {0, 1})
            for (int runner : {ENGINE_ALONE, NXCALC_POLLS, NXCALC_FAST}) benchmark->Args({network, resident, runner});
}

// Runner 0: the engine alone; 1: NXCALC with the fixed polls; 2: NXCALC with fast waits.
BENCHMARK(calculations)->Apply(name_arguments)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One process started and reaped, the child closing every descriptor it would
// otherwise inherit, at the given descriptor limit.
void process_start(benchmark::State& state) {
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit wanted = saved;
    wanted.rlim_cur = rlim_t(state.range(0));
    if (wanted.rlim_max != RLIM_INFINITY && wanted.rlim_max < wanted.rlim_cur) wanted.rlim_max = wanted.rlim_cur;
    if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
        state.SkipWithError("the descriptor limit cannot be raised");
        return;
    }
    for (auto _ : state) {
        // Without arguments the engine names its usage and exits.
        nx::platform::ProcessHandle process = nx::platform::start_process(ENGINE.c_str(), "");
        if (process == 0) {
            state.SkipWithError("the engine did not start");
            break;
        }
        wait_for_end(process);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
}
BENCHMARK(process_start)
    ->ArgName("descriptor_limit")
    ->Arg(1024)
    ->Arg(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The hand-over of one launch with fast waits: from LAUNCH_APPLICATION's call
// to its return, once the launcher thread has taken the request (the engine,
// given no arguments, then names its usage and exits).
void launch_hand_over(benchmark::State& state) {
    fs::path dir = network_folder(EXAMPLE);
    initialise(dir, true, false);
    std::vector<double> hand_over_ms;
    for (auto _ : state) {
        nx::wait_until_launcher_free();
        double started = now_ms();
        int32_t slot = nx::LAUNCH_APPLICATION(nx::ENGINE_TOOL_KEY, nx::TextView());
        hand_over_ms.push_back(now_ms() - started);
        if (slot <= 0) {
            state.SkipWithError("the engine was not launched");
            break;
        }
        for (nx::REFRESH_RUNNING(); nx::slot_running(slot); nx::REFRESH_RUNNING())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    finish(dir);
    state.counters["hand_over_ms"] = median(hand_over_ms);
}
BENCHMARK(launch_hand_over)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- A host of real size ----

// Memory a host holds, every page of it touched, while it lives: a simulator
// holds gigabytes, and a start that copied the host's memory map would cost
// in proportion to them.
class HeldMemory {
public:
    explicit HeldMemory(int64_t mebibytes) : bytes_(size_t(mebibytes) << 20) {
        if (bytes_ == 0) return;
        memory_.reset(new char[bytes_]);
        for (size_t at = 0; at < bytes_; at += 4096) memory_[at] = char(at >> 12);
        benchmark::DoNotOptimize(memory_.get());
    }

private:
    size_t bytes_;
    std::unique_ptr<char[]> memory_;
};

// The engine started and reaped from a host holding the given memory, with
// the host's CPU per start beside the wall time.
void host_memory_start(benchmark::State& state) {
    HeldMemory held(state.range(0));
    double cpu_started = cpu_ms();
    for (auto _ : state) {
        nx::platform::ProcessHandle process = nx::platform::start_process(ENGINE.c_str(), "");
        if (process == 0) {
            state.SkipWithError("the engine did not start");
            break;
        }
        wait_for_end(process);
    }
    state.counters["host_cpu_ms_per_start"] =
        state.iterations() > 0 ? (cpu_ms() - cpu_started) / double(state.iterations()) : 0.0;
}
BENCHMARK(host_memory_start)->ArgName("held_MiB")->Arg(0)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

// The example's batch NXCALC with fast waits from a host holding the given memory.
void host_memory_calculations(benchmark::State& state) {
    HeldMemory held(state.range(0));
    Figures figures;
    for (auto _ : state) figures = library_calculations(EXAMPLE, true, false, CALCULATIONS);
    if (!figures.all_done) state.SkipWithError("a calculation was not done");
    state.counters["median_ms"] = median(figures.calculation_ms);
}
BENCHMARK(host_memory_calculations)
    ->ArgName("held_MiB")
    ->Arg(0)
    ->Arg(1024)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
