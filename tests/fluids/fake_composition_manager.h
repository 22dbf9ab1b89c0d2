// A composition manager for tests: answers from a component list the test
// sets, records every call with the arguments that matter, and writes an
// empty PVT file where it is asked to (absolute paths only).
#pragma once

#include <string>
#include <vector>

#include "fluids/composition_manager.h"

namespace nx::test {

struct FakeComponent {
    std::string name;
    bool pure;
    double weight;
};

struct FakeComposition {
    std::vector<FakeComponent> components;
    int32_t answered_count = -1;   // the count the queries give back; -1: the list's size
    int32_t defined_handle = 555;  // the handle MXRG_DEFCOMPB gives back
};

// One call as recorded: its name and its arguments as text ("MXRG_LOAD 42").
struct FakeCall {
    std::string text;
};

// What MXRG_DEFCOMPB and MXRG_PVTFILE were given.
struct FakeDefinition {
    int32_t capacity, a1, a2, b2, b1, c, e, handle_in;
    std::string title;
    std::vector<int32_t> words;
    std::vector<double> first_of_each_table;  // D1(1) .. D6(1)
    std::vector<double> unset;
    std::vector<double> mass_fractions;
    std::string settings;
};
struct FakePvtFile {
    int32_t handle, pressure_points, temperature_points, c, e;
    std::string path;  // the whole 250-character field
    std::vector<float> pressures, temperatures;
    std::string settings;
};

// Installs the fake with the composition it answers for (every handle); the
// real composition manager comes back when the fake goes.
class FakeCompositionManager {
public:
    explicit FakeCompositionManager(const FakeComposition& composition);
    ~FakeCompositionManager();

    std::vector<std::string> calls() const;
    const FakeDefinition& definition() const;
    const FakePvtFile& pvt_file() const;
};

}  // namespace nx::test
