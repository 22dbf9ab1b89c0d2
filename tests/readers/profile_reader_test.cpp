// The engine's per-branch profile files read into BRANCH_PROFILE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "network_fixture.h"
#include "support/test_support.h"
#include "util/file_units.h"

namespace nx {
namespace {

using test::add_branch;

// The lines before the column titles. The spacing is part of the format: line
// 3 holds the column count, "*" lines are comments, and the second token of a
// header line names the unit system.
std::string header(int columns, const std::string& units) {
    return "PROFILE PLOT FILE\n"
           "BRANCH PROFILE\n" +
           std::to_string(columns) +
           "\n"
           "VARIABLES\n"
           "* PROFILE OF THE BRANCH\n"
           "* " +
           units +
           "\n"
           "DATA FOLLOWS\n";
}

// Column j of record r holds r * 100 + j + 0.25, seven to a line.
float value_of(int record, int column) { return float(record * 100 + column) + 0.25f; }

std::string records(int columns, int first, int last) {
    std::string text;
    for (int r = first; r <= last; ++r) {
        for (int j = 1; j <= columns; ++j) {
            char number[32];
            std::snprintf(number, sizeof number, (j % 2) ? "  %.5E" : " %10.4f", double(value_of(r, j)));
            text += number;
            if (j % 7 == 0 || j == columns) text += "\n";
        }
    }
    return text;
}

std::string profile(int columns, const std::string& units, int record_count) {
    std::string text = header(columns, units);
    for (int j = 1; j <= columns; ++j) text += "COLUMN " + std::to_string(j) + "\n";
    return text + records(columns, 1, record_count);
}

// One unit of a column in metric units, worked by hand (the reader's
// single-precision results agree to 1e-5; ConvertsTheColumnsToMetricUnits
// holds them bit for bit):
// - English gas, millions of ft3 a day: 1e6 / 86400 s x 0.028316846 m3/ft3;
// - metric gas, millions of m3 a day: 1e6 / 86400 s;
// - liquid, barrels a day: 0.1589 m3 / 86400 s;
// - English density, 1 lb/ft3 in kg/m3.
constexpr double ENGLISH_GAS = 0.32774127;
constexpr double METRIC_GAS = 11.574074;
constexpr double LIQUID = 1.8391204e-6;
constexpr double ENGLISH_DENSITY = 16.018463;

// The nine values of a 26-column record, converted as the file's units say.
ProfileEnd expected_end(int record, bool english) {
    auto v = [record](int column) { return double(value_of(record, column)); };
    double density = english ? ENGLISH_DENSITY : 1.0;
    double liquid = LIQUID;
    return ProfileEnd{float(v(18) * (english ? ENGLISH_GAS : METRIC_GAS)),
                      float(v(19) * liquid),
                      float(v(20) * density),
                      float(v(21) * density),
                      float(v(22) * density),
                      float(v(23) * liquid),
                      float(v(24) * density),
                      float(v(25) * density),
                      float(v(26) * density)};
}

void expect_end(const ProfileEnd& actual, const ProfileEnd& expected) {
    const float* a = &actual.gas_rate;
    const float* e = &expected.gas_rate;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(a[i], e[i], 1e-5 * std::fabs(e[i]) + 1e-12);
    }
}

const ProfileEnd MARK = {-1, -2, -3, -4, -5, -6, -7, -8, -9};

class ProfileReader : public ::testing::Test {
protected:
    void SetUp() override {
        test::clear_network();
        config::set_model_path(1, test::view_of(dir.file("NET.TNT")));
    }
    void TearDown() override { test::clear_network(); }

    std::string file_of(const std::string& branch) const { return dir.file(branch + ".PLC"); }
    void write(const std::string& branch, const std::string& content) const {
        test::write_file(file_of(branch), content);
    }
    // A network of these branches, each marked, read once.
    void read_branches(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            int32_t k = add_branch(name);
            set_branch_profile(k, {{MARK, MARK}});
        }
        test::number_plot_cases();
        READ_PROFILES(1);
    }

    test::TempDir dir;
};

TEST_F(ProfileReader, ReadsInletFromTheFirstRecordAndOutletFromTheLast) {
    write("B1", profile(26, "ENG", 3));
    write("B2", profile(26, "SI", 3));
    read_branches({"B1", "B2"});
    expect_end(branch_profile(1).end(BRANCH_INLET), expected_end(1, true));
    expect_end(branch_profile(1).end(BRANCH_OUTLET), expected_end(3, true));
    expect_end(branch_profile(2).end(BRANCH_INLET), expected_end(1, false));
    expect_end(branch_profile(2).end(BRANCH_OUTLET), expected_end(3, false));
    // Metric densities are taken as they stand.
    EXPECT_EQ(branch_profile(2).end(BRANCH_INLET).density_a, 120.25f);
}

// Worked examples, one record in each unit system; the expected values are the
// single-precision results, each product and quotient rounded to a float.
TEST_F(ProfileReader, ConvertsTheColumnsToMetricUnits) {
    std::string titles;
    for (int j = 1; j <= 26; ++j) titles += "T\n";
    // Columns 1 to 17 hold nothing the reader keeps.
    const std::string first_lines = " 0 0 0 0 0 0 0\n 0 0 0 0 0 0 0\n 0 0 0 ";
    // Columns 18 to 26: gas, liquid, three densities, liquid, three densities.
    write("B1", header(26, "ENG") + titles + first_lines + "1.0 86400 1.0 62.428\n 0 43200 2 0.5 10\n");
    write("B2", header(26, "SI") + titles + first_lines + "0.0864 86400 850 1000\n 1.2 43200 2 0.5 10\n");
    read_branches({"B1", "B2"});
    const ProfileEnd english = {
        0.327741265f,  // 1 million ft3/d: 1e6 / 86400 x 0.028316846 = 0.32774127 m3/s
        0.158899993f,  // 86400 bbl/d: 86400 x 0.1589 / 86400 = 0.1589 m3/s
        16.0184631f,   // 1 lb/ft3 = 16.018463 kg/m3
        1000.00061f,   // 62.428 lb/ft3 x 16.018463 = 1000.0006 kg/m3
        0.0f,
        0.0794499964f,  // 43200 bbl/d: 0.07945 m3/s
        32.0369263f,    // 2 x 16.018463
        8.00923157f,    // 0.5 x 16.018463
        160.18463f,     // 10 x 16.018463
    };
    const ProfileEnd metric = {
        1.0f,  // 0.0864 million m3/d: 86400 / 86400 s
        0.158899993f, 850.0f, 1000.0f, 1.2f, 0.0794499964f, 2.0f, 0.5f, 10.0f,
    };
    for (const auto& [branch, expected] : {std::pair{1, english}, std::pair{2, metric}}) {
        SCOPED_TRACE(branch);
        const float* got = &branch_profile(branch).end(BRANCH_INLET).gas_rate;
        const float* want = &expected.gas_rate;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << "slot " << i;
    }
}

TEST_F(ProfileReader, SingleRecordIsInletAndOutlet) {
    write("B1", profile(26, "ENG", 1));
    read_branches({"B1"});
    expect_end(branch_profile(1).end(BRANCH_INLET), expected_end(1, true));
    expect_end(branch_profile(1).end(BRANCH_OUTLET), expected_end(1, true));
}

TEST_F(ProfileReader, BlankLineEndsTheData) {
    write("B1", profile(26, "ENG", 3) + "   \n" + records(26, 4, 5));
    read_branches({"B1"});
    expect_end(branch_profile(1).end(BRANCH_OUTLET), expected_end(3, true));
}

TEST_F(ProfileReader, CarriageReturnLineEndsReadTheSame) {
    std::string content;
    for (char c : profile(26, "SI", 2)) content += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write("B1", content);
    read_branches({"B1"});
    expect_end(branch_profile(1).end(BRANCH_INLET), expected_end(1, false));
    expect_end(branch_profile(1).end(BRANCH_OUTLET), expected_end(2, false));
}

// Records in the engine's own layout: each value right-aligned in a field of
// 14 characters, with a blank between the fields or without; change gives the
// text of a field in place of the value (nullptr: the value).
template <typename Change>
std::string engine_records(int columns, int count, bool blank_between, const char* line_end, Change change) {
    std::string text;
    for (int r = 1; r <= count; ++r) {
        for (int j = 1; j <= columns; ++j) {
            char number[32];
            std::snprintf(number, sizeof number, "%14.6E", double(value_of(r, j)));
            const char* changed = change(r, j);
            text += changed != nullptr ? changed : number;
            if (j % 7 == 0 || j == columns)
                text += line_end;
            else if (blank_between)
                text += " ";
        }
    }
    return text;
}

// Records in that layout are read field by field, and a record that departs
// from it line by line; either way the values are those of the text.
TEST_F(ProfileReader, RecordsInTheEnginesLayoutReadAsAnyOther) {
    const struct Case {
        const char* what;
        bool blank_between;
        const char* line_end;
        int changed_record, changed_column;
        const char* field;
        bool outlet_stored;
        int slot;  // of the outlet's nine that the change sets, to the value; -1: none
        double value;
    } cases[] = {
        {"blank between the fields", true, "\n", 0, 0, nullptr, true, -1, 0.0},
        {"fields side by side, CR LF", false, "\r\n", 0, 0, nullptr, true, -1, 0.0},
        {"a value that is no number ends the file", true, "\n", 4, 20, "  1.182500E+0X", false, -1, 0.0},
        {"beyond a single-precision real", true, "\n", 6, 26, "  9.999999E+38", false, -1, 0.0},
        {"a value in another form, then the layout again", true, "\n", 3, 24, " 324.25", true, -1, 0.0},
        {"a value in another form", true, "\n", 6, 24, " 624.25", true, 6, 624.25 * ENGLISH_DENSITY},
        {"a tab between two values", false, "\n", 6, 23, "\t6.232500E+02", true, 5, 623.25 * LIQUID},
        {"a collected value of 1E+30 or more", true, "\n", 6, 26, "  1.000000E+35", true, 8, 1e35 * ENGLISH_DENSITY},
        {"a minus sign", true, "\n", 6, 18, " -6.182500E+02", true, 0, -618.25 * ENGLISH_GAS},
        {"an uncollected line out of the layout", true, "\n", 6, 2, "x", true, -1, 0.0},
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string text = header(26, "ENG");
        for (int j = 1; j <= 26; ++j) text += "COLUMN " + std::to_string(j) + c.line_end;
        text += engine_records(26, 6, c.blank_between, c.line_end, [&c](int r, int j) -> const char* {
            return r == c.changed_record && j == c.changed_column ? c.field : nullptr;
        });
        names.push_back("C" + std::to_string(i + 1));
        write(names.back(), text);
        set_branch_profile(add_branch(names.back()), {{MARK, MARK}});
    }
    test::number_plot_cases();
    READ_PROFILES(1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const BranchProfile& profile = branch_profile(int32_t(i + 1));
        expect_end(profile.end(BRANCH_INLET), expected_end(1, true));
        if (!c.outlet_stored) {
            EXPECT_EQ(profile.end(BRANCH_OUTLET).density_f, MARK.density_f);
            continue;
        }
        ProfileEnd expected = expected_end(6, true);
        if (c.slot >= 0) (&expected.gas_rate)[c.slot] = float(c.value);
        expect_end(profile.end(BRANCH_OUTLET), expected);
    }
}

TEST_F(ProfileReader, ReadsAtMostAThousandRecords) {
    write("B1", profile(26, "SI", 1001));
    read_branches({"B1"});
    expect_end(branch_profile(1).end(BRANCH_OUTLET), expected_end(1000, false));
}

// A failed solve leaves no profile files: none is created in their place.
TEST_F(ProfileReader, MissingFileIsNotCreatedAndTheBranchKeepsItsValues) {
    read_branches({"B1"});
    EXPECT_FALSE(test::exists(file_of("B1")));
    expect_end(branch_profile(1).end(BRANCH_INLET), MARK);
    expect_end(branch_profile(1).end(BRANCH_OUTLET), MARK);
}

#if !defined(_WIN32)
// Nothing writes to the FIFO: opened, it would hold the reader for ever.
TEST_F(ProfileReader, FifoNamedLikeAProfileFileIsNotRead) {
    ASSERT_EQ(mkfifo(file_of("B1").c_str(), 0600), 0);
    write("B2", profile(26, "SI", 2));
    read_branches({"B1", "B2"});
    expect_end(branch_profile(1).end(BRANCH_OUTLET), MARK);
    expect_end(branch_profile(2).end(BRANCH_OUTLET), expected_end(2, false));
}
#endif

TEST_F(ProfileReader, BadNumberEndsTheFileAtOnce) {
    std::string second = records(26, 2, 2);
    second.replace(second.rfind("226.2500"), 8, "226.25.0");  // record 2, column 26
    std::string content = profile(26, "ENG", 1) + second + records(26, 3, 3);
    write("B1", content);
    read_branches({"B1"});
    expect_end(branch_profile(1).end(BRANCH_INLET), expected_end(1, true));
    expect_end(branch_profile(1).end(BRANCH_OUTLET), MARK);
}

// Files that do not follow the layout store nothing and read to an end.
TEST_F(ProfileReader, FilesOffTheLayoutStoreNothing) {
    struct Case {
        std::string content;
        const char* why;
    };
    std::string titles;
    for (int j = 1; j <= 26; ++j) titles += "T\n";
    const Case cases[] = {
        {header(26, "KELVIN") + titles + records(26, 1, 2), "no unit system"},
        {header(26, "eng") + titles + records(26, 1, 2), "unit names are upper case"},
        {header(0, "ENG") + titles + records(26, 1, 2), "no columns"},
        {header(-7, "ENG") + titles + records(26, 1, 2), "negative columns"},
        {header(2000000000, "ENG") + titles + records(26, 1, 2), "more columns than lines"},
        {header(40, "ENG") + titles + records(26, 1, 1), "titles run past the end"},
        {"A\nB\n26.0\nD\n* ENG\nX\n" + titles + records(26, 1, 2), "column count not an integer"},
        {"A\nB\n\nD\n* ENG\nX\n" + titles + records(26, 1, 2), "column count blank"},
        {"A\nB\n26\nD\n* ENG\n* more\n", "header never ends"},
        {"A\nB\n", "ends before the column count"},
        {header(26, "ENG") + titles + "  1.0 2.0 3.0\n", "a record cut short before its values"},
        {header(26, "ENG") + titles + std::string(100000, 'x') + "\n", "one long line"},
        {std::string("\x00\x01\xff\n\x7f\x80\n26\n\n* ENG\n", 17) + titles + "\xfe\xfd 1 2 3 4 5 6 7\n", "binary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test::clear_network();
        config::set_model_path(1, test::view_of(dir.file("NET.TNT")));
        write("B1", c.content);
        read_branches({"B1"});
        expect_end(branch_profile(1).end(BRANCH_INLET), MARK);
    }
}

// The last line of a 26-column record holds columns 22 to 26; its tokens are
// split as the tokenizer splits them, quotes included.
TEST_F(ProfileReader, RecordLinesSplitAsTheTokenizerSplitsThem) {
    struct Case {
        const char* last_line;
        bool read;
        float column_26;
        const char* why;
    };
    const Case cases[] = {
        {"22 23 24 25 26.5", true, 26.5f, "blanks"},
        {"\t22\t23\t24 \t25\t26.5\t", true, 26.5f, "tabs"},
        {"22 23 24 25 1.0000000000000000000123", true, 1.0f, "a token is cut to 20 characters"},
        {"22 23 24 25 '26.5'", true, 26.5f, "a quoted token loses its quotes"},
        {"22 23 24 25 26.5 'remark'", true, 26.5f, "a quote after the values"},
        {"22 23 '24 25' 26.5 27", false, 0.0f, "quotes group two values into one token"},
        {"22 23 24 25 26.5x", false, 0.0f, "not a number"},
        {"22 23 24 25", false, 0.0f, "a value missing"},
        {"22 23 24 25 1E39", false, 0.0f, "beyond a single-precision real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test::clear_network();
        config::set_model_path(1, test::view_of(dir.file("NET.TNT")));
        std::string first_lines = records(26, 1, 1);
        first_lines.resize(first_lines.rfind('\n', first_lines.size() - 2) + 1);
        write("B1", profile(26, "SI", 0) + first_lines + c.last_line + "\n");
        read_branches({"B1"});
        const ProfileEnd& inlet = branch_profile(1).end(BRANCH_INLET);
        if (c.read) {
            EXPECT_EQ(inlet.density_f, c.column_26);
            EXPECT_EQ(inlet.density_c, 22.0f);
            EXPECT_FLOAT_EQ(inlet.liquid_rate_a, float(value_of(1, 19) * LIQUID));
        } else {
            expect_end(inlet, MARK);
        }
    }
}

TEST_F(ProfileReader, UnitSystemMayStandInTheLineThatEndsTheHeader) {
    std::string content = "A\nB\n26\nD\n* comment\nDATA SI\n";
    for (int j = 1; j <= 26; ++j) content += "T\n";
    write("B1", content + records(26, 1, 1));
    read_branches({"B1"});
    expect_end(branch_profile(1).end(BRANCH_INLET), expected_end(1, false));
}

// With 14 columns a record has no third line and fills seven slots only; the
// other two are zero, not what another file left there.
TEST_F(ProfileReader, SlotsStartEmptyForEveryFile) {
    write("B1", profile(26, "SI", 1));
    write("B2", profile(14, "SI", 1));
    read_branches({"B1", "B2"});
    const ProfileEnd& b2 = branch_profile(2).end(BRANCH_INLET);
    // Columns 8 to 14 fill the first seven slots.
    EXPECT_NEAR(b2.gas_rate, value_of(1, 8) * METRIC_GAS, 1e-2);
    EXPECT_EQ(b2.density_d, value_of(1, 14));
    EXPECT_EQ(b2.density_e, 0.0f);
    EXPECT_EQ(b2.density_f, 0.0f);
}

// For any column count the slots take, in reading order, tokens 4 and 5 of a
// record's third line and then the last seven columns.
TEST_F(ProfileReader, SlotsTakeTheThirdLinePairAndTheLastSevenColumns) {
    for (int columns : {1, 5, 7, 8, 14, 15, 17, 18, 20, 21, 22, 25, 26, 27, 33, 40}) {
        SCOPED_TRACE(columns);
        std::vector<float> expected;
        for (int k = 1; k <= (columns + 6) / 7; ++k) {
            int first = (k - 1) * 7 + 1, last = std::min(first + 6, columns);
            if (k == 3)
                for (int c = first + 3; c <= std::min(first + 4, last); ++c) expected.push_back(float(c));
            for (int c = std::max(first, columns - 6); c <= last; ++c) expected.push_back(float(c));
        }
        expected.resize(9, 0.0f);
        std::string content = header(columns, "SI");
        for (int j = 1; j <= columns; ++j) content += "T\n";
        for (int j = 1; j <= columns; ++j)
            content += " " + std::to_string(j) + ((j % 7 == 0 || j == columns) ? "\n" : "");
        test::clear_network();
        config::set_model_path(1, test::view_of(dir.file("NET.TNT")));
        write("B1", content);
        read_branches({"B1"});
        const ProfileEnd& got = branch_profile(1).end(BRANCH_OUTLET);
        const float densities[] = {got.density_a, got.density_b, got.density_c,
                                   got.density_d, got.density_e, got.density_f};
        const int slots[] = {2, 3, 4, 6, 7, 8};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(densities[i], expected[slots[i]]) << "slot " << slots[i];
        EXPECT_NEAR(got.gas_rate, expected[0] * METRIC_GAS, 1e-5 * expected[0] * METRIC_GAS);
    }
}

TEST_F(ProfileReader, BranchNameLeavingTheDirectoryOpensNoFile) {
    test::MessageRecorder messages;
    read_branches({"..", "sub/B1"});
    expect_end(branch_profile(1).end(BRANCH_INLET), MARK);
    expect_end(branch_profile(2).end(BRANCH_INLET), MARK);
    EXPECT_FALSE(test::exists(dir.path() + "/...PLC"));
    EXPECT_EQ(messages.count_starting_with("WARNING : "), 2);
}

TEST_F(ProfileReader, ReadsOnlyTheBranchesOfTheNetworkThatHavePlotCases) {
    write("B1", profile(26, "SI", 1));
    write("B2", profile(26, "SI", 1));
    write("B3", profile(26, "SI", 1));
    add_branch("B1");
    add_branch("B2", 2);
    add_branch("B3");
    for (int32_t k = 1; k <= 3; ++k)
        test::edit_branch_profile(k, [](BranchProfile& entry) { entry.end(BRANCH_INLET) = MARK; });
    // Case 7 names branch 1; branch 3 has no case; branch 2 is another network's.
    set_plot_case(7, {1, 27, 0.0f});
    set_plot_case(8, {2, 27, 0.0f});
    READ_PROFILES(1);
    expect_end(branch_profile(1).end(BRANCH_INLET), expected_end(1, false));
    expect_end(branch_profile(2).end(BRANCH_INLET), MARK);
    expect_end(branch_profile(3).end(BRANCH_INLET), MARK);

    int32_t outside = 0;
    READ_PROFILES(outside);  // no such network: nothing happens
    READ_PROFILES(6);
}

TEST_F(ProfileReader, GivesEveryUnitBack) {
    write("B1", profile(26, "SI", 2));
    int32_t before = 0, after = 0, status = 0;
    FILE_UNITS_open(before, status);
    FILE_UNITS_close(before);
    read_branches({"B1", "B2", "B3"});
    FILE_UNITS_open(after, status);
    FILE_UNITS_close(after);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace nx
