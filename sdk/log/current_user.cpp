#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "err/kept_error.h"
#include "log/event_record.h"
#include "orva/user.h"
#include "orva/user_ops.h"
#include "sys/file_stamp.h"
#include "sys/root.h"

namespace orva::eventlog {

namespace {

// The effective user's name as the user database last gave it, with the
// identity of the account file it came from: looking it up opens the user
// store, which costs far more than the event itself, and the name changes
// only when that file does.
struct KnownUser {
  bool known = false;
  uid_t uid = 0;
  std::string passwd;  // the file's real path (the system root may change)
  sys::FileStamp stamp;
  std::string name;
};
KnownUser gKnown;  // process-wide, like the last-error record

std::string NameOfEffectiveUser() {
  const uid_t uid = geteuid();
  const std::string path = sys::RootPath(SZF_PASSWD);
  struct stat st {};
  const bool stamped = stat(path.c_str(), &st) == 0;
  if (stamped && gKnown.known && gKnown.uid == uid && gKnown.passwd == path &&
      gKnown.stamp == sys::FileStamp::Of(st)) {
    return gKnown.name;
  }
  std::string name;
  err::KeptError outcome;  // an unknown user is no failure of the event
  ORVAUSER *user = nullptr;
  if (ORVAUserGetByUid(static_cast<int>(uid), &user) == 0 && user->szName != nullptr) name = user->szName;
  ORVAUserFree(user);
  outcome.Restore();
  gKnown = KnownUser{stamped && sys::FileStamp::Settled(st), uid, path, sys::FileStamp::Of(st), name};
  return name;
}

}  // namespace

std::string CurrentUser() {
  // The web pages name the signed-in user so. A set-user-id or
  // set-group-id program does not take it from whoever started it.
  const char *given = secure_getenv("USERNAME");
  std::string name = given != nullptr ? given : NameOfEffectiveUser();
  return name == "root" ? "admin" : name;
}

}  // namespace orva::eventlog
