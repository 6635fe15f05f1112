// Daemon pid files, which anything that runs as the daemon may write: the
// pid read is the one positive decimal number the file holds (white space
// around it aside, within an int and the first 31 bytes), and nothing else
// ever reads as a pid: no "-1", no "0", no number of a longer text.
#include <cctype>
#include <climits>
#include <string>

#include "fuzz_support.h"
#include "sys/pid_file.h"

namespace {

bool Space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The pid that text names, or 0.
long long Expected(const std::string &text) {
  if (text.empty() || text.size() >= 32) return 0;
  size_t first = 0, last = text.size();
  while (first < last && Space(text[first])) ++first;
  while (last > first && Space(text[last - 1])) --last;
  if (first == last) return 0;
  long long pid = 0;
  for (size_t i = first; i < last; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    pid = pid * 10 + (text[i] - '0');
    if (pid > INT_MAX) return 0;
  }
  return pid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string path = orva::fuzz::FuzzFile("crond.pid", text);
  long long pid = orva::sys::PidFromFile(path);
  FUZZ_CHECK(pid >= 0 && pid == Expected(text));
  return 0;
}
