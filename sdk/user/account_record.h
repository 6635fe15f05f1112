// Building the one-block records of the account families (users, groups,
// the passwd and shadow views): a header, then copies of the strings.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orva::account {

// Whether any string of strings lies inside the size bytes at block: growing
// the block would move it.
bool InsideBlock(const void *block, int size, std::span<const char *const> strings);

// A block of `fixed` bytes (header and any pointer array) followed by a copy
// of every string that is not NULL, each with its NUL.
class BlockWriter {
 public:
  BlockWriter(size_t fixed, std::span<const char *const> strings);

  // Makes *block (allocated bytes, 0 for none) large enough, as
  // ORVACheckAndRealloc does: on failure the old block is gone and *block
  // NULL. 0, or -1.
  [[nodiscard]] int Allocate(void **block, int allocated);
  int allocated() const { return allocated_; }

  // Copies the strings after the fixed part; copies[i] points at the copy of
  // strings[i], or at the last copy's NUL for a NULL string (so it reads
  // as empty).
  void CopyStrings(void *block, std::span<const char *const> strings, char **copies) const;

 private:
  size_t fixed_;
  size_t size_;
  int allocated_ = 0;
};

// A growable buffer (ORVACheckAndRealloc) holding a header of `fixed` bytes
// and NUL-terminated copies of views; copies[i] points at each. 0, or -1
// (recorded under module).
[[nodiscard]] int CopyView(const char *module, size_t fixed, std::span<const std::string_view> views, void **buf,
                           int *size, char **copies);

// Copies text with its NUL into the growable buffer *buf. Length + 1, or -1.
[[nodiscard]] int CopyToBuffer(const char *module, const std::string &text, char **buf, int *size);

// The user name rule with a limit of maxChars UTF-8 characters.
bool NameFollowsRule(const char *name, int maxChars);

}  // namespace orva::account
