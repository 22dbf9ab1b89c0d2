// What a stand-in engine and the coupling agree on: the command line, the stop
// file, the command files of a resident engine and the loop that serves them.
// Each engine brings what it does with a command file's commands. Portable code.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Exit codes every engine shares; the others are each engine's own.
constexpr int EXIT_USAGE = 2;    // no model or command file named
constexpr int EXIT_STOPPED = 3;  // stopped by the stop file

extern const char* const STOP_FILE;

// What the command line names: a command file after "@" (a resident engine),
// else a model text file (a batch run); the options are not looked at.
struct EngineArguments {
    std::string command_file;
    std::string model;
};
EngineArguments read_engine_arguments(int argc, char** argv);

// How an engine follows the protocol where engines may differ.
struct ProtocolSettings {
    // How often files are looked for while waiting.
    int poll_milliseconds = 5;
    // Where the engine's notes go; none when empty.
    std::function<void(const std::string&)> log;
};

// The stop file in any of the directories the engine works in.
class StopWatch {
public:
    void watch(const std::string& directory);
    bool stop_requested() const;

private:
    std::vector<std::string> directories_;
};

// One command file of a resident engine.
struct Commands {
    std::string next_file;            // WAITFORNEWCOMMANDFILE
    std::vector<std::string> models;  // one per RUNNET, "" when none is named
    bool finish = false;              // FINISHANDEXIT

    // A file that names none is not whole yet: its bytes are still to come.
    bool names_a_command() const { return finish || !models.empty() || !next_file.empty(); }
};

// The commands of a command file's lines; each line of no known command goes to the log.
Commands read_commands(const std::vector<std::string>& lines, const ProtocolSettings& settings);

// Waits for the command file, reads it and deletes it (the coupling's sign
// that the next may come); false when the stop file came first.
bool take_command_file(const std::string& path, std::vector<std::string>& lines, const StopWatch& stop,
                       const ProtocolSettings& settings);

// What an engine does with the commands of each command file it takes.
class ResidentEngine {
public:
    virtual ~ResidentEngine() = default;
    // Carries out the commands taken from command_file (its lines as read);
    // an exit code ends the engine at once.
    virtual std::optional<int> carry_out(const std::string& command_file, const Commands& commands,
                                         const std::vector<std::string>& lines) = 0;
    // The exit code once a command file that ends the engine is carried out.
    virtual int finished() = 0;
};

// Serves the command files one after the other, from the first one named on
// the command line, until one ends the engine or the stop file appears.
int run_resident(const std::string& first_command_file, ResidentEngine& engine, StopWatch& stop,
                 const ProtocolSettings& settings);

}  // namespace standin
