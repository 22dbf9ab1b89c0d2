// The model folder's lock. Portable code: the lock itself is the platform's.
#include "model/model_lock.h"

#include "config/model_files.h"
#include "platform/platform.h"

namespace nx {

namespace {

struct HeldLock {
    Record file;  // blank: none
    platform::LockHandle handle = platform::NO_LOCK;
};

// The lock of the model in use and, while the coupling moves to another
// folder, the one of the folder it leaves.
HeldLock current_lock;
HeldLock earlier_lock;

void release(HeldLock& lock) {
    char path[RECORD_LENGTH + 1];
    platform::release_lock(to_c_string(lock.file, path, sizeof path) ? path : "", lock.handle);
    lock = HeldLock{};
}

}  // namespace

ModelLockClaim claim_model_lock() {
    const Record& file = model_files(COUPLED_NETWORK).lock_file;
    if (!file.is_blank() && current_lock.handle != platform::NO_LOCK && current_lock.file.same_as(file))
        return ModelLockClaim::granted;
    HeldLock claimed;
    claimed.file = file;
    // A model without a folder has nothing to lock.
    platform::LockOutcome outcome = platform::LockOutcome::held;
    char path[RECORD_LENGTH + 1];
    if (!file.is_blank())
        outcome = to_c_string(file, path, sizeof path) ? platform::take_lock(path, claimed.handle)
                                                       : platform::LockOutcome::unavailable;
    // The lock before is kept until the model it guards has been released.
    release(earlier_lock);
    earlier_lock = current_lock;
    current_lock = claimed.handle != platform::NO_LOCK ? claimed : HeldLock{};
    if (outcome == platform::LockOutcome::taken) return ModelLockClaim::taken;
    return outcome == platform::LockOutcome::held ? ModelLockClaim::granted : ModelLockClaim::unavailable;
}

void release_earlier_model_lock() { release(earlier_lock); }

void release_model_locks() {
    release(earlier_lock);
    release(current_lock);
}

}  // namespace nx
