// The files of each calculation in a recording: what the engine was given and
// what it answered with, copied through a fixed buffer on the calculation
// worker. Nothing is allocated. Portable code.
#include <cstdio>
#include <cstring>

#include "config/model_files.h"
#include "platform/platform.h"
#include "record/recorder.h"
#include "record/recording_state.h"

namespace nx::record {

using namespace detail;

namespace {

// The calculation's folder and its part (what the engine was given or answered), made when first needed.
bool calculation_part(int32_t calculation, const char* part, char (&out)[PATH_CAPACITY]) {
    char name[recording::CALCULATION_NAME_SIZE];
    char calculation_folder[PATH_CAPACITY];
    if (!recording::calculation_folder_name(calculation, name) || !join(calculation_folder, recording_folder, name) ||
        !join(out, calculation_folder, part))
        return false;
    platform::make_private_folder(calculation_folder);
    platform::make_private_folder(out);
    return platform::is_directory(out);
}

// Copies the file into the part of the current calculation, as name (its own base name when null).
void copy_into(const char* part, const char* file, const char* name = nullptr) {
    int32_t calculation = current_calculation.load();
    if (calculation <= 0 || detail::state.load() != detail::on) return;
    char folder_path[PATH_CAPACITY], target[PATH_CAPACITY];
    if (!calculation_part(calculation, part, folder_path)) return stop_after_failed_write();
    if (!join(target, folder_path, name != nullptr ? name : base_name(file))) return;  // a name too long to keep
    if (!copied(file, target)) stop_after_failed_write();
}

void copy_given(const char* path, void*) { copy_into(recording::GIVEN_FOLDER, path); }

}  // namespace

void engine_given(int32_t network, TextView command_file_content) {
    if (detail::state.load(std::memory_order_relaxed) != detail::on || current_calculation.load() <= 0) return;
    const ModelFiles& files = model_files(network);
    char path[PATH_CAPACITY];
    if (c_path(files.engine_text_file, path)) copy_into(recording::GIVEN_FOLDER, path);
    if (!files.resident_text_file.same_as(files.engine_text_file) && c_path(files.resident_text_file, path))
        copy_into(recording::GIVEN_FOLDER, path);
    if (c_path(files.keyword_files, path)) platform::for_each_matching(path, copy_given, nullptr);
    char content[PATH_CAPACITY], command[PATH_CAPACITY];
    if (c_path(command_file_content, content) && c_path(files.command, command))
        copy_into(recording::GIVEN_FOLDER, content, base_name(command));
}

void engine_answered(TextView file) {
    if (detail::state.load(std::memory_order_relaxed) != detail::on || current_calculation.load() <= 0) return;
    char path[PATH_CAPACITY];
    if (!c_path(file, path) || !platform::file_exists(path)) return;
    copy_into(recording::ANSWER_FOLDER, path);
    // With a network's solution file, the engine's log beside it.
    for (int32_t network = 1; network <= NETWORK_COUNT; ++network) {
        const ModelFiles& files = model_files(network);
        if (!file.trimmed().same_as(files.solution.trimmed()) &&
            !file.trimmed().same_as(files.batch_solution.trimmed()))
            continue;
        if (c_path(files.engine_log, path) && platform::file_exists(path)) copy_into(recording::ANSWER_FOLDER, path);
        return;
    }
}

}  // namespace nx::record
