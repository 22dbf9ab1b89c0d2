// The model text file service. Portable code: files are reached through the
// file units and the platform layer's file table.
#include "model/model_operations.h"

#include "platform/platform.h"
#include "util/file_names.h"
#include "util/file_units.h"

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
// model file that still carries a rewrite is never copied over its backup.
enum class BackupState { unknown, complete, incomplete };
struct ModelFileWatch {
    BackupState backup;
    bool carries_rewrite;  // rewritten by "TNTUPDATE" and not yet restored
};
ModelFileWatch WATCH[NETWORKS];

bool is_network(int32_t network) { return network >= 1 && network <= NETWORKS; }
TntModel& tnt_model(int32_t network) { return TNT_MODELS[network - 1]; }
ModelFileWatch& watch_of(int32_t network) { return WATCH[network - 1]; }

void backup_name(const TntModel& model, Record& out) { replace_last_three(model.file, "TNB", out); }
void working_copy_name(const TntModel& model, Record& out) { replace_last_three(model.file, "TN1", out); }

// Paths handed to the platform are C strings; a Record always fits.
struct CPath {
    char chars[RECORD_LENGTH + 1];
    explicit CPath(TextView path) {
        if (!to_c_string(path, chars, sizeof chars)) chars[0] = '\0';
    }
};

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

void setup_model(int32_t network, TextView name) {
    TntModel& model = tnt_model(network);
    TextView path = name.trimmed();
    // A new file starts with nothing known of it; the same file keeps what is known.
    if (!model.file.same_as(path)) watch_of(network) = ModelFileWatch{};
    model.file = path;
    model.dir = directory_of(path);
    TNT_BUFFER.count = 0;
}

// The model file copied to its backup byte for byte.
void backup_model(int32_t network, int32_t& status) {
    const TntModel& model = tnt_model(network);
    ModelFileWatch& watch = watch_of(network);
    // A model file still carrying a rewrite would replace the original in the backup.
    if (model.file.is_blank() || watch.carries_rewrite) return;
    TextFile source(model.file, platform::OpenMode::read_or_create, status);
    if (!source.has_unit()) return;
    if (!source.is_open()) {
        watch.backup = BackupState::incomplete;
        return;
    }
    Record backup;
    backup_name(model, backup);
    TextFile copy(backup, platform::OpenMode::update_or_create, status);
    if (!copy.has_unit()) return;
    watch.backup = BackupState::incomplete;
    if (!copy.is_open()) return;
    bool whole = copy_bytes(source, copy) && copy.truncate_here();
    if (copy.close() && whole) watch.backup = BackupState::complete;
}

// The stop file is deleted, then the backup copied over the model file byte for byte.
void restore_model(int32_t network, int32_t& status) {
    const TntModel& model = tnt_model(network);
    ModelFileWatch& watch = watch_of(network);
    if (model.file.is_blank()) return;
    if (!model.dir.is_blank()) {
        FixedText<RECORD_LENGTH + 16> stop_file;
        stop_file.assign_joined({model.dir.trimmed(), "SUICIDE.now"});
        delete_file(stop_file, status);
    }
    if (watch.backup == BackupState::incomplete) return;
    Record backup_path;
    backup_name(model, backup_path);
    TextFile backup(backup_path, platform::OpenMode::read_existing, status);
    if (!backup.has_unit()) return;
    if (!backup.is_open()) {
        // Without a backup the edits stay and the model file is taken as it is; a
        // backup that is there but could not be opened is tried again next time.
        if (!platform::file_exists(CPath(backup_path).chars)) watch.carries_rewrite = false;
        return;
    }
    TextFile target(model.file, platform::OpenMode::update_or_create, status);
    if (!target.is_open()) return;
    bool whole = copy_bytes(backup, target) && target.truncate_here();
    if (target.close() && whole) watch.carries_rewrite = false;
}

void delete_backups(int32_t& status) {
    for (int32_t network = 1; network <= NETWORKS; ++network) {
        const TntModel& model = tnt_model(network);
        // A model file that could not be restored keeps its backup: it holds the original.
        if (model.file.trimmed_length() < SHORTEST_BACKED_UP_NAME || watch_of(network).carries_rewrite) continue;
        Record backup;
        backup_name(model, backup);
        delete_file(backup, status);
        watch_of(network).backup = BackupState::unknown;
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

// The model file copied line by line to its working copy with the queued lines at
// its end; only a whole rewrite replaces the model file.
void rewrite_model(int32_t network, int32_t& status) {
    const TntModel& model = tnt_model(network);
    ModelFileWatch& watch = watch_of(network);
    // Edits that no backup can undo are not made.
    if (model.file.is_blank() || watch.backup == BackupState::incomplete) return;
    TextFile source(model.file, platform::OpenMode::read_or_create, status);
    if (!source.is_open()) return;
    Record working;
    working_copy_name(model, working);
    TextFile copy(working, platform::OpenMode::replace, status);
    if (!copy.is_open()) return;
    ChunkedOutput out(copy);
    bool rewritten = TrimmedLineCopy(out).run(source) && append_queued_lines(network, out);
    rewritten = copy.close() && rewritten;
    source.close(/*delete_file=*/rewritten);
    if (!rewritten) return;  // the working copy stays beside the untouched model file
    watch.carries_rewrite = true;
    // The rename never replaces: should the model file still be there, nothing is lost.
    platform::file_operations().rename(CPath(working).chars, CPath(model.file).chars, /*replace=*/false);
}

void rewrite_models(int32_t& status) {
    if (TNT_BUFFER.count == 0) return;
    bool in_use[NETWORKS + 1] = {};
    for (int32_t k = 0; k < TNT_BUFFER.count; ++k)
        if (is_network(TNT_BUFFER.entries[k].model)) in_use[TNT_BUFFER.entries[k].model] = true;
    for (int32_t network = 1; network <= NETWORKS; ++network)
        if (in_use[network]) rewrite_model(network, status);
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
    if (is_network(network)) setup_model(network, path.first(RECORD_LENGTH));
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

void clear_model_lines() { TNT_BUFFER.count = 0; }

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
        if (is_network(m)) setup_model(m, line);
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
