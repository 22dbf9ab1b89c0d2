// The PVT table file of the stand-in composition manager. Portable code.
#include "pvt_table.h"

#include <cstdio>

#include "standin_text.h"

namespace standin {

namespace {
const char* const FIRST_LINE = "MXRG PVT TABLE";

// A text in double quotes; quotes inside it would end it early, so they become blanks.
std::string quoted(const std::string& text) {
    std::string inner = text;
    for (char& c : inner)
        if (c == '"' || c == '\'') c = ' ';
    return "\"" + inner + "\"";
}

// The value after a leading keyword token, or false.
bool keyword_value(const std::vector<Token>& tokens, const char* keyword, size_t index, std::string& value) {
    if (tokens.size() <= index || upper(tokens[0].text) != keyword) return false;
    value = tokens[index].text;
    return true;
}
}  // namespace

void tabulate(PvtTable& table) {
    table.gas_gravity = gas_gravity(table.components);
    table.z_factors.clear();
    table.densities.clear();
    for (double p : table.pressures)
        for (double t : table.temperatures) {
            table.z_factors.push_back(gas_z_factor(p, t, table.gas_gravity));
            table.densities.push_back(gas_density(p, t, table.gas_gravity));
        }
}

bool write_pvt_table(const std::string& path, const PvtTable& table) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "%s\n", FIRST_LINE);
    std::fprintf(file, "TITLE %s\n", quoted(table.title).c_str());
    std::fprintf(file, "HANDLE %d\n", static_cast<int>(table.handle));
    std::fprintf(file, "COMPONENTS %d\n", static_cast<int>(table.components.size()));
    for (const Component& c : table.components)
        std::fprintf(file, "COMPONENT %s %.10g %.10g %s\n", quoted(c.name).c_str(), c.mole_fraction, c.molecular_weight,
                     c.pure ? "PURE" : "PSEUDO");
    std::fprintf(file, "MOLWEIGHT %.7g\n", molecular_weight(table.components));
    std::fprintf(file, "GASGRAVITY %.7g\n", table.gas_gravity);
    std::fprintf(file, "GRID %d %d\n", static_cast<int>(table.pressures.size()),
                 static_cast<int>(table.temperatures.size()));
    std::fprintf(file, "COLUMNS PRESSURE_PA TEMPERATURE_K Z GAS_DENSITY_KG_M3\n");
    size_t k = 0;
    for (double p : table.pressures)
        for (double t : table.temperatures) {
            std::fprintf(file, "%.7g %.7g %.6f %.6g\n", p, t, table.z_factors[k], table.densities[k]);
            ++k;
        }
    std::fprintf(file, "END\n");
    bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

bool read_pvt_table(const std::string& path, PvtTable& table, std::string& reason) {
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) {
        reason = "cannot open PVT table " + path;
        return false;
    }
    table = PvtTable();
    if (lines.empty() || trim(lines[0]) != FIRST_LINE) {
        reason = "PVT table " + path + " does not begin with \"" + FIRST_LINE + "\"";
        return false;
    }
    long handle = 0, count = -1, np = -1, nt = -1;
    size_t rows = 0;
    bool ended = false;
    for (size_t i = 1; i < lines.size() && !ended; ++i) {
        std::vector<Token> tokens = tokenize(lines[i]);
        std::string value;
        if (tokens.empty()) continue;
        std::string keyword = upper(tokens[0].text);
        if (keyword_value(tokens, "TITLE", 1, value)) {
            table.title = value;
        } else if (keyword_value(tokens, "HANDLE", 1, value)) {
            if (!parse_integer(value, handle)) break;
            table.handle = static_cast<int32_t>(handle);
        } else if (keyword_value(tokens, "COMPONENTS", 1, value)) {
            if (!parse_integer(value, count)) break;
        } else if (keyword == "COMPONENT" && tokens.size() >= 5) {
            Component c{tokens[1].text, 0.0, 0.0, upper(tokens[4].text) == "PURE"};
            if (!parse_number(tokens[2].text, c.mole_fraction) || !parse_number(tokens[3].text, c.molecular_weight))
                break;
            table.components.push_back(c);
        } else if (keyword_value(tokens, "GASGRAVITY", 1, value)) {
            if (!parse_number(value, table.gas_gravity)) break;
        } else if (keyword == "GRID" && tokens.size() >= 3) {
            if (!parse_integer(tokens[1].text, np) || !parse_integer(tokens[2].text, nt)) break;
        } else if (keyword == "END") {
            ended = true;
        } else if (tokens.size() == 4 && np > 0 && nt > 0) {
            double p, t, z, d;
            if (!parse_number(tokens[0].text, p) || !parse_number(tokens[1].text, t) ||
                !parse_number(tokens[2].text, z) || !parse_number(tokens[3].text, d))
                break;
            if (rows < static_cast<size_t>(nt)) table.temperatures.push_back(t);
            if (rows % static_cast<size_t>(nt) == 0) table.pressures.push_back(p);
            table.z_factors.push_back(z);
            table.densities.push_back(d);
            ++rows;
        }
    }
    bool complete = ended && table.handle != 0 && count >= 0 && table.components.size() == static_cast<size_t>(count) &&
                    np > 0 && nt > 0 && rows == static_cast<size_t>(np * nt) && table.gas_gravity > 0.0;
    if (!complete) reason = "PVT table " + path + " is incomplete or holds a malformed line";
    return complete;
}

}  // namespace standin
