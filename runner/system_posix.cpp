// POSIX rendering of the runner's system door.
#include "system.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace nxcouple::system {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void set_environment_variable(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

std::string short_path(const std::string& path) { return path; }

std::string program_directory() {
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return "";
    std::string program(path, static_cast<size_t>(length));
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? "" : program.substr(0, slash);
}

}  // namespace nxcouple::system
