// The component table, a composition's molecular weights and its mass fractions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fluids/components.h"

namespace nx {
namespace {

void set_name(ComponentList& list, int32_t i, const char* name) {
    std::memset(list.names[i], ' ', COMPONENT_NAME_LENGTH);
    std::memcpy(list.names[i], name, std::strlen(name));
}

TEST(ComponentTable, NamesMatchWithCaseAndIgnoreTrailingBlanks) {
    const struct {
        const char* name;
        bool known;
        float weight;
    } rows[] = {
        {"Nitrogen", true, 28.0134f},
        {"Carbon Dioxide   ", true, 44.0099f},  // trailing blanks do not count
        {"Salt Component", true, 58.44f},       // the last entry
        {"3-methyl hexane", true, 100.204f},
        {"methane", false, 0.0f},   // case counts
        {" Methane", false, 0.0f},  // leading blanks count
        {"", false, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        float weight = -1.0f;
        EXPECT_EQ(pure_component_weight(TextView(row.name, int32_t(std::strlen(row.name))), weight), row.known);
        if (row.known) {
            EXPECT_EQ(weight, row.weight);
        }
    }
}

TEST(MolecularWeights, TableForPureComponentsManagerForTheRest) {
    ComponentList list{};
    list.count = 4;
    const char* names[] = {"Methane", "C7+", "Unknown pure", "Ethane"};
    const int8_t pure[] = {1, 0, 1, 1};
    const double manager[] = {16.0, 120.5, 77.0, 30.0};
    for (int32_t i = 0; i < 4; ++i) {
        set_name(list, i, names[i]);
        list.pure[i] = pure[i];
        list.weights[i] = manager[i];
    }
    double weights[COMPONENT_CAPACITY] = {};
    molecular_weights(list, weights);
    EXPECT_EQ(weights[0], double(16.0427f));  // the table's single-precision weight
    EXPECT_EQ(weights[1], 120.5);             // not pure: the manager's weight
    EXPECT_EQ(weights[2], 120.5);             // pure but unknown: the weight before it
    EXPECT_EQ(weights[3], double(30.0696f));

    // An unknown pure component in first place takes the manager's own weight.
    list.count = 1;
    set_name(list, 0, "Unknown pure");
    list.pure[0] = 1;
    list.weights[0] = 77.0;
    molecular_weights(list, weights);
    EXPECT_EQ(weights[0], 77.0);
}

// Methane and ethane, both flagged pure, so with the table's weights as floats
// (16.0426998, 30.0695992); the manager's weights do not count.
TEST(MoleToMass, MassFractionsFromTheWeightedMoleFractions) {
    ComponentList list{};
    list.count = 2;
    set_name(list, 0, "Methane");
    set_name(list, 1, "Ethane");
    list.pure[0] = list.pure[1] = 1;
    list.weights[0] = list.weights[1] = 99.0;
    const double nan = std::nan("");
    const struct {
        const char* why;
        double moles[2];
        bool written;
        double masses[2];
    } rows[] = {
        // 16.0427 x 0.5 / (16.0427 x 0.5 + 30.0696 x 0.5) = 0.347905, the rest 0.652095
        {"half and half", {0.5, 0.5}, true, {0.34790500959107384, 0.6520949904089262}},
        // 16.0427 x 0.25 / (16.0427 x 0.25 + 30.0696 x 0.75) = 0.150988
        {"a quarter methane", {0.25, 0.75}, true, {0.1509879881812471, 0.849012011818753}},
        {"products that sum to zero", {30.0696f, -16.0427f}, false, {-1.0, -1.0}},
        {"a fraction that is no number", {nan, 0.5}, false, {-1.0, -1.0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        double masses[3] = {-1.0, -1.0, -1.0};
        EXPECT_EQ(mole_to_mass(list, row.moles, masses), row.written);
        EXPECT_DOUBLE_EQ(masses[0], row.masses[0]);
        EXPECT_DOUBLE_EQ(masses[1], row.masses[1]);
        EXPECT_EQ(masses[2], -1.0);  // beyond the list's count
    }
}

// A count past the tables (not one the manager's reading leaves) reaches no
// weight or mass beyond them.
TEST(MoleToMass, CountPastTheTablesIsHeldToThem) {
    ComponentList list{};
    list.count = COMPONENT_CAPACITY + 5;
    for (int32_t i = 0; i < COMPONENT_CAPACITY; ++i) list.weights[i] = 2.0;
    double moles[COMPONENT_CAPACITY + 5];
    double masses[COMPONENT_CAPACITY + 5];
    for (int32_t i = 0; i < COMPONENT_CAPACITY + 5; ++i) {
        moles[i] = 1.0;
        masses[i] = -1.0;
    }
    double weights[COMPONENT_CAPACITY];
    EXPECT_EQ(molecular_weights(list, weights), COMPONENT_CAPACITY);
    EXPECT_TRUE(mole_to_mass(list, moles, masses));
    EXPECT_DOUBLE_EQ(masses[COMPONENT_CAPACITY - 1], 1.0 / COMPONENT_CAPACITY);
    EXPECT_EQ(masses[COMPONENT_CAPACITY], -1.0);
}

TEST(MolecularWeights, CountIsHeldToTheTables) {
    EXPECT_EQ(usable_count(-3), 0);
    EXPECT_EQ(usable_count(7), 7);
    EXPECT_EQ(usable_count(80), COMPONENT_CAPACITY);
}

}  // namespace
}  // namespace nx
