// The two ways the library waits, switched for the tests. Portable code.
#include "support/wait_modes.h"

#include "config/configuration.h"
#include "nxlink.h"

namespace nx::test {

void use_wait_mode(WaitMode mode) {
    float value = mode == WaitMode::fast ? 1.0f : 0.0f;
    int32_t status = 0;
    ::NXSETPROPS("FASTWAIT", 8, &value, &status);
}

void restore_wait_mode() { config::set_fast_waits(config::fast_waits_at_load()); }

std::string wait_mode_name(const ::testing::TestParamInfo<WaitMode>& info) {
    return info.param == WaitMode::fast ? "fast" : "polls";
}

}  // namespace nx::test
