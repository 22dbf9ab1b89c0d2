// The library's exported functions, called as a host calls them.
#include "coupling.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include "exports.def"
#include "nxlink.h"

namespace nxcouple {

namespace {

constexpr int32_t NAME_LENGTH = 16;
constexpr int32_t MOST_TAPS_OF_A_TYPE = 999;
constexpr int32_t TEXTS_AS_THEY_ARE = 999;  // NXINI's status on entry: take both texts as given
constexpr double NOT_WRITTEN = std::numeric_limits<double>::quiet_NaN();

int32_t length_of(const std::string& text) { return static_cast<int32_t>(text.size()); }

std::string without_trailing_blanks(const char* text, int32_t length) {
    while (length > 0 && text[length - 1] == ' ') --length;
    return std::string(text, static_cast<size_t>(length));
}

// Times the library's calls of one step.
class LibraryClock {
public:
    template <typename Call>
    void time(Call call) {
        auto start = std::chrono::steady_clock::now();
        call();
        seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double seconds() const { return seconds_; }

private:
    double seconds_ = 0.0;
};

// NXSETPROPS with a property's name and value.
void set_property(const char* name, double value) {
    float given = static_cast<float>(value);
    int32_t status = 0;
    NXSETPROPS(name, length_of(name), &given, &status);
}

}  // namespace

const char* tap_type_name(int type) {
    switch (type) {
        case BRANCH_INLET: return "inlet";
        case BRANCH_OUTLET: return "outlet";
        case WELL: return "well";
        case NODE: return "node";
        default: return "?";
    }
}

Coupling::Coupling(const CouplingSetup& setup) : setup_(setup) {
    // A blank engine path names no program: the first calculation's launch
    // fails at once and the engine never starts. Fast waits make that quick.
    set_property("FASTWAIT", 1);
    int32_t status = 0;
    NXSETENGINEPATH(" ", 1, &status);
    read_model();
}

void Coupling::start() {
    LibraryClock clock;
    clock.time([&] {
        // Both are kept across NXINI.
        set_property("FASTWAIT", setup_.fast_waits ? 1 : 0);
        set_property("TIMEOUT", setup_.timeout_seconds);
        int32_t status = 0;
        NXSETENGINEPATH(setup_.engine.data(), length_of(setup_.engine), &status);
        read_model();
        // NXINI sets the engine mode back: it is set after it.
        if (setup_.resident > 0) set_property("MEMRES", setup_.resident);
    });
    start_seconds_ = clock.seconds();
}

void Coupling::read_model() {
    // NXINI may write into the directory field: the host's own copy.
    std::string directory = setup_.model_directory;
    int32_t status = TEXTS_AS_THEY_ARE;
    NXINI(directory.data(), length_of(directory), setup_.model_file.data(), length_of(setup_.model_file), &status);

    // Branches (their outlets follow the inlets), wells, nodes: until "Not found".
    taps_.clear();
    int32_t network = 1001;
    for (int32_t type : {BRANCH_INLET, WELL, NODE}) {
        for (int32_t index = 1; index <= MOST_TAPS_OF_A_TYPE; ++index) {
            int32_t id = 1000 * type + index;
            char name[NAME_LENGTH];
            NXTAPNAME(name, NAME_LENGTH, &type, &network, &id, &status);
            std::string found = without_trailing_blanks(name, NAME_LENGTH);
            if (found == "Not found") break;
            taps_.push_back({id, type, found});
        }
    }
    std::vector<Tap> outlets;
    for (const Tap& tap : taps_)
        if (tap.type == BRANCH_INLET) outlets.push_back({tap.id + 1000, BRANCH_OUTLET, tap.name});
    taps_.insert(taps_.begin() + static_cast<std::ptrdiff_t>(outlets.size()), outlets.begin(), outlets.end());
}

Coupling::~Coupling() {
    int32_t status = 0;
    NXEND(&status);
}

int32_t Coupling::well_id(const std::string& name) const {
    int32_t type = WELL, network = 1001, id = 0, status = 1;
    NXTAPID(name.data(), length_of(name), &type, &network, &id, &status);
    return status == 0 ? id : 0;
}

std::vector<std::string> Coupling::well_names() const {
    std::vector<std::string> names;
    for (const Tap& tap : taps_)
        if (tap.type == WELL) names.push_back(tap.name);
    return names;
}

namespace {

// The schedule's quantities as NXSET's named values.
struct GivenQuantity {
    Quantity quantity;
    double nxlink_boundary::*value;
};
constexpr GivenQuantity GIVEN_QUANTITIES[QUANTITY_COUNT] = {
    {PRESSURE, &nxlink_boundary::pressure},       {TEMPERATURE, &nxlink_boundary::temperature},
    {GAS_RATE, &nxlink_boundary::gas_rate},       {OIL_RATE, &nxlink_boundary::oil_rate},
    {WATER_RATE, &nxlink_boundary::water_rate},   {GAS_DENSITY, &nxlink_boundary::gas_density},
    {OIL_DENSITY, &nxlink_boundary::oil_density}, {WATER_DENSITY, &nxlink_boundary::water_density},
    {MASS_RATE, &nxlink_boundary::mass_rate},
};

// NXGET's values, in the order of RESULT_COLUMNS: NaN before the call, so
// that a value the library leaves alone reads "not written".
#define NXCOUPLE_NUMBER_VALUE(POSITION, NAME, KIND, DIRECTION, UNIT) NXCOUPLE_NUMBER_VALUE_##KIND(NAME)
#define NXCOUPLE_NUMBER_VALUE_integer(NAME)
#define NXCOUPLE_NUMBER_VALUE_numbers(NAME)
#define NXCOUPLE_NUMBER_VALUE_number(NAME) NXCOUPLE_EACH_VALUE(NAME)
void clear_state(nxlink_state& state) {
#define NXCOUPLE_EACH_VALUE(NAME) state.NAME = NOT_WRITTEN;
    NXLINK_ARGUMENTS_NXGET(NXCOUPLE_NUMBER_VALUE)
#undef NXCOUPLE_EACH_VALUE
    for (int k = 0; k < COMPONENT_COUNT; ++k) state.mass_fractions[k] = state.mole_fractions[k] = NOT_WRITTEN;
}
void take_state(const nxlink_state& state, TapResult& result) {
    int v = 0;
#define NXCOUPLE_EACH_VALUE(NAME) result.values[v++] = state.NAME;
    NXLINK_ARGUMENTS_NXGET(NXCOUPLE_NUMBER_VALUE)
#undef NXCOUPLE_EACH_VALUE
    std::copy(std::begin(state.mass_fractions), std::end(state.mass_fractions), result.mass_fractions.begin());
    std::copy(std::begin(state.mole_fractions), std::end(state.mole_fractions), result.mole_fractions.begin());
}

}  // namespace

void Coupling::run_step(const ScheduleStep& step, StepOutcome& outcome) {
    LibraryClock clock;
    outcome.set_statuses.clear();
    for (const WellSetting& setting : step.settings) {
        // A value not given is 0, which NXSET takes as not set; so is every
        // value the schedule has no column for.
        nxlink_boundary given{};
        for (const GivenQuantity& q : GIVEN_QUANTITIES) {
            double value = setting.values[q.quantity];
            given.*q.value = std::isnan(value) ? 0.0 : value;
        }
        int32_t status = 1;
        clock.time([&] { status = nxlink_set(setting.tap_id, &given); });
        outcome.set_statuses.push_back(status);
    }

    outcome.calculation_status = 1;
    clock.time([&] { NXCALC(&outcome.calculation_status); });

    outcome.taps.assign(taps_.size(), TapResult());
    for (size_t t = 0; t < taps_.size(); ++t) {
        const Tap& tap = taps_[t];
        TapResult& result = outcome.taps[t];
        // Slots the library leaves alone stay NaN: "not written".
        result.values.fill(NOT_WRITTEN);
        result.mass_fractions.fill(NOT_WRITTEN);
        result.mole_fractions.fill(NOT_WRITTEN);
        result.has_power = tap.type == BRANCH_INLET;
        // Not done: what NXGET and NXCOMP hold is the last calculation's.
        if (outcome.calculation_status != 0) continue;
        nxlink_state state;
        clear_state(state);
        clock.time([&] { result.status = nxlink_get(tap.id, &state); });
        if (result.status == 0) {
            take_state(state, result);
            double* v = result.values.data();
            if (tap.type == NODE)
                for (int slot : {RESULT_TEMPERATURE, RESULT_MASS_RATE})
                    if (v[slot] == NO_NODE_VALUE) v[slot] = NOT_WRITTEN;
        }
        if (result.has_power)
            clock.time([&] { NXCOMP(tap.name.data(), length_of(tap.name), &result.power, &result.power_status); });
    }
    outcome.library_seconds = clock.seconds();
}

}  // namespace nxcouple
