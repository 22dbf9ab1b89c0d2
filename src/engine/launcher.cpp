// The application launcher. Portable code: processes are started through the
// platform layer.
#include "engine/launcher.h"

#include "interface/state.h"

namespace nx {

LaunchSlot LAUNCH_SLOTS[LAUNCH_SLOT_COUNT];
std::atomic<int32_t> LAUNCH_BUSY{FLAG_FALSE};

void LAUNCHER_THREAD(int32_t slot) {
    // Requests are not served yet: the thread idles as it waits for work.
    (void)slot;
    for (;;) platform::sleep_milliseconds(100);
}

}  // namespace nx
