// Environment variables for the tests: SetEnvironmentVariable on Windows,
// setenv elsewhere.
#include "support/environment.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace nx::test {

EnvironmentSetting::EnvironmentSetting(std::string name, const std::string& value) : name_(std::move(name)) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name_.c_str(), value.c_str());
#else
    setenv(name_.c_str(), value.c_str(), 1);
#endif
}

EnvironmentSetting::~EnvironmentSetting() {
#if defined(_WIN32)
    SetEnvironmentVariableA(name_.c_str(), nullptr);
#else
    unsetenv(name_.c_str());
#endif
}

}  // namespace nx::test
