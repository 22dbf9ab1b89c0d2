// The model text file service. Portable code: files are reached through the
// file units and the platform layer's file table.
#include "model/model_operations.h"

#include <initializer_list>

#include "platform/platform.h"
#include "util/file_names.h"
#include "util/file_units.h"
#include "util/messages.h"

namespace nx {

namespace {

// The model text file of each network 1..5 and its directory prefix.
struct TntModel {
    Record file;  // path of the model text file; blank when none is set
    Record dir;   // leading characters of file up to its last directory separator; blank when none
};

constexpr int32_t EDIT_KIND_LENGTH = 10;

// One queued edit of a model text file.
struct TntEdit {
    FixedText<EDIT_KIND_LENGTH> kind;  // the rewrite writes entries of kind "APPEND"
    Record line;                       // the keyword line to add
    int32_t model;                     // network 1..5 whose model file it goes to
};

// The queue of edits for the next rewrite; it never holds more than 256 entries.
struct TntBuffer {
    int32_t count;
    TntEdit entries[TNT_BUFFER_CAPACITY];
};

TntModel TNT_MODELS[5];
TntBuffer TNT_BUFFER;

constexpr int32_t NETWORKS = 5;
constexpr int32_t OPERATION_LENGTH = 30;
constexpr int32_t CHUNK_LENGTH = 4096;
// "TNTDELTNBS" leaves alone names too short to carry a stem and an extension.
constexpr int32_t SHORTEST_BACKED_UP_NAME = 5;

// What the library knows of each network's files beyond what is on disk, so that
// no failed step lets a later one overwrite the host's original text: a backup
// that was not written whole is neither restored from nor edited against, and a
// model file that may carry a rewrite is never copied over its backup.
enum class BackupState { unknown, complete, incomplete };
struct ModelFileWatch {
    BackupState backup;
    // The mark is on disk: the model file may carry a rewrite, and is put back
    // from its backup before it is backed up again.
    bool carries_rewrite;
    bool ended;          // the backups were deleted at shutdown; no file work until the next set-up
    bool lines_refused;  // lines queued since the last clear did not reach the model file
    bool missing_told;   // the missing model file was named since the last clear
};
ModelFileWatch WATCH[NETWORKS];

bool is_network(int32_t network) { return network >= 1 && network <= NETWORKS; }
TntModel& tnt_model(int32_t network) { return TNT_MODELS[network - 1]; }
ModelFileWatch& watch_of(int32_t network) { return WATCH[network - 1]; }

// The files beside a model file X.TNT: its backup, the working copy every
// rewritten file is first written to, the mark that X.TNT may carry a rewrite,
// and the mark's own working copy.
void backup_name(const TntModel& model, Record& out) { replace_last_three(model.file, "TNB", out); }
void working_copy_name(const TntModel& model, Record& out) { replace_last_three(model.file, "TN1", out); }
void mark_name(const TntModel& model, Record& out) { replace_last_three(model.file, "TNJ", out); }
void mark_copy_name(const TntModel& model, Record& out) { replace_last_three(model.file, "TJ1", out); }

// Paths handed to the platform are C strings; a Record always fits.
struct CPath {
    char chars[RECORD_LENGTH + 1];
    explicit CPath(TextView path) {
        if (!to_c_string(path, chars, sizeof chars)) chars[0] = '\0';
    }
};

bool exists(TextView path) { return platform::file_exists(CPath(path).chars); }

// A message (9, 1, 0): the tag, "Network model file ", the model file's name,
// then the rest in parts (names trimmed by the caller).
void tell(TextView tag, const TntModel& model, std::initializer_list<TextView> rest) {
    constexpr TextView SUBJECT = "Network model file ";
    FixedText<4 * RECORD_LENGTH> message;
    message.assign_joined({tag, SUBJECT, model.file.trimmed()});
    int32_t at = tag.length() + SUBJECT.length() + model.file.trimmed_length();
    for (TextView part : rest)
        for (int32_t i = 0; i < part.length() && at < message.capacity; ++i) message[at++] = part[i];
    SHOW_MESSAGE(message.view().first(at), 9, 1, 0);
}

// Named once between two clears of the queue, however many steps find it missing.
void tell_missing(int32_t network) {
    ModelFileWatch& watch = watch_of(network);
    if (watch.missing_told) return;
    watch.missing_told = true;
    tell("ERROR : ", tnt_model(network), {" does not exist; no calculation is done until it does"});
}

// Copies the rest of from into to, byte for byte; false on a read or write error.
bool copy_bytes(TextFile& from, TextFile& to) {
    char chunk[CHUNK_LENGTH];
    for (;;) {
        int32_t got = from.read_bytes(chunk, CHUNK_LENGTH);
        if (got == 0) return true;
        if (got < 0 || !to.write_bytes(chunk, got)) return false;
    }
}

// Collects output bytes into chunks, so that lines of any length cost few writes.
class ChunkedOutput {
public:
    explicit ChunkedOutput(TextFile& file) : file_(file) {}

    void put(char c) {
        if (used_ == CHUNK_LENGTH) flush();
        bytes_[used_++] = c;
    }
    void put_blanks(int64_t count) {
        for (; count > 0; --count) put(' ');
    }
    void put_text(TextView text) {
        for (int32_t i = 0; i < text.length(); ++i) put(text[i]);
    }
    void put_line_end() {
        for (const char* c = platform::LINE_END; *c != '\0'; ++c) put(*c);
    }
    // False once any write has failed.
    bool flush() {
        if (!failed_ && used_ > 0 && !file_.write_bytes(bytes_, used_)) failed_ = true;
        used_ = 0;
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    TextFile& file_;
    char bytes_[CHUNK_LENGTH];
    int32_t used_ = 0;
    bool failed_ = false;
};

// Copies every line whole, without its trailing blanks, ended with the platform's
// line end. A line ends at LF, a CR just before it (or just before the end of the
// file) belongs to the line end, as when lines are read. Blanks and CRs are held
// back as counts until a later character shows they are not trailing, so no line
// needs to fit anywhere.
class TrimmedLineCopy {
public:
    explicit TrimmedLineCopy(ChunkedOutput& out) : out_(out) {}

    // False on a read or write error.
    bool run(TextFile& from) {
        char chunk[CHUNK_LENGTH];
        for (;;) {
            int32_t got = from.read_bytes(chunk, CHUNK_LENGTH);
            if (got < 0) return false;
            if (got == 0) break;
            for (int32_t i = 0; i < got; ++i) take(chunk[i]);
            if (out_.failed()) return false;
        }
        if (line_open_) end_line();
        return !out_.failed();
    }

private:
    void take(char c) {
        line_open_ = true;
        if (c == ' ') {
            ++(held_cr_ ? blanks_after_cr_ : blanks_before_cr_);
        } else if (c == '\r') {
            // An earlier held CR is followed by more text: it is part of the line.
            if (held_cr_) {
                out_.put_blanks(blanks_before_cr_);
                out_.put('\r');
                blanks_before_cr_ = blanks_after_cr_;
                blanks_after_cr_ = 0;
            }
            held_cr_ = true;
        } else if (c == '\n') {
            end_line();
        } else {
            release_held();
            out_.put(c);
        }
    }
    void release_held() {
        out_.put_blanks(blanks_before_cr_);
        if (held_cr_) out_.put('\r');
        out_.put_blanks(blanks_after_cr_);
        forget_held();
    }
    void end_line() {
        // A CR with blanks after it is text; the blanks after it are trailing.
        if (held_cr_ && blanks_after_cr_ > 0) {
            out_.put_blanks(blanks_before_cr_);
            out_.put('\r');
        }
        forget_held();
        out_.put_line_end();
        line_open_ = false;
    }
    void forget_held() {
        blanks_before_cr_ = 0;
        blanks_after_cr_ = 0;
        held_cr_ = false;
    }

    ChunkedOutput& out_;
    int64_t blanks_before_cr_ = 0;
    int64_t blanks_after_cr_ = 0;
    bool held_cr_ = false;
    bool line_open_ = false;
};

// Writes a file whole under the working name, brings it to the disk and renames
// it over the target in one step. False, with the target untouched, when any
// of it fails; a working copy left then is replaced by the next one.
template <typename Fill>
bool put_in_place(TextView working, TextView target, Fill fill, int32_t& status) {
    {
        TextFile copy(working, platform::OpenMode::replace, status);
        if (!copy.is_open()) return false;
        bool whole = fill(copy) && copy.flush();
        bool closed = copy.close();
        if (!whole || !closed) return false;
    }
    return platform::file_operations().rename(CPath(working).chars, CPath(target).chars, /*replace=*/true);
}

bool write_mark(const TntModel& model, int32_t& status) {
    Record mark, copy;
    mark_name(model, mark);
    mark_copy_name(model, copy);
    FixedText<2 * RECORD_LENGTH> line;
    line.assign_joined({model.file.trimmed(), " carries the coupling's lines until it is put back from its backup"});
    return put_in_place(copy, mark, [&](TextFile& out) { return out.write_line(line.trimmed()); }, status);
}

// The backup copied over the model file byte for byte in one rename; the mark
// is removed once that has reached the disk.
bool put_back(int32_t network, int32_t& status) {
    const TntModel& model = tnt_model(network);
    ModelFileWatch& watch = watch_of(network);
    Record backup_path, working, mark;
    backup_name(model, backup_path);
    working_copy_name(model, working);
    mark_name(model, mark);
    TextFile backup(backup_path, platform::OpenMode::read_existing, status);
    if (!backup.has_unit()) return false;
    if (!backup.is_open()) {
        // The original is gone: the lines stay and no further rewrite is made.
        if (!exists(backup_path))
            tell("ERROR : ", model,
                 {" cannot be put back: its backup ", backup_path.trimmed(),
                  " is missing; it keeps the coupling's lines and is not edited again"});
        return false;
    }
    if (!put_in_place(working, model.file, [&](TextFile& out) { return copy_bytes(backup, out); }, status))
        return false;
    watch.carries_rewrite = false;
    delete_file(mark, status);
    return true;
}

// A mark left on disk, or a working copy and a backup with no model file, tell
// that a process ended while the model file carried a rewrite (or in the middle
// of one): its backup holds the original, which is put back first.
void recover_model(int32_t network, int32_t& status) {
    const TntModel& model = tnt_model(network);
    ModelFileWatch& watch = watch_of(network);
    Record backup, working, mark;
    backup_name(model, backup);
    working_copy_name(model, working);
    mark_name(model, mark);
    bool marked = exists(mark);
    bool cut_short = !exists(model.file) && exists(working) && exists(backup);
    if (!marked && !cut_short) return;
    watch.carries_rewrite = true;
    if (!exists(backup)) {
        tell("ERROR : ", model,
             {" may carry the lines of an interrupted calculation and has no backup ", backup.trimmed(),
              "; it is not edited until ", mark.trimmed(), " is removed"});
        return;
    }
    tell("WARNING : ", model, {" was left by an interrupted calculation; it is put back from ", backup.trimmed()});
    if (!put_back(network, status))
        tell("ERROR : ", model, {" could not be put back from ", backup.trimmed(), "; both are kept as they are"});
}

void setup_model(int32_t network, TextView name, int32_t& status) {
    TntModel& model = tnt_model(network);
    ModelFileWatch& watch = watch_of(network);
    TextView path = name.trimmed();
    // A new file starts with nothing known of it; the same file keeps what is known.
    if (!model.file.same_as(path)) watch = ModelFileWatch{};
    watch.ended = false;
    watch.lines_refused = false;
    watch.missing_told = false;
    model.file = path;
    model.dir = directory_of(path);
    TNT_BUFFER.count = 0;
    if (!model.file.is_blank()) recover_model(network, status);
}

// The model file copied to its backup byte for byte, through the working copy.
void backup_model(int32_t network, int32_t& status) {
    const TntModel& model = tnt_model(network);
    ModelFileWatch& watch = watch_of(network);
    // A model file that may still carry a rewrite would replace the original in the backup.
    if (model.file.is_blank() || watch.carries_rewrite || watch.ended) return;
    if (!exists(model.file)) {
        watch.backup = BackupState::incomplete;
        tell_missing(network);
        return;
    }
    TextFile source(model.file, platform::OpenMode::read_existing, status);
    if (!source.has_unit()) return;
    watch.backup = BackupState::incomplete;
    if (!source.is_open()) return;
    Record backup, working;
    backup_name(model, backup);
    working_copy_name(model, working);
    if (put_in_place(working, backup, [&](TextFile& out) { return copy_bytes(source, out); }, status))
        watch.backup = BackupState::complete;
}

// The stop file is deleted, then a model file that may carry a rewrite is put back.
void restore_model(int32_t network, int32_t& status) {
    const TntModel& model = tnt_model(network);
    if (model.file.is_blank()) return;
    if (!model.dir.is_blank()) {
        FixedText<RECORD_LENGTH + 16> stop_file;
        stop_file.assign_joined({model.dir.trimmed(), "SUICIDE.now"});
        delete_file(stop_file, status);
    }
    if (watch_of(network).carries_rewrite) put_back(network, status);
}

void delete_backups(int32_t& status) {
    for (int32_t network = 1; network <= NETWORKS; ++network) {
        const TntModel& model = tnt_model(network);
        ModelFileWatch& watch = watch_of(network);
        watch.ended = true;
        // A model file not put back keeps its backup: it holds the original.
        if (model.file.trimmed_length() < SHORTEST_BACKED_UP_NAME || watch.carries_rewrite) continue;
        // Nor is a backup deleted while a mark beside it says it is needed.
        Record mark;
        mark_name(model, mark);
        if (exists(mark)) delete_file(mark, status);
        if (exists(mark)) continue;
        Record backup;
        backup_name(model, backup);
        delete_file(backup, status);
        watch.backup = BackupState::unknown;
    }
}

bool append_queued_lines(int32_t network, ChunkedOutput& out) {
    for (int32_t k = 0; k < TNT_BUFFER.count; ++k) {
        const TntEdit& edit = TNT_BUFFER.entries[k];
        if (edit.model != network || !edit.kind.same_as("APPEND")) continue;
        out.put_text(edit.line);
        out.put_line_end();
    }
    return out.flush();
}

// The model file's lines copied to the working copy without their trailing
// blanks, then the queued lines; true once the copy is whole on the disk.
bool put_copy(TextFile& source, TextView working, int32_t network, int32_t& status) {
    TextFile copy(working, platform::OpenMode::replace, status);
    if (!copy.is_open()) return false;
    ChunkedOutput out(copy);
    bool whole = TrimmedLineCopy(out).run(source) && append_queued_lines(network, out) && copy.flush();
    return copy.close() && whole;
}

// The model file copied line by line to its working copy with the queued lines at
// its end, and the working copy renamed over it, the mark written first. Only a
// model file with a complete backup to put it back from is rewritten (taken now
// when an earlier one failed). True when the lines are in the model file.
bool rewrite_model(int32_t network, int32_t& status) {
    const TntModel& model = tnt_model(network);
    ModelFileWatch& watch = watch_of(network);
    if (!exists(model.file)) {
        tell_missing(network);
        return false;
    }
    // A backup that failed before is taken again while the model file holds its original.
    if (watch.backup != BackupState::complete && !watch.ended && !watch.carries_rewrite) backup_model(network, status);
    Record backup;
    backup_name(model, backup);
    if (watch.ended || watch.backup != BackupState::complete || !exists(backup)) {
        tell("ERROR : ", model, {" has no complete backup; the lines of this calculation are not written to it"});
        return false;
    }
    Record working;
    working_copy_name(model, working);
    {
        TextFile source(model.file, platform::OpenMode::read_existing, status);
        if (!source.has_unit()) return false;
        bool copied = source.is_open() && put_copy(source, working, network, status);
        if (!copied) {
            tell("ERROR : ", model,
                 {" could not be copied to ", working.trimmed(), "; the lines of this calculation are not in it"});
            return false;
        }
    }
    if (!watch.carries_rewrite) {
        if (!write_mark(model, status)) {
            tell("ERROR : ", model, {" could not be marked as carrying this calculation's lines; they are not in it"});
            return false;
        }
        watch.carries_rewrite = true;
    }
    if (!platform::file_operations().rename(CPath(working).chars, CPath(model.file).chars, /*replace=*/true)) {
        tell("ERROR : ", model,
             {" could not be replaced by ", working.trimmed(), "; the lines of this calculation are not in it"});
        return false;
    }
    return true;
}

void rewrite_models(int32_t& status) {
    if (TNT_BUFFER.count == 0) return;
    bool in_use[NETWORKS + 1] = {};
    for (int32_t k = 0; k < TNT_BUFFER.count; ++k)
        if (is_network(TNT_BUFFER.entries[k].model)) in_use[TNT_BUFFER.entries[k].model] = true;
    for (int32_t network = 1; network <= NETWORKS; ++network) {
        if (!in_use[network] || tnt_model(network).file.is_blank()) continue;
        if (!rewrite_model(network, status)) watch_of(network).lines_refused = true;
    }
    TNT_BUFFER.count = 0;
}

void queue_edit(TextView mode, int32_t network, TextView line, int32_t& status) {
    if (!is_network(network)) return;
    // The queue is written out when it fills, so there is always room here.
    if (TNT_BUFFER.count < 0 || TNT_BUFFER.count >= TNT_BUFFER_CAPACITY) return;
    TntEdit& edit = TNT_BUFFER.entries[TNT_BUFFER.count++];
    edit.kind = mode;
    edit.line = line;
    edit.model = network;
    if (TNT_BUFFER.count >= TNT_BUFFER_CAPACITY) rewrite_models(status);
}

}  // namespace

// The typed operations keep a status of their own for the file units, as the
// keyword form does with its caller's.
void setup_model_file(int32_t network, TextView path) {
    int32_t status = 0;
    if (is_network(network)) setup_model(network, path.first(RECORD_LENGTH), status);
}

void backup_model_file(int32_t network) {
    int32_t status = 0;
    if (is_network(network)) backup_model(network, status);
}

void delete_model_backups() {
    int32_t status = 0;
    delete_backups(status);
}

void reinstate_model_file(int32_t network) {
    int32_t status = 0;
    if (is_network(network)) restore_model(network, status);
}

void queue_model_line(TextView mode, int32_t network, TextView line) {
    int32_t status = 0;
    queue_edit(mode.first(OPERATION_LENGTH), network, line.first(RECORD_LENGTH), status);
}

void clear_model_lines() {
    TNT_BUFFER.count = 0;
    for (ModelFileWatch& watch : WATCH) {
        watch.lines_refused = false;
        watch.missing_told = false;
    }
}

bool model_lines_refused(int32_t network) { return is_network(network) && watch_of(network).lines_refused; }

void rewrite_model_files() {
    int32_t status = 0;
    rewrite_models(status);
}

TextView model_text_file(int32_t network) { return is_network(network) ? tnt_model(network).file.view() : TextView(); }
TextView model_directory(int32_t network) { return is_network(network) ? tnt_model(network).dir.view() : TextView(); }

int32_t queued_model_line_count() { return TNT_BUFFER.count; }
TextView queued_model_line(int32_t k) { return TNT_BUFFER.entries[k].line; }

void reset_model_operations() {
    for (TntModel& model : TNT_MODELS) model = TntModel{};
    for (ModelFileWatch& watch : WATCH) watch = ModelFileWatch{};
    TNT_BUFFER.count = 0;
}

void TNT_OPERATION(TextView operation, TextView mode, const int32_t& network, TextView line, int32_t& status) {
    TextView keyword = operation.first(OPERATION_LENGTH);
    mode = mode.first(OPERATION_LENGTH);
    line = line.first(RECORD_LENGTH);
    int32_t m = network;
    if (keyword.starts_with("TNTSETUP")) {
        if (is_network(m)) setup_model(m, line, status);
    } else if (keyword.starts_with("TNTBACKUP")) {
        if (is_network(m)) backup_model(m, status);
    } else if (keyword.starts_with("TNTDELTNBS")) {
        delete_backups(status);
    } else if (keyword.starts_with("TNTREINSTATE")) {
        if (is_network(m)) restore_model(m, status);
    } else if (keyword.starts_with("TNTADD")) {
        queue_edit(mode, m, line, status);
    } else if (keyword.starts_with("TNTCLEAR")) {
        clear_model_lines();
    } else if (keyword.starts_with("TNTUPDATE")) {
        rewrite_models(status);
    }
}

}  // namespace nx
