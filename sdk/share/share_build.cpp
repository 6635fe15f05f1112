// Building the share store from the SMB configuration: the sections
// gathered as the SMB server reads them, each share made a record.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bdb/source_stamp.h"
#include "orva/err.h"
#include "orva/group.h"
#include "orva/share.h"
#include "orva/user.h"
#include "orva/user_list.h"
#include "share/share_store.h"
#include "share/smb_conf_lines.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_files.h"
#include "user/account_table.h"

namespace {

constexpr const char *kBuildModule = "share_db_build";
constexpr const char *kSetOneModule = "share_db_set_one";
constexpr const char *kFromConfModule = "share_alloc_from_conf";
constexpr const char *kFTypeModule = "share_f_type_get";
constexpr int kSectionNameBytes = 495;

using namespace orva::share;
using orva::account::Entry;
using orva::account::LastCode;
using orva::sys::LogError;

// What is gathered for one section: the lines of a reserved section (its
// name first), or the modelled keys of a share and its other lines.
struct Section {
  std::string name;
  int type = SHARE_SECTION_NONE;
  VRELSzList *list = nullptr;
  VRELSzHash *hash = nullptr;
  bool dropped = false;
  ~Section() {
    VRELSzListFree(list);
    VRELSzHashFree(hash);
  }
};

// The sections in the order of their first header. A section that comes
// again continues the first one, as the SMB server reads it.
class Sections {
 public:
  // The section a header names, or null when its lines are to be ignored
  // (logged).
  Section *Open(const char *name, int type) {
    std::string key = Key(name, type);
    if (auto found = byKey_.find(key); found != byKey_.end()) {
      orva::sys::LogNotice("%s:%d section [%s] comes again; its lines join the first one", kBuildModule, __LINE__,
                           name);
      return found->second->dropped ? nullptr : found->second;
    }
    auto section = std::make_unique<Section>();
    section->name = name;
    section->type = type;
    section->list = PslVRELSzListAlloc(VRELSZLIST_MIN_SIZE);
    section->hash = VRELSzHashAlloc(1024);
    if (section->list == nullptr || section->hash == nullptr) {
      VRELErrSet(ERR_NO_MEMORY, kBuildModule, __LINE__);
      return nullptr;
    }
    if (type == SHARE_SECTION_RESERVED && VRELSzListPush(&section->list, name) < 0) {
      LogError("%s:%d VRELSzListPush [%s] failed!! orvaerr=0x%04X", kBuildModule, __LINE__, name, LastCode());
      return nullptr;
    }
    Section *opened = section.get();
    byKey_.emplace(std::move(key), opened);
    all_.push_back(std::move(section));
    return opened;
  }
  const std::vector<std::unique_ptr<Section>> &all() const { return all_; }

 private:
  static std::string Key(const char *name, int type) {
    std::string key;
    if (type != SHARE_SECTION_SHARE || orva::account::UpperKey(name, &key) != 0) {
      key.clear();
      for (const char *p = name; *p != '\0'; ++p) key += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return std::to_string(type) + ":" + key;
  }

  std::vector<std::unique_ptr<Section>> all_;
  std::unordered_map<std::string, Section *> byKey_;
};

int AddLine(Section *section, const LogicalLine &line) {
  if (section->type != SHARE_SECTION_RESERVED) {
    return ShareDBBuildAddLine(&section->list, &section->hash, line.text.c_str(), section->type);
  }
  // A reserved section keeps its lines as they stand in the file.
  for (const std::string &physical : line.physical) {
    if (ShareDBBuildAddLine(&section->list, &section->hash, physical.c_str(), section->type) != 0) return -1;
  }
  return 0;
}

std::string Joined(const VRELSzList *list, const char *separator) {
  std::string text;
  for (int i = 0; i < list->count; ++i) {
    if (i > 0) text += separator;
    text += SzVRELSzListGet(list, i);
  }
  return text;
}

int SetOne(ORVASHAREDB *db, VRELSzList *list, VRELSzHash *hash, const char *name, int type, ListResolver *lists) {
  if (type == SHARE_SECTION_RESERVED) {
    if (list->count == 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kSetOneModule, __LINE__);
      return -1;
    }
    if (ORVAListDBSet(db->pShareDb, name, list) != 0) {
      LogError("%s:%d ORVAListDBSet [%s] failed. orvaerr=0x%04X", kSetOneModule, __LINE__, name, LastCode());
      return -1;
    }
    return 0;
  }
  if (type != SHARE_SECTION_SHARE) {
    VRELErrSet(ERR_SHARE_TYPE_UNKNOWN, kSetOneModule, __LINE__);
    LogError("%s:%d section type is unexpected! iSecType=%d", kSetOneModule, __LINE__, type);
    return -1;
  }
  std::string kept = Joined(list, "\n");
  std::unique_ptr<ORVASHARE, void (*)(ORVASHARE *)> share(AllocFromConf(name, hash, kept.c_str(), lists),
                                                          ORVAShareFree);
  if (!share) {
    LogError("%s:%d ShareAllocFromConf [%s] failed. orvaerr=0x%04X", kSetOneModule, __LINE__, name, LastCode());
    return -1;
  }
  if (StoreShare(db, nullptr, share.get()) != 0) {
    LogError("%s:%d ORVAShareDBSet failed. orvaerr=0x%04X", kSetOneModule, __LINE__, LastCode());
    return -1;
  }
  return 0;
}

int Build(FILE *stream, ORVASHAREDB *db) {
  Sections sections;
  Section *current = nullptr;
  LogicalLineReader reader(stream);
  LogicalLine line;
  while (reader.Next(&line)) {
    // The store keeps C strings: a value would be kept cut at the NUL.
    for (const std::string &physical : line.physical) {
      if (orva::account::RefuseNulByte(physical, kBuildModule, SZF_SMB_CONF) != 0) return -1;
    }
    if (IsHeaderLine(line.text)) {
      char name[kSectionNameBytes];
      current = nullptr;
      if (ShareParseSectionName(line.text.c_str(), name, sizeof name) != 0) {
        LogError("%s:%d Failed to parse section name[%s], orvaerr=0x%04X", kBuildModule, __LINE__, line.text.c_str(),
                 LastCode());
        continue;
      }
      current = sections.Open(name, ShareSectionTypeGet(name));
    } else if (current != nullptr && AddLine(current, line) != 0) {
      LogError("%s:%d Failed to set section data. section[%s], orvaerr=0x%04X", kBuildModule, __LINE__,
               current->name.c_str(), LastCode());
      // Dropped, the section would be gone from the file at the next dump.
      if (VRELErrGet() == ERR_BAD_DATA) return -1;
      current->dropped = true;
      current = nullptr;
    }
  }
  ListResolver lists;
  for (const std::unique_ptr<Section> &section : sections.all()) {
    if (section->dropped) continue;
    if (SetOne(db, section->list, section->hash, section->name.c_str(), section->type, &lists) != 0) {
      LogError("%s:%d ShareDBSetOne() failed! orvaerr=0x%04X", kBuildModule, __LINE__, LastCode());
    }
  }
  if (reader.StoppedEarly()) {
    LogError("%s:%d Fail to read the end of the file. errno=%d/%m", kBuildModule, __LINE__, errno);
    VRELErrSet(ERR_READ_FAILED, kBuildModule, __LINE__);
    return -1;
  }
  struct stat st {};
  if (fstat(fileno(stream), &st) != 0) {
    LogError("%s:%d fstat() failed!! errno=%d/%m", kBuildModule, __LINE__, errno);
    VRELErrSet(ERR_STAT_FAILED, kBuildModule, __LINE__);
    return -1;
  }
  if (orva::bdb::StampSource(db->pShareDb, st) != 0) {
    LogError("%s:%d ORVABDbConfSyncTimeSet() failed!! orvaerr=0x%04X", kBuildModule, __LINE__, LastCode());
    return -1;
  }
  return 0;
}

bool HasEntry(const std::string &list, const char *entry) {
  for (std::string_view name : orva::account::Fields(list, ',')) {
    if (name.size() == std::strlen(entry) && strncasecmp(name.data(), entry, name.size()) == 0) return true;
  }
  return false;
}

// The default access: an "@users" entry decides it, else the guest and
// write settings; a setting that cannot be read gives no guest access.
// "@users" in the write or read list opens the share to guests only where
// "guest ok" says so: a share closed to guests by hand stays closed.
int TypeOf(const VRELSzHash *hash, const std::string (&lists)[3]) {
  constexpr int kByList[3] = {SHARE_NO_GUEST, SHARE_GUEST_WRITE, SHARE_GUEST_READ};
  const char *guest = SzVRELSzHashGetValue(hash, "guest ok");
  std::optional<bool> guests = guest != nullptr ? ReadBool(guest) : std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (!HasEntry(lists[i], "@users")) continue;
    if (kByList[i] == SHARE_NO_GUEST || guests.value_or(false)) return kByList[i];
  }
  const char *writeable = SzVRELSzHashGetValue(hash, "writeable");
  // The SMB server's default for each is "no".
  int type = ShareFTypeGet(guest != nullptr ? guest : "no", writeable != nullptr ? writeable : "no");
  if (type < 0) {
    LogError("%s:%d errno=%d unknown error!! guest ok = %s, writeable = %s", kFromConfModule, __LINE__, errno,
             guest != nullptr ? guest : "NULL", writeable != nullptr ? writeable : "NULL");
    type = SHARE_NO_GUEST;
  }
  return type;
}

// The names of a list as the SMB server reads them: blanks and quotes
// around each dropped, empty ones and "nobody" (the dump's own) left out.
std::string Tidy(const std::string &list) {
  std::string tidy;
  for (std::string_view piece : orva::account::Fields(list, ',')) {
    std::string name = Trimmed(piece);
    if (name.empty() || strcasecmp(name.c_str(), "nobody") == 0) continue;
    if (!tidy.empty()) tidy += ',';
    tidy += name;
  }
  return tidy;
}

}  // namespace

namespace orva::share {

ListResolver::~ListResolver() {
  ORVAUserDBClose(users_);
  ORVAGroupDBClose(groups_);
}

std::string ListResolver::Resolve(const std::string &list, int index) {
  std::string tidy = Tidy(list);
  if (tidy.empty()) return tidy;
  if (!opened_) {
    opened_ = true;
    // The group store's build opens the user store itself: opened first, it
    // leaves that store written out for the open after it.
    groups_ = ORVAGroupDBOpen();
    users_ = groups_ != nullptr ? ORVAUserDBOpen() : nullptr;
    if (users_ == nullptr) {
      LogError("%s:%d the user or group database cannot be opened; share lists are kept as written. orvaerr=0x%04X",
               kFromConfModule, __LINE__, LastCode());
    }
  }
  if (users_ == nullptr) return tidy;
  char *canonical = nullptr;
  int size = 0;
  if (ORVAUserGetValidUserList2(tidy.c_str(), &canonical, &size, groups_, users_) != 0) {
    orva::sys::LogNotice("%s:%d ORVAUserGetValidUserList2 error. sz[%d]=[%s]", kFromConfModule, __LINE__, index,
                         list.c_str());
    std::free(canonical);
    return tidy;
  }
  std::string resolved(canonical);
  std::free(canonical);
  return resolved;
}

ORVASHARE *AllocFromConf(const char *name, const VRELSzHash *hash, const char *keptLines, ListResolver *lists) {
  static constexpr const char *kListKeys[3] = {"invalid users", "write list", "read list"};
  std::string resolved[3];
  for (int i = 0; i < 3; ++i) {
    const char *list = SzVRELSzHashGetValue(hash, kListKeys[i]);
    resolved[i] = lists->Resolve(list != nullptr ? list : "", i);
  }
  ORVASHARE share{};
  share.szName = const_cast<char *>(name);
  share.szComment = const_cast<char *>(SzVRELSzHashGetValue(hash, "comment"));
  share.szPath = const_cast<char *>(SzVRELSzHashGetValue(hash, "path"));
  share.szInvalidUsers = resolved[0].data();
  share.szWriteList = resolved[1].data();
  share.szReadList = resolved[2].data();
  share.fType = TypeOf(hash, resolved);
  const char *browseable = SzVRELSzHashGetValue(hash, "browseable");
  std::optional<bool> listed = browseable != nullptr ? ReadBool(browseable) : std::nullopt;
  share.fBrowseable = listed.has_value() && !*listed ? 0 : 1;
  const char *ftpWriteOnly = SzVRELSzHashGetValue(hash, "ftp write only");
  share.fFtpWriteOnly = ftpWriteOnly != nullptr && std::strcmp(ftpWriteOnly, "yes") == 0 ? 1 : 0;
  share.szKeptLines = const_cast<char *>(keptLines);
  return ORVAShareAlloc(&share);
}

}  // namespace orva::share

extern "C" {

int ShareDBBuild(FILE *stream, ORVASHAREDB *db) {
  return Entry(kBuildModule, stream == nullptr || db == nullptr, -1, [&] { return Build(stream, db); });
}

int ShareDBSetOne(ORVASHAREDB *db, VRELSzList *list, VRELSzHash *hash, const char *name, int type) {
  return Entry(kSetOneModule, db == nullptr || list == nullptr || hash == nullptr || name == nullptr, -1, [&] {
    ListResolver lists;
    return SetOne(db, list, hash, name, type, &lists);
  });
}

ORVASHARE *ShareAllocFromConf(const char *name, const VRELSzHash *hash) {
  return Entry(kFromConfModule, name == nullptr || hash == nullptr, static_cast<ORVASHARE *>(nullptr), [&] {
    ListResolver lists;
    return AllocFromConf(name, hash, nullptr, &lists);
  });
}

int ShareFTypeGet(const char *guestOk, const char *writeable) {
  return orva::sys::CEntry(kFTypeModule, -1, [&] {
    std::optional<bool> guests = guestOk != nullptr ? ReadBool(guestOk) : std::nullopt;
    std::optional<bool> writes = writeable != nullptr ? ReadBool(writeable) : std::nullopt;
    if (!guests || !writes) {
      VRELErrSet(ERR_CONVERSION, kFTypeModule, __LINE__);
      return -1;
    }
    if (!*guests) return SHARE_NO_GUEST;
    return *writes ? SHARE_GUEST_WRITE : SHARE_GUEST_READ;
  });
}

}  // extern "C"
