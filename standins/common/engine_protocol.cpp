// The engine protocol of the stand-ins. Portable code.
#include "engine_protocol.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "standin_text.h"

namespace standin {

// Runs an engine that stays resident and takes its work from command files. In run_resident's
// loop, take_command_file waits for a file and deletes it, read_commands turns its lines into
// models, the next file's name and a finish flag, and the ResidentEngine carries them out. The
// StopWatch collects the directories of the command files, and a stop file in one of them ends
// either wait of take_command_file.
const char* const STOP_FILE = "SUICIDE.now";

namespace {

// A command file that cannot be deleted is tried again; after about a second it is noted in the log.
constexpr int DELETE_NOTE_MILLISECONDS = 1000;

bool exists(const std::string& path) {
    std::error_code ignored;
    // With an error code passed in, a failed look-up throws nothing and reads as an absent file.
    return std::filesystem::exists(path, ignored);
}

bool remove_file(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    // Judged by whether the file is still there, so one that was already gone counts as removed.
    return !exists(path);
}

void pause(const ProtocolSettings& settings) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.poll_milliseconds));
}

void note(const ProtocolSettings& settings, const std::string& text) {
    if (settings.log) settings.log(text);
}

// The model named after RUNNET: quoted, or the text up to the first option.
std::string runnet_model(const std::string& rest) {
    std::string text = trim(rest);
    if (!text.empty() && (text[0] == '"' || text[0] == '\'')) return strip_quotes(text);
    size_t option = 0;
    // An option is a blank, a dash and a letter, so a name may hold other dashes: "net -2 a.bps
    // -B" passes over " -2" and is cut at " -B", giving "net -2 a.bps". With no option the whole
    // text is kept.
    while ((option = text.find(" -", option)) != std::string::npos) {
        if (option + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[option + 2]))) break;
        ++option;
    }
    // The trimmed text has no blank before a leading dash, so the search above misses an option in
    // first place; no model is named then.
    if (text.compare(0, 1, "-") == 0) return std::string();
    return trim(text.substr(0, option));
}

bool is_accepted_without_action(const std::string& keyword) {
    return keyword == "COMMAND" || keyword == "DIRECTCALLSACTIVEBRANCHONLY" || keyword == "DELETECOMMANDFILEONEXITYES";
}

// Reads the file once it is there and names a command; false until then.
bool read_whole(const std::string& path, std::vector<std::string>& lines) {
    // Parsed with settings of its own, because this runs at every look; run_resident parses the
    // lines again with the caller's settings.
    static const ProtocolSettings quiet;
    return exists(path) && read_lines(path, lines) && read_commands(lines, quiet).names_a_command();
}

}  // namespace

EngineArguments read_engine_arguments(int argc, char** argv) {
    EngineArguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.empty()) continue;
        if (argument[0] == '@')
            arguments.command_file = argument.substr(1);
        else if (argument[0] != '-')
            arguments.model = argument;  // the last one: a program path with blanks may have split before it
    }
    return arguments;
}

void StopWatch::watch(const std::string& directory) {
    for (const std::string& d : directories_)
        if (d == directory) return;
    directories_.push_back(directory);
}

bool StopWatch::stop_requested() const {
    // The name is appended as it stands, so a directory must end with its separator or be empty.
    for (const std::string& d : directories_)
        if (exists(d + STOP_FILE)) return true;
    return false;
}

// The order between keywords is not kept: models add up in file order, the last next file named
// wins, and the finish flag holds wherever it stands.
Commands read_commands(const std::vector<std::string>& lines, const ProtocolSettings& settings) {
    Commands commands;
    for (const std::string& raw : lines) {
        std::string line = trim(raw);
        if (line.empty()) continue;
        std::string keyword = upper(line.substr(0, line.find_first_of(" \t")));
        std::string rest = line.size() > keyword.size() ? line.substr(keyword.size()) : std::string();
        if (keyword == "WAITFORNEWCOMMANDFILE")
            commands.next_file = strip_quotes(trim(rest));
        else if (keyword == "RUNNET")
            commands.models.push_back(runnet_model(rest));
        else if (keyword == "FINISHANDEXIT")
            commands.finish = true;
        else if (!is_accepted_without_action(keyword))
            note(settings, "command \"" + line + "\" ignored");
    }
    return commands;
}

bool take_command_file(const std::string& path, std::vector<std::string>& lines, const StopWatch& stop,
                       const ProtocolSettings& settings) {
    // A file seen before its bytes are (a slow file system under load) is left for the next look.
    while (!read_whole(path, lines)) {
        if (stop.stop_requested()) return false;
        pause(settings);
    }
    // A stop request wins over a command file already read, which then stays undeleted.
    if (stop.stop_requested()) return false;
    // With a poll of 50 ms this is 20, so the note comes once, at the 21st failed attempt; max
    // keeps a poll of 0 from dividing by zero.
    const int attempts_before_note = DELETE_NOTE_MILLISECONDS / std::max(settings.poll_milliseconds, 1);
    for (int attempt = 0; !remove_file(path); ++attempt) {
        if (attempt == attempts_before_note)
            note(settings, "cannot delete the command file " + path + "; waiting for it to go");
        if (stop.stop_requested()) return false;
        pause(settings);
    }
    return true;
}

int run_resident(const std::string& first_command_file, ResidentEngine& engine, StopWatch& stop,
                 const ProtocolSettings& settings) {
    stop.watch(directory_of(first_command_file));
    std::string command_file = first_command_file;
    for (;;) {
        std::vector<std::string> lines;
        if (!take_command_file(command_file, lines, stop, settings)) return EXIT_STOPPED;
        Commands commands = read_commands(lines, settings);
        // Without a new name the same path is awaited again, which is why the file must be gone
        // before its commands run: it would be taken twice.
        std::string next = commands.next_file.empty() ? command_file : commands.next_file;
        stop.watch(directory_of(next));
        // A value from the engine ends the run at once, ahead of the finish flag.
        if (std::optional<int> ended = engine.carry_out(command_file, commands, lines)) return *ended;
        if (commands.finish) return engine.finished();
        command_file = next;
        note(settings, "waiting for " + command_file);
    }
}

}  // namespace standin
