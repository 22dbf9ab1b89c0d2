// Paths reach the engine whole or are refused: the engine program's path and
// the model path, at their limits and one past, through the setters and NXINI
// alike, in both engine modes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "child/child_program.h"
#include "config/configuration.h"
#include "config/model_files.h"
#include "engine/engine_run.h"
#include "interface/startup.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "support/coupling_fixture.h"
#include "support/test_support.h"
#include "support/wait_modes.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

// A folder in dir whose path, then a separator and the name, is length characters long.
std::string folder_for(const test::TempDir& dir, size_t length, const std::string& name) {
    size_t taken = dir.path().size() + 1 + 1 + name.size();
    EXPECT_GT(length, taken);
    std::string folder = dir.file(std::string(length - taken, 'p'));
    fs::create_directories(folder);
    return folder;
}

// Nothing here is about waiting: it runs once, with fast waits.
class PathLimits : public test::CouplingTest {};

// Cut to its 256 characters, a longer path could name another program, which
// would then run: it is refused, and no engine runs.
TEST_P(PathLimits, EnginePathThatDoesNotFitItsFieldIsRefusedAndNoEngineRuns) {
    const struct {
        size_t program_length;  // of the path to a copy of the child program
        std::string beyond;     // what follows it in the path given
        bool taken;
    } rows[] = {
        {RECORD_LENGTH, "", true},
        {RECORD_LENGTH, std::string(40, ' '), true},  // trailing blanks are no part of the path
        {RECORD_LENGTH - 1, "x", true},
        {RECORD_LENGTH, "x", false},  // the first 256 characters name the program
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program_length + row.beyond.size());
        test::TempDir dir;
        test::write_file(dir.file("FIELD.TNT"), example_model());
        test::write_file(dir.file("engine-control.txt"), "silent\n");
        std::string folder = folder_for(dir, row.program_length, "engine.exe");
        std::string program = folder + platform::DIRECTORY_SEPARATOR + "engine.exe";
        ASSERT_EQ(program.size(), row.program_length);
        fs::copy_file(test::child_program(), program);
        if (!row.beyond.empty() && row.beyond[0] != ' ') fs::copy_file(test::child_program(), program + row.beyond);

        test::MessageRecorder messages;
        std::string given = program + row.beyond;
        use_engine(given);
        std::string trimmed = given.substr(0, given.find_last_not_of(' ') + 1);
        EXPECT_EQ(test::trimmed(config::engine_path()), row.taken ? trimmed : "");
        EXPECT_EQ(messages.count_starting_with("ERROR : Engine program refused, its path does not fit its 256 "
                                               "characters : " +
                                               program.substr(0, 100)),
                  row.taken ? 0 : 1);
        std::string directory = dir.path();
        int32_t status = 999;
        ::NXINI(directory.data(), int32_t(directory.size()), "FIELD.TNT", 9, &status);
        EXPECT_EQ(test::exists(dir.file("engine-record.txt")), row.taken);
        EXPECT_EQ(messages.count_starting_with("Launching : "), row.taken ? 1 : 0);
        ::NXEND(&status);
    }
}

// The engine is given names as long as the model path in lines of 256
// characters: a path that would not reach it whole is refused by the setter
// and by NXINI alike, and no engine runs on it.
TEST_P(PathLimits, ModelPathThatWouldNotReachTheEngineWholeIsRefused) {
    const struct {
        int32_t length;
        bool resident;
    } rows[] = {
        {LONGEST_MODEL_PATH, false},
        {LONGEST_MODEL_PATH, true},  // the RUNNET line: 256 characters
        {LONGEST_MODEL_PATH + 1, false},
        {LONGEST_MODEL_PATH + 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + (row.resident ? " resident" : " batch"));
        bool taken = row.length <= LONGEST_MODEL_PATH;
        test::TempDir dir;
        std::string folder = folder_for(dir, size_t(row.length), "FIELD.TNT");
        std::string path = folder + platform::DIRECTORY_SEPARATOR + "FIELD.TNT";
        ASSERT_EQ(path.size(), size_t(row.length));
        test::write_file(path, example_model());
        EXPECT_EQ(model_path_refusal(test::view_of(path)) == nullptr, taken);

        test::MessageRecorder messages;
        int32_t status = 0;
        ::NXSETNETMODEL(path.data(), int32_t(path.size()), &status);
        EXPECT_EQ(test::trimmed(config::model_path(1)), taken ? path : "");
        if (taken) {
            // The engine's argument holds the whole model text file.
            Record arguments;
            batch_arguments(model_files(1).engine_text_file, arguments);
            EXPECT_EQ(test::trimmed(arguments), "\"" + path + "\" -r-1.0 -v0  -b  -d567");
        }
        use_engine(test::standin_engine());
        status = 999;
        ::NXINI(folder.data(), int32_t(folder.size()), "FIELD.TNT", 9, &status);
        EXPECT_EQ(test::trimmed(config::model_path(1)), taken ? path : "");
        EXPECT_EQ(messages.count_starting_with("ERROR : Network model refused, the path does not fit its 228 "
                                               "characters : " +
                                               path.substr(0, 100)),
                  taken ? 0 : 2);
        if (row.resident) set_property("MEMRES", 5.0f);
        status = 9;
        ::NXCALC(&status);
        EXPECT_EQ(status, taken ? 0 : 1);
        EXPECT_EQ(messages.count_starting_with("Launching : "), taken ? 2 : 0);
        ::NXEND(&status);
        set_property("MEMRES", 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Once, PathLimits, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
