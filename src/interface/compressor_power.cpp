// NXCOMP. Portable code.
#include "interface/compressor_power.h"

#include "config/configuration.h"
#include "interface/tap_ids.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "util/host_status.h"
#include "util/units.h"

namespace nx {

void NXCOMP(TextView branch_name, double& power, int32_t& status) {
    int32_t id = 0;
    NXTAPID(branch_name, 1, id, status);
    // A branch's id lies 1000 above its index in the branch list, so id 1003 gives branch 3.
    int32_t branch = id - 1000;
    if (status != STATUS_DONE || !branch_list().holds(branch)) {
        power = 0.0;
        status = STATUS_NOT_DONE;
        return;
    }
    // Horsepower over horsepower per kilowatt gives kilowatts, then watts: 100 hp comes out near
    // 74,570 W.
    power = static_cast<double>(plot_case(branch).value * units::WATTS_PER_KILOWATT / units::HORSEPOWER_PER_KILOWATT);
    status = STATUS_DONE;
}

}  // namespace nx
