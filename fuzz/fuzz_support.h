// Shared by the fuzz targets: a private system root for whatever a parser
// reads or writes, fuzz input as files, and a property check that stops the
// run with the failing property named (libFuzzer then keeps the input).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace orva::fuzz {

// The system root of this fuzzing process, made once ("/tmp" of the jail),
// with the folders the library logs and locks in.
inline const std::string &Root() {
  static const std::string root = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orva-fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    setenv("ORVA_ROOT", pattern.c_str(), 1);
    for (const char *dir : {"/var", "/var/log", "/tmp", "/tmp/lock", "/etc"}) (void)mkdir((pattern + dir).c_str(), 0755);
    return pattern;
  }();
  return root;
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text of least to most characters taken from alphabet.
inline std::string Word(FuzzedDataProvider &input, std::string_view alphabet, size_t least, size_t most) {
  std::string word;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(least, most); n > 0; --n) {
    word += alphabet[input.ConsumeIntegralInRange<size_t>(0, alphabet.size() - 1)];
  }
  return word;
}

// The lines of text without their "\n" (an unterminated last one too).
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The lines of text with their "\n" (an unterminated last one without).
inline std::vector<std::string> LinesWithEnds(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// The pieces of text between separators, empty ones kept.
inline std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> pieces;
  for (size_t at = 0;;) {
    size_t end = text.find(separator, at);
    pieces.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return pieces;
    at = end + 1;
  }
}

// The folders and settings the account stores need, with smbConf as the
// SMB configuration; made once by the targets of the account files.
inline void MakeAccountRoot(const std::string &smbConf) {
  for (const char *dir : {"/etc.defaults", "/usr", "/usr/orva", "/usr/orva/etc", "/usr/orva/etc/private"}) {
    (void)mkdir((Root() + dir).c_str(), 0755);
  }
  WriteFile(Root() + "/etc/orvainfo.conf", "codepage=437\n");
  WriteFile(Root() + "/etc.defaults/orvainfo.conf", "unique=\"fuzz\"\n");
  WriteFile(Root() + "/usr/orva/etc/smb.conf", smbConf);
}

// A file of the fuzzing root holding bytes; returns its real path.
inline std::string FuzzFile(const std::string &name, const std::string &bytes) {
  std::string path = Root() + "/" + name;
  WriteFile(path, bytes);
  return path;
}

// Names the property and shows what the library logged for this input.
[[noreturn]] inline void PropertyFailed(const char *property, const char *file, int line) {
  std::string logged = ReadFile(Root() + "/var/log/messages");
  if (logged.size() > 4000) logged.erase(0, logged.size() - 4000);
  std::fprintf(stderr, "%s:%d: property does not hold: %s\nlogged:\n%s\n", file, line, property, logged.c_str());
  std::abort();
}

// Each input starts with an empty system log.
inline void ForgetLog() { WriteFile(Root() + "/var/log/messages", ""); }

}  // namespace orva::fuzz

#define FUZZ_CHECK(cond) \
  do { \
    if (!(cond)) ::orva::fuzz::PropertyFailed(#cond, __FILE__, __LINE__); \
  } while (0)

// Every target's system root is in place before the library's first call.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  (void)::orva::fuzz::Root();
  return 0;
}
