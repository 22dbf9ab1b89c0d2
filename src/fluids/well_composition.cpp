// A source well's fluid from component fractions: mass fractions for the host,
// or a PVT table file for the engine. Portable code: the composition manager is
// reached through its call table, paths through the text utilities.
#include "fluids/well_composition.h"

#include "config/configuration.h"
#include "cycle/model_operations.h"
#include "fluids/components.h"
#include "fluids/composition_manager.h"
#include "fluids/composition_table.h"
#include "model/scanner.h"
#include "platform/platform.h"
#include "readers/solution_reader.h"
#include "util/host_status.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {

// -60 F to 510 F, and 14.5 psia to 29000 psia: the range the engine's tables span.
const float PVT_PRESSURES[PVT_GRID_POINTS] = {
    100310.0f,   170230.0f,   299920.0f,   449880.0f,   690020.0f,    1000080.0f,   1380050.0f,
    2000160.0f,  3099530.0f,  4499840.0f,  6900230.0f,  9999760.0f,   13790330.0f,  19999530.0f,
    31029770.0f, 45000460.0f, 68949632.0f, 99999672.0f, 137900288.0f, 200000336.0f,
};
const float PVT_TEMPERATURES[PVT_GRID_POINTS] = {
    222.04f, 238.71f, 255.37f, 273.15f, 288.71f, 305.37f, 322.04f, 338.71f, 355.37f, 373.15f,
    388.71f, 405.37f, 422.04f, 438.71f, 455.37f, 472.04f, 488.71f, 505.37f, 522.04f, 538.71f,
};

namespace {

// Composition-manager properties.

constexpr int32_t DEFINITION_TITLE_LENGTH = 250;
constexpr int32_t DEFINITION_WORDS = 13;
constexpr int32_t DEFINITION_TABLES = 7;
constexpr int32_t SETTINGS_LENGTH = 255;
// Marks a component value the new definition does not set: -2^60.
constexpr double UNSET_VALUE = -1152921504606846976.0;

bool any_given(const double* fractions) {
    for (int32_t i = 0; i < COMPONENT_CAPACITY; ++i)
        if (fractions[i] != 0.0) return true;
    return false;
}

// The mass fractions of the given mole fractions, on the component list of the
// composition under handle (asked flags, weights, then names).
void well_mass_fractions(int32_t handle, const double* moles, double* masses) {
    int32_t h = handle;
    composition_manager().load(&h);
    ComponentList list;
    read_component_weights(h, list);
    read_component_names(h, list);
    mole_to_mass(list, moles, masses);
}

// The PVT table file of a branch: the model directory, the branch's name and
// ".PTT". False, with a warning, when the name would leave the directory or the
// path does not fit its field (cut, it would name another file).
bool pvt_file_path(int32_t branch, FixedText<PVT_PATH_LENGTH>& path) {
    const Name& name = branch_list().at(branch).name;
    Record full;
    bool formed = branch_pvt_file(COUPLED_NETWORK, name, full);
    if (!formed && !branch_name_stays_in_directory(name)) return false;  // told already
    if (!formed || full.trimmed_length() > PVT_PATH_LENGTH) {
        SHOW_MESSAGE(MessageId::PVT_PATH_TOO_LONG, {name.trimmed()});
        return false;
    }
    path = full.view();
    return true;
}

// The composition manager writes the PVT table file wherever its name leads:
// what stands there is removed first, as for the library's own files, so that
// a link there (dangling too) is not written through. What cannot be removed
// so (a folder, a FIFO, a device, or a file the folder will not let go) is
// named, and the calculation the well's lines belong to is not done: without
// its PVT table the engine would solve another fluid.
bool pvt_file_cleared(TextView path) {
    char name[PVT_PATH_LENGTH + 1];
    if (!to_c_string(path, name, sizeof name)) return false;
    const platform::FileOperations& files = platform::file_operations();
    const platform::FileKind kind = files.kind(name);
    if (kind == platform::FileKind::missing) {
        files.remove(name);  // a dangling link; nothing when nothing is there
        return true;
    }
    if (kind == platform::FileKind::regular && files.remove(name)) return true;
    if (kind == platform::FileKind::regular)
        SHOW_MESSAGE(MessageId::PVT_FILE_NOT_WRITTEN, {path.trimmed()});
    else
        SHOW_MESSAGE(kind == platform::FileKind::unknown ? MessageId::FILE_NOT_LOOKED_AT : MessageId::FILE_NOT_REGULAR,
                     {path.trimmed()});
    refuse_model_lines(COUPLED_NETWORK);
    return false;
}

// Defines the composition of the given mass fractions on the component list of
// handle, writes its PVT table file and queues the model line that names it.
// False when the PVT table file could not be written.
bool write_pvt_table(WellLines& lines, int32_t branch, int32_t handle, double* masses) {
    FixedText<PVT_PATH_LENGTH> path;
    if (!pvt_file_path(branch, path)) return true;

    const CompositionManagerCalls& manager = composition_manager();
    int32_t h = handle;
    manager.load(&h);
    int32_t capacity = COMPONENT_CAPACITY;
    int32_t a1 = 0, a2 = 0, e = 0, b1 = 0, b2 = 0, c = 0;
    int32_t words[DEFINITION_WORDS] = {};
    FixedText<DEFINITION_TITLE_LENGTH> title;
    double d[DEFINITION_TABLES][COMPONENT_CAPACITY] = {};
    manager.get_definition(&h, &capacity, &a1, &a2, title.data(), DEFINITION_TITLE_LENGTH, words, d[0], d[1], d[2],
                           d[3], d[4], d[5], d[6], &e);
    int32_t property = PROPERTY_COMPONENT_COUNT;
    manager.get_integer(&h, &property, &b1);
    property = PROPERTY_COMPONENT_COUNT;
    manager.get_integer(&h, &property, &b2);
    property = PROPERTY_KIND;
    manager.get_integer(&h, &property, &c);

    double unset[COMPONENT_CAPACITY];
    for (double& value : unset) value = UNSET_VALUE;
    FixedText<SETTINGS_LENGTH> settings;
    manager.define(&capacity, &a1, &a2, &b2, &b1, title.data(), DEFINITION_TITLE_LENGTH, words, d[0], d[1], d[2], d[3],
                   d[4], d[5], unset, masses, &h, &c, settings.data(), SETTINGS_LENGTH, &e);
    // The manager may have defined the fluid under the handle it was given.
    forget_compositions();

    float pressures[PVT_GRID_POINTS], temperatures[PVT_GRID_POINTS];
    for (int32_t i = 0; i < PVT_GRID_POINTS; ++i) {
        pressures[i] = PVT_PRESSURES[i];
        temperatures[i] = PVT_TEMPERATURES[i];
    }
    if (!pvt_file_cleared(path)) return false;
    int32_t points = PVT_GRID_POINTS;
    FixedText<PVT_PATH_LENGTH> file = path;
    manager.write_pvt_file(&h, file.data(), PVT_PATH_LENGTH, &points, &points, pressures, temperatures, settings.data(),
                           SETTINGS_LENGTH, &c, &e);

    FixedText<PVT_PATH_LENGTH> short_path;
    SHORT_PATH(path, short_path);
    // The path follows the equals sign with no blank between.
    FreeFormatLine& line = lines.about_well();
    line.text(" pvt = ");
    line.trim();
    line.text(short_path.trimmed());
    if (!lines.queue_for_model()) {
        SHOW_MESSAGE(MessageId::PVT_LINE_TOO_LONG, {branch_list().at(branch).name.trimmed()});
    }
    return true;
}

}  // namespace

int32_t compose_well_fluid(WellLines& lines, const double* mole_fractions, double* mass_fractions) {
    // Both are decided before the mole fractions change the mass fractions.
    bool mass_given = any_given(mass_fractions);
    bool mole_given = any_given(mole_fractions);
    if (!mass_given && !mole_given) return STATUS_DONE;
    int32_t branch = connected_branch(lines.well());
    if (branch == 0) return STATUS_NOT_DONE;
    int32_t handle = branch_solution(branch).composition_handle;
    if (mole_given) well_mass_fractions(handle, mole_fractions, mass_fractions);
    if (mass_given && !write_pvt_table(lines, branch, handle, mass_fractions)) return STATUS_NOT_DONE;
    return STATUS_DONE;
}

}  // namespace nx
