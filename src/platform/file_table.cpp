// The file operations in force (the platform's own, or a table a test
// installed), and the file services built on them. Portable code.
#include <cstring>
#include <mutex>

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

// The names a listing finds for the later patterns of delete_matching_in_order,
// kept until the earlier patterns' files are gone: the names one after the
// other, each with its terminator, led by the number of its pattern.
struct LaterNames {
    std::mutex lock;
    char names[64 * 1024];
    size_t used;
    bool overflowed;
};
LaterNames later_names;

struct OrderedDeletion {
    char path[8192];
    size_t folder_length;
    const char* const* name_patterns;
    int32_t pattern_count;
    int32_t deleted;
};

bool remove_in_folder(OrderedDeletion& job, const char* name) {
    size_t length = std::strlen(name);
    if (job.folder_length + length + 1 > sizeof job.path) return false;
    std::memcpy(job.path + job.folder_length, name, length + 1);
    return file_operations().remove(job.path);
}

void delete_or_keep(void* context, const char* name, FileKind kind) {
    OrderedDeletion& job = *static_cast<OrderedDeletion*>(context);
    // A listed entry that leads nowhere is a dangling link: it goes as well.
    if (kind != FileKind::regular && kind != FileKind::missing) return;
    int32_t first = 0;
    while (first < job.pattern_count && !matches_wildcard(job.name_patterns[first], name)) ++first;
    if (first == job.pattern_count) return;
    if (first == 0) {
        if (remove_in_folder(job, name)) ++job.deleted;
        return;
    }
    size_t length = std::strlen(name);
    if (later_names.used + length + 2 > sizeof later_names.names) {
        later_names.overflowed = true;
        return;
    }
    later_names.names[later_names.used++] = static_cast<char>(first);
    std::memcpy(later_names.names + later_names.used, name, length + 1);
    later_names.used += length + 1;
}

}  // namespace

int32_t delete_matching_in_order(const char* folder, const char* const* name_patterns, int32_t pattern_count) {
    if (pattern_count <= 0) return 0;
    OrderedDeletion job;
    job.folder_length = std::strlen(folder);
    if (job.folder_length + 2 > sizeof job.path) return 0;
    std::memcpy(job.path, folder, job.folder_length);
    if (job.folder_length > 0 && !separates_path(folder[job.folder_length - 1]))
        job.path[job.folder_length++] = DIRECTORY_SEPARATOR;
    job.path[job.folder_length] = '\0';
    job.name_patterns = name_patterns;
    job.pattern_count = pattern_count;
    job.deleted = 0;
    std::lock_guard<std::mutex> hold(later_names.lock);
    later_names.used = 0;
    later_names.overflowed = false;
    char listed[8192];
    std::memcpy(listed, job.path, job.folder_length + 1);
    file_operations().list(listed, delete_or_keep, &job);
    for (int32_t pattern = 1; pattern < pattern_count; ++pattern) {
        for (size_t at = 0; at < later_names.used;) {
            const char* name = later_names.names + at + 1;
            if (later_names.names[at] == pattern && remove_in_folder(job, name)) ++job.deleted;
            at += std::strlen(name) + 2;
        }
    }
    // Names the table had no room for: each later pattern listed again, in order.
    if (later_names.overflowed) {
        for (int32_t pattern = 1; pattern < pattern_count; ++pattern) {
            char whole[8192 + 256];
            size_t length = std::strlen(name_patterns[pattern]);
            if (job.folder_length + length + 1 > sizeof whole) continue;
            std::memcpy(whole, job.path, job.folder_length);
            std::memcpy(whole + job.folder_length, name_patterns[pattern], length + 1);
            job.deleted += delete_matching(whole);
        }
    }
    return job.deleted;
}

int32_t delete_matching(const char* pattern) { return take_matching(pattern, remove_file, nullptr, true); }

int32_t for_each_matching(const char* pattern, FoundFile found, void* context) {
    FoundFiles files{found, context};
    return take_matching(pattern, tell_found, &files, false);
}

}  // namespace nx::platform
