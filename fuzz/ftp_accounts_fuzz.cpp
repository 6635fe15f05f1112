// The FTP system accounts over account files that the administrator and
// other programs wrote: afterwards the group "ftp" and the users "ftp" and
// "anonymous" are system accounts; an ordinary account of such a name is
// found under the first free "<name><n>" with its own id, and no other
// account is lost; when nothing was in the way, the files only gained the
// missing system lines at their top, every old byte kept after them.
#include <optional>
#include <string>
#include <vector>

#include "ftp_accounts.h"
#include "fuzz_support.h"
#include "orva/group.h"
#include "orva/user.h"

namespace {

std::string At(const char *appliancePath) { return orva::fuzz::Root() + appliancePath; }

// The id of the first account line of name, as getpwnam/getgrnam read it.
std::optional<long> IdOf(const std::string &text, const std::string &name) {
  for (const std::string &line : orva::fuzz::Lines(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = orva::fuzz::Split(line, ':');
    if (fields.size() < 4 || fields[0] != name || fields[2].empty() || fields[2].size() > 9 ||
        fields[2].find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    return std::stol(fields[2]);
  }
  return std::nullopt;
}

std::string FreeName(const std::string &text, const std::string &name) {
  for (int n = 1;; ++n) {
    if (!IdOf(text, name + std::to_string(n))) return name + std::to_string(n);
  }
}

bool Ordinary(std::optional<long> id) { return id && *id > 1024; }
bool System(std::optional<long> id) { return id && *id <= 1024; }

std::string Lines(FuzzedDataProvider &input, std::initializer_list<const char *> choices, size_t most) {
  std::string text;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, most); n > 0; --n) {
    if (input.ConsumeIntegralInRange<int>(0, 4) > 0) {
      text += *(choices.begin() + input.ConsumeIntegralInRange<size_t>(0, choices.size() - 1));
    } else {
      text += input.ConsumeRandomLengthString(60);
    }
    if (n > 1 || input.ConsumeBool()) text += "\n";
  }
  std::erase(text, '\0');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    orva::fuzz::MakeAccountRoot(
        "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n[pub]\n\tpath=/volume1/pub\n"
        "\twrite list=ftp,anonymous,@ftp\n");
    return true;
  }();
  (void)ready;
  orva::fuzz::ForgetLog();
  FuzzedDataProvider input(data, size);
  std::string passwd = Lines(input,
                             {"root:x:0:0::/:/bin/sh", "admin:x:1024:100::/:/bin/sh", "ftp:x:1030:100::/:/bin/sh",
                              "anonymous:x:1031:100::/:/bin/sh", "ftp1:x:1032:100::/:/bin/sh",
                              "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin", "anonymous1:x:1033:100",
                              "alice:x:1034:100::/:/bin/sh", "#ftp:x:1035:100"},
                             6);
  std::string shadow = Lines(input, {"root:!:1:0:99999:7:::", "ftp:$1$abcdefgh$abcdefghijklmnopqrstuv:1:0:99999:7:::",
                                     "anonymous:!:1:0:99999:7:::", "alice:!:1:0:99999:7:::"},
                             4);
  std::string group = "#$_@GID__INDEX@_$65540$\n" +
                      Lines(input, {"users:x:100:", "ftp:x:65536:alice,ftp", "ftp:x:21:nobody,ftp,nobody",
                                    "ftp1:x:65537:", "staff:x:65538:ftp,anonymous"},
                            4);
  orva::fuzz::WriteFile(At(SZF_PASSWD), passwd);
  orva::fuzz::WriteFile(At(SZF_SHADOW), shadow);
  orva::fuzz::WriteFile(At(SZF_GROUP), group);
  for (const char *empty : {SZF_MAIL, SZF_SMBPASSWD, SZF_GROUP_DESC}) orva::fuzz::WriteFile(At(empty), "");
  if (ORVAUserDBRebuild() != 0 || ORVAGroupDBRebuild() != 0) return 0;

  int result = updt::AddFtpUserGroup();
  std::string passwdAfter = orva::fuzz::ReadFile(At(SZF_PASSWD));
  std::string shadowAfter = orva::fuzz::ReadFile(At(SZF_SHADOW));
  std::string groupAfter = orva::fuzz::ReadFile(At(SZF_GROUP));
  if (result != 0) {
    FUZZ_CHECK(result == -1 && !orva::fuzz::ReadFile(At("/var/log/messages")).empty());
    return 0;
  }
  FUZZ_CHECK(System(IdOf(groupAfter, "ftp")) && System(IdOf(passwdAfter, "ftp")) &&
             System(IdOf(passwdAfter, "anonymous")));
  bool inTheWay = false;
  for (const char *name : {"ftp", "anonymous"}) {
    std::optional<long> uid = IdOf(passwd, name);
    if (!Ordinary(uid)) continue;
    inTheWay = true;
    FUZZ_CHECK(IdOf(passwdAfter, FreeName(passwd, name)) == uid);
  }
  if (std::optional<long> gid = IdOf(group, "ftp"); Ordinary(gid)) {
    inTheWay = true;
    FUZZ_CHECK(IdOf(groupAfter, FreeName(group, "ftp")) == gid);
  }
  // No other account lost (a line without a name is none: no one logs in as "").
  for (const std::string &line : orva::fuzz::Lines(passwd)) {
    std::string name = line.substr(0, line.find(':'));
    if (name.empty() || name == "ftp" || name == "anonymous" || !IdOf(passwd, name)) continue;
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) continue;
    if (IdOf(passwdAfter, name) != IdOf(passwd, name)) {
      std::fprintf(stderr, "user [%s] lost from:\n%s\nnow:\n%s\n", name.c_str(), passwd.c_str(), passwdAfter.c_str());
    }
    FUZZ_CHECK(IdOf(passwdAfter, name) == IdOf(passwd, name));
  }
  if (inTheWay) return 0;
  // Nothing in the way: the system lines at the top, the rest as it was.
  std::string groupTop = IdOf(group, "ftp") ? "" : "ftp:x:21:nobody,ftp,nobody\n";
  std::string passwdTop, shadowTop;
  for (const char *name : {"anonymous", "ftp"}) {
    if (IdOf(passwd, name)) continue;
    passwdTop = std::string(name) + ":x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n" + passwdTop;
    shadowTop = std::string(name) + ":*:10933:0:99999:7:::\n" + shadowTop;
  }
  FUZZ_CHECK(groupAfter == groupTop + group);
  FUZZ_CHECK(passwdAfter == passwdTop + passwd);
  FUZZ_CHECK(shadowAfter == shadowTop + shadow);
  return 0;
}
