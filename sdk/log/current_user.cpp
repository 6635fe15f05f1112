#include <stdlib.h>
#include <unistd.h>

#include "err/kept_error.h"
#include "log/event_record.h"
#include "orva/user_ops.h"

namespace orva::eventlog {

std::string CurrentUser() {
  std::string name;
  // The web pages name the signed-in user so. A set-user-id or
  // set-group-id program does not take it from whoever started it.
  if (const char *given = secure_getenv("USERNAME"); given != nullptr) {
    name = given;
  } else {
    err::KeptError outcome;  // an unknown user is no failure of the event
    ORVAUSER *user = nullptr;
    if (ORVAUserGetByUid(static_cast<int>(geteuid()), &user) == 0 && user->szName != nullptr) name = user->szName;
    ORVAUserFree(user);
    outcome.Restore();
  }
  return name == "root" ? "admin" : name;
}

}  // namespace orva::eventlog
