// One coupling, from NXINI to NXEND: what belongs to it is reset in one
// place, and a calculation after its end is refused. Portable code.
#pragma once

#include <cstdint>

namespace nx {

// Everything that belongs to one coupling back as it was at load: the hand-over
// counts of a resident engine that no longer serves, the lines queued for the
// model text file and the branches (and what was told of them), and the
// memory-resident count. The host's settings (engine path, fast waits, time
// limit) stay. The coupling counts as ended until open_coupling. NXINI calls it
// before it sets its model up, NXEND once the engines are stopped and the
// backups deleted; both with slot 0 held.
void reset_coupling();
// The taps and the answers read for them (solutions, profiles, compressor
// powers) cleared: a new coupling's ids may name other taps. NXINI calls it;
// NXEND leaves the last answers to be read.
void clear_coupling_answers();
// NXINI's coupling is set up: calculations may be asked for again.
void open_coupling();
// True from NXEND until the next NXINI.
bool coupling_ended();

// NXCALC's request: status 2 at once when slot 0 is not free; after NXEND,
// not done at once (status 1, nothing launched, a message to call NXINI
// first); otherwise the request, then 1-second sleeps (with fast waits, woken)
// until the worker gives the slot back, and the calculation's status.
void post_coupled_calculation(int32_t& status);

}  // namespace nx
