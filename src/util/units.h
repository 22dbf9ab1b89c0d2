// The engine's field units, the factors that turn them into the host's SI
// units, and the physical constants the conversions use: each written once.
// Portable code: no operating-system calls.
//
// Rounding: every factor is a single-precision value, because the engine's
// files carry single-precision numbers and its conversions are worked so.
// - A value the engine gave (a float from its solution or profile files) is
//   converted in single precision: each product and quotient rounds to a float,
//   in the order written, and the result widens to a double only when it is
//   handed to the host.
// - A value the host gave (a double) is worked in double precision with the
//   factor widened from its float: 273.15 is subtracted as 273.149994, the
//   densities divide as their float values.
// The host and the engine's keyword files see these values bit for bit, so a
// factor here is never written in double precision or with more digits.
#pragma once

namespace nx::units {

// Time and volume.
constexpr float SECONDS_PER_DAY = 86400.0f;
constexpr float MILLION = 1000000.0f;                  // "G" rates and metric profile gas rates are given in millions
constexpr float CUBIC_FEET_PER_CUBIC_METRE = 35.315f;  // standard gas rates, scf/d
constexpr float BARRELS_PER_CUBIC_METRE = 6.29f;       // standard liquid rates, bbl/d
// Cubic metres per barrel for the profile files' liquid rates. Deliberately
// 0.1589, not 1/6.29 = 0.15898: the profile conversion is defined with it, so a
// profile liquid rate comes out about 0.05 % below the solution file's rate
// for the same flow.
constexpr float PROFILE_CUBIC_METRES_PER_BARREL = 0.1589f;
// English profile gas rates, millions of cubic feet a day: 1e6 / 86400 (the
// same float as MILLION / SECONDS_PER_DAY), then cubic metres per cubic foot
// (0.3048^3, cut to 0.028316846). Not 1/35.315: these rates are not at
// standard conditions.
constexpr float MILLION_PER_DAY_IN_PER_SECOND = 11.574074f;
constexpr float CUBIC_METRES_PER_CUBIC_FOOT = 0.028316846f;

// Pressure, temperature, mass, density, power.
constexpr float PASCALS_PER_BAR = 100000.0f;
constexpr float PSI_PER_BAR = 14.5038f;
constexpr float FAHRENHEIT_AT_ZERO_CELSIUS = 32.0f;
constexpr float FAHRENHEIT_DEGREES_PER_KELVIN = 1.8f;
constexpr float KELVIN_AT_ZERO_CELSIUS = 273.15f;  // 273.149994 as a float
constexpr float POUNDS_PER_KILOGRAM = 2.2f;        // rounded (2.20462), as the engine's mass rates are
constexpr float POUND_PER_CUBIC_FOOT_IN_KG_PER_M3 = 16.018463f;
constexpr float WATTS_PER_KILOWATT = 1000.0f;
constexpr float HORSEPOWER_PER_KILOWATT = 1.341f;  // the engine reports compressor power in horsepower

// Densities at standard conditions, kg/m3: they turn contents of the gas by
// volume into contents by mass and back (content x its density / gas density).
constexpr float CO2_DENSITY = 1.868382f;
constexpr float H2S_DENSITY = 1.4504899f;
constexpr float N2_DENSITY = 1.1826893f;
constexpr float AIR_DENSITY = 1.2232f;          // a gas density over this is its gravity
constexpr float FRESH_WATER_DENSITY = 1000.0f;  // a water density over this is its gravity
// The same air in lb/ft3 (0.076362 x 16.018463 = 1.2232), for the densities of
// the solution file.
constexpr float AIR_DENSITY_POUNDS_PER_CUBIC_FOOT = 0.076362f;

// Fluid property 7 of the solution file's "FI1" record, from the record's gas
// density d in lb/ft3: ((d / air) x 1571.5 + 144) x d x 37254.9, the engine's
// own formula (37254.9 as a float is 37254.898).
constexpr float PROPERTY_7_GRAVITY_FACTOR = 1571.5f;
constexpr float PROPERTY_7_OFFSET = 144.0f;
constexpr float PROPERTY_7_SCALE = 37254.898f;

}  // namespace nx::units
