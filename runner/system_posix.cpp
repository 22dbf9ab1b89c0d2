// POSIX rendering of the runner's system door.
#include "system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// Asks POSIX calls and the /proc link to the running program about this process and machine, and
// starts child programs. The functions keep no state of their own. What they share is the process
// environment, so a variable set before run_program reaches the child through environ.
extern char** environ;

namespace nxcouple::system {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void set_environment_variable(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

std::string short_path(const std::string& path) { return path; }

std::string program_directory() {
    char path[PATH_MAX + 1];
    // readlink adds no terminating null, so the text is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return "";
    std::string program(path, static_cast<size_t>(length));
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? "" : program.substr(0, slash);
}

std::string program_path() {
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    return length <= 0 ? "" : std::string(path, static_cast<size_t>(length));
}

std::string host_name() {
    // Zero filled with the last byte held back, so a truncated name still ends in a null.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

int run_program(const std::string& program, const std::vector<std::string>& arguments, const std::string& output_file) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
        // Must follow the open: both streams then share one file offset and do not overwrite each
        // other.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t child = 0;
    int failed = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    // A signal handled during the wait interrupts it with EINTR while the child still runs, so
    // wait again.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nxcouple::system
