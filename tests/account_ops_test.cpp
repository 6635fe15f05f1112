// Account operations end to end on an orva-sim appliance: each scenario
// starts from the factory accounts, runs its operations through the library
// and compares every file they can reach with the expected fixture
// (tests/fixtures/accounts/<scenario>/<appliance path>); a file without a
// fixture must still be the factory's, byte for byte. What differs from run
// to run is checked, then named: an MD5-crypt hash is verified against its
// password and written "{md5:<password>}", today's day number "{today}",
// and an SMB change time of this run "LCT-{now}".
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "orva/err.h"
#include "orva/group_ops.h"
#include "orva/lock.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"
#include "support/sim_box.h"

namespace {

using orva::test::Box;
using orva::test::MakeUser;
using orva::test::ReadFile;
using orva::test::User;

// Every file an account operation can reach.
const char *const kReached[] = {
    "/etc/passwd",        "/etc/shadow",           "/usr/orva/etc/private/smbpasswd", "/etc/mail",
    "/etc/curUID.conf",   "/etc/group",            "/etc/group_desc",                 "/usr/orva/etc/smb.conf",
    "/usr/orva/etc/afpd.conf", "/etc/rsyncd.conf", "/etc/rsyncd.secrets",             "/etc/crontab",
    "/var/log/commands.log",
};

// One end-to-end case: the operations in run are applied to a fresh box, and passwords lists every
// user whose MD5-crypt hash the reached files may hold, so Named can check each hash and write it
// as its password.
struct Scenario {
  const char *name;
  std::map<std::string, std::string> passwords;  // user -> password, for the hashes written
  std::function<void(const Box &)> run;
};

// The fixture for an appliance path; because path starts with '/', scenario "create" and
// "/etc/passwd" give fixtures/accounts/create/etc/passwd beside this source file.
std::string Fixture(const std::string &scenario, const std::string &path) {
  return (std::filesystem::path(__FILE__).parent_path() / "fixtures/accounts").string() + "/" + scenario + path;
}

// The file as the fixture writes it (see the head of this file).
std::string Named(std::string text, const std::map<std::string, std::string> &passwords, long firstDay,
                  time_t first) {
  // Only the first line starting with "<user>:" and followed by a "$1$" hash is checked and named
  // for each user.
  for (const auto &[user, password] : passwords) {
    std::regex line("(^|\n)(" + user + ":)(\\$1\\$[^:]+)(:)");
    std::smatch found;
    if (!std::regex_search(text, found, line)) continue;
    std::string hash = found[3];
    struct crypt_data data {};
    // crypt_r with the stored hash as its salt gives back that same hash only when the password is
    // the one it was made from.
    const char *again = crypt_r(password.c_str(), hash.c_str(), &data);
    EXPECT_TRUE(again != nullptr && hash == again) << user << "'s hash is not of its password";
    text.replace(static_cast<size_t>(found.position(3)), hash.size(), "{md5:" + password + "}");
  }
  // Day numbers count whole days of 86400 seconds, and every day from the start of the run to now
  // is tried, so a run that crosses midnight still matches; only fields followed by ":0:99999:"
  // are named.
  for (long day = firstDay; day <= time(nullptr) / 86400; ++day) {
    text = std::regex_replace(text, std::regex(":" + std::to_string(day) + ":0:99999:"), ":{today}:0:99999:");
  }
  std::string named;
  // The eight hex digits are read as seconds, so LCT-00000010 stands for time 16; a stamp is named
  // only when it falls between the run's start and now, and older stamps stay as they are.
  std::regex lct("LCT-([0-9A-F]{8})");
  auto end = std::sregex_iterator();
  size_t from = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), lct); it != end; ++it) {
    long long when = std::stoll((*it)[1], nullptr, 16);
    // from marks the end of the previous match, so the text between matches is copied unchanged.
    named += text.substr(from, static_cast<size_t>(it->position()) - from);
    named += when >= first && when <= time(nullptr) ? "LCT-{now}" : it->str();
    from = static_cast<size_t>(it->position() + it->length());
  }
  return named + text.substr(from);
}

// New users in one call (the records live to the end of the caller's
// full expression).
void Create(std::initializer_list<ORVAUSER *> users) {
  // An old name of nullptr for every record makes each one a new user.
  std::vector<const char *> olds(users.size(), nullptr);
  std::vector<ORVAUSER *> records(users);
  EXPECT_EQ(ORVAUserSetMulti(olds.data(), records.data(), static_cast<int>(records.size())), 0);
}

// members is taken by value so that the null terminator the C call needs is added to a copy; the
// group is built with gid -1.
orva::test::Group MakeGroup(const char *name, std::vector<const char *> members) {
  members.push_back(nullptr);
  ORVAGROUP *group = nullptr;
  EXPECT_EQ(ORVAGroupAlloc2(&group, name, -1, const_cast<char **>(members.data())), 0);
  return orva::test::Group(group);
}

// The share sections are appended to the box's smb.conf before the operations that must rewrite
// it.
void AddShares(const Box &box, const std::string &sections) {
  std::string path = box.At("/usr/orva/etc/smb.conf");
  orva::test::WriteFile(path, ReadFile(path) + sections);
}

const Scenario kScenarios[] = {
    {"create",
     {{"alice", "secret1"}, {"rsync", "Rsync-Pass1"}},
     [](const Box &) {
       // The records made by MakeUser are temporaries that last until the end of this statement,
       // so the raw pointers stay valid while Create runs.
       Create({MakeUser("alice", "secret1", -1, "Alice: the first", "alice@example.com").get(), MakeUser("rsync", "Rsync-Pass1").get()});
     }},
    {"rename",
     {{"alice", "secret1"}, {"carol", "secret1"}, {"bob", "bobpw"}},
     [](const Box &box) {
       Create({MakeUser("alice", "secret1", -1, "", "alice@example.com").get(), MakeUser("bob", "bobpw").get()});
       orva::test::Group staff = MakeGroup("staff", {"alice", "bob"});
       EXPECT_EQ(ORVAGroupSet(nullptr, staff.get()), 0);
       AddShares(box, "[docs]\n\tpath=/volume1/docs\n\tinvalid users=bob\n\twrite list=alice,@staff\n"
                      "\tread list=ALICE,admin\n\tguest ok=no\n[photo]\n\tpath=/volume1/photo\n\tread list=alice\n");
       ORVAUSER *read = nullptr;
       ASSERT_EQ(ORVAUserGet("alice", &read), 0);
       // The hash is copied before ORVAUserFree releases read, and it is then passed as the new
       // record's password.
       std::string hash = read->szPasswd;  // the password stays
       ORVAUserFree(read);
       EXPECT_EQ(ORVAUserSet("alice", MakeUser("carol", hash.c_str(), -1, "", "alice@example.com").get()), 0);
     }},
    {"change",
     {{"guest", "guestpw"}, {"admin", "Rsync-Pass1"}},
     [](const Box &) {
       // Read, changed, written back, as the management pages do.
       for (auto [name, password, desc, mail] : {std::tuple{"guest", "guestpw", "Guest", ""},
                                                 std::tuple{"admin", "Rsync-Pass1", "The administrator",
                                                            "root@example.com"}}) {
         ORVAUSER *user = nullptr;
         ASSERT_EQ(ORVAUserGet(name, &user), 0);
         User changed(user);
         // The home folder and shell are copied into strings before ORVAUserAlloc builds the new
         // record into user.
         std::string home = changed->szHomeDir, shell = changed->szShell;
         ASSERT_EQ(ORVAUserAlloc(&user, name, password, changed->uid, changed->gid, desc, home.c_str(), shell.c_str(),
                                 0, mail),
                   0);
         changed.release();
         changed.reset(user);
         EXPECT_EQ(ORVAUserSet(name, changed.get()), 0);
       }
     }},
    {"network-backup-removed",
     {{"bob", "bobpw"}},
     [](const Box &) {
       Create({MakeUser("rsync", "Rsync-Pass1").get()});
       EXPECT_EQ(ORVAUserSet("rsync", MakeUser("bob", "bobpw").get()), 0);
     }},
    {"delete",
     {{"dave", "davepw"}},
     [](const Box &) {
       Create({MakeUser("dave", "davepw").get(), MakeUser("erin", "erinpw").get()});
       // No user operation deletes: the store's own delete and dump, locked.
       ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 5), 0);
       ORVAUSERDB *db = ORVAUserDBOpen();
       ASSERT_NE(db, nullptr);
       EXPECT_EQ(ORVAUserDBDelete(db, "ERIN"), 0);
       EXPECT_EQ(ORVAUserDBDump(db), 0);
       ORVAUserDBClose(db);
       EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);
     }},
    {"groups",
     {{"alice", "a"}, {"bob", "b"}},
     [](const Box &box) {
       Create({MakeUser("alice", "a").get(), MakeUser("bob", "b").get()});
       EXPECT_EQ(ORVAGroupSet(nullptr, MakeGroup("staff", {"alice"}).get()), 0);
       EXPECT_EQ(ORVAGroupSet(nullptr, MakeGroup("team", {"bob", "ghost"}).get()), 0);
       AddShares(box, "[docs]\n\tpath=/volume1/docs\n\tinvalid users=@STAFF\n\twrite list=@staff,@team,bob\n"
                      "\tread list=@Staff\n");
       EXPECT_EQ(ORVAGroupSet("staff", MakeGroup("crew", {"alice", "bob"}).get()), 0);  // gid -1: kept
       EXPECT_EQ(ORVAGroupSet("team", MakeGroup("team", {"alice"}).get()), 0);
     }},
    {"refused",
     {},
     [](const Box &) {
       // Each call here is expected to fail with -1, so the factory files must stay as they were.
       EXPECT_EQ(ORVAUserSet("admin", MakeUser("boss", "x").get()), -1);
       EXPECT_EQ(ORVAUserSet(nullptr, MakeUser("Guest", "x").get()), -1);
       EXPECT_EQ(ORVAUserSet("ghost", MakeUser("ghost", "x").get()), -1);
       EXPECT_EQ(ORVAGroupSet("users", MakeGroup("people", {}).get()), -1);
     }},
};

TEST(AccountOperations, EveryFileTheyReachIsAsExpected) {
  // With ORVA_WRITE_FIXTURES set, a fixture is written only for a file that now differs from the
  // factory's; every other file is still compared with its factory contents.
  bool write = std::getenv("ORVA_WRITE_FIXTURES") != nullptr;
  for (const Scenario &scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    // A new Box for each scenario, so every scenario starts from the factory accounts.
    Box box;
    std::map<std::string, std::string> factory;
    for (const char *path : kReached) factory[path] = ReadFile(box.At(path));
    // The start time is taken before the run, so only day numbers and LCT stamps from this run are
    // named.
    time_t first = time(nullptr);
    long firstDay = first / 86400;
    {
      // The root override ends when the run ends; the files are then read through box.At.
      orva::test::RootOverride root(box.root());
      scenario.run(box);
    }
    for (const char *path : kReached) {
      std::string actual = Named(ReadFile(box.At(path)), scenario.passwords, firstDay, first);
      std::string fixture = Fixture(scenario.name, path);
      if (write && actual != factory[path]) orva::test::WriteFile(fixture, actual);
      // A path with no fixture must still match the factory contents read before the run.
      std::string expected = orva::test::FileExists(fixture) ? ReadFile(fixture) : factory[path];
      EXPECT_EQ(actual, expected) << path;
    }
  }
}

}  // namespace
