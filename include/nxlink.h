/* NXLINK: couples a host reservoir simulator to a pipeline network engine.
 *
 * Every function is called from one host thread and has no return value:
 * results come back through the arguments. Numbers pass by reference; a text
 * passes as the address of its characters followed by its length by value (no
 * terminator; output texts are blank-padded or cut to that length). Values are
 * SI units. Status values: 0 done, 1 not found or not done, 2 a calculation is
 * in progress and nothing was done. */
#ifndef NXLINK_H
#define NXLINK_H

/* Any C from C89 to C17 and any C++ reads this header. A Windows compiler
 * older than <stdint.h> gets the one type the interface needs from its own. */
#if defined(_MSC_VER) && _MSC_VER < 1600
typedef __int32 int32_t;
#else
#include <stdint.h>
#endif

#if defined(_WIN32)
#define NXLINK_CALL __stdcall
#else
#define NXLINK_CALL
#endif

#ifndef NXLINK_API
#if !defined(_WIN32) && defined(__GNUC__)
#define NXLINK_API __attribute__((visibility("default")))
#else
#define NXLINK_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the library once: its threads and the composition manager. Optional: NXINI calls it. */
NXLINK_API void NXLINK_CALL NXFIRSTINI(void);

/* Sets a property: "MEMRES" with a value N > 0 keeps one engine running for N
 * calculations at a time; call it after NXINI. status is never written. */
NXLINK_API void NXLINK_CALL NXSETPROPS(const char* name, int32_t name_len, float* value, int32_t* status);

/* The path of the engine program; call it before NXINI. status is never written. */
NXLINK_API void NXLINK_CALL NXSETENGINEPATH(const char* path, int32_t path_len, int32_t* status);

/* Changes the network model path after NXINI; blank selects the current directory. */
NXLINK_API void NXLINK_CALL NXSETNETMODEL(const char* path, int32_t path_len, int32_t* status);

/* Names the network model (directory and file), collects its taps and runs a
 * first calculation. A status of 999 on entry takes both texts as they are;
 * otherwise each loses its last significant character. A blank directory is
 * replaced by the current directory, written back into the host's field. */
NXLINK_API void NXLINK_CALL NXINI(char* directory, int32_t directory_len, const char* file, int32_t file_len,
                                  int32_t* status);

/* Runs one network calculation and returns when it is done: status 0 when the engine's solution was read,
   1 when the engine did not run or its solution could not be read, 2 when a calculation is already running. */
NXLINK_API void NXLINK_CALL NXCALC(int32_t* status);

/* Stops the engine and deletes the model backup copies. status is never written. */
NXLINK_API void NXLINK_CALL NXEND(int32_t* status);

/* The network's id: always 1001. The name is not examined; status is never written. */
NXLINK_API void NXLINK_CALL NXNETID(const char* name, int32_t name_len, int32_t* network_id, int32_t* status);

/* The id of a tap by its name and type (1 branch inlet, 2 branch outlet, 3 well,
 * 4 node): status 0, or id 0 and status 1 when not found. */
NXLINK_API void NXLINK_CALL NXTAPID(const char* name, int32_t name_len, int32_t* tap_type, int32_t* network_id,
                                    int32_t* tap_id, int32_t* status);

/* The name of a tap by its id, or "Not found". status is never written. */
NXLINK_API void NXLINK_CALL NXTAPNAME(char* name, int32_t name_len, int32_t* tap_type, int32_t* network_id,
                                      int32_t* tap_id, int32_t* status);

/* Boundary conditions of a source well for the next calculation: pressure (Pa),
 * temperature (K), gas, oil and water rates (sm3/s), gas, dead-oil and water
 * densities (kg/m3), an unused slot, CO2, H2S and N2 contents of the gas by mass
 * and by volume, mass rate (kg/s), 50 mole fractions, 50 mass fractions.
 * Several are in/out. status 0, 1 or 2. */
NXLINK_API void NXLINK_CALL NXSET(int32_t* tap_id, double* pressure, double* temperature, double* gas_rate,
                                  double* oil_rate, double* water_rate, double* gas_density, double* oil_density,
                                  double* water_density, double* unused, double* co2_by_mass, double* h2s_by_mass,
                                  double* n2_by_mass, double* co2_by_volume, double* h2s_by_volume,
                                  double* n2_by_volume, double* mass_rate, double* mole_fractions,
                                  double* mass_fractions, int32_t* status);

/* The solved state of a tap after a calculation: pressure, temperature, phase
 * rates, profile densities and flow rates, a fluid property, CO2, H2S and N2
 * contents by mass and by volume, mass rate, 50 mass and 50 mole fractions.
 * status 0, 1 or 2. */
NXLINK_API void NXLINK_CALL NXGET(int32_t* tap_id, double* pressure, double* temperature, double* gas_rate,
                                  double* oil_rate, double* water_rate, double* density_a, double* density_b,
                                  double* density_c, double* profile_gas_rate, double* liquid_rate_a,
                                  double* liquid_rate_b, double* density_d, double* density_e, double* density_f,
                                  double* property_7, double* co2_by_mass, double* h2s_by_mass, double* n2_by_mass,
                                  double* co2_by_volume, double* h2s_by_volume, double* n2_by_volume,
                                  double* mass_rate, double* mass_fractions, double* mole_fractions,
                                  int32_t* status);

/* The compressor power of a branch (W) from the last calculation: status 0, 1 or 2. */
NXLINK_API void NXLINK_CALL NXCOMP(const char* branch_name, int32_t name_len, double* power, int32_t* status);

#ifdef __cplusplus
}
#endif

#endif
