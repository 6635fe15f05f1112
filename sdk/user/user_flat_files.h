// The four flat files the user store mirrors, as the dump writes them.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "orva/user.h"

namespace orva::account {

enum : size_t { kPasswd, kShadow, kMail, kSmb, kFlatFiles };

struct FlatFile {
  const char *path;     // the appliance path
  const char *tmpPath;  // its fixed temporary name
  mode_t mode;          // for one that is not there yet
};

// In the order they are written.
inline constexpr FlatFile kFlatFile[kFlatFiles] = {{SZF_PASSWD, SZF_PASSWD_TMP, 0644},
                                                   {SZF_SHADOW, SZF_SHADOW_TMP, 0600},
                                                   {SZF_MAIL, SZF_MAIL_TMP, 0644},
                                                   {SZF_SMBPASSWD, SZF_SMBPASSWD_TMP, 0600}};

}  // namespace orva::account
