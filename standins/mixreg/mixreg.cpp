// Stand-in composition manager: keeps fluid compositions under integer handles,
// defines new ones from mass fractions and writes PVT table files. Portable code.
#include "fluids/mixreg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fluid_catalogue.h"
#include "pvt_table.h"
#include "standin_text.h"

namespace {

using standin::Component;

// Serves fluid compositions by integer handle to a host that calls plain exported functions.
// Handles resolve through one lookup, which searches the built-in catalogue fluids and then the
// compositions defined at run time. To define a new one, a caller fetches a definition with
// MXRG_GETCOMPA, passes it with new mass fractions to MXRG_DEFCOMPB, and can then hand the
// returned handle to MXRG_PVTFILE. The exported functions share the state below under one lock,
// and failures go to the handler set by MXRG_ERR_INIT, so that call belongs first.
struct Composition {
    int32_t handle;
    std::string title;
    // The order matters: index i here is entry i in the arrays the exported functions fill or
    // read.
    std::vector<Component> components;
};

// Error codes handed to the error handler.
enum ErrorCode : int32_t {
    UNKNOWN_HANDLE = 1,
    UNKNOWN_PROPERTY = 2,
    CAPACITY_TOO_SMALL = 3,
    BAD_DEFINITION = 4,
    BAD_FRACTIONS = 5,
    BAD_GRID = 6,
    FILE_NOT_WRITTEN = 7,
    UNKNOWN_OPTION = 8,
    TOO_MANY_COMPOSITIONS = 9,
};
constexpr int32_t ERROR_SEVERITY = 4;
constexpr int32_t MESSAGE_LINE_LENGTH = 80;
// Definitions are kept until the process ends, so this bounds both the memory used and the range
// of handles given out.
constexpr size_t MAX_DEFINED = 100000;
// First word of the definition that MXRG_GETCOMPA hands out ("MXRG").
constexpr int32_t DEFINITION_MARK = 0x4D585247;
constexpr int32_t DEFINITION_WORDS = 13;

// Each getter accepts one or two of these numbers and reports the others as unknown, even those
// that belong to another getter.
enum Property : int32_t {
    MOLECULAR_WEIGHTS = 25,
    PURE_FLAGS = 30,
    MOLE_FRACTIONS = 32,
    NAMES = 51,
    COMPONENT_COUNT = 64,
    COMPOSITION_KIND = 67,
};

// Recursive because report runs the handler while an exported function holds the lock: a handler
// that calls back into these functions on the same thread would deadlock on a plain mutex.
std::recursive_mutex state_lock;
MxrgErrorHandler error_handler = nullptr;
// Append only: a composition's position gives its handle, so removing or reordering entries would
// make handles already given out name other fluids.
std::vector<Composition> defined;
int32_t loaded_handle = 0;
std::string engine_program;
int32_t option_20 = 0;

Composition from_catalogue(const standin::Fluid& fluid) { return {fluid.handle, fluid.title, fluid.components}; }

// The composition under a handle, or nullptr. Catalogue fluids are built once.
const Composition* find(int32_t handle) {
    static const std::vector<Composition> built_in = [] {
        std::vector<Composition> list;
        for (const standin::Fluid& fluid : standin::catalogue()) list.push_back(from_catalogue(fluid));
        return list;
    }();
    // Catalogue fluids are searched one by one, since their handles need not be consecutive.
    for (const Composition& c : built_in)
        if (c.handle == handle) return &c;
    // Defined fluids are found by position: FIRST_DEFINED_HANDLE + 2 is defined[2]. The lower
    // bound is tested first, so the subtraction cannot go negative before the cast to size_t. The
    // pointer returned stays good only until the next push_back, which may move the entries.
    if (handle >= standin::FIRST_DEFINED_HANDLE &&
        static_cast<size_t>(handle - standin::FIRST_DEFINED_HANDLE) < defined.size())
        return &defined[static_cast<size_t>(handle - standin::FIRST_DEFINED_HANDLE)];
    return nullptr;
}

// Hands one error to the registered handler: the routine, a code, a severity
// above 3 and one message line. Without a handler errors go nowhere.
void report(const char* routine, int32_t code, const std::string& message) {
    MxrgErrorHandler handler = error_handler;
    if (handler == nullptr) return;
    std::string line = "MXRG_ERROR: " + std::string(routine) + ": " + message;
    // Cuts or pads to exactly 80 characters. For MXRG_GETCOMPA the prefix takes 12 + 13 + 2 = 27,
    // which leaves 53 for the message, so the telling part should come early.
    line.resize(MESSAGE_LINE_LENGTH, ' ');
    int32_t severity = ERROR_SEVERITY;
    int32_t line_count = 1;
    static const char tag[] = "MXRG";
    // The code, severity, line count and line are locals of this call, so a handler must copy what
    // it wants to keep.
    handler(routine, static_cast<int32_t>(std::strlen(routine)), &code, &severity, tag, 4, line.data(),
            MESSAGE_LINE_LENGTH, &line_count, tag, 0);
}

int32_t handle_of(const int32_t* handle) { return handle != nullptr ? *handle : 0; }

// The composition of the handle, or nullptr after reporting an unknown handle.
const Composition* known(const char* routine, const int32_t* handle) {
    // A null handle is looked up as 0.
    const Composition* c = find(handle_of(handle));
    if (c == nullptr)
        report(routine, UNKNOWN_HANDLE, "unknown composition handle " + std::to_string(handle_of(handle)));
    return c;
}

// A routine that knows a single property passes it twice. A null property counts as 0 and is
// reported, so after a true result callers may dereference the pointer.
bool property_is(const char* routine, const int32_t* property, int32_t expected_a, int32_t expected_b) {
    int32_t p = property != nullptr ? *property : 0;
    if (p == expected_a || p == expected_b) return true;
    report(routine, UNKNOWN_PROPERTY, "unknown property " + std::to_string(p));
    return false;
}

// Output arguments are optional for the caller. This also writes error codes and other single
// integers, not just counts.
void set_count(int32_t* count, int32_t value) {
    if (count != nullptr) *count = value;
}

// Incoming text is measured by its length argument, not by a terminator; null or a length of zero
// or less gives an empty string.
std::string text_of(const char* text, int32_t length) {
    if (text == nullptr || length <= 0) return std::string();
    return standin::trim_right(std::string(text, static_cast<size_t>(length)));
}

void write_text(char* field, int32_t length, const std::string& value) {
    if (field == nullptr || length <= 0) return;
    // A value longer than the field is cut: METHANE in a field of 3 becomes MET, and in a field of
    // 8 it is followed by one blank.
    size_t n = value.size() < static_cast<size_t>(length) ? value.size() : static_cast<size_t>(length);
    value.copy(field, n);  // a blank-padded field: no terminator
    std::memset(field + n, ' ', static_cast<size_t>(length) - n);
}

// Clears the first entries of a caller's array, no more than it said it holds.
void clear_entries(double* values, int32_t capacity) {
    if (values == nullptr) return;
    // Both bounds count: an overstated capacity stops at MXRG_MAX_COMPONENTS, and a negative one
    // clears nothing.
    for (int32_t i = 0; i < capacity && i < MXRG_MAX_COMPONENTS; ++i) values[i] = 0.0;
}

// The mean molecular weight when the mole fractions add up to 1, and the divisor that turns mole
// fractions into mass fractions in MXRG_GETCOMPA.
double molar_mass_sum(const Composition& c) {
    double sum = 0.0;
    for (const Component& k : c.components) sum += k.mole_fraction * k.molecular_weight;
    return sum;
}

int32_t kind_of(const Composition& c) {
    for (const Component& k : c.components)
        if (!k.pure) return 2;  // an oil: it has pseudo-components
    return 1;
}

// Component order counts but the title does not. Weights must match exactly because they are
// copied through, while mole fractions come from divisions and get a small tolerance.
bool same_composition(const Composition& a, const Composition& b) {
    if (a.components.size() != b.components.size()) return false;
    for (size_t i = 0; i < a.components.size(); ++i) {
        const Component &x = a.components[i], &y = b.components[i];
        if (x.name != y.name || x.pure != y.pure || x.molecular_weight != y.molecular_weight ||
            std::fabs(x.mole_fraction - y.mole_fraction) > 1e-12)
            return false;
    }
    return true;
}

}  // namespace

extern "C" {

MXRG_API void MXRG_CALL MXRG_ERR_INIT(MxrgErrorHandler handler) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    error_handler = handler;
}

MXRG_API void MXRG_CALL MXRG_SETMXRGA_STRING(int32_t* option, const char* text, int32_t text_len) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    if (option != nullptr && *option == 31) {
        engine_program = text_of(text, text_len);
        return;
    }
    report("MXRG_SETMXRGA_STRING", UNKNOWN_OPTION, "unknown option " + std::to_string(option ? *option : 0));
}

MXRG_API void MXRG_CALL MXRG_SETMXRGA(int32_t* option, int32_t* value) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    if (option != nullptr && *option == 20 && value != nullptr) {
        option_20 = *value;
        return;
    }
    report("MXRG_SETMXRGA", UNKNOWN_OPTION, "unknown option " + std::to_string(option ? *option : 0));
}

MXRG_API void MXRG_CALL MXRG_LOAD(int32_t* handle) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    // A failed load leaves the earlier loaded handle in place.
    if (known("MXRG_LOAD", handle) != nullptr) loaded_handle = *handle;
}

MXRG_API void MXRG_CALL MXRG_GET_COMP_REALS_8(int32_t* handle, int32_t* property, double* values, int32_t* count) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    // Zeroed before any check, so a caller sees a count of 0 on every early return.
    set_count(count, 0);
    const Composition* c = known("MXRG_GET_COMP_REALS_8", handle);
    if (c == nullptr || !property_is("MXRG_GET_COMP_REALS_8", property, MOLE_FRACTIONS, MOLECULAR_WEIGHTS) ||
        values == nullptr)
        return;
    // There is no capacity argument: the caller's array must hold every component, a number
    // MXRG_GET_COMP_INT gives under COMPONENT_COUNT.
    for (size_t i = 0; i < c->components.size(); ++i)
        values[i] = *property == MOLE_FRACTIONS ? c->components[i].mole_fraction : c->components[i].molecular_weight;
    set_count(count, static_cast<int32_t>(c->components.size()));
}

MXRG_API void MXRG_CALL MXRG_GET_COMP_STRINGS(int32_t* handle, int32_t* property, char* names, int32_t name_len,
                                              int32_t* count) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    set_count(count, 0);
    const Composition* c = known("MXRG_GET_COMP_STRINGS", handle);
    if (c == nullptr || !property_is("MXRG_GET_COMP_STRINGS", property, NAMES, NAMES) || names == nullptr) return;
    if (name_len <= 0) {
        report("MXRG_GET_COMP_STRINGS", CAPACITY_TOO_SMALL, "name length " + std::to_string(name_len));
        return;
    }
    // Names are packed at a fixed width without terminators: with name_len 16 the third name
    // starts at byte 32.
    for (size_t i = 0; i < c->components.size(); ++i)
        write_text(names + i * static_cast<size_t>(name_len), name_len, c->components[i].name);
    set_count(count, static_cast<int32_t>(c->components.size()));
}

MXRG_API void MXRG_CALL MXRG_GET_COMP_LOGS_1(int32_t* handle, int32_t* property, int8_t* flags, int32_t* count) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    set_count(count, 0);
    const Composition* c = known("MXRG_GET_COMP_LOGS_1", handle);
    if (c == nullptr || !property_is("MXRG_GET_COMP_LOGS_1", property, PURE_FLAGS, PURE_FLAGS) || flags == nullptr)
        return;
    // True is -1, which has every bit set, and false is 0.
    for (size_t i = 0; i < c->components.size(); ++i) flags[i] = c->components[i].pure ? int8_t(-1) : int8_t(0);
    set_count(count, static_cast<int32_t>(c->components.size()));
}

// Hands out a composition as a definition that MXRG_DEFCOMPB accepts back. The arrays d1 to d4
// receive mole fractions, molecular weights, pure flags and mass fractions; d5 to d7 stay zero.
MXRG_API void MXRG_CALL MXRG_GETCOMPA(int32_t* handle, int32_t* capacity, int32_t* a1, int32_t* a2, char* t,
                                      int32_t t_len, int32_t* f, double* d1, double* d2, double* d3, double* d4,
                                      double* d5, double* d6, double* d7, int32_t* e) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    int32_t room = capacity != nullptr ? *capacity : 0;
    set_count(a1, 0);
    set_count(a2, 0);
    set_count(e, 0);
    // The caller's f must hold all 13 words, though only the first four get values.
    if (f != nullptr)
        for (int32_t i = 0; i < DEFINITION_WORDS; ++i) f[i] = 0;
    // Cleared before the handle and capacity are checked, so a failed call leaves zeros rather
    // than old values.
    for (double* d : {d1, d2, d3, d4, d5, d6, d7}) clear_entries(d, room);
    write_text(t, t_len, std::string());
    const Composition* c = known("MXRG_GETCOMPA", handle);
    if (c == nullptr) {
        set_count(e, UNKNOWN_HANDLE);
        return;
    }
    int32_t n = static_cast<int32_t>(c->components.size());
    // Tested before anything is filled: a composition is handed out whole or not at all.
    if (room < n) {
        report("MXRG_GETCOMPA", CAPACITY_TOO_SMALL,
               "capacity " + std::to_string(room) + " for " + std::to_string(n) + " components");
        set_count(e, CAPACITY_TOO_SMALL);
        return;
    }
    set_count(a1, n);
    set_count(a2, c->handle);
    write_text(t, t_len, c->title);
    if (f != nullptr) {
        f[0] = DEFINITION_MARK;
        f[1] = c->handle;
        f[2] = n;
        f[3] = kind_of(*c);
    }
    double total = molar_mass_sum(*c);
    for (int32_t i = 0; i < n; ++i) {
        const Component& k = c->components[static_cast<size_t>(i)];
        if (d1) d1[i] = k.mole_fraction;
        if (d2) d2[i] = k.molecular_weight;
        if (d3) d3[i] = k.pure ? 1.0 : 0.0;
        // Two components of 0.5 each with weights 16 and 44 give a total of 30, so mass fractions
        // of 8/30 = 0.267 and 22/30 = 0.733.
        if (d4) d4[i] = total > 0.0 ? k.mole_fraction * k.molecular_weight / total : 0.0;
    }
}

MXRG_API void MXRG_CALL MXRG_GET_COMP_INT(int32_t* handle, int32_t* property, int32_t* value) {
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    set_count(value, 0);
    const Composition* c = known("MXRG_GET_COMP_INT", handle);
    if (c == nullptr || !property_is("MXRG_GET_COMP_INT", property, COMPONENT_COUNT, COMPOSITION_KIND)) return;
    set_count(value, *property == COMPONENT_COUNT ? static_cast<int32_t>(c->components.size()) : kind_of(*c));
}

// Defines a composition from a base fluid's definition (f and the weights in d2) and new mass
// fractions. Everything is checked before the list is touched, so a failed call adds nothing.
MXRG_API void MXRG_CALL MXRG_DEFCOMPB(int32_t* capacity, int32_t* a1, int32_t* a2, int32_t* b2, int32_t* b1, char* t,
                                      int32_t t_len, int32_t* f, double* d1, double* d2, double* d3, double* d4,
                                      double* d5, double* d6, double* unset, double* mass_fractions, int32_t* handle,
                                      int32_t* c, char* s, int32_t s_len, int32_t* e) {
    (void)a2, (void)d1, (void)d3, (void)d4, (void)d5, (void)d6, (void)unset, (void)c, (void)s, (void)s_len;
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    const char* routine = "MXRG_DEFCOMPB";
    // Each failure leaves the same result: an error reported, handle 0 and the code in e.
    auto fail = [&](int32_t code, const std::string& message) {
        report(routine, code, message);
        if (handle != nullptr) *handle = 0;
        set_count(e, code);
    };
    // A missing count becomes -1, which the check below rejects.
    int32_t n = a1 != nullptr ? *a1 : -1;
    int32_t room = capacity != nullptr ? *capacity : 0;
    if (n < 1 || room < n)
        return fail(CAPACITY_TOO_SMALL,
                    "capacity " + std::to_string(room) + " for " + std::to_string(n) + " components");
    // The mark and the count are verified before f[1] is used as the base handle.
    if (f == nullptr || f[0] != DEFINITION_MARK || f[2] != n || d2 == nullptr || mass_fractions == nullptr)
        return fail(BAD_DEFINITION, "the definition does not come from MXRG_GETCOMPA");
    const Composition* base = find(f[1]);
    if (base == nullptr) return fail(UNKNOWN_HANDLE, "unknown composition handle " + std::to_string(f[1]));
    // b1 and b2 are optional, but must agree with the count when given.
    if (static_cast<int32_t>(base->components.size()) != n || (b1 != nullptr && *b1 != n) ||
        (b2 != nullptr && *b2 != n))
        return fail(BAD_DEFINITION, "component counts disagree");

    // Mass fractions to mole fractions with the definition's weights.
    double moles = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double w = mass_fractions[i], m = d2[i];
        if (!std::isfinite(w) || w < 0.0)
            return fail(BAD_FRACTIONS, "mass fraction " + std::to_string(i + 1) + " is not valid");
        // Written as a negated comparison so that NaN fails too; a zero weight would otherwise
        // divide by zero.
        if (!(m > 0.0) || !std::isfinite(m))
            return fail(BAD_DEFINITION, "molecular weight " + std::to_string(i + 1) + " is not valid");
        // Masses of 0.5 and 0.5 with weights 16 and 32 give 0.03125 + 0.015625 = 0.046875 moles,
        // so mole fractions of 2/3 and 1/3. Dividing by this sum normalizes, so 50 and 50 give the
        // same result.
        moles += w / m;
    }
    if (!(moles > 0.0)) return fail(BAD_FRACTIONS, "the mass fractions are all zero");

    // Names and pure flags come from the base fluid; the loop below replaces the weights and
    // fractions.
    Composition made{0, text_of(t, t_len), base->components};
    if (made.title.empty()) made.title = base->title;
    for (int32_t i = 0; i < n; ++i) {
        Component& k = made.components[static_cast<size_t>(i)];
        k.molecular_weight = d2[i];
        k.mole_fraction = mass_fractions[i] / d2[i] / moles;
    }
    // The same fluid defined again keeps its handle, so a steady coupling does not pile up compositions.
    for (const Composition& existing : defined)
        if (same_composition(existing, made)) {
            *handle = existing.handle;
            set_count(e, 0);
            return;
        }
    // Checked after the search, so a fluid already defined still gets its handle when the list is
    // full.
    if (defined.size() >= MAX_DEFINED) return fail(TOO_MANY_COMPOSITIONS, "no room for another composition");
    // The size before the push is the new entry's index, which is what find relies on.
    made.handle = standin::FIRST_DEFINED_HANDLE + static_cast<int32_t>(defined.size());
    defined.push_back(made);
    if (handle != nullptr) *handle = made.handle;
    set_count(e, 0);
}

// Writes a table over a pressure and temperature grid for one composition. Failures reach the
// caller through the error handler alone; e is not set.
MXRG_API void MXRG_CALL MXRG_PVTFILE(int32_t* handle, char* path, int32_t path_len, int32_t* np, int32_t* nt,
                                     float* pressures, float* temperatures, char* s, int32_t s_len, int32_t* c,
                                     int32_t* e) {
    (void)c, (void)e;
    std::lock_guard<std::recursive_mutex> hold(state_lock);
    const char* routine = "MXRG_PVTFILE";
    const Composition* composition = known(routine, handle);
    if (composition == nullptr) return;
    int32_t n_p = np != nullptr ? *np : 0, n_t = nt != nullptr ? *nt : 0;
    // The counts are checked before the arrays are read; at most 100 x 100 points are accepted.
    if (n_p < 1 || n_p > 100 || n_t < 1 || n_t > 100 || pressures == nullptr || temperatures == nullptr)
        return report(routine, BAD_GRID, "grid of " + std::to_string(n_p) + " x " + std::to_string(n_t) + " points");
    standin::PvtTable table;
    for (int32_t i = 0; i < n_p; ++i) table.pressures.push_back(pressures[i]);
    for (int32_t i = 0; i < n_t; ++i) table.temperatures.push_back(temperatures[i]);
    // The negated test also rejects NaN, and infinity is refused separately.
    for (double v : table.pressures)
        if (!(v > 0.0) || !std::isfinite(v)) return report(routine, BAD_GRID, "a pressure is not positive");
    for (double v : table.temperatures)
        if (!(v > 0.0) || !std::isfinite(v)) return report(routine, BAD_GRID, "a temperature is not positive");
    std::string file = text_of(path, path_len);
    if (file.empty()) return report(routine, FILE_NOT_WRITTEN, "blank file path");
    table.handle = composition->handle;
    table.title = text_of(s, s_len);
    if (table.title.empty()) table.title = composition->title;
    table.components = composition->components;
    // Needs the grid and components already in the table, so it comes after they are filled and
    // before the write.
    standin::tabulate(table);
    if (!standin::write_pvt_table(file, table)) report(routine, FILE_NOT_WRITTEN, "cannot write " + file);
}

}  // extern "C"
