// The network model scanner: model text files in, sorted well, branch and node lists out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "config/configuration.h"
#include "model/scanner.h"
#include "support/test_support.h"

namespace nx {
namespace {

std::string text_of(const Name& name) { return test::trimmed(name); }

// Turns a node index into text. Index 0 means the branch names no node, and an index outside the
// list is shown as "?" with its number, so a bad index gives a readable mismatch and no access
// past the list.
std::string node_name(int32_t position) {
    if (position == 0) return "-";
    if (!node_list().holds(position)) return "?" + std::to_string(position);
    return text_of(node_list().at(position).name);
}

// The lists rendered compactly: "name/kind[/file]", "name:start>end", "name".
std::string wells() {
    std::string out;
    // List positions start at 1, as the stored node indices do, which leaves 0 free to mean none.
    for (int32_t k = 1; k <= well_list().count; ++k) {
        const WellEntry& well = well_list().at(k);
        out += (k > 1 ? "; " : "") + text_of(well.name) + "/" + std::to_string(well.kind);
        // A blank file is left out, so "W1/1" in an expectation also states that the well has no
        // file.
        if (!well.file.is_blank()) out += "/" + text_of(well.file);
    }
    return out;
}

std::string branches() {
    std::string out;
    for (int32_t b = 1; b <= branch_list().count; ++b) {
        const BranchEntry& branch = branch_list().at(b);
        out += (b > 1 ? "; " : "") + text_of(branch.name) + ":" + node_name(branch.start) + ">" + node_name(branch.end);
    }
    return out;
}

std::string nodes() {
    std::string out;
    for (int32_t j = 1; j <= node_list().count; ++j) out += (j > 1 ? "," : "") + text_of(node_list().at(j).name);
    return out;
}

// Each test writes its model files into its own temporary folder and scans them with
// COLLECT_WELL_NAMES. The model paths and the lists outlive the fixture object, so TearDown has to
// reset both.
class Scanner : public ::testing::Test {
protected:
    void TearDown() override {
        config::reset();
        clear_network_lists();
    }
    // Writes the model text file of network m ("netM.TNT") and points its model path at "netM.tnx".
    std::string use_model(int32_t network, const std::string& content) {
        // Only the .TNT text is written, while the .tnx path is what gets configured. The scanner
        // therefore has to work out the text file's name from the model path, and no .tnx file
        // needs to exist.
        std::string stem = dir.file("net" + std::to_string(network));
        test::write_file(stem + ".TNT", content);
        std::string path = stem + ".tnx";
        config::set_model_path(network, TextView(path.c_str(), int32_t(path.size())));
        return stem + ".TNT";
    }
    int count(const std::string& prefix) const { return messages.count_starting_with(prefix); }

    test::TempDir dir;
    test::MessageRecorder messages;
};

// One model text and the three lists expected from it, in the compact form of wells(), branches()
// and nodes().
struct ModelCase {
    std::string what, model, wells, branches, nodes;
};

// Kind 1 is a source and kind 5 a sink. In "source abcdeW3" the five characters before the name
// are skipped unread, leaving W3, and "nameXQ" leaves Q in the same way. In the last row the text
// up to "start=N1" has 23 characters, so after 240 blanks " end=N2" begins past character 256 and
// the branch gets no end node.
const ModelCase MODEL_CASES[] = {
    {"keywords by leading characters in any case; 'sourc' and 'sin' are too short",
     "SOURCE name=S1\nsink name=K1\nSources name=S2\nSINKHOLE name=K2\nsourc name=X1\nsin name=X2\n",
     "K1/5; K2/5; S1/1; S2/1", "", ""},
    {"the five characters before the well name are not examined", "source abcdeW3\nsource nameXQ\n", "Q/1; W3/1", "",
     ""},
    {"quoted well names keep their blanks; a wholly quoted token loses its quotes, and then its blanks split",
     "SOURCE name='Well 1' more\nsource \"name=Big one\"\n", "Big/1; Well 1/1", "", ""},
    {"a well named twice in one file, in any case, is one well of the first kind",
     "source name=W1\nsink name=w1\nSINK NAME=W1\n", "W1/1", "", ""},
    {"names are cut to 16 characters before they are compared",
     "source name=ABCDEFGHIJKLMNOPQ1\nsource name=ABCDEFGHIJKLMNOPQ2\n", "ABCDEFGHIJKLMNOP/1", "", ""},
    {"the sort compares bytes: upper case before lower case",
     "source name=a\nsource name=Z\nsource name=B\nsource name=_\n", "B/1; Z/1; _/1; a/1", "", ""},
    {"branch keywords in any order; node indices follow the node sort",
     "BRANCH end=N2 file=x.ext start=N9 name=B2\nbranch name=B1 start=N2 end=A\n", "", "B1:N2>A; B2:N9>N2", "A,N2,N9"},
    {"quoted branch values keep their blanks", "branch name='Main line' start=\"Node one\" end='Node two'\n", "",
     "Main line:Node one>Node two", "Node one,Node two"},
    {"a keyword after an empty quoted token is not seen", "branch name=B1 '' start=N1\n", "", "B1:->-", ""},
    {"a branch without a name is blank; a second blank-named branch is a duplicate",
     "branch start=N1\nbranch start=N2\n", "", ":N1>-", "N1"},
    {"a branch named twice in any case keeps the first line", "branch name=B1 start=N1\nbranch name=b1 start=N2\n", "",
     "B1:N1>-", "N1"},
    {"a node named by two branches in any case is one node", "branch name=B1 end=J\nbranch name=B2 start=j\n", "",
     "B1:->J; B2:J>-", "J"},
    {"other lines, blank lines and CR LF line ends",
     "! comment\r\n\r\nnode name=X\r\njunction name=Y\r\nsource name=W1\r\n", "W1/1", "", ""},
    {"only the first 256 characters of a line are looked at",
     "source name=W1\nbranch name=B1 start=N1" + std::string(240, ' ') + " end=N2\n", "W1/1", "B1:N1>-", "N1"},
};

TEST_F(Scanner, ModelLinesGiveTheirLists) {
    for (const ModelCase& row : MODEL_CASES) {
        SCOPED_TRACE(row.what);
        // Every row overwrites the text of network 1 and scans again, so a scan that kept entries
        // of the row before would fail the next comparison.
        use_model(1, row.model);
        COLLECT_WELL_NAMES();
        EXPECT_EQ(wells(), row.wells);
        EXPECT_EQ(branches(), row.branches);
        EXPECT_EQ(nodes(), row.nodes);
    }
}

TEST_F(Scanner, WellTakesTheFileOfTheLastBranchAtItsNode) {
    // W is at the start of B1 and, written "w", at the end of B2, so B2's file wins and loses its
    // last four characters: "second well.dat" becomes "second well". D gets "abcd" from B3, which
    // leaves nothing once four characters are gone.
    use_model(1,
              "source name=W\n"
              "sink name=D\n"
              "source name=\n"  // a blank name: no node of a branch is blank here
              "branch name=B1 start=W file=one.dat end=J\n"
              "branch name=B2 end=w file='second well.dat' start=J\n"
              "branch name=B3 start=J end=D file=abcd\n"  // 4 characters or fewer: blank file
              "branch name=B4 file=lone.dat\n");
    // This W has the same name as the first model's, but no branch of its own model touches it, so
    // it must not pick up "second well".
    use_model(2, "source name=W\nbranch name=C1 start=X end=Y file=other.dat\n");
    COLLECT_WELL_NAMES();
    EXPECT_EQ(wells(), "/1; D/5; W/1/second well; W/1");
    // Both entries are called W, and only the model number tells them apart.
    EXPECT_EQ(well_list().at(3).model, 1);
    EXPECT_EQ(well_list().at(4).model, 2);
    // B4 names no nodes, so both of its ends are 0 and show as "-".
    EXPECT_EQ(branches(), "B1:W>J; B2:J>W; B3:J>D; B4:->-; C1:X>Y");
}

// Within one model these names would be duplicates, since case does not count there. Across models
// each network keeps its own well, branch and nodes.
TEST_F(Scanner, ModelsAreKeptApart) {
    use_model(1, "source name=W1\nbranch name=B start=N end=W1\n");
    // Network 2 has no model path, and the gap must neither stop the scan nor cause a warning.
    use_model(3, "SOURCE name=w1\nbranch name=b start=n end=w1\n");
    COLLECT_WELL_NAMES();
    EXPECT_EQ(wells(), "W1/1; w1/1");
    EXPECT_EQ(branches(), "B:N>W1; b:n>w1");
    EXPECT_EQ(nodes(), "N,W1,n,w1");
    // The entries below are read by position, so the test stops if the count is wrong.
    ASSERT_EQ(node_list().count, 4);
    EXPECT_EQ(node_list().at(1).model, 1);
    EXPECT_EQ(node_list().at(3).model, 3);
    EXPECT_EQ(messages.count_starting_with("WARNING"), 0);
}

TEST_F(Scanner, UnusableModelsAreSkippedQuietly) {
    // The name of the text file is kept because the file itself is checked after the scan.
    std::string empty = use_model(1, "");
    use_model(2, "source name=W2\n");
    std::string missing = dir.file("missing.tnx");
    config::set_model_path(3, TextView(missing.c_str(), int32_t(missing.size())));
    config::set_model_path(4, "a.b");  // too short to name a model text file
    use_model(5, "source name=W5\n");
    COLLECT_WELL_NAMES();
    EXPECT_EQ(wells(), "W2/1; W5/1");
    // The second well comes from network 5, so the two unusable models before it did not end the
    // scan.
    EXPECT_EQ(well_list().at(2).model, 5);
    EXPECT_FALSE(test::exists(empty));  // line counting deletes an empty file
    EXPECT_EQ(count("WARNING"), 0);
}

TEST_F(Scanner, NoWellsGiveTheWarningBetweenTheProgressLines) {
    use_model(1, "branch name=B1 start=A end=B\n");
    COLLECT_WELL_NAMES();
    // Having no wells does not discard the branches that were found.
    EXPECT_EQ(branches(), "B1:A>B");
    const std::string started = "COLLECT WELL NAME PROCEDURE STARTED...";
    const std::string completed = "WELL NAME COLLECTION PROCEDURE COMPLETED.";
    const std::string warning =
        "WARNING : NO TALVORN-Net wells could be found in the supplied model files. Are the names entered in "
        "the 'Select NET models' dialog correct?";
    // Each progress line is sent twice, with first code 11 and then 10, and is followed by an
    // empty message. The warning has first code 9 and comes before the completion lines.
    const test::Message expected[] = {{started, 11, 1, 0},   {started, 10, 1, 0},   {"", 11, 1, 0}, {warning, 9, 1, 0},
                                      {completed, 11, 1, 0}, {completed, 10, 1, 0}, {"", 11, 1, 0}};
    // The loop indexes the recorded messages, so a differing count has to end the test first.
    ASSERT_EQ(messages.messages().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages.messages()[i].text, expected[i].text);
        EXPECT_EQ(messages.messages()[i].code1, expected[i].code1);
        EXPECT_EQ(messages.messages()[i].code2, expected[i].code2);
        EXPECT_EQ(messages.messages()[i].code3, expected[i].code3);
    }
}

// Four digits with leading zeros make byte order equal number order, so the sorted position 512
// holds W0512 and not, say, W99.
std::string numbered(const char* prefix, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d", prefix, n);
    return name;
}

TEST_F(Scanner, FullWellListStopsTheFileAndEveryLaterOne) {
    std::string model;
    // One well more than the table's 512 entries.
    for (int k = 1; k <= 513; ++k) model += "source name=" + numbered("W", k) + "\n";
    model += "branch name=LATE start=N1\n";  // beyond the 512th well: never read
    use_model(1, model);
    use_model(2, "branch name=B2 start=N2\n");
    COLLECT_WELL_NAMES();
    EXPECT_EQ(well_list().count, 512);
    EXPECT_EQ(text_of(well_list().at(512).name), "W0512");
    // Neither LATE, after the limit in the first file, nor B2 in the second file is stored.
    EXPECT_EQ(branch_list().count, 0);
    // Two models are configured and the message comes twice, so the second one reports the full
    // list although its file holds no well.
    EXPECT_EQ(count("WARNING : Maximum number of wells reached :   512"), 2);
    // Counts the time stamps sent with first code 9, the code of the warnings, so that other
    // stamps do not enter the count.
    int stamps = 0;
    for (const test::Message& m : messages.messages())
        if (m.text.rfind("Current time is : ", 0) == 0 && m.code1 == 9) ++stamps;
    EXPECT_EQ(stamps, 2);
    EXPECT_EQ(count("WARNING : NO TALVORN"), 0);
}

TEST_F(Scanner, BranchesBeyond512OverwriteTheLastEntry) {
    std::string model;
    // Branches 513 and 514 both go into entry 512, one after the other. The entry ends as B0514,
    // entry 511 is untouched, and the error comes once for each, twice in all.
    for (int k = 1; k <= 514; ++k) model += "branch name=" + numbered("B", k) + "\n";
    use_model(1, model);
    COLLECT_WELL_NAMES();
    ASSERT_EQ(branch_list().count, 512);
    EXPECT_EQ(text_of(branch_list().at(511).name), "B0511");
    EXPECT_EQ(text_of(branch_list().at(512).name), "B0514");
    EXPECT_EQ(count("ERROR. Maximum number of branches reached. Contact Ferrowick"), 2);
}

TEST_F(Scanner, NodesBeyond512ShareTheLastEntry) {
    // Branch k names nodes S<k> and E<k>: node 511 is S0256, node 512 E0256.
    std::string model;
    // Two nodes a branch fill the table at branch 256. The 44 branches after it have 88 ends,
    // which all land on entry 512.
    for (int k = 1; k <= 300; ++k)
        model += "branch name=" + numbered("B", k) + " start=" + numbered("S", k) + " end=" + numbered("E", k) + "\n";
    use_model(1, model);
    COLLECT_WELL_NAMES();
    ASSERT_EQ(node_list().count, 512);
    ASSERT_EQ(branch_list().count, 300);
    // Every search that reaches entry 512 reports it: E0256's own, then both ends of branches 257..300.
    EXPECT_EQ(count("ERROR. Maximum number of internal nodes reached. Contact Ferrowick"), 1 + 2 * 44);
    // Byte order puts the 256 E names before the 256 S names, so E0256 moves from position 512 to
    // 256 in the sort. The branches still name it only if their indices are moved along with the
    // nodes.
    EXPECT_NE(branches().find("B0256:S0256>E0256; B0257:E0256>E0256;"), std::string::npos);
    EXPECT_EQ(node_name(branch_list().at(300).start), "E0256");
    EXPECT_EQ(node_name(branch_list().at(300).end), "E0256");
    // An early branch shows that filling the table does not disturb indices given before.
    EXPECT_EQ(node_name(branch_list().at(1).start), "S0001");
}

// The model number is added because branches of several networks may share a name.
std::string branch_at(int32_t b) {
    return b == 0 ? "-" : text_of(branch_list().at(b).name) + "@" + std::to_string(branch_list().at(b).model);
}

// Each well as "name>connected via serving", a branch as "name@model", "-" for none.
std::string links() {
    // Shows two separate relations of a well: the connected branch is found by the well's file
    // name, the serving branch by the node where the well stands.
    std::string out;
    for (int32_t k = 1; k <= well_list().count; ++k)
        out += (k > 1 ? "; " : "") + text_of(well_list().at(k).name) + ">" + branch_at(connected_branch(k)) + " via " +
               branch_at(branch_serving_well(k));
    return out;
}

// Models a row does not give are empty strings, and the test configures no path for them.
struct LinkCase {
    std::string what;
    std::string models[3];  // networks 1 to 3; empty for none
    std::string links;
};

// In the row with three matches, byte order gives LINE, Line, line, so "line" of network 2 wins
// although network 3 is scanned later. In the last row the sorted order is A, Z, ZZ: ZZ belongs to
// another model, so Z serves W although A is scanned after it.
const LinkCase LINK_CASES[] = {
    {"no branch is named like the well's file",
     {"source name=W\nbranch name=B1 start=W file=nowhere.dat\n"},
     "W>- via B1@1"},
    {"case and trailing blanks do not count",
     {"source name=W\nbranch name=B1 start=W file='line  .dat'\nbranch name=LINE\n"},
     "W>LINE@1 via B1@1"},
    {"of several matching branches the last of the sorted list wins, not the last scanned",
     {"source name=W\nbranch name=B1 start=W file=Line.dat\nbranch name=LINE\n", "branch name=line\n",
      "branch name=Line\n"},
     "W>line@2 via B1@1"},
    {"16 significant characters on both sides",
     {"source name=W\nbranch name=B1 start=W file=ABCDEFGHIJKLMNOPQ.dat\nbranch name=abcdefghijklmnopZ\n"},
     "W>abcdefghijklmnop@1 via B1@1"},
    {"a source and a sink on one branch both take it",
     {"source name=W\nsink name=D\nbranch name=L start=W end=D file=L.dat\n"},
     "D>L@1 via L@1; W>L@1 via L@1"},
    {"a well at no branch has a blank file, equal to an unnamed branch's blank name",
     {"source name=W\nsource name=V\nbranch start=V file=x.dat\n"},
     "V>- via @1; W>@1 via -"},
    {"the last branch of the well's own model at its node serves it, in the sorted list",
     {"source name=W\nbranch name=Z start=W\nbranch name=A end=w\n", "branch name=ZZ start=W\n"},
     "W>- via Z@1"},
};

// Every scan links its own wells afresh: the rows run one after another.
TEST_F(Scanner, WellIsLinkedToTheLastBranchNamedLikeItsFile) {
    for (const LinkCase& row : LINK_CASES) {
        SCOPED_TRACE(row.what);
        // Drops the paths of the row before. Without this, a row with one model would also scan
        // the files left for networks 2 and 3.
        config::reset();
        for (int32_t m = 0; m < 3; ++m)
            if (!row.models[m].empty()) use_model(m + 1, row.models[m]);
        COLLECT_WELL_NAMES();
        EXPECT_EQ(links(), row.links);
    }
}

// Bytes no model file should hold: the scanner reads what it can and stays in its tables.
TEST_F(Scanner, SurvivesJunkAndOversizedInput) {
    std::string junk;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after a few steps.
        junk += static_cast<char>((seed >> 16) & 0xFF);
    }
    // The GOOD line stands after all the malformed ones. Finding it proves that no open quote,
    // lone quote or overlong line swallowed the lines behind it.
    std::string model = junk + "\n" +
                        "source name='unterminated\n"   // the quote never closes
                        "branch name=\"B x start=N1\n"  // neither does this one
                        "source name=" +
                        std::string(100000, 'A') + "\n"  // a token far longer than a name
                        + std::string(300000, 'x') +
                        "\n"          // a line far longer than a record
                        "branch '\n"  // a lone quote
                        "sink 'name=\n"
                        "branch name=" +
                        std::string(5000, '\'') +
                        "\n"
                        "source name=GOOD\n" +
                        junk;  // junk to the end, no line end
    use_model(1, model);
    // A second model of zero bytes alone, with no line end, checks that the length of the data
    // does not depend on a terminator.
    use_model(2, std::string(70000, '\0'));
    COLLECT_WELL_NAMES();
    EXPECT_LE(well_list().count, 512);
    EXPECT_LE(branch_list().count, 512);
    EXPECT_LE(node_list().count, 512);
    bool good = false, long_name = false;
    for (int32_t k = 1; k <= well_list().count; ++k) {
        good = good || text_of(well_list().at(k).name) == "GOOD";
        // The token of 100000 letters is kept as a well name, cut to 16.
        long_name = long_name || text_of(well_list().at(k).name) == std::string(16, 'A');
    }
    EXPECT_TRUE(good);
    EXPECT_TRUE(long_name);
    for (int32_t b = 1; b <= branch_list().count; ++b) {
        // Whatever the junk produced, a branch end must be 0 or a position in the node list, since
        // other code indexes the list with it.
        EXPECT_GE(branch_list().at(b).start, 0);
        EXPECT_LE(branch_list().at(b).start, node_list().count);
        EXPECT_GE(branch_list().at(b).end, 0);
        EXPECT_LE(branch_list().at(b).end, node_list().count);
    }
}

}  // namespace
}  // namespace nx

namespace nx {
namespace {

// A well's connected branch: the last branch named like the well's file field.
TEST(ConnectedBranch, IsTheLastBranchNamedLikeTheWellsFile) {
    // The lists are filled directly, with no scan and no sort, so positions follow the order of
    // the calls and the expected answer is 3.
    add_branch({Name("W1LINE"), 1, 0, 0});
    add_branch({Name("other"), 1, 0, 0});
    // This branch belongs to model 2 and the well to model 1: the match is by name alone, whatever
    // the model.
    add_branch({Name("w1line  "), 2, 0, 0});  // case and trailing blanks do not count
    int32_t linked = add_well({Name("W1"), WELL_KIND_SOURCE, 1, Name("W1LINE")});
    int32_t unlinked = add_well({Name("W2"), WELL_KIND_SOURCE, 1, Name("NOWHERE")});
    EXPECT_EQ(connected_branch(linked), 3);
    EXPECT_EQ(connected_branch(unlinked), 0);
    // Positions start at 1, so 0 is no well and gets the same answer as a well without a branch.
    EXPECT_EQ(connected_branch(0), 0);
    EXPECT_EQ(connected_branch(3), 0);  // beyond the list
    // A plain test has no fixture to empty the shared lists, so it must do so itself.
    clear_network_lists();
}

}  // namespace
}  // namespace nx
