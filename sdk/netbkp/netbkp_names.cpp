/*
 * Shared checks for the network-backup modules. They keep an account name from splitting an "auth
 * users" list or a secrets line, and supply the line tests the file helpers run over configuration
 * and secrets lines. They also set the secrets file's owner and mode through its descriptor.
 */
#include "netbkp/netbkp_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file/line_file.h"
#include "orva/netbkp.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/unique_fd.h"

namespace orva::netbkp {

bool UsableName(const char *name, const char *module, int line) {
  size_t length = std::strlen(name);
  // Commas and colons are refused because the auth list splits on commas and a secrets line on its
  // first colon. name must not be null, since strlen reads it.
  if (length > 0 && length <= NETBKP_NAME_MAX && std::strpbrk(name, ",: \t\n\r") == nullptr) return true;
  sys::LogError("%s:%d account name [%.16s] is empty, too long or holds a separator", module, line, name);
  return false;
}

file::LineTest SecretsLineOf(const std::string &name) {
  // The colon in the prefix keeps "root" from matching "xroot:…" or "rootx:…". The match is
  // case-sensitive, unlike SameName.
  return [prefix = name + ":"](std::string_view line) { return line.starts_with(prefix) ? 1 : 0; };
}

file::LineTest LineHolding(const std::string &text) {
  return [text](std::string_view line) {
    return !file::IsComment(line) && line.find(text) != std::string_view::npos ? 1 : 0;
  };
}

int SecureSecretsFile(const char *module, const char *function, int line) {
  std::string path = sys::RootPath(SZF_RSYNCD_SECRETS);
  sys::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // O_NOFOLLOW makes open fail on a symbolic link, and fchmod runs only after fchown has
  // succeeded.
  if (fd.get() >= 0 && fchown(fd.get(), 0, NETBKP_SECRETS_GID) == 0 && fchmod(fd.get(), 0640) == 0) return 0;
  int error = errno;
  sys::LogError("%s %s(%d): cannot give %s mode 0640, owner 0:%d! error_code[%d]=[%s]", module, function, line,
                SZF_RSYNCD_SECRETS, NETBKP_SECRETS_GID, error, std::strerror(error));
  errno = error;
  return -1;
}

}  // namespace orva::netbkp
