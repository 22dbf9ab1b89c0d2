// A tiny program that the process and engine tests start. Portable code: only
// the standard library (the report mode reads Linux's /proc).
//
//   nxlink_child exit CODE           exits with CODE
//   nxlink_child argv FILE [ARG...]  writes every argument, "[" ARG "]" a line, to FILE
//   nxlink_child hang FILE           writes FILE, then waits until it is killed
//   nxlink_child beat FILE           writes a count to FILE, a higher one every
//                                    50 ms, until it is killed or FILE's folder is gone
//   nxlink_child report FILE         writes what the child inherited (Linux only)
//   nxlink_child descriptor FILE N   writes "open" or "closed" for descriptor N (Linux only)
//   nxlink_child MODEL.TNT [OPT...]  plays the network engine (below)
//   nxlink_child @CMDFILE [OPT...]   the same, the command file of a resident
//                                    engine standing for the model
//
// As the engine it reads "engine-control.txt" beside the model text file. Lines
// "check NAME" ask whether the file NAME of that folder exists at the start;
// the last line is the action: "answer" writes the rest of the control file
// (after a line "----") as the solution file (MODEL with "PNS" in place of its
// last three characters), "silent" ends without writing, "hang" waits until
// "SUICIDE.now" appears beside the model (or it is killed), "beat" does the
// same while it writes "engine-beat.txt" there as the beat mode does, "hold"
// waits until "engine-go.txt" appears there and then answers, or until
// "SUICIDE.now" appears and ends without answering, "exit CODE" ends without
// writing, with that exit code, and "abort" ends by std::abort. Before
// acting it writes "engine-record.txt" there: its arguments as in argv mode,
// then "NAME=yes" or "NAME=no" for each check. A line "keep FOLDER" copies every
// file of the model's folder, as the engine found it, into its subfolder FOLDER.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

void write_whole(const std::string& path, const std::string& text) {
    // Written aside and renamed, so that a test polling for the file never reads half of it.
    std::string aside = path + ".part";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::rename(aside, path, ignored);
}

std::string bracketed(int argc, char** argv, int first) {
    std::string lines;
    for (int i = first; i < argc; ++i) lines += "[" + std::string(argv[i]) + "]\n";
    return lines;
}

[[noreturn]] void hang_until_killed() {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A sign of life that a test can watch from outside: the count in the file
// moves while the process lives. It also ends once the file's folder is gone,
// so that a process a test failed to end does not beat for ever.
void beat_until(const std::string& path, const std::string& stop_file) {
    const fs::path folder = fs::path(path).parent_path();
    for (long count = 1; (stop_file.empty() || !fs::exists(stop_file)) && fs::exists(folder); ++count) {
        write_whole(path, std::to_string(count) + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A field of /proc/self/status, such as "SigBlk".
std::string status_field(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream value(line.substr(name.size() + 1));
            std::string field;
            value >> field;
            return field;
        }
    return "?";
}

// What the child inherited, read from /proc: nice value, whether it leads its
// own session, its blocked and ignored signals (hexadecimal masks), where its
// standard streams go, and any further descriptor.
std::string inherited_report() {
    std::ifstream stat_file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> after_name;  // fields 3.. of /proc/self/stat
    for (std::string field; fields >> field;) after_name.push_back(field);
    std::string pid = stat.substr(0, stat.find(' '));
    std::string report;
    report += "nice=" + after_name.at(16) + "\n";
    report += std::string("session_leader=") + (after_name.at(3) == pid ? "yes" : "no") + "\n";
    report += "blocked=" + status_field("SigBlk") + "\n";
    report += "ignored=" + status_field("SigIgn") + "\n";
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        std::string target = fs::read_symlink(entry.path(), ignored).string();
        if (target.rfind("/proc/", 0) == 0) continue;  // the listing itself
        report += "fd" + entry.path().filename().string() + "=" + target + "\n";
    }
    return report;
}

std::string folder_of(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// Copies the folder's files (not its subfolders) into the keeping folder.
void keep_files(const std::string& folder, const std::string& keeping) {
    fs::create_directories(keeping);
    for (const auto& entry : fs::directory_iterator(folder.empty() ? std::string(".") : folder))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), fs::path(keeping) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

int play_engine(int argc, char** argv) {
    std::string model = argv[1];
    if (model[0] == '@') model.erase(0, 1);
    std::string folder = folder_of(model);
    std::ifstream control(folder + "engine-control.txt", std::ios::binary);
    std::string record = bracketed(argc, argv, 1);
    std::string action = "silent";
    std::string answer;
    bool in_answer = false;
    for (std::string line; std::getline(control, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (in_answer) {
            answer += line + "\n";
        } else if (line.rfind("check ", 0) == 0) {
            std::string name = line.substr(6);
            record += name + "=" + (fs::exists(folder + name) ? "yes" : "no") + "\n";
        } else if (line.rfind("keep ", 0) == 0) {
            keep_files(folder, folder + line.substr(5));
        } else if (line == "----") {
            in_answer = true;
        } else if (!line.empty()) {
            action = line;
        }
    }
    write_whole(folder + "engine-record.txt", record);
    if (action == "hold") {
        while (!fs::exists(folder + "engine-go.txt") && !fs::exists(folder + "SUICIDE.now"))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fs::exists(folder + "engine-go.txt")) action = "answer";
    }
    if (action == "answer") {
        std::string solution = model.size() >= 3 ? model.substr(0, model.size() - 3) + "PNS" : "PNS";
        write_whole(solution, answer);
    } else if (action == "hang") {
        while (!fs::exists(folder + "SUICIDE.now")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else if (action == "beat") {
        beat_until(folder + "engine-beat.txt", folder + "SUICIDE.now");
    } else if (action.rfind("exit ", 0) == 0) {
        return std::atoi(action.c_str() + 5);
    } else if (action == "abort") {
        std::abort();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "exit" && argc >= 3) return std::stoi(argv[2]);
    if (mode == "argv" && argc >= 3) {
        write_whole(argv[2], bracketed(argc, argv, 3));
        return 0;
    }
    if (mode == "hang" && argc >= 3) {
        write_whole(argv[2], "started\n");
        hang_until_killed();
    }
    if (mode == "beat" && argc >= 3) {
        beat_until(argv[2], std::string());
        return 0;
    }
    if (mode == "report" && argc >= 3) {
        write_whole(argv[2], inherited_report());
        return 0;
    }
    if (mode == "descriptor" && argc >= 4) {
        // Looked up by name, not listed: the test may have made listing fail.
        std::error_code ignored;
        bool open = fs::exists(fs::symlink_status(std::string("/proc/self/fd/") + argv[3], ignored));
        write_whole(argv[2], open ? "open\n" : "closed\n");
        return 0;
    }
    return play_engine(argc, argv);
}
