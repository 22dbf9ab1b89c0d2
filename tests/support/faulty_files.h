// The one file-operation table of the tests and the fuzz targets: the
// platform's own operations, each call counted, with faults planted on request.
// Portable test code without the test framework, so that the crash tests' host
// program and the fuzz targets share it.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace nx::test {

// The operations of the file table. any stands for every one of them, in a
// fault and in the counts.
enum class FileCall { open, read, write, truncate, flush, close, rename, remove, kind, list, any };

// A call as the table is about to make it.
struct FileCallSeen {
    FileCall call;
    const char* path;         // the path named; for a call on an open file the path it was opened by
    const char* to;           // a rename's target, else ""
    platform::OpenMode mode;  // of an open
    bool replace;             // of a rename
};

constexpr int FROM_THEN_ON = INT_MAX;

// The nth call of one operation, counted from when the fault is planted among
// the calls it matches, fails, and so do the times - 1 matching calls after it.
struct FileFault {
    FileCall call = FileCall::any;
    // Only calls on a path ending so ("" for every path); a rename matches by
    // its source or its target.
    std::string path_ending{};
    int nth = 1;
    int times = 1;  // FROM_THEN_ON: every later matching call fails too
    // What a failing kind call answers: by default that nothing is there.
    platform::FileKind answer = platform::FileKind::missing;
};

// Installs the table on construction and puts the real one back on
// destruction; one at a time. Failing calls make nothing happen on the disk,
// except a failing close, which closes all the same. Calls may come from any
// thread; the hooks run outside the table's lock and may use it.
class FaultyFiles {
public:
    FaultyFiles();
    ~FaultyFiles();
    FaultyFiles(const FaultyFiles&) = delete;
    FaultyFiles& operator=(const FaultyFiles&) = delete;

    // Planted beside the faults already planted.
    void fail(const FileFault& fault);
    // From now the disk takes bytes more bytes in all: the write that runs past
    // them puts down what fits and fails, and every later write fails. With
    // unnamed_only, only writes on files the table knows by handle alone (the
    // recording's own) meet the full disk.
    void fill_disk(int64_t bytes, bool unnamed_only = false);
    // From now every open that could create or change a file, every write and
    // truncation, every rename and every removal fails.
    void make_read_only();
    // Every fault, the full disk and the read-only folder taken away.
    void clear_faults();
    // True once every planted fault has failed a call.
    bool faults_met() const;

    // From now each read gives at most this many bytes, as a read may (0: as
    // many as asked for).
    void limit_reads(int32_t bytes);

    // The calls made of one operation (any: of all) since the table was
    // installed or the counts were reset.
    int calls(FileCall call) const;
    void reset_counts();

    // Run for every call, after it is counted and before it is made or failed.
    void before_each(std::function<void(const FileCallSeen&)> hook);
    // Run for every call once it is made or failed; done tells which.
    void after_each(std::function<void(const FileCallSeen&, bool done)> hook);
};

// The last component of a path, as a test names the files it looks for.
std::string base_name(const char* path);

}  // namespace nx::test
