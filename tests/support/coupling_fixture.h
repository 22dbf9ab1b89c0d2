// The fixture of the tests that couple through the exports, as a host does: a
// folder of its own, the host's calls, and at the end the coupling ended and
// every setting as the tests found it. Portable code.
#pragma once

#include <cstdint>
#include <string>

#include "support/test_support.h"
#include "support/wait_modes.h"

namespace nx::test {

// Runs in the wait mode of its parameter: a suite that derives from it is
// instantiated with every_wait_mode (tests of waiting) or fast_wait_mode.
// TearDown ends the coupling (NXEND) in that mode while the suite's folders
// are still there, then leaves no engine path, no memory-resident engine and
// no time limit, so that the next test, in the same process too, starts as a
// host's first coupling does. A suite's own TearDown calls it last.
class CouplingTest : public InEachWaitMode {
protected:
    void TearDown() override;

    // NXSETENGINEPATH with the path ("" for none).
    static void use_engine(const std::string& path);
    // NXSETPROPS with the name and the value.
    static void set_property(const char* name, float value);
    static void set_memory_resident(float count) { set_property("MEMRES", count); }
    static void set_time_limit(float seconds) { set_property("TIMEOUT", seconds); }
    // NXINI with the texts taken whole (status 999 on entry); NXINI's status.
    static int32_t start(const std::string& folder, const std::string& file);
    // NXCALC's status.
    static int32_t calculate();
    // NXTAPID's id of the tap of that name and type; 0 when there is none.
    static int32_t tap_of(const char* name, int32_t type);
    // The position of the branch in the branch list; 0 when there is none.
    static int32_t branch_index(const char* name);
    // The bundled example network's model text file, as it is bundled.
    static std::string example_model();

    TempDir dir_;
};

}  // namespace nx::test
