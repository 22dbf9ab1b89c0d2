/* The library's view of the composition manager "mixreg": the calls it makes
 * and their calling forms. The composition manager is a library of its own,
 * loaded beside this one; it implements these declarations. */
#ifndef NXLINK_MIXREG_H
#define NXLINK_MIXREG_H

#include <stdint.h>

#if defined(_WIN32)
#define MXRG_CALL __stdcall
#if defined(MXRG_BUILDING)
#define MXRG_API __declspec(dllexport)
#else
#define MXRG_API __declspec(dllimport)
#endif
#else
#define MXRG_CALL
#define MXRG_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MXRG_MAX_COMPONENTS 50
#define MXRG_NAME_LENGTH 72

/* Called on each error of the composition manager. severity is in/out: the
 * handler may lower it. lines points at line_count lines of line_len characters. */
typedef void(MXRG_CALL* MxrgErrorHandler)(const char* routine, int32_t routine_len, int32_t* code, int32_t* severity,
                                          const char* t1, int32_t t1_len, const char* lines, int32_t line_len,
                                          int32_t* line_count, const char* t2, int32_t t2_len);

MXRG_API void MXRG_CALL MXRG_ERR_INIT(MxrgErrorHandler handler);
MXRG_API void MXRG_CALL MXRG_SETMXRGA_STRING(int32_t* option, const char* text, int32_t text_len);
MXRG_API void MXRG_CALL MXRG_SETMXRGA(int32_t* option, int32_t* value);
MXRG_API void MXRG_CALL MXRG_LOAD(int32_t* handle);
/* property 32: mole fractions; 25: molecular weights. */
MXRG_API void MXRG_CALL MXRG_GET_COMP_REALS_8(int32_t* handle, int32_t* property, double* values, int32_t* count);
/* property 51: component names, MXRG_NAME_LENGTH characters each. */
MXRG_API void MXRG_CALL MXRG_GET_COMP_STRINGS(int32_t* handle, int32_t* property, char* names, int32_t name_len,
                                              int32_t* count);
/* property 30: true for a named pure component (one-byte logicals). */
MXRG_API void MXRG_CALL MXRG_GET_COMP_LOGS_1(int32_t* handle, int32_t* property, int8_t* flags, int32_t* count);
/* The composition's definition: a1, a2, t (250 characters), f (13 words),
 * d1..d7 (50 doubles each), e. */
MXRG_API void MXRG_CALL MXRG_GETCOMPA(int32_t* handle, int32_t* capacity, int32_t* a1, int32_t* a2, char* t,
                                      int32_t t_len, int32_t* f, double* d1, double* d2, double* d3, double* d4,
                                      double* d5, double* d6, double* d7, int32_t* e);
/* property 64 (asked twice) and 67. */
MXRG_API void MXRG_CALL MXRG_GET_COMP_INT(int32_t* handle, int32_t* property, int32_t* value);
/* Defines a composition with the given mass fractions; handle is in/out. */
MXRG_API void MXRG_CALL MXRG_DEFCOMPB(int32_t* capacity, int32_t* a1, int32_t* a2, int32_t* b2, int32_t* b1, char* t,
                                      int32_t t_len, int32_t* f, double* d1, double* d2, double* d3, double* d4,
                                      double* d5, double* d6, double* unset, double* mass_fractions, int32_t* handle,
                                      int32_t* c, char* s, int32_t s_len, int32_t* e);
/* Writes a PVT table file at path for the np x nt grid. */
MXRG_API void MXRG_CALL MXRG_PVTFILE(int32_t* handle, char* path, int32_t path_len, int32_t* np, int32_t* nt,
                                     float* pressures, float* temperatures, char* s, int32_t s_len, int32_t* c,
                                     int32_t* e);

#ifdef __cplusplus
}
#endif

#endif
