// The recording of a coupling: its folder, the line of each call, the files
// of each calculation, and nothing at all when no recording is asked for.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "nxlink.h"
#include "record/recorder.h"
#include "support/recorded_file.h"
#include "support/test_support.h"
#include "support/wait_modes.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The text with the whole number after each "key": left out.
std::string without_values(std::string text, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        std::string mark = "\"" + key + "\":";
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
            size_t end = at + mark.size();
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                ++end;
            text.erase(at + mark.size(), end - at - mark.size());
            at += mark.size();
        }
    }
    return text;
}

// Every file under the folder, by its path relative to it, with its bytes.
std::vector<std::pair<std::string, std::string>> files_under(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.emplace_back(fs::relative(entry.path(), folder).generic_string(),
                               test::read_file(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

// Copies the bundled example into the folder and couples it: NXINI, one
// calculation with a boundary condition, NXEND; resident when asked.
void couple_example(const std::string& folder, bool resident) {
    fs::create_directories(folder);
    fs::copy_file(test::example_network_dir() + "/FIELD.TNT", folder + "/FIELD.TNT",
                  fs::copy_options::overwrite_existing);
    int32_t status = 0;
    std::string engine = test::standin_engine();
    NXSETENGINEPATH(engine.c_str(), int32_t(engine.size()), &status);
    std::string directory = folder;
    status = 999;
    NXINI(directory.data(), int32_t(directory.size()), "FIELD.TNT", 9, &status);
    if (resident) {
        float count = 3.0f;
        NXSETPROPS("MEMRES", 6, &count, &status);
    }
    int32_t type = 3, network = 1001, well = 0;
    NXTAPID("W1", 2, &type, &network, &well, &status);
    double v[17] = {}, fractions[2][50] = {};
    v[3] = 1.75;  // gas rate, sm3/s
    NXSET(&well, &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14],
          &v[15], &v[16], fractions[0], fractions[1], &status);
    NXCALC(&status);
    NXEND(&status);
}

class Recorder : public ::testing::Test {
protected:
    Recorder() { test::use_wait_mode(test::WaitMode::fast); }
    ~Recorder() override {
        record::stop();
        test::restore_wait_mode();
    }
    std::string calls() const { return test::read_file(std::string(record::folder()) + "/calls.jsonl"); }
    test::TempDir dir_;
};

TEST_F(Recorder, WritesNothingWhenNotAsked) {
    ASSERT_FALSE(record::active());
    couple_example(dir_.file("model"), false);
    // The coupling's own files, and no folder or calls file of a recording.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_.path())) {
        EXPECT_NE(entry.path().filename(), "calls.jsonl");
        if (entry.is_directory()) {
            EXPECT_EQ(entry.path().filename(), "model");
        }
    }
    EXPECT_FALSE(fs::exists("calls.jsonl"));
}

TEST_F(Recorder, MakesItsFolderForTheUserAloneAndNeverWritesIntoAnExistingOne) {
    test::MessageRecorder messages;
    std::string asked = dir_.file("rec");
    ASSERT_TRUE(record::start(asked.c_str()));
    EXPECT_EQ(std::string(record::folder()), asked);
    int32_t id = 0, status = 0;
    NXNETID("net", 3, &id, &status);
    record::stop();
    std::string first = test::read_file(asked + "/calls.jsonl");
    ASSERT_EQ(lines_of(first).size(), 2u);

    // Asked again: the first free numbered folder beside it, named in the log.
    ASSERT_TRUE(record::start(asked.c_str()));
    EXPECT_EQ(std::string(record::folder()), asked + "-2");
    EXPECT_EQ(messages.count_starting_with("Recording the coupling into " + asked + "-2"), 1);
    NXNETID("net", 3, &id, &status);
    record::stop();
    EXPECT_EQ(test::read_file(asked + "/calls.jsonl"), first);
#if !defined(_WIN32)
    EXPECT_EQ(fs::status(asked).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(asked + "/calls.jsonl").permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif

    // A folder that cannot be made: a warning, and the coupling goes on unrecorded.
    EXPECT_FALSE(record::start(dir_.file("missing/rec").c_str()));
    EXPECT_FALSE(record::active());
    EXPECT_EQ(messages.count_starting_with("WARNING : No recording: its folder cannot be made: "), 1);
}

// Whatever stands at the folder's name, a link that leads nowhere too, the
// recording goes into the first free numbered folder beside it.
TEST_F(Recorder, TakesTheNextNumberedFolderWhateverStandsAtTheName) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    std::vector<Case> cases = {
        {"a file", [](const std::string& name) { test::write_file(name, "mine"); }},
#if !defined(_WIN32)
        {"a link that leads nowhere", [&](const std::string& name) { fs::create_symlink(dir_.file("nowhere"), name); }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string asked = dir_.file(std::string("rec-") + c.what);
        c.plant(asked);
        ASSERT_TRUE(record::start(asked.c_str()));
        EXPECT_EQ(std::string(record::folder()), asked + "-2");
        record::stop();
        EXPECT_FALSE(fs::exists(dir_.file("nowhere")));
    }
}

// A folder named relative to the current one is taken as it was then: a host
// that moves to another folder keeps recording into it.
TEST_F(Recorder, TakesARelativeFolderAsTheCurrentOneWasAtTheStart) {
    fs::path before = fs::current_path();
    fs::create_directories(dir_.file("host"));
    fs::current_path(dir_.file("host"));
    bool started = record::start("rec");
    fs::current_path(dir_.path());
    ASSERT_TRUE(started);
    std::string rec = dir_.file("host") + "/rec";
    EXPECT_TRUE(fs::equivalent(record::folder(), rec));
    couple_example(dir_.file("model"), false);
    fs::current_path(before);
    EXPECT_TRUE(test::recorded_file(rec, 2, recording::ANSWER_FOLDER, "FIELD.PNS"));
    EXPECT_FALSE(fs::exists(dir_.file("rec")));
}

TEST_F(Recorder, WritesEachCallWithItsValuesGoingInAndComingOut) {
    ASSERT_TRUE(record::start(dir_.file("rec").c_str()));
    // A name field holding a quote, a backslash, a control byte and a byte
    // beyond ASCII, and an id that names nothing: "Not found" comes out.
    char name[12] = {'a', '"', 'b', '\\', 'c', '\x01', '\xe9', ' ', ' ', ' ', ' ', ' '};
    int32_t type = 1, network = 1001, id = 77, status = 5;
    NXTAPNAME(name, 12, &type, &network, &id, &status);
    float nan_with_payload;
    uint32_t bits = 0x7fc00123u;
    std::memcpy(&nan_with_payload, &bits, sizeof bits);
    NXSETPROPS("NOSUCH", 6, &nan_with_payload, nullptr);
    std::vector<std::string> lines = lines_of(calls());
    ASSERT_EQ(lines.size(), 3u);

    EXPECT_NE(lines[0].find("{\"format\":\"nxlink-recording\",\"version\":2,"), std::string::npos) << lines[0];
    EXPECT_EQ(without_values(lines[1], {"thread", "us"}),
              R"({"call":1,"export":"NXTAPNAME","thread":,"us":,"args":{)"
              R"("name":{"len":12,"in":"a\"b\\c\u0001\u00E9     ","out":"Not found   "},)"
              R"("tap_type":{"in":1,"out":1},"network_id":{"in":1001,"out":1001},)"
              R"("tap_id":{"in":77,"out":77},"status":{"in":5,"out":5}}})");
    // A value that is not finite goes as its bits; a null address as null.
    EXPECT_NE(lines[2].find(R"("name":{"len":6,"text":"NOSUCH"},"value":{"in":"0x7FC00123","out":"0x7FC00123"},)"
                            R"("status":null)"),
              std::string::npos)
        << lines[2];
}

class RecordedCalculation : public Recorder, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordedCalculation, KeepsTheFilesAsTheEngineSawThemAndAsTheLibraryReadThem) {
    bool resident = GetParam();
    ASSERT_TRUE(record::start(dir_.file("rec").c_str()));
    std::string model = dir_.file("model");
    couple_example(model, resident);
    std::string rec = record::folder();

    // The model as NXINI found it.
    EXPECT_EQ(test::read_file(rec + "/model/FIELD.TNT"), test::read_file(test::example_network_dir() + "/FIELD.TNT"));
    // The second calculation (NXCALC's): the model text file with the well's
    // line, a keyword file per branch, and a resident engine's command file.
    auto given = [&](const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(test::recorded_file(rec, 2, recording::GIVEN_FOLDER, name, &bytes)) << name;
        return bytes;
    };
    EXPECT_NE(given("FIELD.TNT").find("source name=W1 GAS SM3/SEC ="), std::string::npos);
    EXPECT_NE(given("B-W1.U2P").find("plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)"), std::string::npos);
    EXPECT_EQ(test::recorded_file(rec, 2, recording::GIVEN_FOLDER, "FIELD.CMD"), resident);
    if (resident) {
        EXPECT_NE(given("FIELD.CMD").find(" RUNNET "), std::string::npos);
    }
    // Its answer as the library read it, which is what the engine left.
    std::string pns, plc;
    EXPECT_TRUE(test::recorded_file(rec, 2, recording::ANSWER_FOLDER, "FIELD.PNS", &pns));
    EXPECT_EQ(pns, test::read_file(model + "/FIELD.PNS"));
    EXPECT_TRUE(test::recorded_file(rec, 2, recording::ANSWER_FOLDER, "EXPORT.PLC", &plc));
    EXPECT_EQ(plc, test::read_file(model + "/EXPORT.PLC"));
    EXPECT_TRUE(test::recorded_file(rec, 2, recording::ANSWER_FOLDER, "FIELD.LOG"));
    // The keyword files did not change since NXINI's calculation: stored once.
    std::vector<std::string> index = lines_of(test::read_file(rec + "/contents.tsv"));
    auto where = [&](int32_t calculation, const std::string& name) {
        std::string start = std::to_string(calculation) + "\tgiven\t";
        for (const std::string& line : index)
            if (line.compare(0, start.size(), start) == 0 && line.substr(line.rfind('\t') + 1) == name)
                return line.substr(start.size());
        return std::string("none");
    };
    EXPECT_EQ(where(2, "B-W1.U2P"), where(1, "B-W1.U2P"));
    EXPECT_NE(where(2, "FIELD.TNT"), where(1, "FIELD.TNT"));
    EXPECT_NE(where(1, "B-W1.U2P"), "none");

    std::vector<std::string> lines = lines_of(calls());
    ASSERT_EQ(lines.size(), resident ? 8u : 7u);
    EXPECT_NE(lines[2].find("\"export\":\"NXINI\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"calculation\":1,"), std::string::npos);
    EXPECT_NE(lines[2].find("\"model\":{\"path\":"), std::string::npos);
    EXPECT_NE(lines[1].find("\"engine_found\":true"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, RecordedCalculation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "resident" : "batch"; });

// What differs between two recordings of one coupling but the times, and the
// wait mode the header names.
std::string without_times(std::string calls) {
    for (const char* mode : {"\"fast_waits\":true", "\"fast_waits\":false"})
        for (size_t at = calls.find(mode); at != std::string::npos; at = calls.find(mode))
            calls.erase(at, std::strlen(mode));
    return without_values(calls, {"us", "started_utc"});
}

TEST(RecordingInEitherWaitMode, IsTheSameApartFromTheTimes) {
    test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> recorded[2];
    std::string calls[2];
    // A first coupling unrecorded, so that both recordings start from the same
    // settings; then one in each mode, in the same model folder, whose paths
    // are in the recording.
    for (int pass = 0; pass < 3; ++pass) {
        bool fast = pass != 1;
        SCOPED_TRACE(fast ? "fast waits" : "fixed polls");
        test::use_wait_mode(fast ? test::WaitMode::fast : test::WaitMode::polls);
        fs::remove_all(dir.file("model"));
        std::string rec = dir.file("rec-" + std::to_string(pass));
        if (pass > 0) {
            ASSERT_TRUE(record::start(rec.c_str()));
        }
        couple_example(dir.file("model"), false);
        record::stop();
        test::restore_wait_mode();
        if (pass == 0) continue;
        calls[pass - 1] = without_times(test::read_file(rec + "/calls.jsonl"));
        fs::remove(rec + "/calls.jsonl");
        recorded[pass - 1] = files_under(rec);
    }
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(recorded[0], recorded[1]);
}

}  // namespace
}  // namespace nx
