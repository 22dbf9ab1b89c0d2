// Names of the work files formed from the model path and from branch names.
// Portable code: only the platform's directory separator is used.
#pragma once

#include "util/text.h"

namespace nx {

// The leading part of path up to and including its last directory separator,
// searched from the last non-blank character down to the second; empty when
// there is none there.
TextView directory_of(TextView path);

// The trimmed path without its last three characters (keeping at least
// min_stem of them when the path has that many), followed by ending.
// ("X.TNT", "TNB") gives "X.TNB".
template <int32_t N>
void replace_last_three(TextView path, TextView ending, FixedText<N>& out, int32_t min_stem = 0) {
    int32_t length = path.trimmed_length();
    int32_t stem = length - 3;
    if (stem < min_stem) stem = length < min_stem ? length : min_stem;
    if (stem < 0) stem = 0;
    out.assign_joined({path.first(stem), ending});
}

// True when a branch name can name a file inside the model directory: it holds
// no directory separator or drive colon, is not "." or "..", and is no name the
// system takes for a device (CON, NUL, COM1 and the like on Windows).
bool branch_name_stays_in_directory(TextView branch_name);

// directory (trimmed) + branch name (trimmed) + extension into out. A branch
// name that would leave the directory forms no name: a warning goes to
// SHOW_MESSAGE (9, 1, 0) and the result is false.
bool branch_file_name(TextView directory, TextView branch_name, TextView extension, FixedText<256>& out);

}  // namespace nx
