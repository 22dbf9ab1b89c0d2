// Reading and checking the schedule file.
#include "schedule.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>

#include "csv_reader.h"

namespace nxcouple {

namespace {

// Turns the text of a schedule into ordered steps of well settings, or throws BadInput at the
// first thing wrong. The path overload opens the file and hands the stream to the other, which
// takes the first record through read_header to learn what each position holds, then reads the
// rows against that layout. Rows with the same step or time value gather under one ScheduleStep,
// so they have to stand in ascending order. A schedule is returned only after the last row has
// passed, never in part.
constexpr double NOT_GIVEN = std::numeric_limits<double>::quiet_NaN();

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged. Column and
// well names are compared in this form, while messages and results keep the file's spelling.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string known_columns() {
    std::string names = std::string(STEP_COLUMN) + " or " + TIME_COLUMN + ", " + WELL_COLUMN;
    for (const QuantityColumn& column : QUANTITY_COLUMNS) names += std::string(", ") + column.name;
    return names;
}

// What each header cell names.
enum class ColumnKind { key, well, quantity };
// For key and well columns quantity stays -1, so check kind before using it as an index.
struct HeaderColumn {
    ColumnKind kind;
    int quantity;  // for a quantity column
    std::string name;
};

// Position 0 means the column has not been seen, which is why positions count from 1; subtract 1
// to index columns.
struct Header {
    std::vector<HeaderColumn> columns;
    int key_column = 0;   // 1-based
    int well_column = 0;  // 1-based
    bool by_time = false;
};

Header read_header(const std::string& path, const CsvRecord& record) {
    Header header;
    std::map<std::string, int> seen;
    for (const CsvCell& cell : record.cells) {
        auto fault = [&](const std::string& what) {
            return BadInput(schedule_message(path, record.line, cell.column, cell.text, what));
        };
        std::string name = lower(cell.text);
        if (name.empty()) throw BadInput(schedule_message(path, record.line, cell.column, "", "a blank column header"));
        // Names are compared in lower case, so "Step" and "STEP" collide here. A second key column
        // that gets past this test must therefore be the other kind.
        if (seen.count(name)) throw fault("named twice (first in column " + std::to_string(seen[name]) + ")");
        seen[name] = cell.column;
        HeaderColumn column{ColumnKind::quantity, -1, cell.text};
        if (name == STEP_COLUMN || name == TIME_COLUMN) {
            if (header.key_column != 0) throw fault("a schedule has either a step or a time_s column, not both");
            column.kind = ColumnKind::key;
            header.key_column = cell.column;
            header.by_time = name == TIME_COLUMN;
        } else if (name == WELL_COLUMN) {
            column.kind = ColumnKind::well;
            header.well_column = cell.column;
        } else {
            // The table's names hold capitals, as in pressure_Pa, so both sides are lowered. No
            // match leaves -1.
            for (int q = 0; q < QUANTITY_COUNT; ++q)
                if (name == lower(QUANTITY_COLUMNS[q].name)) column.quantity = q;
            if (column.quantity < 0) throw fault("an unknown column; the columns are " + known_columns());
        }
        header.columns.push_back(column);
    }
    // A column that is missing has no position: the message names the header's columns instead.
    std::string columns;
    for (const HeaderColumn& column : header.columns) columns += (columns.empty() ? "" : ", ") + column.name;
    if (header.key_column == 0)
        throw BadInput(schedule_message(path, record.line, 0, "",
                                        "no step or time_s column in the header, whose columns are " + columns));
    if (header.well_column == 0)
        throw BadInput(
            schedule_message(path, record.line, 0, "", "no well column in the header, whose columns are " + columns));
    return header;
}

// A finite number filling the whole text.
bool read_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

std::string schedule_message(const std::string& path, int line, int column, const std::string& column_name,
                             const std::string& what) {
    std::string where = path + ":" + std::to_string(line);
    if (column > 0) where += ": column " + std::to_string(column);
    // With a position and a name this gives, for example, "a.csv:4: column 2 (well): no well
    // named".
    if (column > 0 && !column_name.empty()) where += " (" + column_name + ")";
    return where + ": " + what;
}

Schedule read_schedule(const std::string& path) {
    // Binary mode hands the bytes over unaltered, so line endings reach CsvReader as they are in
    // the file.
    std::ifstream input(path, std::ios::binary);
    if (!input) throw BadInput(path + ": the schedule cannot be read");
    return read_schedule(input, path);
}

Schedule read_schedule(std::istream& input, const std::string& path) {
    Schedule schedule;
    schedule.path = path;
    CsvReader reader(input);
    CsvRecord record;
    CsvFault fault;

    // next() returns false both at the end of the text and on a malformed line; only a nonzero
    // fault.line tells them apart, so this has to run after each false.
    auto fail_if_bad_line = [&] {
        if (fault.line != 0) throw BadInput(schedule_message(path, fault.line, fault.column, "", fault.what));
    };
    if (!reader.next(record, fault)) {
        fail_if_bad_line();
        throw BadInput(path + ": the schedule is empty; its first line names the columns: " + known_columns());
    }
    const Header header = read_header(path, record);
    schedule.by_time = header.by_time;
    const std::string& key_name = header.columns[header.key_column - 1].name;
    const std::string& well_name = header.columns[header.well_column - 1].name;

    std::string last_key_text;
    while (reader.next(record, fault)) {
        // Must come before the cell loop, which indexes header.columns by cell position. Shorter
        // rows are allowed: the cells left out count as not given.
        if (record.cells.size() > header.columns.size()) {
            const CsvCell& extra = record.cells[header.columns.size()];
            throw BadInput(
                schedule_message(path, record.line, extra.column, "",
                                 "more cells than the header names (" + std::to_string(header.columns.size()) + ")"));
        }
        WellSetting setting;
        setting.line = record.line;
        setting.well_column = header.well_column;
        // The array starts as zeros, and zero is a legitimate value, so every entry is marked as
        // not given first.
        setting.values.fill(NOT_GIVEN);
        bool has_key = false;
        double key = 0.0;
        std::string key_text;
        for (const CsvCell& cell : record.cells) {
            const HeaderColumn& column = header.columns[cell.column - 1];
            auto fault_here = [&](const std::string& what) {
                return BadInput(schedule_message(path, record.line, cell.column, column.name, what));
            };
            // The well's name is taken before the blank test and is never parsed as a number; a
            // blank one is caught after the loop.
            if (column.kind == ColumnKind::well) {
                setting.well = cell.text;
            } else if (cell.text.empty()) {
                continue;  // a value not given
            } else if (!read_number(cell.text,
                                    column.kind == ColumnKind::key ? key : setting.values[column.quantity])) {
                throw fault_here("\"" + cell.text + "\" is not a finite number");
            } else if (column.kind == ColumnKind::key) {
                has_key = true;
                key_text = cell.text;
                // Whole numbers in any spelling strtod takes will pass, so "1e3" is step 1000,
                // while "2.5" fails because its floor is 2. Times may be fractional.
                if (!header.by_time && (key != std::floor(key) || key < 0 || key > 1e9))
                    throw fault_here("\"" + cell.text + "\" is not a step number (a whole number from 0)");
                if (header.by_time && key < 0) throw fault_here("\"" + cell.text + "\" is a negative time");
            }
        }
        // Without this, a row with a blank key would pass as step 0, the initial value of key.
        if (!has_key) throw BadInput(schedule_message(path, record.line, header.key_column, key_name, "no value"));
        if (setting.well.empty())
            throw BadInput(schedule_message(path, record.line, header.well_column, well_name, "no well named"));

        // A larger key opens a step, an equal one joins the last step, a smaller one is an error.
        // Keys 0, 0, 5 give two steps, the first with two settings; a following 3 is refused. The
        // numbers are compared, not the text, so "10" and "1e1" share a step.
        if (schedule.steps.empty() || key > schedule.steps.back().key) {
            schedule.steps.push_back({key, record.line, {}});
            last_key_text = key_text;
        } else if (key < schedule.steps.back().key) {
            throw BadInput(schedule_message(path, record.line, header.key_column, key_name,
                                            key_text + " comes after " + last_key_text + " (line " +
                                                std::to_string(schedule.steps.back().line) +
                                                "); the rows go in order of " + key_name));
        }
        // Case is ignored, so "P1" and "p1" count as one well. A step just opened has no settings
        // yet, and the loop does nothing.
        for (const WellSetting& earlier : schedule.steps.back().settings)
            if (lower(earlier.well) == lower(setting.well))
                throw BadInput(schedule_message(path, record.line, header.well_column, well_name,
                                                "well \"" + setting.well + "\" is set twice in one step (line " +
                                                    std::to_string(earlier.line) + " too)"));
        schedule.steps.back().settings.push_back(std::move(setting));
    }
    // The row loop also ends on a malformed line; without this check the rows before it would be
    // returned as a complete schedule.
    fail_if_bad_line();
    if (schedule.steps.empty()) throw BadInput(path + ": the schedule has a header but no rows");
    return schedule;
}

}  // namespace nxcouple
