// The last error as log lines show it ("orvaerr=0x%04X").
#pragma once

#include "orva/err.h"

namespace orva::err {

inline unsigned LastCode() { return static_cast<unsigned>(VRELErrGet()); }

}  // namespace orva::err
