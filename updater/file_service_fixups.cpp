/*
 * Fits three service settings files to the new firmware, one function per file with no shared
 * state: an oversized FTP passive port range in the orvainfo key file is trimmed, the rsync daemon
 * configuration gets a no-chroot line, and "admin" joins the smmsp group. Every path goes through
 * orva::sys::RootPath, and every edit goes through the VRELFile line and key helpers. Only the
 * group change runs under an account transaction lock.
 */
#include "file_service_fixups.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/transaction.h"
#include "err/last_code.h"
#include "orva/err.h"
#include "orva/file.h"
#include "orva/file_line.h"
#include "orva/lock.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_table.h"

namespace updt {

namespace {

constexpr const char *kRsyncdConf = "/etc/rsyncd.conf";
constexpr const char *kGroupFile = "/etc/group";
constexpr const char *kChrootLine = "use chroot = no";
constexpr const char *kLockFileKey = "lock file =";
constexpr const char *kSmmspKey = "smmsp:";
constexpr int kPortSize = 128;
constexpr int kMaxPassivePorts = 128;
constexpr int kGroupLineSize = 1024;

using orva::err::LastCode;

// A port is a decimal number of 1 to 65535, nothing else.
std::optional<long> Port(const char *text) {
  long port = 0;
  const char *end = text + std::strlen(text);
  // from_chars skips no spaces and takes no "+", but it does take a minus, so "-5" parses and then
  // fails the range check. An overflow sets error, and for "55536x" stop ends short of end.
  auto [stop, error] = std::from_chars(text, end, port);
  if (error != std::errc() || stop != end || port < 1 || port > 65535) return std::nullopt;
  return port;
}

// The members of a group line, as they stand; nothing when the line has
// not the four fields of a group.
std::optional<std::vector<std::string>> Members(std::string_view line) {
  std::vector<std::string_view> fields = orva::account::Fields(line, ':');
  if (fields.size() != 4) return std::nullopt;
  std::vector<std::string> members;
  if (fields[3].empty()) return members;
  for (std::string_view member : orva::account::Fields(fields[3], ',')) members.emplace_back(member);
  return members;
}

}  // namespace

int UpdateFTPPassivePortRange() {
  std::string info = orva::sys::RootPath(SZF_ORVA_INFO);
  char low[kPortSize] = {};
  char high[kPortSize] = {};
  // A missing key is no error and leaves the buffer empty. A stored value too long for the
  // 128-byte buffer makes the read fail.
  if (VRELFileGetKeyValue(info.c_str(), "ftplowport", low, sizeof low, 0) < 0) {
    orva::sys::LogError("%s:%d(%s) VRELFileGetKeyValue(SZF_ORVA_INFO, SZK_FTP_LOW_PORT) fail", __FILE_NAME__, __LINE__,
                        __func__);
    return -1;
  }
  if (VRELFileGetKeyValue(info.c_str(), "ftphighport", high, sizeof high, 0) < 0) {
    orva::sys::LogError("%s:%d(%s) VRELFileGetKeyValue(SZF_ORVA_INFO, SZK_FTP_HIGH_PORT) fail", __FILE_NAME__,
                        __LINE__, __func__);
    return -1;
  }
  std::optional<long> lowPort = Port(low);
  std::optional<long> highPort = Port(high);
  if (!lowPort || !highPort || *lowPort > *highPort) {
    // Not a range the FTP server can use: there is nothing to cut, and
    // no guess replaces what the owner wrote.
    if (low[0] != '\0' || high[0] != '\0') {
      // Nothing is logged when neither key holds text, since then no range was ever set.
      orva::sys::LogError("%s:%d(%s) the passive port range [%s]-[%s] is no range of ports: left alone",
                          __FILE_NAME__, __LINE__, __func__, low, high);
    }
    return 0;
  }
  // The count is inclusive: 55536-55663 is 55663 - 55536 + 1 = 128 ports, so it stays as it is.
  if (*highPort - *lowPort + 1 <= kMaxPassivePorts) return 0;
  // For example, 55536-55664 (129 ports) becomes 55536-55663, and 1-65535 becomes 1-128.
  std::string value = std::to_string(*lowPort + kMaxPassivePorts - 1);
  if (ORVAINFOSetKeyValue("ftphighport", value.c_str()) < 0) {
    orva::sys::LogError("%s:%d(%s) ORVAINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[%s]) fail", __FILE_NAME__, __LINE__,
                        __func__, value.c_str());
    return -1;
  }
  return 0;
}

int UpdateRsyncdConf() {
  std::string conf = orva::sys::RootPath(kRsyncdConf);
  char line[64];
  // The result is below 0 when the file cannot be read, as when it is missing. It is 0 when no
  // line matches, and above 0 when the line is already there, in which case nothing is added.
  int found = VRELFileGetLine(conf.c_str(), kChrootLine, line, sizeof line, 0);
  if (found < 0) {
    orva::sys::LogError("%s:%d(%s) cannot read [%s], orvaerr=[0x%04X]", __FILE_NAME__, __LINE__, __func__, kRsyncdConf,
                        LastCode());
    return -1;
  }
  // A file whose only lock line is commented out ("#lock file") gets nothing added, and the call
  // still returns 0.
  if (found == 0 && VRELFileAddLine(conf.c_str(), kLockFileKey, kChrootLine, OP_FIND_PREFIX) < 0) {
    orva::sys::LogError(
        "%s %s(%d) : VRELFileAddLine(szFile=[%s] szKey=[%s] szLine=[%s] flag=OP_FIND_PREFIX) fail", __FILE_NAME__,
        __func__, __LINE__, kRsyncdConf, kLockFileKey, kChrootLine);
    return -1;
  }
  // This runs on every successful pass, whether or not a line was added; a chmod failure is only
  // logged.
  if (chmod(conf.c_str(), 0644) != 0) {
    orva::sys::LogError("%s:%d(%s) chmod(%s) fail, errno=%d", __FILE_NAME__, __LINE__, __func__, kRsyncdConf, errno);
  }
  return 0;
}

void CheckAndUpdateSmmspGroup() {
  // Like every account change: what a cut one left is finished first.
  orva::account::Transaction transaction(__func__, FILE_LOCK_GR | LOCK_EX | LOCK_NB);
  // LOCK_NB makes a lock held elsewhere fail at once, so the fix-up is skipped rather than waited
  // out.
  if (!transaction.held()) {
    orva::sys::LogError("%s (%s):%d cannot lock %s, errno=[0x%04X]", __FILE_NAME__, __func__, __LINE__, kGroupFile,
                        LastCode());
    return;
  }
  std::string group = orva::sys::RootPath(kGroupFile);
  char line[kGroupLineSize] = {};
  // Only a line beginning with "smmsp:" matches, so "smmspx:" does not. A result below 1 covers
  // both a missing line and a read error.
  if (VRELFileGetLine(group.c_str(), kSmmspKey, line, sizeof line, OP_MATCH_BEGIN) < 1) {
    orva::sys::LogError("%s (%s):%d VRELFileGetLine() failed! file=[%s] key=[%s] errno=[0x%04X]", __FILE_NAME__,
                        __func__, __LINE__, kGroupFile, kSmmspKey, LastCode());
    return;
  }
  std::optional<std::vector<std::string>> members = Members(line);
  if (!members) {
    orva::sys::LogError("%s (%s):%d [%s] is no group line: left alone", __FILE_NAME__, __func__, __LINE__, line);
    return;
  }
  // Without any "nobody", at stays at end() and "admin" is appended. Each "nobody" seen moves at,
  // so "admin" lands before the last one: "nobody,smmsp,nobody" becomes
  // "nobody,smmsp,admin,nobody". Names are compared whole, so "administrator" does not count as
  // "admin".
  std::vector<std::string>::iterator at = members->end();
  for (auto it = members->begin(); it != members->end(); ++it) {
    if (*it == "admin") return;  // a member already
    if (*it == "nobody") at = it;
  }
  members->insert(at, "admin");
  // The last ':' is the one before the members, because Members accepted exactly four ':' fields.
  // So "smmsp:x:25:smmsp,nobody" keeps "smmsp:x:25:" and becomes "smmsp:x:25:smmsp,admin,nobody".
  std::string rewritten(line, std::strrchr(line, ':') + 1);
  for (size_t i = 0; i < members->size(); ++i) rewritten += (i == 0 ? "" : ",") + (*members)[i];
  if (VRELFileSetLine(group.c_str(), kSmmspKey, rewritten.c_str(), OP_MATCH_BEGIN) < 0) {
    orva::sys::LogError("%s (%s):%d VRELFileSetLine() write %s failed! key=[%s] errno=[0x%04X]", __FILE_NAME__,
                        __func__, __LINE__, kGroupFile, kSmmspKey, LastCode());
  }
}

}  // namespace updt
