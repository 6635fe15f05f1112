// Writing the share store back to the SMB configuration in the system's own
// layout.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/transaction.h"
#include "bdb/source_stamp.h"
#include "hash/sz_hash_ptr.h"
#include "orva/err.h"
#include "orva/share.h"
#include "share/share_store.h"
#include "share/smb_conf_lines.h"
#include "sys/atomic_file.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_entry.h"
#include "user/account_files.h"
#include "user/account_table.h"

namespace {

// Module names passed to the logs and to VRELErrSet, one for each exported entry point.
constexpr const char *kDumpModule = "share_db_dump";
constexpr const char *kGeneralModule = "general_section_dump";
constexpr const char *kReservedModule = "reserved_section_dump";
constexpr const char *kSameUsersModule = "remove_same_users";
constexpr const char *kFTypeModule = "share_f_type_set_to_conf";
constexpr const char *kSyncModule = "share_db_conf_sync_time_set";
// Room for the "yes" and "no" words. ShareFTypeSetToConf needs at least 4 bytes.
constexpr int kWordBytes = 32;

using orva::account::Entry;
using orva::account::LastCode;
using orva::sys::LogError;

// "nobody,<list>,nobody", or "nobody,nobody" for an empty list: the system
// user ends every list. Each name is written so that the SMB server reads
// it back as that name (quoted when it holds a blank). Nothing, logged with
// ERR_BAD_DATA, when a name cannot be.
std::optional<std::string> Wrapped(const char *list, const char *share) {
  std::optional<std::string> text = orva::share::ListText(list);
  if (!text) {
    LogError("%s:%d a name of share [%s] cannot be written as one list entry", kGeneralModule, __LINE__, share);
    VRELErrSet(ERR_BAD_DATA, kGeneralModule, __LINE__);
    return std::nullopt;
  }
  // For example, "alice,bob" gives "nobody,alice,bob,nobody", and an empty text gives
  // "nobody,nobody" with no empty entry between.
  return "nobody," + *text + (text->empty() ? "" : ",") + "nobody";
}

// Writes one share's section with its keys in a fixed order. Valid users are the read and write
// lists joined and deduplicated.
int WriteShare(FILE *out, const ORVASHARE &share) {
  // The read and the write list may connect, each name once.
  std::string valid = share.szReadList;
  // The comma goes in only when both lists have names: "a" and "b" give "a,b", "" and "b" give
  // "b".
  if (valid[0] != '\0' && share.szWriteList[0] != '\0') valid += ',';
  valid += share.szWriteList;
  // The list is rewritten in place inside the string's buffer and can only get shorter.
  if (RemoveSameUsers(valid.data()) < 0) {
    LogError("%s:%d RemoveSameUsers() failed! orvaerr=0x%04X, szUserList=[%s]", kGeneralModule, __LINE__, LastCode(),
             valid.c_str());
    return -1;
  }
  // The string's size still counts the old bytes after the in-place rewrite. Trimming to the new
  // terminator turns "alice,alice" (11 bytes) into "alice" (5).
  valid.resize(std::strlen(valid.c_str()));
  // All four lists are built before anything is printed, so a name that cannot be written leaves
  // no partial section in the output.
  std::optional<std::string> lists[4] = {Wrapped(share.szInvalidUsers, share.szName), Wrapped(valid.c_str(), share.szName),
                                         Wrapped(share.szReadList, share.szName), Wrapped(share.szWriteList, share.szName)};
  for (const std::optional<std::string> &list : lists) {
    if (!list) return -1;
  }
  char guest[kWordBytes], writeable[kWordBytes];
  // A flag set with no known bit fails here, before the section header is printed.
  if (ShareFTypeSetToConf(share.fType, guest, sizeof guest, writeable, sizeof writeable) != 0) {
    LogError("%s:%d ShareFTypeSetToConf() failed! orvaerror=0x%04X, session[%s], fType=%d", kGeneralModule, __LINE__,
             LastCode(), share.szName, share.fType);
    return -1;
  }
  (void)std::fprintf(out, "[%s]\n", share.szName);
  (void)std::fprintf(out, "\tinvalid users=%s\n", lists[0]->c_str());
  (void)std::fprintf(out, "\tvalid users=%s\n", lists[1]->c_str());
  (void)std::fprintf(out, "\tcomment=\"%s\"\n", share.szComment);
  (void)std::fprintf(out, "\tpath=%s\n", share.szPath);
  (void)std::fprintf(out, "\tguest ok=%s\n", guest);
  (void)std::fprintf(out, "\tbrowseable=%s\n", share.fBrowseable != 0 ? "yes" : "no");
  (void)std::fprintf(out, "\tftp write only=%s\n", share.fFtpWriteOnly != 0 ? "yes" : "no");
  (void)std::fprintf(out, "\tread list=%s\n", lists[2]->c_str());
  (void)std::fprintf(out, "\twrite list=%s\n", lists[3]->c_str());
  (void)std::fprintf(out, "\twriteable=%s\n", writeable);
  // What the mirror does not model, as it stood, after what it does.
  for (std::string_view line : orva::account::Fields(share.szKeptLines, '\n')) {
    if (!line.empty()) (void)std::fprintf(out, "\t%.*s\n", static_cast<int>(line.size()), line.data());
  }
  return 0;
}

int GeneralDump(FILE *out, const void *value, int length) {
  ORVASHARE *share = nullptr;
  // The share is freed on both paths, including when unpacking fails partway.
  if (ORVAShareDBUnPackSized(value, length, &share) != 0) {
    LogError("%s:%d ORVAShareDBUnPack() failed!! orvaerr=0x%04X", kGeneralModule, __LINE__, LastCode());
    ORVAShareFree(share);
    return -1;
  }
  int written = WriteShare(out, *share);
  ORVAShareFree(share);
  return written;
}

int ReservedDump(FILE *out, const void *value, int length) {
  // Item 0 is the section name and the rest are its lines, written back unchanged.
  VRELSzList *list = ORVAListDBUnpack(value, length);
  if (list == nullptr || list->count == 0) {
    LogError("%s:%d errno=%d ORVAListDBUnpack() failed!!", kReservedModule, __LINE__, errno);
    // ERR_BAD_DATA is set here only for a list that unpacked but holds no items.
    if (list != nullptr) VRELErrSet(ERR_BAD_DATA, kReservedModule, __LINE__);
    VRELSzListFree(list);
    return -1;
  }
  (void)std::fprintf(out, "[%s]\n", SzVRELSzListGet(list, 0));
  for (int i = 1; i < list->count; ++i) {
    const char *line = SzVRELSzListGet(list, i);
    // A blank line stays blank.
    (void)std::fprintf(out, line[0] != '\0' ? "\t%s\n" : "%s\n", line);
  }
  VRELSzListFree(list);
  return 0;
}

// Returns 0 for an empty list, left untouched, and 1 after rewriting. Each non-empty name becomes
// a hash key, so a repeat collapses into one. The keys are joined with commas in the order the
// hash lists them.
int SameUsers(char *list) {
  if (list[0] == '\0') return 0;
  VRELSzHash *seen = VRELSzHashAlloc(0);
  if (seen == nullptr) return -1;
  orva::hash::SzHashPtr guard(seen);
  for (std::string_view name : orva::account::Fields(list, ',')) {
    if (name.empty()) continue;
    // The set call takes the hash by address and may change the pointer. The guard lets go of it
    // for the call and takes back whatever comes out, so the current hash is the one freed.
    VRELSzHash *hash = guard.release();
    int set = VRELSzHashSetValue(&hash, std::string(name).c_str(), "");
    guard.reset(hash);
    if (set < 0) return -1;
  }
  VRELSzList *keys = PslVRELSzListAlloc(VRELSZLIST_MIN_SIZE);
  if (keys == nullptr || VRELSzHashKeyList(guard.get(), &keys) < 0) {
    VRELSzListFree(keys);
    VRELErrSet(ERR_NO_MEMORY, kSameUsersModule, __LINE__);
    return -1;
  }
  // Never longer than the list it comes from.
  std::string unique;
  for (int i = 0; i < keys->count; ++i) {
    if (i > 0) unique += ',';
    unique += SzVRELSzListGet(keys, i);
  }
  VRELSzListFree(keys);
  // The terminator is copied too, which WriteShare's trim relies on.
  std::memcpy(list, unique.c_str(), unique.size() + 1);
  return 1;
}

int StampSyncTime(ORVASHAREDB *db, const struct stat &written) {
  // Records in the store the status of the configuration just written. A later change to the file
  // is detected against this stamp.
  if (orva::bdb::StampSource(db->pShareDb, written) == 0) return 0;
  LogError("%s:%d ORVABDbConfSyncTimeSet() failed!! orvaerr=0x%04X", kSyncModule, __LINE__, LastCode());
  return -1;
}

// Every record of the store in key order: the reserved sections ("#" keys
// sort first; the store's own marks are left out), then the shares.
int WriteStore(ORVASHAREDB *db, FILE *out) {
  // Rewinds to the first key, so the reserved "#" sections are written before any share.
  if (ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_FIRST) != 0) {
    LogError("%s:%d ORVABDbCursorSetType() failed, orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    return -1;
  }
  void *key = nullptr, *value = nullptr;
  int keySize = 0, valueSize = 0, result = 0;
  // The cursor call reuses the key and value buffers from one call to the next. They are freed
  // once after the loop.
  while (result == 0 && ORVABDbCursorGet(db->pShareDb, 0, &key, &keySize, &value, &valueSize) == 0) {
    // The cursor is moved on before the record is handled.
    if (ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_NEXT) != 0) {
      LogError("%s:%d ORVABDbCursorSetType() failed, orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
      result = -1;
      break;
    }
    std::string name = orva::account::TextOf(key, keySize);
    if (name.empty()) {
      orva::sys::LogWarning("%s:%d ORVABDbCursorGet() get a NULL key!", kDumpModule, __LINE__);
    } else if (name[0] == '#') {
      // "#" keys whose section type is not reserved are the store's own marks and are skipped
      // without output.
      if (ShareSectionTypeGet(name.c_str() + 1) == SHARE_SECTION_RESERVED &&
          ReservedSectionDump(out, value, valueSize) != 0) {
        LogError("%s:%d ReservedSectionDump() failed! key=%s, orvaerr=0x%04X", kDumpModule, __LINE__, name.c_str(),
                 LastCode());
        result = -1;
      }
    } else if (GeneralSectionDump(out, value, valueSize) != 0) {
      LogError("%s:%d GeneralSectionDump() failed!! key=%s, orvaerr=0x%04X", kDumpModule, __LINE__, name.c_str(),
               LastCode());
      result = -1;
    }
  }
  ORVABDbFree(key);
  ORVABDbFree(value);
  // A loop that ended without an error must have ended at ERR_DB_NO_MORE. Any other cursor failure
  // fails the dump.
  if (result == 0 && VRELErrGet() != ERR_DB_NO_MORE) result = -1;
  return result;
}

int Dump(ORVASHAREDB *db) {
  // Taken exclusively and without waiting. A caller that already holds the lock exclusively still
  // succeeds, while a shared hold makes this fail.
  orva::account::Transaction transaction(kDumpModule, FILE_LOCK_SMB | LOCK_EX | LOCK_NB);
  if (!transaction.held()) {
    LogError("%s:%d VRELFileLock failed. orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    return -1;
  }
  std::string real = orva::sys::RootPath(SZF_SMB_CONF);
  // The status the replacement file is given when it is sealed.
  struct stat keep = orva::account::StatusToKeep(real, 0644);
  // Output goes to a copy, so every failure before Place leaves the configuration in place
  // unchanged.
  orva::sys::AtomicFile copy;
  if (copy.Open(real) != 0) {
    LogError("%s:%d Fail to open file[%s] errno=%d/%m", kDumpModule, __LINE__, SZF_SMB_CONF, errno);
    VRELErrSet(ERR_OPEN_FAILED, kDumpModule, __LINE__);
    return -1;
  }
  if (WriteStore(db, copy.stream()) != 0) return -1;
  // The fprintf results were ignored, so the stream's error flag is where a failed write shows up.
  if (std::ferror(copy.stream()) != 0 || std::fflush(copy.stream()) != 0) {
    int error = errno;
    LogError("%s:%d fflush failed!! errno=%d/%m", kDumpModule, __LINE__, error);
    VRELErrSet(orva::account::FlushCode(error), kDumpModule, __LINE__);
    return -1;
  }
  struct stat written {};
  // Seal also fills in the status of the written file, which is stamped once the file is in place.
  if (int code = copy.Seal(&keep, &written); code != 0) {
    LogError("%s:%d fsync() failed!! errno=%d/%m", kDumpModule, __LINE__, errno);
    VRELErrSet(code, kDumpModule, __LINE__);
    return -1;
  }
  if (int code = copy.Place(); code != 0) {
    LogError("%s:%d rename to %s failed!! errno=%d/%m", kDumpModule, __LINE__, SZF_SMB_CONF, errno);
    VRELErrSet(code, kDumpModule, __LINE__);
    return -1;
  }
  // Stamped only after the file has taken its real name, so the stamp matches the file now in use.
  if (StampSyncTime(db, written) != 0) {
    LogError("%s:%d ShareDbConfSyncTimeSet() failed! orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    return -1;
  }
  return transaction.Finish(0);
}

}  // namespace

extern "C" {

// A null handle is rejected with -1 before any lock is taken.
int ORVAShareDBDump(ORVASHAREDB *db) { return Entry(kDumpModule, db == nullptr, -1, [&] { return Dump(db); }); }

int GeneralSectionDump(FILE *out, const void *value, int length) {
  return Entry(kGeneralModule, out == nullptr || value == nullptr || length <= 0, -1,
               [&] { return GeneralDump(out, value, length); });
}

int ReservedSectionDump(FILE *out, const void *value, int length) {
  return Entry(kReservedModule, out == nullptr || value == nullptr || length <= 0, -1,
               [&] { return ReservedDump(out, value, length); });
}

int RemoveSameUsers(char *list) {
  return orva::sys::CEntry(kSameUsersModule, -1, [&] {
    if (list == nullptr) {
      LogError("%s:%d szUserList is NULL!!\n", kSameUsersModule, __LINE__);
      VRELErrSet(ERR_BAD_PARAMETERS, kSameUsersModule, __LINE__);
      return -1;
    }
    return SameUsers(list);
  });
}

int ShareFTypeSetToConf(int fType, char *guestOk, int guestOkSize, char *writeable, int writeableSize) {
  // 4 bytes hold "yes" and its terminator.
  bool bad = fType <= 0 || guestOk == nullptr || writeable == nullptr || guestOkSize < 4 || writeableSize < 4;
  return Entry(kFTypeModule, bad, -1, [&] {
    const char *guests = nullptr, *writes = nullptr;
    // The bits are tested in this order, so SHARE_NO_GUEST wins over the others when several are
    // set: NO_GUEST together with GUEST_WRITE gives "no" and "no".
    if ((fType & SHARE_NO_GUEST) != 0) {
      guests = "no", writes = "no";
    } else if ((fType & SHARE_GUEST_WRITE) != 0) {
      guests = "yes", writes = "yes";
    } else if ((fType & SHARE_GUEST_READ) != 0) {
      guests = "yes", writes = "no";
    } else {
      VRELErrSet(ERR_SHARE_FLAGS_INVALID, kFTypeModule, __LINE__);
      return -1;
    }
    std::snprintf(guestOk, static_cast<size_t>(guestOkSize), "%s", guests);
    std::snprintf(writeable, static_cast<size_t>(writeableSize), "%s", writes);
    return 0;
  });
}

int ShareDbConfSyncTimeSet(ORVASHAREDB *db, int fd) {
  return Entry(kSyncModule, db == nullptr || fd < 0, -1, [&] {
    struct stat st {};
    // The status comes from the open descriptor of the written configuration, not from a path
    // lookup.
    if (fstat(fd, &st) != 0) {
      LogError("%s:%d stat() [%s] failed, errno=%d/%m", kSyncModule, __LINE__, SZF_SMB_CONF, errno);
      VRELErrSet(ERR_STAT_FAILED, kSyncModule, __LINE__);
      return -1;
    }
    return StampSyncTime(db, st);
  });
}

}  // extern "C"
