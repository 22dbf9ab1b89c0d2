// Stand-in composition manager: keeps fluid compositions under integer handles.
#include "fluids/mixreg.h"

extern "C" {

MXRG_API void MXRG_CALL MXRG_ERR_INIT(MxrgErrorHandler) {}
MXRG_API void MXRG_CALL MXRG_SETMXRGA_STRING(int32_t*, const char*, int32_t) {}
MXRG_API void MXRG_CALL MXRG_SETMXRGA(int32_t*, int32_t*) {}
MXRG_API void MXRG_CALL MXRG_LOAD(int32_t*) {}
MXRG_API void MXRG_CALL MXRG_GET_COMP_REALS_8(int32_t*, int32_t*, double*, int32_t* count) { *count = 0; }
MXRG_API void MXRG_CALL MXRG_GET_COMP_STRINGS(int32_t*, int32_t*, char*, int32_t, int32_t* count) { *count = 0; }
MXRG_API void MXRG_CALL MXRG_GET_COMP_LOGS_1(int32_t*, int32_t*, int8_t*, int32_t* count) { *count = 0; }
MXRG_API void MXRG_CALL MXRG_GETCOMPA(int32_t*, int32_t*, int32_t*, int32_t*, char*, int32_t, int32_t*, double*,
                                      double*, double*, double*, double*, double*, double*, int32_t*) {}
MXRG_API void MXRG_CALL MXRG_GET_COMP_INT(int32_t*, int32_t*, int32_t* value) { *value = 0; }
MXRG_API void MXRG_CALL MXRG_DEFCOMPB(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, char*, int32_t, int32_t*,
                                      double*, double*, double*, double*, double*, double*, double*, double*,
                                      int32_t*, int32_t*, char*, int32_t, int32_t*) {}
MXRG_API void MXRG_CALL MXRG_PVTFILE(int32_t*, char*, int32_t, int32_t*, int32_t*, float*, float*, char*, int32_t,
                                     int32_t*, int32_t*) {}
}
