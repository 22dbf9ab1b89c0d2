/* Every export called with the types the header declares, the input-only
 * arguments from constants, and the struct layer over NXSET and NXGET,
 * compiled as each C and C++ standard a host may use. Nothing here runs. */
#include <string.h>

#include "nxlink.h"

void call_every_export(void);

void call_every_export(void) {
    char text[17] = "W1              "; /* 16 characters; the terminator is not passed */
    const int32_t type = NXLINK_WELL, network = NXLINK_NETWORK_ID, constant_id = 3001;
    int32_t status = NXLINK_STATUS_DONE, id = 0, written_network = 0;
    const float one = 1.0f;
    const double inputs[10] = {0.0};
    double d[22] = {0.0};
    const double mole_fractions[NXLINK_COMPONENTS] = {0.0};
    double fractions_a[NXLINK_COMPONENTS] = {0.0}, fractions_b[NXLINK_COMPONENTS] = {0.0};
    nxlink_boundary boundary;
    nxlink_state state;
    const char* version = NXLINK_VERSION;
    int version_number = NXLINK_VERSION_MAJOR * 10000 + NXLINK_VERSION_MINOR * 100 + NXLINK_VERSION_PATCH;

    NXFIRSTINI();
    NXSETPROPS("MEMRES", 6, &one, &status);
    NXSETENGINEPATH("oxr", 3, &status);
    NXSETNETMODEL("", 0, &status);
    status = NXLINK_TEXTS_AS_GIVEN;
    NXINI(text, 16, "FIELD.TNT", 9, &status);
    NXCALC(&status);
    NXNETID("", 0, &written_network, &status);
    NXTAPID("W1", 2, &type, &network, &id, &status);
    NXTAPNAME(text, 16, &type, &network, &constant_id, &status);
    NXSET(&constant_id, &inputs[0], &inputs[1], &d[0], &d[1], &d[2], &d[3], &inputs[2], &inputs[3], &inputs[4],
          &inputs[5], &inputs[6], &inputs[7], &d[4], &d[5], &d[6], &d[7], mole_fractions, fractions_b, &status);
    NXGET(&constant_id, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10], &d[11], &d[12],
          &d[13], &d[14], &d[15], &d[16], &d[17], &d[18], &d[19], &d[20], &d[21], fractions_a, fractions_b, &status);
    NXCOMP("EXPORT", 6, &d[0], &status);

    memset(&boundary, 0, sizeof boundary);
    boundary.gas_rate = 1.5;
    boundary.temperature = 340.0;
    status = nxlink_set(id, &boundary);
    memset(&state, 0, sizeof state);
    status = nxlink_get(id, &state);
    d[0] = state.pressure + state.mass_fractions[NXLINK_COMPONENTS - 1] + (double)version_number + (double)version[0];
    NXEND(&status);
}
