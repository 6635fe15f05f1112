// Test support for the share database: an account root with a few users
// and groups whose names the share lists resolve against, an SMB
// configuration, and helpers for handles and records.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "orva/share.h"
#include "support/account_root.h"

namespace orva::test {

struct ShareDbClose {
  void operator()(ORVASHAREDB *db) const { (void)ORVAShareDBClose(db); }
};
using ShareDb = std::unique_ptr<ORVASHAREDB, ShareDbClose>;

struct ShareFree {
  void operator()(ORVASHARE *share) const { ORVAShareFree(share); }
};
using Share = std::unique_ptr<ORVASHARE, ShareFree>;

// Users root, admin, alice, Bob, carol and "dave smith"; groups users,
// staff and Crew.
class ShareRoot : public AccountRoot {
 public:
  explicit ShareRoot(const std::string &smbConf = "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n") {
    PutUsers("root:x:0:0::/:/bin/sh\nadmin:x:1024:100::/:/bin/sh\nalice:x:1030:100::/:/bin/sh\n"
             "Bob:x:1031:100::/:/bin/sh\ncarol:x:1032:100::/:/bin/sh\ndave smith:x:1033:100::/:/bin/sh\n",
             "root:!:1:0:99999:7:::\nadmin:!:1:0:99999:7:::\nalice:!:1:0:99999:7:::\nBob:!:1:0:99999:7:::\n"
             "carol:!:1:0:99999:7:::\ndave smith:!:1:0:99999:7:::\n",
             "# record user email\n", "");
    Put("/etc/group", "#$_@GID__INDEX@_$65538$\nroot:x:0:\nusers:x:100:\nstaff:x:65536:alice\nCrew:x:65537:\n");
    Put("/etc/group_desc", "");
    Put(SZF_SMB_CONF, smbConf);
  }
};

// A share record of the given fields (others empty, browseable, no guests).
inline ORVASHARE ShareOf(const char *name, const char *path, const char *comment = "", const char *invalid = "",
                         const char *write = "", const char *read = "", int type = SHARE_NO_GUEST) {
  ORVASHARE share{};
  share.szName = const_cast<char *>(name);
  share.szPath = const_cast<char *>(path);
  share.szComment = const_cast<char *>(comment);
  share.szInvalidUsers = const_cast<char *>(invalid);
  share.szWriteList = const_cast<char *>(write);
  share.szReadList = const_cast<char *>(read);
  share.fType = type;
  share.fBrowseable = 1;
  return share;
}

// The share called name, or null.
inline Share GetShare(ORVASHAREDB *db, const char *name) {
  ORVASHARE *share = nullptr;
  if (ORVAShareDBGet(db, name, &share) != 0) {
    ORVAShareFree(share);
    return nullptr;
  }
  return Share(share);
}

// The section of text that begins with header, up to the next header.
inline std::string SectionText(const std::string &text, const std::string &header) {
  size_t begin = text.find(header);
  if (begin == std::string::npos) return "(no " + header + ")";
  size_t end = text.find("\n[", begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

}  // namespace orva::test
