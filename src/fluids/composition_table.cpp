// The compositions NXGET reports, fetched once per calculation. Portable code:
// the composition manager is reached through its call table.
#include "fluids/composition_table.h"

#include <cstring>

#include "cycle/calculation_cycle.h"
#include "fluids/composition_manager.h"
#include "model/scanner.h"
#include "readers/solution_reader.h"

namespace nx {

namespace {

// The solution names one handle per branch, so a calculation has no more.
constexpr int32_t TABLE_CAPACITY = LIST_CAPACITY;
constexpr int32_t BUCKET_COUNT = 2 * TABLE_CAPACITY;  // a power of two

// Written into the fractions before they are asked for: an entry that still
// holds it was not written. A NaN of a payload of its own.
constexpr uint64_t UNWRITTEN = 0x7ff4c0ffee5eed01ull;

// Entries in the order they were fetched; the buckets hold entry position + 1
// by the handle, probed linearly, 0 for none. Host thread only.
TapComposition COMPOSITIONS[TABLE_CAPACITY];
int16_t BUCKETS[BUCKET_COUNT];
int32_t entry_count = 0;
// What the entries were fetched under: the calculation (each one asks anew,
// whatever it gave), the solution tables and the manager's calls.
uint32_t calculation_seen = 0, solution_seen = 0, manager_seen = 0;
// A table full (it cannot be, one handle a branch) fetches here every time.
TapComposition spare;

int32_t bucket_of(int32_t handle) { return int32_t((uint32_t(handle) * 2654435761u) >> 22) & (BUCKET_COUNT - 1); }

void clear_table() {
    std::memset(BUCKETS, 0, sizeof BUCKETS);
    entry_count = 0;
    calculation_seen = calculation_number();
    solution_seen = solution_generation();
    manager_seen = composition_manager_generation();
}

Contaminant contaminant_named(TextView name, bool& named) {
    named = true;
    if (name.same_as("Carbon Dioxide")) return Contaminant::co2;
    if (name.same_as("H2S")) return Contaminant::h2s;
    if (name.same_as("Nitrogen")) return Contaminant::n2;
    named = false;
    return Contaminant::co2;
}

// For each contaminant the last of the first count components named so.
void find_contaminants(const ComponentList& list, int32_t count, int8_t (&found)[CONTAMINANT_COUNT]) {
    for (int8_t& index : found) index = -1;
    for (int32_t i = 0; i < count; ++i) {
        bool named = false;
        const Contaminant contaminant = contaminant_named(list.name(i), named);
        if (named) found[int32_t(contaminant)] = int8_t(i);
    }
}

bool names_given(const ComponentList& list) {
    for (int32_t i = 0; i < list.count; ++i)
        if (!list.name(i).is_blank()) return true;
    return false;
}

// The mole fractions straight from the manager, with a note of which it wrote.
void fetch_mole_fractions(int32_t& handle, TapComposition& entry) {
    for (double& fraction : entry.mole_fractions) std::memcpy(&fraction, &UNWRITTEN, sizeof fraction);
    int32_t property = PROPERTY_MOLE_FRACTIONS;
    int32_t count = 0;
    composition_manager().get_reals(&handle, &property, entry.mole_fractions, &count);
    entry.written = 0;
    for (int32_t i = 0; i < COMPONENT_CAPACITY; ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, &entry.mole_fractions[i], sizeof bits);
        if (bits != UNWRITTEN) entry.written |= uint64_t(1) << i;
    }
}

// The queries in the order NXGET has always made them: load for a well or a
// node, the fractions and the names under the handle as loading left it, then
// the flags and weights under the handle as given.
void fetch(int32_t handle, bool load, TapComposition& entry) {
    static ComponentList list;  // host thread only
    entry.handle = handle;
    entry.loaded = load;
    int32_t asked = handle;
    if (load) composition_manager().load(&asked);
    fetch_mole_fractions(asked, entry);
    read_component_names(asked, list);
    find_contaminants(list, list.count, entry.by_volume);
    entry.composition_route = list.count >= 1 && names_given(list);
    entry.weight_count = 0;
    entry.masses_known = false;
    entry.has_masses = false;
    for (int8_t& index : entry.by_mass) index = -1;
    if (!entry.composition_route) return;

    read_component_weights(handle, list);
    entry.weight_count = molecular_weights(list, entry.weights);
    find_contaminants(list, entry.weight_count, entry.by_mass);
    const uint64_t needed = (uint64_t(1) << entry.weight_count) - 1;  // at most 50 components
    entry.masses_known = (entry.written & needed) == needed;
    if (entry.masses_known)
        entry.has_masses = mole_to_mass(entry.weights, entry.weight_count, entry.mole_fractions, entry.mass_fractions);
}

}  // namespace

const TapComposition& tap_composition(int32_t handle, bool load) {
    if (calculation_seen != calculation_number() || solution_seen != solution_generation() ||
        manager_seen != composition_manager_generation())
        clear_table();
    int32_t bucket = bucket_of(handle);
    for (; BUCKETS[bucket] != 0; bucket = (bucket + 1) & (BUCKET_COUNT - 1)) {
        TapComposition& entry = COMPOSITIONS[BUCKETS[bucket] - 1];
        if (entry.handle != handle) continue;
        if (load && !entry.loaded) fetch(handle, load, entry);
        return entry;
    }
    if (entry_count == TABLE_CAPACITY) {
        fetch(handle, load, spare);
        return spare;
    }
    TapComposition& entry = COMPOSITIONS[entry_count++];
    BUCKETS[bucket] = int16_t(entry_count);
    fetch(handle, load, entry);
    return entry;
}

void forget_compositions() { clear_table(); }

}  // namespace nx
