// The stand-in network engine "oxr": a batch run on a model text file, or a
// memory-resident engine driven by command files. Portable code.
//
//   oxr "<model>.TNT" -r-1.0 -v0 -b -d567   solve once, write the solution and profiles, exit
//   oxr "@<command file>" -b                 run the command files one after the other
//
// Exit codes: 0 solved, 1 the (last) solve failed, 2 no model or command file
// named, 3 stopped by the stop file.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "engine_log.h"
#include "engine_protocol.h"
#include "network_model.h"
#include "network_solve.h"
#include "solution_files.h"
#include "standin_text.h"

namespace oxr {
namespace {

constexpr int SOLVED = 0;
constexpr int FAILED = 1;
// How often a resident engine looks for its next command file (and the stop
// file meanwhile): short, so that what a calculation costs is the coupling's.
constexpr int POLL_MILLISECONDS = 5;

using standin::StopWatch;

// Reads, solves and writes one model; the solution goes to solution_path.
int solve_model(const std::string& model, const std::string& solution_path, EngineLog& log, StopWatch& stop) {
    log.line("solving " + model);
    stop.watch(standin::directory_of(model));
    if (stop.stop_requested()) return standin::EXIT_STOPPED;
    Solution solution;
    Network network;
    try {
        network = read_network(model, log);
        if (stop.stop_requested()) return standin::EXIT_STOPPED;
        solution = solve(network, log);
    } catch (const std::exception& error) {
        log.line("FAILED: " + std::string(error.what()));
        solution = Solution();
    }
    if (stop.stop_requested()) return standin::EXIT_STOPPED;
    if (!solution.solved) {
        if (!write_failed_solution(solution_path)) log.line("cannot write the solution file " + solution_path);
        log.line("wrote a failed solution to " + solution_path);
        return FAILED;
    }
    // The profiles first: the coupling reads them as soon as the solution file is there.
    int profiles = write_profiles(network, solution, log);
    if (stop.stop_requested()) return standin::EXIT_STOPPED;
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
        return standin::EXIT_STOPPED;
    }
    int result = solve_model(model, standin::replace_last_three(model, "PNS"), log, stop);
    if (result == standin::EXIT_STOPPED) log.line("stop file found: stopped");
    return result;
}

// Where a resident engine writes a RUNNET's solution: beside its command file,
// under the long name of the WAITFORNEWCOMMANDFILE line (RUNNET names the model
// by its short form); without that line, beside the model.
std::string resident_solution_path(const standin::Commands& commands, const std::string& model,
                                   const std::string& command_file) {
    if (!commands.next_file.empty()) return standin::replace_last_three(commands.next_file, "PNS");
    return standin::replace_last_three(model.empty() ? command_file : model, "PNS");
}

// Solves the model of each RUNNET, keeping a log of its own.
class ResidentSolver : public standin::ResidentEngine {
public:
    ResidentSolver(EngineLog& log, StopWatch& stop) : log_(log), stop_(stop) {}

    std::optional<int> carry_out(const std::string& command_file, const standin::Commands& commands,
                                 const std::vector<std::string>&) override {
        // The log is named after the long name of the files, which the first command file gives.
        if (!log_.is_open())
            log_.open(
                standin::replace_last_three(commands.next_file.empty() ? command_file : commands.next_file, "LOG"));
        log_.line("took " + command_file + ": " + std::to_string(commands.models.size()) + " RUNNET" +
                  (commands.finish ? ", FINISHANDEXIT" : ""));
        for (const std::string& model : commands.models) {
            std::string solution_path = resident_solution_path(commands, model, command_file);
            if (model.empty()) {
                log_.line("FAILED: RUNNET names no model file");
                write_failed_solution(solution_path);
                result_ = FAILED;
                continue;
            }
            result_ = solve_model(model, solution_path, log_, stop_);
            if (result_ == standin::EXIT_STOPPED) return result_;
        }
        return std::nullopt;
    }

    int finished() override {
        log_.line("FINISHANDEXIT: exiting");
        return result_;
    }

private:
    EngineLog& log_;
    StopWatch& stop_;
    int result_ = SOLVED;
};

int run_resident(const std::string& first_command_file) {
    EngineLog log;  // opened once the first command file names the long name of the files
    log.line("OXR stand-in engine, memory resident, first command file " + first_command_file);
    StopWatch stop;
    standin::ProtocolSettings settings;
    settings.poll_milliseconds = POLL_MILLISECONDS;
    settings.log = [&log](const std::string& text) { log.line(text); };
    ResidentSolver solver(log, stop);
    int result = standin::run_resident(first_command_file, solver, stop, settings);
    if (result == standin::EXIT_STOPPED) {
        if (!log.is_open()) log.open(standin::replace_last_three(first_command_file, "LOG"));
        log.line("stop file found: stopped");
    }
    return result;
}

int run(int argc, char** argv) {
    standin::EngineArguments arguments = standin::read_engine_arguments(argc, argv);
    if (!arguments.command_file.empty()) return run_resident(arguments.command_file);
    if (!arguments.model.empty()) return run_batch(arguments.model);
    std::fprintf(stderr,
                 "usage: oxr \"<model>.TNT\" [-r<x>] [-v<n>] [-b] [-d<n>]\n       oxr \"@<command file>\" -b\n");
    return standin::EXIT_USAGE;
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
