// The shared fault-injecting file table. Portable test code.
#include "support/faulty_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace nx::test {

namespace {

using platform::FileHandle;
using platform::FileKind;
using platform::OpenMode;

// Puts a table of file operations in front of the native ones while a FaultyFiles object lives.
// Each operation builds a Call, which counts it, runs the before hook and checks the planted
// faults; the operation then refuses or goes on to the native function, and hands its result
// through done(), which runs the after hook. All of them share one TableState behind one mutex.
// The hooks run with that mutex released, so they may use the FaultyFiles methods themselves.
constexpr int OPERATIONS = static_cast<int>(FileCall::any);

struct PlantedFault {
    FileFault fault;
    int matched = 0;  // calls it matched since it was planted
    int failed = 0;   // of them, calls it failed
};

using BeforeHook = std::function<void(const FileCallSeen&)>;
using AfterHook = std::function<void(const FileCallSeen&, bool)>;

struct TableState {
    std::mutex lock;
    // The path each open file was opened by, kept alive for a call still naming it.
    std::unordered_map<FileHandle, std::shared_ptr<const std::string>> opened_as;
    // Kept in planting order, which decides whose answer a failing kind call gives.
    std::vector<PlantedFault> faults;
    int64_t disk_left = -1;  // -1: no limit
    bool disk_of_unnamed_only = false;
    bool read_only = false;
    // 0 means no limit.
    int32_t read_limit = 0;
    // Indexed by the FileCall value, so FileCall::any has to stay behind the real operations.
    int counts[OPERATIONS] = {};
    // Shared, so that a call in progress keeps the hook it copied even when another thread
    // replaces it.
    std::shared_ptr<const BeforeHook> before;
    std::shared_ptr<const AfterHook> after;
};

// Null while no table is installed. The operations use it without a check, so it has to exist for
// as long as they can be called.
TableState* state = nullptr;

// Asks for the native table by name; going through the installed one would lead back into these
// functions.
const platform::FileOperations& real() { return platform::native_file_operations(); }

bool ends_with(const char* text, const std::string& ending) {
    size_t length = std::strlen(text);
    return length >= ending.size() && std::memcmp(text + length - ending.size(), ending.data(), ending.size()) == 0;
}

// An empty ending matches every path, and a rename matches by either its old or its new name.
bool matches(const FileFault& fault, const FileCallSeen& seen) {
    if (fault.call != FileCall::any && fault.call != seen.call) return false;
    return fault.path_ending.empty() || ends_with(seen.path, fault.path_ending) ||
           (seen.to[0] != '\0' && ends_with(seen.to, fault.path_ending));
}

// One call through the table: counted, shown to the hooks, then failed or made.
class Call {
public:
    // A call naming its path (a call on an open file names the path it was opened by).
    Call(FileCall call, const char* path, const char* to = "", OpenMode mode = OpenMode::read_existing,
         bool replace = false, FileHandle file = platform::NO_FILE)
        : seen_{call, path != nullptr ? path : "", to != nullptr ? to : "", mode, replace} {
        std::shared_ptr<const BeforeHook> before;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            ++state->counts[static_cast<int>(call)];
            before = state->before;
            after_ = state->after;
            if (file != platform::NO_FILE) {
                auto found = state->opened_as.find(file);
                // Holds on to the path that seen_.path points into, since closing the file erases
                // the table's own entry.
                if (found != state->opened_as.end()) opened_as_ = found->second;
                seen_.path = opened_as_ ? opened_as_->c_str() : "";
            }
        }
        if (before) (*before)(seen_);
        // The lock is taken afresh after the before hook, so a fault or setting the hook makes
        // already applies to this call.
        std::lock_guard<std::mutex> hold(state->lock);
        read_only_ = state->read_only;
        read_limit_ = state->read_limit;
        for (PlantedFault& planted : state->faults) {
            if (!matches(planted.fault, seen_)) continue;
            int nth = ++planted.matched;
            // With nth 2 and times 1, the first match passes, the second fails and the third
            // passes again, because failed has reached times. Each matching fault keeps its own
            // count, even when another one has already failed the call.
            if (nth < planted.fault.nth || planted.failed >= planted.fault.times) continue;
            ++planted.failed;
            if (!fails_) answer_ = planted.fault.answer;
            fails_ = true;
        }
    }
    Call(FileCall call, FileHandle file) : Call(call, "", "", OpenMode::read_existing, false, file) {}

    bool fails() const { return fails_; }
    const char* path() const { return seen_.path; }
    // What a failing kind call answers: the first fault met decides.
    FileKind answer() const { return answer_; }
    bool read_only() const { return read_only_; }
    int32_t read_limit() const { return read_limit_; }

    template <typename Result>
    Result done(Result result, bool succeeded) {
        // Runs after the real operation, and also for calls that were refused, with succeeded
        // false.
        if (after_) (*after_)(seen_, succeeded);
        return result;
    }

private:
    FileCallSeen seen_;
    std::shared_ptr<const std::string> opened_as_;
    std::shared_ptr<const AfterHook> after_;
    bool fails_ = false;
    FileKind answer_ = FileKind::missing;
    bool read_only_ = false;
    int32_t read_limit_ = 0;
};

FileHandle faulty_open(const char* path, OpenMode mode) {
    Call call(FileCall::open, path, "", mode);
    // A read-only disk still opens existing files for reading; every other mode is refused.
    if (call.fails() || (mode != OpenMode::read_existing && call.read_only()))
        return call.done(platform::NO_FILE, false);
    FileHandle file = real().open(path, mode);
    if (file != platform::NO_FILE) {
        auto named = std::make_shared<const std::string>(path);
        std::lock_guard<std::mutex> hold(state->lock);
        // Assigned rather than inserted, so a handle value used again gets the new path.
        state->opened_as[file] = std::move(named);
    }
    return call.done(file, file != platform::NO_FILE);
}

int32_t faulty_read(FileHandle file, char* buffer, int32_t capacity) {
    Call call(FileCall::read, file);
    if (call.fails()) return call.done(-1, false);
    int32_t limit = call.read_limit();
    // A limit of 4 with a capacity of 100 asks for 4 bytes, which makes the caller cope with short
    // reads.
    int32_t got = real().read(file, buffer, limit > 0 && limit < capacity ? limit : capacity);
    return call.done(got, got >= 0);
}

bool faulty_write(FileHandle file, const char* bytes, int32_t count) {
    Call call(FileCall::write, file);
    if (call.fails() || call.read_only()) return call.done(false, false);
    int32_t put = count;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // An unnamed file is one whose handle is not in opened_as, so its path is empty.
        if (state->disk_left >= 0 && (!state->disk_of_unnamed_only || call.path()[0] == '\0')) {
            // A disk with 10 bytes left takes the first 10 of a 16-byte write, then the call
            // reports failure and nothing is left. Later writes fail without reaching the file,
            // except those of 0 bytes.
            if (state->disk_left < put) put = static_cast<int32_t>(state->disk_left);
            state->disk_left -= put;
        }
    }
    bool written = (put == 0 || real().write(file, bytes, put)) && put == count;
    return call.done(written, written);
}

bool faulty_truncate_here(FileHandle file) {
    Call call(FileCall::truncate, file);
    if (call.fails() || call.read_only()) return call.done(false, false);
    bool done = real().truncate_here(file);
    return call.done(done, done);
}

bool faulty_flush(FileHandle file) {
    Call call(FileCall::flush, file);
    if (call.fails()) return call.done(false, false);
    bool done = real().flush(file);
    return call.done(done, done);
}

bool faulty_close(FileHandle file) {
    Call call(FileCall::close, file);
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // Erased before the real close, because the system may give the same handle value to
        // another thread's open right after it.
        state->opened_as.erase(file);
    }
    // The file is really closed even when a fault is planted, so the handle does not leak; only
    // the result is turned to false.
    bool done = real().close(file) && !call.fails();
    return call.done(done, done);
}

bool faulty_rename(const char* from, const char* to, bool replace) {
    Call call(FileCall::rename, from, to, OpenMode::read_existing, replace);
    if (call.fails() || call.read_only()) return call.done(false, false);
    bool done = real().rename(from, to, replace);
    return call.done(done, done);
}

bool faulty_remove(const char* path) {
    Call call(FileCall::remove, path);
    if (call.fails() || call.read_only()) return call.done(false, false);
    bool done = real().remove(path);
    return call.done(done, done);
}

FileKind faulty_kind(const char* path) {
    Call call(FileCall::kind, path);
    if (call.fails()) return call.done(call.answer(), false);
    FileKind kind = real().kind(path);
    // Counts as done whatever the kind is, a missing file included.
    return call.done(kind, true);
}

bool faulty_list(const char* folder, platform::FolderEntryVisitor each_entry, void* context) {
    Call call(FileCall::list, folder);
    if (call.fails()) return call.done(false, false);
    bool done = real().list(folder, each_entry, context);
    return call.done(done, done);
}

// A read-only disk refuses it as it refuses a flush.
bool faulty_flush_folder(const char* path) {
    // Counted and matched as a flush, under the folder's path.
    Call call(FileCall::flush, path);
    if (call.fails()) return call.done(false, false);
    bool done = real().flush_folder(path);
    return call.done(done, done);
}

// Filled by position, so the order has to follow the fields of platform::FileOperations.
const platform::FileOperations FAULTY_OPERATIONS = {
    faulty_open,   faulty_read,   faulty_write, faulty_truncate_here, faulty_flush,        faulty_close,
    faulty_rename, faulty_remove, faulty_kind,  faulty_list,          faulty_flush_folder,
};

}  // namespace

FaultyFiles::FaultyFiles() {
    if (state != nullptr) {
        std::fputs("a second faulty file table was installed over the first\n", stderr);
        std::abort();
    }
    // Made before the table is installed, since the first call through it already needs the state.
    state = new TableState();
    platform::set_file_operations(FAULTY_OPERATIONS);
}

FaultyFiles::~FaultyFiles() {
    // The native operations come back before the state goes. Calls on other threads have to be
    // finished by then, as they still use it.
    platform::reset_file_operations();
    delete state;
    state = nullptr;
}

void FaultyFiles::fail(const FileFault& fault) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->faults.push_back({fault});
}

void FaultyFiles::fill_disk(int64_t bytes, bool unnamed_only) {
    std::lock_guard<std::mutex> hold(state->lock);
    // Any negative number lifts the limit.
    state->disk_left = bytes;
    state->disk_of_unnamed_only = unnamed_only;
}

void FaultyFiles::make_read_only() {
    std::lock_guard<std::mutex> hold(state->lock);
    state->read_only = true;
}

void FaultyFiles::clear_faults() {
    std::lock_guard<std::mutex> hold(state->lock);
    // The read limit, the hooks, the counts and the paths of open files stay as they are.
    state->faults.clear();
    state->disk_left = -1;
    state->disk_of_unnamed_only = false;
    state->read_only = false;
}

bool FaultyFiles::faults_met() const {
    std::lock_guard<std::mutex> hold(state->lock);
    for (const PlantedFault& planted : state->faults)
        if (planted.failed == 0) return false;
    return true;
}

void FaultyFiles::limit_reads(int32_t bytes) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->read_limit = bytes;
}

int FaultyFiles::calls(FileCall call) const {
    std::lock_guard<std::mutex> hold(state->lock);
    if (call != FileCall::any) return state->counts[static_cast<int>(call)];
    int all = 0;
    for (int count : state->counts) all += count;
    return all;
}

void FaultyFiles::reset_counts() {
    std::lock_guard<std::mutex> hold(state->lock);
    for (int& count : state->counts) count = 0;
}

void FaultyFiles::before_each(std::function<void(const FileCallSeen&)> hook) {
    std::lock_guard<std::mutex> hold(state->lock);
    // An empty function removes the hook.
    state->before = hook ? std::make_shared<const BeforeHook>(std::move(hook)) : nullptr;
}

void FaultyFiles::after_each(std::function<void(const FileCallSeen&, bool done)> hook) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->after = hook ? std::make_shared<const AfterHook>(std::move(hook)) : nullptr;
}

std::string base_name(const char* path) {
    std::string name = path;
    // Both separators count on every platform: "a/b\c.txt" gives "c.txt", and a path ending in a
    // separator gives "".
    size_t at = name.find_last_of("/\\");
    return at == std::string::npos ? name : name.substr(at + 1);
}

}  // namespace nx::test
