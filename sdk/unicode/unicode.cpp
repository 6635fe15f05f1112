// UTF-8 upper-casing, case-insensitive collation and code-point counting
// over ICU. Names are short, so work buffers live on the stack and only long
// text reaches the heap.
#include "orva/unicode.h"

#include <unicode/ustring.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "orva/err.h"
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

int Compare(const char *a, const char *b, int &result) {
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

}  // namespace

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
    int code = Compare(a, b, result);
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
