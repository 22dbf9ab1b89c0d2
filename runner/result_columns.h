// The solved values of a tap as the runner names them: one column per value
// slot of NXGET, in its order, named after the argument with its SI unit.
#pragma once

#include <iterator>

#include "exports.def"
#include "nxlink.h"

namespace nxcouple {

constexpr int COMPONENT_COUNT = NXLINK_COMPONENTS;  // the fraction arrays of NXGET

// NXGET's number arguments: their names, and the columns named after them
// and their units.
#define NXCOUPLE_NUMBER(POSITION, NAME, KIND, DIRECTION, UNIT) NXCOUPLE_NUMBER_##KIND(NAME, UNIT)
#define NXCOUPLE_NUMBER_integer(NAME, UNIT)
#define NXCOUPLE_NUMBER_numbers(NAME, UNIT)
#define NXCOUPLE_NUMBER_number(NAME, UNIT) NXCOUPLE_ENTRY(NAME, UNIT)
#define NXCOUPLE_UNIT_none ""
#define NXCOUPLE_UNIT_fraction ""
#define NXCOUPLE_UNIT_Pa "_Pa"
#define NXCOUPLE_UNIT_K "_K"
#define NXCOUPLE_UNIT_sm3_per_s "_sm3_per_s"
#define NXCOUPLE_UNIT_m3_per_s "_m3_per_s"
#define NXCOUPLE_UNIT_kg_per_m3 "_kg_per_m3"
#define NXCOUPLE_UNIT_kg_per_s "_kg_per_s"
#define NXCOUPLE_ENTRY(NAME, UNIT) #NAME,
constexpr const char* RESULT_ARGUMENTS[] = {NXLINK_ARGUMENTS_NXGET(NXCOUPLE_NUMBER)};
#undef NXCOUPLE_ENTRY
constexpr int RESULT_VALUE_COUNT = static_cast<int>(std::size(RESULT_ARGUMENTS));
#define NXCOUPLE_ENTRY(NAME, UNIT) #NAME NXCOUPLE_UNIT_##UNIT,
constexpr const char* RESULT_COLUMNS[RESULT_VALUE_COUNT] = {NXLINK_ARGUMENTS_NXGET(NXCOUPLE_NUMBER)};
#undef NXCOUPLE_ENTRY

// The position of NXGET's number argument of that name among the values; -1 when it has none.
constexpr int result_value(const char* argument) {
    for (int v = 0; v < RESULT_VALUE_COUNT; ++v) {
        const char *a = argument, *b = RESULT_ARGUMENTS[v];
        while (*a != '\0' && *a == *b) ++a, ++b;
        if (*a == *b) return v;
    }
    return -1;
}

// Positions in RESULT_COLUMNS of the values the runner reports on its own.
enum ResultValue {
    RESULT_PRESSURE = result_value("pressure"),
    RESULT_TEMPERATURE = result_value("temperature"),
    RESULT_GAS_RATE = result_value("gas_rate"),
    RESULT_OIL_RATE = result_value("oil_rate"),
    RESULT_WATER_RATE = result_value("water_rate"),
    RESULT_MASS_RATE = result_value("mass_rate"),
};
static_assert(RESULT_PRESSURE >= 0 && RESULT_TEMPERATURE >= 0 && RESULT_GAS_RATE >= 0 && RESULT_OIL_RATE >= 0 &&
                  RESULT_WATER_RATE >= 0 && RESULT_MASS_RATE >= 0,
              "NXGET has every value the runner reports");

// NXGET's value for a node's temperature and mass rate, which the solution has
// not: the results leave those cells empty.
constexpr double NO_NODE_VALUE = -999.0;

// The column of NXCOMP's answer, written on branch inlet rows.
constexpr char COMPRESSOR_POWER_COLUMN[] = "compressor_power_W";

}  // namespace nxcouple
