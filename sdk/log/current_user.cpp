#include <unistd.h>

#include "log/event_record.h"
#include "orva/user_ops.h"

namespace orva::eventlog {

std::string CurrentUser() {
  ORVAUSER *user = nullptr;
  std::string name;
  if (ORVAUserGetByUid(static_cast<int>(getuid()), &user) == 0 && user->szName != nullptr) name = user->szName;
  ORVAUserFree(user);
  return name == "root" ? "admin" : name;
}

}  // namespace orva::eventlog
