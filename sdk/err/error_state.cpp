// The process-wide last-error record and its call trace.
#include "orva/err.h"

#include <execinfo.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "sys/log.h"
#include "sys/root.h"
#include "sys/c_entry.h"

namespace {

constexpr int kMaxFrames = 64;

struct ErrorRecord {
  int code = 0;
  const char *file = nullptr;
  int line = 0;
  void *frames[kMaxFrames] = {};
  int frameCount = 0;
  char **lines = nullptr;  // one heap block from backtrace_symbols
};

ErrorRecord g_error;

// Only the frames are taken here: naming them costs far more than a lookup
// that records "not found", so it waits until the trace is read.
void CaptureTrace() {
  VRELErrTraceFree();
  g_error.frameCount = backtrace(g_error.frames, kMaxFrames);
}

// The frames' names, made on first use.
bool NameFrames() {
  if (g_error.lines == nullptr && g_error.frameCount > 0) {
    g_error.lines = backtrace_symbols(g_error.frames, g_error.frameCount);
  }
  return g_error.lines != nullptr;
}

}  // namespace

extern "C" {

void VRELErrSet(int code, const char *file, int line) {
  orva::sys::CEntry(nullptr, [&] {
    g_error.code = code;
    g_error.file = file;
    g_error.line = line;
    CaptureTrace();
  });
}

void VRELErrSetCode(int code) { VRELErrSet(code, nullptr, 0); }

int VRELErrGet(void) { return g_error.code; }
const char *VRELErrFileGet(void) { return g_error.file; }
int VRELErrLineGet(void) { return g_error.line; }

void VRELErrTracePrint(void) {
  orva::sys::CEntry(nullptr, [&] {
    if (!NameFrames()) return;
    for (int i = 0; i < g_error.frameCount; ++i) std::printf("%s\n", g_error.lines[i]);
  });
}

void VRELErrTraceLog(void) {
  orva::sys::CEntry(nullptr, [&] {
    if (!NameFrames()) return;
    std::string console = orva::sys::RootPath("/dev/console");
    if (FILE *f = std::fopen(console.c_str(), "w")) {
      for (int i = 0; i < g_error.frameCount; ++i) std::fprintf(f, "%s\n", g_error.lines[i]);
      std::fclose(f);
    }
    for (int i = 0; i < g_error.frameCount; ++i) orva::sys::LogError("%s\n", g_error.lines[i]);
  });
}

void VRELErrTraceFree(void) {
  std::free(g_error.lines);
  g_error.lines = nullptr;
  g_error.frameCount = 0;
}

}  // extern "C"
