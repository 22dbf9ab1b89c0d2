// The component table, a composition's component list and its mass fractions.
// Portable code: the composition manager is reached through its call table.
#include "fluids/components.h"

#include <cmath>
#include <cstring>

#include "fluids/composition_manager.h"

namespace nx {

namespace {

// Turns a composition's mole fractions into mass fractions, using molecular weights from a
// built-in table or from the composition manager. The two read functions each fill their own part
// of a ComponentList through the manager's calls, and each overwrites its count. Both must have
// run before the weights are worked out, because components flagged as pure are looked up by name
// while the others keep the manager's weight.
struct PureComponent {
    TextView name;
    float weight;
};

// Rows are found by name, so their order does not matter here. A row beyond COMPONENT_TABLE_SIZE
// does not compile, so the size has to grow with the table.
const PureComponent COMPONENT_TABLE[COMPONENT_TABLE_SIZE] = {
    {"Nitrogen", 28.0134f},
    {"H2S", 34.0758f},
    {"Carbon Dioxide", 44.0099f},
    {"Methane", 16.0427f},
    {"Ethane", 30.0696f},
    {"Propane", 44.0965f},
    {"Isobutane", 58.1234f},
    {"Butane", 58.1234f},
    {"Isopentane", 72.1503f},
    {"Pentane", 72.1503f},
    {"Hexane", 86.1772f},
    {"Heptane", 100.2041f},
    {"Octane", 114.231f},
    {"Nonane", 128.2579f},
    {"Decane", 142.2848f},
    {"Undecane", 156.3117f},
    {"Dodecane", 170.3386f},
    {"Tridecane", 184.3655f},
    {"Tetradecane", 198.3924f},
    {"Pentadecane", 212.4193f},
    {"Hexadecane", 226.4462f},
    {"Heptadecane", 240.4731f},
    {"Octadecane", 254.5f},
    {"Nonadecane", 268.5269f},
    {"Eicosane", 282.5538f},
    {"Benzene", 78.114f},
    {"Toluene", 92.1409f},
    {"Ethylbenzene", 106.1678f},
    {"O-Xylene", 106.1678f},
    {"P-Xylene", 106.1678f},
    {"M-Xylene", 106.1678f},
    {"Ammonia", 17.0306f},
    {"Carbon Monoxide", 28.0105f},
    {"Hydrogen", 2.0158f},
    {"Argon", 39.948f},
    {"Ethene", 28.0538f},
    {"Oxygen", 31.9988f},
    {"Helium", 4.0026f},
    {"Methylcyclopentane", 84.1613f},
    {"Cyclopentane", 70.1345f},
    {"2,2-Dimethylpropane", 72.1503f},
    {"Cyclohexane", 84.1614f},
    {"3-methyl hexane", 100.204f},
    {"Water", 18.0152f},
    {"Methanol", 32.0421f},
    {"Ethylene Glycol", 62.0684f},
    {"Diethylene Glycol", 106.1216f},
    {"Triethylene Glycol", 150.1748f},
    {"Salt Component", 58.44f},
};

}  // namespace

// Leaves weight untouched when the name is not in the table.
bool pure_component_weight(TextView name, float& weight) {
    for (const PureComponent& entry : COMPONENT_TABLE) {
        if (!entry.name.same_as(name)) continue;
        weight = entry.weight;
        return true;
    }
    return false;
}

// Keeps a count within 0 to COMPONENT_CAPACITY, so loops over the fixed arrays stay in bounds: -1
// gives 0.
int32_t usable_count(int32_t count) {
    if (count < 0) return 0;
    return count < COMPONENT_CAPACITY ? count : COMPONENT_CAPACITY;
}

int32_t molecular_weights(const ComponentList& list, double (&weights)[COMPONENT_CAPACITY]) {
    int32_t n = usable_count(list.count);
    for (int32_t i = 0; i < n; ++i) {
        float table_weight = 0.0f;
        // A pure component missing from the table takes the weight resolved just before it: after
        // Methane it gets 16.0427. In first place it falls back to the manager's weight.
        if (!is_set(list.pure[i]))
            weights[i] = list.weights[i];
        else if (pure_component_weight(list.name(i), table_weight))
            weights[i] = static_cast<double>(table_weight);
        else
            weights[i] = i > 0 ? weights[i - 1] : list.weights[i];
    }
    return n;
}

void read_component_weights(int32_t handle, ComponentList& list) {
    const CompositionManagerCalls& manager = composition_manager();
    std::memset(list.pure, 0, sizeof list.pure);
    for (double& weight : list.weights) weight = 0.0;
    int32_t property = PROPERTY_PURE_FLAGS;
    int32_t count = 0;
    manager.get_flags(&handle, &property, list.pure, &count);
    property = PROPERTY_MOLECULAR_WEIGHTS;
    count = 0;
    manager.get_reals(&handle, &property, list.weights, &count);
    // Only the count from the weights call is kept; the one from the flags call is dropped.
    list.count = usable_count(count);
}

void read_component_names(int32_t handle, ComponentList& list) {
    // Blanks first, so whatever the manager does not fill reads as spaces.
    std::memset(list.names, ' ', sizeof list.names);
    int32_t property = PROPERTY_COMPONENT_NAMES;
    int32_t count = 0;
    composition_manager().get_strings(&handle, &property, &list.names[0][0], COMPONENT_NAME_LENGTH, &count);
    list.count = usable_count(count);
}

bool mole_to_mass(const ComponentList& list, const double* moles, double* masses) {
    double weights[COMPONENT_CAPACITY];
    // Only the components that have a weight: never more than the table holds.
    const int32_t n = molecular_weights(list, weights);
    return mole_to_mass(weights, n, moles, masses);
}

bool mole_to_mass(const double* weights, int32_t n, const double* moles, double* masses) {
    double total = 0.0;
    for (int32_t i = 0; i < n; ++i) total += weights[i] * moles[i];
    // An empty list also ends here, with total 0. Masses are still untouched on failure.
    if (total == 0.0 || !std::isfinite(total)) return false;
    // Dividing by the total makes the results sum to 1 even if the moles do not. Methane and
    // Ethane at 0.5 each total 23.05615, giving about 0.348 and 0.652.
    for (int32_t i = 0; i < n; ++i) masses[i] = weights[i] * moles[i] / total;
    return true;
}

}  // namespace nx
