/*
 * Reads a pid file through one descriptor and takes only plain decimal text.
 */
#include "sys/pid_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <string_view>

#include "sys/unique_fd.h"

namespace orva::sys {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

pid_t PidFromFile(const std::string &path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char buffer[32];
  ssize_t length = read(fd.get(), buffer, sizeof buffer);
  // A read filling all 32 bytes may be truncated, so it is refused, as is an empty file.
  if (length <= 0 || static_cast<size_t>(length) == sizeof buffer) return 0;
  std::string_view text(buffer, static_cast<size_t>(length));
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  // After trimming only digits may remain, so "-1", "+5" or "0x10" give 0.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  long long pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The INT_MAX bound keeps the cast to pid_t lossless.
  if (error != std::errc() || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace orva::sys
