// The test composition manager.
#include "fake_composition_manager.h"

#include <cstring>

#include "support/test_support.h"

namespace nx::test {

namespace {

// The manager's entry points are plain functions with no context argument, so their answers and
// records live here, shared by every instance. Only one fake can be in use at a time: constructing
// a second replaces the first one's answers and clears its records.
FakeComposition composition;
std::vector<std::string> recorded;
FakeDefinition defined;
FakePvtFile written;
int32_t integer_calls = 0;

// The count reported to the caller, which may differ from the number of entries written: with
// three components and answered_count 60, a query fills three entries and reports 60. Zero is a
// real answer; only a negative value falls back to the list's size.
int32_t count_of() {
    return composition.answered_count >= 0 ? composition.answered_count : int32_t(composition.components.size());
}
// Entries a query writes, capped so that a long component list cannot run past tables of
// MXRG_MAX_COMPONENTS.
int32_t filled() {
    int32_t n = int32_t(composition.components.size());
    return n < MXRG_MAX_COMPONENTS ? n : MXRG_MAX_COMPONENTS;
}
void record(const std::string& name, int32_t a) { recorded.push_back(name + " " + std::to_string(a)); }
void record(const std::string& name, int32_t a, int32_t b) {
    recorded.push_back(name + " " + std::to_string(a) + " " + std::to_string(b));
}

void MXRG_CALL load(int32_t* handle) { record("MXRG_LOAD", *handle); }

// The property is recorded but selects nothing: a query for mole fractions gets the weights too.
void MXRG_CALL get_reals(int32_t* handle, int32_t* property, double* values, int32_t* count) {
    record("MXRG_GET_COMP_REALS_8", *handle, *property);
    for (int32_t i = 0; i < filled(); ++i) values[i] = composition.components[size_t(i)].weight;
    *count = count_of();
}

void MXRG_CALL get_strings(int32_t* handle, int32_t* property, char* names, int32_t name_len, int32_t* count) {
    record("MXRG_GET_COMP_STRINGS", *handle, *property);
    recorded.back() += " " + std::to_string(name_len);
    for (int32_t i = 0; i < filled(); ++i) {
        // Names lie end to end in fixed-width fields without terminators; at a width of 16 the
        // third starts at byte 32.
        std::string name = padded(composition.components[size_t(i)].name, size_t(name_len));
        std::memcpy(names + size_t(i) * size_t(name_len), name.data(), size_t(name_len));
    }
    *count = count_of();
}

void MXRG_CALL get_flags(int32_t* handle, int32_t* property, int8_t* flags, int32_t* count) {
    record("MXRG_GET_COMP_LOGS_1", *handle, *property);
    // True is -1 here, not 1, so callers have to test for nonzero.
    for (int32_t i = 0; i < filled(); ++i) flags[i] = composition.components[size_t(i)].pure ? int8_t(-1) : 0;
    *count = count_of();
}

void MXRG_CALL get_definition(int32_t* handle, int32_t* capacity, int32_t* a1, int32_t* a2, char* t, int32_t t_len,
                              int32_t* f, double* d1, double* d2, double* d3, double* d4, double* d5, double* d6,
                              double* d7, int32_t* e) {
    record("MXRG_GETCOMPA", *handle, *capacity);
    recorded.back() += " " + std::to_string(t_len);
    *a1 = count_of();
    *a2 = 71;
    std::string title = padded("FAKE FLUID", size_t(t_len));
    std::memcpy(t, title.data(), size_t(t_len));
    for (int32_t i = 0; i < 13; ++i) f[i] = 100 + i;
    double* tables[] = {d1, d2, d3, d4, d5, d6, d7};
    // Each value tells its table and position, so a mix-up shows: the fifth entry of d3 is 3004.
    // The tables are filled to MXRG_MAX_COMPONENTS whatever capacity says, so the caller's arrays
    // must be that long.
    for (int32_t k = 0; k < 7; ++k)
        for (int32_t i = 0; i < MXRG_MAX_COMPONENTS; ++i) tables[k][i] = (k + 1) * 1000.0 + i;
    *e = 81;
}

void MXRG_CALL get_integer(int32_t* handle, int32_t* property, int32_t* value) {
    record("MXRG_GET_COMP_INT", *handle, *property);
    // Each answer differs, so that the test sees which goes where.
    *value = 11 + integer_calls++;
}

void MXRG_CALL define(int32_t* capacity, int32_t* a1, int32_t* a2, int32_t* b2, int32_t* b1, char* t, int32_t t_len,
                      int32_t* f, double* d1, double* d2, double* d3, double* d4, double* d5, double* d6, double* unset,
                      double* mass_fractions, int32_t* handle, int32_t* c, char* s, int32_t s_len, int32_t* e) {
    record("MXRG_DEFCOMPB", *handle);
    // Copied before the handle is overwritten below, so handle_in keeps what the caller passed.
    // The values follow the order of FakeDefinition's members; the leading ones are all int32_t,
    // so a swap would compile unnoticed.
    defined = FakeDefinition{*capacity,
                             *a1,
                             *a2,
                             *b2,
                             *b1,
                             *c,
                             *e,
                             *handle,
                             std::string(t, size_t(t_len)),
                             std::vector<int32_t>(f, f + 13),
                             {*d1, *d2, *d3, *d4, *d5, *d6},
                             std::vector<double>(unset, unset + MXRG_MAX_COMPONENTS),
                             std::vector<double>(mass_fractions, mass_fractions + MXRG_MAX_COMPONENTS),
                             std::string(s, size_t(s_len))};
    *handle = composition.defined_handle;
}

void MXRG_CALL write_pvt_file(int32_t* handle, char* path, int32_t path_len, int32_t* np, int32_t* nt, float* pressures,
                              float* temperatures, char* s, int32_t s_len, int32_t* c, int32_t* e) {
    record("MXRG_PVTFILE", *handle);
    written = FakePvtFile{*handle,
                          *np,
                          *nt,
                          *c,
                          *e,
                          std::string(path, size_t(path_len)),
                          std::vector<float>(pressures, pressures + *np),
                          std::vector<float>(temperatures, temperatures + *nt),
                          std::string(s, size_t(s_len))};
    std::string file = trimmed(TextView(path, path_len));
    // "/tmp/a.pvt" and "C:/a.pvt" count as absolute; "a.pvt" is recorded but creates no file in
    // the working directory.
    bool absolute = !file.empty() && (file[0] == '/' || (file.size() > 2 && file[1] == ':'));
    if (absolute) write_file(file, "");
}

}  // namespace

FakeCompositionManager::FakeCompositionManager(const FakeComposition& answers) {
    composition = answers;
    recorded.clear();
    defined = FakeDefinition{};
    written = FakePvtFile{};
    integer_calls = 0;
    // Installed last, once the answers are in place and the previous fake's records are gone.
    set_composition_manager(
        {load, get_reals, get_strings, get_flags, get_definition, get_integer, define, write_pvt_file});
}

// Records outlive the fake until the next one is constructed.
FakeCompositionManager::~FakeCompositionManager() { reset_composition_manager(); }

std::vector<std::string> FakeCompositionManager::calls() const { return recorded; }
// The reference is to the shared record, so a later define call changes what it shows; calls()
// returns a copy instead.
const FakeDefinition& FakeCompositionManager::definition() const { return defined; }
const FakePvtFile& FakeCompositionManager::pvt_file() const { return written; }

}  // namespace nx::test
