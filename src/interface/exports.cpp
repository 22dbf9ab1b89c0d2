// The thirteen exported functions. No exception crosses them. Portable code.
#include "nxlink.h"

#include "engine/engine_run.h"
#include "fluids/boundary_conditions.h"
#include "fluids/results.h"
#include "interface/compressor_power.h"
#include "interface/startup.h"
#include "interface/tap_ids.h"
#include "interface/worker.h"
#include "model/model_operations.h"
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

// While a calculation runs the exports that touch the tables refuse with
// status 2 and change nothing.
bool refused_while_busy(int32_t* status) {
    if (!nx::calculation_pending()) return false;
    *status = nx::STATUS_BUSY;
    return true;
}

}  // namespace

extern "C" {

void NXLINK_CALL NXFIRSTINI(void) { guarded([] { nx::NXFIRSTINI(); }); }

void NXLINK_CALL NXSETPROPS(const char* name, int32_t name_len, const float* value, int32_t*) {
    guarded([&] { nx::NXSETPROPS(nx::TextView(name, name_len), *value); });
}

void NXLINK_CALL NXSETENGINEPATH(const char* path, int32_t path_len, int32_t*) {
    guarded([&] { nx::NXSETENGINEPATH(nx::TextView(path, path_len)); });
}

void NXLINK_CALL NXSETNETMODEL(const char* path, int32_t path_len, int32_t*) {
    guarded([&] { nx::NXSETNETMODEL(nx::TextView(path, path_len)); });
}

void NXLINK_CALL NXINI(char* directory, int32_t directory_len, const char* file, int32_t file_len,
                       int32_t* status) {
    guarded([&] { nx::initialise_coupling(directory, directory_len, nx::TextView(file, file_len), *status); });
}

void NXLINK_CALL NXCALC(int32_t* status) {
    guarded([&] {
        // Without the worker nobody would ever answer the request.
        if (!nx::initialised()) {
            nx::SHOW_MESSAGE("ERROR : No calculation without NXINI or NXFIRSTINI first.", 9, 1, 0);
            *status = nx::STATUS_NOT_DONE;
            return;
        }
        *status = nx::STATUS_DONE;
        nx::post_calculation(*status);
        if (*status != nx::STATUS_BUSY) *status = nx::last_cycle_status();
    });
}

void NXLINK_CALL NXEND(int32_t*) {
    guarded([] {
        nx::ENGINE_RUN_STOP();
        nx::delete_model_backups();
    });
}

void NXLINK_CALL NXNETID(const char*, int32_t, int32_t* network_id, int32_t*) {
    guarded([&] { *network_id = nx::NETWORK_ID; });
}

void NXLINK_CALL NXTAPID(const char* name, int32_t name_len, const int32_t* tap_type, const int32_t*,
                         int32_t* tap_id, int32_t* status) {
    guarded([&] { nx::NXTAPID(nx::TextView(name, name_len), *tap_type, *tap_id, *status); });
}

void NXLINK_CALL NXTAPNAME(char* name, int32_t name_len, const int32_t*, const int32_t*, const int32_t* tap_id,
                           int32_t*) {
    guarded([&] { nx::NXTAPNAME(name, name_len, *tap_id); });
}

void NXLINK_CALL NXSET(const int32_t* tap_id, const double* pressure, const double* temperature, double* gas_rate,
                       double* oil_rate, double* water_rate, double* gas_density, const double* oil_density,
                       const double* water_density, const double* unused, const double* co2_by_mass,
                       const double* h2s_by_mass, const double* n2_by_mass, double* co2_by_volume,
                       double* h2s_by_volume, double* n2_by_volume, double* mass_rate, const double* mole_fractions,
                       double* mass_fractions, int32_t* status) {
    guarded([&] {
        if (refused_while_busy(status)) return;
        nx::set_boundary_conditions({tap_id, pressure, temperature, gas_rate, oil_rate, water_rate, gas_density,
                                     oil_density, water_density, unused, co2_by_mass, h2s_by_mass, n2_by_mass,
                                     co2_by_volume, h2s_by_volume, n2_by_volume, mass_rate, mole_fractions,
                                     mass_fractions, status});
    });
}

void NXLINK_CALL NXGET(const int32_t* tap_id, double* pressure, double* temperature, double* gas_rate,
                       double* oil_rate, double* water_rate, double* density_a, double* density_b,
                       double* density_c, double* profile_gas_rate, double* liquid_rate_a, double* liquid_rate_b,
                       double* density_d, double* density_e, double* density_f, double* property_7,
                       double* co2_by_mass, double* h2s_by_mass, double* n2_by_mass, double* co2_by_volume,
                       double* h2s_by_volume, double* n2_by_volume, double* mass_rate, double* mass_fractions,
                       double* mole_fractions, int32_t* status) {
    guarded([&] {
        if (refused_while_busy(status)) return;
        nx::get_tap_state({tap_id, pressure, temperature, gas_rate, oil_rate, water_rate, density_a, density_b,
                           density_c, profile_gas_rate, liquid_rate_a, liquid_rate_b, density_d, density_e, density_f,
                           property_7, co2_by_mass, h2s_by_mass, n2_by_mass, co2_by_volume, h2s_by_volume,
                           n2_by_volume, mass_rate, mass_fractions, mole_fractions, status});
    });
}

void NXLINK_CALL NXCOMP(const char* branch_name, int32_t name_len, double* power, int32_t* status) {
    guarded([&] {
        if (refused_while_busy(status)) return;
        nx::NXCOMP(nx::TextView(branch_name, name_len), *power, *status);
    });
}

}  // extern "C"
