// The domain users that share write lists grant access to.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orva/err.h"
#include "orva/group_ops.h"
#include "orva/share.h"
#include "orva/user_list.h"
#include "orva/user_ops.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_handles.h"
#include "user/account_table.h"

namespace {

constexpr const char *kModule = "user_push_duser_used";
// A domain's group of all its users, whatever the domain is called.
constexpr std::string_view kAllDomainUsers = "\\DOMAIN USERS";

using namespace orva::account;
using orva::sys::LogError;

struct ListFree {
  void operator()(VRELSzList *list) const { VRELSzListFree(list); }
};
using List = std::unique_ptr<VRELSzList, ListFree>;

class Collector {
 public:
  explicit Collector(VRELSzList **out) : out_(out) {}
  int count() const { return count_; }

  // Pushes name when it is a domain user not pushed before. 0, or -1.
  int Offer(const std::string &name) {
    if (!HasBackslash(name) || !seen_.insert(name).second) return 0;
    if (VRELSzListPush(out_, name.c_str()) < 0) {
      LogError("%s:%d ListPush %s fail", kModule, __LINE__, name.c_str());
      return -1;
    }
    ++count_;
    return 0;
  }

 private:
  VRELSzList **out_;
  std::unordered_set<std::string> seen_;
  int count_ = 0;
};

// The names a group entry stands for into *names; *everyone when it is a
// domain's group of all its users. 0, or -1.
int GroupMembers(const std::string &group, std::vector<std::string> *names, bool *everyone) {
  std::string key;
  if (UpperKey(group.c_str(), &key) != 0) return -1;
  *everyone = key.find(kAllDomainUsers) != std::string::npos;
  List members(PslVRELSzListAlloc(0));
  if (!members) {
    VRELErrSet(ERR_NO_MEMORY, kModule, __LINE__);
    return -1;
  }
  VRELSzList *list = members.release();
  int got = *everyone ? ORVAUserEnum(&list, USER_ENUM_DOMAIN) : ORVAGroupListMember(group.c_str(), &list);
  members.reset(list);
  if (got < 0) return -1;
  for (int i = 0; i < members->count; ++i) names->emplace_back(SzVRELSzListGet(members.get(), i));
  return 0;
}

int PushUsed(VRELSzList **out) {
  ShareDb db(ORVAShareDBOpenDefault());
  if (!db) {
    VRELErrSet(ERR_OPEN_FAILED, kModule, __LINE__);
    return -1;
  }
  // The write lists first: the group look-ups open other stores.
  std::vector<std::string> writeLists;
  ORVASHARE *share = nullptr;
  if (ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_FIRST) == 0) {
    while (ORVAShareDBCursorGet(db.get(), &share) == 0) writeLists.emplace_back(share->szWriteList);
  }
  ORVAShareFree(share);
  if (VRELErrGet() != ERR_DB_NO_MORE) {
    LogError("%s:%d ORVAShareDBCursorGet() error. orvaerr=0x%04X", kModule, __LINE__, LastCode());
    return -1;
  }
  Collector collected(out);
  for (const std::string &list : writeLists) {
    for (std::string_view piece : Fields(list, ',')) {
      std::string entry(piece);
      if (entry.empty() || entry[0] != '@') {
        if (collected.Offer(entry) != 0) return -1;
        continue;
      }
      std::vector<std::string> names;
      bool everyone = false;
      if (GroupMembers(entry.substr(1), &names, &everyone) != 0) return -1;
      for (const std::string &name : names) {
        if (collected.Offer(name) != 0) return -1;
      }
      if (everyone) return collected.count();  // no domain user is left out
    }
  }
  return collected.count();
}

}  // namespace

extern "C" int ORVAUserPushDUserUsed(VRELSzList **list) {
  return Entry(kModule, list == nullptr || *list == nullptr, -1, [&] { return PushUsed(list); });
}
