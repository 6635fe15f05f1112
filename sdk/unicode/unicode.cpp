// UTF-8 upper-casing, case-insensitive collation and code-point counting
// over ICU. Names are short, so work buffers live on the stack and only long
// text reaches the heap.
#include "orva/unicode.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "orva/err.h"
#include "unicode/case_compare.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kUpperModule = "unicode_utf8_str_upper";
constexpr const char *kCaseCmpModule = "unicode_utf8_str_case_cmp";
constexpr const char *kUtf16UpperModule = "unicode_utf16_str_upper";
constexpr const char *kCountModule = "unicode_utf8_str_count_char";
constexpr const char *kLocaleModule = "unicode_get_locale";
constexpr const char *kCollatorModule = "unicode_open_collator";

// The process-wide locale; nothing in the system changes it.
char g_locale[33] = "";
bool g_localeChecked = false;
UCollator *g_collator = nullptr;

constexpr const char *kSupportedLocales[] = {
    "",      "de_DE", "en_US", "es_ES", "fr_FR",      "it_IT",
    "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE",
};

// A buffer with inline room for typical names; larger needs go to the heap.
// resize() does not keep the contents.
template <typename T, int32_t kInline>
class WorkBuffer {
 public:
  T *data() { return heap_ ? heap_.get() : inline_; }
  int32_t capacity() const { return capacity_; }
  void resize(int32_t units) {
    if (units <= capacity_) return;
    heap_.reset(new T[static_cast<size_t>(units)]);
    capacity_ = units;
  }

 private:
  T inline_[kInline];
  std::unique_ptr<T[]> heap_;
  int32_t capacity_ = kInline;
};

using Units = WorkBuffer<UChar, 128>;
using Bytes = WorkBuffer<char, 256>;

// Longest input accepted: room for its conversions must fit an int32_t.
constexpr size_t kMaxInput = INT32_MAX / 8;

// Each helper returns 0 or the error code that its caller records.

int CheckLocale() {
  if (g_localeChecked) return 0;
  for (const char *name : kSupportedLocales) {
    if (std::strcmp(name, g_locale) == 0) {
      g_localeChecked = true;
      return 0;
    }
  }
  return ERR_NOT_FOUND;
}

int ToUtf16(const char *utf8, Units &out, int32_t &length) {
  size_t bytes = std::strlen(utf8);
  if (bytes > kMaxInput) return ERR_NO_MEMORY;
  // A UTF-8 text never has more UTF-16 units than bytes.
  out.resize(static_cast<int32_t>(bytes) + 1);
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), out.capacity(), &length, utf8, static_cast<int32_t>(bytes), &status);
  return U_FAILURE(status) ? ERR_CONVERSION : 0;
}

// Upper-cases src into out, always NUL-terminated.
int UpperUtf16(const UChar *src, int32_t srcLength, Units &out, int32_t &length) {
  if (int code = CheckLocale()) return code;
  if (srcLength > static_cast<int32_t>(kMaxInput)) return ERR_NO_MEMORY;
  out.resize(2 * srcLength + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    length = u_strToUpper(out.data(), out.capacity(), src, srcLength, g_locale, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
      out.resize(length + 1);
      continue;
    }
    return U_FAILURE(status) ? ERR_CONVERSION : 0;
  }
  return ERR_CONVERSION;
}

int UpperUtf8(const char *src, Bytes &out, int32_t &length) {
  Units wide, upper;
  int32_t wideLength = 0, upperLength = 0;
  if (int code = ToUtf16(src, wide, wideLength)) return code;
  if (int code = UpperUtf16(wide.data(), wideLength, upper, upperLength)) return code;
  // One UTF-16 unit never needs more than three UTF-8 bytes.
  out.resize(3 * upperLength + 1);
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), out.capacity(), &length, upper.data(), upperLength, &status);
  return U_FAILURE(status) ? ERR_CONVERSION : 0;
}

}  // namespace

namespace orva::unicode {

int CompareByCollation(const char *a, const char *b, int &result) {
  UCollator *collator = VRELUnicodeOpenCollator();
  if (collator == nullptr) return VRELErrGet();
  Units wideA, wideB, upperA, upperB;
  int32_t lengthA = 0, lengthB = 0;
  if (int code = ToUtf16(a, wideA, lengthA)) return code;
  if (int code = ToUtf16(b, wideB, lengthB)) return code;
  if (int code = UpperUtf16(wideA.data(), lengthA, upperA, lengthA)) return code;
  if (int code = UpperUtf16(wideB.data(), lengthB, upperB, lengthB)) return code;
  switch (ucol_strcoll(collator, upperA.data(), lengthA, upperB.data(), lengthB)) {
    case UCOL_LESS: result = -1; break;
    case UCOL_EQUAL: result = 0; break;
    case UCOL_GREATER: result = 1; break;
  }
  return 0;
}

namespace {

// Printable ASCII (letters upper-cased) ranked as the collator orders
// single characters, from kFirstRank up; the end of a text ranks kEnd, below
// them all, so that a prefix comes first. kUnranked for a byte the table
// cannot take: controls and DEL are ignorable to a collator, anything above
// 0x7F needs ICU, and so do two bytes the collator holds equal. Each ranked
// byte is one non-ignorable element of its own, so texts of them compare as
// their ranks do.
constexpr uint8_t kUnranked = 0;
constexpr uint8_t kEnd = 1;
constexpr uint8_t kFirstRank = 2;

struct AsciiRanks {
  uint8_t rank[256] = {};
};

AsciiRanks RankAscii(UCollator *collator) {
  std::vector<UChar> chars;
  for (UChar c = 0x20; c < 0x7F; ++c) {
    if (c < u'a' || c > u'z') chars.push_back(c);
  }
  auto order = [collator](UChar x, UChar y) { return ucol_strcoll(collator, &x, 1, &y, 1); };
  std::sort(chars.begin(), chars.end(), [&](UChar x, UChar y) { return order(x, y) == UCOL_LESS; });
  AsciiRanks ranks;
  ranks.rank[0] = kEnd;
  uint8_t next = kFirstRank;
  for (size_t i = 0; i < chars.size(); ++i) {
    bool tied = (i > 0 && order(chars[i - 1], chars[i]) == UCOL_EQUAL) ||
                (i + 1 < chars.size() && order(chars[i], chars[i + 1]) == UCOL_EQUAL);
    ranks.rank[chars[i]] = tied ? kUnranked : next++;
  }
  for (UChar c = u'a'; c <= u'z'; ++c) ranks.rank[c] = ranks.rank[c - u'a' + u'A'];
  return ranks;
}

// The table of the process's collator (nothing changes the locale), or
// null when there is none.
const AsciiRanks *Ranks() {
  static const std::unique_ptr<const AsciiRanks> ranks = [] {
    UCollator *collator = VRELUnicodeOpenCollator();
    return collator != nullptr ? std::make_unique<const AsciiRanks>(RankAscii(collator)) : nullptr;
  }();
  return ranks.get();
}

bool AllRanked(const uint8_t (&rank)[256], const unsigned char *text) {
  for (; *text != 0; ++text) {
    if (rank[*text] == kUnranked) return false;
  }
  return true;
}

}  // namespace

bool CompareRankedAscii(const char *a, const char *b, int &result) {
  const AsciiRanks *ranks = Ranks();
  if (ranks == nullptr) return false;
  const uint8_t(&rank)[256] = ranks->rank;
  const auto *p = reinterpret_cast<const unsigned char *>(a);
  const auto *q = reinterpret_cast<const unsigned char *>(b);
  uint8_t x = 0, y = 0;
  for (;; ++p, ++q) {
    x = rank[*p];
    y = rank[*q];
    if (x != y) break;
    if (x <= kEnd) {
      if (x == kUnranked) return false;
      result = 0;
      return true;
    }
  }
  // Decided here, but a byte the table cannot take, here or further on,
  // sends the whole comparison to ICU.
  if (x == kUnranked || y == kUnranked || !AllRanked(rank, p) || !AllRanked(rank, q)) return false;
  result = x < y ? -1 : 1;
  return true;
}

}  // namespace orva::unicode

extern "C" {

int VRELUnicodeUTF8StrUpper(const char *src, char *dst, int size) {
  return orva::sys::CEntry(kUpperModule, -1, [&]() -> int {
    if (src == nullptr || size < 0 || (dst == nullptr && size >= 1)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kUpperModule, __LINE__);
      return -1;
    }
    Bytes upper;
    int32_t length = 0;
    int code = UpperUtf8(src, upper, length);
    if (code != 0) {
      VRELErrSet(code, kUpperModule, __LINE__);
      return -1;
    }
    if (size > 0) {
      if (length < size) {
        std::memcpy(dst, upper.data(), static_cast<size_t>(length) + 1);
      } else {
        dst[0] = '\0';
      }
    }
    return length;
  });
}

int VRELUnicodeUTF8StrCaseCmp(const char *a, const char *b) {
  return orva::sys::CEntry(kCaseCmpModule, -2, [&]() -> int {
    if (a == nullptr || b == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kCaseCmpModule, __LINE__);
      return -2;
    }
    int result = 0;
    if (orva::unicode::CompareRankedAscii(a, b, result)) return result;
    int code = orva::unicode::CompareByCollation(a, b, result);
    if (code != 0) {
      VRELErrSet(code, kCaseCmpModule, __LINE__);
      return -2;
    }
    return result;
  });
}

int VRELUnicodeUTF16StrUpper(const UChar *src, UChar **dst, int capacity) {
  return orva::sys::CEntry(kUtf16UpperModule, -1, [&]() -> int {
    if (src == nullptr || dst == nullptr || *dst == nullptr || capacity <= 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kUtf16UpperModule, __LINE__);
      return -1;
    }
    Units upper;
    int32_t length = 0;
    int code = UpperUtf16(src, u_strlen(src), upper, length);
    if (code != 0) {
      VRELErrSet(code, kUtf16UpperModule, __LINE__);
      return -1;
    }
    if (length >= capacity) {
      void *grown = std::realloc(*dst, (static_cast<size_t>(length) + 1) * sizeof(UChar));
      if (grown == nullptr) {
        VRELErrSet(ERR_NO_MEMORY, kUtf16UpperModule, __LINE__);
        return -1;
      }
      *dst = static_cast<UChar *>(grown);
    }
    std::memcpy(*dst, upper.data(), (static_cast<size_t>(length) + 1) * sizeof(UChar));
    return length;
  });
}

int VRELUnicodeUTF8StrCountChar(const char *s) {
  return orva::sys::CEntry(kCountModule, -1, [&]() -> int {
    if (s == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kCountModule, __LINE__);
      return -1;
    }
    Units wide;
    int32_t length = 0;
    int code = ToUtf16(s, wide, length);
    if (code != 0) {
      VRELErrSet(code, kCountModule, __LINE__);
      return -1;
    }
    return u_countChar32(wide.data(), length);
  });
}

int VRELUnicodeGetLocale(const void *reserved, const char **name) {
  return orva::sys::CEntry(kLocaleModule, -1, [&]() -> int {
    if (name == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kLocaleModule, __LINE__);
      return -1;
    }
    *name = g_locale;
    if (int code = CheckLocale()) {
      VRELErrSet(code, kLocaleModule, __LINE__);
      return -1;
    }
    return 1;
  });
}

UCollator *VRELUnicodeOpenCollator(void) {
  return orva::sys::CEntry(kCollatorModule, static_cast<UCollator *>(nullptr), [&]() -> UCollator * {
    if (g_collator != nullptr) return g_collator;
    if (int code = CheckLocale()) {
      VRELErrSet(code, kCollatorModule, __LINE__);
      return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(g_locale, &status);
    if (U_FAILURE(status) || collator == nullptr) {
      VRELErrSet(ERR_OPEN_FAILED, kCollatorModule, __LINE__);
      return nullptr;
    }
    g_collator = collator;
    return g_collator;
  });
}

}  // extern "C"
