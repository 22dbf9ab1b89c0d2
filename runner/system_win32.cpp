// Win32 rendering of the runner's system door.
#include "system.h"

#include <windows.h>

namespace nxcouple::system {

bool standard_error_is_terminal() {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode) != 0;
}

void set_environment_variable(const std::string& name, const std::string& value) {
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

std::string short_path(const std::string& path) {
    char shortened[MAX_PATH * 4];
    DWORD length = GetShortPathNameA(path.c_str(), shortened, sizeof shortened);
    if (length == 0 || length >= sizeof shortened) return path;
    return std::string(shortened, length);
}

std::string program_directory() {
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return "";
    std::string program(path, length);
    size_t separator = program.find_last_of("\\/");
    return separator == std::string::npos ? "" : program.substr(0, separator);
}

}  // namespace nxcouple::system
