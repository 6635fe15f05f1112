/*
 * Builds records that live in one allocation: a header of `fixed` bytes followed by NUL-terminated
 * string copies, with pointers into the block. BlockWriter measures the strings in its
 * constructor, Allocate grows the block, and CopyStrings fills it. All three steps must see the
 * same strings span, because size_ was computed from it. InsideBlock lets a caller spot source
 * strings that sit inside the block about to be regrown, where a move would leave them dangling
 * before the copy. CopyView and CopyToBuffer do the same work in one call for string_views and for
 * a single string.
 */
#include "user/account_record.h"

#include <climits>
#include <cstring>

#include "orva/err.h"
#include "orva/list.h"

namespace orva::account {

bool InsideBlock(const void *block, int size, std::span<const char *const> strings) {
  if (block == nullptr || size <= 0) return false;
  // The addresses are compared as integers, because relational comparison of unrelated pointers is
  // not defined. end is one past the last byte.
  auto begin = reinterpret_cast<uintptr_t>(block);
  uintptr_t end = begin + static_cast<uintptr_t>(size);
  for (const char *s : strings) {
    auto at = reinterpret_cast<uintptr_t>(s);
    if (s != nullptr && at >= begin && at < end) return true;
  }
  return false;
}

BlockWriter::BlockWriter(size_t fixed, std::span<const char *const> strings) : fixed_(fixed), size_(fixed) {
  for (const char *s : strings) {
    if (s != nullptr) size_ += std::strlen(s) + 1;
  }
}

int BlockWriter::Allocate(void **block, int allocated) {
  // ORVACheckAndRealloc takes an int size, so a size_t total above INT_MAX is refused rather than
  // truncated.
  if (size_ > static_cast<size_t>(INT_MAX)) {
    VRELErrSet(ERR_NO_MEMORY, "account_record", __LINE__);
    return -1;
  }
  // A null block is treated as holding nothing, whatever count the caller passed, so a stale count
  // cannot stop the block from growing.
  if (*block == nullptr) allocated = 0;
  if (ORVACheckAndRealloc(block, &allocated, static_cast<int>(size_)) != 0) return -1;
  allocated_ = allocated;
  return 0;
}

void BlockWriter::CopyStrings(void *block, std::span<const char *const> strings, char **copies) const {
  char *base = static_cast<char *>(block);
  char *next = base + fixed_;
  // The last byte in use is always the NUL of the last string copied.
  char *empty = base + size_ - 1;
  for (size_t i = 0; i < strings.size(); ++i) {
    if (strings[i] == nullptr) continue;
    size_t length = std::strlen(strings[i]) + 1;
    std::memcpy(next, strings[i], length);
    copies[i] = next;
    next += length;
  }
  *empty = '\0';
  // The NULL strings are pointed at empty only after every copy is made, so they point at a NUL
  // that no later copy overwrites.
  for (size_t i = 0; i < strings.size(); ++i) {
    if (strings[i] == nullptr) copies[i] = empty;
  }
}

int CopyView(const char *module, size_t fixed, std::span<const std::string_view> views, void **buf, int *size,
             char **copies) {
  size_t need = fixed;
  // Each view needs one extra byte for the NUL, which views do not carry. Views "ab" and "" with
  // fixed 8 need 8 + 3 + 1 = 12.
  for (std::string_view view : views) need += view.size() + 1;
  if (need > static_cast<size_t>(INT_MAX)) {
    VRELErrSet(ERR_NO_MEMORY, module, __LINE__);
    return -1;
  }
  if (*buf == nullptr) *size = 0;
  if (ORVACheckAndRealloc(buf, size, static_cast<int>(need)) != 0) return -1;
  char *next = static_cast<char *>(*buf) + fixed;
  for (size_t i = 0; i < views.size(); ++i) {
    std::memcpy(next, views[i].data(), views[i].size());
    next[views[i].size()] = '\0';
    copies[i] = next;
    next += views[i].size() + 1;
  }
  return 0;
}

int CopyToBuffer(const char *module, const std::string &text, char **buf, int *size) {
  if (text.size() >= static_cast<size_t>(INT_MAX)) {
    VRELErrSet(ERR_NO_MEMORY, module, __LINE__);
    return -1;
  }
  int need = static_cast<int>(text.size()) + 1;
  void *block = *buf;
  if (block == nullptr) *size = 0;
  // The buffer goes through a local void* so ORVACheckAndRealloc can take void**. On failure *buf
  // is set to null, so the caller keeps no pointer to the old block.
  if (ORVACheckAndRealloc(&block, size, need) != 0) {
    *buf = nullptr;
    return -1;
  }
  *buf = static_cast<char *>(block);
  std::memcpy(*buf, text.c_str(), static_cast<size_t>(need));
  // need is the length plus the NUL; "abc" returns 4.
  return need;
}

}  // namespace orva::account
