// The per-branch keyword queue and the branch keyword files on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "cycle/branch_keywords.h"
#include "model/scanner.h"
#include "platform/platform.h"
#include "support/faulty_files.h"
#include "support/test_support.h"
#include "util/file_units.h"

namespace nx {
namespace {

using test::exists;
using test::read_file;

// The files are read back as bytes, so expected text has to end its lines as the platform does.
const std::string LE = platform::LINE_END;
// Starts each block that a write appends to a branch file, not just the file itself. A branch
// written twice in one calculation therefore shows these two lines twice.
const std::string HEADER = "UNITS INPUT=ENG" + LE + "OVERRIDE NET" + LE;

TextView view(const std::string& text) { return TextView(text.data(), static_cast<int32_t>(text.size())); }

// Lists one level, with subfolders among the names. As a set it compares equal whatever order the
// system lists in, so a test can prove that no unexpected file appeared.
std::set<std::string> files_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// The branch, node and well lists, the queue and the model paths are global state, so they are
// reset both before and after each test. The tests queue lines with add, write them with update,
// and call clear to begin the next calculation.
class BranchKeywords : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FaultyFiles files;
    int32_t status = 0;

    void SetUp() override {
        // Only the path matters here: its folder is where the branch files go. The model file
        // itself is not created.
        setup_network(1, dir.file("X.TNT"));
        clear_network_lists();
        reset_branch_keywords();
    }
    void TearDown() override {
        config::reset_model_paths();
        clear_network_lists();
        reset_branch_keywords();
    }

    void setup_network(int32_t network, const std::string& model) { config::set_model_path(network, view(model)); }
    // Branches are numbered from 1 in the order they are added, across all models. The two zeros
    // mean that the branch has no node at either end, so no well can match it.
    void branches(std::initializer_list<std::string> names, int32_t model = 1) {
        for (const std::string& name : names) add_branch({Name(view(name)), model, 0, 0});
    }
    // A positive index is a branch number and a negative one a well number, so -3 is the third
    // well. Zero stands for neither.
    void add(int32_t index, const std::string& line) { queue_branch_line(index, Record(view(line))); }
    void update() { write_branch_files(); }
    void clear(int32_t network = 1) { clear_branch_files(network); }
    std::string branch_file(const std::string& name) { return dir.file(name + ".U2P"); }
};

TEST_F(BranchKeywords, UpdateWritesEachBranchWithLinesAndClearDeletesThem) {
    branches({"B1", "B2", "B3"});
    add(1, "plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)");
    add(2, "plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)");
    // The trailing blanks are there to be lost: the file must hold "second line" with the line end
    // straight after it.
    add(1, "second line   ");
    EXPECT_EQ(queued_branch_line_count(), 3);
    update();
    EXPECT_EQ(queued_branch_line_count(), 0);
    EXPECT_EQ(read_file(branch_file("B1")),
              HEADER + "plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)" + LE + "second line" + LE);
    EXPECT_EQ(read_file(branch_file("B2")), HEADER + "plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)" + LE);
    EXPECT_FALSE(exists(branch_file("B3")));  // no line, no file

    // An existing file gets a further block.
    add(2, "again");
    // No clear came between the two updates, so this is still the same calculation and the file is
    // extended, not replaced.
    update();
    EXPECT_EQ(read_file(branch_file("B2")),
              HEADER + "plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)" + LE + HEADER + "again" + LE);

    // STALE is no branch of the model. Its file must go all the same, because clearing works on
    // the .U2P files of the folder and not on the branch list; keep.TXT shows that other files
    // stay.
    test::write_file(branch_file("STALE"), "");
    test::write_file(dir.file("keep.TXT"), "");
    add(1, "dropped by the clearing");
    clear();
    EXPECT_EQ(queued_branch_line_count(), 0);
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"keep.TXT"}));
}

// A well's line goes to the last branch of the well's model that starts or ends
// at a node named like the well; otherwise it is never written.
TEST_F(BranchKeywords, WellLinesGoToTheLastBranchAtTheWellsNode) {
    test::TempDir other_dir;
    setup_network(2, other_dir.file("Y.TNT"));
    // Nodes are numbered from 1 over both models: W1 is 1, N1 is 2, the W1 of model 2 is 3 and W3
    // is 4. The branches below refer to these numbers.
    add_node({Name("W1"), 1});
    add_node({Name("N1"), 1});
    add_node({Name("W1"), 2});
    add_node({Name("W3"), 2});
    add_branch({Name("B1"), 1, 1, 2});
    add_branch({Name("B2"), 1, 2, 1});
    add_branch({Name("B3"), 2, 3, 0});
    add_branch({Name("B4"), 2, 4, 0});
    add_branch({Name("B5"), 1, 0, 0});
    add_well({Name("w1"), WELL_KIND_SOURCE, 1, Name()});   // case ignored: B1 and B2, the last wins
    add_well({Name("W2"), WELL_KIND_SOURCE, 1, Name()});   // no node of its name
    add_well({Name("W3"), WELL_KIND_SOURCE, 1, Name()});   // its node is in another model
    add_well({Name("W1"), WELL_KIND_SOURCE, -2, Name()});  // the model's magnitude counts

    // There are four wells, so the fifth line names one that does not exist. With the two lines
    // after the loop, seven lines are queued, of which two can be written.
    for (int32_t well = 1; well <= 5; ++well) add(-well, "for well " + std::to_string(well));
    add(0, "for branch 0");
    add(-100000, "for no well at all");
    ASSERT_EQ(queued_branch_line_count(), 7);
    // Positions in the queue count from 0. Well 1 has become branch 2, well 2 found no branch and
    // keeps its -2, and well 4 at position 3 has become branch 3.
    EXPECT_EQ(queued_branch_line_branch(0), 2);
    EXPECT_EQ(queued_branch_line_branch(1), -2);
    EXPECT_EQ(queued_branch_line_branch(3), 3);
    update();

    EXPECT_EQ(read_file(branch_file("B2")), HEADER + "for well 1" + LE);
    EXPECT_EQ(read_file(other_dir.file("B3.U2P")), HEADER + "for well 4" + LE);
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"B2.U2P"}));
    EXPECT_EQ(files_in(other_dir.path()), (std::set<std::string>{"B3.U2P"}));
}

TEST_F(BranchKeywords, QueueWritesAtItsLimitInSeveralBlocks) {
    branches({"B1", "B2"});
    // One line short of the limit of 256, so everything is still in memory and no file exists yet.
    // The next line triggers the write without an update.
    for (int k = 1; k <= 255; ++k) add(1, "line " + std::to_string(k));
    EXPECT_FALSE(exists(branch_file("B1")));
    add(1, "line 256");
    EXPECT_EQ(queued_branch_line_count(), 0);
    std::string expected = HEADER;
    for (int k = 1; k <= 256; ++k) expected += "line " + std::to_string(k) + LE;
    EXPECT_EQ(read_file(branch_file("B1")), expected);
    // Deletes the file, so that the second part starts from an empty folder and its expected text
    // needs nothing from the first.
    clear();

    // 10,000 lines in one cycle: 39 writes at the limit and the cycle's own.
    std::string expected_b1, expected_b2;
    for (int k = 0; k < 10000; ++k) {
        std::string line = "value " + std::to_string(k);
        add(1 + k % 2, line);
        std::string& expected_file = k % 2 == 0 ? expected_b1 : expected_b2;
        // Even values go to B1 and odd ones to B2. As 256 is even, each block's first line for B1
        // has remainder 0 and for B2 remainder 1: the second block opens with 256 in B1 and 257 in
        // B2.
        if (k % 256 == 0 || k % 256 == 1) expected_file += HEADER;
        expected_file += line + LE;
    }
    // 39 full blocks take 9,984 lines; this writes the 16 that are left.
    update();
    EXPECT_EQ(read_file(branch_file("B1")), expected_b1);
    EXPECT_EQ(read_file(branch_file("B2")), expected_b2);
}

// Whatever stands at a branch's name when a calculation begins its file is
// gone first: the engine reads this calculation's lines and no planted line, and
// nothing outside the folder is written through a link.
TEST_F(BranchKeywords, EachCalculationMakesItsFileAnew) {
    test::TempDir outside;
    const std::string victim = outside.file("victim.txt");
    struct Case {
        const char* what;
        enum { leftover, hard_link, link, dangling_link } kind;
    } cases[] = {
        {"a leftover with a planted line", Case::leftover},
        {"a hard link to a file outside the folder", Case::hard_link},
#if !defined(_WIN32)
        {"a link to a file outside the folder", Case::link},
        {"a dangling link", Case::dangling_link},
#endif
    };
    branches({"B1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(victim, "outside" + LE);
        // Removing a link takes away the link and not its target, so the victim just written
        // survives. Nothing happens if the name is free.
        std::filesystem::remove(branch_file("B1"));
        switch (c.kind) {
            case Case::leftover: test::write_file(branch_file("B1"), HEADER + "REBC PRES Pa = 9.1E8" + LE); break;
            case Case::hard_link: std::filesystem::create_hard_link(victim, branch_file("B1")); break;
            case Case::link: std::filesystem::create_symlink(victim, branch_file("B1")); break;
            case Case::dangling_link:
                // With its target gone, a write through the link would create the victim outside
                // the folder, which the check below would notice.
                std::filesystem::remove(victim);
                std::filesystem::create_symlink(victim, branch_file("B1"));
                break;
        }
        add(1, "this calculation");
        update();
        EXPECT_FALSE(branch_lines_refused());
        EXPECT_EQ(read_file(branch_file("B1")), HEADER + "this calculation" + LE);
        // Looks at the entry itself without following it, so a link that leads to the right text
        // would still fail.
        EXPECT_FALSE(std::filesystem::is_symlink(branch_file("B1")));
        if (c.kind == Case::dangling_link)
            EXPECT_FALSE(exists(victim));
        else
            EXPECT_EQ(read_file(victim), "outside" + LE);
        // Ends the calculation. Without it, the next update would count as a further block of the
        // same one, and an existing file would be extended.
        clear();
    }
}

TEST_F(BranchKeywords, BranchNamesThatLeaveTheDirectoryFormNoFile) {
    // The subfolder has to exist, or "sub/E" would fail for want of a folder and the test would
    // prove nothing about the name.
    std::filesystem::create_directory(dir.file("sub"));
    std::string parent = std::filesystem::path(dir.path()).parent_path().string();
    const std::string up = ".." + std::string(1, platform::DIRECTORY_SEPARATOR) + "E";
    const std::string bad_names[] = {"..", ".", "sub/E", "sub\\E", "C:E", up};
    for (const std::string& name : bad_names) branches({name});
    branches({"GOOD"});
    // Every branch gets a line, since one without a line writes no file and would give no warning
    // either.
    for (int32_t b = 1; b <= branch_list().count; ++b) add(b, "line");
    test::MessageRecorder messages;
    update();

    EXPECT_EQ(read_file(branch_file("GOOD")), HEADER + "line" + LE);
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"GOOD.U2P", "sub"}));
    EXPECT_TRUE(files_in(dir.file("sub")).empty());
    EXPECT_FALSE(exists(parent + std::string(1, platform::DIRECTORY_SEPARATOR) + "E.U2P"));
    ASSERT_EQ(messages.count_starting_with("WARNING : "), 6);
    for (const test::Message& message : messages.messages()) {
        EXPECT_EQ(message.code1, 9);
        EXPECT_EQ(message.code2, 1);
        EXPECT_EQ(message.code3, 0);
    }
}

// A file that cannot be opened or written whole is named, the others are still
// written, and the calculation is told that its keyword lines did not all arrive.
TEST_F(BranchKeywords, UnwritableBranchFileIsNamedAndTheOthersWritten) {
    branches({"B1", "B2", "B3"});
    for (int32_t b = 1; b <= 3; ++b) add(b, "line " + std::to_string(b));
    // The two faults strike at different stages: B1 cannot be opened and leaves no file, while B2
    // is opened and stays behind empty.
    files.fail({test::FileCall::open, "B1.U2P", 1, test::FROM_THEN_ON});
    // The file's one write, at its close.
    files.fail({test::FileCall::write, "B2.U2P", 1, test::FROM_THEN_ON});
    test::MessageRecorder messages;
    update();
    EXPECT_FALSE(exists(branch_file("B1")));
    EXPECT_EQ(read_file(branch_file("B2")), "");
    EXPECT_EQ(read_file(branch_file("B3")), HEADER + "line 3" + LE);
    // Lines that could not be written are dropped, not kept for another try; only the refused flag
    // and the messages tell of them.
    EXPECT_EQ(queued_branch_line_count(), 0);
    EXPECT_TRUE(branch_lines_refused());
    for (const char* name : {"B1", "B2"})
        EXPECT_EQ(
            messages.count_starting_with("ERROR : Keyword file " + branch_file(name) +
                                         " could not be written whole; the calculation it belongs to is not done"),
            1)
            << name;
    EXPECT_EQ(messages.messages().size(), 2u);

    // The next calculation starts with nothing refused.
    clear();
    // Checked while the faults are still set, so it is the clearing that resets the flag and not a
    // later write that succeeds.
    EXPECT_FALSE(branch_lines_refused());
    files.clear_faults();
    add(3, "whole");
    update();
    EXPECT_FALSE(branch_lines_refused());
}

TEST_F(BranchKeywords, NoFreeUnitWritesNothing) {
    branches({"B1", "B2"});
    add(1, "line");
    add(2, "line");
    std::vector<std::unique_ptr<FileUnit>> units;
    int32_t unit_status = 0;
    // Takes every unit in the range and holds it in the vector until the test ends, so update
    // finds none left to open a file with.
    for (int k = FIRST_UNIT; k <= LAST_UNIT; ++k) units.push_back(std::make_unique<FileUnit>(unit_status));
    update();
    EXPECT_TRUE(files_in(dir.path()).empty());
    EXPECT_EQ(queued_branch_line_count(), 0);
    EXPECT_TRUE(branch_lines_refused());
}

TEST_F(BranchKeywords, BlankModelDirectoryClearsNothing) {
    // Replaces the path from SetUp. Without a folder the pattern for the keyword files is blank,
    // and searching with it must not fall back on the current directory.
    setup_network(1, "X.TNT");  // relative: no directory
    add(1, "line");
    clear();
    clear(6);                                         // no such network
    EXPECT_EQ(files.calls(test::FileCall::list), 0);  // not the current folder's
    EXPECT_EQ(files.calls(test::FileCall::remove), 0);
    // The queue is emptied even though there was no folder to clear.
    EXPECT_EQ(queued_branch_line_count(), 0);
}

}  // namespace
}  // namespace nx
