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

// The host that kills itself while its engine runs (tests/child/engine_host.cpp).
inline std::string engine_host_program() {
#if defined(_WIN32)
    return bin_dir() + platform::DIRECTORY_SEPARATOR + "nxlink_engine_host.exe";
#else
    return bin_dir() + platform::DIRECTORY_SEPARATOR + "nxlink_engine_host";
#endif
}

}  // namespace nx::test
