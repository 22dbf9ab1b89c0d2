// The lock that keeps a model folder to one coupling: two hosts on one folder
// would delete and overwrite each other's files (the backup, the mark, the
// keyword and profile files) without a word. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

enum class ModelLockClaim {
    granted,     // this process holds the folder's lock (or the model has no folder to lock)
    taken,       // another coupling holds it: the model must not be taken up
    unavailable  // the lock cannot be had on this folder; the model is taken up unguarded
};

// Claims the lock of the coupled network's model folder, as model_files names
// it now. The lock held before stays held until release_earlier_model_lock, so
// that the model before is put back and its backup deleted while no other
// coupling can take its folder.
ModelLockClaim claim_model_lock();
// Lets go of every lock but the one claimed last.
void release_earlier_model_lock();
// Lets go of every lock (at the end of the coupling, and in tests).
void release_model_locks();

}  // namespace nx
