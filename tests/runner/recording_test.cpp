// Reading a recording back: numbers bit for bit, damaged recordings refused
// with the file and the line, and one cut short replayed up to its last
// complete call.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "nxlink.h"
#include "record/recorder.h"
#include "recording.h"
#include "replay.h"
#include "support/test_support.h"

namespace nxcouple {
namespace {

using nx::test::read_file;
using nx::test::write_file;

// Compared as integers because == on doubles would miss what the test is after: -0.0 == 0.0 holds
// though the sign bit differs, and a NaN never equals itself even when its payload came back
// unchanged.
uint64_t bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
// The overload keeps a float at its own 32 bits. Widened to double first, it would have another
// bit pattern, and a NaN could change on the way.
uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Real stands first because it cannot be deduced and must be named by the caller. Bits must be at
// least as wide as Real, since sizeof value bytes are read from it: 0x7fc00123u makes a float NaN
// with payload 0x123.
template <typename Real, typename Bits>
Real from_bits(Bits bits) {
    Real value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(Recording, ReadsEveryNumberBackBitForBit) {
    // Each value breaks a careless text form: 0.1 and 1/3 need up to 17 significant digits to come
    // back exactly, -0.0 can lose its sign, and infinities and NaNs have no JSON number at all.
    const double doubles[] = {0.1,
                              1.0 / 3.0,
                              -0.0,
                              5e-324,  // the smallest subnormal
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::infinity(),
                              from_bits<double, uint64_t>(0x7ff8000000000123ull),  // a NaN with a payload
                              from_bits<double, uint64_t>(0xfff0000000000001ull),  // a signalling NaN, negative
                              123456789.123456789,
                              1e300};
    // The same edges in single precision. 1e-45f rounds to the smallest subnormal float, about
    // 1.4e-45.
    const float floats[] = {0.1f,
                            -0.0f,
                            1e-45f,
                            std::numeric_limits<float>::max(),
                            from_bits<float, uint32_t>(0x7fc00123u),
                            std::numeric_limits<float>::infinity()};
    nx::test::TempDir dir;
    ASSERT_TRUE(nx::record::start(dir.file("rec").c_str()));
    // NXSET for no tap changes nothing but its status: every value goes in and
    // comes out as given.
    for (double value : doubles) {
        int32_t tap = 0, status = 0;
        // The call passes no length for the two fraction arrays, so their 50 slots are all filled
        // before it. An unset slot that was recorded would not match the expected bits.
        double v[16], fractions[2][50];
        for (double& slot : v) slot = value;
        for (auto& array : fractions)
            for (double& slot : array) slot = value;
        // All sixteen scalars and both arrays hold the same value, so one expected bit pattern
        // serves for every number of the call.
        NXSET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
              &v[13], &v[14], &v[15], fractions[0], fractions[1], &status);
    }
    for (float value : floats) {
        float given = value;
        // 7 is the length of "NOTHING", passed beside the text. The null pointer stands for the
        // status, which the recording must keep as null rather than as a number; that is checked
        // at the end of the test.
        NXSETPROPS("NOTHING", 7, &given, nullptr);
    }
    // The folder is asked of the recorder while it still runs, and the recording is stopped before
    // it is read back.
    std::string rec = nx::record::folder();
    nx::record::stop();

    Recording recording = read_recording(rec);
    // Ten doubles and six floats make 16 calls. This has to stop the test when it fails, because
    // the loops below index the calls by position.
    ASSERT_EQ(recording.calls.size(), std::size(doubles) + std::size(floats));
    for (size_t i = 0; i < std::size(doubles); ++i) {
        SCOPED_TRACE(i);
        const RecordedCall& call = recording.calls[i];
        uint64_t expected = bits_of(doubles[i]);
        // The tap and the status are not of the two kinds compared here, so the loop passes over
        // them. A scalar is compared both as it went in and as it came out.
        for (const RecordedArgument& a : call.arguments) {
            if (a.kind == ArgumentKind::number) {
                EXPECT_EQ(bits_of(a.number_in), expected) << a.name;
                EXPECT_EQ(bits_of(a.number_out), expected) << a.name;
            }
            if (a.kind == ArgumentKind::numbers) {
                for (double v : a.numbers_out) EXPECT_EQ(bits_of(v), expected) << a.name;
            }
        }
    }
    for (size_t i = 0; i < std::size(floats); ++i) {
        // The float calls were made after all the double calls, so float i is at index 10 + i.
        const RecordedArgument& value = recording.calls[std::size(doubles) + i].argument("value");
        EXPECT_EQ(bits_of(value.real_in), bits_of(floats[i])) << i;
        EXPECT_TRUE(recording.calls[std::size(doubles) + i].argument("status").null);
    }
}

const std::string HEADER =
    R"({"format":"nxlink-recording","version":1,"library":"0.1.0","platform":"posix","started_utc":1,)"
    R"("properties":{},"environment":{}})";
// A complete call on its own. The last test replays it and expects no difference, so 1001 and
// status 0 must be what the library really answers for "net". Its number is fixed at 1, so writing
// it twice gives a call out of order.
const std::string NETID = R"({"call":1,"export":"NXNETID","thread":7,"us":3,"args":{"name":{"len":3,"text":"net"},)"
                          R"("network_id":{"in":0,"out":1001},"status":{"in":0,"out":0}}})";

TEST(Recording, RefusesADamagedRecordingWithTheFileAndTheLine) {
    struct Case {
        std::string text;
        std::string message;  // after "FILE:LINE: "
    } cases[] = {
        {"", "1: empty"},
        {"{\"format\":\"nx", "1: the header is cut short"},
        {"{\"format\":\"other\",\"version\":1}\n", "1: not a recording of the library's calls"},
        {"{\"format\":\"nxlink-recording\",\"version\":3}\n", "1: a recording of format version 3"},
        {"{\"format\":\"nxlink-recording\",\"version\":0}\n", "1: a recording of format version 0"},
        {"[1,2]\n" + NETID + "\n", "1: not a recording"},
        {HEADER + "\nnot json\n", "2: unknown word at character 1"},
        {HEADER + "\n# a comment\n", "2: a value expected at character 1"},
        {HEADER + "\n" + NETID + " trailing\n", "2: text after the end of the value"},
        // A call out of order, and one that names no export.
        {HEADER + "\n" + NETID + "\n" + NETID + "\n", "3: call 1 where call 2 comes next"},
        {HEADER + "\n{\"call\":1,\"export\":\"NXNOTHING\",\"thread\":1,\"us\":1,\"args\":{}}\n",
         "2: unknown export \"NXNOTHING\""},
        // Arguments missing, of the wrong kind, or not as long as said.
        {HEADER + "\n{\"call\":1,\"export\":\"NXCALC\",\"thread\":1,\"us\":1,\"calculation\":1,\"args\":{}}\n",
         "2: NXCALC takes 1 arguments, not 0"},
        {HEADER +
             "\n{\"call\":1,\"export\":\"NXCALC\",\"thread\":1,\"us\":1,\"args\":{\"status\":{\"in\":0,\"out\":0}}}\n",
         "2: \"calculation\" missing"},
        {HEADER + "\n{\"call\":1,\"export\":\"NXEND\",\"thread\":1,\"us\":1,\"args\":{\"status\":{\"in\":0}}}\n",
         "2: argument \"status\" has no \"out\""},
        {HEADER +
             "\n{\"call\":1,\"export\":\"NXEND\",\"thread\":1,\"us\":1,\"args\":{\"status\":{\"in\":0,\"out\":1.5}}}\n",
         "2: argument \"status\" out is not a 32-bit whole number"},
        {HEADER + "\n{\"call\":1,\"export\":\"NXEND\",\"thread\":1,\"us\":1,\"args\":{\"status\":{\"in\":0,\"out\":"
                  "4294967296}}}\n",
         "2: argument \"status\" out is not a 32-bit whole number"},
        {HEADER + "\n{\"call\":1,\"export\":\"NXCOMP\",\"thread\":1,\"us\":1,\"args\":{\"branch_name\":{\"len\":2,"
                  "\"text\":\"B\"},"
                  "\"power\":{\"in\":0,\"out\":0},\"status\":{\"in\":0,\"out\":0}}}\n",
         "2: argument \"branch_name\" text has 1 characters, not its length 2"},
        // A length far beyond the text recorded.
        {HEADER + "\n{\"call\":1,\"export\":\"NXCOMP\",\"thread\":1,\"us\":1,\"args\":{\"branch_name\":{\"len\":"
                  "2147483647,\"cut\":true,\"text\":\"B\"},"
                  "\"power\":{\"in\":0,\"out\":0},\"status\":{\"in\":0,\"out\":0}}}\n",
         "2: argument \"branch_name\" text is marked cut but has 1 characters of its length 2147483647"},
        {HEADER + "\n{\"call\":1,\"export\":\"NXCOMP\",\"thread\":1,\"us\":1,\"args\":{\"branch_name\":{\"len\":1,"
                  "\"text\":\"B\"},"
                  "\"power\":{\"in\":0,\"out\":\"1.5e\"},\"status\":{\"in\":0,\"out\":0}}}\n",
         "2: argument \"power\" is not a number"},
        {HEADER + "\n{\"call\":1,\"export\":\"NXCOMP\",\"thread\":1,\"us\":1,\"args\":{\"branch_name\":{\"len\":1,"
                  "\"text\":\"B\"},"
                  "\"power\":{\"in\":0,\"out\":1e999},\"status\":{\"in\":0,\"out\":0}}}\n",
         "2: argument \"power\" is not a number"},
        // Escapes the recording never writes.
        {HEADER + "\n{\"call\":1,\"export\":\"NXCOMP\",\"thread\":1,\"us\":1,\"args\":{\"branch_name\":{\"len\":1,"
                  "\"text\":\"\\u0100\"}}}\n",
         "2: a \\u escape beyond one byte"},
        {HEADER + "\n{\"call\":1,\"export\":\"NXCOMP\",\"thread\":1,\"us\":1,\"args\":{\"branch_name\":{\"len\":1,"
                  "\"text\":\"\\n\"}}}\n",
         "2: an escape the recording does not write"},
        {HEADER + "\n" + std::string(20, '[') + "\n", "2: values nested too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The text is handed over directly and no file of this name is made; the name serves
            // to show that messages begin with it.
            read_recording_text(c.text, "rec/calls.jsonl");
            // Reached only when the reader accepted the text. It records a failure without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "read without complaint";
        } catch (const BadInput& bad) {
            // rfind from position 0 matches at the very start or not at all, so the file and line
            // must come first while the message may go on after the expected words.
            EXPECT_EQ(std::string(bad.what()).rfind("rec/calls.jsonl:" + c.message, 0), 0u) << bad.what();
        }
    }

    // Through the replay: refused before anything runs, the file and line named.
    nx::test::TempDir dir;
    write_file(dir.file("calls.jsonl"), HEADER + "\n" + NETID + "\n" + NETID + "\n");
    std::vector<const char*> argv = {"replay", dir.path().c_str()};
    std::ostringstream out, error;
    EXPECT_EQ(replay(2, argv.data(), out, error), REPLAY_BAD_INPUT);
    // Searched for anywhere in the output, because the folder's path comes before the file name
    // here.
    EXPECT_NE(error.str().find("calls.jsonl:3: call 1 where call 2 comes next"), std::string::npos) << error.str();
}

// A JSON text of the recorded form, its length beside it.
std::string json_text(const std::string& text) {
    std::string escaped;
    // Only backslashes are escaped, enough for Windows paths. A text with a quote or a control
    // character would give broken JSON, so none may be passed in.
    for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\"" + escaped + "\"";
}
std::string text_argument(const std::string& name, const std::string& text) {
    // The length counts the text before escaping: a\b has length 3 though four characters stand
    // between the quotes. The reader refuses a text whose length disagrees.
    return "\"" + name + "\":{\"len\":" + std::to_string(text.size()) + ",\"text\":" + json_text(text) + "}";
}
std::string text_in_out(const std::string& name, const std::string& text) {
    // One length serves both texts, so this fits only a call that hands the text back as it was
    // given.
    return "\"" + name + "\":{\"len\":" + std::to_string(text.size()) + ",\"in\":" + json_text(text) +
           ",\"out\":" + json_text(text) + "}";
}

TEST(Recording, NamingAModelElsewhereReplaysInTheScratchFolderAlone) {
    nx::test::TempDir dir;
    // A model of the user's that the recording names, outside any replay's folder.
    std::string elsewhere = dir.file("elsewhere");
    std::filesystem::create_directories(elsewhere);
    std::string model = read_file(nx::test::example_network_dir() + "/FIELD.TNT");
    std::string path = elsewhere + "/FIELD.TNT";
    write_file(path, model);
    // A time of its own: a coupling that edits the file and puts it back changes it.
    auto untouched = std::filesystem::last_write_time(path) - std::chrono::hours(24 * 365);
    // A year back is far beyond the resolution of any file clock, so a write during the replay
    // cannot land on the same time by chance.
    std::filesystem::last_write_time(path, untouched);
    std::string status = R"("status":{"in":0,"out":0})";
    // Three calls numbered 1 to 3, as the reader demands: the model named by its full path, NXINI
    // on the same folder, then a calculation. Both ways of naming the outside model are thus tried
    // in one replay.
    write_file(dir.file("calls.jsonl"),
               HEADER + "\n" + R"({"call":1,"export":"NXSETNETMODEL","thread":1,"us":1,"args":{)" +
                   text_argument("path", path) + "," + status + "}}\n" +
                   R"({"call":2,"export":"NXINI","thread":1,"us":1,"calculation":1,"args":{)" +
                   text_in_out("directory", elsewhere) + "," + text_argument("file", "FIELD.TNT") +
                   R"(,"status":{"in":999,"out":0}},"model":{"path":null,"text_file":null,"directory":null,)"
                   R"("directory_short":null}})"
                   "\n" +
                   R"({"call":3,"export":"NXCALC","thread":1,"us":1,"calculation":2,"args":{)" + status + "}}\n");
    std::vector<const char*> argv = {"replay", dir.path().c_str()};
    std::ostringstream out, error;
    // Differences are accepted, since no answers were recorded to compare with. A refusal is not:
    // nothing would have run, and the checks below would hold for no reason.
    EXPECT_NE(replay(2, argv.data(), out, error), REPLAY_BAD_INPUT) << error.str();
    // Nothing was written beside the model the recording named.
    EXPECT_EQ(read_file(path), model);
    EXPECT_TRUE(std::filesystem::last_write_time(path) == untouched);
    // A default-made iterator marks the end, so this counts the folder's entries. One is the model
    // itself; a work file left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), std::filesystem::directory_iterator()), 1);
}

// Recordings that name paths outside the replay's folder, or lengths beyond
// the text they hold: replayed in the scratch folder alone, batch or resident,
// with no more room than the text recorded, or refused before anything runs.
TEST(Recording, AHostileRecordingIsKeptToTheScratchFolderOrRefused) {
    nx::test::TempDir dir;
    std::string victim = dir.file("victim");
    std::filesystem::create_directories(victim);
    std::string model = read_file(nx::test::example_network_dir() + "/FIELD.TNT");
    write_file(victim + "/FIELD.TNT", model);
    auto untouched = std::filesystem::last_write_time(victim + "/FIELD.TNT") - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(victim + "/FIELD.TNT", untouched);
    // With --out DIR the scratch folder is DIR/replay/model: three folders up is dir.
    std::string out = dir.file("out");
    std::string up = "../../../victim/FIELD.TNT";
    std::string status = R"("status":{"in":999,"out":0})";
    // The model's directory stays "/recorded" whatever folder is passed as the argument, so a case
    // can make the two disagree.
    auto nxini = [&](int call, const std::string& directory, const std::string& file) {
        return R"({"call":)" + std::to_string(call) +
               R"(,"export":"NXINI","thread":1,"us":1,"calculation":1,"args":{)" + text_in_out("directory", directory) +
               "," + text_argument("file", file) + "," + status +
               R"(},"model":{"path":null,"text_file":null,"directory":"/recorded","directory_short":null}})" + "\n";
    };
    // Its number is fixed at 2, so it must follow NXINI directly and the next call must be number
    // 3.
    std::string memres = R"({"call":2,"export":"NXSETPROPS","thread":1,"us":1,"args":{)" +
                         text_argument("name", "MEMRES") + R"(,"value":{"in":3,"out":3},"status":{"in":0,"out":0}}})" +
                         "\n";
    auto calc = [&](int call) {
        return R"({"call":)" + std::to_string(call) +
               R"(,"export":"NXCALC","thread":1,"us":1,"calculation":2,"args":{)" + status + "}}\n";
    };
    // This gets past the reader, unlike the one-character text of the earlier test, because a text
    // marked cut holds the full TEXT_LIMIT characters. The replay itself then has to deal with a
    // length of 2147483647.
    std::string long_name = R"({"call":3,"export":"NXCOMP","thread":1,"us":1,"args":{"branch_name":{"len":2147483647,)"
                            R"("cut":true,"text":")" +
                            std::string(nx::recording::TEXT_LIMIT, 'B') +
                            R"("},"power":{"in":0,"out":0},"status":{"in":0,"out":1}}})" + "\n";
    struct Case {
        const char* what;
        std::string calls;
        bool refused;
    };
    // The first 15 characters of the upward path are "../../../victim", the folder without the
    // file. Calculations are numbered 2 or 3 depending on whether MEMRES comes before them.
    std::vector<Case> cases = {
        {"a file up and out", nxini(1, "/recorded", up) + calc(2), false},
        {"a file up and out, resident", nxini(1, "/recorded", up) + memres + calc(3), false},
        {"a file named whole", nxini(1, "/recorded", victim + "/FIELD.TNT") + calc(2), false},
        {"a folder up and out", nxini(1, "/recorded/" + up.substr(0, 15), "FIELD.TNT") + calc(2), false},
        {"a folder elsewhere, resident", nxini(1, victim, "FIELD.TNT") + memres + calc(3), false},
        {"a length beyond its text", nxini(1, "/recorded", "FIELD.TNT") + memres + long_name, false},
        {"a file named \"..\"", nxini(1, "/recorded", "..") + calc(2), true},
        {"a file whose files would go beside the folder", nxini(1, "/recorded", "FT") + calc(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string rec = dir.file("rec");
        // The folder is used again by each case, so what the last one left is removed first.
        std::filesystem::remove_all(rec);
        std::filesystem::create_directories(rec + "/model");
        // The recording holds its own copy of the model, so a replay has one to work on without
        // touching the outside file.
        write_file(rec + "/model/FIELD.TNT", model);
        write_file(rec + "/calls.jsonl", HEADER + "\n" + c.calls);
        // What the library is given on replay, recorded in its turn.
        std::string again = dir.file("again");
        std::filesystem::remove_all(again);
        ASSERT_TRUE(nx::record::start(again.c_str()));
        // --out fixes where the scratch folder lies. Elsewhere, three folders up would not lead to
        // the outside model and the upward paths would test nothing.
        std::vector<const char*> argv = {"replay", rec.c_str(), "--out", out.c_str()};
        std::ostringstream replay_out, error;
        int replayed = replay(4, argv.data(), replay_out, error);
        nx::record::stop();
        // Holds in both directions: a case to be refused must be, and any other must run, whether
        // or not it then differs from its recording.
        EXPECT_EQ(replayed == REPLAY_BAD_INPUT, c.refused) << replay_out.str() << error.str();
        if (c.refused) {
            // Tells this refusal from other bad input, such as a mistake in the JSON built above,
            // which would give the same status.
            EXPECT_NE(error.str().find("whose files the replay cannot keep in its own folder"), std::string::npos)
                << error.str();
        }
        // Nothing was written beside the model of the user's.
        EXPECT_EQ(read_file(victim + "/FIELD.TNT"), model);
        EXPECT_TRUE(std::filesystem::last_write_time(victim + "/FIELD.TNT") == untouched);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(victim), std::filesystem::directory_iterator()), 1);
        std::string given = read_file(again + "/calls.jsonl");
        // The recorded length would show up here if the replay had passed it on instead of the
        // length of the text it holds.
        EXPECT_EQ(given.find("\"len\":2147483647"), std::string::npos);
        // Likewise the outside folder's path, had it reached the library as recorded.
        EXPECT_EQ(given.find(victim), std::string::npos);
    }
}

TEST(Recording, CutShortIsReplayedUpToItsLastCompleteCall) {
    nx::test::TempDir dir;
    // Killed while writing its third line.
    write_file(dir.file("calls.jsonl"), HEADER + "\n" + NETID + "\n" + NETID.substr(0, 40));
    // Only the first 40 characters of the third line exist, with no line break. An unfinished last
    // line is dropped and noted, whereas a header cut short is refused, as there is then no call
    // to replay.
    Recording recording = read_recording(dir.path());
    EXPECT_TRUE(recording.cut_short);
    EXPECT_EQ(recording.last_call(), 1);

    std::vector<const char*> argv = {"replay", dir.path().c_str()};
    std::ostringstream out, error;
    // Ending early does not count as a difference: call 1 is replayed and agrees, and the stop is
    // reported in the output only.
    EXPECT_EQ(replay(2, argv.data(), out, error), REPLAY_SAME) << out.str() << error.str();
    EXPECT_NE(out.str().find("recording stops at call 1: line 3 is cut short"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("no difference"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace nxcouple
