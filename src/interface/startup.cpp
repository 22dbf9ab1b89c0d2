// One-time start-up, the configuration setters and NXINI. Portable code.
#include "interface/startup.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/configuration.h"
#include "cycle/branch_keywords.h"
#include "cycle/calculation_cycle.h"
#include "cycle/model_operations.h"
#include "engine/engine_run.h"
#include "engine/launcher.h"
#include "interface/coupling.h"
#include "interface/worker.h"
#include "model/model_lock.h"
#include "model/scanner.h"
#include "platform/platform.h"
#include "util/messages.h"

namespace nx {

namespace {

constexpr int32_t WHOLE_TEXTS_STATUS = 999;
constexpr int32_t ENGINE_PROGRAM_OPTION = 31;
constexpr int32_t OPTION_20 = 20;
constexpr int32_t OPTION_20_VALUE = 1;
constexpr int32_t SEVERITY_WARNING = 3;

intptr_t worker_thread = 0;
std::atomic<int32_t> INITIALISED{FLAG_FALSE};
Record ENGINE_PROGRAM;

TextView separator() { return TextView(&platform::DIRECTORY_SEPARATOR, 1); }

// The current drive and directory as the system gives it, cut to 256 characters.
// The buffer holds the whole answer, so that a long one is cut, not lost.
TextView current_directory(char (&buffer)[4096]) {
    int32_t length = platform::current_directory(buffer, sizeof buffer);
    return TextView(buffer, length).first(RECORD_LENGTH);
}

// A model path long enough to tell a path that fits its field from one that does not.
using LongPath = FixedText<2 * RECORD_LENGTH>;

// The path as the network's model takes it: the path itself, or a blank one
// with a message when it cannot serve the names formed from it (then no network
// takes part).
TextView accepted_model_path(TextView path) {
    const char* refusal = model_path_refusal(path);
    if (refusal == nullptr) return path;
    SHOW_MESSAGE(MessageId::MODEL_PATH_REFUSED, {refusal, path.trimmed()});
    return TextView();
}

void take_model_path(TextView path) { config::set_model_path(COUPLED_NETWORK, accepted_model_path(path)); }

// The model's folder claimed for this coupling before any of its files is
// touched. One that another coupling holds is refused as a path that cannot
// serve is: no network takes part, and that coupling's backup and mark are
// left alone.
void claim_model_folder() {
    ModelLockClaim claim = claim_model_lock();
    if (claim == ModelLockClaim::granted) return;
    TextView folder = model_files(COUPLED_NETWORK).folder.trimmed();
    if (claim == ModelLockClaim::unavailable) {
        SHOW_MESSAGE(MessageId::MODEL_FOLDER_NOT_LOCKED, {folder});
        return;
    }
    SHOW_MESSAGE(MessageId::MODEL_PATH_REFUSED, {"its folder is in use by another coupling", folder});
    config::set_model_path(COUPLED_NETWORK, TextView());
}

// A resident engine waits for the command files of the model it was started
// on: it is stopped before another model takes the network's files.
void stop_engine_of_other_model(TextView path) {
    if (engine_slot(COUPLED_NETWORK) != 0 && !config::model_path(COUPLED_NETWORK).same_as(path.trimmed()))
        ENGINE_RUN_STOP();
}

void form_model_path(TextView directory, TextView file) {
    LongPath path;
    path.assign_joined({directory, separator(), file});
    stop_engine_of_other_model(path);
    take_model_path(path);
}

// A model set while another is in use takes its place in every file step: the
// one before is put back and its backups removed, the new one backed up and
// cleared of keyword files left in its folder, as NXINI takes up its own; the
// lines queued for the calculation are kept. The tap lists stay as they are: a
// warning names a model whose names differ from them.
void move_to_model(TextView path) {
    TextView accepted = accepted_model_path(path);
    if (config::model_path(COUPLED_NETWORK).same_as(accepted.trimmed())) return;
    stop_engine_of_other_model(accepted);
    config::set_model_path(COUPLED_NETWORK, accepted);
    claim_model_folder();
    move_model_file(COUPLED_NETWORK);
    release_earlier_model_lock();
    remove_keyword_files(COUPLED_NETWORK);
    if (config::model_path(COUPLED_NETWORK).is_blank() || models_declare_listed_taps()) return;
    SHOW_MESSAGE(MessageId::MODEL_SET_WITH_OTHER_TAPS, {accepted.trimmed()});
}

// Truncated toward zero, held to the integer range; not-a-number gives 0.
int32_t truncated_toward_zero(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Seconds as whole milliseconds, at least 1; 0 (no limit) for 0, a negative
// value, not-a-number and limits beyond a year, which no calculation reaches.
int64_t limit_in_milliseconds(float seconds) {
    constexpr double LONGEST_LIMIT_SECONDS = 366.0 * 24 * 3600;
    if (!(seconds > 0.0f) || double(seconds) > LONGEST_LIMIT_SECONDS) return 0;
    int64_t milliseconds = static_cast<int64_t>(double(seconds) * 1000.0);
    return milliseconds > 0 ? milliseconds : 1;
}

// A property NXSETPROPS does not know is ignored, but named: a misspelt one
// would otherwise change nothing without a word.
void warn_unknown_property(TextView property) { SHOW_MESSAGE(MessageId::PROPERTY_UNKNOWN, {property.trimmed()}); }

void register_with_composition_manager() {
    MXRG_ERR_INIT(COMPOSITION_ERROR_HANDLER);
    char buffer[4096];
    ENGINE_PROGRAM.assign_joined({current_directory(buffer).trimmed(), separator(), "OXR.EXE"});
    int32_t option = ENGINE_PROGRAM_OPTION;
    MXRG_SETMXRGA_STRING(&option, ENGINE_PROGRAM.data(), RECORD_LENGTH);
    int32_t option_20 = OPTION_20, value = OPTION_20_VALUE;
    MXRG_SETMXRGA(&option_20, &value);
}

// Prepares the model text file, set up already, and the keyword files of the
// coupled network.
void prepare_model_files() {
    backup_model_file(COUPLED_NETWORK);
    clear_branch_files(COUPLED_NETWORK);
    clear_model_lines();
    remove_engine_leftovers(COUPLED_NETWORK);
}

// The composition manager's errors already shown in this calculation, by a
// fingerprint of the routine, the code and the lines: the same error is shown
// once per calculation, not once per call. Errors come from the host's thread
// and the worker alike.
class ShownErrors {
public:
    // True the first time in this calculation, and whenever the table is full.
    bool first_time(uint32_t fingerprint) {
        std::lock_guard<std::mutex> hold(lock_);
        const uint32_t calculation = calculation_number();
        if (calculation != calculation_) {
            calculation_ = calculation;
            count_ = 0;
        }
        for (int32_t k = 0; k < count_; ++k)
            if (fingerprints_[k] == fingerprint) return false;
        if (count_ < CAPACITY) fingerprints_[count_++] = fingerprint;
        return true;
    }

private:
    static constexpr int32_t CAPACITY = 64;
    std::mutex lock_;
    uint32_t calculation_ = 0;
    int32_t count_ = 0;
    uint32_t fingerprints_[CAPACITY] = {};
};
ShownErrors shown_errors;

// FNV-1a over the bytes.
uint32_t fingerprint_of(uint32_t hash, const char* bytes, int32_t length) {
    for (int32_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return hash;
}

uint32_t error_fingerprint(TextView routine, int32_t code, const char* lines, int32_t line_length, int32_t count) {
    uint32_t hash = fingerprint_of(2166136261u, routine.data(), routine.length());
    hash = fingerprint_of(hash, reinterpret_cast<const char*>(&code), int32_t(sizeof code));
    for (int32_t k = 0; k < count; ++k) {
        TextView line = TextView(lines + static_cast<intptr_t>(k) * line_length, line_length).trimmed();
        hash = fingerprint_of(hash, line.data(), line.length());
        hash = fingerprint_of(hash, "\n", 1);
    }
    return hash;
}

}  // namespace

intptr_t calculation_worker_thread() { return worker_thread; }
bool initialised() { return is_set(INITIALISED); }
const Record& engine_program() { return ENGINE_PROGRAM; }

// Request slot 0 is left alone: NXINI holds it here, and at the first start
// it is free already.
void RESET_STATE() {
    clear_coupling_answers();
    free_launcher();
}

void START_THREADS() {
    worker_thread = platform::start_thread(CALC_WORKER, 0);
    start_launcher_threads();
    clear_launch_slots();
    config::set_model_path(COUPLED_NETWORK, TextView());
}

void NXFIRSTINI() {
    if (!is_set(INITIALISED)) {
        RESET_STATE();
        START_THREADS();
        register_with_composition_manager();
    }
    INITIALISED = FLAG_TRUE;
}

void MXRG_CALL COMPOSITION_ERROR_HANDLER(const char* routine, int32_t routine_length, int32_t* code, int32_t* severity,
                                         const char*, int32_t, const char* lines, int32_t line_length,
                                         int32_t* line_count, const char*, int32_t) noexcept {
    if (severity == nullptr) return;
    int32_t count = (line_count != nullptr && lines != nullptr) ? *line_count : 0;
    // The composition manager raises this warning in normal work: it is no error.
    if (count >= 1 && TextView(lines, line_length).starts_with("MXRG_WARNING:  TPROP_SYNC: tprop_package"))
        *severity = SEVERITY_WARNING;
    if (*severity <= SEVERITY_WARNING) return;

    const int32_t error_code = code != nullptr ? *code : 0;
    const int32_t stride = line_length > 0 ? line_length : 0;
    const TextView routine_name = TextView(routine, routine_length).trimmed();
    if (!shown_errors.first_time(error_fingerprint(routine_name, error_code, lines, stride, count))) return;
    SHOW_MESSAGE(MessageId::COMPOSITION_MANAGER_ERROR);
    SHOW_MESSAGE(MessageId::COMPOSITION_MANAGER_ROUTINE, {routine_name, error_code});
    for (int32_t k = 0; k < count; ++k)
        SHOW_MESSAGE(MessageId::COMPOSITION_MANAGER_LINE,
                     {TextView(lines + static_cast<intptr_t>(k) * stride, line_length).trimmed()});
}

void NXSETPROPS(TextView property, const float& value) {
    bool known = true;
    if (property.starts_with("MEMRES"))
        config::set_memory_resident(truncated_toward_zero(value));
    else if (property.starts_with("FASTWAIT"))
        config::set_fast_waits(truncated_toward_zero(value) != 0);
    else if (property.starts_with("TIMEOUT"))
        config::set_time_limit_milliseconds(limit_in_milliseconds(value));
    else
        known = false;
    if (!known) warn_unknown_property(property);
}

void NXSETENGINEPATH(TextView path) {
    if (config::set_engine_path(path)) return;
    SHOW_MESSAGE(MessageId::ENGINE_PATH_REFUSED, {path.trimmed()});
}

void NXSETNETMODEL(TextView path) {
    if (model_file_in_use(COUPLED_NETWORK))
        move_to_model(path);
    else
        take_model_path(path);
}

const char* model_path_refusal(TextView path) {
    TextView trimmed = path.trimmed();
    if (trimmed.length() == 0) return "the path is blank";
    // The engine is given names as long as the path in lines of 256 characters.
    static_assert(LONGEST_MODEL_PATH == 228, "the refusal names the longest model path");
    if (trimmed.length() > LONGEST_MODEL_PATH) return "the path does not fit its 228 characters";
    for (int32_t i = 0; i < trimmed.length(); ++i)
        if (trimmed[i] == '"') return "the path holds a double quote";
    // The names formed from the path replace its last three characters or what
    // follows its last dot: only "stem.EXT" makes both the same file.
    TextView file = trimmed.from(trimmed.last_of(platform::DIRECTORY_SEPARATOR, 1, trimmed.length()));
    bool extension_of_three = file.length() >= 5 && file[file.length() - 4] == '.';
    for (int32_t i = file.length() - 3; extension_of_three && i < file.length(); ++i)
        if (file[i] == '.' || file[i] == ' ') extension_of_three = false;
    if (!extension_of_three) return "its file name does not end in a dot and three characters";
    char c_path[RECORD_LENGTH + 1];
    if (to_c_string(trimmed, c_path, sizeof c_path) && platform::is_directory(c_path)) return "it names a folder";
    return nullptr;
}

TextView taken_host_text(TextView text, bool whole) {
    TextView trimmed = text.trimmed();
    return whole ? trimmed : trimmed.drop_last(1);
}

void initialise_coupling(char* directory, int32_t directory_length, TextView file, int32_t& status) {
    TextView host_directory(directory, directory_length);
    // A calculation under way is cancelled, and the coupling held until this
    // call's own calculation.
    CalculationSlotHold hold(RunningCalculation::cancelled, "NXINI");
    bool whole = status == WHOLE_TEXTS_STATUS;
    if (whole) status = 0;
    TextView directory_text = taken_host_text(host_directory, whole);
    TextView file_text = taken_host_text(file, whole);

    if (!is_set(INITIALISED)) NXFIRSTINI();
    char buffer[4096];
    if (host_directory.is_blank()) {
        // The library's own directory text is taken whole, whatever the status said.
        TextView current = current_directory(buffer);
        write_host_text(directory, directory_length, current);
        directory_text = current.trimmed();
    }
    // The model set once, with every file named from it; an engine serving
    // another model is stopped first, so that nothing of it is kept.
    form_model_path(directory_text, file_text);
    claim_model_folder();

    reset_coupling();
    RESET_STATE();
    // Set up before the scan: a model file that an earlier process left with
    // its lines in it is put back before it is read.
    setup_model_file(COUPLED_NETWORK);
    release_earlier_model_lock();
    COLLECT_WELL_NAMES();
    status = 0;
    config::set_memory_resident(0);
    prepare_model_files();

    open_coupling();
    hold.run_calculation();
    status = 0;
}

}  // namespace nx
