// Setting an environment variable for the length of a test. Portable code.
#pragma once

#include <string>

namespace nx::test {

// Sets the variable while it lives (through the operating system's own
// environment, which the library reads), then unsets it.
class EnvironmentSetting {
public:
    EnvironmentSetting(std::string name, const std::string& value);
    ~EnvironmentSetting();
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    std::string name_;
};

}  // namespace nx::test
