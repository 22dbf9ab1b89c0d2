// The schedule of a coupling run: which values each well gets at each step,
// read from a CSV file and checked before anything runs.
#pragma once

#include <array>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace nxcouple {

// Bad input: the message names the file, and the line and column where there is one.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values a schedule may give a well, in SI units, and the column that names each.
enum Quantity {
    PRESSURE,
    TEMPERATURE,
    GAS_RATE,
    OIL_RATE,
    WATER_RATE,
    GAS_DENSITY,
    OIL_DENSITY,
    WATER_DENSITY,
    MASS_RATE,
    QUANTITY_COUNT
};

struct QuantityColumn {
    const char* name;
    const char* meaning;
};

constexpr QuantityColumn QUANTITY_COLUMNS[QUANTITY_COUNT] = {
    {"pressure_Pa", "pressure, Pa"},
    {"temperature_K", "temperature, K"},
    {"gas_rate_sm3_per_s", "gas rate at standard conditions, sm3/s"},
    {"oil_rate_sm3_per_s", "oil rate at standard conditions, sm3/s"},
    {"water_rate_sm3_per_s", "water rate at standard conditions, sm3/s"},
    {"gas_density_kg_per_m3", "gas density at standard conditions, kg/m3"},
    {"oil_density_kg_per_m3", "dead-oil density, kg/m3"},
    {"water_density_kg_per_m3", "water density, kg/m3"},
    {"mass_rate_kg_per_s", "mass rate, kg/s"},
};

// The columns that say which step a row belongs to.
constexpr char STEP_COLUMN[] = "step";
constexpr char TIME_COLUMN[] = "time_s";
constexpr char WELL_COLUMN[] = "well";

// One row: the values one well gets at one step. A value not given is NaN.
struct WellSetting {
    std::string well;
    int line = 0;         // where the row stands in the file
    int well_column = 0;  // the position of the well column
    std::array<double, QUANTITY_COUNT> values{};
    int tap_id = 0;  // the well's tap id, once the library has named the taps
};

// The rows that share one step (or time) value, in file order.
struct ScheduleStep {
    double key = 0.0;  // the step number or the time in seconds
    int line = 0;      // its first row
    std::vector<WellSetting> settings;
};

struct Schedule {
    std::string path;
    bool by_time = false;  // keyed by time_s rather than step
    std::vector<ScheduleStep> steps;

    // "step" or "time_s".
    const char* key_name() const { return by_time ? TIME_COLUMN : STEP_COLUMN; }
};

// Reads and checks the schedule file. Throws BadInput on: a file that cannot be
// read, a missing, unknown, repeated or blank column header, a row with more
// cells than the header, a step or well missing, a value that is not a finite
// number, steps out of order, one well twice in one step, no rows at all.
Schedule read_schedule(const std::string& path);
// The same for a schedule's text (path names it in the messages).
Schedule read_schedule(std::istream& input, const std::string& path);

// "FILE:LINE: column N (NAME): what", the form of every schedule message;
// "FILE:LINE: what" when column is 0 (a column that is missing).
std::string schedule_message(const std::string& path, int line, int column, const std::string& column_name,
                             const std::string& what);

}  // namespace nxcouple
