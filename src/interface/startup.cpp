// One-time start-up, the configuration setters and NXINI. Portable code.
#include "interface/startup.h"

#include "engine/launcher.h"
#include "interface/state.h"
#include "interface/worker.h"
#include "platform/platform.h"

namespace nx {

namespace {
intptr_t worker_thread = 0;
}  // namespace

void RESET_STATE() {
    REQUEST_SLOTS[0].store(FLAG_FALSE);
    WELL_LIST.count = 0;
    BRANCH_LIST.count = 0;
    NODE_LIST.count = 0;
    for (WellEntry& well : WELL_LIST.entries) {
        well.name.clear();
        well.file.clear();
    }
    for (BranchEntry& branch : BRANCH_LIST.entries) branch.name.clear();
    for (NodeEntry& node : NODE_LIST.entries) node.name.clear();
    LAUNCH_BUSY.store(FLAG_FALSE);
    for (LaunchSlot& slot : LAUNCH_SLOTS) {
        slot.program.clear();
        slot.arguments.clear();
    }
}

void START_THREADS() {
    worker_thread = platform::start_thread(CALC_WORKER, 0);
    launch_slot(ENGINE_LAUNCH_SLOT).thread.store(platform::start_thread(LAUNCHER_THREAD, ENGINE_LAUNCH_SLOT));
    launch_slot(ENGINE_LAUNCH_SLOT + 1).thread.store(platform::start_thread(LAUNCHER_THREAD, ENGINE_LAUNCH_SLOT + 1));
    for (int32_t k = 1; k <= LAUNCH_SLOT_COUNT; ++k) {
        REQUEST_SLOTS[k].store(FLAG_FALSE);
        LaunchSlot& slot = launch_slot(k);
        slot.running.store(FLAG_FALSE);
        slot.posted.store(FLAG_FALSE);
        slot.process.store(0);
    }
    model_path(1).clear();
}

void NXFIRSTINI() {
    if (!is_set(INITIALISED)) {
        RESET_STATE();
        START_THREADS();
    }
    INITIALISED = FLAG_TRUE;
}

void NXSETPROPS(TextView property, const float& value) { (void)property, (void)value; }
void NXSETENGINEPATH(TextView path) { (void)path; }
void NXSETNETMODEL(TextView path) { (void)path; }

void NXINI(char* directory, int32_t directory_length, TextView file, int32_t& status) {
    (void)directory, (void)directory_length, (void)file;
    if (!is_set(INITIALISED)) NXFIRSTINI();
    RESET_STATE();
    status = 0;
    post_calculation(status);
}

}  // namespace nx
