// The host-thread exports allocate nothing, and neither does a whole
// calculation on the library's threads: every table and field is fixed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cycle/branch_keywords.h"
#include "cycle/model_operations.h"
#include "fluids/composition_manager.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "readers/solution_reader.h"
#include "record/recorder.h"
#include "support/coupling_fixture.h"
#include "support/network_lists.h"
#include "support/recorded_file.h"
#include "support/test_support.h"
#include "support/virtual_clock.h"
#include "support/wait_modes.h"

// The sanitizer's hook on its allocator (declared here: GCC installs no header for it).
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#define NXLINK_COUNTS_MALLOC 1
#endif

// The replacement operators below hand malloc's memory to free, as they must.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> allocations{0};
void release(void* p) noexcept { std::free(p); }

#if defined(NXLINK_COUNTS_MALLOC)
// The sanitizer's allocator also sees malloc, which the system's own calls
// (a directory listing) take from; operator new is counted twice then, which
// a count that must stay at 0 does not mind.
void count_malloc(const volatile void*, size_t) { ++allocations; }
void no_free(const volatile void*) {}
const int malloc_counted = __sanitizer_install_malloc_and_free_hooks(count_malloc, no_free);
#endif
}  // namespace

// Counts every allocation of this test program.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace nx {
namespace {

// A composition manager that takes nothing from the heap: what it allocates
// itself is not the coupling's to count.
void MXRG_CALL no_load(int32_t*) {}
void MXRG_CALL two_reals(int32_t*, int32_t*, double* values, int32_t* count) {
    values[0] = 16.0;
    values[1] = 30.0;
    *count = 2;
}
void MXRG_CALL two_names(int32_t*, int32_t*, char* names, int32_t length, int32_t* count) {
    std::memset(names, ' ', 2 * size_t(length));
    std::memcpy(names, "Methane", 7);
    std::memcpy(names + length, "Ethane", 6);
    *count = 2;
}
void MXRG_CALL two_flags(int32_t*, int32_t*, int8_t* flags, int32_t* count) {
    flags[0] = flags[1] = -1;
    *count = 2;
}
void MXRG_CALL no_definition(int32_t*, int32_t*, int32_t* a1, int32_t*, char*, int32_t, int32_t*, double*, double*,
                             double*, double*, double*, double*, double*, int32_t*) {
    *a1 = 2;
}
void MXRG_CALL two_components(int32_t*, int32_t*, int32_t* value) { *value = 2; }
void MXRG_CALL no_define(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, char*, int32_t, int32_t*, double*, double*,
                         double*, double*, double*, double*, double*, double*, int32_t*, int32_t*, char*, int32_t,
                         int32_t*) {}
void MXRG_CALL no_file(int32_t*, char*, int32_t, int32_t*, int32_t*, float*, float*, char*, int32_t, int32_t*,
                       int32_t*) {}

TEST(HostExports, AllocateNothing) {
    test::replace_list(test::ListKind::branches, {"B1"});
    test::replace_list(test::ListKind::wells, {"W1"});
    add_well({Name("W2"), WELL_KIND_SOURCE, 1, Name("B1")});  // served by B1: every step of NXSET runs
    set_composition_manager(
        {no_load, two_reals, two_names, two_flags, no_definition, two_components, no_define, no_file});

    int32_t id = 0, status = 0, type = 1, net = 1001;
    char name[40];
    double v[24] = {};
    double moles[50] = {}, masses[50] = {};
    float memres = 0.0f;
    test::TempDir recordings;
    std::string recording = recordings.file("rec");
    long before = allocations.load();
    for (int repeat = 0; repeat < 6; ++repeat) {
        // The last three rounds recorded: each call is written through fixed buffers.
        if (repeat == 3) {
            ASSERT_TRUE(record::start(recording.c_str()));
        }
        NXNETID("N", 1, &id, &status);
        NXTAPID("B1", 2, &type, &net, &id, &status);
        NXTAPNAME(name, sizeof name, &type, &net, &id, &status);
        NXCOMP("B1", 2, &v[0], &status);
        int32_t tap = 3001;
        NXSET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
              &v[13], &v[14], &v[15], moles, masses, &status);
        tap = 3002;
        for (int32_t k = 0; k < 16; ++k) v[k] = 0.5 + k;
        moles[0] = moles[1] = 0.5;
        masses[0] = 1.0;
        NXSET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
              &v[13], &v[14], &v[15], moles, masses, &status);
        EXPECT_EQ(status, 0);
        NXGET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
              &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20], &v[21], masses, moles, &status);
        NXSETPROPS("MEMRES", 6, &memres, &status);
        NXSETENGINEPATH("engine", 6, &status);
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(queued_model_line_count(), 0);
    EXPECT_GT(queued_branch_line_count(), 0);
    EXPECT_NE(test::read_file(std::string(record::folder()) + "/calls.jsonl").find("\"export\":\"NXGET\""),
              std::string::npos);
    record::stop();

    reset_composition_manager();
    reset_model_operations();
    reset_branch_keywords();
    clear_network_lists();
}

// Results at every kind of tap, with and without a composition. A first round
// lets the composition manager build what it keeps; its own allocations are
// not this library's.
TEST(HostExports, ResultsAllocateNothing) {
    clear_network_lists();
    add_node({Name("W1"), 1});
    add_node({Name("SEP"), 1});
    add_node({Name("LONE"), 1});
    add_branch({Name("B1"), 1, 1, 2});
    add_branch({Name("B2"), 1, 2, 1});
    add_well({Name("W1"), WELL_KIND_SOURCE, 1, Name("B1")});
    BranchSolution lean_gas{}, sour_gas{};
    lean_gas.composition_handle = 1;
    sour_gas.composition_handle = 2;
    set_branch_solution(1, lean_gas);
    set_branch_solution(2, sour_gas);

    int32_t status = 0;
    double v[22] = {};
    double moles[50] = {}, masses[50] = {};
    long before = 0;
    for (int round = 0; round < 2; ++round) {
        if (round == 1) before = allocations.load();
        for (int32_t tap : {1001, 2001, 1002, 3001, 4001, 4002, 4003}) {
            NXGET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                  &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20], &v[21], masses, moles, &status);
            EXPECT_EQ(status, 0);
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);

    clear_network_lists();
    reset_solution_tables();
}

// Whole calculations on the example network against the stand-in engine, a
// batch run and hand-overs to a resident engine: after a first round, which
// may set up what the system keeps (the time zone, a first launch), they take
// nothing from the heap on any of the library's threads. The polls run in
// virtual time.
class WholeCycle : public test::CouplingTest {
protected:
    void SetUp() override {
        test::write_file(dir_.file("FIELD.TNT"), example_model());
        set_composition_manager(
            {no_load, two_reals, two_names, two_flags, no_definition, two_components, no_define, no_file});
        use_engine(test::standin_engine());
        start(dir_.path(), "FIELD.NET");
    }
    void TearDown() override {
        CouplingTest::TearDown();
        reset_composition_manager();
    }
    test::VirtualClock clock_;
};

TEST_P(WholeCycle, AllocatesNothing) {
    test::TempDir recordings;
    for (float resident : {0.0f, 5.0f}) {
        SCOPED_TRACE(resident > 0 ? "resident engine" : "batch run");
        // Recorded, the calculation's files are stored through fixed buffers too.
        ASSERT_TRUE(record::start(recordings.file(resident > 0 ? "resident" : "batch").c_str()));
        int32_t status = 0;
        NXSETPROPS("MEMRES", 6, &resident, &status);
        status = 9;
        NXCALC(&status);
        ASSERT_EQ(status, 0);
        long before = allocations.load();
        for (int calculation = 0; calculation < 2; ++calculation) {
            status = 9;
            NXCALC(&status);
            EXPECT_EQ(status, 0);
        }
        EXPECT_EQ(allocations.load() - before, 0);
        EXPECT_TRUE(test::recorded_file(record::folder(), 3, recording::ANSWER_FOLDER, "FIELD.PNS"));
        record::stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, WholeCycle, test::every_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
