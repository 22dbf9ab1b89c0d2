// The replay engine "nxreplay_engine": started by the library in the engine's
// place while nxcouple replays a recording, it serves each calculation the
// answer files the recorded engine gave, after comparing the files it was
// given with the recorded ones. Portable code.
//
//   nxreplay_engine "<model>.TNT" -r-1.0 -v0 -b -d567   one calculation, as a batch run
//   nxreplay_engine "@<command file>" -b                 command files, as a resident engine
//
// The replay tells it, through its environment, the recording, its work folder
// (which holds the number of the calculation under way and collects what
// differs, one line per file), and the recorded and the replayed model folders.
// Exit codes: 0 served, 1 the recording has no solution to serve, 2 no model
// or command file named or no replay to serve, 3 stopped by the stop file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine_protocol.h"
#include "recorded_files.h"
#include "recording_format.h"
#include "standin_text.h"

namespace fs = std::filesystem;

namespace {

constexpr int SERVED = 0;
constexpr int NO_SOLUTION = 1;
// How often the next command file (and the stop file meanwhile) is looked for.
constexpr int POLL_MILLISECONDS = 2;
const char* const KEYWORD_EXTENSION = ".U2P";
const char* const SOLUTION_EXTENSION = ".PNS";
// Stands for the model folder in both the recorded and the replayed files.
const char* const FOLDER_MARK = "\x01model folder\x01";

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct Replay {
    fs::path recording, work;
    std::string recorded_folder, recorded_short, folder, folder_short;

    static Replay from_environment() {
        namespace format = nx::recording;
        return {variable(format::REPLAY_RECORDING_VARIABLE),       variable(format::REPLAY_WORK_VARIABLE),
                variable(format::REPLAY_RECORDED_FOLDER_VARIABLE), variable(format::REPLAY_RECORDED_SHORT_VARIABLE),
                variable(format::REPLAY_FOLDER_VARIABLE),          variable(format::REPLAY_SHORT_VARIABLE)};
    }
    bool usable() const { return !recording.empty() && !work.empty(); }

    // The calculation under way, as the replay wrote it before its call.
    int calculation() const {
        std::ifstream file(work / nx::recording::REPLAY_CALCULATION_FILE);
        int number = 0;
        file >> number;
        return number;
    }
    // The recorded files of the calculation's part, by name.
    std::map<std::string, std::string> part(int calculation, const char* name) const {
        std::map<std::string, std::string> files;
        for (nx::recording::RecordedFile& file : nx::recording::recorded_files(recording, calculation, name))
            files[file.name] = std::move(file.bytes);
        return files;
    }
};

bool file_there(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::string upper_extension(const fs::path& path) { return standin::upper(path.extension().string()); }

// The bytes as the whole of the file, replacing what stood at its name.
bool write_file(const fs::path& path, const std::string& bytes) {
    std::error_code ignored;
    fs::remove(path, ignored);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

// Every occurrence of what by with, the longer names first so that one that
// holds another is replaced whole.
std::string replaced(std::string line, std::vector<std::string> names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& name : names) {
        if (name.empty()) continue;
        for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + std::strlen(FOLDER_MARK)))
            line.replace(at, name.size(), FOLDER_MARK);
    }
    return line;
}

// A line as written in a report: quoted, tabs and control characters escaped,
// trailing blanks counted rather than shown.
std::string shown(const std::string& line) {
    size_t kept = line.find_last_not_of(' ') + 1;
    std::string out = "\"";
    for (unsigned char c : line.substr(0, kept)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += "\"";
    if (kept < line.size()) out += " and " + std::to_string(line.size() - kept) + " blanks";
    return out;
}

std::vector<std::string> without_carriage_returns(std::vector<std::string> lines) {
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    return lines;
}

std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    standin::read_lines(path.string(), lines);
    return without_carriage_returns(lines);
}

// The lines of a file's bytes, as lines_of reads them from the file.
std::vector<std::string> lines_in(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return without_carriage_returns(lines);
}

class Comparison {
public:
    Comparison(const Replay& replay, int calculation)
        : replay_(replay),
          calculation_(calculation),
          recorded_(replay.part(calculation, nx::recording::GIVEN_FOLDER)) {}

    // Compares the file given (its lines) with the recorded one of that name.
    void file(const std::string& name, const std::vector<std::string>* given) {
        seen_.insert(name);
        auto found = recorded_.find(name);
        bool recorded = found != recorded_.end();
        if (given == nullptr && !recorded) return;
        if (given == nullptr) return differs(name, "-", "the file", "no file");
        if (!recorded) return differs(name, "-", "no file", "the file");
        std::vector<std::string> expected = lines_in(found->second);
        size_t lines = std::max(expected.size(), given->size());
        for (size_t i = 0; i < lines; ++i) {
            std::string a = i < expected.size() ? expected[i] : std::string();
            std::string b = i < given->size() ? (*given)[i] : std::string();
            bool a_there = i < expected.size(), b_there = i < given->size();
            if (a_there && b_there &&
                replaced(a, {replay_.recorded_folder, replay_.recorded_short}) ==
                    replaced(b, {replay_.folder, replay_.folder_short}))
                continue;
            return differs(name, std::to_string(i + 1), a_there ? shown(a) : "the end of the file",
                           b_there ? shown(b) : "the end of the file");
        }
    }
    // The recorded files given that were not looked at: their replayed
    // counterpart was not there.
    void rest() {
        for (const auto& [name, bytes] : recorded_)
            if (!seen_.count(name)) differs(name, "-", "the file", "no file");
    }

private:
    void differs(const std::string& name, const std::string& line, const std::string& recorded,
                 const std::string& replayed) {
        std::ofstream report(replay_.work / nx::recording::REPLAY_DIVERGENCE_FILE, std::ios::binary | std::ios::app);
        report << calculation_ << '\t' << name << '\t' << line << '\t' << recorded << '\t' << replayed << '\n';
    }

    const Replay& replay_;
    int calculation_;
    std::map<std::string, std::string> recorded_;
    std::set<std::string> seen_;
};

// The model text file and the branch keyword files of the folder, and the
// command file when there is one, against the recorded ones.
void compare_given(const Replay& replay, int calculation, const fs::path& folder, const std::string& model_text_file,
                   const std::string& command_name, const std::vector<std::string>* command) {
    Comparison comparison(replay, calculation);
    std::vector<std::string> model = lines_of(folder / model_text_file);
    comparison.file(model_text_file, file_there(folder / model_text_file) ? &model : nullptr);
    std::vector<std::string> keyword_files;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failed))
        if (entry.is_regular_file() && upper_extension(entry.path()) == KEYWORD_EXTENSION)
            keyword_files.push_back(entry.path().filename().string());
    std::sort(keyword_files.begin(), keyword_files.end());
    for (const std::string& name : keyword_files) {
        std::vector<std::string> lines = lines_of(folder / name);
        comparison.file(name, &lines);
    }
    if (command != nullptr) comparison.file(command_name, command);
    comparison.rest();
}

// The recorded answer files into the folder: the solution file last, moved
// into place, since the library reads the rest as soon as it is there. False
// when the recording holds no solution file.
bool serve_answer(const Replay& replay, int calculation, const fs::path& folder) {
    std::map<std::string, std::string> answer = replay.part(calculation, nx::recording::ANSWER_FOLDER);
    const std::string* solution = nullptr;
    std::string solution_name;
    bool written = true;
    for (const auto& [name, bytes] : answer) {
        if (upper_extension(name) == SOLUTION_EXTENSION) {
            solution = &bytes;
            solution_name = name;
            continue;
        }
        written = write_file(folder / name, bytes) && written;
    }
    if (solution == nullptr) return false;
    fs::path temporary = folder / (solution_name + ".replay");
    std::error_code failed;
    if (!write_file(temporary, *solution)) return false;
    fs::rename(temporary, folder / solution_name, failed);
    return !failed && written;
}

fs::path folder_of(const std::string& path) {
    std::string folder = standin::directory_of(path);
    return folder.empty() ? fs::path(".") : fs::path(folder);
}

int run_batch(const Replay& replay, const std::string& model) {
    standin::StopWatch stop;
    stop.watch(standin::directory_of(model));
    if (stop.stop_requested()) return standin::EXIT_STOPPED;
    fs::path folder = folder_of(model);
    int calculation = replay.calculation();
    compare_given(replay, calculation, folder, fs::path(model).filename().string(), "", nullptr);
    return serve_answer(replay, calculation, folder) ? SERVED : NO_SOLUTION;
}

// Each command file that runs the network: the files given compared, the recorded answer served.
class ReplayServer : public standin::ResidentEngine {
public:
    explicit ReplayServer(const Replay& replay) : replay_(replay) {}

    std::optional<int> carry_out(const std::string& command_file, const standin::Commands& commands,
                                 const std::vector<std::string>& lines) override {
        if (commands.models.empty()) return std::nullopt;
        fs::path command = command_file;
        int calculation = replay_.calculation();
        fs::path folder = command.parent_path();
        std::string model_text_file =
            fs::path(standin::replace_last_three(command.filename().string(), "TNT")).filename().string();
        compare_given(replay_, calculation, folder, model_text_file, command.filename().string(), &lines);
        // The recorded engine gave no solution: it went away, and so does this one.
        if (!serve_answer(replay_, calculation, folder)) return NO_SOLUTION;
        return std::nullopt;
    }

    int finished() override { return SERVED; }

private:
    const Replay& replay_;
};

int run_resident(const Replay& replay, const std::string& first_command_file) {
    standin::ProtocolSettings settings;
    settings.poll_milliseconds = POLL_MILLISECONDS;
    standin::StopWatch stop;
    ReplayServer server(replay);
    return standin::run_resident(first_command_file, server, stop, settings);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        standin::EngineArguments arguments = standin::read_engine_arguments(argc, argv);
        Replay replay = Replay::from_environment();
        if (!replay.usable() || (arguments.command_file.empty() && arguments.model.empty())) {
            std::fprintf(stderr, "nxreplay_engine: started by nxcouple replay only, as the library starts an engine\n");
            return standin::EXIT_USAGE;
        }
        if (arguments.command_file.empty()) return run_batch(replay, arguments.model);
        return run_resident(replay, arguments.command_file);
    } catch (...) {
        return NO_SOLUTION;
    }
}
