/* A small C host: one coupling step of the example network through the
 * library's exports, its values named through nxlink_set and nxlink_get. C89,
 * as an old simulator's C would be.
 * Usage: example_host ENGINE MODEL_DIRECTORY MODEL_FILE
 * Exit status 0 when the calculation was done and the compressor answered. */
#include <stdio.h>
#include <string.h>

#include "nxlink.h"

static int32_t length_of(const char* text) { return (int32_t)strlen(text); }

int main(int argc, char** argv) {
    char directory[1024];
    const int32_t well_type = NXLINK_WELL;
    const float fast_waits = 1.0f;
    int32_t status = 0, network = 0, well = 0, calculation = NXLINK_STATUS_NOT_DONE;
    int32_t compressor = NXLINK_STATUS_NOT_DONE;
    double power = 0.0;
    nxlink_boundary boundary;
    nxlink_state state;

    if (argc != 4) {
        fprintf(stderr, "usage: %s ENGINE MODEL_DIRECTORY MODEL_FILE\n", argv[0]);
        return 2;
    }
    printf("NXLINK %s\n", NXLINK_VERSION);
    /* Waits woken by what they wait for, not fixed polls of about 2 s a calculation; NXINI keeps it. */
    NXSETPROPS("FASTWAIT", 8, &fast_waits, &status);
    NXSETENGINEPATH(argv[1], length_of(argv[1]), &status);
    /* The directory is the host's own field: NXINI may write into it. */
    sprintf(directory, "%.1000s", argv[2]);
    status = NXLINK_TEXTS_AS_GIVEN;
    NXINI(directory, length_of(directory), argv[3], length_of(argv[3]), &status);

    NXNETID(" ", 1, &network, &status);
    NXTAPID("W1", 2, &well_type, &network, &well, &status);
    printf("well W1 tap %d status %d\n", (int)well, (int)status);

    /* Every value 0, not set, but those given. */
    memset(&boundary, 0, sizeof boundary);
    boundary.temperature = 340.0;
    boundary.gas_rate = 1.5;
    printf("NXSET W1 status %d\n", (int)nxlink_set(well, &boundary));

    NXCALC(&calculation);
    printf("calculation status %d\n", (int)calculation);

    memset(&state, 0, sizeof state);
    status = nxlink_get(well, &state);
    printf("NXGET W1 status %d pressure %g Pa temperature %g K gas %g sm3/s\n", (int)status, state.pressure,
           state.temperature, state.gas_rate);

    NXCOMP("EXPORT", 6, &power, &compressor);
    printf("compressor EXPORT %.1f W status %d\n", power, (int)compressor);

    NXEND(&status);
    return calculation == NXLINK_STATUS_DONE && well != 0 && compressor == NXLINK_STATUS_DONE && power > 0.0 ? 0 : 1;
}
