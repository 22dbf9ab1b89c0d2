// The model text file service. Portable code: files are reached through the
// file units and the platform layer's file table.
#include "cycle/model_operations.h"

#include <initializer_list>

#include "config/configuration.h"
#include "config/model_files.h"
#include "model/model_lock.h"
#include "platform/platform.h"
#include "util/file_units.h"
#include "util/messages.h"

namespace nx {

namespace {

// The lines queued for the coupled network's model text file, to be added at
// its end by the next rewrite; never more than 256.
struct TntBuffer {
    int32_t count;
    Record lines[TNT_BUFFER_CAPACITY];
};

TntBuffer TNT_BUFFER;

// The model's copies are read and written in pieces of this size.
constexpr int32_t CHUNK_LENGTH = 64 * 1024;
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
    // The put-back after a calculation failed: the model file carries that
    // calculation's lines, and the next rewrite starts from the backup.
    bool holds_earlier_lines;
    bool ended;          // the backups were deleted at shutdown; no file work until the next set-up
    bool lines_refused;  // lines queued since the last clear did not reach the model file
    // Of those, the model text file was missing: the only refusal with which a
    // batch engine still runs (on its model, without the lines).
    bool refused_as_missing;
    bool missing_told;  // the missing model file was named since the last clear
    // The model file was put back from the backup and not changed since: the
    // backup already holds what a new one would.
    bool matches_backup;
    // A file that tells whether the model file carries an interrupted
    // calculation's lines could not be looked at: until it can, the model file
    // is neither backed up nor edited, lest the edited file replace the original.
    bool state_unknown;
    // The model's files as they were set up (model_files' identity); 0 before
    // the first set-up. Another model set since gets no file work until it is
    // set up, which first puts this one back (by the names kept here).
    uint32_t set_up;
    ModelFiles files;
};
ModelFileWatch WATCH[NETWORK_COUNT];

ModelFileWatch& watch_of(int32_t network) { return WATCH[network - 1]; }

// The network's model as it was set up, or nullptr when it was not, or has no
// model text file, or another model has been set since.
const ModelFiles* set_up_model(int32_t network) {
    const ModelFiles& files = model_files(network);
    if (watch_of(network).set_up != files.identity || files.text_file.is_blank()) return nullptr;
    return &files;
}
// Another model has been set since the network's was set up.
bool model_changed_since_set_up(int32_t network) {
    uint32_t set_up = watch_of(network).set_up;
    return set_up != 0 && set_up != model_files(network).identity;
}

// Paths handed to the platform are C strings; a Record always fits.
struct CPath {
    char chars[RECORD_LENGTH + 1];
    explicit CPath(TextView path) {
        if (!to_c_string(path, chars, sizeof chars)) chars[0] = '\0';
    }
};

bool exists(TextView path) { return platform::file_exists(CPath(path).chars); }

// A message about the model text file: its name, then the other names the
// message holds (trimmed by the caller).
void tell(MessageId id, const ModelFiles& model, TextView other = TextView(), TextView another = TextView()) {
    SHOW_MESSAGE(id, {model.text_file.trimmed(), other, another});
}

// Named once between two clears of the queue, however many steps find it
// missing: a batch engine is still started on it, a resident one is not handed
// the calculation.
void tell_missing(int32_t network) {
    ModelFileWatch& watch = watch_of(network);
    if (watch.missing_told) return;
    watch.missing_told = true;
    tell(config::memory_resident() > 0 ? MessageId::MODEL_FILE_MISSING : MessageId::MODEL_FILE_MISSING_BATCH,
         model_files(network));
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

// Whether a file put in place must have its bytes on the disk before its name.
enum class Bytes { may_be_lost, must_last };

// Writes a file whole under the working name, brings it to the disk when asked
// and renames it over the target in one step, the rename brought to the disk
// (each caller says what a rename lost would lose). False, with the target
// untouched or only its rename unsure, when any of it fails; a working copy
// left then is replaced by the next one.
template <typename Fill>
bool put_in_place(TextView working, TextView target, Bytes bytes, Fill fill) {
    {
        TextFile copy(working, platform::OpenMode::replace);
        if (!copy.is_open()) return false;
        bool whole = fill(copy) && (bytes == Bytes::may_be_lost || copy.flush());
        bool closed = copy.close();
        if (!whole || !closed) return false;
    }
    const CPath target_path(target);
    return platform::file_operations().rename(CPath(working).chars, target_path.chars, /*replace=*/true) &&
           platform::file_operations().flush_folder(target_path.chars);
}

bool write_mark(const ModelFiles& model) {
    FixedText<2 * RECORD_LENGTH> line;
    line.assign_joined(
        {model.text_file.trimmed(), " carries the coupling's lines until it is put back from its backup"});
    // Only the mark's name tells, and it lasts before the rewrite replaces the
    // model file: a power loss then leaves a mark, and the original is put back.
    return put_in_place(model.mark_copy, model.mark, Bytes::may_be_lost,
                        [&](TextFile& out) { return out.write_line(line.trimmed()); });
}

// The backup copied over the model file byte for byte in one rename; the mark
// is removed once that has reached the disk.
bool put_back(const ModelFiles& model, int32_t network) {
    ModelFileWatch& watch = watch_of(network);
    const Record& backup_path = model.backup;
    TextFile backup(backup_path, platform::OpenMode::read_existing);
    if (!backup.has_unit()) return false;
    if (!backup.is_open()) {
        // The original is gone: the lines stay and no further rewrite is made.
        if (!exists(backup_path)) tell(MessageId::MODEL_BACKUP_MISSING, model, backup_path.trimmed());
        return false;
    }
    // The original's bytes last before the mark goes: a power loss after the
    // mark's removal must not leave an empty model file that the next backup
    // would copy over the original.
    if (!put_in_place(model.working_copy, model.text_file, Bytes::must_last,
                      [&](TextFile& out) { return copy_bytes(backup, out); }))
        return false;
    watch.carries_rewrite = false;
    watch.holds_earlier_lines = false;
    // The backup was read whole and stays as it was.
    watch.backup = BackupState::complete;
    watch.matches_backup = true;
    delete_file(model.mark);
    return true;
}

// The first of the files that tell of an interrupted calculation that cannot be
// looked at (only missing or there would tell), or nullptr when each can.
const Record* unseen_recovery_file(const ModelFiles& model) {
    for (const Record* file : {&model.mark, &model.text_file, &model.working_copy, &model.backup})
        if (platform::file_operations().kind(CPath(*file).chars) == platform::FileKind::unknown) return file;
    return nullptr;
}

// True when it can be told whether the model file carries an interrupted
// calculation's lines; otherwise named in a message.
bool recovery_state_known(const ModelFiles& model, int32_t network) {
    ModelFileWatch& watch = watch_of(network);
    const Record* unseen = unseen_recovery_file(model);
    watch.state_unknown = unseen != nullptr;
    if (unseen != nullptr) tell(MessageId::MODEL_FILES_UNSEEN, model, unseen->trimmed());
    return unseen == nullptr;
}

// A mark left on disk, or a working copy and a backup with no model file, tell
// that a process ended while the model file carried a rewrite (or in the middle
// of one): its backup holds the original, which is put back first.
void recover_model(const ModelFiles& model, int32_t network) {
    ModelFileWatch& watch = watch_of(network);
    if (!recovery_state_known(model, network)) return;
    const Record& backup = model.backup;
    const Record& mark = model.mark;
    bool marked = exists(mark);
    bool cut_short = !exists(model.text_file) && exists(model.working_copy) && exists(backup);
    if (!marked && !cut_short) return;
    watch.carries_rewrite = true;
    if (!exists(backup)) {
        tell(MessageId::MODEL_MARKED_WITHOUT_BACKUP, model, backup.trimmed(), mark.trimmed());
        return;
    }
    tell(MessageId::MODEL_LEFT_INTERRUPTED, model, backup.trimmed());
    if (!put_back(model, network)) tell(MessageId::MODEL_NOT_PUT_BACK, model, backup.trimmed());
}

// The backup and the mark of the model the network took up deleted, unless the
// backup holds an original that was not put back.
void delete_backup(int32_t network) {
    ModelFileWatch& watch = watch_of(network);
    const ModelFiles& model = watch.files;
    // A model file not put back keeps its backup: it holds the original.
    if (watch.set_up == 0 || model.text_file.trimmed_length() < SHORTEST_BACKED_UP_NAME || watch.carries_rewrite ||
        watch.state_unknown)
        return;
    // Nor is a backup deleted while a mark beside it says it is needed.
    if (exists(model.mark)) delete_file(model.mark);
    if (exists(model.mark)) return;
    delete_file(model.backup);
    watch.backup = BackupState::unknown;
}

// The model the network took up, left as it was found before another is taken
// up: put back when it may carry lines, its backup and mark deleted.
void release_model(int32_t network) {
    ModelFileWatch& watch = watch_of(network);
    const ModelFiles& model = watch.files;
    if (watch.set_up == 0 || model.text_file.is_blank()) return;
    if (watch.carries_rewrite && !put_back(model, network)) {
        if (exists(model.backup)) tell(MessageId::MODEL_NOT_PUT_BACK_BEFORE_MOVE, model, model.backup.trimmed());
        return;
    }
    delete_backup(network);
}

void setup_model(int32_t network, bool keep_lines) {
    const ModelFiles& model = model_files(network);
    ModelFileWatch& watch = watch_of(network);
    // A new file starts with nothing known of it, once the one before is left as
    // it was found; the same file keeps what is known.
    if (watch.set_up != model.identity) {
        release_model(network);
        watch = ModelFileWatch{};
    }
    watch.set_up = model.identity;
    watch.files = model;
    watch.ended = false;
    watch.lines_refused = false;
    watch.missing_told = false;
    watch.matches_backup = false;
    if (!keep_lines) TNT_BUFFER.count = 0;
    if (!model.text_file.is_blank()) recover_model(model, network);
}

// False while what an interrupted calculation left cannot be told: looked at
// again (and the recovery made) each time a step needs it.
bool recovery_done(const ModelFiles& model, int32_t network) {
    if (!watch_of(network).state_unknown) return true;
    recover_model(model, network);
    return !watch_of(network).state_unknown;
}

// The model file copied to its backup byte for byte, through the working copy.
void backup_model(int32_t network) {
    const ModelFiles* set_up = set_up_model(network);
    ModelFileWatch& watch = watch_of(network);
    // A model file that may still carry a rewrite would replace the original in the backup.
    if (set_up == nullptr || watch.ended || !recovery_done(*set_up, network) || watch.carries_rewrite) return;
    if (watch.matches_backup && watch.backup == BackupState::complete) return;
    const ModelFiles& model = *set_up;
    if (!exists(model.text_file)) {
        watch.backup = BackupState::incomplete;
        tell_missing(network);
        return;
    }
    TextFile source(model.text_file, platform::OpenMode::read_existing);
    if (!source.has_unit()) return;
    watch.backup = BackupState::incomplete;
    if (!source.is_open()) return;
    // The backup's bytes last before the model file is ever rewritten: a power
    // loss after the rewrite must find the original in the backup.
    if (put_in_place(model.working_copy, model.backup, Bytes::must_last,
                     [&](TextFile& out) { return copy_bytes(source, out); }))
        watch.backup = BackupState::complete;
}

// The stop file is deleted, then a model file that may carry a rewrite is put
// back. One that could not be is named: the next rewrite starts from the backup.
void restore_model(int32_t network) {
    const ModelFiles* model = set_up_model(network);
    if (model == nullptr) return;
    if (!model->folder.is_blank()) delete_file(model->stop_file);
    ModelFileWatch& watch = watch_of(network);
    if (!watch.carries_rewrite || put_back(*model, network)) return;
    watch.holds_earlier_lines = true;
    if (exists(model->backup)) tell(MessageId::MODEL_NOT_PUT_BACK_AFTER_CALCULATION, *model, model->backup.trimmed());
}

void delete_backups() {
    for (int32_t network = 1; network <= NETWORK_COUNT; ++network) {
        watch_of(network).ended = true;
        delete_backup(network);
    }
}

bool append_queued_lines(ChunkedOutput& out) {
    for (int32_t k = 0; k < TNT_BUFFER.count; ++k) {
        out.put_text(TNT_BUFFER.lines[k]);
        out.put_line_end();
    }
    return out.flush();
}

// The model file's lines copied to the working copy without their trailing
// blanks, then the queued lines; true once the copy is written whole. Its bytes
// need not last through a power loss: the mark then has the original put back.
bool put_copy(TextFile& source, TextView working) {
    TextFile copy(working, platform::OpenMode::replace);
    if (!copy.is_open()) return false;
    ChunkedOutput out(copy);
    bool whole = TrimmedLineCopy(out).run(source) && append_queued_lines(out);
    return copy.close() && whole;
}

// The model file copied line by line to its working copy with the queued lines at
// its end, and the working copy renamed over it, the mark written first. Only a
// model file with a complete backup to put it back from is rewritten (taken now
// when an earlier one failed); one not put back after the last calculation is
// rewritten from the backup. True when the lines are in the model file; missing
// tells a model file that is not there.
bool rewrite_model(const ModelFiles& model, int32_t network, bool& missing) {
    ModelFileWatch& watch = watch_of(network);
    if (!recovery_done(model, network)) return false;
    if (!exists(model.text_file)) {
        tell_missing(network);
        missing = true;
        return false;
    }
    // A backup that failed before is taken again while the model file holds its original.
    if (watch.backup != BackupState::complete && !watch.ended && !watch.carries_rewrite) backup_model(network);
    if (watch.ended || watch.backup != BackupState::complete || !exists(model.backup)) {
        tell(MessageId::MODEL_WITHOUT_BACKUP, model);
        return false;
    }
    const Record& working = model.working_copy;
    {
        // A model file that may still carry earlier lines is rewritten from the
        // original: no line of one calculation reaches the next.
        const Record& original = watch.holds_earlier_lines ? model.backup : model.text_file;
        TextFile source(original, platform::OpenMode::read_existing);
        if (!source.has_unit()) return false;
        bool copied = source.is_open() && put_copy(source, working);
        if (!copied) {
            tell(MessageId::MODEL_NOT_COPIED, model, working.trimmed());
            return false;
        }
    }
    if (!watch.carries_rewrite) {
        if (!write_mark(model)) {
            tell(MessageId::MODEL_NOT_MARKED, model);
            return false;
        }
        watch.carries_rewrite = true;
    }
    watch.matches_backup = false;
    // Not brought to the disk: a power loss that undoes this rename leaves the
    // original in place, and the mark, which lasts already, has it put back
    // from the backup either way.
    if (!platform::file_operations().rename(CPath(working).chars, CPath(model.text_file).chars, /*replace=*/true)) {
        tell(MessageId::MODEL_NOT_REPLACED, model, working.trimmed());
        return false;
    }
    watch.holds_earlier_lines = false;
    return true;
}

void rewrite_models() {
    if (TNT_BUFFER.count == 0) return;
    const int32_t network = COUPLED_NETWORK;
    const ModelFiles* model = set_up_model(network);
    if (model != nullptr) {
        bool missing = false;
        if (!rewrite_model(*model, network, missing)) {
            ModelFileWatch& watch = watch_of(network);
            // Refused as missing only while no other refusal came first.
            watch.refused_as_missing = missing && (!watch.lines_refused || watch.refused_as_missing);
            watch.lines_refused = true;
        }
    } else if (model_changed_since_set_up(network)) {
        // The engine solves the model set since: the lines reach neither model.
        tell(MessageId::MODEL_SET_AFTER_START, model_files(network));
        watch_of(network).lines_refused = true;
    }
    TNT_BUFFER.count = 0;
}

void queue_line(TextView line) {
    // The queue is written out when it fills, so there is always room here.
    if (TNT_BUFFER.count < 0 || TNT_BUFFER.count >= TNT_BUFFER_CAPACITY) return;
    TNT_BUFFER.lines[TNT_BUFFER.count++] = line;
    if (TNT_BUFFER.count >= TNT_BUFFER_CAPACITY) rewrite_models();
}

}  // namespace

void setup_model_file(int32_t network) {
    if (is_network(network)) setup_model(network, false);
}

void move_model_file(int32_t network) {
    if (!is_network(network)) return;
    setup_model(network, true);
    backup_model(network);
}

bool model_file_in_use(int32_t network) {
    return is_network(network) && watch_of(network).set_up != 0 && !watch_of(network).ended;
}

void backup_model_file(int32_t network) {
    if (is_network(network)) backup_model(network);
}

void delete_model_backups() {
    delete_backups();
    // The coupling has ended: another may take the folder.
    release_model_locks();
}

void reinstate_model_file(int32_t network) {
    if (is_network(network)) restore_model(network);
}

void queue_model_line(TextView line) { queue_line(line.first(RECORD_LENGTH)); }

void clear_model_lines() {
    TNT_BUFFER.count = 0;
    for (ModelFileWatch& watch : WATCH) {
        watch.lines_refused = false;
        watch.refused_as_missing = false;
        watch.missing_told = false;
    }
}

bool model_lines_refused(int32_t network) { return is_network(network) && watch_of(network).lines_refused; }

bool model_lines_refused_as_missing(int32_t network) {
    return model_lines_refused(network) && watch_of(network).refused_as_missing;
}

void refuse_model_lines(int32_t network) {
    if (!is_network(network)) return;
    watch_of(network).lines_refused = true;
    watch_of(network).refused_as_missing = false;
}

void rewrite_model_files() { rewrite_models(); }

int32_t queued_model_line_count() { return TNT_BUFFER.count; }
TextView queued_model_line(int32_t k) { return TNT_BUFFER.lines[k]; }

void reset_model_operations() {
    release_model_locks();
    for (ModelFileWatch& watch : WATCH) watch = ModelFileWatch{};
    TNT_BUFFER.count = 0;
}

}  // namespace nx
