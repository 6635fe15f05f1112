// The stores live in "/tmp", where Berkeley DB would make a new store under
// "__db.<name>" beside it. Whatever another user leaves at those names (a
// file of theirs, a link, a FIFO, a folder), the operations that create the
// stores and rebuild them succeed, nothing planted is followed or changed,
// and no build leaves anything behind in "/tmp".
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "orva/group_ops.h"
#include "orva/share.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"
#include "support/hostile_names.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::Hostile;
using orva::test::PlantedName;

constexpr const char *kStores[] = {".db.user.name",  ".db.user.mail", ".db.user.shadow",
                                   ".db.user.smb",   ".db.user.uid",  ".db.group.name",
                                   ".db.group.id",   ".db.group.desc", ".db.orvashare"};
constexpr Hostile kPlanted[] = {Hostile::kOtherOwner, Hostile::kLink, Hostile::kFifo, Hostile::kFolder};

std::vector<std::string> Shares() {
  VRELSzList *list = PslVRELSzListAlloc(VRELSZLIST_MIN_SIZE);
  std::vector<std::string> names;
  if (list != nullptr && ORVAShareEnum(&list, SHARE_KIND_ORDINARY) >= 0) {
    for (int i = 0; i < list->count; ++i) names.emplace_back(SzVRELSzListGet(list, i));
  }
  VRELSzListFree(list);
  return names;
}

bool HasShare(const std::string &name) {
  for (const std::string &share : Shares()) {
    if (share == name) return true;
  }
  return false;
}

bool HasGroup(const char *name) {
  ORVAGROUP *group = nullptr;
  int got = ORVAGroupGet(name, &group);
  ORVAGroupFree(group);
  return got == 0;
}

bool HasUser(const char *name) {
  ORVAUSER *user = nullptr;
  int got = ORVAUserGet(name, &user);
  ORVAUserFree(user);
  return got == 0;
}

// What builds may leave in "/tmp": their private folders.
std::vector<std::string> BuildFolders(const AccountAppliance &box) {
  std::vector<std::string> left;
  for (const std::string &name : orva::test::EntriesStartingWith(box.At("/tmp"), ".db.")) {
    if (name.find(".new.") != std::string::npos || name.find(".rebuild.") != std::string::npos) left.push_back(name);
  }
  return left;
}

// An appliance with one share, and kind planted at "<prefix><store>" of
// every store.
struct Planted {
  Planted(Hostile kind, const std::string &prefix) {
    box.AddShares("[docs]\n\tpath=/volume1/docs\n");
    for (const char *store : kStores) {
      names.push_back(std::make_unique<PlantedName>(kind, box.At(prefix + store), victims.path()));
    }
  }
  AccountAppliance box;
  orva::test::TempDir victims;
  std::vector<std::unique_ptr<PlantedName>> names;
};

// A user and a group set and the shares listed: every store made.
void MakeEveryStore(const AccountAppliance &box) {
  ASSERT_EQ(ORVAUserSet(nullptr, orva::test::MakeUser("erin", "pw").get()), 0) << box.Messages();
  ORVAGROUP *made = nullptr;
  ASSERT_EQ(ORVAGroupAlloc2(&made, "crafts", -1, nullptr), 0);
  orva::test::Group crafts(made);
  ASSERT_EQ(ORVAGroupSet(nullptr, crafts.get()), 0) << box.Messages();
  EXPECT_TRUE(HasShare("docs")) << box.Messages();
}

TEST(StorePlantedNames, StoresAreMadeAndRebuiltPastWhatOthersPlanted) {
  orva::test::HangGuard guard(300);
  for (Hostile kind : kPlanted) {
    SCOPED_TRACE(orva::test::HostileName(kind));
    if (kind == Hostile::kOtherOwner && geteuid() != 0) continue;  // needs a real uid switch
    Planted at(kind, "/tmp/__db.");
    AccountAppliance &box = at.box;
    const std::vector<std::unique_ptr<PlantedName>> &planted = at.names;

    // Every store made from nothing.
    ASSERT_NO_FATAL_FAILURE(MakeEveryStore(box));

    // Every store rebuilt from flat files changed by hand.
    box.Put("/etc/passwd", box.Get("/etc/passwd") + "frank:x:1040:100::/:/bin/sh\n");
    box.Put("/etc/shadow", box.Get("/etc/shadow") + "frank:!:1:0:99999:7:::\n");
    box.Put("/etc/group", box.Get("/etc/group") + "hands:x:65600:\n");
    box.AddShares("[handmade]\n\tpath=/volume1/handmade\n");
    EXPECT_TRUE(HasUser("frank")) << box.Messages();
    EXPECT_TRUE(HasGroup("hands")) << box.Messages();
    EXPECT_TRUE(HasShare("handmade")) << box.Messages();

    for (const std::unique_ptr<PlantedName> &name : planted) name->ExpectUntouched();
    EXPECT_EQ(BuildFolders(box), std::vector<std::string>{});
  }
}

// The same at the stores' own names: what another user left there is moved
// aside untouched, and the stores are built anew from the flat files.
TEST(StorePlantedNames, WhatOthersLeaveAtAStoresOwnNameIsMovedAside) {
  orva::test::HangGuard guard(300);
  for (Hostile kind : kPlanted) {
    SCOPED_TRACE(orva::test::HostileName(kind));
    if (kind == Hostile::kOtherOwner && geteuid() != 0) continue;  // needs a real uid switch
    Planted at(kind, "/tmp/");
    AccountAppliance &box = at.box;
    const std::vector<std::unique_ptr<PlantedName>> &planted = at.names;

    ASSERT_NO_FATAL_FAILURE(MakeEveryStore(box));
    EXPECT_TRUE(HasUser("erin")) << box.Messages();

    for (size_t i = 0; i < planted.size(); ++i) {
      SCOPED_TRACE(kStores[i]);
      std::vector<std::string> aside =
          orva::test::EntriesStartingWith(box.At("/tmp"), std::string(kStores[i]) + ".refused.");
      ASSERT_EQ(aside.size(), 1u) << box.Messages();
      planted[i]->ExpectUntouchedAt(box.At("/tmp/" + aside[0]));
      EXPECT_NE(box.Messages().find("moved [" + box.At(std::string("/tmp/") + kStores[i]) + "] aside"),
                std::string::npos);
    }
  }
}

}  // namespace
