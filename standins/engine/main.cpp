// The stand-in network engine "oxr": a batch run on a model text file, or a
// memory-resident engine driven by command files. Portable code.
//
//   oxr "<model>.TNT" -r-1.0 -v0 -b -d567   solve once, write the solution and profiles, exit
//   oxr "@<command file>" -b                 run the command files one after the other
//
// Exit codes: 0 solved, 1 the (last) solve failed, 2 no model or command file
// named, 3 stopped by the stop file.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine_log.h"
#include "network_model.h"
#include "network_solve.h"
#include "solution_files.h"
#include "standin_text.h"

namespace oxr {
namespace {

constexpr int SOLVED = 0;
constexpr int FAILED = 1;
constexpr int USAGE = 2;
constexpr int STOPPED = 3;
// How often a resident engine looks for its next command file (and the stop
// file meanwhile): short, so that what a calculation costs is the coupling's.
constexpr int POLL_MILLISECONDS = 5;
// A command file that cannot be deleted is tried again for about a second.
constexpr int DELETE_ATTEMPTS = 200;
const char* const STOP_FILE = "SUICIDE.now";

bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

bool remove_file(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return !exists(path);
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MILLISECONDS)); }

// The stop file in any of the directories the engine works in.
class StopWatch {
public:
    void watch(const std::string& directory) {
        for (const std::string& d : directories_)
            if (d == directory) return;
        directories_.push_back(directory);
    }
    bool stop_requested() const {
        for (const std::string& d : directories_)
            if (exists(d + STOP_FILE)) return true;
        return false;
    }

private:
    std::vector<std::string> directories_;
};

// Reads, solves and writes one model; the solution goes to solution_path.
int solve_model(const std::string& model, const std::string& solution_path, EngineLog& log, StopWatch& stop) {
    log.line("solving " + model);
    stop.watch(standin::directory_of(model));
    if (stop.stop_requested()) return STOPPED;
    Solution solution;
    Network network;
    try {
        network = read_network(model, log);
        if (stop.stop_requested()) return STOPPED;
        solution = solve(network, log);
    } catch (const std::exception& error) {
        log.line("FAILED: " + std::string(error.what()));
        solution = Solution();
    }
    if (stop.stop_requested()) return STOPPED;
    if (!solution.solved) {
        if (!write_failed_solution(solution_path)) log.line("cannot write the solution file " + solution_path);
        log.line("wrote a failed solution to " + solution_path);
        return FAILED;
    }
    // The profiles first: the coupling reads them as soon as the solution file is there.
    int profiles = write_profiles(network, solution, log);
    if (stop.stop_requested()) return STOPPED;
    if (!write_solution(solution_path, network, solution)) {
        log.line("cannot write the solution file " + solution_path);
        return FAILED;
    }
    log.line("solved: " + std::to_string(network.branches.size()) + " branches, " +
             std::to_string(network.nodes.size()) + " nodes; wrote " + solution_path + " and " +
             std::to_string(profiles) + " profile files");
    return SOLVED;
}

int run_batch(const std::string& model) {
    EngineLog log;
    log.open(standin::replace_last_three(model, "LOG"));
    log.line("OXR stand-in engine, batch run");
    StopWatch stop;
    stop.watch(standin::directory_of(model));
    if (stop.stop_requested()) {
        log.line("stop file found: stopped");
        return STOPPED;
    }
    int result = solve_model(model, standin::replace_last_three(model, "PNS"), log, stop);
    if (result == STOPPED) log.line("stop file found: stopped");
    return result;
}

// One command file of a resident engine.
struct Commands {
    std::string next_file;            // WAITFORNEWCOMMANDFILE
    std::vector<std::string> models;  // one per RUNNET, "" when none is named
    bool finish = false;              // FINISHANDEXIT
};

// The model named after RUNNET: quoted, or the text up to the first option.
std::string runnet_model(const std::string& rest) {
    std::string text = standin::trim(rest);
    if (!text.empty() && (text[0] == '"' || text[0] == '\'')) return standin::strip_quotes(text);
    size_t option = 0;
    while ((option = text.find(" -", option)) != std::string::npos) {
        if (option + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[option + 2]))) break;
        ++option;
    }
    if (text.compare(0, 1, "-") == 0) return std::string();
    return standin::trim(text.substr(0, option));
}

Commands read_commands(const std::vector<std::string>& lines, EngineLog& log) {
    Commands commands;
    for (const std::string& raw : lines) {
        std::string line = standin::trim(raw);
        if (line.empty()) continue;
        std::string keyword = standin::upper(line.substr(0, line.find_first_of(" \t")));
        std::string rest = line.size() > keyword.size() ? line.substr(keyword.size()) : std::string();
        if (keyword == "WAITFORNEWCOMMANDFILE")
            commands.next_file = standin::strip_quotes(standin::trim(rest));
        else if (keyword == "RUNNET")
            commands.models.push_back(runnet_model(rest));
        else if (keyword == "FINISHANDEXIT")
            commands.finish = true;
        else if (keyword != "COMMAND" && keyword != "DIRECTCALLSACTIVEBRANCHONLY" &&
                 keyword != "DELETECOMMANDFILEONEXITYES")
            log.line("command \"" + line + "\" ignored");
    }
    return commands;
}

// Where a resident engine writes a RUNNET's solution: beside its command file,
// under the long name of the WAITFORNEWCOMMANDFILE line (RUNNET names the model
// by its short form); without that line, beside the model.
std::string resident_solution_path(const Commands& commands, const std::string& model,
                                   const std::string& command_file) {
    if (!commands.next_file.empty()) return standin::replace_last_three(commands.next_file, "PNS");
    return standin::replace_last_three(model.empty() ? command_file : model, "PNS");
}

// Waits for the file, watching for the stop file; false when stopped.
bool wait_for(const std::string& path, const StopWatch& stop) {
    while (!exists(path)) {
        if (stop.stop_requested()) return false;
        pause();
    }
    return !stop.stop_requested();
}

// Takes a command file: reads it and deletes it, the coupling's sign that the next may come.
bool take_command_file(const std::string& path, std::vector<std::string>& lines, EngineLog& log,
                       const StopWatch& stop) {
    while (true) {
        if (!wait_for(path, stop)) return false;
        if (standin::read_lines(path, lines)) break;
        pause();  // there a moment ago; try again
    }
    for (int attempt = 0; attempt < DELETE_ATTEMPTS && !remove_file(path); ++attempt) pause();
    if (exists(path)) {
        log.line("cannot delete the command file " + path + "; waiting for it to go");
        while (exists(path)) {
            if (stop.stop_requested()) return false;
            pause();
        }
    }
    return true;
}

int run_resident(const std::string& first_command_file) {
    EngineLog log;  // opened once the first command file names the long name of the files
    log.line("OXR stand-in engine, memory resident, first command file " + first_command_file);
    StopWatch stop;
    stop.watch(standin::directory_of(first_command_file));
    std::string command_file = first_command_file;
    int result = SOLVED;
    while (true) {
        std::vector<std::string> lines;
        if (!take_command_file(command_file, lines, log, stop)) {
            if (!log.is_open()) log.open(standin::replace_last_three(command_file, "LOG"));
            log.line("stop file found: stopped");
            return STOPPED;
        }
        Commands commands = read_commands(lines, log);
        if (!log.is_open())
            log.open(
                standin::replace_last_three(commands.next_file.empty() ? command_file : commands.next_file, "LOG"));
        log.line("took " + command_file + ": " + std::to_string(commands.models.size()) + " RUNNET" +
                 (commands.finish ? ", FINISHANDEXIT" : ""));
        std::string next = commands.next_file.empty() ? command_file : commands.next_file;
        stop.watch(standin::directory_of(next));
        for (const std::string& model : commands.models) {
            std::string solution_path = resident_solution_path(commands, model, command_file);
            if (model.empty()) {
                log.line("FAILED: RUNNET names no model file");
                write_failed_solution(solution_path);
                result = FAILED;
                continue;
            }
            result = solve_model(model, solution_path, log, stop);
            if (result == STOPPED) {
                log.line("stop file found: stopped");
                return STOPPED;
            }
        }
        if (commands.finish) {
            log.line("FINISHANDEXIT: exiting");
            return result;
        }
        command_file = next;
        log.line("waiting for " + command_file);
    }
}

int run(int argc, char** argv) {
    std::string command_file, model;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.empty()) continue;
        if (argument[0] == '@')
            command_file = argument.substr(1);
        else if (argument[0] != '-')
            model = argument;  // the last one: a program path with blanks may have split before it
    }
    if (!command_file.empty()) return run_resident(command_file);
    if (!model.empty()) return run_batch(model);
    std::fprintf(stderr,
                 "usage: oxr \"<model>.TNT\" [-r<x>] [-v<n>] [-b] [-d<n>]\n       oxr \"@<command file>\" -b\n");
    return USAGE;
}

}  // namespace
}  // namespace oxr

int main(int argc, char** argv) {
    try {
        return oxr::run(argc, argv);
    } catch (...) {
        return 1;
    }
}
