// The network's model path and the files beside the model. Portable code:
// only the platform's directory separator, its device names and its links are used.
#include "config/model_files.h"

#include <cstring>

#include "config/model_text_file.h"
#include "platform/platform.h"
#include "util/messages.h"

namespace nx {

namespace {

// All blank at load (texts blank through their constructors).
ModelFiles MODEL_FILES[NETWORK_COUNT];
const ModelFiles NO_MODEL_FILES{};
uint32_t last_identity = 0;

// The leading part of path up to and including its last directory separator,
// searched from the last non-blank character down to the second; empty when
// there is none there.
TextView folder_of(TextView path) {
    return path.first(path.last_of(platform::DIRECTORY_SEPARATOR, 2, path.trimmed_length()));
}

// The trimmed path without its last three characters (keeping at least
// min_stem of them when the path has that many), followed by ending.
void replace_last_three(TextView path, TextView ending, Record& out, int32_t min_stem) {
    int32_t length = path.trimmed_length();
    int32_t stem = length - 3;
    if (stem < min_stem) stem = length < min_stem ? length : min_stem;
    if (stem < 0) stem = 0;
    out.assign_joined({path.first(stem), ending});
}

void name_text_file(TextView path, Record& out) {
    if (path.length() == 0) {
        out.clear();  // without a model there is no model text file
        return;
    }
    size_t kept = model_text_file_stem_length(path.data(), size_t(path.length()));
    out.assign_joined({path.first(int32_t(kept)), MODEL_TEXT_FILE_ENDING});
}

// A model text file that is a link stays one: the file it leads to is the one
// edited, and its backup, working copy and mark sit beside that file, so that
// every rename replaces that file and never the link. A link that leads to no
// regular file, or to one whose name does not fit, is left as named.
void follow_link(Record& text_file) {
    char named[RECORD_LENGTH + 1];
    char target[4 * RECORD_LENGTH];
    if (!to_c_string(text_file, named, sizeof named) || !platform::link_target(named, target, sizeof target)) return;
    TextView resolved(target, int32_t(std::strlen(target)));
    if (resolved.length() <= RECORD_LENGTH && platform::file_operations().kind(target) == platform::FileKind::regular)
        text_file.assign(resolved);
}

void name_batch_solution(TextView path, const ModelFiles& files, Record& out) {
    int32_t file_part = folder_of(path).length() + 1;
    int32_t dot = path.last_of('.', file_part, path.length());
    if (dot == 0)
        out = files.solution;
    else
        out.assign_joined({path.first(dot), "PNS"});
}

template <int32_t N>
void in_folder(TextView folder, TextView name, FixedText<N>& out) {
    if (folder.length() == 0)
        out.clear();
    else
        out.assign_joined({folder, name});
}

void name_files(TextView path, ModelFiles& files) {
    Record old_text_file = files.text_file;
    files.path.assign(path);
    path = files.path.trimmed();
    TextView folder = folder_of(path);
    files.folder.assign(folder);

    name_text_file(path, files.text_file);
    follow_link(files.text_file);
    replace_last_three(files.text_file, "TNB", files.backup, 0);
    replace_last_three(files.text_file, "TN1", files.working_copy, 0);
    replace_last_three(files.text_file, "TNJ", files.mark, 0);
    replace_last_three(files.text_file, "TJ1", files.mark_copy, 0);

    replace_last_three(path, "TNT", files.engine_text_file, 0);
    replace_last_three(path, "TNT", files.resident_text_file, 1);
    replace_last_three(path, "PNS", files.solution, 1);
    replace_last_three(path, "CMD", files.command, 1);
    replace_last_three(path, "$$$", files.temporary_command, 1);
    replace_last_three(path, "LOG", files.engine_log, 1);
    name_batch_solution(path, files, files.batch_solution);
    if (path.length() == 0) {
        // A blank model path names no file, whatever the rules above make of it.
        for (Record* name : {&files.backup, &files.working_copy, &files.mark, &files.mark_copy, &files.engine_text_file,
                             &files.resident_text_file, &files.solution, &files.command, &files.temporary_command,
                             &files.engine_log, &files.batch_solution})
            name->clear();
    }

    in_folder(folder, "SUICIDE.now", files.stop_file);
    in_folder(folder, "SUICIDE.tmp", files.temporary_stop_file);
    in_folder(folder, "NXLINK.LCK", files.lock_file);
    in_folder(folder, "*.PLT", files.plot_files);
    in_folder(folder, "*.PLC", files.profile_files);
    in_folder(folder, "*.U2P", files.keyword_files);

    if (!files.text_file.same_as(old_text_file)) files.identity = ++last_identity;
}

// directory + branch name (trimmed) + extension, when the name stays in the
// directory and the whole fits.
bool branch_file(int32_t network, TextView branch_name, TextView extension, Record& out) {
    TextView folder = model_files(network).folder.trimmed();
    TextView name = branch_name.trimmed();
    if (!branch_name_stays_in_directory(name)) {
        SHOW_MESSAGE(MessageId::BRANCH_NAME_NOT_A_FILE, {name});
        return false;
    }
    // A name cut to the field would be another file.
    if (folder.length() + name.length() + extension.length() > RECORD_LENGTH) return false;
    out.assign_joined({folder, name, extension});
    return true;
}

}  // namespace

const ModelFiles& model_files(int32_t network) {
    return is_network(network) ? MODEL_FILES[network - 1] : NO_MODEL_FILES;
}

bool branch_keyword_file(int32_t network, TextView branch_name, Record& out) {
    return branch_file(network, branch_name, ".U2P", out);
}
bool branch_profile_file(int32_t network, TextView branch_name, Record& out) {
    return branch_file(network, branch_name, ".PLC", out);
}
bool branch_pvt_file(int32_t network, TextView branch_name, Record& out) {
    return branch_file(network, branch_name, ".PTT", out);
}

bool branch_name_stays_in_directory(TextView branch_name) {
    TextView name = branch_name.trimmed();
    if (name.same_as(".") || name.same_as("..")) return false;
    for (int32_t i = 0; i < name.length(); ++i) {
        char c = name[i];
        if (c == '/' || c == '\\' || c == ':') return false;
    }
    // A name that the system takes for a device (CON on Windows) names no file at all.
    return !platform::names_device(name.data(), name.length());
}

void hold_model_folder() {
    char folder[RECORD_LENGTH + 1];
    if (!to_c_string(model_files(COUPLED_NETWORK).folder, folder, sizeof folder)) folder[0] = '\0';
    platform::hold_folder(folder);
}

void restart_files(TextView solution_file, FilePattern& out) { out.assign_joined({folder_of(solution_file), "*.RST"}); }

namespace config {

const Record& model_path(int32_t network) { return model_files(network).path; }

bool has_model_path(int32_t network) { return !model_path(network).view().first(10).is_blank(); }

void set_model_path(int32_t network, TextView path) {
    if (!is_network(network)) return;
    name_files(path, MODEL_FILES[network - 1]);
    if (network == COUPLED_NETWORK) hold_model_folder();
}

void reset_model_paths() {
    for (int32_t network = 1; network <= NETWORK_COUNT; ++network) set_model_path(network, TextView());
}

}  // namespace config
}  // namespace nx
