// The platform layer's file and name services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "platform/platform.h"
#include "support/faulty_files.h"
#include "support/refused_calls.h"
#include "support/test_support.h"

namespace nx {
namespace {

TEST(Rename, WithoutReplacingNeverReplacesAnExistingTarget) {
    test::TempDir dir;
    std::string from = dir.file("a.TN1"), to = dir.file("a.TNT");
    test::write_file(from, "new");
    test::write_file(to, "old");
    // A refused rename must leave both files as they were, so the content of each is checked as
    // well as the result.
    EXPECT_FALSE(platform::file_operations().rename(from.c_str(), to.c_str(), false));
    EXPECT_EQ(test::read_file(to), "old");
    EXPECT_EQ(test::read_file(from), "new");
    // The same two names now succeed, which shows that the flag alone caused the refusal.
    EXPECT_TRUE(platform::file_operations().rename(from.c_str(), to.c_str(), true));
    EXPECT_EQ(test::read_file(to), "new");
    EXPECT_FALSE(test::exists(from));
}

TEST(Rename, WithoutReplacingMovesToAFreeName) {
    test::TempDir dir;
    std::string from = dir.file("x.$$$"), to = dir.file("x.CMD");
    test::write_file(from, "cmd");
    EXPECT_TRUE(platform::file_operations().rename(from.c_str(), to.c_str(), false));
    EXPECT_EQ(test::read_file(to), "cmd");
    EXPECT_FALSE(test::exists(from));
}

// Whatever stands at the target's name stays, and so does the source.
void expect_never_replaced(const test::TempDir& dir) {
    // One source file serves every target in turn, so a single refusal that lost it would make the
    // following rows fail too.
    std::string from = dir.file("x.$$$");
    test::write_file(from, "new");
    struct TargetCase {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // An empty file and a folder are included because a rename that looked only for content, or
    // only for files, would treat their names as free.
    const TargetCase targets[] = {
        {"file", [](const std::string& to) { test::write_file(to, "old"); }},
        {"empty file", [](const std::string& to) { test::write_file(to, ""); }},
        {"folder", [](const std::string& to) { std::filesystem::create_directory(to); }},
#if !defined(_WIN32)
        // A check for the target before renaming would not see it.
        {"link to nothing", [](const std::string& to) { std::filesystem::create_symlink("absent", to); }},
#endif
    };
    for (const TargetCase& target : targets) {
        SCOPED_TRACE(target.name);
        std::string to = dir.file(std::string("x ") + target.name);
        target.make(to);
        // The status of the name itself is taken, without following a link. A link to nothing
        // would otherwise count as not found, both before and after.
        auto before = std::filesystem::symlink_status(to).type();
        // Only a regular file has content to compare; for a folder or a link the unchanged type
        // has to be enough.
        std::string content = before == std::filesystem::file_type::regular ? test::read_file(to) : "";
        EXPECT_FALSE(platform::file_operations().rename(from.c_str(), to.c_str(), false));
        EXPECT_EQ(std::filesystem::symlink_status(to).type(), before);
        if (before == std::filesystem::file_type::regular) {
            EXPECT_EQ(test::read_file(to), content);
        }
        EXPECT_EQ(test::read_file(from), "new");
    }
    // The closing rename to a free name shows that the refusals came from the targets and not from
    // a rename that fails every time.
    std::string free_name = dir.file("x.CMD");
    EXPECT_TRUE(platform::file_operations().rename(from.c_str(), free_name.c_str(), false));
    EXPECT_EQ(test::read_file(free_name), "new");
    EXPECT_FALSE(test::exists(from));
}

TEST(Rename, WithoutReplacingLeavesAnyKindOfTargetAndTheSource) {
    test::TempDir dir;
    expect_never_replaced(dir);
}

#if !defined(_WIN32)
// A kernel without renameat2 gets the hard link in its place, which refuses
// an existing target just the same.
TEST(Rename, WithoutReplacingNeverReplacesWhereTheKernelCannotRefuse) {
    test::TempDir dir;
    // The helper returns false when system calls cannot be refused on this system, and the test is
    // then skipped, not failed.
    if (!test::run_refusing({test::KernelCall::renameat2}, [&] { expect_never_replaced(dir); }))
        GTEST_SKIP() << "system calls cannot be refused here";
}
#endif

TEST(DeleteMatching, MatchesTheFilePartByItsLongNameIgnoringCaseInThatDirectoryOnly) {
    test::TempDir dir;
    // On Windows B3.U2PQ and notes.PLCX also have short names (B3~1.U2P) that the
    // system's own search matches.
    for (const char* name : {"B1.U2P", "b2.u2p", "B3.U2PQ", "keep.TNT", "notes.PLCX"})
        test::write_file(dir.file(name), "x");
    // A folder whose name fits the pattern must survive and must not be counted.
    std::filesystem::create_directory(dir.file("folder.U2P"));
    test::TempDir other;
    // A file with a matching name in a second folder shows that the search stays in the pattern's
    // own folder.
    test::write_file(other.file("B9.U2P"), "x");
    std::string pattern = dir.file("*.U2P");
    // Only B1.U2P and b2.u2p count: the extension of B3.U2PQ is longer, and folder.U2P is no file.
    EXPECT_EQ(platform::delete_matching(pattern.c_str()), 2);
    EXPECT_FALSE(test::exists(dir.file("B1.U2P")));
    EXPECT_FALSE(test::exists(dir.file("b2.u2p")));
    EXPECT_TRUE(test::exists(dir.file("B3.U2PQ")));
    EXPECT_TRUE(test::exists(dir.file("keep.TNT")));
    EXPECT_TRUE(test::exists(dir.file("folder.U2P")));
    EXPECT_TRUE(test::exists(other.file("B9.U2P")));
    pattern = dir.file("*.PLC");
    EXPECT_EQ(platform::delete_matching(pattern.c_str()), 0);
    EXPECT_TRUE(test::exists(dir.file("notes.PLCX")));
}

// The files a recording copies are found as a wildcard delete finds them, by
// one listing through the table in force: a folder that cannot be listed
// gives none.
TEST(ForEachMatching, FindsTheMatchingFilesOfTheFolderThroughTheTableInForce) {
    test::TempDir dir;
    for (const char* name : {"B1.U2P", "b2.u2p", "keep.TNT"}) test::write_file(dir.file(name), "x");
    std::filesystem::create_directory(dir.file("folder.U2P"));
    const std::string pattern = dir.file("*.U2P");
    std::vector<std::string> found;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // vector through the context argument.
    auto collect = [](const char* path, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(path);
    };
    EXPECT_EQ(platform::for_each_matching(pattern.c_str(), collect, &found), 2);
    // A folder is listed in no fixed order, so the paths are sorted before they are compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{dir.file("B1.U2P"), dir.file("b2.u2p")}));

    // From this point file calls go through a table that can be told to fail. The search above
    // came earlier and is not in its counts.
    test::FaultyFiles files;
    files.fail({test::FileCall::list});
    found.clear();
    EXPECT_EQ(platform::for_each_matching(pattern.c_str(), collect, &found), 0);
    EXPECT_TRUE(found.empty());
    // One call means that a failed listing is not tried again.
    EXPECT_EQ(files.calls(test::FileCall::list), 1);
}

// More names than one listing buffer holds, deleted while they are listed:
// every match goes, every other name stays.
TEST(DeleteMatching, ListsAFolderOfManyFilesWhileDeletingFromIt) {
    test::TempDir dir;
    constexpr int FILES = 300;
    // Long names make each directory entry large: 600 names of over 60 characters come to about
    // 40000 characters.
    const std::string long_stem(60, 'b');
    for (int k = 0; k < FILES; ++k) {
        test::write_file(dir.file(long_stem + std::to_string(k) + ".PLC"), "x");
        // Each matching file has a neighbour that does not match, so entries to delete and entries
        // to keep are mixed throughout the listing.
        test::write_file(dir.file(long_stem + std::to_string(k) + ".TXT"), "x");
    }
    std::string pattern = dir.file("*.PLC");
    EXPECT_EQ(platform::delete_matching(pattern.c_str()), FILES);
    int left = 0, kept = 0;
    // The folder is counted afresh after the delete, so a match that was skipped while entries
    // were disappearing shows up in "left".
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++(entry.path().extension() == ".PLC" ? left : kept);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(kept, FILES);
}

// A star takes any run of characters, even none, and a question mark exactly one. For "*a*b"
// against "aaab" the second star has to stretch over the remaining letters until the final b fits.
// "*.PLC" does not match "PLC", because the dot must be there.
TEST(Wildcard, MatchesLongNamesAsWindowsDoesIgnoringCase) {
    struct Case {
        const char *pattern, *name;
        bool matches;
    } cases[] = {
        {"*.PLC", "B1.PLC", true},
        {"*.PLC", "b1.plc", true},
        {"*.PLC", "notes.PLCX", false},  // a longer extension is another name
        {"*.PLC", "PLC", false},
        {"*.PLC", ".PLC", true},
        {"*.RST", "a.b.RST", true},
        {"B?.U2P", "B1.U2P", true},
        {"B?.U2P", "B12.U2P", false},
        {"*", "", true},
        {"", "", true},
        {"", "x", false},
        {"**a*", "bab", true},
        {"*a*b", "aaab", true},
        {"*a*b", "aaba", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(platform::matches_wildcard(c.pattern, c.name), c.matches);
    }
}

// What counts is the part before the first dot, without trailing blanks: "con.txt.bak" is judged
// as "con", while ".CON" has an empty part and is an ordinary name. The digit must be a single one
// from 1 to 9, so COM0 and LPT10 are free.
TEST(DeviceNames, ReservedNamesOfWindowsInAnyCaseWithOrWithoutExtension) {
    struct Case {
        std::string name;
        bool device;
    } cases[] = {
        {"CON", true},      {"prn", true},     {"Aux", true},   {"NUL", true},     {"COM1", true},
        {"com9", true},     {"LPT1", true},    {"lpt9", true},  {"NUL.U2P", true}, {"con.txt.bak", true},
        {"AUX .PLC", true},                     // blanks before the extension do not count
        {"CON.", true},     {"COM\xB9", true},  // superscript one
        {"COM0", false},    {"LPT10", false},  {"CONX", false}, {"XCON", false},   {"CO", false},
        {"", false},        {".CON", false},   {"COM", false},  {"N UL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t length = int32_t(c.name.size());
        // This question is about Windows names and has the same answer on every platform.
        EXPECT_EQ(platform::is_windows_device_name(c.name.data(), length), c.device);
#if defined(_WIN32)
        EXPECT_EQ(platform::names_device(c.name.data(), length), c.device);
#else
        // Elsewhere these names are ordinary files, so names_device says no to all of them, even
        // to CON.
        EXPECT_FALSE(platform::names_device(c.name.data(), length));
#endif
    }
}

// Names that stand for no plain file fail to open in every mode, and nothing is
// made in their place.
TEST(OpenModes, OnlyRegularFilesAreOpened) {
    test::TempDir dir;
    // Besides the temporary folder itself, a folder with a work file's extension is tried, so the
    // name alone cannot give it away.
    std::vector<std::string> names = {dir.path(), dir.file("folder.PLC")};
    std::filesystem::create_directory(dir.file("folder.PLC"));
#if defined(_WIN32)
    for (const char* device : {"NUL", "CON.U2P", "com1", "Lpt2.PLC", "AUX .TNT"}) names.push_back(dir.file(device));
    // The device path form, which reaches the device without any folder.
    names.push_back("\\\\.\\NUL");
#else
    std::string fifo = dir.file("fifo.PLC");
    // The FIFO must exist for the test to mean anything, so a failure to make it ends the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    names.push_back(fifo);  // opened for reading or writing, it would wait for the other end
    names.push_back("/dev/null");
#endif
    // The creating modes matter most: replace makes a fresh file elsewhere, but must not clear
    // away a folder or a FIFO to do so.
    const platform::OpenMode modes[] = {
        platform::OpenMode::read_existing,    platform::OpenMode::read_or_create, platform::OpenMode::update_existing,
        platform::OpenMode::update_or_create, platform::OpenMode::append,         platform::OpenMode::replace,
    };
    for (const std::string& name : names) {
        for (platform::OpenMode mode : modes) {
            SCOPED_TRACE(name + " in mode " + std::to_string(int(mode)));
            platform::FileHandle file = platform::file_operations().open(name.c_str(), mode);
            EXPECT_EQ(file, platform::NO_FILE);
            // A file opened against expectation is closed again, so one failure does not hold the
            // name for the modes that follow.
            if (file != platform::NO_FILE) platform::file_operations().close(file);
        }
    }
    // The folder must hold just what was put there: a creating mode that left a file behind, or
    // removed an entry, changes this list.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
#if defined(_WIN32)
    EXPECT_EQ(left, (std::vector<std::string>{"folder.PLC"}));
#else
    EXPECT_EQ(left, (std::vector<std::string>{"fifo.PLC", "folder.PLC"}));
#endif
}

// A work file whose name is a link to a file outside the folder is made anew
// (replace) or refused (append): the file outside never changes, whether the
// link leads to a file or nowhere yet.
TEST(OpenModes, WorkFilesAreNeverWrittenThroughALink) {
    // Two folders are used, so a write that followed the link would land outside the work folder
    // and be noticed there.
    test::TempDir dir, outside;
    const std::string victim = outside.file("victim.txt");
    // The rows pair a mode with a link that leads to a file or to nothing. Replace succeeds in
    // both situations, because it puts a new file in the link's place; append and update_or_create
    // fail in both.
    struct Case {
        const char* name;
        platform::OpenMode mode;
        bool opened;  // a fresh file made at the name
        bool victim_there;
    } cases[] = {
        {"FIELD.TN1", platform::OpenMode::replace, true, true},
        {"FIELD.TJ1", platform::OpenMode::replace, true, false},  // a link to a file not yet made
        {"B-W1.U2P", platform::OpenMode::append, false, true},
        {"B-W2.U2P", platform::OpenMode::append, false, false},
        {"SUICIDE.tmp", platform::OpenMode::replace, true, true},
        {"FIELD.$$$", platform::OpenMode::update_or_create, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outside file is made or removed anew for each row, so no row depends on what the one
        // before left.
        if (c.victim_there)
            test::write_file(victim, "the user's own\n");
        else
            std::filesystem::remove(victim);
        const std::string name = dir.file(c.name);
        // The error code form does not throw. Making a link can need a special right, notably on
        // Windows, and the test is then skipped.
        std::error_code linked;
        std::filesystem::create_symlink(victim, name, linked);
        if (linked) GTEST_SKIP() << "symbolic links cannot be made here: " << linked.message();
        platform::FileHandle file = platform::file_operations().open(name.c_str(), c.mode);
        EXPECT_EQ(file != platform::NO_FILE, c.opened);
        if (file != platform::NO_FILE) {
            EXPECT_TRUE(platform::file_operations().write(file, "work\n", 5));
            EXPECT_TRUE(platform::file_operations().close(file));
            // The name must have become a file of its own. Reading "work" back would not prove
            // that, since a read through a link gives the same text.
            EXPECT_FALSE(std::filesystem::is_symlink(name));
            EXPECT_EQ(test::read_file(name), "work\n");
        }
        // For a link to nothing the danger is the reverse: opening it must not create the file it
        // points to.
        EXPECT_EQ(test::exists(victim), c.victim_there);
        if (c.victim_there) {
            EXPECT_EQ(test::read_file(victim), "the user's own\n");
        }
        // Removing a link deletes the link itself and leaves the file it leads to.
        std::filesystem::remove(name);
    }
}

// The lock of a model folder: one holder at a time, even within one process;
// the file goes with the lock, and a folder is never a lock.
TEST(Lock, HasOneHolderAtATimeAndGoesWithItsFile) {
    test::TempDir dir;
    const std::string path = dir.file("NXLINK.LCK");
    platform::LockHandle first = platform::NO_LOCK, second = platform::NO_LOCK;
    // The rest depends on this first lock, so the test stops if it is not held.
    ASSERT_EQ(platform::take_lock(path.c_str(), first), platform::LockOutcome::held);
    EXPECT_TRUE(test::exists(path));
    // The second attempt comes from the same process and must still be told that the lock is
    // taken.
    EXPECT_EQ(platform::take_lock(path.c_str(), second), platform::LockOutcome::taken);
    // A failed attempt leaves the handle at NO_LOCK, so the caller has nothing to release.
    EXPECT_EQ(second, platform::NO_LOCK);
    platform::release_lock(path.c_str(), first);
    EXPECT_FALSE(test::exists(path));
    // After the release the same path can be locked again, so nothing of the first lock remains.
    ASSERT_EQ(platform::take_lock(path.c_str(), second), platform::LockOutcome::held);
    platform::release_lock(path.c_str(), second);

    std::filesystem::create_directory(path);
    platform::LockHandle folder = platform::NO_LOCK;
    // Nobody holds a lock on a folder, so the outcome is unavailable and not taken. A caller can
    // thus tell waiting for another holder from a path that can never be locked.
    EXPECT_EQ(platform::take_lock(path.c_str(), folder), platform::LockOutcome::unavailable);
    EXPECT_EQ(folder, platform::NO_LOCK);
}

#if !defined(_WIN32)
// Only a path that cannot be looked at is unknown; a path through a file, or
// with nothing at it, is missing.
TEST(FileKind, CannotBeLookedAtIsToldApartFromMissing) {
    test::TempDir dir;
    test::write_file(dir.file("file"), "x");
    // A link to itself cannot be resolved: the system reports a loop and not a missing file.
    std::filesystem::create_symlink(dir.file("loop"), dir.file("loop"));
    EXPECT_EQ(platform::file_operations().kind(dir.file("loop").c_str()), platform::FileKind::unknown);
    // A path of unknown kind counts as existing, since only missing means that nothing is there.
    EXPECT_TRUE(platform::file_exists(dir.file("loop").c_str()));
    // The path goes through a regular file as if it were a folder, so nothing can stand there.
    EXPECT_EQ(platform::file_operations().kind((dir.file("file") + "/x").c_str()), platform::FileKind::missing);
}
#endif

TEST(FileExistence, SeesFilesAndNotMissingOnes) {
    test::TempDir dir;
    // The file is empty, so existence must not depend on size.
    test::write_file(dir.file("here"), "");
    EXPECT_TRUE(platform::file_exists(dir.file("here").c_str()));
    EXPECT_FALSE(platform::file_exists(dir.file("absent").c_str()));
}

TEST(FileKind, TellsWhatStandsAtThePath) {
    test::TempDir dir;
    test::write_file(dir.file("file.TNT"), "x");
    std::filesystem::create_directory(dir.file("folder.TNT"));
    struct Case {
        std::string path;
        platform::FileKind kind;
    } cases[] = {
        {dir.file("file.TNT"), platform::FileKind::regular},
        {dir.file("folder.TNT"), platform::FileKind::directory},
        {dir.file("absent.TNT"), platform::FileKind::missing},
        {dir.file("absent.TNT") + std::string(1, platform::DIRECTORY_SEPARATOR) + "x", platform::FileKind::missing},
        {"", platform::FileKind::missing},
    };
    // The common rows are copied into a vector so that kinds found only outside Windows can be
    // added.
    std::vector<Case> all(std::begin(cases), std::end(cases));
#if !defined(_WIN32)
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    all.push_back({dir.file("fifo"), platform::FileKind::other});
    std::filesystem::create_symlink(dir.file("file.TNT"), dir.file("link.TNT"));
    all.push_back({dir.file("link.TNT"), platform::FileKind::regular});  // what it leads to
    // Links are followed, so one that leads nowhere is missing although the link itself is in the
    // folder. That is why a rename cannot rely on this question to protect a target.
    std::filesystem::create_symlink(dir.file("absent.TNT"), dir.file("dangling.TNT"));
    all.push_back({dir.file("dangling.TNT"), platform::FileKind::missing});
#endif
    for (const Case& c : all) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::file_operations().kind(c.path.c_str()), c.kind);
        // Both questions must agree with the kind: everything but missing exists, folders and
        // FIFOs included, and only a directory is a directory.
        EXPECT_EQ(platform::file_exists(c.path.c_str()), c.kind != platform::FileKind::missing);
        EXPECT_EQ(platform::is_directory(c.path.c_str()), c.kind == platform::FileKind::directory);
    }
}

// The existence questions of the library go through the table in force.
TEST(FileKind, ExistenceIsAskedOfTheTableInForce) {
    test::TempDir dir;
    test::write_file(dir.file("here"), "");
    test::FaultyFiles files;
    // The fault is tied to the name "here" and lasts from the first call on. The file is on disk,
    // so a "no" can only come from the table.
    files.fail({test::FileCall::kind, "here", 1, test::FROM_THEN_ON});
    EXPECT_FALSE(platform::file_exists(dir.file("here").c_str()));
    EXPECT_TRUE(platform::is_directory(dir.path().c_str()));
    // One call for each question: neither goes round the table nor asks twice.
    EXPECT_EQ(files.calls(test::FileCall::kind), 2);
}

using Listing = std::vector<std::pair<std::string, platform::FileKind>>;

// Receives one entry of a listing; the context is the Listing being filled, and the name is copied
// into it.
void note_entry(void* context, const char* name, platform::FileKind kind) {
    static_cast<Listing*>(context)->push_back({name, kind});
}

// Collects a folder's entries and sorts them, since the listing order is not fixed. "whole"
// receives the result of the listing, which tells an empty folder from one that could not be
// listed.
Listing listed(const std::string& folder, bool* whole = nullptr) {
    Listing entries;
    bool listed_whole = platform::file_operations().list(folder.c_str(), note_entry, &entries);
    if (whole != nullptr) *whole = listed_whole;
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(FolderListing, GivesEveryEntryWithItsKindButTheDotEntries) {
    test::TempDir dir;
    test::write_file(dir.file("b.PLC"), "x");
    test::write_file(dir.file("a.TNT"), "");
    std::filesystem::create_directory(dir.file("sub"));
    // A file inside the subfolder must not appear, because a listing goes one level deep.
    test::write_file(dir.file("sub") + std::string(1, platform::DIRECTORY_SEPARATOR) + "inner.PLC", "x");
    const Listing expected = {
        {"a.TNT", platform::FileKind::regular},
        {"b.PLC", platform::FileKind::regular},
        {"sub", platform::FileKind::directory},
    };
    bool whole = false;
    EXPECT_EQ(listed(dir.path(), &whole), expected);
    EXPECT_TRUE(whole);
    // A separator at the end of the folder name makes no difference to the result.
    EXPECT_EQ(listed(dir.path() + std::string(1, platform::DIRECTORY_SEPARATOR)), expected);

    EXPECT_TRUE(listed(dir.file("absent"), &whole).empty());
    EXPECT_FALSE(whole);
    // A regular file given as the folder behaves like an absent one: no entries and a false
    // result.
    EXPECT_TRUE(listed(dir.file("a.TNT"), &whole).empty());
    EXPECT_FALSE(whole);
    // What the current folder holds is not known to the test, so only the success of the listing
    // is checked.
    listed("", &whole);  // the current folder
    EXPECT_TRUE(whole);
}

// A wildcard delete lists and removes through the table in force: a folder
// that cannot be listed loses nothing, and a removal that fails is not counted.
TEST(DeleteMatching, ListsAndRemovesThroughTheTableInForce) {
    test::TempDir dir;
    for (const char* name : {"B1.U2P", "B2.U2P", "keep.TNT"}) test::write_file(dir.file(name), "x");
    std::string pattern = dir.file("*.U2P");
    test::FaultyFiles files;
    files.fail({test::FileCall::list});
    EXPECT_EQ(platform::delete_matching(pattern.c_str()), 0);
    EXPECT_TRUE(test::exists(dir.file("B1.U2P")));
    // No removal was even tried, so a failed listing ends the delete before it touches any file.
    EXPECT_EQ(files.calls(test::FileCall::remove), 0);

    // Now the listing works and only the removal of B2.U2P fails. B1.U2P still goes, so one
    // failure does not keep the other matches, and the count is 1 and not 2.
    files.fail({test::FileCall::remove, "B2.U2P"});
    EXPECT_EQ(platform::delete_matching(pattern.c_str()), 1);
    EXPECT_FALSE(test::exists(dir.file("B1.U2P")));
    EXPECT_TRUE(test::exists(dir.file("B2.U2P")));
    EXPECT_TRUE(test::exists(dir.file("keep.TNT")));
    // Two deletes, two listings: each delete lists the folder once.
    EXPECT_EQ(files.calls(test::FileCall::list), 2);
}

TEST(OpenModes, ExistingOnlyFailsForMissingFilesAndOrCreateMakesThemEmpty) {
    test::TempDir dir;
    const platform::FileOperations& files = platform::file_operations();
    std::string path = dir.file("made.txt");
    // The two existing-only modes must also not create the file, or the create mode tested next
    // would find one already there.
    EXPECT_EQ(files.open(path.c_str(), platform::OpenMode::read_existing), platform::NO_FILE);
    EXPECT_EQ(files.open(path.c_str(), platform::OpenMode::update_existing), platform::NO_FILE);
    platform::FileHandle made = files.open(path.c_str(), platform::OpenMode::read_or_create);
    // Without a handle the steps that follow mean nothing, so the test stops.
    ASSERT_NE(made, platform::NO_FILE);
    // Closed before the file is read back through other means.
    files.close(made);
    EXPECT_EQ(test::read_file(path), "");
    EXPECT_EQ(files.open(dir.path().c_str(), platform::OpenMode::read_existing), platform::NO_FILE);
}

TEST(OpenModes, UpdateWritesFromTheStartAndTruncatesWhereToldAppendAddsAtTheEnd) {
    test::TempDir dir;
    const platform::FileOperations& files = platform::file_operations();
    std::string path = dir.file("edit.txt");
    test::write_file(path, "0123456789");
    platform::FileHandle file = files.open(path.c_str(), platform::OpenMode::update_existing);
    ASSERT_NE(file, platform::NO_FILE);
    // Update mode starts at the beginning, so "ab" replaces "01".
    EXPECT_TRUE(files.write(file, "ab", 2));
    // Cuts the file at the current position, 2. Without this step the old tail would stay and the
    // content would be "ab23456789".
    EXPECT_TRUE(files.truncate_here(file));
    EXPECT_TRUE(files.flush(file));
    files.close(file);
    EXPECT_EQ(test::read_file(path), "ab");
    // Append starts behind the existing "ab", so the result is "abcd".
    file = files.open(path.c_str(), platform::OpenMode::append);
    EXPECT_TRUE(files.write(file, "cd", 2));
    files.close(file);
    EXPECT_EQ(test::read_file(path), "abcd");
}

TEST(CaseFolding, ComparesNamesIgnoringCaseWithBlanksSignificant) {
    EXPECT_TRUE(platform::equal_ignoring_case("Well-1", 6, "WELL-1", 6));
    // Lengths are compared as given, so a trailing blank makes two names differ. A caller that
    // wants blanks ignored has to trim or pad both names first.
    EXPECT_FALSE(platform::equal_ignoring_case("WELL1", 5, "WELL1 ", 6));
    EXPECT_FALSE(platform::equal_ignoring_case("A", 1, "B", 1));
    EXPECT_TRUE(platform::equal_ignoring_case("", 0, "", 0));
}

// Look-ups by name trust the hash to put names that compare equal together.
TEST(CaseFolding, NamesThatCompareEqualHashAlike) {
    // The pairs differ only in the case of letters and include blanks, digits, punctuation and the
    // empty name, none of which may upset the hash.
    const char* const pairs[][2] = {{"Well-1          ", "WELL-1          "},
                                    {"b-w1", "B-W1"},
                                    {"", ""},
                                    {"sep", "SEP"},
                                    {"Main line", "MAIN LINE"},
                                    {"x_y.z", "X_Y.Z"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[0]);
        const int32_t length = int32_t(strlen(pair[0]));
        // If a pair did not compare equal, its hashes would prove nothing, so this is required
        // first.
        ASSERT_TRUE(platform::equal_ignoring_case(pair[0], length, pair[1], length));
        EXPECT_EQ(platform::hash_ignoring_case(pair[0], length), platform::hash_ignoring_case(pair[1], length));
    }
    // Not promised, but a hash that put these together would be of little use.
    EXPECT_NE(platform::hash_ignoring_case("W1", 2), platform::hash_ignoring_case("W2", 2));
    // Blanks count in the hash as they do in the comparison, so names must be brought to one form,
    // trimmed or padded, before they are used as keys.
    EXPECT_NE(platform::hash_ignoring_case("W1", 2), platform::hash_ignoring_case("W1 ", 3));
}

TEST(Environment, GivesAVariableThatFitsOrSaysItIsNotThere) {
    // Room for three characters and the terminator. The text "old" shows whether a failed call
    // touches the buffer.
    char value[4] = "old";
    EXPECT_FALSE(platform::environment_variable("NXLINK_TEST_VARIABLE_NEVER_SET", value, sizeof value));
    EXPECT_STREQ(value, "old");
    // Every process of either build has a PATH, longer than three characters:
    // a value cut to the buffer would name another file or setting.
    EXPECT_FALSE(platform::environment_variable("PATH", value, sizeof value));
    char whole[8192];
    // The comparison below reads the buffer, so the test stops if the call did not fill it.
    ASSERT_TRUE(platform::environment_variable("PATH", whole, sizeof whole));
    EXPECT_EQ(std::string(whole), std::string(std::getenv("PATH")));
}

TEST(CurrentDirectory, IsAnExistingDirectory) {
    char buffer[1024];
    // The result is the length without the terminator, as the comparison with strlen shows, and it
    // must be above 0 to be of use.
    int32_t length = platform::current_directory(buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    EXPECT_EQ(size_t(length), strlen(buffer));
    EXPECT_TRUE(platform::file_exists(buffer));
}

}  // namespace
}  // namespace nx
