// The file operations in force: the platform's own, or a table a test installed.
// Portable code.
#include "platform/platform.h"

namespace nx::platform {

static const FileOperations* operations_in_force = nullptr;
static FileOperations replacement_operations;

const FileOperations& file_operations() {
    return operations_in_force != nullptr ? *operations_in_force : native_file_operations();
}

void set_file_operations(const FileOperations& operations) {
    replacement_operations = operations;
    operations_in_force = &replacement_operations;
}

void reset_file_operations() { operations_in_force = nullptr; }

}  // namespace nx::platform
