// The runner's one door to the operating system: system_posix.cpp and
// system_win32.cpp implement it, and the build picks one.
#pragma once

#include <string>
#include <vector>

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

// The running program's own path, or "" when it cannot be had.
std::string program_path();
// This machine's name, or "" when it cannot be had.
std::string host_name();
// Runs the program (found on PATH when the name has no folder) with the
// arguments as they stand, no shell between, and waits for its end. Its
// output and errors go to output_file (made anew) when that is not empty.
// Returns its exit code, or -1 when it could not be started or did not end
// by itself.
int run_program(const std::string& program, const std::vector<std::string>& arguments, const std::string& output_file);

}  // namespace nxcouple::system
