// The share record: names and kinds, the one-block record, and its stored
// big-endian form.
#include <strings.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/big_endian.h"
#include "err/last_code.h"
#include "orva/err.h"
#include "orva/share.h"
#include "orva/unicode.h"
#include "share/share_store.h"
#include "share/smb_conf_lines.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "user/account_record.h"
#include "user/account_table.h"

namespace {

constexpr const char *kAllocModule = "share_alloc";
constexpr const char *kPackModule = "share_db_pack";
constexpr const char *kUnpackModule = "share_db_unpack";

// The stored record: a 0 word, then the block of a 32-bit host (six string
// offsets, five words; 44 bytes), then the strings.
constexpr int kStoredHeader = 44;
constexpr int kValueHeader = kStoredHeader + 4;
enum Word { kZero = 0, kName = 4, kType = 28, kBrowseable = 32, kFtpWriteOnly = 36, kLength = 40, kRecord = 44 };
constexpr int kStrings = 6;  // name, comment, path, invalid users, write list, read list

using orva::sys::CEntry;
using orva::sys::LogError;

bool HasLineBreak(const char *s) { return s != nullptr && std::strpbrk(s, "\n\r") != nullptr; }
bool Empty(const char *s) { return s == nullptr || *s == '\0'; }

// The six strings in record order.
std::array<const char *, kStrings> Strings(const ORVASHARE &share) {
  return {share.szName, share.szComment, share.szPath, share.szInvalidUsers, share.szWriteList, share.szReadList};
}

bool IsNameByte(unsigned char c) {
  return std::isalnum(c) != 0 || c == ' ' || c == '-' || c == '.' || c == '_' || c >= 0x80;
}

// A path that begins with "/" and could not end its line early or swallow
// the next one.
bool IsSafePath(const char *path) {
  size_t length = std::strlen(path);
  return path[0] == '/' && !HasLineBreak(path) && path[length - 1] != '\\';
}

int Refuse(int code, int line) {
  VRELErrSet(code, kAllocModule, line);
  return -1;
}

int Validate(const ORVASHARE *share) {
  if (share == nullptr || share->szName == nullptr || share->szPath == nullptr || share->fType < 0 ||
      share->fBrowseable < 0 || share->fFtpWriteOnly < 0) {
    return Refuse(ERR_BAD_PARAMETERS, __LINE__);
  }
  if (IsValidShareName(share->szName) != 1) return Refuse(ERR_SHARE_NAME_INVALID, __LINE__);
  if (!IsSafePath(share->szPath)) return Refuse(ERR_SHARE_PATH_INVALID, __LINE__);
  // Each would put a line of its own into the configuration.
  for (const char *s : {share->szComment, share->szInvalidUsers, share->szWriteList, share->szReadList}) {
    if (HasLineBreak(s)) return Refuse(ERR_BAD_PARAMETERS, __LINE__);
  }
  if (share->szKeptLines != nullptr && !orva::share::KeptLinesAreSafe(share->szKeptLines)) {
    return Refuse(ERR_BAD_PARAMETERS, __LINE__);
  }
  // A name the SMB server would not read back as one list entry.
  for (const char *list : {share->szInvalidUsers, share->szWriteList, share->szReadList}) {
    if (list != nullptr && !orva::share::ListText(list)) return Refuse(ERR_BAD_PARAMETERS, __LINE__);
  }
  return 0;
}

// Builds the record of the strings (record order, then the kept lines; NULL
// or "" for absent) and the flags in *block, reusing its allocated bytes:
// the strings from the end backwards, the name last. 0, or -1.
int Build(const std::array<const char *, kStrings> &strings, const char *kept, const ORVASHARE &flags, void **block,
          int allocated) {
  // Block order: kept lines right after the header, then the read list ...
  // down to the name at the very end; absent strings point at its NUL.
  std::array<const char *, kStrings + 1> order{};
  order[0] = Empty(kept) ? nullptr : kept;
  for (size_t i = 0; i < kStrings; ++i) order[kStrings - i] = Empty(strings[i]) ? nullptr : strings[i];
  orva::account::BlockWriter writer(sizeof(ORVASHARE), order);
  if (writer.Allocate(block, allocated) != 0) return -1;
  auto *share = static_cast<ORVASHARE *>(*block);
  std::array<char *, kStrings + 1> copies{};
  writer.CopyStrings(*block, order, copies.data());
  share->szKeptLines = copies[0];
  share->szReadList = copies[1];
  share->szWriteList = copies[2];
  share->szInvalidUsers = copies[3];
  share->szPath = copies[4];
  share->szComment = copies[5];
  share->szName = copies[6];
  share->fType = flags.fType;
  share->fBrowseable = flags.fBrowseable;
  share->fFtpWriteOnly = flags.fFtpWriteOnly;
  share->cbBuffer = writer.allocated();
  share->cbRecord = static_cast<int>(copies[6] + std::strlen(copies[6]) + 1 - static_cast<char *>(*block));
  return 0;
}

uint32_t Word32(const unsigned char *value, int at) { return orva::be::Get32(value + at); }

// The checks of a stored value: the offsets, lengths and terminators all
// inside it. *record is the block's length, *extra the kept lines' (with
// their NUL; 0 when there are none).
bool Consistent(const unsigned char *value, int length, int *record, int *extra) {
  if (length < kValueHeader + 1) return false;
  uint32_t total = Word32(value, kLength), block = Word32(value, kRecord);
  if (block <= kStoredHeader || total != uint64_t{block} + 4 || total > static_cast<uint32_t>(length)) return false;
  // Every string ends by the block's last byte.
  if (value[total - 1] != '\0') return false;
  for (int i = 0; i < kStrings; ++i) {
    uint32_t offset = Word32(value, kName + 4 * i);
    if (offset < kStoredHeader || offset >= block) return false;
  }
  *record = static_cast<int>(block);
  *extra = length - static_cast<int>(total);
  if (*extra == 0) return true;
  const unsigned char *kept = value + total;
  return std::memchr(kept, '\0', static_cast<size_t>(*extra)) == kept + *extra - 1;
}

int Unpack(const void *data, int length, ORVASHARE **share) {
  const auto *value = static_cast<const unsigned char *>(data);
  int record = 0, extra = 0;
  if (!Consistent(value, length, &record, &extra)) {
    LogError("%s:%d stored share record of %d bytes is damaged", kUnpackModule, __LINE__, length);
    VRELErrSet(ERR_BAD_DATA, kUnpackModule, __LINE__);
    return -1;
  }
  std::array<const char *, kStrings> strings{};
  for (int i = 0; i < kStrings; ++i) {
    strings[static_cast<size_t>(i)] = reinterpret_cast<const char *>(value + 4 + Word32(value, kName + 4 * i));
  }
  const char *kept = extra > 0 ? reinterpret_cast<const char *>(value + record + 4) : nullptr;
  ORVASHARE flags{};
  flags.fType = static_cast<int>(Word32(value, kType));
  flags.fBrowseable = static_cast<int>(Word32(value, kBrowseable));
  flags.fFtpWriteOnly = static_cast<int>(Word32(value, kFtpWriteOnly));
  void *block = *share;
  int allocated = block != nullptr ? (*share)->cbBuffer : 0;
  int built = Build(strings, kept, flags, &block, allocated);
  *share = static_cast<ORVASHARE *>(block);
  if (built != 0) {
    LogError("%s:%d ORVACheckAndRealloc failed. orvaerr=0x%04X", kUnpackModule, __LINE__,
             orva::err::LastCode());
    return -1;
  }
  return 0;
}

// A value and a record variable whose block the value does not lie in (the
// record may move as it grows). Else ERR_BAD_PARAMETERS is recorded.
bool UnpackArguments(const void *value, ORVASHARE *const *share, int line) {
  const char *source[] = {static_cast<const char *>(value)};
  if (value != nullptr && share != nullptr &&
      (*share == nullptr || !orva::account::InsideBlock(*share, (*share)->cbBuffer, source))) {
    return true;
  }
  VRELErrSet(ERR_BAD_PARAMETERS, kUnpackModule, line);
  return false;
}

// The length a bare value gives itself: its whole-value word, which must
// agree with its record word. Nothing past it is read, so kept lines that
// follow are not seen; a length that cannot be right reads as none.
int OwnLength(const unsigned char *value) {
  uint32_t total = Word32(value, kLength);
  if (total != uint64_t{Word32(value, kRecord)} + 4 || total > static_cast<uint32_t>(INT_MAX)) return 0;
  return static_cast<int>(total);
}

void *Pack(const ORVASHARE *share, int *length) {
  std::array<const char *, kStrings> strings = Strings(*share);
  size_t block = kStoredHeader;
  for (const char *s : strings) block += Empty(s) ? 0 : std::strlen(s) + 1;
  size_t kept = Empty(share->szKeptLines) ? 0 : std::strlen(share->szKeptLines) + 1;
  if (block + 4 + kept > static_cast<size_t>(INT_MAX)) {
    VRELErrSet(ERR_NO_MEMORY, kPackModule, __LINE__);
    return nullptr;
  }
  auto *value = static_cast<unsigned char *>(std::calloc(1, block + 4 + kept));
  if (value == nullptr) {
    LogError("%s:%d errno=%d/%m, malloc failed.\n", kPackModule, __LINE__, errno);
    VRELErrSet(ERR_NO_MEMORY, kPackModule, __LINE__);
    return nullptr;
  }
  // From the end backwards, the name last; absent strings at the last byte.
  size_t end = block;
  for (int i = 0; i < kStrings; ++i) {
    const char *s = strings[static_cast<size_t>(i)];
    size_t at = block - 1;
    if (!Empty(s)) {
      end -= std::strlen(s) + 1;
      std::memcpy(value + 4 + end, s, std::strlen(s) + 1);
      at = end;
    }
    orva::be::Put32(value + kName + 4 * i, static_cast<uint32_t>(at));
  }
  orva::be::Put32(value + kZero, 0);
  orva::be::Put32(value + kType, static_cast<uint32_t>(share->fType));
  orva::be::Put32(value + kBrowseable, static_cast<uint32_t>(share->fBrowseable));
  orva::be::Put32(value + kFtpWriteOnly, static_cast<uint32_t>(share->fFtpWriteOnly));
  orva::be::Put32(value + kLength, static_cast<uint32_t>(block + 4));
  orva::be::Put32(value + kRecord, static_cast<uint32_t>(block));
  if (kept > 0) std::memcpy(value + block + 4, share->szKeptLines, kept);
  *length = static_cast<int>(block + 4 + kept);
  return value;
}

}  // namespace

namespace orva::share {

int ShareKey(const char *module, const char *name, std::string *key) {
  if (account::UpperKey(name, key) == 0) return 0;
  LogError("%s:%d VRELUnicodeUTF8StrUpper [%s] failed.", module, __LINE__, name);
  return -1;
}

bool KeptLinesAreSafe(std::string_view lines) {
  if (lines.find('\r') != std::string_view::npos) return false;
  for (std::string_view line : account::Fields(lines, '\n')) {
    if (IsHeaderLine(line) || ContinuesOnNextLine(line)) return false;
  }
  return true;
}

}  // namespace orva::share

extern "C" {

int IsValidShareName(const char *name) {
  return CEntry(kAllocModule, 0, [&] {
    if (name == nullptr || name[0] == '\0' || name[0] == ' ' || name[0] == '-') return 0;
    size_t length = std::strlen(name);
    if (name[length - 1] == ' ') return 0;
    for (size_t i = 0; i < length; ++i) {
      if (!IsNameByte(static_cast<unsigned char>(name[i]))) return 0;
    }
    // A share section of a reserved name would be read as that section.
    if (ShareSectionTypeGet(name) != SHARE_SECTION_SHARE) return 0;
    int chars = VRELUnicodeUTF8StrCountChar(name);
    return chars >= 1 && chars <= SHARE_NAME_MAX_CHARS ? 1 : 0;
  });
}

int IsUsbShare(const char *name) {
  if (name == nullptr) return 0;
  if (std::strcmp(name, "usbbackup") == 0) return 1;
  if (strncasecmp(name, "usbshare", 8) != 0) return 0;
  for (const char *p = name + 8; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
  }
  return 1;
}

int IsSataShare(const char *name) {
  return name != nullptr && (std::strcmp(name, "satashare") == 0 || std::strcmp(name, "satabackup") == 0) ? 1 : 0;
}

ORVASHARE *ORVAShareAlloc(const ORVASHARE *share) {
  return CEntry(kAllocModule, static_cast<ORVASHARE *>(nullptr), [&]() -> ORVASHARE * {
    if (Validate(share) != 0) return nullptr;
    void *block = nullptr;
    if (Build(Strings(*share), share->szKeptLines, *share, &block, 0) != 0) return nullptr;
    return static_cast<ORVASHARE *>(block);
  });
}

void ORVAShareFree(ORVASHARE *share) { std::free(share); }

void *ShareDBPack(const ORVASHARE *share, int *length) {
  return CEntry(kPackModule, static_cast<void *>(nullptr), [&]() -> void * {
    if (share == nullptr || share->szName == nullptr || share->szPath == nullptr || length == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kPackModule, __LINE__);
      return nullptr;
    }
    return Pack(share, length);
  });
}

int ORVAShareDBUnPackSized(const void *value, int length, ORVASHARE **share) {
  return CEntry(kUnpackModule, -1, [&] {
    if (!UnpackArguments(value, share, __LINE__)) return -1;
    if (length < 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kUnpackModule, __LINE__);
      return -1;
    }
    return Unpack(value, length, share);
  });
}

int ORVAShareDBUnPack(const void *value, ORVASHARE **share) {
  return CEntry(kUnpackModule, -1, [&] {
    if (!UnpackArguments(value, share, __LINE__)) return -1;
    return Unpack(value, OwnLength(static_cast<const unsigned char *>(value)), share);
  });
}

}  // extern "C"
