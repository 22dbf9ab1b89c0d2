// Where the tests find the child program of tests/child. Portable code.
#pragma once

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace nx::test {

inline std::string child_program() {
#if defined(_WIN32)
    return bin_dir() + platform::DIRECTORY_SEPARATOR + "nxlink_child.exe";
#else
    return bin_dir() + platform::DIRECTORY_SEPARATOR + "nxlink_child";
#endif
}

}  // namespace nx::test
