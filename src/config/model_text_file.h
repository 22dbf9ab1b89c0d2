// The rule that names the model text file after the model path, alone, for the
// library and for the hosts that check their model before they hand it over.
// Portable code: header only, no system header.
#pragma once

#include <cstddef>

namespace nx {

// The model text file is the model path with everything after its last "."
// among its characters 2..L replaced by this ending; without such a ".", its
// first character followed by the ending.
constexpr char MODEL_TEXT_FILE_ENDING[] = "TNT";

// How many leading characters of the trimmed model path (length characters)
// the model text file keeps before MODEL_TEXT_FILE_ENDING.
inline size_t model_text_file_stem_length(const char* path, size_t length) {
    for (size_t at = length; at >= 2; --at)
        if (path[at - 1] == '.') return at;
    return 1;
}

}  // namespace nx
