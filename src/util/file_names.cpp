// Names of the work files formed from the model path and from branch names.
// Portable code: only the platform's directory separator is used.
#include "util/file_names.h"

#include "platform/platform.h"
#include "util/messages.h"

namespace nx {

TextView directory_of(TextView path) {
    int32_t at = path.last_of(platform::DIRECTORY_SEPARATOR, 2, path.trimmed_length());
    return path.first(at);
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

bool branch_file_name(TextView directory, TextView branch_name, TextView extension, FixedText<256>& out) {
    if (!branch_name_stays_in_directory(branch_name)) {
        FixedText<256> warning;
        warning.assign_joined({"WARNING : Branch name ", branch_name.trimmed(),
                               " cannot name a file in the model directory; its file is skipped"});
        SHOW_MESSAGE(warning, 9, 1, 0);
        return false;
    }
    out.assign_joined({directory.trimmed(), branch_name.trimmed(), extension});
    return true;
}

}  // namespace nx
