#include "file/line_file.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace orva::file {

File OpenForReading(const char *path) { return File(std::fopen(path, "re")); }

bool LineReader::Next(std::string_view *line) {
  ssize_t length = getline(&buffer_, &capacity_, in_);
  if (length < 0) return false;
  *line = {buffer_, static_cast<size_t>(length)};
  return true;
}

int BeginRewrite(const char *module, const char *path, FILE *in, struct stat *old, sys::AtomicFile *copy,
                 sys::Links links) {
  if (fstat(fileno(in), old) != 0) {
    VRELErrSet(ERR_STAT_FAILED, module, __LINE__);
    return -1;
  }
  if (S_ISDIR(old->st_mode)) {
    VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
    return -1;
  }
  if (int code = copy->Open(path, links); code != 0) {
    VRELErrSet(code, module, __LINE__);
    return -1;
  }
  return 0;
}

void RecordStep(const char *module, int answer, int line) {
  if (answer > 0) VRELErrSet(answer, module, line);
}

int CreateFile(const char *module, const char *path, mode_t mode, std::string_view content) {
  sys::AtomicFile fresh;
  if (int code = fresh.Open(path); code != 0) {
    VRELErrSet(code, module, __LINE__);
    return -1;
  }
  if (!WriteText(fresh.stream(), content)) {
    VRELErrSet(ERR_WRITE_FAILED, module, __LINE__);
    return -1;
  }
  if (int code = fresh.CommitNew(mode); code != 0) {
    VRELErrSet(code, module, __LINE__);
    return -1;
  }
  return 1;
}

}  // namespace orva::file
