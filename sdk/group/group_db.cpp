// Opening, checking and rebuilding the group store, and building it from
// "/etc/group" and "/etc/group_desc".
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "file/line_file.h"
#include "group/group_store.h"
#include "orva/err.h"
#include "orva/group.h"
#include "orva/user_list.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_entry.h"
#include "user/account_files.h"
#include "user/account_store.h"
#include "user/account_table.h"

namespace {

// Each module name tags the errors and log lines of one entry point or build step.
constexpr const char *kOpenModule = "group_db_open";
constexpr const char *kOpenFileModule = "group_db_open_file";
constexpr const char *kCheckModule = "group_db_check_and_rebuild";
constexpr const char *kRebuildModule = "group_db_rebuild";
constexpr const char *kCloseModule = "group_db_close";
constexpr const char *kBuildModule = "group_db_build";
constexpr const char *kGroupBuildModule = "group_db_group_build";
constexpr const char *kDomainModule = "group_db_domain_build";
constexpr const char *kDescModule = "group_db_desc_build";

using namespace orva::account;
using orva::sys::LogError;

// One entry per table of the group store: a file suffix, a number and the source file it is built
// from. The ".id" table lists no source file.
constexpr TableSpec kTables[] = {{".name", 0, SZF_GROUP}, {".id", 1, nullptr}, {".desc", 0, SZF_GROUP_DESC}};
// Indexes into kTables, listing name, desc and then id.
constexpr size_t kRenameOrder[] = {0, 2, 1};

constexpr const char *kStampModule = "group_db_conf_sync_time_set";


// Bundles the group store's spec, table slots and entry points. The shared Open, OpenFile,
// CheckAndRebuild and Rebuild templates work on it through these static members.
struct GroupKind {
  using Handle = ORVAGROUPDB;
  static const StoreSpec &Spec() {
    static const StoreSpec spec{
        SZF_GROUP_DB,
        kTables,
        kRenameOrder,
        kOpenFileModule,
        kCheckModule,
        kRebuildModule,
        "%s:%d ORVAGroupDBRebuild failed, orvaerr=0x%04X",
        nullptr,
        "%s:%d ORVAGroupDBOpenFile(&pGroupDbOld) Error, VRELError=(0x%04X)",
        false,
    };
    return spec;
  }
  // The slot order must match kTables: name, id, desc.
  static std::array<ORVABDb **, 3> Slots(Handle *db) { return {&db->pGRPName, &db->pGRPGID, &db->pGRPDesc}; }
  static int Build(Handle *db) { return GroupDBBuild(db); }
  static void Close(Handle *db) { ORVAGroupDBClose(db); }
  static int OpenFile(Handle **db, const char *base) { return ORVAGroupDBOpenFile(db, base); }
  static int CheckAndRebuild(Handle **db) { return ORVAGroupDBCheckAndRebuild(db); }
  static int Rebuild() { return ORVAGroupDBRebuild(); }
};

struct UserStore {
  ORVAUSERDB *db = ORVAUserDBOpen();
  ~UserStore() { ORVAUserDBClose(db); }
};

// One line of /etc/group into ".name" and ".id", its members made
// canonical: 0 loaded or skipped, -1.
int LoadGroupLine(ORVAGROUPDB *db, ORVAUSERDB *users, std::string_view text) {
  // Lines without ':' are skipped without error.
  if (text.find(':') == std::string_view::npos) return 0;
  IdLine group;
  int read = ReadIdLine(text, db->pGRPName, {kGroupBuildModule, SZF_GROUP, "gid", "groups"}, &group);
  // A non-positive result is passed on as it is.
  if (read <= 0) return read;
  // The member list is everything after idEnd. The text up to and including idEnd is kept
  // verbatim, and the canonical member list is appended to it.
  std::string members(text.substr(group.idEnd + 1));
  char *canonical = nullptr;
  int size = 0;
  if (ORVAUserGetValidUserList2(members.c_str(), &canonical, &size, nullptr, users) != 0) {
    LogError("%s:%d ORVAUserGetValidUserList2() failed! orvaerr=0x%04X", kGroupBuildModule, __LINE__, LastCode());
    // The canonical list is freed on both the failure path and the success path.
    std::free(canonical);
    return -1;
  }
  std::string line = std::string(text.substr(0, group.idEnd + 1)) + canonical;
  std::free(canonical);
  // The name table maps the key to the rebuilt line, and the id table maps the gid to the key.
  if (Write(db->pGRPName, group.key, line) != 0 || WriteId(db->pGRPGID, group.id, group.key) != 0) {
    LogError("%s:%d ORVABDbSet() failed! orvaerr=0x%04X", kGroupBuildModule, __LINE__, LastCode());
    return -1;
  }
  return 0;
}

int GroupBuild(ORVAGROUPDB *db) {
  orva::file::File in = orva::file::OpenForReading(orva::sys::RootPath(SZF_GROUP).c_str());
  if (!in) {
    LogError("%s:%d fopen(%s) failed. errno=%s", kGroupBuildModule, __LINE__, SZF_GROUP, std::strerror(errno));
    VRELErrSet(ERR_OPEN_FAILED, kGroupBuildModule, __LINE__);
    return -1;
  }
  // Members are kept only when they are users.
  UserStore users;
  if (users.db == nullptr) {
    VRELErrSet(ERR_OPEN_FAILED, kGroupBuildModule, __LINE__);
    return -1;
  }
  orva::file::LineReader reader(in.get());
  std::string_view line;
  while (reader.Next(&line)) {
    // Comment lines are skipped before the NUL check, so a NUL inside a comment is never looked
    // at.
    if (!line.empty() && line[0] == '#') continue;
    // A NUL byte in any other line fails the whole build.
    if (RefuseNulByte(line, kGroupBuildModule, SZF_GROUP) != 0) return -1;
    if (LoadGroupLine(db, users.db, orva::file::WithoutNewline(line)) != 0) return -1;
  }
  // Tells a read error apart from a normal end of file.
  if (reader.StoppedEarly()) {
    LogError("%s:%d feof failed. errno=%d/%m", kGroupBuildModule, __LINE__, errno);
    VRELErrSet(ERR_READ_FAILED, kGroupBuildModule, __LINE__);
    return -1;
  }
  return 0;
}

// The group file must load, and the description file must load too. Domain groups are loaded only
// when wanted, and their failure is logged and reported but does not stop the build. Stamping the
// tables comes last.
int Build(ORVAGROUPDB *db) {
  if (GroupBuild(db) != 0) return -1;
  if (DomainAccountsWanted()) {
    DomainLoad load{kDomainModule, SZF_DOMAIN_GROUP, "%s:x:-1:", "%s:%d domain group build nothing"};
    if (LoadDomainNames(db->pGRPName, load) != 0) {
      LogError("%s:%d GroupDBDomainBuild() failed! orvaerr=0x%04X", kBuildModule, __LINE__, LastCode());
      ReportBuildEvent();
    }
  }
  KeyedLoad desc{kDescModule, "%s:%d %s format error, group name = %s", "%s:%d feof failed. errno=%d/%m"};
  if (LoadKeyedLines(db->pGRPDesc, SZF_GROUP_DESC, ':', desc) != 0) return -1;
  // No stat structures are passed here.
  return orva::group::StampTables(db, nullptr, nullptr);
}

}  // namespace

namespace orva::group {

// Pairs each source file with the tables built from it: /etc/group with the id and name tables,
// the description file with the desc table.
int StampTables(ORVAGROUPDB *db, const struct stat *group, const struct stat *desc) {
  const account::FileStamp stamps[] = {{SZF_GROUP, group, {db->pGRPGID, db->pGRPName}},
                                       {SZF_GROUP_DESC, desc, {db->pGRPDesc, nullptr}}};
  return account::StampTables(stamps, ERR_OPEN_FAILED, kStampModule);
}

}  // namespace orva::group

extern "C" {

ORVAGROUPDB *ORVAGroupDBOpen(void) {
  return orva::sys::CEntry(kOpenModule, static_cast<ORVAGROUPDB *>(nullptr), [&] {
    return Open<GroupKind>(kOpenModule, "%s:%d ORVAGroupDBCheckAndRebuild failed, orvaerr=0x%04X");
  });
}

int ORVAGroupDBOpenFile(ORVAGROUPDB **db, const char *base) {
  return orva::sys::CEntry(kOpenFileModule, -1, [&] { return OpenFile<GroupKind>(db, base); });
}

// A null handle is accepted. The tables are closed before the handle is released with std::free,
// so the handle must come from a malloc-family allocation.
void ORVAGroupDBClose(ORVAGROUPDB *db) {
  orva::sys::CEntry(kCloseModule, 0, [&] {
    if (db == nullptr) return 0;
    CloseTables(GroupKind::Slots(db));
    std::free(db);
    return 0;
  });
}

int ORVAGroupDBCheckAndRebuild(ORVAGROUPDB **db) {
  return orva::sys::CEntry(kCheckModule, -1, [&] { return CheckAndRebuild<GroupKind>(db); });
}

int ORVAGroupDBRebuild(void) {
  return orva::sys::CEntry(kRebuildModule, -1, [&] { return Rebuild<GroupKind>(); });
}

// A null handle gives -1 without building.
int GroupDBBuild(ORVAGROUPDB *db) { return Entry(kBuildModule, db == nullptr, -1, [&] { return Build(db); }); }

}  // extern "C"
