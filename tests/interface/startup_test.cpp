// Start-up, the configuration setters and NXINI.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "config/configuration.h"
#include "engine/launcher.h"
#include "fluids/mixreg.h"
#include "interface/startup.h"
#include "interface/worker.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace nx {
namespace {

// The result is cut to 256 characters, the width of the fields it is compared with. A shorter path
// comes back whole, because substr stops at the end of the string.
std::string current_directory() {
    char buffer[4096];
    int32_t n = platform::current_directory(buffer, sizeof buffer);
    return std::string(buffer, size_t(n)).substr(0, 256);
}

const std::string SEPARATOR(1, platform::DIRECTORY_SEPARATOR);

// Keeps all the characters of the record, trailing blanks included, so a comparison with
// test::padded also checks the padding. Comparing through test::trimmed would hide a wrong fill.
std::string field(const Record& record) { return std::string(record.data(), RECORD_LENGTH); }

// Compares the thread values before and after a second NXFIRSTINI instead of expecting none
// beforehand, so the test also holds when the threads were already started earlier in the process.
TEST(FirstIni, StartsTheThreadsOnceAndNamesTheEngineProgram) {
    ::NXFIRSTINI();
    intptr_t worker = calculation_worker_thread();
    intptr_t thread_a = slot_thread(ENGINE_LAUNCH_SLOT);
    intptr_t thread_b = slot_thread(ENGINE_LAUNCH_SLOT + 1);
    EXPECT_NE(worker, 0);
    EXPECT_NE(thread_a, 0);
    EXPECT_NE(thread_b, 0);
    EXPECT_NE(thread_a, thread_b);
    // Two consecutive slots have threads; the one after them must still read 0.
    EXPECT_EQ(slot_thread(ENGINE_LAUNCH_SLOT + 2), 0);

    ::NXFIRSTINI();
    // The same values as before show that the second call started no replacement threads.
    EXPECT_EQ(calculation_worker_thread(), worker);
    EXPECT_EQ(slot_thread(ENGINE_LAUNCH_SLOT), thread_a);
    EXPECT_EQ(slot_thread(ENGINE_LAUNCH_SLOT + 1), thread_b);
    EXPECT_TRUE(initialised());
    EXPECT_EQ(field(engine_program()), test::padded(current_directory() + SEPARATOR + "OXR.EXE", 256));
}

// The composition manager calls the handler through its own pointer type.
struct HandlerCase {
    const char* what;
    // The lines stand end to end without separators: line k, counted from 0, begins at k *
    // line_length.
    std::string lines;  // line_count lines of line_length characters
    // severity_in is what the handler is given, and severity_out is what it must leave in the same
    // variable.
    int32_t line_length, line_count, severity_in, severity_out;
    bool shown;
};

// Exactly 40 characters long, so the rows with lines of 40 hold it with no blank to spare, and the
// row with lines of 30 cuts it short.
const std::string TPROP = "MXRG_WARNING:  TPROP_SYNC: tprop_package";

// The tprop text at the start of the first counted line sets the severity to 3, whether it came in
// as 5 or as 1, and nothing is shown. In the other rows the severity stays as it was; 3 is silent,
// while 4 and 5 are shown.
TEST(CompositionErrorHandler, LowersTheTpropWarningAndShowsSevereErrors) {
    const HandlerCase cases[] = {
        {"tprop warning on line 1", test::padded(TPROP + " x", 60) + test::padded("second", 60), 60, 2, 5, 3, false},
        {"tprop warning raises a mild severity to 3", test::padded(TPROP, 40), 40, 1, 1, 3, false},
        {"tprop text with no lines counted", test::padded(TPROP, 40), 40, 0, 5, 5, true},
        {"tprop text on line 2 only", test::padded("other", 40) + TPROP, 40, 2, 4, 4, true},
        {"lines too short to hold the tprop text", TPROP.substr(0, 30), 30, 1, 5, 5, true},
        {"tprop text in other case", test::padded("mxrg_warning:  tprop_sync: tprop_package", 40), 40, 1, 4, 4, true},
        {"severity 3 is not shown", test::padded("note", 40), 40, 1, 3, 3, false},
        {"severity 4 is shown", test::padded("  bad thing  ", 20) + test::padded("worse", 20), 20, 2, 4, 4, true},
    };
    // This initialisation compiles only while the handler's signature fits the pointer type, so a
    // changed parameter list fails here at build time.
    MxrgErrorHandler handler = COMPOSITION_ERROR_HANDLER;
    for (const HandlerCase& row : cases) {
        SCOPED_TRACE(row.what);
        // A new recorder for each row keeps the messages of one row out of the counts of the next.
        test::MessageRecorder messages;
        // The trailing blanks are deliberate: the second message must read "MXRG_LOAD 17", with a
        // single blank before the code.
        std::string routine = "MXRG_LOAD   ";
        // The handler gets the addresses of these three. It may change the severity, but the code
        // and the count must come back as they were.
        int32_t code = 17, severity = row.severity_in, count = row.line_count;
        handler(routine.data(), int32_t(routine.size()), &code, &severity, "t1", 2, row.lines.data(), row.line_length,
                &count, "t2", 2);
        EXPECT_EQ(severity, row.severity_out);
        EXPECT_EQ(code, 17);
        EXPECT_EQ(count, row.line_count);
        const auto& shown = messages.messages();
        // A silent row ends here, since the checks below index messages that it does not have.
        if (!row.shown) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        // One heading, one message with the routine and code, then one for each counted line: two
        // lines give 4 messages, no counted lines give 2. This is an ASSERT because the indexing
        // below needs that size; a failure also skips the remaining rows.
        ASSERT_EQ(shown.size(), size_t(2 + row.line_count));
        EXPECT_EQ(shown[0].text, "ERROR : IN composition manager.");
        EXPECT_EQ(shown[0].code3, 1);
        EXPECT_EQ(shown[1].text, "MXRG_LOAD 17");
        for (int32_t k = 0; k < row.line_count; ++k) {
            // With lines of 20 characters, the second one is read from offset 20. The length is
            // passed along because no terminator ends a line inside the block.
            std::string line = test::trimmed(TextView(row.lines.data() + k * row.line_length, row.line_length));
            EXPECT_EQ(shown[size_t(2 + k)].text, line);
        }
        for (const test::Message& m : shown) {
            EXPECT_EQ(m.code1, 9);
            EXPECT_EQ(m.code2, 1);
        }
        // The heading alone carries 1 in code3; the loop starts at 1 to pass over it.
        for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i].code3, 0);
    }
}

// The two outer texts are passed as null with length 0, which the handler must accept. The blank
// second line still gets a message of its own, an empty one, so the total is 4.
TEST(CompositionErrorHandler, ShowsNegativeCodesAndBlankLines) {
    test::MessageRecorder messages;
    std::string lines = test::padded("first", 8) + test::padded("", 8);
    int32_t code = -3, severity = 9, count = 2;
    COMPOSITION_ERROR_HANDLER("R", 1, &code, &severity, nullptr, 0, lines.data(), 8, &count, nullptr, 0);
    ASSERT_EQ(messages.messages().size(), 4u);
    EXPECT_EQ(messages.messages()[1].text, "R -3");
    EXPECT_EQ(messages.messages()[2].text, "first");
    EXPECT_EQ(messages.messages()[3].text, "");
}

// Each test leaves the configuration as it found it: the worker reads it.
class Setters : public ::testing::Test {
protected:
    void SetUp() override {
        saved_resident = config::memory_resident();
        saved_engine = config::engine_path();
        saved_model = config::model_path(1);
    }
    // Runs after a failed assertion too, so a broken setter test does not leave its values to the
    // next. The fast waits return to their value at load and the time limit to none, while the
    // other three return to what SetUp saved.
    void TearDown() override {
        config::set_fast_waits(config::fast_waits_at_load());
        config::set_time_limit_milliseconds(0);
        config::set_memory_resident(saved_resident);
        config::set_engine_path(saved_engine);
        config::set_model_path(1, saved_model);
    }
    int32_t saved_resident = 0;
    Record saved_engine, saved_model;
};

// A name counts when it begins with MEMRES in capitals, whatever follows. Not-a-number gives 0,
// and values outside the int32_t range stop at its ends, where a plain cast would be undefined
// behaviour. 2147483520 is the largest float below 2^31, so it must pass unchanged.
TEST_F(Setters, MemresTakesTheValueTruncatedTowardZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::string name;
        float value;
        int32_t resident;  // -99: unchanged
    } rows[] = {
        {"MEMRES", 2.7f, 2},
        {"MEMRES", 1.0f, 1},
        {"MEMRES", 0.9f, 0},
        {"MEMRES", -1.5f, -1},
        {"MEMRESIDENT", 3.2f, 3},
        {"MEMRES" + std::string(994, ' '), 4.0f, 4},
        {"memres", 5.0f, -99},
        {"MemRes", 5.0f, -99},
        {"MEMRE", 5.0f, -99},
        {" MEMRES", 5.0f, -99},
        {"", 5.0f, -99},
        {"OTHER", 5.0f, -99},
        {"MEMRES", nan, 0},
        {"MEMRES", 1e30f, INT32_MAX},
        {"MEMRES", -inf, INT32_MIN},
        {"MEMRES", 2147483520.0f, 2147483520},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " " + std::to_string(row.value));
        // Set again before each row, so that an ignored name can be told from one that stored a
        // value; no row expects -99 from a conversion.
        config::set_memory_resident(-99);
        float value = row.value;
        // The setter must leave the status alone, and 55 makes any write to it visible.
        int32_t status = 55;
        ::NXSETPROPS(row.name.data(), int32_t(row.name.size()), &value, &status);
        EXPECT_EQ(config::memory_resident(), row.resident);
        EXPECT_EQ(status, 55);
    }
    // The last two calls pass a name shorter than any property and a null name of length 0;
    // neither may be matched or change the value.
    config::set_memory_resident(-99);
    float value = 3.0f;
    int32_t status = 55;
    ::NXSETPROPS("M", 1, &value, &status);
    ::NXSETPROPS(nullptr, 0, &value, &status);
    EXPECT_EQ(config::memory_resident(), -99);
}

// FASTWAIT 1 switches the fast waits on (any value that truncates to more or
// less than 0 does), 0 off; other names leave them as they are.
TEST_F(Setters, FastwaitSwitchesTheFastWaitsOnAndOff) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        float value;
        // Where the setter should act, before is the opposite of after, so a call that does
        // nothing fails the row. Where the name is not recognised, the two are equal.
        bool before, after;
    } rows[] = {
        {"FASTWAIT", 1.0f, false, true},  {"FASTWAIT", 0.0f, true, false}, {"FASTWAIT", -1.0f, false, true},
        {"FASTWAIT", 0.5f, true, false},  {"FASTWAIT", nan, true, false},  {"FASTWAITS", 1.0f, false, true},
        {"fastwait", 1.0f, false, false}, {"FASTWAI", 1.0f, false, false}, {"MEMRES", 0.0f, true, true},
        {"OTHER", 0.0f, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.value));
        config::set_fast_waits(row.before);
        float value = row.value;
        int32_t status = 55;
        ::NXSETPROPS(row.name, int32_t(std::strlen(row.name)), &value, &status);
        EXPECT_EQ(config::fast_waits(), row.after);
        EXPECT_EQ(status, 55);
    }
}

// TIMEOUT takes seconds, fractions too; 0, a negative value, not-a-number and
// more than a year mean no limit.
TEST_F(Setters, TimeoutTakesSecondsAndZeroMeansNoLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        float value;
        // Sixty-four bits are needed for the longer limits: a year is about 3.15e10 milliseconds,
        // beyond int32_t.
        int64_t milliseconds;  // -99: unchanged
    } rows[] = {
        {"TIMEOUT", 30.0f, 30000},       {"TIMEOUT", 2.5f, 2500},  {"TIMEOUT", 0.0001f, 1}, {"TIMEOUT", 0.0f, 0},
        {"TIMEOUT", -5.0f, 0},           {"TIMEOUT", nan, 0},      {"TIMEOUT", inf, 0},     {"TIMEOUT", 3.2e7f, 0},
        {"TIMEOUT", 86400.0f, 86400000}, {"TIMEOUTS", 4.0f, 4000}, {"timeout", 4.0f, -99},  {"TIMEOU", 4.0f, -99},
        {"MEMRES", 4.0f, -99},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.value));
        // The starting value is 99, which no row expects as a converted limit. The table's -99 is
        // just a marker, translated back to 99 in the check below.
        config::set_time_limit_milliseconds(99);
        float value = row.value;
        int32_t status = 55;
        ::NXSETPROPS(row.name, int32_t(std::strlen(row.name)), &value, &status);
        EXPECT_EQ(config::time_limit_milliseconds(), row.milliseconds == -99 ? 99 : row.milliseconds);
        EXPECT_EQ(status, 55);
    }
}

// A name that begins with none of the properties ("FAST", "fastwait") changes
// nothing and is named in a warning beside the known ones; one that begins
// with a property is that property, without a word.
TEST_F(Setters, UnknownPropertyIsNamedInAWarningAndChangesNothing) {
    const std::string warning = "WARNING : NXSETPROPS ignores the unknown property ";
    const std::string known = " ; the known ones are MEMRES, FASTWAIT and TIMEOUT";
    // The warning text before the name takes 50 characters, so 206 of the 300 X's fit into the 256
    // and the list of known properties is lost altogether.
    const std::string long_name(300, 'X');  // the message is cut to its 256 characters
    const struct {
        std::string name;
        std::string message;  // empty: none
    } rows[] = {
        {"FAST", warning + "FAST" + known},
        {"fastwait", warning + "fastwait" + known},
        {"MEMRE", warning + "MEMRE" + known},
        {"OTHER   ", warning + "OTHER" + known},
        {"", warning + known},
        {long_name, (warning + long_name).substr(0, RECORD_LENGTH)},
        {"FASTWAITXYZ", ""},
        {"MEMRESIDENT", ""},
        {"TIMEOUT", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The three settings start at values that 7.0 would change if a name were matched by
        // mistake: to 7, to on, and to 7000 milliseconds.
        config::set_memory_resident(-99);
        config::set_fast_waits(false);
        config::set_time_limit_milliseconds(99);
        test::MessageRecorder messages;
        float value = 7.0f;
        int32_t status = 55;
        ::NXSETPROPS(row.name.data(), int32_t(row.name.size()), &value, &status);
        EXPECT_EQ(status, 55);
        // For a recognised name, silence is all that is checked here; the values it stores are
        // covered by the tests above.
        if (row.message.empty()) {
            EXPECT_TRUE(messages.messages().empty());
            continue;
        }
        test::expect_messages(messages.messages(), {{row.message, 9, 1, 0}});
        EXPECT_EQ(config::memory_resident(), -99);
        EXPECT_FALSE(config::fast_waits());
        EXPECT_EQ(config::time_limit_milliseconds(), 99);
    }
}

// A null value removes the variable, which lets a caller restore one that was not set before.
void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, so "" and null lead to the same state there.
    // With setenv below, "" leaves a variable that is set but empty.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Hosts that cannot be changed ask through the environment, read at load.
TEST(FastWaitEnvironment, OnlyOneAsksForFastWaits) {
    char saved[64];
    // Whether the variable existed is kept apart from its text, so that the end of the test can
    // remove it again instead of leaving it empty.
    bool was_set = platform::environment_variable("NXLINK_FASTWAIT", saved, sizeof saved);
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"0", false}, {"", false}, {"11", false}, {" 1", false}, {"yes", false}, {nullptr, false},
    };
    for (const auto& [value, asks] : cases) {
        SCOPED_TRACE(value != nullptr ? value : "(not set)");
        set_environment("NXLINK_FASTWAIT", value);
        EXPECT_EQ(config::environment_asks_for_fast_waits(), asks);
    }
    set_environment("NXLINK_FASTWAIT", was_set ? saved : nullptr);
    // With the variable restored, reading it again must agree with the answer taken at load, which
    // ties the two together.
    EXPECT_EQ(config::environment_asks_for_fast_waits(), config::fast_waits_at_load());
}

// The engine path is padded to its field, or refused when it does not fit; a
// model path is taken only when it serves the names formed from it, and a
// refused one leaves none.
TEST_F(Setters, EnginePathIsPaddedToItsFieldOrRefusedAndModelPathTakenWhole) {
    const std::string long_path(1000, 'p');
    struct Row {
        std::string given, engine, model;
    } rows[] = {
        {"", "", ""},        {"C", "C", ""}, {"   ", "", ""}, {"/net/oxr.exe   ", "/net/oxr.exe", "/net/oxr.exe"},
        {long_path, "", ""},  // cut, it could name another program
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("given " + std::to_string(row.given.size()) + " characters");
        int32_t status = 66;
        ::NXSETENGINEPATH(row.given.data(), int32_t(row.given.size()), &status);
        ::NXSETNETMODEL(row.given.data(), int32_t(row.given.size()), &status);
        EXPECT_EQ(status, 66);
        EXPECT_EQ(field(config::engine_path()), test::padded(row.engine, 256));
        EXPECT_EQ(field(config::model_path(1)), test::padded(row.model, 256));
    }
}

// Trailing blanks go first and the last character is dropped after that: "abc  " becomes "abc" and
// then "ab". In the other order one blank would be dropped and "abc" would remain. Empty and
// all-blank texts have nothing to drop and stay empty.
TEST(IniTexts, StatusDecidesWhetherTheLastCharacterIsDropped) {
    struct Row {
        std::string text;
        bool whole;
        std::string taken;
    } rows[] = {
        {"abc  ", true, "abc"}, {"abc  ", false, "ab"},
        {"x", false, ""},       {"x", true, "x"},
        {"", false, ""},        {"   ", false, ""},
        {"", true, ""},         {std::string(1000, 'd'), false, std::string(999, 'd')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("'" + row.text.substr(0, 10) + "' whole " + std::to_string(row.whole));
        TextView taken = taken_host_text(TextView(row.text.data(), int32_t(row.text.size())), row.whole);
        // An empty view may hold a null pointer, which must not be handed to the std::string
        // constructor, so an empty literal takes its place.
        EXPECT_EQ(std::string(taken.data() ? taken.data() : "", size_t(taken.length())), row.taken);
    }
}

// Each NXINI runs a first calculation, about a second.
class Ini : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so the configuration stops naming a model in
    // dir while dir still exists.
    void TearDown() override {
        config::set_model_path(1, TextView());
        config::set_fast_waits(config::fast_waits_at_load());
        config::set_time_limit_milliseconds(0);
        RESET_STATE();
    }
    test::TempDir dir;
};

// The model is given as model.tnx but read from model.TNT beside it. Its one branch runs from W1
// to J, which makes one well, one branch and two nodes, and the well's file w1.dat is held as
// "w1".
TEST_F(Ini, ReadsTheModelAndRunsAFirstCalculation) {
    test::write_file(dir.file("model.TNT"), "source name=W1\nbranch name=B1 start=W1 end=J file=w1.dat\n");
    struct Row {
        const char* what;
        int32_t status;
        std::string directory, file;
    } rows[] = {
        {"status 999: texts taken whole, at any length", 999, test::padded(dir.path(), 1000),
         test::padded("model.tnx", 1000)},
        {"any other status: the last character of each is dropped", 7, dir.path() + "X", "model.tnx!  "},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        config::set_memory_resident(2);              // set before NXINI: lost
        config::set_fast_waits(true);                // set before NXINI: kept
        config::set_time_limit_milliseconds(60000);  // kept as well
        // Cleared beforehand so that the flag found set afterwards must come from this NXINI, not
        // from the row before.
        config::set_run_flag(1, false);
        // NXINI can write to the directory buffer, so it gets a copy. A directory that is not
        // blank must come back unchanged, as checked below.
        std::string directory = row.directory;
        int32_t status = row.status;
        ::NXINI(directory.data(), int32_t(directory.size()), row.file.data(), int32_t(row.file.size()), &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(directory, row.directory);
        EXPECT_EQ(field(config::model_path(1)), test::padded(dir.file("model.tnx"), 256));
        EXPECT_EQ(field(model_files(1).text_file), test::padded(dir.file("model.TNT"), 256));
        EXPECT_EQ(config::memory_resident(), 0);
        EXPECT_TRUE(config::fast_waits());
        EXPECT_EQ(config::time_limit_milliseconds(), 60000);
        EXPECT_TRUE(initialised());
        // NXINI must not return while its first calculation is still outstanding.
        EXPECT_FALSE(calculation_pending());
        EXPECT_TRUE(config::run_flag(1));
        // An ASSERT, because the entries read next exist only if the count is right; they are
        // numbered from 1.
        ASSERT_EQ(well_list().count, 1);
        EXPECT_EQ(test::trimmed(well_list().at(1).name), "W1");
        EXPECT_EQ(test::trimmed(well_list().at(1).file), "w1");
        EXPECT_EQ(branch_list().count, 1);
        EXPECT_EQ(node_list().count, 2);
    }
}

// A temporary command file that a host killed in the middle of a hand-over
// left beside the model is gone once the next host has started on it.
TEST_F(Ini, RemovesATemporaryCommandFileAKilledHostLeft) {
    test::write_file(dir.file("model.TNT"), "source name=W1\nbranch name=B1 start=W1 end=J file=w1.dat\n");
    test::write_file(dir.file("model.$$$"), " COMMAND FILE FOR A MEMORY RESIDENT TALVORN-NET ENGINE\n");
    config::set_fast_waits(true);
    std::string directory = dir.path();
    int32_t status = 999;
    ::NXINI(directory.data(), int32_t(directory.size()), "model.tnx", 9, &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(test::exists(dir.file("model.$$$")));
}

// A blank directory stands for the current one, which is taken whole. The model
// files of this test sit in the current directory under a name no other test uses.
TEST_F(Ini, BlankDirectoryTakesTheCurrentOneAndHandsItBack) {
    const std::string cwd = current_directory();
    const std::string stem = "nxlink-startup-blank-dir";
    struct Row {
        const char* what;
        int32_t status;
        std::string directory, file;
    } rows[] = {
        {"a blank field receives the current directory", 999, std::string(300, ' '), stem + ".tnx"},
        {"an empty field, status not 999", 0, std::string(), stem + ".tnx?"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string directory = row.directory;
        int32_t status = row.status;
        ::NXINI(directory.data(), int32_t(directory.size()), row.file.data(), int32_t(row.file.size()), &status);
        EXPECT_EQ(status, 0);
        // The field keeps its length: 300 blanks become the directory padded to 300, while a field
        // of length 0 has no room and stays empty. The model path is formed from the current
        // directory in both cases.
        EXPECT_EQ(directory, test::padded(cwd, row.directory.size()));
        EXPECT_EQ(field(config::model_path(1)), test::padded(cwd + SEPARATOR + stem + ".tnx", 256));
        EXPECT_EQ(field(model_files(1).text_file), test::padded(cwd + SEPARATOR + stem + ".TNT", 256));
        EXPECT_EQ(well_list().count, 0);
    }
    // Clears the current directory of whatever the runs left under this stem. Removing a file that
    // is not there just returns an error, which is ignored. The checks above are EXPECTs, so a
    // failed one does not skip this step.
    for (const char* ending : {".TNT", ".TNB", ".TN1", ".tnx"}) std::remove((cwd + SEPARATOR + stem + ending).c_str());
}

}  // namespace
}  // namespace nx
