// The frame of every request the emulated kernel answers: the state file is
// loaded under its lock, an ordered "fault.request.NAME=E" fails the request
// once with errno E (the key is then removed), otherwise body(state) runs
// (0 or an errno), and the state is written back.
#pragma once

#include <cerrno>
#include <string>

#include "platform/sim_state.h"

namespace orva::platform {

// 0, or -1 with errno set; ENOTTY when the root holds no kernel state, as a
// kernel answers a request it does not know.
template <typename Body>
int EmulatedRequest(const char *name, Body body) {
  SimState state;
  if (!state.Load()) {
    errno = ENOTTY;
    return -1;
  }
  std::string faultKey = std::string("fault.request.") + name;
  int err = 0;
  if (long long injected = state.GetNumber(faultKey, 0); injected != 0) {
    state.Erase(faultKey);
    err = static_cast<int>(injected);
  } else {
    err = body(state);
  }
  if (state.Save() != 0 && err == 0) err = EIO;
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

}  // namespace orva::platform
