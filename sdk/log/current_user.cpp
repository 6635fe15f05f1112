#include <unistd.h>

#include "log/event_record.h"

namespace orva::eventlog {

// Pending: the name comes from the user database once it can be asked by uid.
std::string CurrentUser() { return getuid() == 0 ? "admin" : ""; }

}  // namespace orva::eventlog
