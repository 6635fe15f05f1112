// One account operation in a process of its own, for the counted cuts:
// `orva-account-cut OPERATION` in the root ORVA_ROOT names, cut where
// ORVA_CUT says (cut_seam.h); the calls it made go to the file
// ORVA_CUT_COUNTS ("rename fsync write"). "prepare" makes the fixture's
// accounts; "next" is the next operation after a cut, a read of a user,
// which like every account operation first finishes or removes what a cut
// one left. Exit 0 when the operation succeeded, 1 when it failed, 2 for
// an unknown operation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ftp_accounts.h"
#include "orva/group.h"
#include "orva/group_ops.h"
#include "orva/hash.h"
#include "orva/user.h"
#include "orva/user_list.h"
#include "orva/user_ops.h"
#include "support/programs/cut_seam.h"

namespace {

int SetUser(const char *oldName, const char *name, const char *password, int uid = -1) {
  ORVAUSER *user = nullptr;
  if (ORVAUserAlloc(&user, name, password, uid, -1, "", "/nonexist", "/bin/sh", 0, "") != 0) return -1;
  int result = ORVAUserSet(oldName, user);
  ORVAUserFree(user);
  return result;
}

int SetGroup(const char *oldName, const char *name, int gid, const char *member) {
  char *members[] = {const_cast<char *>(member), nullptr};
  ORVAGROUP *group = nullptr;
  if (ORVAGroupAlloc2(&group, name, gid, members) != 0) return -1;
  int result = ORVAGroupSet(oldName, group);
  ORVAGroupFree(group);
  return result;
}

int DeleteUser(const char *key) {
  ORVAUSERDB *db = ORVAUserDBOpen();
  if (db == nullptr) return -1;
  int result = ORVAUserDBDelete(db, key) == 0 && ORVAUserDBDump(db) == 0 ? 0 : -1;
  ORVAUserDBClose(db);
  return result;
}

int RenameInShares(const char *from, const char *to) {
  VRELSzHash *renames = VRELSzHashCreate(16, 0);
  if (renames == nullptr || VRELSzHashSetValue(&renames, from, to) < 0) return -1;
  int result = ORVAUserModifySmbConf(renames);
  VRELSzHashFree(renames);
  return result;
}

int Run(const std::string &operation) {
  if (operation == "prepare") {
    return SetUser(nullptr, "alice", "Old#pass1") == 0 && SetGroup(nullptr, "staff", -1, "alice") == 0 &&
                   SetUser(nullptr, "ftp", "Ftp#pass1") == 0
               ? 0
               : -1;
  }
  if (operation == "next") {
    ORVAUSER *user = nullptr;
    int got = ORVAUserGet("admin", &user);
    ORVAUserFree(user);
    return got;
  }
  if (operation == "user-add") return SetUser(nullptr, "carol", "Carol#pw1");
  if (operation == "user-rename") return SetUser("alice", "alicia", "Old#pass1");
  if (operation == "password") return SetUser("alice", "alice", "New#pass2");
  if (operation == "user-delete") return DeleteUser("ALICE");
  if (operation == "group-rename") return SetGroup("staff", "crew", -1, "alice");
  if (operation == "share-dump") return RenameInShares("ALICE", "dave");
  if (operation == "network-backup") return SetUser("admin", "admin", "Admin#pw2");
  if (operation == "ftp-fixup") return updt::AddFtpUserGroup();
  return -2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  orva::test::ArmCut();
  int result = Run(argv[1]);
  int counts[orva::test::kCutKinds];
  (void)orva::test::DisarmCut(counts);
  if (const char *path = std::getenv("ORVA_CUT_COUNTS"); path != nullptr) {
    if (FILE *out = std::fopen(path, "w"); out != nullptr) {
      (void)std::fprintf(out, "%d %d %d\n", counts[0], counts[1], counts[2]);
      (void)std::fclose(out);
    }
  }
  return result == -2 ? 2 : (result == 0 ? 0 : 1);
}
