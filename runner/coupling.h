// The runner as a host of the library: the exported functions in the order a
// host calls them, the network's taps, and what one step gave.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "result_columns.h"
#include "schedule.h"

namespace nxcouple {

enum TapType { BRANCH_INLET = 1, BRANCH_OUTLET = 2, WELL = 3, NODE = 4 };

// "inlet", "outlet", "well" or "node".
const char* tap_type_name(int type);

struct Tap {
    int32_t id;
    int32_t type;
    std::string name;  // without trailing blanks
};

// A status cell of a call that was not made.
constexpr int32_t NOT_ASKED = -1;

// What NXGET (and, for a branch inlet, NXCOMP) gave for one tap; after a
// calculation that was not done neither is asked (they would give the last
// calculation's values) and every value stays NaN.
struct TapResult {
    int32_t status = NOT_ASKED;
    std::array<double, RESULT_VALUE_COUNT> values{};  // NaN where the library wrote nothing
    std::array<double, COMPONENT_COUNT> mass_fractions{};
    std::array<double, COMPONENT_COUNT> mole_fractions{};
    bool has_power = false;  // branch inlets only
    int32_t power_status = NOT_ASKED;
    double power = 0.0;  // W
};

struct StepOutcome {
    std::vector<int32_t> set_statuses;  // NXSET's, one per setting of the step
    int32_t calculation_status = 1;     // NXCALC's
    std::vector<TapResult> taps;        // in the order of Coupling::taps()
    double library_seconds = 0.0;       // spent inside the library's functions
};

struct CouplingSetup {
    std::string engine;
    std::string model_directory;
    std::string model_file;
    int resident = 0;              // > 0: one engine stays running for that many calculations
    bool fast_waits = true;        // NXSETPROPS "FASTWAIT": waits woken by what they wait for
    double timeout_seconds = 0.0;  // NXSETPROPS "TIMEOUT"; 0: no limit
};

// One coupling: its model read when made, started by start(), ended (NXEND)
// when destroyed. One per process.
class Coupling {
public:
    // Reads the model's taps without running anything: NXINI with no engine
    // program, whose first calculation finds none and is not done. The caller
    // keeps the library's messages out of its log meanwhile.
    explicit Coupling(const CouplingSetup& setup);
    ~Coupling();
    Coupling(const Coupling&) = delete;
    Coupling& operator=(const Coupling&) = delete;

    // NXSETPROPS "FASTWAIT" and "TIMEOUT", NXSETENGINEPATH, NXINI again (which
    // runs a first calculation), NXSETPROPS "MEMRES" when resident; the taps
    // read again.
    void start();

    const std::vector<Tap>& taps() const { return taps_; }
    double start_seconds() const { return start_seconds_; }
    // The tap id of a well by its name (as NXTAPID compares: case and trailing blanks ignored), 0 when unknown.
    int32_t well_id(const std::string& name) const;
    std::vector<std::string> well_names() const;

    // NXSET for each setting (its tap_id set), NXCALC, then, when the
    // calculation was done, NXGET for every tap and NXCOMP for every branch.
    void run_step(const ScheduleStep& step, StepOutcome& outcome);

private:
    // NXINI with both texts as they stand, then the taps by NXTAPNAME.
    void read_model();

    CouplingSetup setup_;
    std::vector<Tap> taps_;
    double start_seconds_ = 0.0;
};

}  // namespace nxcouple
