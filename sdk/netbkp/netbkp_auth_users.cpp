// The "auth users" line of the rsync daemon's configuration: the accounts
// it admits.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "file/line_edit.h"
#include "netbkp/netbkp_names.h"
#include "orva/err.h"
#include "orva/netbkp.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_table.h"

namespace {

constexpr const char *kModule = "netbkp_set_auth_user";
constexpr const char *kFunction = "NetBackupSetAuthUser";
constexpr const char *kAuthKey = "auth users =";
constexpr const char *kAuthPrefix = "auth users = ";

using orva::sys::LogError;
namespace file = orva::file;
namespace netbkp = orva::netbkp;

// Drops spaces, tabs, CR and LF from both ends, and gives an empty view for an empty or all-blank
// text. Example: " ab \n" has begin 1 and last 2, so substr(1, 2) gives "ab".
std::string_view Trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The accounts of an "auth users" line, each a whole name.
std::vector<std::string> Accounts(std::string_view line) {
  std::vector<std::string> accounts;
  // Everything after the first '=' is split on commas, and each field is trimmed. So "rootx ,
  // rsync" gives rootx and rsync, and an empty field such as ",," or a trailing comma is skipped.
  for (std::string_view entry : orva::account::Fields(line.substr(line.find('=') + 1), ',')) {
    entry = Trimmed(entry);
    if (!entry.empty()) accounts.emplace_back(entry);
  }
  return accounts;
}

// Returns the first entry equal to name under SameName, which ignores case as IsNetBackupAccount's
// answers show, so an ADD of ROOT finds root. A null name, passed for the name an operation does
// not use, finds nothing.
std::vector<std::string>::iterator Find(std::vector<std::string> &accounts, const char *name) {
  if (name == nullptr) return accounts.end();
  return std::find_if(accounts.begin(), accounts.end(),
                      [name](const std::string &account) { return orva::account::SameName(account, name); });
}

// Applies the operation; false when nothing changes.
bool Apply(std::vector<std::string> &accounts, const char *oldName, const char *newName, int operation) {
  auto old = Find(accounts, oldName);
  bool newListed = Find(accounts, newName) != accounts.end();
  switch (operation) {
    case NETBKP_ADD:
      // Already listed, in any case: false, so SetAuthUser writes nothing and the file keeps its
      // inode.
      if (newListed) return false;
      accounts.emplace_back(newName);
      return true;
    // MODIFY covers three cases. If old is not listed, new is appended unless present, so [root]
    // with rsync→RSYNC gives root,RSYNC. If new is already listed under another name, old is
    // erased, so [root,rsync] with root→rsync gives rsync. Otherwise the entry is renamed in
    // place, so [root,admin] gives rsync,admin.
    case NETBKP_MODIFY:
      if (old == accounts.end()) {
        if (!newListed) accounts.emplace_back(newName);
      } else if (newListed && !orva::account::SameName(*old, newName)) {
        accounts.erase(old);  // the new name is there already: once is enough
      } else {
        *old = newName;
      }
      return true;
    case NETBKP_DELETE:
      // A name that is not listed is only logged. true still leads to a rewrite from the parsed
      // list, which drops the blanks around names.
      if (old == accounts.end()) {
        LogError("%s %s(%d): SzVRELSzListRemove() failed!! szOldName=%s", __FILE_NAME__, kFunction, __LINE__, oldName);
      } else {
        accounts.erase(old);
      }
      return true;
    // Not reached through NetBackupSetAuthUser, because ArgumentsFit refuses any other operation.
    default:
      return true;
  }
}

// The line for accounts; with none, the line that disables the module
// (an empty list would admit anyone).
std::string Line(const std::vector<std::string> &accounts) {
  if (accounts.empty()) return NETBKP_DISABLED_LINE;
  // Each account is followed by a comma, and the last comma is popped. [root, rsync] gives "auth
  // users = root,rsync", and accounts is never empty here.
  std::string line = kAuthPrefix;
  for (const std::string &account : accounts) line += account + ",";
  line.pop_back();
  return line;
}

// No "auth users" line: a new account takes the place of the line that
// disabled the module, or goes at the end.
int AddAuthLine(const std::string &path, const char *newName) {
  std::string line = kAuthPrefix + std::string(newName);
  // The disabled line is matched even with blanks around it, so the new line takes its place.
  file::LineTest disabled = [](std::string_view text) {
    return Trimmed(text) == std::string_view(NETBKP_DISABLED_LINE) ? 1 : 0;
  };
  int replaced = file::SetLine(kModule, path.c_str(), disabled, false, line.c_str());
  // A result of 0 from SetLine means no disabled line was found, so the line is appended instead.
  if (replaced == 0) replaced = file::AddLine(kModule, path.c_str(), {}, false, true, line.c_str());
  if (replaced <= 0) {
    LogError("%s %s(%d): VRELFileAddLine(szStrFile=[%s], szLine=[%s]) failed", __FILE_NAME__, kFunction, __LINE__,
             SZF_RSYNCD_CONF, line.c_str());
    return -1;
  }
  return 0;
}

int SetAuthUser(const char *oldName, const char *newName, int operation) {
  std::string path = orva::sys::RootPath(SZF_RSYNCD_CONF);
  file::LineTest authLine = netbkp::LineHolding(kAuthKey);
  std::string line;
  int found = file::GetLine(kModule, path.c_str(), authLine, false, &line);
  if (found < 0) {
    LogError("%s %s(%d): VRELFileGetLine(szStrFile=[%s], szKey=[auth users]) failed", __FILE_NAME__, kFunction,
             __LINE__, SZF_RSYNCD_CONF);
    return -1;
  }
  // With no line, DELETE has nothing to remove and succeeds. ADD and MODIFY both write a line of
  // newName alone, and MODIFY's oldName is not used.
  if (found == 0) return operation == NETBKP_DELETE ? 0 : AddAuthLine(path, newName);

  std::vector<std::string> accounts = Accounts(line);
  // false only for an ADD of a name already listed; the file is then left as it is.
  if (!Apply(accounts, oldName, newName, operation)) return 0;
  std::string rebuilt = Line(accounts);
  // The length is checked before any write, so an over-long list leaves the file untouched. Eight
  // 14-character names plus ",rsync" make 13 + 112 + 7 + 6 = 138 bytes, which the tests expect to
  // be refused.
  if (rebuilt.size() > NETBKP_AUTH_LINE_MAX) {
    LogError("%s %s(%d): the auth users line would be longer than %d bytes", __FILE_NAME__, kFunction, __LINE__,
             NETBKP_AUTH_LINE_MAX);
    VRELErrSet(ERR_BUFFER_TOO_SMALL, kModule, __LINE__);
    return -1;
  }
  if (file::SetLine(kModule, path.c_str(), authLine, false, rebuilt.c_str()) <= 0) {
    LogError("%s %s(%d): VRELFileSetLine(szFile=[%s], szKey=[auth users]) failed", __FILE_NAME__, kFunction, __LINE__,
             SZF_RSYNCD_CONF);
    return -1;
  }
  return 0;
}

}  // namespace

namespace orva::netbkp {

bool ArgumentsFit(const char *oldName, const char *newName, const char *secret, int operation, bool needSecret,
                  const char *module) {
  bool fit = false;
  switch (operation) {
    case NETBKP_ADD:
      fit = newName != nullptr && (!needSecret || secret != nullptr);
      break;
    case NETBKP_MODIFY:
      fit = oldName != nullptr && newName != nullptr && (!needSecret || secret != nullptr);
      break;
    case NETBKP_DELETE:
      fit = oldName != nullptr;
      break;
    default:
      break;
  }
  // Only the names the operation uses go through UsableName: the old name for MODIFY and DELETE,
  // the new name for ADD and MODIFY.
  if (fit && oldName != nullptr && operation != NETBKP_ADD) fit = UsableName(oldName, module, __LINE__);
  if (fit && newName != nullptr && operation != NETBKP_DELETE) fit = UsableName(newName, module, __LINE__);
  return fit;
}

}  // namespace orva::netbkp

extern "C" int NetBackupSetAuthUser(const char *oldName, const char *newName, int operation) {
  return orva::sys::CEntry(kModule, -1, [&] {
    if (!netbkp::ArgumentsFit(oldName, newName, nullptr, operation, false, kModule)) {
      LogError("%s %s(%d) : bad parameters", __FILE_NAME__, kFunction, __LINE__);
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    // The unused name is passed as null, so Apply's Find matches nothing for it even if the caller
    // supplied one.
    return SetAuthUser(operation == NETBKP_ADD ? nullptr : oldName, operation == NETBKP_DELETE ? nullptr : newName,
                       operation);
  });
}
