// The exported functions as the host sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>

#include "config/configuration.h"
#include "cycle/calculation_cycle.h"
#include "interface/coupling.h"
#include "interface/startup.h"
#include "interface/worker.h"
#include "nxlink.h"
#include "support/dynamic_library.h"
#include "support/test_support.h"
#include "support/wait_modes.h"
#include "util/host_status.h"

namespace nx {
namespace {

// A 32-bit __stdcall call passes each parameter in a multiple of four bytes, an
// address in four: the argument bytes of the export list.
template <typename Parameter>
constexpr int stack_bytes() {
    return std::is_pointer_v<Parameter> ? 4 : (static_cast<int>(sizeof(Parameter)) + 3) / 4 * 4;
}
template <typename... Parameters>
constexpr int argument_bytes(void(NXLINK_CALL*)(Parameters...)) {
    return (0 + ... + stack_bytes<Parameters>());
}

#define NXLINK_EXPORT(name, bytes)                                   \
    static_assert(argument_bytes(&::name) == (bytes), #name          \
                  ": argument bytes of the export list differ from " \
                  "nxlink.h");
#include "nxlink_exports.inc"
#undef NXLINK_EXPORT

struct ExportName {
    const char* plain;
    const char* decorated;
};

// The export list as the build made it.
#define NXLINK_EXPORT(name, bytes) {#name, "_" #name "@" #bytes},
const ExportName EXPORTS[] = {
#include "nxlink_exports.inc"
};
#undef NXLINK_EXPORT

using NetIdFunction = void(NXLINK_CALL*)(const char*, int32_t, int32_t*, int32_t*);

// Calling through the loaded library proves the names and, on Windows, that the
// function clears its own arguments from the stack (a mismatch corrupts the
// caller's stack pointer, which the canaries around the call would show).
TEST(Exports, EveryNameResolvesAndNetIdAnswersThroughEach) {
    test::DynamicLibrary library(test::coupling_library_path());
    ASSERT_TRUE(library.loaded()) << test::coupling_library_path();
    for (const ExportName& name : EXPORTS) {
        SCOPED_TRACE(name.plain);
        void* plain = library.symbol(name.plain);
        EXPECT_NE(plain, nullptr);
#if defined(_WIN32)
        EXPECT_EQ(library.symbol(name.decorated), plain);
#endif
    }
    const char* names[] = {"NXNETID", "_NXNETID@16"};
    for (const char* name : names) {
        auto* net_id = reinterpret_cast<NetIdFunction>(library.symbol(name));
        if (net_id == nullptr) continue;  // the decorated name exists on Windows only
        volatile int32_t canary_before = 0x1234;
        int32_t id = 0, status = 77;
        for (int repeat = 0; repeat < 100; ++repeat) net_id("ANY", 3, &id, &status);
        volatile int32_t canary_after = 0x5678;
        EXPECT_EQ(id, 1001);
        EXPECT_EQ(status, 77);
        EXPECT_EQ(canary_before, 0x1234);
        EXPECT_EQ(canary_after, 0x5678);
    }
}

TEST(Exports, NetIdIs1001BeforeAnyInitialisation) {
    int32_t id = 0, status = 5;
    NXNETID(nullptr, 0, &id, &status);
    EXPECT_EQ(id, 1001);
    EXPECT_EQ(status, 5);
}

// A C host may pass a null address; Fortran never does. Each row leaves out
// one address that its export reads or writes.
TEST(Exports, NullAddressIsRefusedWithStatusOneAndNothingDone) {
    struct Row {
        const char* missing;  // the export and argument the message names
        std::function<void(int32_t* status)> call;
        bool writes_status;  // false: the export never writes its status
    };
    int32_t tap = 3001, type = 3, network = 1001, id = -5;
    double values[24], moles[50], masses[50], power = -3.0;
    char name[16] = {'W', '1'};
    const Row rows[] = {
        {"NXSETPROPS is given no address for value",
         [&](int32_t* status) { ::NXSETPROPS("MEMRES", 6, nullptr, status); }, false},
        {"NXINI is given no address for status", [&](int32_t*) { ::NXINI(name, 16, "FIELD.TNT", 9, nullptr); }, false},
        {"NXCALC is given no address for status", [&](int32_t*) { ::NXCALC(nullptr); }, false},
        {"NXNETID is given no address for network_id", [&](int32_t* status) { ::NXNETID("NET", 3, nullptr, status); },
         false},
        {"NXTAPID is given no address for tap_type",
         [&](int32_t* status) { ::NXTAPID("W1", 2, nullptr, &network, &id, status); }, true},
        {"NXTAPID is given no address for tap_id",
         [&](int32_t* status) { ::NXTAPID("W1", 2, &type, &network, nullptr, status); }, true},
        {"NXTAPID is given no address for status", [&](int32_t*) { ::NXTAPID("W1", 2, &type, &network, &id, nullptr); },
         false},
        {"NXTAPNAME is given no address for tap_id",
         [&](int32_t* status) { ::NXTAPNAME(name, 16, &type, &network, nullptr, status); }, false},
        {"NXSET is given no address for tap_id",
         [&](int32_t* status) {
             ::NXSET(nullptr, &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7],
                     &values[8], &values[9], &values[10], &values[11], &values[12], &values[13], &values[14],
                     &values[15], &values[16], moles, masses, status);
         },
         true},
        {"NXSET is given no address for mass_fractions",
         [&](int32_t* status) {
             ::NXSET(&tap, &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7],
                     &values[8], &values[9], &values[10], &values[11], &values[12], &values[13], &values[14],
                     &values[15], &values[16], moles, nullptr, status);
         },
         true},
        {"NXSET is given no address for status",
         [&](int32_t*) {
             ::NXSET(&tap, &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7],
                     &values[8], &values[9], &values[10], &values[11], &values[12], &values[13], &values[14],
                     &values[15], &values[16], moles, masses, nullptr);
         },
         false},
        {"NXGET is given no address for pressure",
         [&](int32_t* status) {
             ::NXGET(&tap, nullptr, &values[2], &values[3], &values[4], &values[5], &values[6], &values[7], &values[8],
                     &values[9], &values[10], &values[11], &values[12], &values[13], &values[14], &values[15],
                     &values[16], &values[17], &values[18], &values[19], &values[20], &values[21], &values[22], masses,
                     moles, status);
         },
         true},
        {"NXGET is given no address for mole_fractions",
         [&](int32_t* status) {
             ::NXGET(&tap, &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7],
                     &values[8], &values[9], &values[10], &values[11], &values[12], &values[13], &values[14],
                     &values[15], &values[16], &values[17], &values[18], &values[19], &values[20], &values[21],
                     &values[22], masses, nullptr, status);
         },
         true},
        {"NXCOMP is given no address for power", [&](int32_t* status) { ::NXCOMP("B1", 2, nullptr, status); }, true},
        {"NXCOMP is given no address for status", [&](int32_t*) { ::NXCOMP("B1", 2, &power, nullptr); }, false},
    };
    const int32_t resident_before = config::memory_resident();
    const uint32_t calculations_before = calculation_number();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.missing);
        for (double& v : values) v = 42.0;
        for (int i = 0; i < 50; ++i) moles[i] = masses[i] = 0.5;
        id = -5;
        int32_t status = 77;
        test::MessageRecorder messages;
        row.call(&status);
        EXPECT_EQ(status, row.writes_status ? STATUS_NOT_DONE : 77);
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.messages()[0].text, std::string("ERROR : ") + row.missing + ": nothing done.");
        // Nothing done: no value written, no setting changed, no calculation posted.
        for (double v : values) EXPECT_EQ(v, 42.0);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(moles[i] + masses[i], 1.0);
        EXPECT_EQ(id, -5);
        EXPECT_EQ(power, -3.0);
        EXPECT_EQ(std::string(name, 2), "W1");
    }
    EXPECT_EQ(config::memory_resident(), resident_before);
    EXPECT_EQ(calculation_number(), calculations_before);
}

// Addresses that an export never looks at may be null: a status it never
// writes, an argument it ignores.
TEST(Exports, AddressesNeverUsedMayBeNull) {
    int32_t id = 0, tap_id = 9999;
    ::NXNETID(nullptr, 0, &id, nullptr);
    EXPECT_EQ(id, 1001);
    char name[16];
    ::NXTAPNAME(name, 16, nullptr, nullptr, &tap_id, nullptr);
    EXPECT_EQ(std::string(name, 9), "Not found");
    ::NXEND(nullptr);
}

// Holds every cycle open until released, so that a test sees a running calculation.
std::atomic<bool> cycle_started{false};
std::atomic<bool> cycle_release{false};
void hold_cycle() {
    cycle_started = true;
    while (!cycle_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class RunningCycle : public test::InEachWaitMode {
protected:
    void SetUp() override {
        NXFIRSTINI();
        // Whatever coupling an earlier test of the process ended.
        open_coupling();
        cycle_started = false;
        cycle_release = false;
        set_cycle_observer(hold_cycle);
    }
    void TearDown() override {
        cycle_release = true;
        if (host_.joinable()) host_.join();
        set_cycle_observer(nullptr);
    }
    // A calculation posted from a thread of the host's, once the worker has taken it.
    void start_cycle() {
        host_ = std::thread([] {
            int32_t status = 9;
            NXCALC(&status);
        });
        while (!cycle_started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::thread host_;
};

// The tests of its waits, which run in both wait modes; the others run once.
class RunningCycleWaits : public RunningCycle {};

TEST_P(RunningCycleWaits, RequestPostedWhileWorkerSleepsIsPickedUpPromptly) {
    // The worker polls every 100 ms; the host polls every second. Well under a
    // second tells the two apart without timing the worker to the millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    auto posted = std::chrono::steady_clock::now();
    start_cycle();
    auto waited = std::chrono::steady_clock::now() - posted;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 600);
}

TEST_P(RunningCycle, DataCallsRefuseWithBusyAndWriteNothingElse) {
    start_cycle();

    int32_t status = 0;
    auto before = std::chrono::steady_clock::now();
    NXCALC(&status);
    EXPECT_EQ(status, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));

    int32_t tap = 3001;
    double values[18] = {};
    for (double& v : values) v = 42.0;
    double moles[50], masses[50];
    for (int i = 0; i < 50; ++i) moles[i] = masses[i] = 0.5;
    status = 0;
    NXSET(&tap, &values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7],
          &values[8], &values[9], &values[10], &values[11], &values[12], &values[13], &values[14], &values[15], moles,
          masses, &status);
    EXPECT_EQ(status, 2);

    double results[24];
    for (double& v : results) v = -7.0;
    status = 0;
    NXGET(&tap, &results[0], &results[1], &results[2], &results[3], &results[4], &results[5], &results[6], &results[7],
          &results[8], &results[9], &results[10], &results[11], &results[12], &results[13], &results[14], &results[15],
          &results[16], &results[17], &results[18], &results[19], &results[20], &results[21], moles, masses, &status);
    EXPECT_EQ(status, 2);

    double power = -3.0;
    status = 0;
    NXCOMP("B1", 2, &power, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(power, -3.0);

    for (double v : values) EXPECT_EQ(v, 42.0);
    for (double v : results) EXPECT_EQ(v, -7.0);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(moles[i], 0.5);
        EXPECT_EQ(masses[i], 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, RunningCycleWaits, test::every_wait_mode(), test::wait_mode_name);
INSTANTIATE_TEST_SUITE_P(Once, RunningCycle, test::fast_wait_mode(), test::wait_mode_name);

// The host's wait for the worker, in both wait modes.
class Calculation : public test::InEachWaitMode {};

// With no model path no engine runs, so there is no solution: not done.
TEST_P(Calculation, ReturnsOnceTheWorkerHasClearedTheRequest) {
    NXFIRSTINI();
    open_coupling();
    int32_t status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, STATUS_NOT_DONE);
    EXPECT_FALSE(calculation_pending());
}

INSTANTIATE_TEST_SUITE_P(Waits, Calculation, test::every_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
