/*
 * Makes room for the FTP system accounts and then adds them. AddFtpUserGroup holds every account
 * lock for one transaction while AddFtpAccounts runs. That first renames an ordinary "ftp" group
 * and any ordinary "ftp" or "anonymous" users to free suffixed names through the account store
 * calls, keeping their ids. Only then does it add whichever flat lines are still missing. Free
 * names and existing ids are judged from the flat files alone, and each rename that succeeds
 * writes an event.
 */
#include "ftp_accounts.h"

#include <sys/file.h>

#include <memory>
#include <optional>
#include <string>

#include "account/transaction.h"
#include "err/last_code.h"
#include "file/named_lock.h"
#include "flat_accounts.h"
#include "orva/err.h"
#include "orva/event_log.h"
#include "orva/file_line.h"
#include "orva/group.h"
#include "orva/group_ops.h"
#include "orva/lock.h"
#include "orva/user.h"
#include "orva/user_ops.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_handles.h"

namespace updt {

namespace {

// Ids up to and including this are system ids and are left alone. A user "ftp" of uid 1025 is
// renamed, while one of uid 21 stays.
constexpr long kLastSystemId = 1024;
// The highest suffix tried: users get "ftp1" to "ftp127", groups "ftp1" to "ftp63".
constexpr int kUserSuffixes = 127;
constexpr int kGroupSuffixes = 63;
// A candidate longer than this ends the search, so a long base name can yield no free name.
constexpr size_t kMaxNameLength = 63;
constexpr int kLockTimeoutSeconds = 5;
// The administrator's event log: an account renamed out of the way.
constexpr int kEventClass = ORVA_LOG_CLASS_MANAGER;
constexpr int kEventLevel = 1;
constexpr unsigned kGroupRenamedEvent = 0x11800602;
constexpr unsigned kUserRenamedEvent = 0x11800E02;

using orva::err::LastCode;

// The owner learns where the account went; an event that cannot be written
// only logs.
void Event(unsigned id, const char *oldName, const std::string &newName) {
  if (ORVALogWrite(kEventClass, kEventLevel, id, oldName, newName.c_str(), "", "") != 0) {
    orva::sys::LogError("%s (%d) cannot write the event 0x%08X [%s] -> [%s], orvaerr=[0x%04X]", __FILE_NAME__,
                        __LINE__, id, oldName, newName.c_str(), LastCode());
  }
}

// The first "<name><n>" for n = 1 .. last that taken() says is free, or "".
template <class Taken>
std::string FreeName(const char *name, int last, Taken taken) {
  for (int n = 1; n <= last; ++n) {
    std::string candidate = name + std::to_string(n);
    // Suffixes only lengthen the name, so once one is too long every later one is too; hence
    // break, not continue.
    if (candidate.size() > kMaxNameLength) break;
    if (!taken(candidate.c_str())) return candidate;
  }
  return {};
}

bool MoveGroupOutOfTheWay() {
  // The free name is chosen before the group is read, so a full suffix range fails without
  // touching the store.
  std::string free = FreeName("ftp", kGroupSuffixes, [](const char *n) { return FlatGroupId(n).has_value(); });
  if (free.empty()) return false;
  ORVAGROUP *read = nullptr;
  if (ORVAGroupGet("ftp", &read) != 0) {
    ORVAGroupFree(read);
    orva::sys::LogError("%s (%d) Failed to ORVAGroupGet() group [ftp].", __FILE_NAME__, __LINE__);
    return false;
  }
  orva::account::Group group(read);
  ORVAGROUP *renamed = nullptr;
  // The copy keeps the gid and member list and changes only the name.
  if (ORVAGroupAlloc2(&renamed, free.c_str(), group->gid, group->ppszMember) != 0) {
    orva::sys::LogError("%s (%d) Failed to copy group [ftp], orvaerr=[0x%04X].", __FILE_NAME__, __LINE__, LastCode());
    return false;
  }
  orva::account::Group target(renamed);
  if (ORVAGroupSet("ftp", target.get()) != 0) {
    orva::sys::LogError("%s (%d) Failed to ORVAGroupSet() group [ftp] as [%s], orvaerr=[0x%04X].", __FILE_NAME__,
                        __LINE__, free.c_str(), LastCode());
    return false;
  }
  Event(kGroupRenamedEvent, "ftp", free);
  return true;
}

// line at the top of file, under the named lock of its family.
bool AddLine(int family, const char *file, const char *line) {
  orva::file::NamedLock lock;
  // If the non-blocking lock is not taken within the timeout, the short-circuit skips the write.
  // Success needs at least one line reported added.
  bool added = lock.Take(family | LOCK_EX | LOCK_NB, kLockTimeoutSeconds) == 0 &&
               VRELFileAddLine(orva::sys::RootPath(file).c_str(), nullptr, line, 0) >= 1;
  if (!added) {
    orva::sys::LogError("%s (%d) Failed to VRELFileAddLine in to /etc/shadow.", __FILE_NAME__, __LINE__);
    orva::sys::LogError("%s (%d) [%s] not added to %s, orvaerr=[0x%04X]", __FILE_NAME__, __LINE__, line, file,
                        LastCode());
  }
  return added;
}

// A system user: its locked shadow line first, so that no moment sees the
// account without it.
bool AddSystemUser(const char *name) {
  // Any existing user of this name is kept as it is, system or not. This is why a second run
  // changes nothing.
  if (FlatUserId(name)) return true;
  std::string shadow = std::string(name) + ":*:10933:0:99999:7:::";
  std::string passwd = std::string(name) + ":x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin";
  // If the shadow line cannot be added, the passwd line is not written.
  return AddLine(FILE_LOCK_PW, "/etc/shadow", shadow.c_str()) &&
         AddLine(FILE_LOCK_PW, "/etc/passwd", passwd.c_str());
}

}  // namespace

int RenameConflictingUser(const char *name) {
  std::optional<long> uid = FlatUserId(name);
  // With no such user, or a uid of 1024 or less, there is nothing to rename, and the result is
  // success.
  if (!uid || *uid <= kLastSystemId) return 0;
  // Only the passwd file decides whether a candidate is taken.
  std::string free = FreeName(name, kUserSuffixes, [](const char *n) { return FlatUserId(n).has_value(); });
  if (free.empty()) return -1;
  ORVAUSER *read = nullptr;
  if (ORVAUserGet(name, &read) != 0) {
    ORVAUserFree(read);
    orva::sys::LogError("%s (%d) Failed to ORVAUserGet() user [%s].", __FILE_NAME__, __LINE__, name);
    return -1;
  }
  orva::account::User old(read);
  // The stored hash given back keeps the password and the SMB hashes.
  ORVAUSER *made = nullptr;
  if (ORVAUserAlloc(&made, free.c_str(), old->szPasswd, old->uid, old->gid, old->szDesc, old->szHomeDir,
                    old->szShell, old->expire, old->szMail) != 0) {
    orva::sys::LogError("%s (%d) Failed to copy user [%s], orvaerr=[0x%04X].", __FILE_NAME__, __LINE__, name,
                        LastCode());
    return -1;
  }
  orva::account::User renamed(made);
  if (ORVAUserSet(old->szName, renamed.get()) != 0) {
    orva::sys::LogError("%s (%d) Failed to ORVAUserSet() user [%s] as [%s], orvaerr=[0x%04X].", __FILE_NAME__,
                        __LINE__, name, free.c_str(), LastCode());
    return -1;
  }
  Event(kUserRenamedEvent, name, free);
  return 0;
}

namespace {

int AddFtpAccounts() {
  std::optional<long> gid = FlatGroupId("ftp");
  // The group moves only when its gid is ordinary, and before any user is renamed. A failed move
  // stops everything.
  if (gid && *gid > kLastSystemId && !MoveGroupOutOfTheWay()) return -1;
  if (RenameConflictingUser("ftp") < 0 || RenameConflictingUser("anonymous") < 0) return -1;
  // The group line is added only when no "ftp" group is left in the flat file after the move.
  if (!FlatGroupId("ftp") && !AddLine(FILE_LOCK_GR, "/etc/group", "ftp:x:21:nobody,ftp,nobody")) return -1;
  // "anonymous" is added before "ftp", and each new line goes to the top, so "ftp" ends up first
  // in both files.
  if (!AddSystemUser("anonymous") || !AddSystemUser("ftp")) return -1;
  return 0;
}

}  // namespace

int AddFtpUserGroup() {
  // One change of the account files, under every family it reaches.
  orva::account::Transaction transaction("add_ftp_user_group", orva::account::kAccountLocks | LOCK_EX | LOCK_NB);
  if (!transaction.held()) {
    orva::sys::LogError("%s (%d) cannot lock the account files, orvaerr=[0x%04X]", __FILE_NAME__, __LINE__,
                        LastCode());
    return -1;
  }
  // Finish is handed the outcome of the work, so a -1 from AddFtpAccounts reaches it as well as
  // the caller.
  return transaction.Finish(AddFtpAccounts());
}

}  // namespace updt
