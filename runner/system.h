// The runner's one door to the operating system: system_posix.cpp and
// system_win32.cpp implement it, and the build picks one.
#pragma once

#include <string>

namespace nxcouple::system {

// True when the process's standard error stream is a terminal.
bool standard_error_is_terminal();
// Sets an environment variable of this process (the library reads it there).
void set_environment_variable(const std::string& name, const std::string& value);
// The short (8.3) form of an existing path on Windows, the path itself elsewhere
// or when there is none.
std::string short_path(const std::string& path);
// The folder holding the running program, or "" when it cannot be had.
std::string program_directory();

}  // namespace nxcouple::system
