// Win32 rendering of the runner's system door.
#include "system.h"

#include <windows.h>

namespace nxcouple::system {

// Answers questions about this process and machine through the ANSI Win32 calls, and runs child
// programs to their end. run_program joins the program and its arguments into one command line,
// since Windows passes no argument array, and relies on quoted_argument to keep each of them whole
// when the child splits it. A child gets this process's environment, so variables have to be set
// before it is started.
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
    // 0 means failure, such as a path that does not exist; when the buffer is too small the length
    // is the size needed, and the text is not usable.
    if (length == 0 || length >= sizeof shortened) return path;
    return std::string(shortened, length);
}

std::string program_directory() {
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit is cut and the buffer's size returned, so that length counts as
    // failure.
    if (length == 0 || length >= sizeof path) return "";
    std::string program(path, length);
    size_t separator = program.find_last_of("\\/");
    return separator == std::string::npos ? "" : program.substr(0, separator);
}

std::string program_path() {
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return length == 0 || length >= sizeof path ? "" : std::string(path, length);
}

std::string host_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's size and comes back as the name's length without its null.
    DWORD length = sizeof name;
    return GetComputerNameA(name, &length) ? std::string(name, length) : "";
}

namespace {

// One argument as the C runtime splits a command line: quoted when it holds a
// blank, a tab or a quote (or is empty), each quote and the backslashes before
// a quote doubled.
std::string quoted_argument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string text = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: a\"b, with one, gets 2 * 1 + 1 = 3 and
        // becomes a\\\"b, while those in C:\dir stay single.
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    // These stand before the closing quote, so they are doubled or they would escape it.
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& arguments, const std::string& output_file) {
    std::string command_line = quoted_argument(program);
    for (const std::string& argument : arguments) command_line += " " + quoted_argument(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!output_file.empty()) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        output = CreateFileA(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) return -1;
        // The flag replaces all three standard handles, so the input is passed on as well.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION process{};
    // With no application name, Windows takes the program from the command line's first word and
    // searches for it. Handles are inherited only when output is redirected.
    BOOL started = CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, output != INVALID_HANDLE_VALUE, 0,
                                  nullptr, nullptr, &startup, &process);
    // The child holds its own inherited handle, so this one is closed whether or not the start
    // succeeded.
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    bool ended = GetExitCodeProcess(process.hProcess, &code) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

}  // namespace nxcouple::system
