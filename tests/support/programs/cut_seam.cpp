// A power cut at a counted call: linked into a program of its own (never
// preloaded, so that AddressSanitizer stays first), it counts rename,
// fsync/fdatasync and write (write(2) and stream flushes) while armed, and
// kills the process on entering the N-th call of the kind ORVA_CUT names
// ("rename:3", "fsync:1", "write:12").
#include "support/programs/cut_seam.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int g_counts[orva::test::kCutKinds] = {};
int g_cutKind = -1;
int g_cutAt = 0;
bool g_armed = false;

void Enter(orva::test::CutKind kind) {
  if (!g_armed) return;
  int n = ++g_counts[kind];
  if (kind == g_cutKind && n == g_cutAt) (void)raise(SIGKILL);
}

template <class Function>
Function Next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace orva::test {

const char *const kCutKindNames[kCutKinds] = {"rename", "fsync", "write"};

void ArmCut() {
  const char *cut = std::getenv("ORVA_CUT");
  if (cut != nullptr) {
    for (int kind = 0; kind < kCutKinds; ++kind) {
      size_t length = std::strlen(kCutKindNames[kind]);
      if (std::strncmp(cut, kCutKindNames[kind], length) == 0 && cut[length] == ':') {
        g_cutKind = kind;
        g_cutAt = std::atoi(cut + length + 1);
      }
    }
  }
  g_armed = true;
}

int DisarmCut(int counts[kCutKinds]) {
  g_armed = false;
  for (int kind = 0; kind < kCutKinds; ++kind) counts[kind] = g_counts[kind];
  return 0;
}

}  // namespace orva::test

extern "C" {

int rename(const char *from, const char *to) {
  static auto next = Next<int (*)(const char *, const char *)>("rename");
  Enter(orva::test::kCutRename);
  return next(from, to);
}

int fsync(int fd) {
  static auto next = Next<int (*)(int)>("fsync");
  Enter(orva::test::kCutFsync);
  return next(fd);
}

int fdatasync(int fd) {
  static auto next = Next<int (*)(int)>("fdatasync");
  Enter(orva::test::kCutFsync);
  return next(fd);
}

ssize_t write(int fd, const void *data, size_t size) {
  static auto next = Next<ssize_t (*)(int, const void *, size_t)>("write");
  Enter(orva::test::kCutWrite);
  return next(fd, data, size);
}

// A stream's buffer reaches the file through libc's own write, which no
// symbol of a program can stand in for: the flush is the write it makes.
int fflush(FILE *stream) {
  static auto next = Next<int (*)(FILE *)>("fflush");
  if (stream != nullptr) Enter(orva::test::kCutWrite);
  return next(stream);
}

}  // extern "C"
