/* A small C host: one coupling step of the example network through the
 * library's exports. C89, as an old simulator's C would be.
 * Usage: example_host ENGINE MODEL_DIRECTORY MODEL_FILE
 * Exit status 0 when the calculation was done and the compressor answered. */
#include <stdio.h>
#include <string.h>

#include "nxlink.h"

#define COMPONENTS 50

static int32_t length_of(const char* text) { return (int32_t)strlen(text); }

int main(int argc, char** argv) {
    char directory[1024];
    int32_t status = 0, network = 0, well = 0, well_type = 3;
    double pressure = 0.0, temperature = 340.0, gas_rate = 1.5, oil_rate = 0.0, water_rate = 0.0;
    double gas_density = 0.0, oil_density = 0.0, water_density = 0.0, unused = 0.0;
    double co2_mass = 0.0, h2s_mass = 0.0, n2_mass = 0.0, co2_volume = 0.0, h2s_volume = 0.0, n2_volume = 0.0;
    double mass_rate = 0.0, power = 0.0;
    double mole_fractions[COMPONENTS], mass_fractions[COMPONENTS];
    double got[22];
    int32_t calculation = 1, compressor = 1;

    if (argc != 4) {
        fprintf(stderr, "usage: %s ENGINE MODEL_DIRECTORY MODEL_FILE\n", argv[0]);
        return 2;
    }
    memset(mole_fractions, 0, sizeof mole_fractions);
    memset(mass_fractions, 0, sizeof mass_fractions);
    memset(got, 0, sizeof got);

    NXSETENGINEPATH(argv[1], length_of(argv[1]), &status);
    /* The directory is the host's own field: NXINI may write into it. */
    sprintf(directory, "%.1000s", argv[2]);
    status = 999; /* both texts as they stand */
    NXINI(directory, length_of(directory), argv[3], length_of(argv[3]), &status);

    NXNETID(" ", 1, &network, &status);
    NXTAPID("W1", 2, &well_type, &network, &well, &status);
    printf("well W1 tap %d status %d\n", (int)well, (int)status);

    NXSET(&well, &pressure, &temperature, &gas_rate, &oil_rate, &water_rate, &gas_density, &oil_density,
          &water_density, &unused, &co2_mass, &h2s_mass, &n2_mass, &co2_volume, &h2s_volume, &n2_volume,
          &mass_rate, mole_fractions, mass_fractions, &status);
    printf("NXSET W1 status %d\n", (int)status);

    NXCALC(&calculation);
    printf("calculation status %d\n", (int)calculation);

    NXGET(&well, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6], &got[7], &got[8], &got[9], &got[10],
          &got[11], &got[12], &got[13], &got[14], &got[15], &got[16], &got[17], &got[18], &got[19], &got[20],
          &got[21], mass_fractions, mole_fractions, &status);
    printf("NXGET W1 status %d pressure %g Pa temperature %g K gas %g sm3/s\n", (int)status, got[0], got[1], got[2]);

    NXCOMP("EXPORT", 6, &power, &compressor);
    printf("compressor EXPORT %.1f W status %d\n", power, (int)compressor);

    NXEND(&status);
    return calculation == 0 && well != 0 && compressor == 0 && power > 0.0 ? 0 : 1;
}
