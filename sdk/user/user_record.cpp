// The user record, the name rule, and the passwd and shadow views of the
// stored lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "orva/err.h"
#include "orva/file.h"
#include "orva/list.h"
#include "orva/unicode.h"
#include "orva/user.h"
#include "sys/c_entry.h"
#include "sys/root.h"
#include "user/account_entry.h"
#include "user/account_record.h"
#include "user/account_table.h"
#include "user/user_lines.h"

namespace {

constexpr const char *kAllocModule = "user_alloc";
constexpr const char *kNameRuleModule = "user_name_is_valid";
constexpr const char *kPackModule = "user_db_pack";
constexpr const char *kUnpackModule = "user_db_unpack";
constexpr const char *kShadowUnpackModule = "user_db_shadow_unpack";
constexpr const char *kGuestModule = "user_guest_supported";

using orva::account::BlockWriter;
using orva::account::Entry;

// Builds one allocation holding the record and copies of all six strings; *user must be null or a
// block this function allocated earlier, since its cbAlloc is read.
int Alloc(ORVAUSER **user, const char *name, const char *passwd, int uid, int gid, const char *desc,
          const char *home, const char *shell, int expire, const char *mail) {
  const char *strings[] = {name, passwd, desc, home, shell, mail};
  // Strings pointing inside the current block are rejected, because that block goes to Allocate
  // before the strings are copied out of it.
  if (user == nullptr || name == nullptr || name[0] == '\0' ||
      orva::account::InsideBlock(*user, *user != nullptr ? (*user)->cbAlloc : 0, strings)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kAllocModule, __LINE__);
    return -1;
  }
  BlockWriter block(sizeof(ORVAUSER), strings);
  if (block.Allocate(reinterpret_cast<void **>(user), *user != nullptr ? (*user)->cbAlloc : 0) != 0) return -1;
  ORVAUSER *record = *user;
  char *copies[6];
  block.CopyStrings(record, strings, copies);
  record->szName = copies[0];
  record->szPasswd = copies[1];
  record->szDesc = copies[2];
  record->szHomeDir = copies[3];
  record->szShell = copies[4];
  record->szMail = copies[5];
  record->uid = uid;
  record->gid = gid;
  record->expire = expire;
  // A backslash in the name marks a domain user, e.g. "DOM\x".
  record->type = orva::account::HasBackslash(name) ? ORVA_USER_DOMAIN : ORVA_USER_LOCAL;
  record->cbAlloc = block.allocated();
  return 0;
}

std::string Text(const char *s) { return s != nullptr ? s : ""; }

// Writes a passwd line with "x" in the password field, and null strings become empty: uid 1026,
// gid 100 and an empty description give "dave:x:1026:100::/nonexist:/bin/sh".
int Pack(const ORVAUSER *user, char **buf, int *size) {
  char ids[32];
  (void)std::snprintf(ids, sizeof ids, "%d:%d", user->uid, user->gid);
  std::string line = Text(user->szName) + ":x:" + ids + ":" + Text(user->szDesc) + ":" + Text(user->szHomeDir) +
                     ":" + Text(user->szShell);
  return orva::account::CopyToBuffer(kPackModule, line, buf, size);
}

// Needs exactly seven fields and a name. The passwd struct and its five strings are copied into
// one buffer, grown through *buf and *size, and the struct's pointers point into that same buffer.
int Unpack(const char *value, struct passwd **buf, int *size) {
  orva::account::PasswdLine line;
  if (!orva::account::ParsePasswd(value, &line)) {
    VRELErrSet(ERR_USER_RECORD_INVALID, kUnpackModule, __LINE__);
    return -1;
  }
  std::string_view strings[] = {line.name, line.password, line.desc, line.home, line.shell};
  char *copies[5];
  if (orva::account::CopyView(kUnpackModule, sizeof(struct passwd), strings, reinterpret_cast<void **>(buf), size,
                              copies) != 0) {
    return -1;
  }
  struct passwd *pw = *buf;
  pw->pw_name = copies[0];
  pw->pw_passwd = copies[1];
  pw->pw_gecos = copies[2];
  pw->pw_dir = copies[3];
  pw->pw_shell = copies[4];
  pw->pw_uid = static_cast<uid_t>(line.uid);
  pw->pw_gid = static_cast<gid_t>(line.gid);
  return 0;
}

// Needs exactly nine fields; the first six numbers fill the shadow fields in order, the seventh
// fills sp_flag, and an empty field reads as 0.
int ShadowUnpack(const char *value, struct spwd **buf, int *size) {
  orva::account::ShadowLine line;
  if (!orva::account::ParseShadow(value, &line)) {
    VRELErrSet(ERR_USER_RECORD_INVALID, kShadowUnpackModule, __LINE__);
    return -1;
  }
  std::string_view strings[] = {line.name, line.hash};
  char *copies[2];
  if (orva::account::CopyView(kShadowUnpackModule, sizeof(struct spwd), strings, reinterpret_cast<void **>(buf),
                              size, copies) != 0) {
    return -1;
  }
  struct spwd *sp = *buf;
  sp->sp_namp = copies[0];
  sp->sp_pwdp = copies[1];
  long *numbers[] = {&sp->sp_lstchg, &sp->sp_min, &sp->sp_max, &sp->sp_warn, &sp->sp_inact, &sp->sp_expire};
  for (size_t i = 0; i < 6; ++i) *numbers[i] = line.numbers[i];
  sp->sp_flag = static_cast<unsigned long>(line.numbers[6]);
  return 0;
}

// Read once per root: a process works on one appliance.
int GuestSupported() {
  // The cached value stays valid only while the root is the one it was read under; a change of
  // root reads the file again.
  static std::string readUnder;
  static bool known = false;
  static int supported = 1;
  std::string root = orva::sys::Root();
  if (known && readUnder == root) return supported;
  char value[32] = "";
  int found = VRELFileGetKeyValue(orva::sys::RootPath("/etc.defaults/orvainfo.conf").c_str(), "guestsupport", value,
                                  sizeof value, 0);
  // Guest support is off only when the key is found with the value "no"; a missing file or key
  // leaves it on.
  supported = found > 0 && std::strcmp(value, "no") == 0 ? 0 : 1;
  readUnder = root;
  known = true;
  return supported;
}

}  // namespace

namespace orva::account {

// Rejects an empty name, a leading space or hyphen, and a trailing space. It allows ASCII letters,
// digits, '.', '-', '_', space and every byte from 0x80 up, so "a:b" and "a,b" fail.
bool NameFollowsRule(const char *name, int maxChars) {
  if (name == nullptr || name[0] == '\0' || name[0] == ' ' || name[0] == '-') return false;
  size_t length = std::strlen(name);
  if (name[length - 1] == ' ') return false;
  for (const char *p = name; *p != '\0'; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    bool allowed = byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                   (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_' || byte == ' ';
    if (!allowed) return false;
  }
  // Counts UTF-8 characters rather than bytes, so a multibyte name is measured against maxChars by
  // its character count.
  int chars = VRELUnicodeUTF8StrCountChar(name);
  return chars > 0 && chars <= maxChars;
}

}  // namespace orva::account

extern "C" {

int ORVAUserAlloc(ORVAUSER **user, const char *name, const char *passwd, int uid, int gid, const char *desc,
                  const char *home, const char *shell, int expire, const char *mail) {
  return orva::sys::CEntry(kAllocModule, -1,
                           [&] { return Alloc(user, name, passwd, uid, gid, desc, home, shell, expire, mail); });
}

// The record and its strings form one allocation, so a single free releases them all.
void ORVAUserFree(ORVAUSER *user) { std::free(user); }

// When the entry wrapper fails, the name counts as invalid (0).
int UserNameIsValid(const char *name) {
  return orva::sys::CEntry(kNameRuleModule, 0,
                           [&] { return orva::account::NameFollowsRule(name, USER_NAME_MAX_CHARS) ? 1 : 0; });
}

// When the entry wrapper fails, guest support is reported as on (1).
int UserGuestSupported(void) { return orva::sys::CEntry(kGuestModule, 1, [&] { return GuestSupported(); }); }

int ORVAUserDBPack(const ORVAUSER *user, char **buf, int *size) {
  return Entry(kPackModule, user == nullptr || buf == nullptr || size == nullptr, -1,
               [&] { return Pack(user, buf, size); });
}

int ORVAUserDBUnpack(const char *value, struct passwd **buf, int *size) {
  return Entry(kUnpackModule, value == nullptr || buf == nullptr || size == nullptr, -1,
               [&] { return Unpack(value, buf, size); });
}

int ORVAUserDBShadowUnpack(const char *value, struct spwd **buf, int *size) {
  return Entry(kShadowUnpackModule, value == nullptr || buf == nullptr || size == nullptr, -1,
               [&] { return ShadowUnpack(value, buf, size); });
}

}  // extern "C"
