// Stand-ins for the steps that other modules provide. Each changes nothing
// and returns what the kernel state of a simulated appliance orders with
// the key "seam.<name>" (0 when absent, and always 0 on a real appliance),
// so that the run's branches around them can be tested; void steps only
// return. Delete a stand-in when its module lands.
#include "seams.h"

#include <string>

#include "platform/sim_state.h"

namespace updt {

namespace {

int Answer(const char *name) {
  orva::platform::SimState state;
  if (!state.Load()) return 0;
  return static_cast<int>(state.GetNumber(std::string("seam.") + name, 0));
}

}  // namespace

// Replaced by the file-service fix-ups.
int AddFtpUserGroup() { return Answer("AddFtpUserGroup"); }

}  // namespace updt
