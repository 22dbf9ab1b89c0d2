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

// The regular files of one folder whose names match the pattern of a path's
// last component: the folder part, kept as the start of each file's path, and
// what is done with each file (true when it counts).
struct MatchingFiles {
    char path[8192];
    size_t folder_length;
    const char* name_pattern;
    bool (*take)(const char* path, void* context);
    void* context;
    // A listed entry that leads nowhere (a dangling link) is taken as well.
    bool dangling_too;
    int32_t count;
};

void take_if_matching(void* context, const char* name, FileKind kind) {
    MatchingFiles& job = *static_cast<MatchingFiles*>(context);
    const bool taken = kind == FileKind::regular || (job.dangling_too && kind == FileKind::missing);
    if (!taken || !matches_wildcard(job.name_pattern, name)) return;
    size_t length = std::strlen(name);
    if (job.folder_length + length + 1 > sizeof job.path) return;
    std::memcpy(job.path + job.folder_length, name, length + 1);
    if (job.take(job.path, job.context)) ++job.count;
}

// Lists the pattern's folder through the file operations in force; returns
// how many files counted.
int32_t take_matching(const char* pattern, bool (*take)(const char* path, void* context), void* context,
                      bool dangling_too) {
    size_t folder_length = 0;
    for (size_t i = 0; pattern[i] != '\0'; ++i)
        if (separates_path(pattern[i])) folder_length = i + 1;
    MatchingFiles job;
    char folder[4096];
    if (folder_length >= sizeof folder) return 0;
    std::memcpy(folder, pattern, folder_length);
    folder[folder_length] = '\0';
    std::memcpy(job.path, folder, folder_length + 1);
    job.folder_length = folder_length;
    job.name_pattern = pattern + folder_length;
    job.take = take;
    job.context = context;
    job.dangling_too = dangling_too;
    job.count = 0;
    file_operations().list(folder, take_if_matching, &job);
    return job.count;
}

bool remove_file(const char* path, void*) { return file_operations().remove(path); }

struct FoundFiles {
    FoundFile found;
    void* context;
};

bool tell_found(const char* path, void* context) {
    const FoundFiles& files = *static_cast<const FoundFiles*>(context);
    files.found(path, files.context);
    return true;
}

}  // namespace

int32_t delete_matching(const char* pattern) { return take_matching(pattern, remove_file, nullptr, true); }

int32_t for_each_matching(const char* pattern, FoundFile found, void* context) {
    FoundFiles files{found, context};
    return take_matching(pattern, tell_found, &files, false);
}

}  // namespace nx::platform
