// The replay: the recorded model in a scratch folder, every recorded call
// issued again with the recorded values going in, and what comes out compared.
#include "replay.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "exports.def"
#include "model_text_file.h"
#include "nxlink.h"
#include "output_file.h"
#include "system.h"

namespace fs = std::filesystem;

namespace nxcouple {

namespace {

#if defined(_WIN32)
constexpr const char* REPLAY_ENGINE_NAME = "nxreplay_engine.exe";
#else
constexpr const char* REPLAY_ENGINE_NAME = "nxreplay_engine";
#endif
// NXINI's status going in with this value, 999, marks a call whose folder and file texts keep
// their last character; model_named_by_nxini tests for it.
constexpr int32_t TEXTS_AS_THEY_ARE = 999;
// Limits the printed list alone: the totals, the counts by export and the written outputs still
// take in all the differences.
constexpr int DIFFERENCES_LISTED = 20;

// The defaults carry meaning: rtol 0 asks for exact agreement, an empty engine makes run_replay
// look for the replay engine itself, and an empty out puts the work in a temporary folder that is
// removed afterwards.
struct Options {
    std::string folder;
    double rtol = 0.0;
    std::string engine;
    std::string out;
};

// ---- Values as the report shows them ----

std::string number_text(double value) {
    // A NaN is shown without its sign or payload, in line with same(), which takes any two NaNs as
    // equal.
    if (std::isnan(value)) return "nan";
    char text[40];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // so two values that differ never print alike. A float arrives here widened: 0.1f shows as
    // 0.10000000149011612.
    auto done = std::to_chars(text, text + sizeof text, value);
    return std::string(text, done.ptr);
}

// Makes blanks, control characters and bytes outside ASCII visible in a one-line report. A tab
// becomes \x09, and a quote or backslash gets a backslash before it, so the closing quote stays
// unambiguous.
std::string text_shown(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char a byte such as 0xE9 would be negative and
    // would print as more than two hex digits.
    for (unsigned char c : text) {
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
    return out + "\"";
}

std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// ---- Paths of the recorded model folder, read as the scratch folder ----

class FolderMap {
public:
    explicit FolderMap(const std::string& scratch) : scratch_(scratch) {}
    // Until this is called both recorded folders are empty, mapped() returns its text unchanged
    // and folder() answers with the scratch folder.
    void set(const RecordedModel& model) {
        recorded_ = model.directory;
        recorded_short_ = model.directory_short;
    }
    bool known() const { return !recorded_.empty(); }
    const std::string& scratch() const { return scratch_; }
    // A path of the recorded folder as the same path in the scratch folder.
    std::string mapped(const std::string& text) const {
        // The long form is tried before the short one, and an empty form is skipped because it
        // would match the start of any text. With C:\old recorded, C:\old\a.dat becomes the
        // scratch folder followed by \a.dat.
        for (const std::string* from : {&recorded_, &recorded_short_})
            if (!from->empty() && text.compare(0, from->size(), *from) == 0)
                return scratch_ + text.substr(from->size());
        return text;
    }
    // A text counts as mapped when the replacement changes it, and a recording without the long
    // folder form maps nothing here.
    bool maps(const std::string& text) const { return known() && mapped(text) != text; }
    // A folder the recording names, as the library is given it: the same
    // folder in the scratch folder when that is there, else the scratch folder
    // itself. The replay writes beside no model but its own copy.
    std::string folder(const std::string& text) const {
        std::string path = mapped(text);
        std::error_code ignored;
        // The inside check comes after mapping, because a recorded path such as C:\old\..\other
        // starts with the recorded folder and still leads out of the scratch folder once
        // normalized.
        if (maps(text) && stays_inside(path) && fs::is_directory(path, ignored)) return path;
        return scratch_;
    }
    // A model path the recording names, as the library is given it: its file
    // name in the folder above.
    std::string model_path(const std::string& text) const {
        // The last separator of any platform divides folder from name, so a Windows path is split
        // correctly on Linux too. A bare file name gives an empty folder text, which folder()
        // turns into the scratch folder.
        size_t separator = text.find_last_of(SEPARATORS);
        std::string folder_text = separator == std::string::npos ? std::string() : text.substr(0, separator);
        return in_folder(folder(folder_text), text.substr(separator == std::string::npos ? 0 : separator + 1));
    }
    // The file name in the folder, when every file the library names after it
    // stays in the scratch folder (the solution, command and model text files
    // replace the path's last characters); refused otherwise.
    std::string in_folder(const std::string& folder, const std::string& name) const {
        std::string path = folder + static_cast<char>(fs::path::preferred_separator) + name;
        // Drops the last three characters as the library does, keeping at least one. For
        // model/case.dat the file checked is model/case.PNS. A two-character name loses its
        // separator as well: model/ab becomes modelPNS, a file beside the scratch folder, and is
        // refused.
        size_t stem = std::max<size_t>(path.size() > 3 ? path.size() - 3 : 0, 1);
        std::string text_file =
            path.substr(0, nx::model_text_file_stem_length(path.c_str(), path.size())) + nx::MODEL_TEXT_FILE_ENDING;
        if (name.find_first_of(SEPARATORS) != std::string::npos || name == "." || name == ".." || !stays_inside(path) ||
            !stays_inside(path.substr(0, stem) + "PNS") || !stays_inside(text_file))
            throw BadInput("the recording names the model file \"" + name +
                           "\", whose files the replay cannot keep in its own folder");
        return path;
    }
    // Compares the paths as text after normalizing them and does not touch the disk, so it works
    // for files that do not exist yet. A sibling folder gives a relative path starting with "..",
    // and a path with another root gives an empty one; both are outside. The scratch folder itself
    // counts as inside.
    bool stays_inside(const std::string& path) const {
        fs::path relative = fs::path(path).lexically_normal().lexically_relative(fs::path(scratch_).lexically_normal());
        return !relative.empty() && *relative.begin() != "..";
    }

    // What ends a folder in a path on any platform a recording comes from.
    static constexpr const char* SEPARATORS = "/\\:";

private:
    std::string recorded_, recorded_short_, scratch_;
};

// ---- One call issued again ----

// The replayed arguments: storage that stays in place while the call runs.
struct Slot {
    // Which of these fields is in use follows from the recorded argument's kind. The library gets
    // pointers into them, so neither the vector of slots nor a slot's text or numbers may be
    // resized between building the call and comparing its results.
    int32_t integer = 0;
    float real = 0.0f;
    double number = 0.0;
    std::vector<double> numbers;
    std::string text;
    bool null = false;
};

// A text given in place of a recorded one, padded with blanks to the room the
// host gave (for a text kept cut, the characters kept).
void pad(Slot& slot, const RecordedArgument& recorded) {
    // A negative recorded length counts as no room. Text is only ever lengthened: with room for 80
    // characters, a text of 35 gets 45 blanks, while one of 90 stays at 90 and is passed with that
    // length.
    size_t room = recorded.cut ? recorded.text_in.size() : static_cast<size_t>(std::max(recorded.length, 0));
    if (slot.text.size() < room) slot.text.resize(room, ' ');
}

// Issues the calls of one recording in order and collects what differs. It is meant for a single
// run: the step count, the position in the divergence file and the ended flag carry over from call
// to call and are not reset. Options, recording and folder map are held by reference and must
// outlive it.
class Replayer {
public:
    Replayer(const Options& options, const Recording& recording, const std::string& engine, const fs::path& work,
             const FolderMap& folders)
        : options_(options), recording_(recording), engine_(engine), work_(work), folders_(folders) {}

    void run(std::vector<ReplayedCall>& replayed, std::vector<Difference>& differences);

private:
    int step_of(const RecordedCall& call);
    std::vector<Slot> slots_for(const RecordedCall& call);
    void model_named_by_nxini(const RecordedCall& call, std::vector<Slot>& s) const;
    void issue(const RecordedCall& call, std::vector<Slot>& s);
    void compare(const RecordedCall& call, const std::vector<Slot>& s, int step, ReplayedCall& replayed,
                 std::vector<Difference>& differences);
    bool same(double recorded, double replayed) const;
    void read_divergences(const RecordedCall& call, int step, std::vector<Difference>& differences);

    const Options& options_;
    const Recording& recording_;
    std::string engine_;
    fs::path work_;
    const FolderMap& folders_;
    int steps_ = 0;
    // Lines of the divergence file already reported. The file is read from its start each time,
    // and this count keeps earlier lines from being charged to a later calculation.
    size_t divergences_read_ = 0;
    bool ended_ = true;  // no NXINI since the last NXEND
};

// Counts as it answers, so it must be called once per recorded call and in order. NXSET belongs to
// the calculation still to come: NXINI is step 0, a following NXSET step 1, the NXCALC after it
// step 1, and calls after that stay at 1 until the next NXSET or NXCALC.
int Replayer::step_of(const RecordedCall& call) {
    switch (call.which) {
        case Export::NXCALC: return ++steps_;
        case Export::NXSET: return steps_ + 1;
        default: return steps_;
    }
}

// Builds fresh storage for one call from its recorded inputs, then replaces the texts that name an
// engine or a model. It throws BadInput for a model file that cannot be kept in the scratch
// folder, which is what the first pass in run() relies on.
std::vector<Slot> Replayer::slots_for(const RecordedCall& call) {
    std::vector<Slot> s(call.arguments.size());
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        const RecordedArgument& a = call.arguments[i];
        Slot& slot = s[i];
        slot.null = a.null;
        // The storage starts with the value that went in, also for arguments the library writes.
        // One it leaves untouched therefore comes back as its recorded input and is compared as
        // such.
        slot.integer = a.integer_in;
        slot.real = a.real_in;
        slot.number = a.number_in;
        slot.numbers = a.numbers_in;
        slot.text = a.text_in;
        // A text is given as long as the host gave it; one kept to its first
        // characters as those characters alone, whatever length it names.
        if ((a.kind == ArgumentKind::text || a.kind == ArgumentKind::text_in_out) && !a.cut)
            slot.text.resize(static_cast<size_t>(a.length > 0 ? a.length : 0), ' ');
    }
    if (call.which == Export::NXSETENGINEPATH && !s[0].null) {
        // A coupling whose engine could not be started starts none on replay either.
        s[0].text = call.engine_found ? engine_ : (work_ / "no-engine-was-found").string();
    }
    // A null or blank model path goes through as recorded, so the library meets the same case as
    // in the recorded run. The replaced text is not padded; its length is taken from the text
    // itself when the call is issued.
    if (call.which == Export::NXSETNETMODEL && !s[0].null) {
        std::string path = without_trailing_blanks(s[0].text);
        if (!path.empty()) s[0].text = folders_.model_path(path);
    }
    if (call.which == Export::NXINI) model_named_by_nxini(call, s);
    return s;
}

// NXINI's folder and file as the library takes them: trimmed, each without its
// last character unless the texts go as they are. The folder becomes the
// scratch folder (or the same folder in it), the file its last name there.
void Replayer::model_named_by_nxini(const RecordedCall& call, std::vector<Slot>& s) const {
    // The slots are taken by position: 0 is the folder, 1 the file and 2 the status. A null status
    // cannot carry the marker, so the texts then lose their last character.
    bool whole = !s[2].null && call.argument("status").integer_in == TEXTS_AS_THEY_ARE;
    std::string folder = folders_.scratch();
    std::string directory = s[0].null ? std::string() : without_trailing_blanks(s[0].text);
    // The slot's text stays blank here, so the library still sees a blank folder; the change of
    // current folder is what leads it to the scratch copy. WorkFolder's destructor changes back.
    if (directory.empty()) {
        // The library takes the current folder for a blank one.
        fs::current_path(folders_.scratch());
    } else {
        // A folder outside the recorded one is passed on as an empty text, for which folder()
        // gives the scratch folder.
        folder = folders_.folder(folders_.maps(directory) ? directory : std::string());
        // Puts back the character the library will cut off. If the host passed C:\old; the text
        // becomes the scratch folder plus ";", and the cut leaves the scratch folder intact. The
        // directory is not empty in this branch, so it has a last character.
        s[0].text = folder + (whole ? "" : directory.substr(directory.size() - 1));
    }
    if (!s[0].null) pad(s[0], call.arguments[0]);
    if (s[1].null) return;
    std::string file = without_trailing_blanks(s[1].text);
    file.erase(0, file.find_first_not_of(' ') == std::string::npos ? file.size() : file.find_first_not_of(' '));
    // Separates what the library will use from the character it drops. From "case.simX" taken is
    // "case.sim" and dropped is "X"; the name is checked without the X and passed with it.
    std::string taken = whole || file.empty() ? file : file.substr(0, file.size() - 1);
    std::string dropped = file.substr(taken.size());
    std::string name = taken.substr(taken.find_last_of(FolderMap::SEPARATORS) == std::string::npos
                                        ? 0
                                        : taken.find_last_of(FolderMap::SEPARATORS) + 1);
    // Called for its check alone: it throws when the model's files would land outside the scratch
    // folder. The library gets folder and name as separate texts, so the joined path is not
    // needed.
    folders_.in_folder(folder, name);
    s[1].text = name + dropped;
    pad(s[1], call.arguments[1]);
}

// These helpers turn a slot into what the export expects, with a null pointer where the host
// passed none, so the library's handling of missing arguments is replayed too.
int32_t* I(std::vector<Slot>& s, size_t k) { return s[k].null ? nullptr : &s[k].integer; }
float* F(std::vector<Slot>& s, size_t k) { return s[k].null ? nullptr : &s[k].real; }
double* D(std::vector<Slot>& s, size_t k) { return s[k].null ? nullptr : &s[k].number; }
double* V(std::vector<Slot>& s, size_t k) { return s[k].null ? nullptr : s[k].numbers.data(); }
// For an empty text this points at the string's terminating null character, a valid address, so an
// empty text stays distinct from a null one.
char* T(std::vector<Slot>& s, size_t k) { return s[k].null ? nullptr : &s[k].text[0]; }
// Measured on the slot rather than taken from the recording, because a replaced path can be longer
// than the recorded text. A null text still reports the length the host gave.
int32_t L(std::vector<Slot>& s, size_t k) { return static_cast<int32_t>(s[k].text.size()); }

// Each export called with the replayed arguments in its order, a text as its
// characters and its length.
#define NXCOUPLE_REPLAYED(POSITION, NAME, KIND, DIRECTION, UNIT) , NXCOUPLE_REPLAYED_##KIND(POSITION - 1)
// One macro per argument kind in the export list. The positions there count from 1 and the slots
// from 0, hence the POSITION - 1 above.
#define NXCOUPLE_REPLAYED_integer(K) I(s, K)
#define NXCOUPLE_REPLAYED_real(K) F(s, K)
#define NXCOUPLE_REPLAYED_number(K) D(s, K)
#define NXCOUPLE_REPLAYED_numbers(K) V(s, K)
// A text expands to two arguments, its characters and then its length, so a text in the list takes
// two places in the call.
#define NXCOUPLE_REPLAYED_text(K) T(s, K), L(s, K)
// Makes one switch case per export. Each argument brings its own leading comma, and the first of
// them has to be removed before the list can stand between the parentheses.
#define NXCOUPLE_REPLAY_CALL(NAME) \
    case Export::NAME: NAME(NXLINK_WITHOUT_FIRST_COMMA(NXLINK_ARGUMENTS_##NAME(NXCOUPLE_REPLAYED))); break;

// Results land in the slots, which compare() reads afterwards. The ended flag follows the calls
// issued, whatever status they return, and tells run() whether an NXEND is still owed.
void Replayer::issue(const RecordedCall& call, std::vector<Slot>& s) {
    switch (call.which) { NXLINK_EXPORTS(NXCOUPLE_REPLAY_CALL) }
    if (call.which == Export::NXINI) ended_ = false;
    if (call.which == Export::NXEND) ended_ = true;
}

// Two doubles agree if their bits are equal, if both are NaN, or if they lie within rtol of the
// larger magnitude. With rtol 0.001, 100 and 100.05 agree, since 0.05 is below 0.10005. Near zero
// this gives no slack: 0 and 1e-12 differ for any rtol below 1.
bool Replayer::same(double recorded, double replayed) const {
    uint64_t a, b;
    std::memcpy(&a, &recorded, sizeof a);
    std::memcpy(&b, &replayed, sizeof b);
    // Comparing bits keeps 0.0 and -0.0 apart in an exact replay; with a positive rtol they agree
    // through the last line. Equal infinities are settled here, before the finite check turns
    // infinities away.
    if (a == b || (std::isnan(recorded) && std::isnan(replayed))) return true;
    if (options_.rtol <= 0.0 || !std::isfinite(recorded) || !std::isfinite(replayed)) return false;
    return std::fabs(recorded - replayed) <= options_.rtol * std::max(std::fabs(recorded), std::fabs(replayed));
}

void Replayer::compare(const RecordedCall& call, const std::vector<Slot>& s, int step, ReplayedCall& replayed,
                       std::vector<Difference>& differences) {
    replayed.step = step;
    // Starts from the recorded arguments so that names, kinds and inputs are kept; the loop then
    // overwrites the outputs with the replayed ones.
    replayed.arguments = call.arguments;
    auto differ = [&](const std::string& argument, const std::string& recorded, const std::string& got) {
        differences.push_back({call.number, call.which, step, argument, recorded, got});
    };
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        const RecordedArgument& a = call.arguments[i];
        RecordedArgument& r = replayed.arguments[i];
        const Slot& slot = s[i];
        // Without an address the library had nowhere to write, so there is no result to compare.
        if (a.null) continue;
        switch (a.kind) {
            case ArgumentKind::integer:
                r.integer_out = slot.integer;
                if (a.integer_out != slot.integer)
                    differ(a.name, std::to_string(a.integer_out), std::to_string(slot.integer));
                break;
            case ArgumentKind::real:
                r.real_out = slot.real;
                if (!same(a.real_out, slot.real)) differ(a.name, number_text(a.real_out), number_text(slot.real));
                break;
            case ArgumentKind::number:
                r.number_out = slot.number;
                if (!same(a.number_out, slot.number))
                    differ(a.name, number_text(a.number_out), number_text(slot.number));
                break;
            case ArgumentKind::numbers:
                r.numbers_out = slot.numbers;
                for (size_t k = 0; k < a.numbers_out.size() && k < slot.numbers.size(); ++k)
                    if (!same(a.numbers_out[k], slot.numbers[k]))
                        differ(a.name + "[" + std::to_string(k + 1) + "]", number_text(a.numbers_out[k]),
                               number_text(slot.numbers[k]));
                break;
            case ArgumentKind::text: break;  // the library only reads it
            case ArgumentKind::text_in_out: {
                r.text_out = slot.text;
                // NXINI's texts are paths that differ by folder in any replay. The recorded one is
                // mapped to the scratch folder first, and trailing blanks are dropped on both
                // sides, because a longer folder name leaves less padding in the same room.
                bool paths = call.which == Export::NXINI && folders_.known();
                std::string recorded = paths ? without_trailing_blanks(folders_.mapped(a.text_out)) : a.text_out;
                std::string got = paths ? without_trailing_blanks(slot.text) : slot.text;
                // The recording holds just the first characters of a cut text, so the replayed
                // text is shortened to the same length before comparing.
                if (a.cut) got = got.substr(0, recorded.size());
                if (recorded != got) differ(a.name, text_shown(recorded), text_shown(got));
                break;
            }
        }
    }
}

// The replay engine's lines about the files it was given, for this call's calculation.
void Replayer::read_divergences(const RecordedCall& call, int step, std::vector<Difference>& differences) {
    // A file that is not there yields no lines, which means no divergence to report.
    std::ifstream file(work_ / "engine" / nx::recording::REPLAY_DIVERGENCE_FILE, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    for (; divergences_read_ < lines.size(); ++divergences_read_) {
        std::vector<std::string> fields;
        std::istringstream parts(lines[divergences_read_]);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        // The fields used are 1 to 4: file, line, recorded text and replayed text. A line with
        // fewer than five fields is passed over but still counts as read.
        if (fields.size() < 5) continue;
        differences.push_back(
            {call.number, call.which, step, "file " + fields[1] + " line " + fields[2], fields[3], fields[4]});
    }
}

// Goes through the calls twice. The first pass builds the slots just for the checks and discards
// them; the second builds them again, issues each call and compares. Differences are appended in
// call order, which lets the report take the first one as the point where the replay parted.
void Replayer::run(std::vector<ReplayedCall>& replayed, std::vector<Difference>& differences) {
    // Every path the recording names is checked before anything is replayed.
    for (const RecordedCall& call : recording_.calls) slots_for(call);
    fs::path engine_work = work_ / "engine";
    for (const RecordedCall& call : recording_.calls) {
        int step = step_of(call);
        // The calculation number has to be on disk before the call is issued. The stream is a
        // temporary, so it is flushed and closed at the end of this statement, ahead of issue()
        // below.
        if (call.calculation > 0) {
            std::ofstream(engine_work / nx::recording::REPLAY_CALCULATION_FILE, std::ios::binary | std::ios::trunc)
                << call.calculation << "\n";
        }
        std::vector<Slot> s = slots_for(call);
        issue(call, s);
        // The engine's findings come first: they are where the replay parted.
        if (call.calculation > 0) read_divergences(call, step, differences);
        ReplayedCall result;
        compare(call, s, step, result, differences);
        replayed.push_back(std::move(result));
    }
    // A recording cut short leaves its engine running: it is stopped.
    if (!ended_) {
        // This status is not compared with anything, because the recording has no matching call.
        int32_t status = 0;
        NXEND(&status);
    }
}

// ---- The scratch folder ----

// A fresh folder for the replay's work, removed with the replay unless kept.
class WorkFolder {
public:
    WorkFolder(const std::string& out) : keep_(!out.empty()) {
        std::error_code failed;
        if (keep_) {
            // Made absolute because the current folder may change during the replay. Results of an
            // earlier replay in the same place are removed first, so leftover files cannot mix
            // with the new ones.
            path_ = fs::absolute(fs::path(out) / "replay", failed);
            fs::remove_all(path_, failed);
        } else {
            auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            // Tries further names when one is taken, changing just the last number: nxreplay-T-0,
            // then nxreplay-T-1, where T is the clock reading.
            for (int attempt = 0; attempt < 100; ++attempt) {
                path_ = fs::temp_directory_path(failed) /
                        ("nxreplay-" + std::to_string(now) + "-" + std::to_string(attempt));
                if (!fs::exists(path_, failed)) break;
            }
        }
        fs::create_directories(path_ / "model", failed);
        fs::create_directories(path_ / "engine", failed);
        if (failed || !fs::is_directory(path_ / "engine"))
            throw BadInput("the replay's folder cannot be made: " + path_.string());
    }
    // The current folder is restored before the removal, since NXINI with a blank folder may have
    // moved it into this one, and Windows does not remove a folder that is some process's current
    // one. Errors are ignored because a destructor must not throw.
    ~WorkFolder() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        if (!keep_) fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    bool keep_;
    fs::path path_;
    // Initialized before the constructor's body runs, so it holds the folder the program was
    // started in.
    fs::path previous_ = fs::current_path();
};

// Copies the files directly in the recorded model folder and leaves subfolders out. A recording
// without a model folder is accepted and leaves the scratch folder empty.
void copy_model(const Recording& recording, const fs::path& scratch) {
    std::error_code failed;
    fs::path model = fs::path(recording.folder) / nx::recording::MODEL_FOLDER;
    if (!fs::is_directory(model, failed)) return;
    // Plain files alone: a link in a recording would lead the copy elsewhere.
    for (const fs::directory_entry& entry : fs::directory_iterator(model, failed))
        if (entry.is_regular_file() && !entry.is_symlink())
            fs::copy_file(entry.path(), scratch / entry.path().filename(), fs::copy_options::overwrite_existing,
                          failed);
    if (failed) throw BadInput("the recorded model cannot be copied to " + scratch.string() + ": " + failed.message());
}

std::string replay_engine() {
    // Looks beside the program first, as in a build folder, then in libexec/nxlink next to the
    // program's own folder, as in an installed tree. The path returned has its ".." resolved.
    fs::path here(system::program_directory());
    for (const fs::path& candidate :
         {here / REPLAY_ENGINE_NAME, here / ".." / "libexec" / "nxlink" / REPLAY_ENGINE_NAME}) {
        std::error_code ignored;
        if (fs::is_regular_file(candidate, ignored)) return fs::weakly_canonical(candidate, ignored).string();
    }
    throw BadInput(std::string("the replay engine ") + REPLAY_ENGINE_NAME + " is not beside nxcouple; give --engine");
}

// Makes the path absolute while the current folder is still the one the user typed it against, and
// gives it the platform's own separators.
std::string existing_program(const std::string& given) {
    std::error_code failed;
    fs::path path = fs::absolute(fs::path(given), failed);
    if (failed || !fs::is_regular_file(path, failed)) throw BadInput("engine program not found: " + given);
    return path.make_preferred().string();
}

// Answers with the first NXINI that recorded a folder, or null when there is none. The pointer
// leads into the recording's calls, so the recording must stay alive and unchanged while it is
// used.
const RecordedModel* first_model(const Recording& recording) {
    for (const RecordedCall& call : recording.calls)
        if (call.which == Export::NXINI && !call.model.directory.empty()) return &call.model;
    return nullptr;
}

void print_report(std::ostream& out, const Recording& recording, const std::vector<Difference>& differences) {
    out << "nxcouple replay: " << recording.calls.size() << " calls of " << recording.folder << "\n";
    // A cut line is reported in preference to a missing NXEND, since a recording that breaks off
    // usually lacks its NXEND for the same reason.
    if (recording.cut_short) {
        out << "recording stops at call " << recording.last_call() << ": line " << recording.cut_line
            << " is cut short\n";
    } else if (recording.calls.empty() || recording.calls.back().which != Export::NXEND) {
        out << "recording stops at call " << recording.last_call() << ": the coupling was not ended (NXEND)\n";
    }
    if (differences.empty()) {
        out << "no difference\n";
        return;
    }
    out << "first difference: " << describe(differences.front()) << "\n";
    // Keyed by export and argument, so the summary follows the order of the export list and then
    // the argument's name. The second map serves as a set: its size is the number of distinct
    // calls with a difference.
    std::map<std::pair<int, std::string>, int> by_export;
    std::map<int32_t, bool> calls;
    for (const Difference& d : differences) {
        // Relies on the "file " prefix that read_divergences puts in front. All file findings of
        // an export are counted together, and elements of an array under the array's name:
        // values[3] and values[7] both count for values.
        std::string argument = d.argument.compare(0, 5, "file ") == 0 ? "files given" : d.argument;
        size_t bracket = argument.find('[');
        if (bracket != std::string::npos) argument = argument.substr(0, bracket);
        ++by_export[{static_cast<int>(d.which), argument}];
        calls[d.call] = true;
    }
    out << differences.size() << (differences.size() == 1 ? " difference" : " differences") << " in " << calls.size()
        << (calls.size() == 1 ? " call" : " calls") << ":\n";
    for (const auto& entry : by_export)
        out << "  " << export_name(static_cast<Export>(entry.first.first)) << " " << entry.first.second << ": "
            << entry.second << "\n";
    for (size_t i = 0; i < differences.size() && i < DIFFERENCES_LISTED; ++i)
        out << "  " << describe(differences[i]) << "\n";
    // With 23 differences the list shows 20 and this line says 3 more.
    if (differences.size() > DIFFERENCES_LISTED)
        out << "  ... and " << differences.size() - DIFFERENCES_LISTED << " more\n";
}

int run_replay(const Options& options, std::ostream& out) {
    // The recording is read and checked first, so a bad one ends the replay before any folder is
    // made or removed.
    Recording recording = read_recording(fs::absolute(options.folder).string());
    std::string engine = options.engine.empty() ? replay_engine() : existing_program(options.engine);
    std::error_code failed;
    if (!options.out.empty()) {
        fs::create_directories(options.out, failed);
        if (failed || !fs::is_directory(options.out))
            throw BadInput("the output folder cannot be made: " + options.out);
    }

    // Must outlive the Replayer below: its destructor removes the folder the library and the
    // engine work in.
    WorkFolder work(options.out);
    fs::path scratch = work.path() / "model";
    copy_model(recording, scratch);
    FolderMap folders(scratch.string());
    if (const RecordedModel* model = first_model(recording)) folders.set(*model);

    // The variables are set before the first call into the library, so they are in place when an
    // engine is started. They carry the recorded folder and the scratch folder in both long and
    // short form.
    system::set_environment_variable(nx::recording::REPLAY_RECORDING_VARIABLE, recording.folder);
    system::set_environment_variable(nx::recording::REPLAY_WORK_VARIABLE, (work.path() / "engine").string());
    const RecordedModel* model = first_model(recording);
    system::set_environment_variable(nx::recording::REPLAY_RECORDED_FOLDER_VARIABLE, model ? model->directory : "");
    system::set_environment_variable(nx::recording::REPLAY_RECORDED_SHORT_VARIABLE,
                                     model ? model->directory_short : "");
    system::set_environment_variable(nx::recording::REPLAY_FOLDER_VARIABLE, scratch.string());
    system::set_environment_variable(nx::recording::REPLAY_SHORT_VARIABLE, system::short_path(scratch.string()));
    if (!options.out.empty()) {
        // Absolute for the same reason as the work folder, and written empty so that it holds this
        // replay's lines alone.
        fs::path log = fs::absolute(options.out) / "nxlink.log";
        write_output_file(log.string(), "");
        system::set_environment_variable("NXLINK_LOG", log.string());
    }

    // How the library waits changes nothing it answers.
    float fast = 1.0f;
    int32_t ignored = 0;
    // The name is passed with its length, 8 characters, without the terminating null. This call is
    // not part of the recording, and its status is not looked at.
    NXSETPROPS("FASTWAIT", 8, &fast, &ignored);

    std::vector<ReplayedCall> replayed;
    std::vector<Difference> differences;
    Replayer(options, recording, engine, work.path(), folders).run(replayed, differences);
    print_report(out, recording, differences);
    if (!options.out.empty()) {
        write_replay_outputs(options.out, recording, replayed, differences, engine);
        out << "  results  " << (fs::path(options.out) / "results.csv").string() << "\n"
            << "  summary  " << (fs::path(options.out) / "summary.txt").string() << "\n";
    }
    // The outputs are written before this, so a replay that differs still leaves its results; a
    // failure to write them is reported through OutputFailed instead.
    return differences.empty() ? REPLAY_SAME : REPLAY_DIFFERENT;
}

}  // namespace

// Gives one line such as: call 1 NXINI status (step 0): recorded 0, replayed 1. The values arrive
// already formatted, with texts quoted and escaped by the caller.
std::string describe(const Difference& d) {
    return "call " + std::to_string(d.call) + " " + export_name(d.which) + " " + d.argument + " (step " +
           std::to_string(d.step) + "): recorded " + d.recorded + ", replayed " + d.replayed;
}

int replay(int argc, const char* const* argv, std::ostream& out, std::ostream& error) {
    CLI::App app{"Replays a recorded coupling against the library and compares every value with the recording.",
                 "nxcouple replay"};
    Options options;
    app.add_option("folder", options.folder, "The recording (the folder NXLINK_RECORD named)")->required();
    app.add_option("--rtol", options.rtol, "Numbers agree within this relative difference (default: exactly)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--engine", options.engine, "Replay against this engine program instead of the recorded answers");
    app.add_option("--out", options.out,
                   "Write the replayed and the recorded results here, as nxcouple writes a run's");
    app.footer(
        "Exit status: 0 no difference, 1 some difference, 2 a bad recording or bad options, 3 an output could not "
        "be written.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        // CLI11 also ends a request for help with an exception, for which exit() prints the help
        // and returns 0; that counts as success. Its other codes are folded into the one status
        // for bad input.
        int status = app.exit(failure, out, error);
        return status == 0 ? REPLAY_SAME : REPLAY_BAD_INPUT;
    }
    // No standard exception leaves this function: each becomes a message on the error stream and
    // an exit status. Those that are neither BadInput nor OutputFailed, such as a filesystem
    // error, share the status for bad input but say that the replay failed.
    try {
        return run_replay(options, out);
    } catch (const BadInput& bad) {
        error << "nxcouple replay: " << bad.what() << "\n";
        return REPLAY_BAD_INPUT;
    } catch (const OutputFailed& failure) {
        error << "nxcouple replay: " << failure.what() << "\n";
        return REPLAY_OUTPUT_FAILED;
    } catch (const std::exception& failure) {
        error << "nxcouple replay: the replay failed: " << failure.what() << "\n";
        return REPLAY_BAD_INPUT;
    }
}

}  // namespace nxcouple
