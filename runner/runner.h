// nxcouple: runs one coupling over a schedule and writes what happened.
#pragma once

#include <ostream>

namespace nxcouple {

// Exit statuses of the runner.
constexpr int EXIT_ALL_DONE = 0;       // every calculation done
constexpr int EXIT_SOME_NOT_DONE = 1;  // the schedule ran to its end, some calculation was not done
constexpr int EXIT_BAD_INPUT = 2;      // bad options or input: nothing was run
constexpr int EXIT_RUN_FAILED = 3;     // the run broke off (an output could not be written)

// The whole program: a run (options, checks, the run, its outputs) or one of
// the subcommands (replay). The progress goes to error: a line drawn over
// itself when terminal is true, plain lines otherwise.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& error, bool terminal);

}  // namespace nxcouple
