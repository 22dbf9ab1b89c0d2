// Model paths the derived names can serve, or a clear refusal; calls made out of turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "config/configuration.h"
#include "interface/startup.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "support/dynamic_library.h"
#include "support/test_support.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

// Checks which model paths the coupling takes and what a refused one leaves behind. The rules are
// first tried row by row on model_path_refusal, which gives nullptr for a path it takes and the
// reason as text otherwise. Refusal is then driven through NXINI and NXCALC, with the folder
// compared before and after, and last NXCALC is called in a separately loaded library where NXINI
// has not run.
const std::string SEP(1, platform::DIRECTORY_SEPARATOR);

// The ending has to be exact: FIELD..NE has a dot fourth from its end, yet is refused because
// another dot is among the three characters after it, and in run.7 the dot belongs to the folder,
// not the file name.
TEST(ModelPath, RefusedUnlessEveryDerivedNameIsTheSameFileInTheSameFolder) {
    test::TempDir dir;
    // Its ending is a valid one, so this path can only be refused for being a folder.
    fs::create_directory(dir.file("run.NET"));
    const struct {
        std::string path;
        const char* refusal;  // nullptr: taken
    } rows[] = {
        {SEP + "data" + SEP + "FIELD.NET", nullptr},
        {"FIELD.TNT   ", nullptr},  // trailing blanks do not count
        {"", "the path is blank"},
        {"    ", "the path is blank"},
        {dir.file("run.NET"), "it names a folder"},
        {SEP + "data" + SEP + "FIELD", "its file name does not end in a dot and three characters"},
        {SEP + "data" + SEP + "FIELD.NE", "its file name does not end in a dot and three characters"},
        {SEP + "data" + SEP + "FIELD.NETX", "its file name does not end in a dot and three characters"},
        {SEP + "data" + SEP + "run.7" + SEP + "model", "its file name does not end in a dot and three characters"},
        {SEP + "data" + SEP + ".NET", "its file name does not end in a dot and three characters"},
        {"FIELD.N T", "its file name does not end in a dot and three characters"},
        {"FIELD..NE", "its file name does not end in a dot and three characters"},
        {SEP + std::string(300, 'd') + SEP + "FIELD.NET", "the path does not fit its 228 characters"},
        {SEP + "da\"ta" + SEP + "FIELD.NET", "the path holds a double quote"},
    };
    for (const auto& row : rows) {
        // Cut to 60 characters so that the row with the 300-character folder keeps the trace
        // short.
        SCOPED_TRACE(row.path.substr(0, 60));
        const char* refusal = model_path_refusal(test::view_of(row.path));
        if (row.refusal == nullptr) {
            // The text is streamed only when the check fails, and then refusal is not null.
            EXPECT_EQ(refusal, nullptr) << refusal;
        } else {
            ASSERT_NE(refusal, nullptr);
            EXPECT_STREQ(refusal, row.refusal);
        }
    }
}

// A set makes the comparison independent of the order in which the directory is listed. It holds
// names only, so a changed content has to be checked apart.
std::set<std::string> files_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A refused model takes no part: nothing in its folder is created, edited or
// deleted, the message names it, and the calculation is not done.
TEST(ModelPath, RefusedModelLeavesItsFolderAsItWasAndIsNotCalculated) {
    test::TempDir dir;
    fs::create_directory(dir.file("model.NET"));
    test::write_file(dir.file("FIELD"), "source name=W1 gas=1\n");
    test::write_file(dir.file("notes.PLC"), "the user's own");
    const std::set<std::string> before = files_in(dir.path());
    // FIELD is refused for its missing ending, model.NET for being a folder.
    for (const std::string& file : {std::string("FIELD"), std::string("model.NET")}) {
        SCOPED_TRACE(file);
        test::MessageRecorder messages;
        std::string directory = dir.path();
        int32_t status = 999;
        ::NXINI(directory.data(), int32_t(directory.size()), file.data(), int32_t(file.size()), &status);
        // NXINI reports 0 even for a refused model; the refusal shows in the message, the blank
        // model path and the status of NXCALC.
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(config::model_path(1).is_blank());
        EXPECT_EQ(messages.count_starting_with("ERROR : Network model refused, "), 1);
        EXPECT_NE(messages.messages()[0].text.find(dir.file(file)), std::string::npos);
        // Neither 0 nor 1, so the status checked below must have been written by NXCALC.
        status = 9;
        ::NXCALC(&status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(files_in(dir.path()), before);
        EXPECT_EQ(test::read_file(dir.file("FIELD")), "source name=W1 gas=1\n");
    }
    int32_t status = 0;
    ::NXEND(&status);
}

// The loaded library's own state is untouched by the other tests: before any
// initialisation its calculation answers at once, not done.
TEST(Misuse, CalculationBeforeInitialisationIsNotDone) {
    test::DynamicLibrary library(test::coupling_library_path());
    ASSERT_TRUE(library.loaded());
    using CalcFunction = void(NXLINK_CALL*)(int32_t*);
    auto calc = reinterpret_cast<CalcFunction>(library.symbol("NXCALC"));
    ASSERT_NE(calc, nullptr);
    int32_t status = 9;
    calc(&status);
    EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace nx
