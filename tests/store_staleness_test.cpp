// A store is rebuilt whenever a flat file it mirrors changed, however fast
// the writer was: a change within the second of the last build, to the same
// size, even with the very same modification time (a file put in place by
// rename) must not leave the store holding the old lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "orva/group.h"
#include "orva/share.h"
#include "orva/user.h"
#include "support/share_root.h"

namespace {

using orva::test::ShareRoot;
using orva::test::StoreValue;

// One kind of store: its flat file, a line in it before and after a change
// of the same length, and what the store holds for that line.
struct Kind {
  const char *what;
  const char *flat;
  const char *before;
  const char *after;
  // Opens the store, runs its check-and-rebuild after change() and gives
  // the check's result and what the store then holds for the line.
  std::function<std::pair<int, std::string>(const std::function<void()> &change)> run;
};

template <class Db, class Open, class Check, class Close, class Probe>
std::pair<int, std::string> Checked(const std::function<void()> &change, Open open, Check check, Close close,
                                    Probe probe) {
  Db *db = open();
  if (db == nullptr) return {-2, "the store did not open"};
  change();
  int checked = check(&db);
  std::string held = db != nullptr ? probe(db) : "";
  close(db);
  return {checked, held};
}

const Kind kKinds[] = {
    {"users", "/etc/passwd", "carol:x:1032:100::/:/bin/sh", "carol:x:1032:100::/:/bin/ab",
     [](const std::function<void()> &change) {
       return Checked<ORVAUSERDB>(
           change, ORVAUserDBOpen, ORVAUserDBCheckAndRebuild, ORVAUserDBClose,
           [](ORVAUSERDB *db) { return StoreValue(db->pPWDName, "CAROL").value_or("(none)"); });
     }},
    {"groups", "/etc/group", "staff:x:65536:alice", "staff:x:65536:carol",
     [](const std::function<void()> &change) {
       return Checked<ORVAGROUPDB>(
           change, ORVAGroupDBOpen, ORVAGroupDBCheckAndRebuild, ORVAGroupDBClose,
           [](ORVAGROUPDB *db) { return StoreValue(db->pGRPName, "STAFF").value_or("(none)"); });
     }},
    {"shares", "/usr/orva/etc/smb.conf", "\tpath=/volume1/docA", "\tpath=/volume1/docB",
     [](const std::function<void()> &change) {
       return Checked<ORVASHAREDB>(
           change, ORVAShareDBOpenDefault, ShareDBCheckAndRebuild, [](ORVASHAREDB *db) { (void)ORVAShareDBClose(db); },
           [](ORVASHAREDB *db) {
             orva::test::Share share = orva::test::GetShare(db, "docs");
             return share != nullptr ? std::string("\tpath=") + share->szPath : std::string("(none)");
           });
     }},
};

std::string Replaced(const std::string &text, const std::string &from, const std::string &to) {
  std::string out = text;
  size_t at = out.find(from);
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

struct timespec MtimeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

void SetMtime(const std::string &path, struct timespec when) {
  struct timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The same whole second, another nanosecond.
struct timespec SameSecond(struct timespec t) {
  t.tv_nsec = t.tv_nsec == 999999999 ? t.tv_nsec - 1 : t.tv_nsec + 1;
  return t;
}

enum class Write { kRenamed, kRenamedSameTime, kInPlace, kNone };

struct Way {
  const char *what;
  Write write;
  bool rebuilt;
};

const Way kWays[] = {
    {"a new file renamed into place in the same second", Write::kRenamed, true},
    {"a new file renamed into place with the very same time", Write::kRenamedSameTime, true},
    {"the file rewritten in place in the same second", Write::kInPlace, true},
    {"nothing changed, the time set again", Write::kNone, false},
};

TEST(StoreStaleness, AFlatFileChangedWithinTheSecondOfTheBuildIsSeen) {
  for (const Kind &kind : kKinds) {
    for (const Way &way : kWays) {
      SCOPED_TRACE(std::string(kind.what) + ": " + way.what);
      ShareRoot root("[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n[docs]\n\tpath=/volume1/docA\n");
      const std::string flat = root.At(kind.flat);
      const std::string before = root.Get(kind.flat);
      ASSERT_NE(before.find(kind.before), std::string::npos) << before;
      const std::string after = Replaced(before, kind.before, kind.after);
      ASSERT_EQ(after.size(), before.size());

      auto change = [&] {
        struct timespec built = MtimeOf(flat);
        switch (way.write) {
          case Write::kRenamed:
          case Write::kRenamedSameTime:
            orva::test::WriteFile(flat + ".new", after);
            ASSERT_EQ(rename((flat + ".new").c_str(), flat.c_str()), 0);
            SetMtime(flat, way.write == Write::kRenamed ? SameSecond(built) : built);
            break;
          case Write::kInPlace:
            orva::test::WriteFile(flat, after);
            SetMtime(flat, SameSecond(built));
            break;
          case Write::kNone:
            SetMtime(flat, built);
            break;
        }
      };
      auto [checked, held] = kind.run(change);
      std::string line(way.rebuilt ? kind.after : kind.before);
      EXPECT_EQ(checked, way.rebuilt ? 1 : 0) << root.Messages();
      EXPECT_NE(held.find(line.substr(line.find_first_not_of('\t'))), std::string::npos) << held;
    }
  }
}

}  // namespace
