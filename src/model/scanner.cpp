// The network model scanner. Portable code.
#include "model/scanner.h"

namespace nx {

void COLLECT_WELL_NAMES() {
    // The model files are not scanned yet: the lists stay empty.
}

}  // namespace nx
