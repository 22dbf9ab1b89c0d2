// Names of the work files formed from branch names: what a branch name may not be.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/file_names.h"

namespace nx {
namespace {

// Runs a table of branch names through branch_file_name and checks three results of each: the
// returned flag, the output field and the messages. An accepted name must give directory, name and
// extension without a message; a refused one must leave the field alone and give exactly one
// warning.
TEST(BranchFileName, NamesThatLeaveTheFolderOrNameADeviceFormNoFile) {
    // Device names are refused on Windows only, so their expectation depends on the platform. COM0
    // and LPT10 form files on both, as only one digit from 1 to 9 makes a device.
    const bool windows = platform::DIRECTORY_SEPARATOR == '\\';
    struct Case {
        const char* name;
        bool formed;
    } cases[] = {
        {"B1", true},
        {"CONX", true},
        {"COM0", true},
        {"LPT10", true},
        {"a/b", false},  // a folder
        {"a\\b", false},
        {"C:x", false},  // a drive
        {"..", false},
        {".", false},
        {"CON", !windows},  // the console, wherever it stands, on Windows
        {"nul", !windows},
        {"Com1", !windows},
        {"LPT9", !windows},
        {"AUX.X", !windows},
        {"PRN .Y", !windows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder per case starts with an empty list, so the count below is of this name alone.
        test::MessageRecorder messages;
        // Filled beforehand, so that a refusal that wrote to the field would show.
        FixedText<256> out("unchanged");
        std::string directory = std::string("run") + platform::DIRECTORY_SEPARATOR;
        bool formed = branch_file_name(test::view_of(directory), TextView(c.name, int32_t(std::strlen(c.name))),
                                       ".U2P", out);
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
