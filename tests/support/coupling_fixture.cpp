// The fixture of the tests that couple through the exports. Portable code.
#include "support/coupling_fixture.h"

#include <cstring>

#include "nxlink.h"
#include "platform/platform.h"

namespace nx::test {

namespace {

// Wraps the exported NX calls for the tests, passing each text with its explicit length and
// turning status arguments into return values. TearDown ends the coupling first and only then
// resets the engine path and the two properties, ignoring the statuses.
int32_t length_of(const std::string& text) { return static_cast<int32_t>(text.size()); }

}  // namespace

void CouplingTest::TearDown() {
    int32_t status = 0;
    ::NXEND(&status);
    use_engine("");
    set_memory_resident(0.0f);
    set_time_limit(0.0f);
}

void CouplingTest::use_engine(const std::string& path) {
    int32_t status = 0;
    ::NXSETENGINEPATH(path.c_str(), length_of(path), &status);
}

void CouplingTest::set_property(const char* name, float value) {
    int32_t status = 0;
    ::NXSETPROPS(name, static_cast<int32_t>(std::strlen(name)), &value, &status);
}

int32_t CouplingTest::start(const std::string& folder, const std::string& file) {
    // A copy, because the call is given a pointer to writable characters and folder is const.
    std::string directory = folder;
    int32_t status = 999;
    ::NXINI(directory.data(), length_of(directory), file.c_str(), length_of(file), &status);
    return status;
}

int32_t CouplingTest::calculate() {
    // Starts nonzero, so a call that left it alone would not look like success.
    int32_t status = 9;
    ::NXCALC(&status);
    return status;
}

int32_t CouplingTest::tap_of(const char* name, int32_t type) {
    int32_t network = 1001, id = 0, status = 9;
    ::NXTAPID(name, static_cast<int32_t>(std::strlen(name)), &type, &network, &id, &status);
    return status == 0 ? id : 0;
}

int32_t CouplingTest::branch_index(const char* name) {
    int32_t id = tap_of(name, 1);
    // Branch ids count from 1001, so id 1003 is position 3.
    return id != 0 ? id - 1000 : 0;
}

std::string CouplingTest::example_model() {
    return read_file(example_network_dir() + platform::DIRECTORY_SEPARATOR + "FIELD.TNT");
}

}  // namespace nx::test
