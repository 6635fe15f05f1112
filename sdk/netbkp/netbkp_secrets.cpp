// The secrets file of the network-backup accounts: read, set and remove an
// account's line.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "file/line_edit.h"
#include "file/line_file.h"
#include "netbkp/netbkp_names.h"
#include "orva/err.h"
#include "orva/netbkp.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"

namespace {

constexpr const char *kGetModule = "netbkp_get_server_passwd";
constexpr const char *kSetModule = "netbkp_set_rsyncd_secrets";
constexpr const char *kDeleteModule = "netbkp_del_secret";
constexpr const char *kSetFunction = "NetBackupSetRsyncdSecrets";
constexpr const char *kDeleteFunction = "NetBackupDelSecret";

using orva::sys::LogError;
namespace file = orva::file;
namespace netbkp = orva::netbkp;

// Always returns true, so it can end an && chain: it sets ERR_BAD_PARAMETERS only when the checks
// before it have failed.
bool Refuse(const char *module, int line) {
  VRELErrSet(ERR_BAD_PARAMETERS, module, line);
  return true;
}

int GetServerPasswd(const char *name, char *out, int size) {
  if (!netbkp::UsableName(name, kGetModule, __LINE__) && Refuse(kGetModule, __LINE__)) return -1;
  std::string path = orva::sys::RootPath(SZF_RSYNCD_SECRETS);
  std::string line;
  // Any result but 1 is a failure. The tests expect the first of several lines of the same name to
  // be read.
  if (file::GetLine(kGetModule, path.c_str(), netbkp::SecretsLineOf(name), false, &line) != 1) {
    LogError("%s(%d):can not get rsync server password! ", __FILE_NAME__, __LINE__);
    return -1;
  }
  // A line as long as the longest the file may hold was cut by its writer.
  if (line.size() > NETBKP_SECRETS_LINE_MAX) {
    LogError("%s(%d): %s format error! ", __FILE_NAME__, __LINE__, SZF_RSYNCD_SECRETS);
    VRELErrSet(ERR_BAD_DATA, kGetModule, __LINE__);
    return -1;
  }
  // out is cleared whole first, so a cut copy leaves no old bytes, and size 0 leaves it untouched.
  // The secret is everything after the first colon, so "root:des:with|colon" gives
  // "des:with|colon".
  std::memset(out, 0, static_cast<size_t>(size));
  if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", line.c_str() + line.find(':') + 1);
  // The copy of the line holding the secret is wiped before the string releases it.
  explicit_bzero(line.data(), line.size());
  return 0;
}

// Rewrites the secrets file with every line of the accounts named dropped;
// newLine (with its "\n") takes the place of the first of them, or goes at
// the end when there is none. 1 written, 0 nothing to drop and nothing to
// add (file kept), -1.
int RewriteAccountLines(const char *module, const std::string &path, const file::LineTest &ofAccount,
                        const std::string *newLine) {
  file::File in = file::OpenForReading(path.c_str());
  if (!in) {
    VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
    return -1;
  }
  bool placed = false, dropped = false;
  // Runs per line. Lines of other accounts are copied as they are, the first matching line is
  // replaced by newLine, and every later match is dropped. So "root:r|r", "rsync:q|q",
  // "root:r2|r2" renamed root→rsync leaves one rsync line.
  auto edit = [&](std::string_view line, FILE *out) {
    int match = ofAccount(line);
    if (match == 0) return file::WriteText(out, line) ? file::kGoOn : ERR_WRITE_FAILED;
    dropped = true;
    if (newLine == nullptr || placed) return file::kGoOn;
    placed = true;
    return file::WriteText(out, *newLine) ? file::kGoOn : ERR_WRITE_FAILED;
  };
  // Runs after the last line. With no newLine and nothing dropped, it returns kKeepFile, which
  // leaves the file and its inode as they were. A newLine not yet placed is appended.
  auto finish = [&](FILE *out, bool lastLineEnded) {
    if (newLine == nullptr) return dropped ? file::kGoOn : file::kKeepFile;
    if (placed) return file::kGoOn;
    // Glued to an unterminated last line, the two lines would become one.
    if (!lastLineEnded && !file::WriteText(out, "\n")) return ERR_WRITE_FAILED;
    return file::WriteText(out, *newLine) ? file::kGoOn : ERR_WRITE_FAILED;
  };
  return file::Rewrite(module, path.c_str(), in.get(), ERR_READ_FAILED, edit, finish);
}

// The lines of either account: a rename leaves one line, of the new name.
file::LineTest LinesOf(const char *oldName, const char *newName) {
  // With oldName null only new-name lines match, so a stale line of the same account is replaced
  // rather than doubled.
  file::LineTest ofNew = netbkp::SecretsLineOf(newName);
  if (oldName == nullptr) return ofNew;
  file::LineTest ofOld = netbkp::SecretsLineOf(oldName);
  return [ofNew, ofOld](std::string_view line) { return ofOld(line) == 1 || ofNew(line) == 1 ? 1 : 0; };
}

int SetSecret(const char *oldName, const char *newName, const char *secret) {
  std::string line = std::string(newName) + ":" + secret + "\n";
  std::string path = orva::sys::RootPath(SZF_RSYNCD_SECRETS);
  // The limit counts the line without its newline.
  if (line.size() - 1 > NETBKP_SECRETS_LINE_MAX) {
    LogError("%s %s(%d): the line of %s would be longer than %d bytes", __FILE_NAME__, kSetFunction, __LINE__, newName,
             NETBKP_SECRETS_LINE_MAX);
    VRELErrSet(ERR_BUFFER_TOO_SMALL, kSetModule, __LINE__);
    return -1;
  }
  // result carries a failure past the wipe and the ownership step, which both run either way.
  int result = 0;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    int error = errno;
    if (error != ENOENT) {
      LogError("%s %s(%d): stat(%s) failed! error_code[%d]=[%s]", __FILE_NAME__, kSetFunction, __LINE__,
               SZF_RSYNCD_SECRETS, error, std::strerror(error));
      VRELErrSet(ERR_STAT_FAILED, kSetModule, __LINE__);
      return -1;
    }
    // Made 0600: the file is never readable by others, not even briefly.
    if (file::CreateFile(kSetModule, path.c_str(), 0600, line) != 1) {
      LogError("%s %s(%d): ORVAFOpen(%s, \"w\") failed! error_code[%d]=[%s]", __FILE_NAME__, kSetFunction, __LINE__,
               SZF_RSYNCD_SECRETS, errno, std::strerror(errno));
      result = -1;
    }
  } else if (RewriteAccountLines(kSetModule, path, LinesOf(oldName, newName), &line) < 0) {
    LogError("%s %s(%d):can not %s %s's password", __FILE_NAME__, kSetFunction, __LINE__,
             oldName != nullptr ? "set" : "add", newName);
    result = -1;
  }
  explicit_bzero(line.data(), line.size());
  // SecureSecretsFile runs even after a failed write, and its own failure sets ERR_WRITE_FAILED
  // only when nothing failed before, so the first error stands. A file created 0600 stays 0600
  // when fchown fails, because fchmod is then not reached.
  if (netbkp::SecureSecretsFile(__FILE_NAME__, kSetFunction, __LINE__) != 0 && result == 0) {
    VRELErrSet(ERR_WRITE_FAILED, kSetModule, __LINE__);
    result = -1;
  }
  return result;
}

int DelSecret(const char *name) {
  std::string path = orva::sys::RootPath(SZF_RSYNCD_SECRETS);
  struct stat st {};
  // Unlike SetSecret, which creates a missing file, DelSecret treats a missing file as an error,
  // reported as ERR_NO_SUCH_FILE.
  if (stat(path.c_str(), &st) != 0) {
    int error = errno;
    LogError("%s %s(%d): stat(%s) failed! error_code[%d]=[%s]\n", __FILE_NAME__, kDeleteFunction, __LINE__,
             SZF_RSYNCD_SECRETS, error, std::strerror(error));
    VRELErrSet(error == ENOENT ? ERR_NO_SUCH_FILE : ERR_STAT_FAILED, kDeleteModule, __LINE__);
    return -1;
  }
  // Every line of name is dropped. When there is none, the file is kept and the call still returns
  // 0.
  if (RewriteAccountLines(kDeleteModule, path, netbkp::SecretsLineOf(name), nullptr) < 0) {
    LogError("%s %s(%d): VRELFileSetLine(szFile=[%s], szKey=[%s]) failed (Delete Failed)", __FILE_NAME__,
             kDeleteFunction, __LINE__, SZF_RSYNCD_SECRETS, name);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int ORVANetBackupGetServerPasswd(const char *name, char *out, int size) {
  return orva::sys::CEntry(kGetModule, -1, [&] {
    if ((name == nullptr || out == nullptr || size < 0) && Refuse(kGetModule, __LINE__)) return -1;
    return GetServerPasswd(name, out, size);
  });
}

int NetBackupSetRsyncdSecrets(const char *oldName, const char *newName, const char *secret) {
  return orva::sys::CEntry(kSetModule, -1, [&] {
    // A CR or LF in the secret could start a new line, so it is refused. A colon is allowed, since
    // a reader splits only at the first one.
    if (newName == nullptr || secret == nullptr || std::strpbrk(secret, "\n\r") != nullptr ||
        !netbkp::UsableName(newName, kSetModule, __LINE__) ||
        (oldName != nullptr && !netbkp::UsableName(oldName, kSetModule, __LINE__))) {
      LogError("%s %s(%d) : bad argument", __FILE_NAME__, kSetFunction, __LINE__);
      VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
      return -1;
    }
    return SetSecret(oldName, newName, secret);
  });
}

int NetBackupDelSecret(const char *name) {
  return orva::sys::CEntry(kDeleteModule, -1, [&] {
    if ((name == nullptr || !netbkp::UsableName(name, kDeleteModule, __LINE__)) && Refuse(kDeleteModule, __LINE__)) {
      return -1;
    }
    return DelSecret(name);
  });
}

}  // extern "C"
