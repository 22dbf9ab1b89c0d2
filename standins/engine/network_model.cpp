// Reading the stand-in engine's network: the model text file (the coupling's
// grammar for source, sink and branch lines, the engine's own keywords, the
// coupling's appended lines), the per-branch keyword files and PVT tables.
// Portable code.
#include "network_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine_log.h"
#include "pvt_table.h"
#include "standin_text.h"

namespace oxr {

using standin::Token;

namespace {

// A source or sink line as the coupling's scanner sees it, kept for the second pass.
struct WellLine {
    // Counted from 1, for messages.
    size_t number;
    // Decided by the first word of the line: true for source, false for sink.
    bool source;
    std::string name;  // the scanner's name
    std::string rest;  // the text after the name token
};

// Gives messages the 1-based number of the line in the model file.
std::string at_line(size_t number) { return "line " + std::to_string(number) + ": "; }

// A token that holds nothing but white space; the branch readers treat it as the end of the line's
// keywords.
bool is_blank_token(const Token& token) { return standin::trim(token.text).empty(); }

// The scanner's search on a branch line: the first token from the second on
// that begins with the keyword, up to the first blank token.
bool keyword_value(const std::vector<Token>& tokens, const std::string& keyword, std::string& value) {
    // The search starts at 1 because token 0 is the word branch itself. Keywords may come in any
    // order, the first match wins, and value is left untouched when there is none.
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (is_blank_token(tokens[i])) return false;
        if (standin::begins_with_ignoring_case(tokens[i].text, keyword)) {
            // The match ignores case but the value keeps its own: "START=Nord" searched for
            // "start=" gives "Nord".
            value = tokens[i].text.substr(keyword.size());
            return true;
        }
    }
    return false;
}

// A name value as the scanner takes it: first token of the rest, quotes stripped, 16 characters.
std::string name_value(const std::string& rest) {
    // read_branch_line and scan_well_line both take names through here, so a node and the well it
    // belongs to are cut and unquoted alike and can be matched by find_well.
    return standin::as_name(standin::strip_quotes(standin::first_token(rest)));
}

// Fills one Network from its files. read_model must run first, since the other two passes go over
// the branches and wells it stores. Input that must stop the solve goes through problem(), while
// oddities that can be passed over go through note(), which leaves the network unmarked.
class Reader {
public:
    Reader(Network& network, EngineLog& log) : net_(network), log_(log) {}

    void read_model() {
        std::vector<std::string> lines;
        // An unreadable model file is recorded as a problem, so the network comes back without
        // wells and with a reason for the solve to fail.
        if (!standin::read_lines(net_.model_path, lines)) {
            problem("cannot read the model file " + net_.model_path);
            return;
        }
        // Well lines are set aside until the whole file has been scanned, so problems on branch
        // lines come before problems on well lines in the list, whatever the order in the file.
        std::vector<WellLine> well_lines;
        size_t ignored = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Text beyond LINE_LENGTH is dropped before the line is split, so a keyword past that
            // column has no effect.
            std::string line = lines[i].substr(0, standin::LINE_LENGTH);
            std::vector<Token> tokens = standin::tokenize(line);
            if (tokens.empty()) continue;
            std::string first = tokens[0].text.substr(0, 128);
            // Only the beginning of the first word is compared, without regard to case, so
            // "Sources" selects the same path as "source".
            if (standin::begins_with_ignoring_case(first, "source") ||
                standin::begins_with_ignoring_case(first, "sink"))
                well_lines.push_back(scan_well_line(i + 1, line, tokens));
            else if (standin::begins_with_ignoring_case(first, "branch"))
                read_branch_line(i + 1, tokens);
            else if (standin::begins_with_ignoring_case(first, "units"))
                read_units_line(i + 1, tokens);
            else
                ++ignored;
        }
        // Second pass, in file order, which is what lets a later line for the same well replace
        // the values of an earlier one.
        for (const WellLine& w : well_lines) read_well_line(w);
        log_.line("read " + net_.model_path + ": " + std::to_string(lines.size()) + " lines, " +
                  std::to_string(net_.wells.size()) + " wells, " + std::to_string(net_.branches.size()) +
                  " branches, " + std::to_string(net_.nodes.size()) + " nodes; " + std::to_string(ignored) +
                  " other lines ignored");
    }

    void read_keyword_files() {
        for (const Branch& branch : net_.branches) {
            // The branch name becomes part of a path below. A name that could lead out of the
            // model's directory is refused before any file is touched, with a log line and no
            // problem.
            if (!standin::name_stays_in_directory(branch.name)) {
                log_.line("branch " + branch.name + ": its name cannot name a keyword file; none read");
                continue;
            }
            std::string path = net_.directory + branch.name + ".U2P";
            std::vector<std::string> lines;
            std::error_code ignored;
            // The keyword file is optional: if it is missing or cannot be read, the branch is
            // passed over in silence and its source keeps the values it has. The error code form
            // of exists reports trouble without throwing.
            if (!std::filesystem::exists(path, ignored) || !standin::read_lines(path, lines)) continue;
            // Looked up once per file. It may be -1, and read_keyword_line then turns down the
            // lines that carry values for a source.
            int served = served_source(branch);
            size_t used = 0;
            for (size_t i = 0; i < lines.size(); ++i)
                if (read_keyword_line(branch, path, i + 1, lines[i].substr(0, standin::LINE_LENGTH), served)) ++used;
            log_.line("read " + path + ": " + std::to_string(lines.size()) + " lines, " + std::to_string(used) +
                      " for source " + (served >= 0 ? net_.wells[served].name : std::string("(none)")));
        }
    }

    void read_pvt_tables() {
        for (Well& well : net_.wells) {
            // Wells without a table keep pvt_handle at 0, which tells the solver to take the fluid
            // from the catalogue instead.
            if (well.pvt_path.empty()) continue;
            standin::PvtTable table;
            std::string reason;
            if (!standin::read_pvt_table(well.pvt_path, table, reason)) {
                // One bad table fails the solve, but the loop goes on so that the remaining tables
                // are checked and reported in the same run.
                problem("source " + well.name + ": " + reason);
                continue;
            }
            // These three belong together: the solver takes gravity and components from here once
            // the handle is not 0.
            well.pvt_handle = table.handle;
            well.pvt_gravity = table.gas_gravity;
            well.pvt_components = table.components;
            log_.line("read " + well.pvt_path + ": composition " + std::to_string(table.handle) + " for source " +
                      well.name);
        }
    }

private:
    // The list is what stops the solve, since Solver::run copies it into its reasons; the log line
    // shows the same text where it was found.
    void problem(const std::string& text) {
        net_.problems.push_back(text);
        log_.line("ERROR: " + text);
    }
    void note(const std::string& text) { log_.line("note: " + text); }

    // Splits a well line into kind, name and remaining text without touching the network;
    // read_well_line does that later.
    WellLine scan_well_line(size_t number, const std::string& line, const std::vector<Token>& tokens) {
        WellLine w{number, standin::begins_with_ignoring_case(tokens[0].text.substr(0, 128), "source"), "", ""};
        // A line with the keyword alone comes back with an empty name, which read_well_line then
        // reports as a problem.
        if (tokens.size() < 2) return w;
        const Token& second = tokens[1];
        // The first five characters are skipped whether or not they spell "name=", so "name=W1"
        // gives W1 and "abcdeW1" gives W1 too, with the note below. The minimum keeps the offset
        // inside a shorter token, as substr throws when it starts past the end: "abc" gives an
        // empty name.
        w.name = name_value(second.text.substr(0, 128).substr(std::min<size_t>(5, second.text.size())));
        if (!standin::begins_with_ignoring_case(second.text, "name="))
            note(at_line(number) + "the second token \"" + second.text + "\" does not begin with name=");
        // The token offsets were measured on this same shortened line, so the rest can be cut from
        // it with blanks and quotes as written.
        w.rest = line.substr(second.end);
        return w;
    }

    void read_well_line(const WellLine& w) {
        const std::string& name = w.name;
        if (name.empty()) {
            problem(at_line(w.number) + "a " + std::string(w.source ? "source" : "sink") + " line without a name");
            return;
        }
        // Several lines may describe one well. The first creates it and fixes whether it is a
        // source or a sink; the later ones only add or replace settings.
        int k = find_well(net_, name);
        if (k < 0) {
            Well well;
            well.name = name;
            well.source = w.source;
            net_.wells.push_back(well);
            k = static_cast<int>(net_.wells.size()) - 1;
        }
        // The element is referred to only after a possible push_back, which may move the vector's
        // contents.
        read_well_settings(net_.wells[k], w.number, standin::trim(w.rest));
    }

    // The engine's own keywords (key=value tokens) or one coupling line ("GAS SM3/SEC = 2.5").
    void read_well_settings(Well& well, size_t number, const std::string& text) {
        // A line with a name and nothing else is valid: it declares the well and sets nothing.
        if (text.empty()) return;
        std::vector<Token> tokens = standin::tokenize(text);
        if (tokens.empty()) return;
        // The first token decides the form of the whole line. In "pressure=5e6 temp=40" it has an
        // equals sign after its first character, so the tokens are read one by one. In "GAS
        // SM3/SEC = 2.5" it has none, so the line is read as words, a sign and one value.
        size_t equals = tokens[0].text.find('=');
        if (equals != std::string::npos && equals > 0) {
            for (const Token& t : tokens) read_own_well_keyword(well, number, t.text);
            return;
        }
        size_t value_token = 0;
        std::string words;
        // Joins the words before the sign with single blanks in upper case, so "Gas   sm3/sec =
        // 2.5" still gives "GAS SM3/SEC" for the comparisons below.
        while (value_token < tokens.size() && tokens[value_token].text.compare(0, 1, "=") != 0) {
            words += (words.empty() ? "" : " ") + standin::upper(tokens[value_token].text);
            ++value_token;
        }
        if (value_token == tokens.size()) {
            problem(at_line(number) + "no \"=\" in the line for " + well.name);
            return;
        }
        // Taken from the text and not from the tokens, so that a value with blanks in it, such as
        // a file path, stays whole. The 1 skips the equals sign, and "=2.5" works as well as "=
        // 2.5".
        std::string value = standin::trim(text.substr(tokens[value_token].start + 1));
        if (words == "PVT") {
            // An empty table name is only noted, and a path set by an earlier line stays in force.
            if (value.empty())
                note(at_line(number) + "no PVT table named for " + well.name);
            else
                well.pvt_path = standin::strip_quotes(value);
            return;
        }
        // The label includes the unit, so a known quantity in another unit finds no field and is
        // noted as ignored, not stored unconverted.
        std::optional<double>* field = nullptr;
        if (words == "REBC PRES PA")
            field = &well.pressure;
        else if (words == "TEMP C")
            field = &well.temperature;
        else if (words == "GAS SM3/SEC")
            field = &well.gas;
        else if (words == "MASS KG/SEC")
            field = &well.mass;
        if (field == nullptr) {
            note(at_line(number) + "\"" + words + "\" is not a quantity of this engine; line ignored");
            return;
        }
        double v;
        if (!standin::parse_number(value, v)) {
            problem(at_line(number) + "\"" + value + "\" is not a number (" + words + " of " + well.name + ")");
            return;
        }
        store_checked(*field, v, words, well.name, number);
    }

    void read_own_well_keyword(Well& well, size_t number, const std::string& token) {
        // Only the first equals sign divides the token, so a value may contain further ones.
        size_t equals = token.find('=');
        if (equals == std::string::npos || equals == 0) {
            note(at_line(number) + "\"" + token + "\" ignored");
            return;
        }
        std::string key = standin::upper(token.substr(0, equals));
        std::string value = standin::strip_quotes(token.substr(equals + 1));
        if (key == "PVT") {
            // Unlike the coupling's form, an empty value here clears a path set earlier, and
            // read_pvt_tables then skips the well.
            well.pvt_path = value;
            return;
        }
        // Only the form of the number is checked here. Whether the catalogue knows the handle is
        // settled in source_fluid, and only when no PVT table supplies the composition.
        if (key == "FLUID") {
            long handle;
            if (!standin::parse_integer(value, handle)) {
                problem(at_line(number) + "fluid=" + value + " is not a composition handle");
                return;
            }
            well.fluid = static_cast<int32_t>(handle);
            return;
        }
        std::optional<double>* field = nullptr;
        if (key == "PRESSURE")
            field = &well.pressure;
        else if (key == "TEMP")
            field = &well.temperature;
        else if (key == "GAS")
            field = &well.gas;
        else if (key == "OIL")
            field = &well.oil;
        else if (key == "WATER")
            field = &well.water;
        else if (key == "MASS")
            field = &well.mass;
        if (field == nullptr) {
            note(at_line(number) + "keyword " + key + "= is not one of this engine; ignored");
            return;
        }
        double v;
        if (!standin::parse_number(value, v)) {
            problem(at_line(number) + key + "=" + value + " is not a number");
            return;
        }
        store_checked(*field, v, key, well.name, number);
    }

    // Rates and masses are not negative, pressures positive, temperatures above absolute zero.
    void store_checked(std::optional<double>& field, double v, const std::string& what, const std::string& well,
                       size_t number) {
        // The kind of quantity is found from its label, which serves both spellings: "REBC PRES
        // PA" and "PRESSURE" contain PRES, "TEMP C" and "TEMP" contain TEMP. A label for a rate
        // must contain neither, or it would get the wrong limits.
        bool pressure = what.find("PRES") != std::string::npos;
        bool temperature = what.find("TEMP") != std::string::npos;
        // Written so that the good case must be true: a NaN fails each of these comparisons and is
        // refused.
        bool fine = pressure ? v > 0.0 : temperature ? v > -273.15 : v >= 0.0;
        if (!fine) {
            problem(at_line(number) + what + " of " + well + " out of range: " + standin::format_real(v));
            return;
        }
        field = v;
    }

    void read_branch_line(size_t number, const std::vector<Token>& tokens) {
        std::string value;
        std::string name = keyword_value(tokens, "name=", value) ? name_value(value) : std::string();
        if (name.empty()) {
            problem(at_line(number) + "a branch line without name=");
            return;
        }
        // The first declaration of a branch wins, whereas a repeated well line updates its well.
        if (find_branch(net_, name) >= 0) {
            note(at_line(number) + "branch " + name + " declared again; this line ignored");
            return;
        }
        Branch branch;
        branch.name = name;
        if (keyword_value(tokens, "start=", value)) branch.start = name_value(value);
        if (keyword_value(tokens, "end=", value)) branch.end = name_value(value);
        // Both ends are required before the branch is stored, so every stored branch has two named
        // nodes, which build_topology relies on.
        if (branch.start.empty() || branch.end.empty()) {
            problem(at_line(number) + "branch " + name + " needs both start= and end=");
            return;
        }
        // Goes over the same tokens that keyword_value searched, with the same stop at the first
        // blank one. A bad value records a problem but does not keep the branch from being stored.
        for (size_t i = 1; i < tokens.size() && !is_blank_token(tokens[i]); ++i)
            read_own_branch_keyword(branch, number, tokens[i].text);
        net_.branches.push_back(branch);
        // Nodes come from branch ends alone. A well that no branch mentions therefore has no node,
        // which the solver reports when the well is a source.
        add_node(branch.start);
        add_node(branch.end);
    }

    void read_own_branch_keyword(Branch& branch, size_t number, const std::string& token) {
        size_t equals = token.find('=');
        // Without an equals sign the key is empty and matches nothing, so the token is noted as
        // ignored. Where the value is cut out further down, the position is therefore a real one.
        std::string key = standin::upper(token.substr(0, equals == std::string::npos ? 0 : equals));
        // The name and the two ends were taken by read_branch_line; FILE is accepted without a
        // note and without effect.
        if (key == "NAME" || key == "FILE" || key == "START" || key == "END") return;
        double* field = nullptr;
        if (key == "RESISTANCE")
            field = &branch.resistance;
        else if (key == "COMPRESSOR")
            field = &branch.compressor;
        else if (key == "AMBIENT")
            field = &branch.ambient;
        else if (key == "COOLING")
            field = &branch.cooling;
        else if (key == "LENGTH")
            field = &branch.length;
        else if (key == "DIAMETER")
            field = &branch.diameter;
        else if (key == "ROUGHNESS")
            field = &branch.roughness;
        else if (key == "ELEVATION")
            field = &branch.elevation;
        if (field == nullptr) {
            note(at_line(number) + "\"" + token + "\" on branch " + branch.name + " ignored");
            return;
        }
        double v;
        std::string value = standin::strip_quotes(token.substr(equals + 1));
        if (!standin::parse_number(value, v)) {
            problem(at_line(number) + key + "=" + value + " on branch " + branch.name + " is not a number");
            return;
        }
        // The 0 that means no compressor or no diameter can come only from the defaults, as the
        // file must give a ratio of at least 1 or a diameter above 0. Elevation may be negative,
        // for a branch that runs downhill.
        bool fine = key == "AMBIENT"      ? v > -273.15
                    : key == "COMPRESSOR" ? v >= 1.0
                    : key == "DIAMETER"   ? v > 0.0
                    : key == "ELEVATION"  ? std::isfinite(v)
                                          : v >= 0.0;
        if (!fine) {
            problem(at_line(number) + key + "=" + value + " on branch " + branch.name + " is out of range" +
                    (key == "COMPRESSOR" ? " (a pressure ratio of at least 1)" : "") +
                    (key == "DIAMETER" ? " (a diameter above 0)" : ""));
            return;
        }
        *field = v;
    }

    void read_units_line(size_t number, const std::vector<Token>& tokens) {
        for (const Token& t : tokens)
            if (standin::begins_with_ignoring_case(t.text, "all=")) {
                // The 4 skips "all=". The first such token decides, and a different choice of
                // units changes nothing but the log.
                std::string units = standin::upper(standin::strip_quotes(t.text.substr(4)));
                if (units != "ENG") note(at_line(number) + "output units " + units + " asked; this engine writes ENG");
                return;
            }
    }

    void add_node(const std::string& name) {
        // Names are compared without regard to case, so a node keeps the spelling of its first
        // appearance and is stored once.
        if (find_node(net_, name) < 0) net_.nodes.push_back(name);
    }

    // The source well a branch serves: its start node if that is a source, else its end node.
    int served_source(const Branch& branch) const {
        // The start comes first, so on a branch between two sources the upstream one gets the
        // keyword file's values. A sink at either end is passed over.
        for (const std::string* node : {&branch.start, &branch.end}) {
            int k = find_well(net_, *node);
            if (k >= 0 && net_.wells[k].source) return k;
        }
        return -1;
    }

    // One line of a branch keyword file; true when it was used.
    bool read_keyword_line(const Branch& branch, const std::string& path, size_t number, const std::string& line,
                           int served) {
        std::string spaced;
        // Sets every equals sign apart, so that "WCUT=30" and "WCUT = 30" both become the three
        // tokens WCUT, = and 30 that the search below expects.
        for (char c : line) spaced += c == '=' ? std::string(" = ") : std::string(1, c);
        std::vector<Token> tokens = standin::tokenize(spaced);
        if (tokens.empty()) return false;
        std::string first = standin::upper(tokens[0].text);
        std::string where = path + " line " + std::to_string(number) + ": ";
        // Accepted and counted as used, though nothing is taken from them.
        if (first == "UNITS" || first == "OVERRIDE") return true;
        if (first == "PLOT") return true;  // every branch gets its profile file
        if (first != "RATE" && first != "CONTAMINANTS" && first != "PROP") {
            note(where + "\"" + standin::trim(line) + "\" ignored");
            return false;
        }
        // Checked only for lines that carry values, so the well can be indexed below without a
        // further test.
        if (served < 0) {
            note(where + "branch " + branch.name + " serves no source; line ignored");
            return false;
        }
        Well& well = net_.wells[served];
        struct Item {
            const char* key;
            std::optional<double>* field;
            bool zero_means_unset;
        };
        // Lists what the line must contain. An item that is absent is a problem, so a RATE line
        // needs both WCUT and GOR.
        std::vector<Item> items;
        if (first == "RATE") items = {{"WCUT", &well.water_cut, false}, {"GOR", &well.gor, false}};
        if (first == "CONTAMINANTS")
            items = {{"CO2", &well.co2, false}, {"H2S", &well.h2s, false}, {"N2", &well.n2, false}};
        if (first == "PROP")
            items = {{"DOD", &well.oil_density, true},
                     {"GASSG", &well.gas_gravity, true},
                     {"WATERSG", &well.water_gravity, true}};
        for (const Item& item : items) {
            // Looks for key, sign and value in a row, at any place after the first word. In "RATE
            // WCUT = 30 GOR = 120" GOR is token 4 and its value token 6, the last of 7. A key with
            // nothing after its sign counts as missing.
            size_t k = 1;
            while (k + 2 < tokens.size() && !(standin::upper(tokens[k].text) == item.key && tokens[k + 1].text == "="))
                ++k;
            if (k + 2 >= tokens.size()) {
                std::string message = where;
                message.append("no \"").append(item.key).append(" = value\" in the ").append(first).append(" line");
                problem(message);
                return false;
            }
            double v = 0.0;
            // Three outcomes are kept apart: text that is no number fails the solve, a number that
            // is not finite leaves the field as it was, and a finite one goes on to the range
            // check.
            standin::RealText read = standin::read_real(tokens[k + 2].text, v);
            if (read == standin::RealText::bad) {
                problem(where + item.key + " = " + tokens[k + 2].text + " is not a number");
                return false;
            }
            if (read == standin::RealText::not_finite) {
                note(where + item.key + " is not a finite number; taken as not given");
                continue;
            }
            bool fine = std::string(item.key) == "WCUT" ? v >= 0.0 && v <= 100.0 : v >= 0.0;
            if (!fine) {
                problem(where + item.key + " = " + tokens[k + 2].text + " is out of range");
                return false;
            }
            if (item.zero_means_unset && v == 0.0) continue;
            *item.field = v;
        }
        return true;
    }

    // Both are borrowed from read_network, which keeps the Reader only for the length of its call.
    Network& net_;
    EngineLog& log_;
};

}  // namespace

Network read_network(const std::string& model_path, EngineLog& log) {
    Network network;
    network.model_path = model_path;
    network.directory = standin::directory_of(model_path);
    Reader reader(network, log);
    reader.read_model();
    // Keyword files and tables are read only for a model without problems. After that a problem in
    // a keyword file does not hold back the tables, so both kinds are reported together. The
    // caller must look at problems, as a network is returned in either case.
    if (!network.problems.empty()) return network;
    reader.read_keyword_files();
    reader.read_pvt_tables();
    return network;
}

// Goes through the list from the front. The reader looks here before it adds a well, so a name
// occurs once and the index stays valid while wells are only appended.
int find_well(const Network& network, const std::string& name) {
    for (size_t i = 0; i < network.wells.size(); ++i)
        if (standin::same_name(network.wells[i].name, name)) return static_cast<int>(i);
    return -1;
}

// The reader also uses this to recognise a branch that is declared twice.
int find_branch(const Network& network, const std::string& name) {
    for (size_t i = 0; i < network.branches.size(); ++i)
        if (standin::same_name(network.branches[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Takes well names as well as node names: the solver finds the place of a well in the network by
// looking up its name here.
int find_node(const Network& network, const std::string& name) {
    for (size_t i = 0; i < network.nodes.size(); ++i)
        if (standin::same_name(network.nodes[i], name)) return static_cast<int>(i);
    return -1;
}

}  // namespace oxr
