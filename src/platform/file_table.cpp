// The file operations in force (the platform's own, or a table a test
// installed), and the file services built on them. Portable code.
#include <cstring>

#include "platform/platform.h"

namespace nx::platform {

static const FileOperations* operations_in_force = nullptr;
static FileOperations replacement_operations;

const FileOperations& file_operations() {
    return operations_in_force != nullptr ? *operations_in_force : native_file_operations();
}

void set_file_operations(const FileOperations& operations) {
    replacement_operations = operations;
    operations_in_force = &replacement_operations;
}

void reset_file_operations() { operations_in_force = nullptr; }

bool file_exists(const char* path) { return file_operations().kind(path) != FileKind::missing; }

bool is_directory(const char* path) { return file_operations().kind(path) == FileKind::directory; }

namespace {

// One wildcard delete: the folder part of the pattern, kept as the start of
// each matching file's path, and the pattern of the names.
struct MatchingDelete {
    char path[8192];
    size_t folder_length;
    const char* name_pattern;
    int32_t deleted;
};

void delete_if_matching(void* context, const char* name, FileKind kind) {
    MatchingDelete& job = *static_cast<MatchingDelete*>(context);
    if (kind != FileKind::regular || !matches_wildcard(job.name_pattern, name)) return;
    size_t length = std::strlen(name);
    if (job.folder_length + length + 1 > sizeof job.path) return;
    std::memcpy(job.path + job.folder_length, name, length + 1);
    if (file_operations().remove(job.path)) ++job.deleted;
}

}  // namespace

int32_t delete_matching(const char* pattern) {
    size_t folder_length = 0;
    for (size_t i = 0; pattern[i] != '\0'; ++i)
        if (separates_path(pattern[i])) folder_length = i + 1;
    MatchingDelete job;
    char folder[4096];
    if (folder_length >= sizeof folder) return 0;
    std::memcpy(folder, pattern, folder_length);
    folder[folder_length] = '\0';
    std::memcpy(job.path, folder, folder_length + 1);
    job.folder_length = folder_length;
    job.name_pattern = pattern + folder_length;
    job.deleted = 0;
    file_operations().list(folder, delete_if_matching, &job);
    return job.deleted;
}

}  // namespace nx::platform
