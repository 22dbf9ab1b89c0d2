// The component table and a composition's molecular weights.
#include <gtest/gtest.h>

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
        {"Salt Component", true, 58.44f},     // the last entry
        {"3-methyl hexane", true, 100.204f},
        {"methane", false, 0.0f},             // case counts
        {" Methane", false, 0.0f},            // leading blanks count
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

TEST(MolecularWeights, CountIsHeldToTheTables) {
    EXPECT_EQ(usable_count(-3), 0);
    EXPECT_EQ(usable_count(7), 7);
    EXPECT_EQ(usable_count(80), COMPONENT_CAPACITY);
}

}  // namespace
}  // namespace nx
