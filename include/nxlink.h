/* NXLINK: couples a host reservoir simulator to a pipeline network engine.
 *
 * Every function is called from one host thread and has no return value:
 * results come back through the arguments. Numbers pass by reference; a text
 * passes as the address of its characters followed by its length by value (no
 * terminator; output texts are blank-padded or cut to that length). Values are
 * SI units. Status values: NXLINK_STATUS_DONE (0), NXLINK_STATUS_NOT_DONE (1:
 * not found or not done), NXLINK_STATUS_BUSY (2: a calculation is in progress
 * and nothing was done). A null address where a function reads or writes a
 * number or its status is refused: nothing is done, and the status (when the
 * function writes one) is 1. docs/host-guide.md says the rest.
 *
 * Below the thirteen exports, nxlink_set and nxlink_get take the values of
 * NXSET and NXGET as named fields of a struct (static inline: no export). */
#ifndef NXLINK_H
#define NXLINK_H

/* The library's version; the build checks that these agree with its own. */
#define NXLINK_VERSION_MAJOR 0
#define NXLINK_VERSION_MINOR 1
#define NXLINK_VERSION_PATCH 0
#define NXLINK_VERSION "0.1.0"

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

/* C89 has no inline; its compilers have their own word for it. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define NXLINK_INLINE inline
#elif defined(__GNUC__)
#define NXLINK_INLINE __inline__
#elif defined(_MSC_VER)
#define NXLINK_INLINE __inline
#else
#define NXLINK_INLINE
#endif

/* Status values. */
#define NXLINK_STATUS_DONE 0
#define NXLINK_STATUS_NOT_DONE 1
#define NXLINK_STATUS_BUSY 2

/* Tap types: a tap id is 1000 x type + the tap's position in its list. */
#define NXLINK_BRANCH_INLET 1
#define NXLINK_BRANCH_OUTLET 2
#define NXLINK_WELL 3
#define NXLINK_NODE 4
/* The network's id, which the functions taking one ignore. */
#define NXLINK_NETWORK_ID 1001
/* The length of the component fraction arrays of NXSET and NXGET. */
#define NXLINK_COMPONENTS 50
/* NXINI's status on entry that takes both texts as they stand. */
#define NXLINK_TEXTS_AS_GIVEN 999

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the library once: its threads and the composition manager. Optional: NXINI calls it. */
NXLINK_API void NXLINK_CALL NXFIRSTINI(void);

/* Sets a property by its name (upper case; compared by its leading characters):
 *   "MEMRES"   N > 0 keeps one engine running for N calculations at a time, 0 one
 *              engine run per calculation; truncated toward zero. NXINI sets it
 *              back to 0: call it after NXINI.
 *   "FASTWAIT" 1: every wait of a calculation is woken by what it waits for;
 *              0: the fixed polls (about 2 s a calculation). Kept across NXINI.
 *   "TIMEOUT"  the seconds the engine has to answer one calculation before it
 *              is stopped and the calculation is not done; 0: no limit. Kept
 *              across NXINI.
 * Any other name is ignored. status is never written. */
NXLINK_API void NXLINK_CALL NXSETPROPS(const char* name, int32_t name_len, const float* value, int32_t* status);

/* The path of the engine program; call it before NXINI. A path longer than 256 characters is refused (with a
   message) and leaves no engine path. status is never written. */
NXLINK_API void NXLINK_CALL NXSETENGINEPATH(const char* path, int32_t path_len, int32_t* status);

/* Changes the network model path after NXINI. A path that is blank, longer than
 * 228 characters, holds a double quote, names a folder, or whose file name does
 * not end in a dot and three characters is refused (with a message) and no
 * network takes part until a good one is given. status is never written. */
NXLINK_API void NXLINK_CALL NXSETNETMODEL(const char* path, int32_t path_len, int32_t* status);

/* Names the network model (directory and file), collects its taps and runs a
 * first calculation. A status of 999 on entry takes both texts as they are;
 * otherwise each loses its last significant character. A blank directory is
 * replaced by the current directory, written back into the host's field. The
 * path formed is refused as NXSETNETMODEL refuses one. status comes back 0. */
NXLINK_API void NXLINK_CALL NXINI(char* directory, int32_t directory_len, const char* file, int32_t file_len,
                                  int32_t* status);

/* Runs one network calculation and returns when it is done: status 0 when the engine's solution was read,
   1 when it was not (no NXINI yet, no usable model, the engine not found or not started, no solution or a
   failed solve, the time limit reached), 2 when a calculation is already running. */
NXLINK_API void NXLINK_CALL NXCALC(int32_t* status);

/* Stops the engine and deletes the model backup copies. status is never written. */
NXLINK_API void NXLINK_CALL NXEND(int32_t* status);

/* The network's id: always 1001. The name is not examined; status is never written. */
NXLINK_API void NXLINK_CALL NXNETID(const char* name, int32_t name_len, int32_t* network_id, int32_t* status);

/* The id of a tap by its name and type (1 branch inlet, 2 branch outlet, 3 well,
 * 4 node): status 0, or id 0 and status 1 when not found. */
NXLINK_API void NXLINK_CALL NXTAPID(const char* name, int32_t name_len, const int32_t* tap_type,
                                    const int32_t* network_id, int32_t* tap_id, int32_t* status);

/* The name of a tap by its id, or "Not found". status is never written. */
NXLINK_API void NXLINK_CALL NXTAPNAME(char* name, int32_t name_len, const int32_t* tap_type, const int32_t* network_id,
                                      const int32_t* tap_id, int32_t* status);

/* Boundary conditions of a source well for the next calculation: pressure (Pa),
 * temperature (K), gas, oil and water rates (sm3/s), gas, dead-oil and water
 * densities (kg/m3), an unused slot, CO2, H2S and N2 contents of the gas by mass
 * and by volume, mass rate (kg/s), 50 mole fractions, 50 mass fractions. A 0 is
 * not set. The rates, the gas density, the contents by volume, the mass rate
 * and the mass fractions are in/out. status 0, 1 or 2. */
NXLINK_API void NXLINK_CALL NXSET(const int32_t* tap_id, const double* pressure, const double* temperature,
                                  double* gas_rate, double* oil_rate, double* water_rate, double* gas_density,
                                  const double* oil_density, const double* water_density, const double* unused,
                                  const double* co2_by_mass, const double* h2s_by_mass, const double* n2_by_mass,
                                  double* co2_by_volume, double* h2s_by_volume, double* n2_by_volume, double* mass_rate,
                                  const double* mole_fractions, double* mass_fractions, int32_t* status);

/* The solved state of a tap after a calculation: pressure, temperature, phase
 * rates, profile densities and flow rates, a fluid property, CO2, H2S and N2
 * contents by mass and by volume, mass rate, 50 mass and 50 mole fractions.
 * Values the library does not write keep what the host put there.
 * status 0, 1 or 2. */
NXLINK_API void NXLINK_CALL NXGET(const int32_t* tap_id, double* pressure, double* temperature, double* gas_rate,
                                  double* oil_rate, double* water_rate, double* density_a, double* density_b,
                                  double* density_c, double* profile_gas_rate, double* liquid_rate_a,
                                  double* liquid_rate_b, double* density_d, double* density_e, double* density_f,
                                  double* property_7, double* co2_by_mass, double* h2s_by_mass, double* n2_by_mass,
                                  double* co2_by_volume, double* h2s_by_volume, double* n2_by_volume, double* mass_rate,
                                  double* mass_fractions, double* mole_fractions, int32_t* status);

/* The compressor power of a branch (W) from the last calculation: status 0, 1 or 2. */
NXLINK_API void NXLINK_CALL NXCOMP(const char* branch_name, int32_t name_len, double* power, int32_t* status);

/* NXSET's values by name, SI units. A 0 is not set: clear the whole struct
 * (memset, or = {0}) and fill in what is given. The fields NXSET writes back
 * (in/out) hold its answer afterwards. */
typedef struct nxlink_boundary {
    double pressure;      /* Pa */
    double temperature;   /* K */
    double gas_rate;      /* sm3/s at standard conditions, in/out */
    double oil_rate;      /* sm3/s at standard conditions, in/out */
    double water_rate;    /* sm3/s at standard conditions, in/out */
    double gas_density;   /* kg/m3 at standard conditions, in/out */
    double oil_density;   /* dead oil, kg/m3 */
    double water_density; /* kg/m3 */
    double co2_by_mass;   /* contents of the gas by mass, fractions */
    double h2s_by_mass;
    double n2_by_mass;
    double co2_by_volume; /* contents of the gas by volume, fractions, in/out */
    double h2s_by_volume;
    double n2_by_volume;
    double mass_rate; /* kg/s, in/out */
    double mole_fractions[NXLINK_COMPONENTS];
    double mass_fractions[NXLINK_COMPONENTS]; /* in/out */
} nxlink_boundary;

/* NXGET's values by name, SI units. */
typedef struct nxlink_state {
    double pressure;         /* Pa */
    double temperature;      /* K; -999 for a node */
    double gas_rate;         /* sm3/s at standard conditions */
    double oil_rate;         /* sm3/s at standard conditions */
    double water_rate;       /* sm3/s at standard conditions */
    double density_a;        /* kg/m3, the gas density; not written for a node */
    double density_b;        /* kg/m3; not written for a node */
    double density_c;        /* kg/m3; not written for a node */
    double profile_gas_rate; /* m3/s at line conditions; not written for a node */
    double liquid_rate_a;    /* m3/s at line conditions; not written for a node */
    double liquid_rate_b;    /* m3/s at line conditions; not written for a node */
    double density_d;        /* kg/m3; not written for a node */
    double density_e;        /* kg/m3; not written for a node */
    double density_f;        /* kg/m3; not written for a node */
    double property_7;       /* a fluid property of the solution; not written for a node */
    double co2_by_mass;      /* contents of the gas by mass; kept when the composition lacks the component */
    double h2s_by_mass;
    double n2_by_mass;
    double co2_by_volume; /* contents of the gas by volume */
    double h2s_by_volume;
    double n2_by_volume;
    double mass_rate; /* kg/s; -999 for a node */
    double mass_fractions[NXLINK_COMPONENTS];
    double mole_fractions[NXLINK_COMPONENTS];
} nxlink_state;

/* NXSET with the values of a struct; returns its status. */
static NXLINK_INLINE int32_t nxlink_set(int32_t tap_id, nxlink_boundary* values) {
    double unused = 0.0;
    int32_t status = NXLINK_STATUS_NOT_DONE;
    NXSET(&tap_id, &values->pressure, &values->temperature, &values->gas_rate, &values->oil_rate, &values->water_rate,
          &values->gas_density, &values->oil_density, &values->water_density, &unused, &values->co2_by_mass,
          &values->h2s_by_mass, &values->n2_by_mass, &values->co2_by_volume, &values->h2s_by_volume,
          &values->n2_by_volume, &values->mass_rate, values->mole_fractions, values->mass_fractions, &status);
    return status;
}

/* NXGET into a struct; returns its status. Fields the library does not write keep what they held. */
static NXLINK_INLINE int32_t nxlink_get(int32_t tap_id, nxlink_state* state) {
    int32_t status = NXLINK_STATUS_NOT_DONE;
    NXGET(&tap_id, &state->pressure, &state->temperature, &state->gas_rate, &state->oil_rate, &state->water_rate,
          &state->density_a, &state->density_b, &state->density_c, &state->profile_gas_rate, &state->liquid_rate_a,
          &state->liquid_rate_b, &state->density_d, &state->density_e, &state->density_f, &state->property_7,
          &state->co2_by_mass, &state->h2s_by_mass, &state->n2_by_mass, &state->co2_by_volume, &state->h2s_by_volume,
          &state->n2_by_volume, &state->mass_rate, state->mass_fractions, state->mole_fractions, &status);
    return status;
}

#ifdef __cplusplus
}
#endif

#endif
