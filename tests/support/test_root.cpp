/*
 * Implements the private roots, temp folders, file helpers and process starting that test_root.h
 * declares. Run forks, points both output streams at one pipe, applies cwd and extra environment,
 * then ExecAs replaces the child. ExecAs asks EmulatedAs whether to put the ORVA_EMULATOR words in
 * front, which happens only when the target is an ELF for the same machine as this test binary.
 * TestRoot saves ORVA_ROOT on construction and restores it on destruction, so nested roots unwind
 * in reverse order.
 */
#include "support/test_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace orva::test {

namespace {

std::string MakeTempFolder() {
  const char *tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills the XXXXXX in place.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orva-test.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The ELF machine of an executable file, or -1 when it is none (a script).
int ElfMachine(const std::string &path) {
  unsigned char head[20] = {};
  std::ifstream in(path, std::ios::binary);
  // A file shorter than 20 bytes or without the ELF magic counts as no ELF and gives -1.
  if (!in.read(reinterpret_cast<char *>(head), sizeof head) || std::memcmp(head, "\x7F" "ELF", 4) != 0) return -1;
  // Byte 5 gives the byte order (2 is big-endian); e_machine is the 16-bit field at offset 18. For
  // example, bytes 0x3E 0x00 in a little-endian file give 62.
  bool bigEndian = head[5] == 2;
  return bigEndian ? head[18] << 8 | head[19] : head[19] << 8 | head[18];
}

// The emulator command of a cross build's test run (ORVA_EMULATOR), split
// into words; empty when the tests run natively.
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  const char *emulator = std::getenv("ORVA_EMULATOR");
  // An unset variable gives no words; a blank one also gives none after splitting.
  if (emulator == nullptr) return words;
  std::istringstream in(emulator);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Only a program built for the emulated machine goes through the emulator;
// the host's own programs do not.
bool IsEmulatedProgram(const std::string &path) {
  // The test binary's own machine is read once per process and cached.
  static const int self = ElfMachine("/proc/self/exe");
  return UnderEmulation() && ElfMachine(path) == self;
}

std::vector<std::string> EmulatedAs(const std::vector<std::string> &argv, const std::string &name) {
  if (argv.empty() || !IsEmulatedProgram(argv[0])) return argv;
  std::vector<std::string> command = EmulatorWords();
  // User-mode qemu hands the program its argument zero through "-0".
  if (!name.empty()) command.insert(command.end(), {"-0", name});
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// Replaces this (forked) process with program, named name when given.
void ExecAs(const std::vector<std::string> &program, const std::string &name) {
  const std::vector<std::string> argv = EmulatedAs(program, name);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  // Without emulation, argv[0] shows name while execvp still searches the real path. Under
  // emulation, the name has already gone through "-0".
  if (argv.size() == program.size() && !name.empty()) args[0] = const_cast<char *>(name.c_str());
  // execvp returns only on failure; the callers then _exit.
  execvp(argv[0].c_str(), args.data());
}

}  // namespace

void Exec(const std::vector<std::string> &program) { ExecAs(program, {}); }

bool UnderEmulation() { return !EmulatorWords().empty(); }

std::vector<std::string> Emulated(const std::vector<std::string> &argv) { return EmulatedAs(argv, {}); }

TestRoot::TestRoot() : path_(MakeTempFolder()) {
  if (const char *old = std::getenv("ORVA_ROOT")) {
    hadRoot_ = true;
    savedRoot_ = old;
  }
  setenv("ORVA_ROOT", path_.c_str(), 1);
  MakeDirs(path_ + "/var/log");  // where logged lines land
}

TestRoot::~TestRoot() {
  if (hadRoot_) {
    setenv("ORVA_ROOT", savedRoot_.c_str(), 1);
  } else {
    unsetenv("ORVA_ROOT");
  }
  RemoveTree(path_);
}

TempDir::TempDir() : path_(MakeTempFolder()) {}
TempDir::~TempDir() { RemoveTree(path_); }

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void MakeDirs(const std::string &path) {
  // The search starts past index 1 so the leading slash makes no empty prefix. Each prefix is
  // made, and mkdir errors are ignored. For "/a/b": first "/a", then npos gives the whole "/a/b",
  // and the loop ends.
  for (std::string::size_type pos = 1; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    (void)mkdir(path.substr(0, pos).c_str(), 0755);
  }
}

void WriteFile(const std::string &path, const std::string &content) {
  std::string::size_type slash = path.rfind('/');
  // A file directly under / needs no folders, hence slash > 0.
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void RemoveTree(const std::string &path) {
  (void)nftw(
      path.c_str(),
      [](const char *p, const struct stat *, int, struct FTW *) { return remove(p) == 0 ? 0 : 0; }, 16,
      FTW_DEPTH | FTW_PHYS);
}

ProcessResult Run(const std::vector<std::string> &program, const std::string &cwd,
                  const std::vector<std::string> &extraEnv, const std::string &name) {
  ProcessResult result;
  int pipeFds[2];
  // With O_CLOEXEC the original pipe ends close at exec; dup2 clears the flag on 1 and 2, so only
  // those stay open. If the pipe cannot be made, the result keeps exitStatus -1.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    // 127 means chdir or exec failed.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string &entry : extraEnv) putenv(const_cast<char *>(entry.c_str()));
    ExecAs(program, name);
    _exit(127);
  }
  // The parent's write end must close, or the read below would never see end of file.
  close(pipeFds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // The wait comes after the pipe is drained, so a child that writes more than the pipe holds
  // cannot block forever.
  waitpid(pid, &status, 0);
  // A child that a signal ended keeps exitStatus -1 and gets its signal number.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::vector<std::string> FolderEntries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      // Any name starting with "." is skipped, "." and ".." included.
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> EntriesStartingWith(const std::string &dir, const std::string &prefix) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      // Unlike FolderEntries, "." and ".." are kept here when they match, for example with an
      // empty prefix.
      if (std::string_view(e->d_name).starts_with(prefix)) names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

ino_t InodeOf(const std::string &path) {
  struct stat st {};
  // A path that stat cannot reach gives 0.
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace orva::test
