// The check that every file of a calculation is a plain file. Portable code.
#include "cycle/file_checks.h"

#include <cstring>

#include "config/model_files.h"
#include "platform/platform.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {

namespace {

constexpr int32_t PATH_CAPACITY = 1024;

void tell_blocking_file(TextView path, platform::FileKind kind) {
    SHOW_MESSAGE(kind == platform::FileKind::unknown ? MessageId::FILE_NOT_LOOKED_AT : MessageId::FILE_NOT_REGULAR,
                 {path.trimmed()});
}

// False, with a message naming the file, when something other than a regular
// file stands at the path.
bool plain_or_missing(TextView path) {
    char name[PATH_CAPACITY];
    if (path.is_blank() || !to_c_string(path, name, sizeof name)) return true;
    platform::FileKind kind = platform::file_operations().kind(name);
    if (kind == platform::FileKind::missing || kind == platform::FileKind::regular) return true;
    tell_blocking_file(path, kind);
    return false;
}

// The keyword files and the profile files of the model folder, looked at in
// one listing of the folder whatever the number of branches: the first that is
// no regular file is told of. (A dangling link counts as missing: the profile
// files' deletion removes it.)
struct FolderFileCheck {
    const ModelFiles* files;
    bool plain;
};

bool matches_pattern(const ModelFiles& files, const FilePattern& pattern, const char* name) {
    const TextView folder = files.folder.trimmed();
    char name_pattern[FilePattern::capacity + 1];
    return to_c_string(pattern.view().trimmed().from(folder.length()), name_pattern, sizeof name_pattern) &&
           platform::matches_wildcard(name_pattern, name);
}

void check_folder_entry(void* context, const char* name, platform::FileKind kind) {
    FolderFileCheck& check = *static_cast<FolderFileCheck*>(context);
    if (!check.plain || kind == platform::FileKind::regular || kind == platform::FileKind::missing) return;
    const ModelFiles& files = *check.files;
    if (!matches_pattern(files, files.keyword_files, name) && !matches_pattern(files, files.profile_files, name))
        return;
    Record path;
    path.assign_joined({files.folder.trimmed(), TextView(name, int32_t(std::strlen(name)))});
    tell_blocking_file(path, kind);
    check.plain = false;
}

bool folder_files_are_plain(const ModelFiles& files) {
    if (files.folder.is_blank()) return true;
    char folder[PATH_CAPACITY];
    if (!to_c_string(files.folder, folder, sizeof folder)) return true;
    FolderFileCheck check{&files, true};
    platform::file_operations().list(folder, check_folder_entry, &check);
    return check.plain;
}

}  // namespace

bool engine_files_are_plain(int32_t network) {
    const ModelFiles& files = model_files(network);
    const Record* paths[] = {&files.path,
                             &files.text_file,
                             &files.engine_text_file,
                             &files.resident_text_file,
                             &files.backup,
                             &files.working_copy,
                             &files.mark,
                             &files.mark_copy,
                             &files.solution,
                             &files.batch_solution,
                             &files.command,
                             &files.temporary_command,
                             &files.stop_file,
                             &files.temporary_stop_file,
                             &files.engine_log};
    for (size_t k = 0; k < sizeof paths / sizeof paths[0]; ++k) {
        // Each file looked at once, however many of the names it goes by.
        bool named_before = false;
        for (size_t j = 0; j < k && !named_before; ++j) named_before = paths[j]->same_as(*paths[k]);
        if (!named_before && !plain_or_missing(*paths[k])) return false;
    }
    return folder_files_are_plain(files);
}

}  // namespace nx
