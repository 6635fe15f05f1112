// Code-page settings, the converter of each code page, and conversion of
// UTF-8 text to a code page.
#include "orva/codepage.h"

#include <unicode/ustring.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "encoding/icu_data_path.h"
#include "orva/err.h"
#include "orva/file.h"
#include "sys/c_entry.h"
#include "sys/root.h"

namespace {

// These module names tag each recorded error, one per exported entry point.
constexpr const char *kOpenModule = "unicode_open_convertor";
constexpr const char *kConvertModule = "unicode_str_utf8_to_cp";
constexpr const char *kConfModule = "conf_get_code_page";

struct CodePage {
  const char *setting;    // the value that selects it in the system information file
  const char *converter;  // the ICU converter that produces it
};

// The table is indexed by code-page index, so entry i serves index i both in ORVAConfGetCodePage
// and in the converter cache. Several settings share one converter, and index 0 is copied as UTF-8
// without opening a converter.
constexpr CodePage kCodePages[CODEPAGE_INDEX_MAX + 1] = {
    {"8", "UTF-8"},
    {"437", "orva_win_english"},
    {"737", "orva_win_greek"},
    {"850", "orva_win_westeuro"},
    {"852", "orva_win_latin2"},
    {"861", "orva_win_icelandic"},
    {"866", "orva_win_cyrillic"},
    {"932", "orva_win_japanese"},
    {"936", "orva_win_chinsimp"},
    {"949", "orva_win_korean"},
    {"950", "orva_win_chintrad"},
    {"1250", "orva_win_easteuro_1250"},
    {"1251", "orva_win_cyrillic_1251"},
    {"1252", "orva_win_westeuro_1252"},
    {"1253", "orva_win_greek_1253"},
    {"1437", "orva_mac_eng_euro"},
    {"1737", "orva_mac_greek"},
    {"1850", "orva_mac_eng_euro"},
    {"1852", "orva_mac_eng_euro"},
    {"1861", "orva_mac_eng_euro"},
    {"1866", "orva_mac_cyrillic"},
    {"1932", "orva_mac_japanese"},
    {"1936", "orva_mac_chinsimp"},
    {"1949", "orva_mac_korean"},
    {"1950", "orva_mac_chintrad"},
    {"11250", "orva_mac_eng_euro"},
    {"11251", "orva_mac_cyrillic"},
    {"11252", "orva_mac_eng_euro"},
    {"11253", "orva_mac_greek"},
    {"2932", "orva_euc_japanese"},
    {"2936", "orva_euc_chinsimp"},
    {"2949", "orva_euc_korean"},
    {"2950", "orva_euc_chintrad"},
    {"UTF-8", "UTF-16"},
};

// One converter per index, opened on first use, kept until exit.
UConverter *g_converters[CODEPAGE_INDEX_MAX + 1] = {};

struct Setting {
  int selector;
  const char *key;
};
// Maps each selector to the key read from the system information file; a selector not listed here
// is refused.
constexpr Setting kSettings[] = {
    {CODEPAGE_DEFAULT, "codepage"},
    {CODEPAGE_APPLE, "codepage_apple"},
    {CODEPAGE_MEDIASERVICE, "codepage_mediaservice"},
};

// Copies a result of length bytes when it fits in size, else leaves dst
// empty; size 0 only measures.
int Deliver(const char *result, size_t length, char *dst, int size) {
  // Size 0 writes nothing, so dst may be null. Otherwise the result needs length plus one bytes
  // for its NUL. For example, length 3 with size 3 empties dst and still returns 3, so a caller
  // detects a result that did not fit when the return is not below size.
  if (size > 0) {
    if (length < static_cast<size_t>(size)) {
      std::memcpy(dst, result, length);
      dst[length] = '\0';
    } else {
      dst[0] = '\0';
    }
  }
  return static_cast<int>(length);
}

// The converted text, or an error code.
int Convert(UConverter *converter, const char *src, std::vector<char> &out, int32_t &length) {
  int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A first pass with no buffer only counts the UTF-16 units. An overflow status is the expected
  // outcome here, and invalid or cut UTF-8 fails at this step.
  u_strFromUTF8(nullptr, 0, &units, src, -1, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return ERR_CONVERSION;
  std::vector<UChar> wide(static_cast<size_t>(units) + 1);
  status = U_ZERO_ERROR;
  // A capacity of units + 1 leaves room for the terminating NUL.
  u_strFromUTF8(wide.data(), units + 1, nullptr, src, -1, &status);
  if (U_FAILURE(status)) return ERR_CONVERSION;
  // ICU's own bound also counts a byte-order mark or a shift sequence, which
  // a bound of the largest character times the length misses ("UTF-16"
  // writes a mark before the text).
  int maxChar = ucnv_getMaxCharSize(converter);
  // UCNV_GET_MAX_BYTES_FOR_STRING is (units + 10) * maxChar, so this bound keeps the product
  // within int32_t; for example, units 100 and maxChar 4 give 440 bytes.
  if (units > INT32_MAX / maxChar - 10) return ERR_NO_MEMORY;
  out.resize(static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(units, maxChar)));
  status = U_ZERO_ERROR;
  // Returns the count of bytes written, without a NUL; Deliver adds the terminator.
  length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), wide.data(), units, &status);
  return U_FAILURE(status) ? ERR_CONVERSION : 0;
}

}  // namespace

extern "C" {

UConverter *VRELUnicodeOpenConvertor(int index) {
  return orva::sys::CEntry(kOpenModule, static_cast<UConverter *>(nullptr), [&]() -> UConverter * {
    // An index out of this range would read past both kCodePages and g_converters.
    if (index < 0 || index > CODEPAGE_INDEX_MAX) {
      VRELErrSet(ERR_BAD_PARAMETERS, kOpenModule, __LINE__);
      return nullptr;
    }
    // This is a reference to the cache slot, so storing through it caches the converter. Every
    // caller gets the same pointer, so closing it would leave the slot dangling.
    UConverter *&kept = g_converters[index];
    if (kept != nullptr) return kept;
    // Puts the extended ICU data path in force before the first ucnv_open, so the generated
    // converter names can be found.
    orva::encoding::UseCodePageData();
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(kCodePages[index].converter, &status);
    if (U_FAILURE(status) || converter == nullptr) {
      VRELErrSet(ERR_OPEN_FAILED, kOpenModule, __LINE__);
      return nullptr;
    }
    kept = converter;
    return kept;
  });
}

int VRELUnicodeStrUTF8ToCP(int index, const char *src, char *dst, int size) {
  return orva::sys::CEntry(kConvertModule, -1, [&] {
    // dst may be null only when size is 0, the call that only measures.
    if (src == nullptr || size < 0 || (dst == nullptr && size >= 1) || index < 0 || index > CODEPAGE_INDEX_MAX) {
      VRELErrSet(ERR_BAD_PARAMETERS, kConvertModule, __LINE__);
      return -1;
    }
    size_t srcLength = std::strlen(src);
    // Keeps the length within int32_t and within the int result, for index 0 as well as for
    // converted text.
    if (srcLength > INT32_MAX / 4) {
      VRELErrSet(ERR_NO_MEMORY, kConvertModule, __LINE__);
      return -1;
    }
    // Index 0 is already UTF-8, so the text is delivered as it is and its bytes are not checked.
    if (index == 0) return Deliver(src, srcLength, dst, size);
    UConverter *converter = VRELUnicodeOpenConvertor(index);
    // The open failure has already been recorded, so no second code is set.
    if (converter == nullptr) return -1;
    std::vector<char> converted;
    int32_t length = 0;
    if (int code = Convert(converter, src, converted, length)) {
      VRELErrSet(code, kConvertModule, __LINE__);
      return -1;
    }
    return Deliver(converted.data(), static_cast<size_t>(length), dst, size);
  });
}

int ORVAConfGetCodePage(int selector, int *index) {
  return orva::sys::CEntry(kConfModule, -1, [&] {
    const char *key = nullptr;
    // Scans the whole table; the selectors are distinct, so at most one key matches.
    for (const Setting &s : kSettings) {
      if (s.selector == selector) key = s.key;
    }
    if (index == nullptr || key == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kConfModule, __LINE__);
      return -1;
    }
    // The 32-byte buffer leaves room for 31 characters plus the NUL.
    char value[32];
    std::string path = orva::sys::RootPath(SZF_ORVA_INFO);
    // Missing or empty: the reader has recorded why.
    if (VRELFileGetKeyValue(path.c_str(), key, value, sizeof value, 0) <= 0) return -1;
    // Each setting is compared exactly and case-sensitively; the first match gives the index, and
    // a return of 1 signals success.
    for (int i = 0; i <= CODEPAGE_INDEX_MAX; ++i) {
      if (std::strcmp(value, kCodePages[i].setting) == 0) {
        *index = i;
        return 1;
      }
    }
    // Reached when a value is present but names no known setting.
    VRELErrSet(ERR_NOT_FOUND, kConfModule, __LINE__);
    return -1;
  });
}

}  // extern "C"
