// The files named from the model path: the rules of each name, the folder, and
// the branch names that may not name a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/model_files.h"
#include "config/model_text_file.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace nx {
namespace {

// "/" in the cases stands for the platform's separator.
std::string native(std::string path) {
    for (char& c : path)
        if (c == '/') c = platform::DIRECTORY_SEPARATOR;
    return path;
}

class ModelFilesTest : public ::testing::Test {
protected:
    void TearDown() override { config::reset_model_paths(); }
};

// The rules differ where the path is short or its last "." is not three
// characters from its end; a path the host may give ("stem.EXT") gives the
// same stem to every name.
TEST_F(ModelFilesTest, NamedFromTheModelPath) {
    struct Case {
        const char* path;
        const char* folder;
        const char* text_file;           // after the last "."; its backup, working copy and marks beside it
        const char* engine_text_file;    // last three replaced, none kept
        const char* resident_text_file;  // last three replaced, one kept, as for PNS, CMD and $$$
        const char* batch_solution;      // after the last "." of the file part
    } cases[] = {
        {"C:/NET/FIELD.BPN", "C:/NET/", "C:/NET/FIELD.TNT", "C:/NET/FIELD.TNT", "C:/NET/FIELD.TNT", "C:/NET/FIELD.PNS"},
        // The last three characters are replaced whatever the extension.
        {"C:/N/NET.AB", "C:/N/", "C:/N/NET.TNT", "C:/N/NETTNT", "C:/N/NETTNT", "C:/N/NET.PNS"},
        // No "." in the file name: one in a folder counts for the model text
        // file, not for the solution file read after a batch run.
        {"C:/N.V2/FIELD", "C:/N.V2/", "C:/N.TNT", "C:/N.V2/FITNT", "C:/N.V2/FITNT", "C:/N.V2/FIPNS"},
        // Short paths: none kept on the batch command line, one elsewhere.
        {"AB", "", "ATNT", "TNT", "ATNT", "APNS"},
        {"A.B", "", "A.TNT", "TNT", "ATNT", "A.PNS"},
        // No separator after the first character: no folder.
        {"/X.TNT", "", "/X.TNT", "/X.TNT", "/X.TNT", "/X.PNS"},
        {"X.tnx   ", "", "X.TNT", "X.TNT", "X.TNT", "X.PNS"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        config::set_model_path(1, test::view_of(native(row.path)));
        const ModelFiles& files = model_files(1);
        std::string stem = native(row.text_file);
        stem.resize(stem.size() - 3);
        std::string end = native(row.resident_text_file);
        end.resize(end.size() - 3);
        std::string given = native(row.path);
        EXPECT_EQ(test::trimmed(files.path), given.erase(given.find_last_not_of(' ') + 1));
        EXPECT_EQ(test::trimmed(files.folder), native(row.folder));
        EXPECT_EQ(test::trimmed(files.text_file), native(row.text_file));
        EXPECT_EQ(test::trimmed(files.backup), stem + "TNB");
        EXPECT_EQ(test::trimmed(files.working_copy), stem + "TN1");
        EXPECT_EQ(test::trimmed(files.mark), stem + "TNJ");
        EXPECT_EQ(test::trimmed(files.mark_copy), stem + "TJ1");
        EXPECT_EQ(test::trimmed(files.engine_text_file), native(row.engine_text_file));
        EXPECT_EQ(test::trimmed(files.resident_text_file), native(row.resident_text_file));
        EXPECT_EQ(test::trimmed(files.solution), end + "PNS");
        EXPECT_EQ(test::trimmed(files.command), end + "CMD");
        EXPECT_EQ(test::trimmed(files.temporary_command), end + "$$$");
        EXPECT_EQ(test::trimmed(files.engine_log), end + "LOG");
        EXPECT_EQ(test::trimmed(files.batch_solution), native(row.batch_solution));
        std::string folder = native(row.folder);
        auto in_folder = [&](const char* name) { return folder.empty() ? std::string() : folder + name; };
        EXPECT_EQ(test::trimmed(files.stop_file), in_folder("SUICIDE.now"));
        EXPECT_EQ(test::trimmed(files.temporary_stop_file), in_folder("SUICIDE.tmp"));
        EXPECT_EQ(test::trimmed(files.plot_files), in_folder("*.PLT"));
        EXPECT_EQ(test::trimmed(files.profile_files), in_folder("*.PLC"));
        EXPECT_EQ(test::trimmed(files.keyword_files), in_folder("*.U2P"));
    }
}

// As the host gives it: what follows the last "." becomes "TNT", the path
// having been cut to its field first.
TEST_F(ModelFilesTest, TextFileReplacesWhatFollowsTheLastDot) {
    const std::string long_dir(300, 'd');
    const std::pair<std::string, std::string> rows[] = {
        {"C:\\net\\model.tnx", "C:\\net\\model.TNT"},
        {"/net/model.tnx   ", "/net/model.TNT"},
        {"/net/model.x", "/net/model.TNT"},
        {"/net/model.long", "/net/model.TNT"},
        {"/net/model.", "/net/model.TNT"},
        {"/net.d/model", "/net.TNT"},  // the last dot anywhere in the path
        {"/net/model", "/TNT"},        // no dot: the first character and "TNT"
        {".tnx", ".TNT"},              // a dot in the first position does not count
        {"", ""},                      // no model, no model text file
        {long_dir + ".tnx", "dTNT"},   // the dot was cut off with the path
        {std::string(254, 'm') + ".x", std::string(254, 'm') + ".T"},
    };
    for (const auto& [model, text_file] : rows) {
        SCOPED_TRACE(model.substr(0, 40));
        config::set_model_path(1, test::view_of(model));
        EXPECT_EQ(std::string(model_files(1).text_file.data(), RECORD_LENGTH), test::padded(text_file, 256));
    }
}

// The host's library and the runner share the rule of the model text file.
TEST(ModelTextFile, KeepsThePathUpToItsLastDot) {
    const std::pair<const char*, size_t> cases[] = {
        {"C:/NET/FIELD.BPN", 13}, {"a.b.c", 4}, {"FIELD", 1}, {".TNT", 1}, {"x.", 2},
    };
    for (const auto& [path, kept] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(model_text_file_stem_length(path, std::strlen(path)), kept);
    }
}

TEST_F(ModelFilesTest, BlankModelNamesNoFile) {
    config::set_model_path(2, test::view_of(native("C:/NET/FIELD.TNT")));
    config::set_model_path(2, TextView());
    const ModelFiles& files = model_files(2);
    for (const Record* name : {&files.path, &files.folder, &files.text_file, &files.backup, &files.engine_text_file,
                               &files.resident_text_file, &files.solution, &files.command, &files.temporary_command,
                               &files.engine_log, &files.batch_solution, &files.stop_file})
        EXPECT_TRUE(name->is_blank());
    EXPECT_TRUE(files.keyword_files.is_blank());
    // Outside networks 1..5 there is no model.
    EXPECT_TRUE(model_files(0).path.is_blank());
    EXPECT_TRUE(model_files(6).text_file.is_blank());
}

// A step that took up one model tells from the identity that another was set.
TEST_F(ModelFilesTest, IdentityChangesWithTheModelTextFile) {
    config::set_model_path(1, "C:\\A\\FIELD.NET");
    uint32_t first = model_files(1).identity;
    config::set_model_path(1, "C:\\A\\FIELD.NET");
    EXPECT_EQ(model_files(1).identity, first);
    config::set_model_path(1, "C:\\A\\FIELD.BPN");  // the same model text file
    EXPECT_EQ(model_files(1).identity, first);
    config::set_model_path(1, "C:\\B\\FIELD.NET");
    EXPECT_NE(model_files(1).identity, first);
}

// The folder is one field and the model path another: a long folder keeps its
// patterns whole instead of cutting them to another pattern.
TEST_F(ModelFilesTest, PatternsAreNeverCut) {
    std::string folder = native("/" + std::string(251, 'd') + "/");
    config::set_model_path(1, test::view_of(folder + "F.N"));
    EXPECT_EQ(test::trimmed(model_files(1).plot_files), folder + "*.PLT");
    EXPECT_EQ(test::trimmed(model_files(1).keyword_files), folder + "*.U2P");
}

TEST(RestartFiles, LieBesideTheSolutionFile) {
    FilePattern pattern;
    restart_files(test::view_of(native("C:/NET/FIELD.PNS")), pattern);
    EXPECT_EQ(test::trimmed(pattern), native("C:/NET/*.RST"));
    restart_files("FIELD.PNS", pattern);
    EXPECT_EQ(test::trimmed(pattern), "*.RST");
}

TEST_F(ModelFilesTest, BranchFilesLieInTheModelFolder) {
    config::set_model_path(1, test::view_of(native("run/FIELD.TNT")));
    Record out;
    ASSERT_TRUE(branch_keyword_file(1, "B7   ", out));
    EXPECT_EQ(test::trimmed(out), native("run/B7.U2P"));
    ASSERT_TRUE(branch_profile_file(1, "B7", out));
    EXPECT_EQ(test::trimmed(out), native("run/B7.PLC"));
    ASSERT_TRUE(branch_pvt_file(1, "B7", out));
    EXPECT_EQ(test::trimmed(out), native("run/B7.PTT"));
    // Without a folder, relative to the current directory.
    ASSERT_TRUE(branch_keyword_file(2, "B7", out));
    EXPECT_EQ(test::trimmed(out), "B7.U2P");

    // A name cut to the field would be another file.
    std::string long_folder = native("/" + std::string(240, 'd') + "/");
    config::set_model_path(1, test::view_of(long_folder + "F.NET"));
    test::MessageRecorder messages;
    out = "unchanged";
    EXPECT_TRUE(branch_keyword_file(1, test::view_of(std::string(10, 'b')), out));
    EXPECT_FALSE(branch_keyword_file(1, test::view_of(std::string(16, 'b')), out));
    EXPECT_EQ(test::trimmed(out), long_folder + std::string(10, 'b') + ".U2P");
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(ModelFilesTest, NamesThatLeaveTheFolderOrNameADeviceFormNoFile) {
    const bool windows = platform::DIRECTORY_SEPARATOR == '\\';
    struct Case {
        const char* name;
        bool formed;
    } cases[] = {
        {"B1", true},      {"CONX", true},     {"COM0", true},     {"LPT10", true},     {"a/b", false},  // a folder
        {"a\\b", false},   {"C:x", false},                                                               // a drive
        {"..", false},     {".", false},       {"CON", !windows},  // the console, wherever it stands, on Windows
        {"nul", !windows}, {"Com1", !windows}, {"LPT9", !windows}, {"AUX.X", !windows}, {"PRN .Y", !windows},
    };
    std::string directory = std::string("run") + platform::DIRECTORY_SEPARATOR;
    config::set_model_path(1, test::view_of(directory + "FIELD.TNT"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MessageRecorder messages;
        Record out("unchanged");
        bool formed = branch_keyword_file(1, TextView(c.name, int32_t(std::strlen(c.name))), out);
        EXPECT_EQ(formed, c.formed);
        if (c.formed) {
            EXPECT_EQ(test::trimmed(out), directory + c.name + ".U2P");
            EXPECT_TRUE(messages.messages().empty());
        } else {
            EXPECT_EQ(test::trimmed(out), "unchanged");
            ASSERT_EQ(messages.messages().size(), 1u);
            const test::Message& warning = messages.messages()[0];
            EXPECT_EQ(warning.text, std::string("WARNING : Branch name ") + c.name +
                                        " cannot name a file in the model directory; its file is skipped");
            EXPECT_EQ(warning.code1, 9);
            EXPECT_EQ(warning.code2, 1);
            EXPECT_EQ(warning.code3, 0);
        }
    }
}

}  // namespace
}  // namespace nx
