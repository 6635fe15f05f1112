// The MTU around the flash work: a jumbo MTU of "eth0" is lowered to 1500
// on the live interface for the run and set back at its end. The recorded
// "eth0_mtu" is never written here, so a run cut short (a crash, a power
// cut) leaves the user's setting as it was.
#pragma once

#include "run_state.h"

namespace updt {

// With "supportMTU" = "yes" and an "eth0_mtu" other than "1500": sets 1500
// live, the way the MTU service does (only a gigabit link carries a jumbo
// MTU), and remembers the recorded value when it did.
void LowerMtuForFlash(RunState &state);

// Sets the remembered value back on the live interface, the same way.
void RestoreMtu(RunState &state);

}  // namespace updt
