// The thirteen exported functions. No exception crosses them. Portable code.
#include <atomic>
#include <cstdint>

#include "cycle/calculation_cycle.h"
#include "cycle/model_operations.h"
#include "engine/engine_run.h"
#include "fluids/boundary_conditions.h"
#include "fluids/results.h"
#include "interface/compressor_power.h"
#include "interface/startup.h"
#include "interface/tap_ids.h"
#include "interface/worker.h"
#include "nxlink.h"
#include "record/recorder.h"
#include "util/host_status.h"
#include "util/messages.h"

namespace {

// Runs one export's work; anything thrown ends it quietly.
template <typename Work>
void guarded(Work work) noexcept {
    try {
        work();
    } catch (...) {
    }
}

using nx::record::Call;
using nx::record::Export;
using nx::record::recorded;

// While a calculation runs the exports that touch the tables refuse with
// status 2 and change nothing.
bool refused_while_busy(int32_t* status) {
    if (!nx::calculation_pending()) return false;
    *status = nx::STATUS_BUSY;
    return true;
}

// The fraction arrays hold one value per component.
constexpr int32_t FRACTION_COUNT = 50;

void describe_boundary(Call& c, const nx::BoundaryArguments& s) {
    c.integer("tap_id", s.tap_id)
        .number("pressure", s.pressure)
        .number("temperature", s.temperature)
        .number("gas_rate", s.gas_rate)
        .number("oil_rate", s.oil_rate)
        .number("water_rate", s.water_rate)
        .number("gas_density", s.gas_density)
        .number("oil_density", s.oil_density)
        .number("water_density", s.water_density)
        .number("unused", s.unused)
        .number("co2_by_mass", s.co2_by_mass)
        .number("h2s_by_mass", s.h2s_by_mass)
        .number("n2_by_mass", s.n2_by_mass)
        .number("co2_by_volume", s.co2_by_volume)
        .number("h2s_by_volume", s.h2s_by_volume)
        .number("n2_by_volume", s.n2_by_volume)
        .number("mass_rate", s.mass_rate)
        .numbers("mole_fractions", s.mole_fractions, FRACTION_COUNT)
        .numbers("mass_fractions", s.mass_fractions, FRACTION_COUNT)
        .integer("status", s.status);
}

void describe_results(Call& c, const nx::ResultArguments& s) {
    c.integer("tap_id", s.tap_id)
        .number("pressure", s.pressure)
        .number("temperature", s.temperature)
        .number("gas_rate", s.gas_rate)
        .number("oil_rate", s.oil_rate)
        .number("water_rate", s.water_rate)
        .number("density_a", s.density_a)
        .number("density_b", s.density_b)
        .number("density_c", s.density_c)
        .number("profile_gas_rate", s.profile_gas_rate)
        .number("liquid_rate_a", s.liquid_rate_a)
        .number("liquid_rate_b", s.liquid_rate_b)
        .number("density_d", s.density_d)
        .number("density_e", s.density_e)
        .number("density_f", s.density_f)
        .number("property_7", s.property_7)
        .number("co2_by_mass", s.co2_by_mass)
        .number("h2s_by_mass", s.h2s_by_mass)
        .number("n2_by_mass", s.n2_by_mass)
        .number("co2_by_volume", s.co2_by_volume)
        .number("h2s_by_volume", s.h2s_by_volume)
        .number("n2_by_volume", s.n2_by_volume)
        .number("mass_rate", s.mass_rate)
        .numbers("mass_fractions", s.mass_fractions, FRACTION_COUNT)
        .numbers("mole_fractions", s.mole_fractions, FRACTION_COUNT)
        .integer("status", s.status);
}

// After a calculation that was not done NXGET hands back what was read before:
// said once per calculation, however many taps the host asks for.
void tell_values_are_previous() {
    static std::atomic<uint32_t> told_for{UINT32_MAX};
    if (nx::last_cycle_status() == nx::STATUS_DONE) return;
    const uint32_t calculation = nx::calculation_number();
    if (told_for.exchange(calculation) == calculation) return;
    nx::tell_values_held();
}

}  // namespace

extern "C" {

void NXLINK_CALL NXFIRSTINI(void) {
    recorded(
        Export::NXFIRSTINI, [] { guarded([] { nx::NXFIRSTINI(); }); }, [](Call&) {});
}

void NXLINK_CALL NXSETPROPS(const char* name, int32_t name_len, const float* value, int32_t* status) {
    recorded(
        Export::NXSETPROPS,
        [&] {
            guarded([&] {
                nx::CalculationSlotHold hold(nx::RunningCalculation::waited_for, "NXSETPROPS");
                nx::NXSETPROPS(nx::TextView(name, name_len), *value);
            });
        },
        [&](Call& c) { c.text("name", name, name_len).real("value", value).integer("status", status); });
}

void NXLINK_CALL NXSETENGINEPATH(const char* path, int32_t path_len, int32_t* status) {
    recorded(
        Export::NXSETENGINEPATH,
        [&] {
            guarded([&] {
                nx::CalculationSlotHold hold(nx::RunningCalculation::waited_for, "NXSETENGINEPATH");
                nx::NXSETENGINEPATH(nx::TextView(path, path_len));
            });
        },
        [&](Call& c) { c.text("path", path, path_len).integer("status", status); });
}

void NXLINK_CALL NXSETNETMODEL(const char* path, int32_t path_len, int32_t* status) {
    recorded(
        Export::NXSETNETMODEL,
        [&] {
            guarded([&] {
                nx::CalculationSlotHold hold(nx::RunningCalculation::waited_for, "NXSETNETMODEL");
                nx::NXSETNETMODEL(nx::TextView(path, path_len));
            });
        },
        [&](Call& c) { c.text("path", path, path_len).integer("status", status); });
}

void NXLINK_CALL NXINI(char* directory, int32_t directory_len, const char* file, int32_t file_len, int32_t* status) {
    auto initialise = [&] {
        guarded([&] { nx::initialise_coupling(directory, directory_len, nx::TextView(file, file_len), *status); });
    };
    recorded(Export::NXINI, initialise, [&](Call& c) {
        c.text_in_out("directory", directory, directory_len).text("file", file, file_len).integer("status", status);
    });
}

// NXCALC's work.
static void calculate(int32_t* status) {
    guarded([&] {
        // Without the worker nobody would ever answer the request.
        if (!nx::initialised()) {
            nx::SHOW_MESSAGE(nx::MessageId::NOT_STARTED);
            *status = nx::STATUS_NOT_DONE;
            return;
        }
        nx::post_calculation(*status);
    });
}

void NXLINK_CALL NXCALC(int32_t* status) {
    recorded(
        Export::NXCALC, [&] { calculate(status); }, [&](Call& c) { c.integer("status", status); });
}

void NXLINK_CALL NXEND(int32_t* status) {
    auto end = [] {
        guarded([] {
            // A calculation under way is cancelled first: its cycle puts the
            // model back before the backups go.
            nx::CalculationSlotHold hold(nx::RunningCalculation::cancelled, "NXEND");
            nx::ENGINE_RUN_STOP();
            nx::delete_model_backups();
        });
    };
    recorded(Export::NXEND, end, [&](Call& c) { c.integer("status", status); });
}

void NXLINK_CALL NXNETID(const char* name, int32_t name_len, int32_t* network_id, int32_t* status) {
    recorded(
        Export::NXNETID, [&] { guarded([&] { *network_id = nx::NETWORK_ID; }); },
        [&](Call& c) { c.text("name", name, name_len).integer("network_id", network_id).integer("status", status); });
}

void NXLINK_CALL NXTAPID(const char* name, int32_t name_len, const int32_t* tap_type, const int32_t* network_id,
                         int32_t* tap_id, int32_t* status) {
    recorded(
        Export::NXTAPID,
        [&] { guarded([&] { nx::NXTAPID(nx::TextView(name, name_len), *tap_type, *tap_id, *status); }); },
        [&](Call& c) {
            c.text("name", name, name_len)
                .integer("tap_type", tap_type)
                .integer("network_id", network_id)
                .integer("tap_id", tap_id)
                .integer("status", status);
        });
}

void NXLINK_CALL NXTAPNAME(char* name, int32_t name_len, const int32_t* tap_type, const int32_t* network_id,
                           const int32_t* tap_id, int32_t* status) {
    recorded(
        Export::NXTAPNAME, [&] { guarded([&] { nx::NXTAPNAME(name, name_len, *tap_id); }); },
        [&](Call& c) {
            c.text_in_out("name", name, name_len)
                .integer("tap_type", tap_type)
                .integer("network_id", network_id)
                .integer("tap_id", tap_id)
                .integer("status", status);
        });
}

void NXLINK_CALL NXSET(const int32_t* tap_id, const double* pressure, const double* temperature, double* gas_rate,
                       double* oil_rate, double* water_rate, double* gas_density, const double* oil_density,
                       const double* water_density, const double* unused, const double* co2_by_mass,
                       const double* h2s_by_mass, const double* n2_by_mass, double* co2_by_volume,
                       double* h2s_by_volume, double* n2_by_volume, double* mass_rate, const double* mole_fractions,
                       double* mass_fractions, int32_t* status) {
    const nx::BoundaryArguments slots{tap_id,       pressure,    temperature,    gas_rate,       oil_rate,
                                      water_rate,   gas_density, oil_density,    water_density,  unused,
                                      co2_by_mass,  h2s_by_mass, n2_by_mass,     co2_by_volume,  h2s_by_volume,
                                      n2_by_volume, mass_rate,   mole_fractions, mass_fractions, status};
    auto set = [&] {
        guarded([&] {
            if (refused_while_busy(status)) return;
            nx::set_boundary_conditions(slots);
        });
    };
    recorded(Export::NXSET, set, [&](Call& c) { describe_boundary(c, slots); });
}

void NXLINK_CALL NXGET(const int32_t* tap_id, double* pressure, double* temperature, double* gas_rate, double* oil_rate,
                       double* water_rate, double* density_a, double* density_b, double* density_c,
                       double* profile_gas_rate, double* liquid_rate_a, double* liquid_rate_b, double* density_d,
                       double* density_e, double* density_f, double* property_7, double* co2_by_mass,
                       double* h2s_by_mass, double* n2_by_mass, double* co2_by_volume, double* h2s_by_volume,
                       double* n2_by_volume, double* mass_rate, double* mass_fractions, double* mole_fractions,
                       int32_t* status) {
    const nx::ResultArguments slots{tap_id,        pressure,      temperature, gas_rate,       oil_rate,
                                    water_rate,    density_a,     density_b,   density_c,      profile_gas_rate,
                                    liquid_rate_a, liquid_rate_b, density_d,   density_e,      density_f,
                                    property_7,    co2_by_mass,   h2s_by_mass, n2_by_mass,     co2_by_volume,
                                    h2s_by_volume, n2_by_volume,  mass_rate,   mass_fractions, mole_fractions,
                                    status};
    auto get = [&] {
        guarded([&] {
            if (refused_while_busy(status)) return;
            tell_values_are_previous();
            nx::get_tap_state(slots);
        });
    };
    recorded(Export::NXGET, get, [&](Call& c) { describe_results(c, slots); });
}

void NXLINK_CALL NXCOMP(const char* branch_name, int32_t name_len, double* power, int32_t* status) {
    auto compressor_power = [&] {
        guarded([&] {
            if (refused_while_busy(status)) return;
            nx::NXCOMP(nx::TextView(branch_name, name_len), *power, *status);
        });
    };
    recorded(Export::NXCOMP, compressor_power, [&](Call& c) {
        c.text("branch_name", branch_name, name_len).number("power", power).integer("status", status);
    });
}

}  // extern "C"
