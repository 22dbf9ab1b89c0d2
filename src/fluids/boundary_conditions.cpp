// NXSET: the host's boundary conditions of a source well as keyword lines for
// the engine. Portable code.
#include "fluids/boundary_conditions.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "config/configuration.h"
#include "fluids/components.h"
#include "fluids/well_composition.h"
#include "fluids/well_lines.h"
#include "model/scanner.h"
#include "model/taps.h"
#include "readers/solution_reader.h"
#include "util/host_status.h"
#include "util/messages.h"
#include "util/units.h"

namespace nx {

namespace {

constexpr float DEFAULT_WATER_GRAVITY = 1.02f;
// A zero gas density gives no gravity: a natural gas's density is taken, and
// handed back to the host.
constexpr double DEFAULT_GAS_DENSITY = 0.64;  // kg/m3

bool fits_single(double value) { return std::fabs(value) <= double(FLT_MAX); }

bool any_set(const double* a, const double* b, const double* c) { return *a != 0.0 || *b != 0.0 || *c != 0.0; }

// The values the lines carry that are worked out from the slots, found before
// anything is queued: a value that cannot be written stops the call untouched.
struct LineValues {
    double temperature;  // C
    float water_cut;     // %
    double gas_oil_ratio;
    float co2, h2s, n2;  // slots 14 to 16 as written
    float gas_gravity, water_gravity;
    double co2_from_mass, h2s_from_mass, n2_from_mass;  // by volume, from the contents by mass
};

// Why a value cannot be written: the slots it comes from, and whether the host
// gave a value that is no number or the call worked one out of range.
struct Unwritable {
    const char* slots;  // "slot 4", "slots 4 and 5"; nullptr when every value can be written
    bool from_host;
};

Unwritable host_value_not_finite(const BoundaryArguments& s) {
    const struct {
        const double* value;
        const char* slot;
    } read[] = {
        {s.pressure, "slot 2"},       {s.temperature, "slot 3"},   {s.gas_rate, "slot 4"},
        {s.oil_rate, "slot 5"},       {s.water_rate, "slot 6"},    {s.gas_density, "slot 7"},
        {s.oil_density, "slot 8"},    {s.water_density, "slot 9"}, {s.co2_by_mass, "slot 11"},
        {s.h2s_by_mass, "slot 12"},   {s.n2_by_mass, "slot 13"},   {s.co2_by_volume, "slot 14"},
        {s.h2s_by_volume, "slot 15"}, {s.n2_by_volume, "slot 16"}, {s.mass_rate, "slot 17"},
    };
    for (const auto& slot : read)
        if (!std::isfinite(*slot.value)) return {slot.slot, true};
    for (int32_t i = 0; i < COMPONENT_CAPACITY; ++i) {
        if (!std::isfinite(s.mole_fractions[i])) return {"slot 18", true};
        if (!std::isfinite(s.mass_fractions[i])) return {"slot 19", true};
    }
    return {nullptr, true};
}

Unwritable work_out_values(const BoundaryArguments& s, LineValues& v) {
    Unwritable host = host_value_not_finite(s);
    if (host.slots != nullptr) return host;
    auto out_of_range = [](const char* slots) { return Unwritable{slots, false}; };

    v = LineValues{};
    v.temperature = *s.temperature - double(units::KELVIN_AT_ZERO_CELSIUS);
    double liquid = *s.oil_rate + *s.water_rate;
    if (liquid != 0.0) {
        // Without oil the gas-oil ratio has no value; 0 tells the engine none is given.
        v.gas_oil_ratio = *s.oil_rate != 0.0 ? *s.gas_rate / *s.oil_rate : 0.0;
        if (!std::isfinite(v.gas_oil_ratio)) return out_of_range("slots 4 and 5");
        if (*s.water_rate > 0.0) {
            double cut = 100.0 * *s.water_rate / liquid;
            if (!fits_single(cut)) return out_of_range("slots 5 and 6");
            v.water_cut = float(cut);
        }
    }
    if (!fits_single(*s.co2_by_volume)) return out_of_range("slot 14");
    if (!fits_single(*s.h2s_by_volume)) return out_of_range("slot 15");
    if (!fits_single(*s.n2_by_volume)) return out_of_range("slot 16");
    v.co2 = float(*s.co2_by_volume);
    v.h2s = float(*s.h2s_by_volume);
    v.n2 = float(*s.n2_by_volume);

    double gas_density = *s.gas_density != 0.0 ? *s.gas_density : DEFAULT_GAS_DENSITY;
    double gas_gravity = gas_density / double(units::AIR_DENSITY);
    double water_gravity =
        *s.water_density != 0.0 ? *s.water_density / double(units::FRESH_WATER_DENSITY) : double(DEFAULT_WATER_GRAVITY);
    if (!fits_single(gas_gravity)) return out_of_range("slot 7");
    if (!fits_single(water_gravity)) return out_of_range("slot 9");
    v.gas_gravity = float(gas_gravity);
    v.water_gravity = float(water_gravity);

    v.co2_from_mass = *s.co2_by_mass * gas_density / double(units::CO2_DENSITY);
    v.h2s_from_mass = *s.h2s_by_mass * gas_density / double(units::H2S_DENSITY);
    v.n2_from_mass = *s.n2_by_mass * gas_density / double(units::N2_DENSITY);
    if (!fits_single(v.co2_from_mass)) return out_of_range("slot 11");
    if (!fits_single(v.h2s_from_mass)) return out_of_range("slot 12");
    if (!fits_single(v.n2_from_mass)) return out_of_range("slot 13");
    return {nullptr, true};
}

void report_unwritable(int32_t tap_id, const Unwritable& why) {
    SHOW_MESSAGE(why.from_host ? MessageId::TAP_VALUE_NOT_FINITE : MessageId::TAP_VALUE_OUT_OF_RANGE,
                 {tap_id, why.slots});
}

void compose_contaminants(FreeFormatLine& line, float co2, float h2s, float n2) {
    line.text("CONTAMINANTS CO2 = ").number(co2).text(" H2S = ").number(h2s).text(" N2 = ").number(n2);
}

// The lines of source well k in their order; the status the call ends with.
int32_t produce_lines(int32_t well, const BoundaryArguments& s, const LineValues& v) {
    WellLines lines(well);
    // A line that does not fit ends the call as done.
    if (*s.pressure != 0.0) {
        lines.about_well().text(" REBC PRES Pa = ").number(*s.pressure);
        if (!lines.queue_for_model()) return STATUS_DONE;
    }
    if (*s.temperature != 0.0) {
        lines.about_well().text(" TEMP C = ").number(v.temperature);
        if (!lines.queue_for_model()) return STATUS_DONE;
    }
    if (*s.gas_rate != 0.0) {
        lines.about_well().text(" GAS SM3/SEC = ").number(*s.gas_rate);
        if (!lines.queue_for_model()) return STATUS_DONE;
    }
    if (*s.oil_rate + *s.water_rate != 0.0) {
        FreeFormatLine& line = lines.for_branch();
        if (*s.water_rate > 0.0)
            line.text("rate wcut = ").number(v.water_cut).text(" % GOR = ");
        else
            line.text("rate wcut = 0 GOR = ");
        line.number(v.gas_oil_ratio).text(" SM3/SM3");
        if (!lines.queue_for_branch()) return STATUS_DONE;
    }
    if (*s.mass_rate != 0.0) {
        lines.about_well().text(" MASS KG/SEC = ").number(*s.mass_rate);
        if (!lines.queue_for_model()) return STATUS_DONE;
    }
    if (any_set(s.co2_by_volume, s.h2s_by_volume, s.n2_by_volume)) {
        compose_contaminants(lines.for_branch(), v.co2, v.h2s, v.n2);
        if (!lines.queue_for_branch()) return STATUS_DONE;
    }
    if (any_set(s.gas_density, s.oil_density, s.water_density)) {
        if (*s.gas_density == 0.0) *s.gas_density = DEFAULT_GAS_DENSITY;
        lines.for_branch()
            .text("prop dod = ")
            .number(*s.oil_density)
            .text(" KG/M3 gassg = ")
            .number(v.gas_gravity)
            .text(" watersg = ")
            .number(v.water_gravity);
        if (!lines.queue_for_branch()) return STATUS_DONE;
    }
    if (any_set(s.co2_by_mass, s.h2s_by_mass, s.n2_by_mass)) {
        // The branch's last solved rates come back to the host with the contents by volume.
        int32_t branch = connected_branch(well);
        if (branch == 0) return STATUS_NOT_DONE;
        if (*s.gas_density == 0.0) *s.gas_density = DEFAULT_GAS_DENSITY;
        const BranchEndSolution& inlet = branch_solution(branch).end(BRANCH_INLET);
        *s.gas_rate = inlet.gas_rate / units::SECONDS_PER_DAY / units::CUBIC_FEET_PER_CUBIC_METRE;
        *s.oil_rate = inlet.oil_rate / units::SECONDS_PER_DAY / units::BARRELS_PER_CUBIC_METRE;
        *s.water_rate = inlet.water_rate / units::SECONDS_PER_DAY / units::BARRELS_PER_CUBIC_METRE;
        *s.mass_rate = inlet.mass_rate / units::POUNDS_PER_KILOGRAM;
        bool gas = *s.gas_rate != 0.0;
        *s.co2_by_volume = gas ? v.co2_from_mass : 0.0;
        *s.h2s_by_volume = gas ? v.h2s_from_mass : 0.0;
        *s.n2_by_volume = gas ? v.n2_from_mass : 0.0;
        compose_contaminants(lines.for_branch(), float(*s.co2_by_volume), float(*s.h2s_by_volume),
                             float(*s.n2_by_volume));
        if (!lines.queue_for_branch()) return STATUS_DONE;
    }
    return compose_well_fluid(lines, s.mole_fractions, s.mass_fractions);
}

}  // namespace

void set_boundary_conditions(const BoundaryArguments& slots) {
    int32_t& status = *slots.status;
    status = STATUS_NOT_DONE;
    Tap tap = decode_tap_id(*slots.tap_id);
    if (tap.type == TapType::none || !tap_is_listed(tap)) return;
    // Branch ends, nodes and sinks take no values.
    if (tap.type != TapType::well || well_list().at(tap.index).kind != WELL_KIND_SOURCE) {
        status = STATUS_DONE;
        return;
    }
    LineValues values;
    Unwritable why = work_out_values(slots, values);
    if (why.slots != nullptr) {
        report_unwritable(*slots.tap_id, why);
        return;
    }
    status = produce_lines(tap.index, slots, values);
}

}  // namespace nx
