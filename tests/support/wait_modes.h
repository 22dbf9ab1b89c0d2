// The two ways the library waits, for the tests that run in both: the fixed
// polls (the default) and the fast waits a host asks for with NXSETPROPS
// "FASTWAIT". Portable code.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace nx::test {

enum class WaitMode { polls, fast };
inline void PrintTo(WaitMode mode, std::ostream* out) { *out << (mode == WaitMode::fast ? "fast" : "polls"); }

// Switches the mode as a host does, through NXSETPROPS.
void use_wait_mode(WaitMode mode);
// Back to what the library took from its environment at load.
void restore_wait_mode();

// The modes as test parameters, and their names in the test names. Tests of
// waiting run in both:
//   INSTANTIATE_TEST_SUITE_P(Waits, SuiteWaits, test::every_wait_mode(), test::wait_mode_name);
// the other tests of such a suite once, with fast waits:
//   INSTANTIATE_TEST_SUITE_P(Once, Suite, test::fast_wait_mode(), test::wait_mode_name);
// (The test command starts every test program with fast waits, NXLINK_FASTWAIT=1,
// so the tests outside these suites run once, with fast waits too.)
inline auto every_wait_mode() { return ::testing::Values(WaitMode::polls, WaitMode::fast); }
inline auto fast_wait_mode() { return ::testing::Values(WaitMode::fast); }
std::string wait_mode_name(const ::testing::TestParamInfo<WaitMode>& info);

// A fixture whose tests run in the mode of their parameter, from before SetUp
// until after TearDown.
class InEachWaitMode : public ::testing::TestWithParam<WaitMode> {
protected:
    InEachWaitMode() { use_wait_mode(GetParam()); }
    ~InEachWaitMode() override { restore_wait_mode(); }
};

}  // namespace nx::test
