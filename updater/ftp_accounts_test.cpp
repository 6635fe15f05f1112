#include "ftp_accounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orva/bdb.h"
#include "orva/group_ops.h"
#include "orva/lock.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"
#include "support/event_log_bytes.h"
#include "support/lock_holder.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::MakeUser;
using orva::test::User;

constexpr const char *kFtpGroup = "ftp:x:21:nobody,ftp,nobody\n";
constexpr const char *kSystemPasswd =
    "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
    "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n";
constexpr const char *kSystemShadow = "ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n";

class FtpAccounts : public ::testing::Test {
 protected:
  void TearDown() override { (void)VRELFileUnlockAll(); }
  std::string Get(const std::string &path) const { return box_.Get(path); }
  // The account files, in one text.
  std::string Files() const {
    std::string all;
    for (const char *path : {"/etc/passwd", "/etc/shadow", "/etc/group", "/usr/orva/etc/private/smbpasswd",
                             "/usr/orva/etc/smb.conf"}) {
      all += std::string("== ") + path + "\n" + Get(path);
    }
    return all;
  }
  // The lines of a flat file whose first field is name.
  std::vector<std::string> LinesOf(const std::string &path, const std::string &name) const {
    std::vector<std::string> lines;
    std::string text = Get(path);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      if (line.rfind(name + ":", 0) == 0) lines.push_back(line);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  // Moves the flat file's modification time into the second its store
  // table was last stamped with, keeping the nanoseconds: as if the file
  // had been written within that second.
  void IntoStampedSecond(const std::string &flat, const std::string &table) const {
    ORVABDb *db = ORVABDbOpen(box_.At(table).c_str(), O_RDONLY, 0);
    ASSERT_NE(db, nullptr) << table;
    void *stamp = nullptr;
    ASSERT_EQ(ORVABDbConfSyncTimeGet(db, &stamp), 0) << table;
    struct stat st {};
    ASSERT_EQ(stat(box_.At(flat).c_str(), &st), 0);
    struct timespec times[2] = {{0, UTIME_OMIT}, {*static_cast<int *>(stamp), st.st_mtim.tv_nsec}};
    std::free(stamp);
    (void)ORVABDbClose(db);
    ASSERT_EQ(utimensat(AT_FDCWD, box_.At(flat).c_str(), times, 0), 0) << flat;
  }
  AccountAppliance box_;
};

// A factory appliance has none of the three: their lines go to the top of
// their files, the users locked ("*"), and a second run changes nothing.
TEST_F(FtpAccounts, MissingSystemAccountsAreAddedLockedAtTheTop) {
  const std::string passwd = Get("/etc/passwd");
  const std::string shadow = Get("/etc/shadow");
  const std::string group = Get("/etc/group");
  ASSERT_EQ(updt::AddFtpUserGroup(), 0) << box_.Messages();
  EXPECT_EQ(Get("/etc/passwd"), kSystemPasswd + passwd);
  EXPECT_EQ(Get("/etc/shadow"), kSystemShadow + shadow);
  EXPECT_EQ(Get("/etc/group"), kFtpGroup + group);
  const std::string files = Files();
  ASSERT_EQ(updt::AddFtpUserGroup(), 0);
  EXPECT_EQ(Files(), files);
}

// Ordinary accounts of the system names move to the first free name with
// everything they had (ids, password, SMB hashes, share and group access);
// then the system accounts are added.
TEST_F(FtpAccounts, OrdinaryAccountsOfTheSystemNamesAreRenamedOutOfTheWay) {
  ASSERT_EQ(ORVAUserSet(nullptr, MakeUser("ftp", "ftp-secret", -1, "the FTP admin").get()), 0) << box_.Messages();
  ASSERT_EQ(ORVAUserSet(nullptr, MakeUser("ftp1", "one").get()), 0);
  ASSERT_EQ(ORVAUserSet(nullptr, MakeUser("ftp2", "two").get()), 0);
  ASSERT_EQ(ORVAUserSet(nullptr, MakeUser("anonymous", "anon").get()), 0);
  ORVAGROUP *made = nullptr;
  char alice[] = "ftp1";
  char *members[] = {alice, nullptr};
  ASSERT_EQ(ORVAGroupAlloc2(&made, "ftp", -1, members), 0);
  orva::test::Group ftpGroup(made);
  ASSERT_EQ(ORVAGroupSet(nullptr, ftpGroup.get()), 0) << box_.Messages();
  box_.AddShares("[ftpdocs]\n\tpath=/volume1/ftpdocs\n\twrite list=ftp,@ftp\n\tread list=anonymous\n");
  const std::string oldFtp = LinesOf("/etc/passwd", "ftp").at(0);
  const std::string oldShadow = LinesOf("/etc/shadow", "ftp").at(0);
  const std::string oldSmb = LinesOf("/usr/orva/etc/private/smbpasswd", "ftp").at(0);
  const std::string oldGroup = LinesOf("/etc/group", "ftp").at(0);

  ASSERT_EQ(updt::AddFtpUserGroup(), 0) << box_.Messages();
  // The users: same ids and hashes under the new names.
  auto rest = [](const std::string &line) { return line.substr(line.find(':')); };
  ASSERT_EQ(LinesOf("/etc/passwd", "ftp3").size(), 1u) << Get("/etc/passwd");
  EXPECT_EQ(rest(LinesOf("/etc/passwd", "ftp3")[0]), rest(oldFtp));
  std::string shadow = rest(LinesOf("/etc/shadow", "ftp3").at(0));
  EXPECT_EQ(shadow.substr(0, shadow.find(':', 1)), oldShadow.substr(3, oldShadow.find(':', 4) - 3));
  std::string smb = rest(LinesOf("/usr/orva/etc/private/smbpasswd", "ftp3").at(0));
  EXPECT_EQ(smb.substr(0, 80), rest(oldSmb).substr(0, 80)) << "uid and both hashes";
  EXPECT_EQ(LinesOf("/etc/passwd", "anonymous1").size(), 1u);
  // The group: same gid and members.
  ASSERT_EQ(LinesOf("/etc/group", "ftp1").size(), 1u) << Get("/etc/group");
  EXPECT_EQ(rest(LinesOf("/etc/group", "ftp1")[0]), rest(oldGroup));
  // The system accounts.
  EXPECT_EQ(LinesOf("/etc/passwd", "ftp"),
            std::vector<std::string>{"ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin"});
  EXPECT_EQ(LinesOf("/etc/shadow", "anonymous"), std::vector<std::string>{"anonymous:*:10933:0:99999:7:::"});
  EXPECT_EQ(LinesOf("/etc/group", "ftp"), std::vector<std::string>{"ftp:x:21:nobody,ftp,nobody"});
  // Share access went with the renamed accounts, none to the system ones.
  std::string smbConf = Get("/usr/orva/etc/smb.conf");
  EXPECT_NE(smbConf.find("\tread list=nobody,anonymous1,nobody\n\twrite list=nobody,ftp3,@ftp1,nobody\n"),
            std::string::npos)
      << smbConf;
  // The administrator's log tells where each went.
  orva::test::DecodedLog log = orva::test::DecodeLog(Get("/var/log/orvasys.log"));
  ASSERT_EQ(log.error, "");
  std::vector<std::string> events;
  for (const orva::test::LogEvent &event : log.events) {
    char id[16];
    std::snprintf(id, sizeof id, "%08X", event.id);
    events.push_back(std::string(id) + " " + std::to_string(event.level) + " " + event.strings[2] + " " +
                     event.strings[3] + " [" + event.strings[4] + "][" + event.strings[5] + "]");
  }
  EXPECT_EQ(events, (std::vector<std::string>{"11800602 1 ftp ftp1 [ ][ ]", "11800E02 1 ftp ftp3 [ ][ ]",
                                              "11800E02 1 anonymous anonymous1 [ ][ ]"}));
}

// The step renames a user out of the way (its store stamped from that
// write) and adds the system lines within the same second: the next user
// operation keeps them, and the members of the "ftp" group.
TEST_F(FtpAccounts, SystemLinesAddedInTheSecondOfARenameSurviveTheNextOperation) {
  ASSERT_EQ(ORVAUserSet(nullptr, MakeUser("ftp", "ftp-secret").get()), 0) << box_.Messages();
  ASSERT_EQ(updt::AddFtpUserGroup(), 0) << box_.Messages();
  ASSERT_EQ(LinesOf("/etc/passwd", "ftp1").size(), 1u) << Get("/etc/passwd");
  IntoStampedSecond("/etc/passwd", "/tmp/.db.user.name");
  IntoStampedSecond("/etc/shadow", "/tmp/.db.user.shadow");
  if (box_.Has("/tmp/.db.group.name")) IntoStampedSecond("/etc/group", "/tmp/.db.group.name");

  ASSERT_EQ(ORVAUserSet(nullptr, MakeUser("erin", "pw").get()), 0) << box_.Messages();
  for (const char *name : {"ftp", "anonymous"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LinesOf("/etc/passwd", name),
              std::vector<std::string>{std::string(name) + ":x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin"});
    EXPECT_EQ(LinesOf("/etc/shadow", name), std::vector<std::string>{std::string(name) + ":*:10933:0:99999:7:::"});
  }
  EXPECT_EQ(LinesOf("/etc/passwd", "ftp1").size(), 1u) << "the renamed user";
  EXPECT_EQ(LinesOf("/etc/passwd", "erin").size(), 1u);
  EXPECT_EQ(LinesOf("/etc/group", "ftp"), std::vector<std::string>{"ftp:x:21:nobody,ftp,nobody"});
}

// An account that cannot be moved stops the repair before any system line
// is added, and changes nothing.
TEST_F(FtpAccounts, AnAccountThatCannotBeMovedChangesNothing) {
  ASSERT_EQ(ORVAUserSet(nullptr, MakeUser("ftp", "ftp-secret").get()), 0) << box_.Messages();
  {
    // The share configuration a rename is carried into is locked by
    // another process: the repair, which takes every account lock before
    // it changes anything, does not begin.
    const std::string before = Files();
    orva::test::LockHolder holder(FILE_LOCK_SMB);
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(updt::AddFtpUserGroup(), -1);
    EXPECT_EQ(Files(), before);
    EXPECT_NE(box_.Messages().find("cannot lock the account files"), std::string::npos) << box_.Messages();
    EXPECT_FALSE(box_.Has("/var/log/orvasys.log")) << "no event for a rename that did not happen";
  }
  // Every name it could move to is taken.
  std::string passwd = Get("/etc/passwd");
  for (int n = 1; n <= 127; ++n) passwd += "ftp" + std::to_string(n) + ":x:" + std::to_string(3000 + n) + ":100::/:/bin/sh\n";
  box_.Put("/etc/passwd", passwd);
  const std::string before = Files();
  EXPECT_EQ(updt::RenameConflictingUser("ftp"), -1);
  EXPECT_EQ(updt::AddFtpUserGroup(), -1);
  EXPECT_EQ(Files(), before);
}

}  // namespace
