/* Every export called with the types the header declares, compiled as each C
 * and C++ standard a host may use. Nothing here runs. */
#include "nxlink.h"

void call_every_export(void);

void call_every_export(void) {
    char text[17] = "W1              "; /* 16 characters; the terminator is not passed */
    int32_t status = 0, type = 3, network = 1001, id = 0;
    float value = 1.0f;
    double d[22] = {0.0};
    double fractions_a[50] = {0.0}, fractions_b[50] = {0.0};
    NXFIRSTINI();
    NXSETPROPS("MEMRES", 6, &value, &status);
    NXSETENGINEPATH("oxr", 3, &status);
    NXSETNETMODEL("", 0, &status);
    NXINI(text, 16, "FIELD.TNT", 9, &status);
    NXCALC(&status);
    NXNETID("", 0, &network, &status);
    NXTAPID("W1", 2, &type, &network, &id, &status);
    NXTAPNAME(text, 16, &type, &network, &id, &status);
    NXSET(&id, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10], &d[11], &d[12], &d[13],
          &d[14], &d[15], fractions_a, fractions_b, &status);
    NXGET(&id, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10], &d[11], &d[12], &d[13],
          &d[14], &d[15], &d[16], &d[17], &d[18], &d[19], &d[20], &d[21], fractions_a, fractions_b, &status);
    NXCOMP("EXPORT", 6, &d[0], &status);
    NXEND(&status);
}
