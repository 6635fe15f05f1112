/*
 * Moves the old USB backup job into the local-backup task. UpdateLocalBackupConf checks the task
 * file first. It then reads the share list from the info file, or joins every ordinary share when
 * that list is empty, and reads the identifier and the result. It writes the task, and only then
 * removes the three old keys and moves the crontab line. Each helper logs its own failure, and the
 * caller stops at the first one, so no part of the old job is removed before the task exists.
 */
#include "local_backup.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "err/last_code.h"
#include "file/named_lock.h"
#include "hash/sz_hash_ptr.h"
#include "orva/crontab.h"
#include "orva/err.h"
#include "orva/file.h"
#include "orva/file_section.h"
#include "orva/list.h"
#include "orva/localbkp.h"
#include "orva/lock.h"
#include "orva/share.h"
#include "orva/str.h"
#include "sys/log.h"
#include "sys/root.h"

namespace updt {

namespace {

constexpr const char *kDefaults = "/etc.defaults/orvainfo.conf";
constexpr const char *kTaskName = "MyBackupSet";
constexpr const char *kOldCommand = "/usr/orva/bin/orvausbbkp";
constexpr const char *kNewProgram = "/usr/orva/bin/orvalocalbkp";
constexpr const char *kSharesKey = "usbbkpshares";
constexpr const char *kIdKey = "usbbkpid";
constexpr const char *kResultKey = "usbbkpresult";
constexpr const char *kReadFailed = "%s:%d VRELFileGetKeyValue() failed!! szFile=[%s], szKey=[%s], orvaerr=[0x%04X]";
// Bytes per share name: 256 maxshares give 256 * 493 = 126208 bytes for the list.
constexpr int kShareNameBytes = 493;
// Like kResultSize, this is a ReadKey size, so it counts the terminating NUL.
constexpr int kIdSize = 28;
constexpr int kResultSize = 64;
constexpr int kLockTimeoutSeconds = 5;

using orva::err::LastCode;

// key of file into value (at most size bytes with its end): false after
// the log line when it cannot be read. An absent key reads as "".
bool ReadKey(const char *file, const char *key, int size, std::string *value, int line) {
  // The buffer is exactly size bytes of NUL, so whatever the read leaves unwritten still ends the
  // text.
  value->assign(static_cast<size_t>(size), '\0');
  if (VRELFileGetKeyValue(orva::sys::RootPath(file).c_str(), key, value->data(), size, 0) < 0) {
    orva::sys::LogError(kReadFailed, __FILE_NAME__, line, file, key, LastCode());
    return false;
  }
  // Keeps only the text before the first NUL, so the string's length is the value's length.
  value->resize(value->find('\0'));
  return true;
}

// The room the old firmware gave the share list: "maxshares" names of 493
// bytes. Without "maxshares" the list is read at whatever length it has.
bool ShareListSize(int *size) {
  std::string max;
  if (!ReadKey(kDefaults, "maxshares", 32, &max, __LINE__)) return false;
  long shares = std::strtol(max.c_str(), nullptr, 10);
  // A value of zero, a negative value or one that is not a number reads as 0 and falls through.
  // The upper bound keeps the product within an int.
  if (shares > 0 && shares <= INT_MAX / kShareNameBytes) {
    *size = static_cast<int>(shares) * kShareNameBytes;
    return true;
  }
  // Called with no buffer, and the return value is taken as the size. A result that is not
  // positive becomes 1, which is room for the end alone.
  int measured = VRELFileGetKeyValue(orva::sys::RootPath(SZF_ORVA_INFO).c_str(), kSharesKey, nullptr, 0, 0);
  *size = measured > 0 ? measured : 1;
  return true;
}

// Every ordinary share (neither USB nor eSATA), joined with ",": false
// after the log line when the list cannot be built.
bool AllOrdinaryShares(std::string *joined) {
  VRELSzList *list = PslVRELSzListAlloc(VRELSZLIST_MIN_SIZE);
  if (list == nullptr) {
    orva::sys::LogError("%s:%d Out of memory!! size=[%d]", __FILE_NAME__, __LINE__, VRELSZLIST_MIN_SIZE);
    return false;
  }
  // The address is passed, so the call may replace the list it fills.
  bool ok = ORVAShareEnum(&list, SHARE_KIND_ORDINARY) >= 0;
  if (!ok) orva::sys::LogError("%s:%d Fail to enum local shares!! orvaerr=[0x%04X]", __FILE_NAME__, __LINE__, LastCode());
  char *out = nullptr;
  int outSize = 0;
  if (ok) {
    std::vector<char *> names;
    // The join takes non-const pointers, so the names are cast, not copied.
    for (int i = 0; i < list->count; ++i) names.push_back(const_cast<char *>(SzVRELSzListGet(list, i)));
    ok = VRELStrJoin(names.data(), static_cast<int>(names.size()), ",", &out, &outSize) == 0;
    if (!ok) orva::sys::LogError("%s:%d VRELStrJoin() failed!! orvaerr=[0x%04X]", __FILE_NAME__, __LINE__, LastCode());
  }
  if (ok) joined->assign(out != nullptr ? out : "");
  // This runs on every path; out stays null when the join never ran.
  std::free(out);
  VRELSzListFree(list);
  return ok;
}

// "2008/01/15 12:30" from an identifier that begins "20080115123045-";
// fields that do not scan stay 0.
std::string LastBackupTime(const std::string &id) {
  // With no identifier, the task's last backup time is empty.
  if (id.empty()) return {};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  (void)std::sscanf(id.c_str(), "%04d%02d%02d%02d%02d%02d-", &year, &month, &day, &hour, &minute, &second);
  // Holds the 16 characters of "YYYY/MM/DD hh:mm" plus the end.
  char time[17];
  std::snprintf(time, sizeof time, "%04d/%02d/%02d %02d:%02d", year, month, day, hour, minute);
  return time;
}

// 1 when the task file holds the task, 0 when not, -1 when it cannot tell
// (logged).
int TaskWritten() {
  std::string path = orva::sys::RootPath(SZF_LOCALBKP_CONF);
  struct stat st {};
  // Only a missing file means "not written". Any other stat error goes on to the read.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return 0;
  orva::hash::SzHashPtr hash(VRELSzHashAlloc(0));
  // The section read takes the hash by address and may replace it, so ownership goes to raw and
  // comes back through reset.
  VRELSzHash *raw = hash.release();
  int keys = raw == nullptr ? -1 : VRELFileGetSection(path.c_str(), kTaskName, &raw);
  hash.reset(raw);
  if (keys < 0) {
    orva::sys::LogError("%s:%d cannot read [%s] of [%s], orvaerr=[0x%04X]: the backup job is left as it is",
                        __FILE_NAME__, __LINE__, kTaskName, SZF_LOCALBKP_CONF, LastCode());
    return -1;
  }
  // A section with no keys counts as not written.
  return keys > 0 ? 1 : 0;
}

void RemoveOldKeys() {
  orva::file::NamedLock lock;
  // Exclusive and non-blocking, retried for up to kLockTimeoutSeconds. Without the lock, no key is
  // removed.
  if (lock.Take(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, kLockTimeoutSeconds) != 0) {
    orva::sys::LogError("%s:%d cannot lock %s (0x%04X): the old backup keys stay", __FILE_NAME__, __LINE__,
                        SZF_ORVA_INFO, LastCode());
    return;
  }
  std::string info = orva::sys::RootPath(SZF_ORVA_INFO);
  // Each key is tried on its own, so one failed removal still lets the others go.
  for (const char *key : {kSharesKey, kIdKey, kResultKey}) {
    if (VRELFileRemoveKey(info.c_str(), key) < 0) {
      orva::sys::LogError("%s:%d File to remove the line [%s]!! szFile=[%s],  orvaerr=[0x%04X]", __FILE_NAME__,
                          __LINE__, key, SZF_ORVA_INFO, LastCode());
    }
  }
}

// The old job's schedule, now for the task; the old line goes only once
// the new one is written.
void MoveSchedule() {
  ORVASCHEDULE schedule{};
  int found = ORVAScheduleGet(kOldCommand, &schedule);
  if (found < 0) {
    orva::sys::LogError("%s:%d Failed to get backup schedule. szCmd=[%s] errno=[0x%04X]", __FILE_NAME__, __LINE__,
                        kOldCommand, LastCode());
    return;
  }
  // No old line means there is no schedule to carry over.
  if (found == 0) return;
  // Only the command is rewritten; the time fields of the old line stay as they were.
  std::snprintf(schedule.szCommand, sizeof schedule.szCommand, "%s -a \"%s\"", kNewProgram, kTaskName);
  if (ORVAScheduleSet(&schedule) < 0) {
    orva::sys::LogError("%s:%d ORVAScheduleSet() failed!! szCmd=[%s], errno=[0x%04X]", __FILE_NAME__, __LINE__,
                        schedule.szCommand, LastCode());
    orva::sys::LogError("%s:%d the job of [%s] stays in %s", __FILE_NAME__, __LINE__, kOldCommand, SZF_CRONTAB);
    return;
  }
  if (ORVAScheduleRemove(kOldCommand) < 0) {
    orva::sys::LogError("%s:%d ORVAScheduleRemove() failed!! szCmd=[%s], orvaerr=[0x%04X]", __FILE_NAME__, __LINE__,
                        kOldCommand, LastCode());
  }
}

}  // namespace

void UpdateLocalBackupConf() {
  // Both 1 (the task is there) and -1 (the file cannot be read) stop the migration.
  if (TaskWritten() != 0) return;
  int listSize = 0;
  if (!ShareListSize(&listSize)) return;
  std::string shares;
  if (!ReadKey(SZF_ORVA_INFO, kSharesKey, listSize, &shares, __LINE__)) return;
  if (shares.empty() && !AllOrdinaryShares(&shares)) {
    orva::sys::LogError("%s:%d the share list cannot be built: the old backup job is left as it is", __FILE_NAME__,
                        __LINE__);
    return;
  }
  std::string id, result;
  if (!ReadKey(SZF_ORVA_INFO, kIdKey, kIdSize, &id, __LINE__)) return;
  if (!ReadKey(SZF_ORVA_INFO, kResultKey, kResultSize, &result, __LINE__)) return;
  std::string time = LastBackupTime(id);

  // The task's string fields borrow id, shares, time and result, so these must outlive the write
  // below.
  ORVALOCALBKPCONF task{};
  task.destType = LOCALBKP_DEST_USBBKP;
  task.szName = kTaskName;
  task.szDestId = id.c_str();
  task.szDestShare = "usbbackup";
  task.szBkpShares = shares.c_str();
  task.szLastBkpTime = time.c_str();
  task.szLastBkpResult = result.c_str();
  if (ORVALocalBkpConfSetOne(nullptr, &task) < 0) {
    orva::sys::LogError("%s:%d ORVALocalBkpConfSetOne() failed!! orvaerr=[0x%04X]", __FILE_NAME__, __LINE__,
                        LastCode());
    return;
  }
  // Runs only after the task is written, keys first and then the schedule. A failure in either is
  // logged and leaves the task in place.
  RemoveOldKeys();
  MoveSchedule();
}

}  // namespace updt
