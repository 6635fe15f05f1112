// The secrets of the rsync daemon in the form of the new firmware: the
// part of each secret after its "|" in base64.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "err/last_code.h"
#include "file/line_file.h"
#include "file_service_fixups.h"
#include "orva/base64.h"
#include "orva/err.h"
#include "orva/str.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/root.h"

namespace updt {

namespace {

constexpr const char *kFunction = "CheckAndUpdateRsyncdSecrets";
constexpr const char *kSecrets = "/etc/rsyncd.secrets";
// Owner, group and mode the daemon expects of the file.
constexpr uid_t kSecretsUid = 0;
constexpr gid_t kSecretsGid = 25;
constexpr mode_t kSecretsMode = 0640;

// The account a line is for (the text before its ":"): the only part of a
// line that a log line may show.
std::string Account(const std::string &line) { return line.substr(0, line.find(':')); }

// The line for the new file: the secret's field in base64, or the line as
// it was when it has no field to encode, cannot be encoded or is no text.
std::string Rewritten(const std::string &raw, std::vector<unsigned char> *decoded) {
  // Text tools stop at a NUL byte: the rest of such a line would be lost.
  if (raw.find('\0') != std::string::npos) {
    orva::sys::LogError("%s (%s):%d account [%s] holds a NUL byte: kept as it was", __FILE_NAME__, kFunction,
                        __LINE__, Account(raw).c_str());
    return raw;
  }
  std::string line = raw;
  int length = VRELStrTrimSpace(line.data(), nullptr);
  if (length < 0) {
    orva::sys::LogError("%s (%s):%d VRELStrTrimSpace() failed! account [%s] kept as it was, errno=[0x%04X]",
                        __FILE_NAME__, kFunction, __LINE__, Account(raw).c_str(),
                        orva::err::LastCode());
    return raw;
  }
  line.resize(static_cast<size_t>(length));
  std::string::size_type bar = line.find('|');
  if (bar == std::string::npos) return raw;  // nothing of the new form: kept
  std::string head = line.substr(0, bar);
  std::string field = line.substr(bar + 1);
  orva::sys::LogDebug("%s (%s):%d szPtr=<%zu bytes>, len=%zu", __FILE_NAME__, kFunction, __LINE__, field.size(),
                      field.size());
  if (decoded->size() < field.size()) decoded->resize(field.size());
  unsigned count = static_cast<unsigned>(decoded->size());
  if (Base64Decode(field.c_str(), static_cast<int>(field.size()), decoded->data(), &count) == 1) {
    orva::sys::LogDebug("%s (%s):%d szDecodePass=<%u bytes>, len=%u", __FILE_NAME__, kFunction, __LINE__, count,
                        count);
    return head + "|" + field + "\n";
  }
  // With its NUL, as the new firmware's writer encodes a secret.
  const char *encoded = SzBase64EncodeOneLine(field.c_str(), static_cast<int>(field.size()) + 1);
  if (encoded == nullptr) {
    orva::sys::LogError("%s (%s):%d SzBase64EncodeOneLine() failed! account [%s] kept as it was", __FILE_NAME__,
                        kFunction, __LINE__, Account(raw).c_str());
    return raw;
  }
  orva::sys::LogDebug("%s (%s):%d szEncodePass=<%zu bytes>, len=%zu", __FILE_NAME__, kFunction, __LINE__,
                      std::strlen(encoded), std::strlen(encoded));
  return head + "|" + encoded + "\n";
}

int RewriteSecrets() {
  const std::string path = orva::sys::RootPath(kSecrets);
  orva::file::File in = orva::file::OpenForReading(path.c_str());
  if (!in) {
    orva::sys::LogError("%s (%s):%d fail to open [%s]! errno=%d/%s", __FILE_NAME__, kFunction, __LINE__, kSecrets,
                        errno, std::strerror(errno));
    return -1;
  }
  orva::sys::AtomicFile out;
  if (out.Open(path) != 0) {
    int error = errno;
    orva::sys::LogError("%s (%s):%d fail to open [%s]! errno=%d/%s", __FILE_NAME__, kFunction, __LINE__,
                        (std::string(kSecrets) + ".XXXXXX").c_str(), error, std::strerror(error));
    return -1;
  }
  std::vector<unsigned char> decoded;
  orva::file::LineReader reader(in.get());
  std::string_view raw;
  bool written = true;
  while (written && reader.Next(&raw)) {
    written = orva::file::WriteText(out.stream(), Rewritten(std::string(raw), &decoded));
  }
  if (!written || std::ferror(in.get()) != 0) {
    orva::sys::LogError("%s (%s):%d cannot copy [%s]: it is left as it was", __FILE_NAME__, kFunction, __LINE__,
                        kSecrets);
    return -1;
  }
  struct stat like {};
  like.st_uid = kSecretsUid;
  like.st_gid = kSecretsGid;
  like.st_mode = kSecretsMode;
  if (out.Commit(&like) != 0) {
    int error = errno;
    orva::sys::LogWarning("%s (%s):%d rename %s file failed! errno=%d/%s", __FILE_NAME__, kFunction, __LINE__,
                          out.tempPath().c_str(), error, std::strerror(error));
    return -1;
  }
  return 0;
}

}  // namespace

int CheckAndUpdateRsyncdSecrets() {
  try {
    return RewriteSecrets();
  } catch (const std::bad_alloc &) {
    // The copy is discarded on the way out.
    orva::sys::LogError("%s (%s):%d out of memory: [%s] is left as it was", __FILE_NAME__, kFunction, __LINE__,
                        kSecrets);
    return -1;
  }
}

}  // namespace updt
