// nxcouple replay: re-issues a recorded coupling's calls against the library,
// in order, and compares every value coming out with the recorded one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "recording.h"

namespace nxcouple {

// Exit statuses of a replay.
constexpr int REPLAY_SAME = 0;           // no difference
constexpr int REPLAY_DIFFERENT = 1;      // some difference
constexpr int REPLAY_BAD_INPUT = 2;      // a bad recording or bad options: nothing replayed
constexpr int REPLAY_OUTPUT_FAILED = 3;  // --out: an output could not be written

// One value that came out otherwise than recorded.
struct Difference {
    int32_t call = 0;
    Export which = Export::NXFIRSTINI;
    int step = 0;
    std::string argument;  // "pressure", "mass_fractions[3]", or "file FIELD.TNT line 12"
    std::string recorded, replayed;
};

// What the replayed library gave for one call: the arguments coming out, in
// the order of the recorded call's.
struct ReplayedCall {
    int step = 0;
    std::vector<RecordedArgument> arguments;  // the *_out values are the replayed ones
};

// The whole subcommand: argv[0] is "replay".
int replay(int argc, const char* const* argv, std::ostream& out, std::ostream& error);

// --out: results.csv, recorded.csv, comparison.csv, summary.txt, results.svg
// and recorded.svg from the recorded and the replayed calls.
void write_replay_outputs(const std::string& folder, const Recording& recording,
                          const std::vector<ReplayedCall>& replayed, const std::vector<Difference>& differences,
                          const std::string& engine);

// "call 12 NXGET pressure (step 3): recorded 1, replayed 2".
std::string describe(const Difference& difference);

}  // namespace nxcouple
