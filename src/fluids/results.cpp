// NXGET. Portable code.
#include "fluids/results.h"

#include <cstring>

#include "config/configuration.h"
#include "fluids/components.h"
#include "fluids/composition_table.h"
#include "model/scanner.h"
#include "model/taps.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "util/host_status.h"
#include "util/units.h"

namespace nx {

namespace {

// A node's solution carries neither temperature nor mass rate.
constexpr double NOT_AT_A_NODE = -999.0;

// The solution's field units to SI, in single precision (util/units.h).
double pascals(float psi) { return static_cast<double>(psi * units::PASCALS_PER_BAR / units::PSI_PER_BAR); }
double kelvins(float fahrenheit) {
    return static_cast<double>((fahrenheit - units::FAHRENHEIT_AT_ZERO_CELSIUS) / units::FAHRENHEIT_DEGREES_PER_KELVIN +
                               units::KELVIN_AT_ZERO_CELSIUS);
}
double gas_sm3_per_second(float scf_per_day) {
    return static_cast<double>(scf_per_day / units::SECONDS_PER_DAY / units::CUBIC_FEET_PER_CUBIC_METRE);
}
double liquid_sm3_per_second(float bbl_per_day) {
    return static_cast<double>(bbl_per_day / units::SECONDS_PER_DAY / units::BARRELS_PER_CUBIC_METRE);
}
double kilograms_per_second(float pounds_per_second) {
    return static_cast<double>(pounds_per_second / units::POUNDS_PER_KILOGRAM);
}

// Slots 2 to 16, 20 to 22 and 23 from one end of a branch. A branch without a
// node at that end has no pressure: slot 2 is left as it is.
void report_branch_end(const ResultArguments& slots, int32_t branch, int32_t side) {
    const BranchEntry& entry = branch_list().at(branch);
    const int32_t node = side == BRANCH_INLET ? entry.start : entry.end;
    if (node_list().holds(node)) *slots.pressure = pascals(node_solution(node).pressure);

    const BranchEndSolution& end = branch_solution(branch).end(side);
    *slots.temperature = kelvins(end.temperature);
    *slots.gas_rate = gas_sm3_per_second(end.gas_rate);
    *slots.oil_rate = liquid_sm3_per_second(end.oil_rate);
    *slots.water_rate = liquid_sm3_per_second(end.water_rate);
    *slots.mass_rate = kilograms_per_second(end.mass_rate);

    const ProfileEnd& profile = branch_profile(branch).end(side);
    *slots.density_a = profile.density_a;
    *slots.density_b = profile.density_b;
    *slots.density_c = profile.density_c;
    *slots.profile_gas_rate = profile.gas_rate;
    *slots.liquid_rate_a = profile.liquid_rate_a;
    *slots.liquid_rate_b = profile.liquid_rate_b;
    *slots.density_d = profile.density_d;
    *slots.density_e = profile.density_e;
    *slots.density_f = profile.density_f;

    *slots.property_7 = end.property(7);
    *slots.co2_by_volume = end.property(5);
    *slots.h2s_by_volume = end.property(4);
    *slots.n2_by_volume = end.property(6);
}

void report_node(const ResultArguments& slots, int32_t node) {
    const NodeSolution& solution = node_solution(node);
    *slots.pressure = pascals(solution.pressure);
    *slots.gas_rate = gas_sm3_per_second(solution.gas_rate);
    *slots.oil_rate = liquid_sm3_per_second(solution.oil_rate);
    *slots.water_rate = liquid_sm3_per_second(solution.water_rate);
    *slots.temperature = NOT_AT_A_NODE;
    *slots.mass_rate = NOT_AT_A_NODE;
}

// The solution names compositions per branch: a node takes that of the first
// branch ending at it, else of the first starting there; 0 when none touches it.
int32_t branch_of_node(int32_t node) {
    const NetworkList<BranchEntry>& branches = branch_list();
    for (int32_t j = 1; j <= branches.count; ++j)
        if (branches.at(j).end == node) return j;
    for (int32_t j = 1; j <= branches.count; ++j)
        if (branches.at(j).start == node) return j;
    return 0;
}

// What the tap reports and whose composition describes it.
struct TapSource {
    bool found = false;
    bool node = false;
    bool has_composition = true;
    bool load = false;  // well and node taps load the composition before asking
    int32_t handle = 0;
};

TapSource report_tap(const ResultArguments& slots) {
    TapSource source;
    const Tap tap = decode_tap_id(*slots.tap_id);
    if (tap.type == TapType::none || !tap_is_listed(tap)) return source;
    switch (tap.type) {
        case TapType::branch_inlet:
        case TapType::branch_outlet:
            report_branch_end(slots, tap.index, tap.type == TapType::branch_inlet ? BRANCH_INLET : BRANCH_OUTLET);
            source.handle = branch_solution(tap.index).composition_handle;
            break;
        case TapType::well: {
            const int32_t branch = connected_branch(tap.index);
            if (branch == 0) return source;
            const bool is_source = well_list().at(tap.index).kind == WELL_KIND_SOURCE;
            report_branch_end(slots, branch, is_source ? BRANCH_INLET : BRANCH_OUTLET);
            source.handle = branch_solution(branch).composition_handle;
            source.load = true;
            break;
        }
        case TapType::node: {
            report_node(slots, tap.index);
            const int32_t branch = branch_of_node(tap.index);
            source.node = true;
            source.has_composition = branch != 0;
            source.handle = branch != 0 ? branch_solution(branch).composition_handle : 0;
            source.load = true;
            break;
        }
        case TapType::none: return source;
    }
    source.found = true;
    return source;
}

// The contaminant slots of one kind: by volume (by_mass false) or by mass.
double* contaminant_slot(const ResultArguments& slots, int32_t contaminant, bool by_mass) {
    switch (Contaminant(contaminant)) {
        case Contaminant::co2: return by_mass ? slots.co2_by_mass : slots.co2_by_volume;
        case Contaminant::h2s: return by_mass ? slots.h2s_by_mass : slots.h2s_by_volume;
        case Contaminant::n2: break;
    }
    return by_mass ? slots.n2_by_mass : slots.n2_by_volume;
}

// Slots 20 to 22 (by_mass false) or 17 to 19 from the fractions of the named
// components; a name that does not occur leaves its slot as it is.
void report_named_contaminants(const int8_t (&found)[CONTAMINANT_COUNT], const double* fractions,
                               const ResultArguments& slots, bool by_mass) {
    for (int32_t c = 0; c < CONTAMINANT_COUNT; ++c)
        if (found[c] >= 0) *contaminant_slot(slots, c, by_mass) = fractions[found[c]];
}

// The mole fractions the manager gave into slot 25; the host's own values stay
// in the others.
void report_mole_fractions(const TapComposition& composition, const ResultArguments& slots) {
    for (int32_t i = 0; i < COMPONENT_CAPACITY; ++i)
        if ((composition.written >> i) & 1) slots.mole_fractions[i] = composition.mole_fractions[i];
}

// Mass fractions into slot 24 and the contaminants by mass from them. A total
// of zero (or one that is not a number) gives no fractions: slots 24 and 17 to
// 19 are left as they are.
void report_mass_fractions(const TapComposition& composition, const ResultArguments& slots) {
    const int32_t n = composition.weight_count;
    if (composition.masses_known) {
        if (!composition.has_masses) return;
        std::memcpy(slots.mass_fractions, composition.mass_fractions, size_t(n) * sizeof(double));
    } else if (!mole_to_mass(composition.weights, n, slots.mole_fractions, slots.mass_fractions)) {
        return;
    }
    report_named_contaminants(composition.by_mass, slots.mass_fractions, slots, true);
}

// Contaminants by mass from those by volume: each one's density at standard
// conditions over the gas density. No gas, or a gas without density, carries none.
void report_contaminants_from_density(const ResultArguments& slots) {
    const double gas_density = *slots.density_a;
    if (*slots.gas_rate == 0.0 || gas_density == 0.0) {
        *slots.co2_by_mass = 0.0;
        *slots.h2s_by_mass = 0.0;
        *slots.n2_by_mass = 0.0;
        return;
    }
    *slots.co2_by_mass = *slots.co2_by_volume * static_cast<double>(units::CO2_DENSITY) / gas_density;
    *slots.h2s_by_mass = *slots.h2s_by_volume * static_cast<double>(units::H2S_DENSITY) / gas_density;
    *slots.n2_by_mass = *slots.n2_by_volume * static_cast<double>(units::N2_DENSITY) / gas_density;
}

}  // namespace

void get_tap_state(const ResultArguments& slots) {
    *slots.status = STATUS_NOT_DONE;
    const TapSource source = report_tap(slots);
    if (!source.found) return;

    const TapComposition* composition = source.has_composition ? &tap_composition(source.handle, source.load) : nullptr;
    if (composition != nullptr) {
        report_mole_fractions(*composition, slots);
        report_named_contaminants(composition->by_volume, slots.mole_fractions, slots, false);
    }
    if (composition != nullptr && composition->composition_route)
        report_mass_fractions(*composition, slots);
    else if (!source.node)  // a node has no gas density of its own
        report_contaminants_from_density(slots);
    *slots.status = STATUS_DONE;
}

}  // namespace nx
