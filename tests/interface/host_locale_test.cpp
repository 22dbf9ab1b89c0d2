// A host that sets a number locale with a decimal comma for its whole process,
// as GUI toolkits do: the engine is given the same files, byte for byte, and
// the host the same answers as in the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child/child_program.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "support/environment.h"
#include "support/test_support.h"
#include "support/wait_modes.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

bool decimal_comma() {
    const std::lconv* numbers = std::localeconv();
    return numbers != nullptr && numbers->decimal_point != nullptr && numbers->decimal_point[0] == ',';
}

// A German locale for the whole process while it lives, the C locale again at
// the end. Where the machine lacks it (POSIX), it is generated into a folder of
// the test's own and found through LOCPATH.
class DecimalCommaLocale {
public:
    explicit DecimalCommaLocale(const test::TempDir& dir) {
#if defined(_WIN32)
        (void)dir;
        if (std::setlocale(LC_ALL, "German") == nullptr) why_not_ = "the system has no \"German\" locale";
#else
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            std::string folder = dir.file("locales");
            fs::create_directories(folder);
            std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
            // localedef warns, and says so in its status, about data it still compiles.
            if (std::system(command.c_str()) == -1) { /* judged by the setlocale below */
            }
            path_.emplace("LOCPATH", folder);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
                why_not_ = "de_DE.UTF-8 is neither installed nor can localedef make it (package locales)";
        }
#endif
        if (why_not_.empty() && !decimal_comma()) why_not_ = "the German locale has no decimal comma here";
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // Empty when the locale is in force.
    const std::string& why_not() const { return why_not_; }

private:
    std::string why_not_;
    std::optional<test::EnvironmentSetting> path_;
};

// What a host set and got.
struct Coupling {
    std::map<std::string, std::string> engine_inputs;  // file name: bytes, as the engine found them
    std::vector<double> answers;                       // NXGET of every tap, every value
    int32_t status = -1;                               // of the calculation with the stand-in engine
};

void use_engine(const std::string& engine) {
    int32_t status = 0;
    NXSETENGINEPATH(engine.c_str(), int32_t(engine.size()), &status);
}

// Fractional values of every kind the wells' keyword lines carry.
void set_boundary_conditions() {
    struct Well {
        const char* name;
        double slot[18];
    } wells[] = {
        // W1: pressure and temperature; W2: rates; W4: densities and contents by volume.
        {"W1", {0, 0, 6.5e6 + 0.25, 343.65}},
        {"W2", {0, 0, 0, 0, 1.25, 0.0125, 0.0025}},
        {"W4", {0, 0, 0, 0, 0, 0, 0, 0.95, 812.5, 1012.5, 0, 0, 0, 0, 0.035, 0.0025, 0.0125}},
    };
    for (Well& well : wells) {
        int32_t type = 3, network = 1001, tap = 0, status = 9;
        NXTAPID(well.name, int32_t(std::strlen(well.name)), &type, &network, &tap, &status);
        ASSERT_EQ(status, 0) << well.name;
        double* v = well.slot;
        double moles[50] = {}, masses[50] = {};
        NXSET(&tap, &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14],
              &v[15], &v[16], &v[17], moles, masses, &status);
        EXPECT_EQ(status, 0) << well.name;
    }
}

std::vector<double> every_answer() {
    std::vector<double> answers;
    auto get = [&](int32_t tap) {
        double v[22] = {}, masses[50] = {}, moles[50] = {};
        int32_t status = 9;
        NXGET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
              &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20], &v[21], masses, moles, &status);
        answers.push_back(status);
        answers.insert(answers.end(), std::begin(v), std::end(v));
        answers.insert(answers.end(), std::begin(masses), std::end(masses));
        answers.insert(answers.end(), std::begin(moles), std::end(moles));
    };
    for (int32_t k = 1; k <= branch_list().count; ++k) {
        get(1000 + k);
        get(2000 + k);
    }
    for (int32_t k = 1; k <= well_list().count; ++k) get(3000 + k);
    for (int32_t k = 1; k <= node_list().count; ++k) get(4000 + k);
    return answers;
}

// One coupling of the example: the child engine keeps what it was given, then
// the stand-in engine solves the same boundary conditions.
Coupling couple(const test::TempDir& dir, const std::string& keeping) {
    Coupling result;
    test::write_file(dir.file("engine-control.txt"), "keep " + keeping + "\nsilent\n");
    use_engine(test::child_program());
    std::string directory = dir.path();
    int32_t status = 999;
    NXINI(directory.data(), int32_t(directory.size()), "FIELD.TNT", 9, &status);
    set_boundary_conditions();
    NXCALC(&status);
    // The files the library writes for the engine: the model text file with
    // the coupling's lines, the branches' keyword files.
    for (const auto& entry : fs::directory_iterator(dir.file(keeping))) {
        std::string name = entry.path().filename().string();
        if (name == "FIELD.TNT" || entry.path().extension() == ".U2P")
            result.engine_inputs[name] = test::read_file(entry.path().string());
    }

    use_engine(test::standin_engine());
    set_boundary_conditions();
    NXCALC(&result.status);
    result.answers = every_answer();
    NXEND(&status);
    use_engine("");
    return result;
}

// Nothing here is about waiting: the fast waits only keep it short.
class HostLocale : public ::testing::Test {
protected:
    HostLocale() { test::use_wait_mode(test::WaitMode::fast); }
    ~HostLocale() override { test::restore_wait_mode(); }
};

TEST_F(HostLocale, DecimalCommaChangesNeitherTheEnginesFilesNorTheAnswers) {
    test::TempDir dir;
    const std::string model =
        test::read_file(test::example_network_dir() + platform::DIRECTORY_SEPARATOR + "FIELD.TNT");
    ASSERT_FALSE(model.empty());
    test::write_file(dir.file("FIELD.TNT"), model);

    Coupling in_c = couple(dir, "in-C");
    ASSERT_EQ(in_c.status, 0);
    Coupling with_comma;
    {
        DecimalCommaLocale german(dir);
        if (!german.why_not().empty()) GTEST_SKIP() << german.why_not();
        with_comma = couple(dir, "with-comma");
    }

    // The model text file with the coupling's lines and each branch's keyword file.
    ASSERT_TRUE(in_c.engine_inputs.count("FIELD.TNT"));
    EXPECT_NE(in_c.engine_inputs["FIELD.TNT"], model);
    EXPECT_TRUE(in_c.engine_inputs.count("B-W4.U2P"));
    ASSERT_EQ(with_comma.engine_inputs.size(), in_c.engine_inputs.size());
    for (const auto& [name, bytes] : in_c.engine_inputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(with_comma.engine_inputs[name], bytes);
    }
    EXPECT_EQ(with_comma.status, 0);
    EXPECT_EQ(with_comma.answers, in_c.answers);
}

}  // namespace
}  // namespace nx
