// The readers take nothing from the heap: counted through the program's
// allocation functions while they read a solution file and profile files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "network_fixture.h"
#include "support/test_support.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replaced new and delete pair malloc with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace nx {
namespace {

TEST(Readers, TakeNothingFromTheHeap) {
    test::TempDir dir;
    test::clear_network();
    test::add_branch("B1");
    test::add_well("W1");
    test::add_node("W1");
    test::number_plot_cases();
    config::set_model_path(1, test::view_of(dir.file("NET.TNT")));
    test::write_file(dir.file("NET.PNS"),
                     "PNSA BI W1 SOURCE 20000 G 1 2 3\nPNSA BI B1 BRIN 1 L 1 2 3\nPNSA BHANDLE B1 4 0\n"
                     "PNSA BCOMPPOW B1 1.5\nPNSA BMAS+TMP B1 BRIN 1 2\nPNSA FI1 B1 BROUT x 1 2 3 4 5 6\n"
                     "PNSA BLAYERR NOWELL\nPNSA MI a b c F\n");
    std::string profile = "A\nB\n26\nD\n* SI\nX\n";
    for (int j = 1; j <= 26; ++j) profile += "T\n";
    for (int r = 0; r < 3; ++r)
        for (int j = 1; j <= 26; ++j) profile += " 1.5E+00" + std::string((j % 7 == 0 || j == 26) ? "\n" : "");
    test::write_file(dir.file("B1.PLC"), profile);
    const std::string path = dir.file("NET.PNS");
    Record solution = test::view_of(path);
    int32_t error = 0;
    const int32_t network = 1;

    const long before = allocations.load();
    READPNS(solution, network, error);
    READ_PROFILES(network);
    const long after = allocations.load();
    EXPECT_EQ(error, 1);  // read to its end; the model record says the model failed
    EXPECT_EQ(branch_profile(1).end(BRANCH_OUTLET).density_f, 1.5f);
    EXPECT_EQ(after - before, 0);  // messages go to the silent sink, which keeps nothing
    test::clear_network();
}

}  // namespace
}  // namespace nx
