/*
 * Code pages: the clients' DOS and Windows code pages that passwords are
 * converted to before they are hashed for Windows file sharing.
 *
 * Conventions: see orva/err.h. In addition:
 *  - A code page is named by its index, 0 to 33, into a fixed table: index
 *    0 is UTF-8 itself, 1 to 32 are the appliance's converters
 *    "orva_win_english" ... "orva_euc_chintrad", 33 is ICU's "UTF-16".
 *  - Converters are opened with ICU's ucnv_open() by those names on first
 *    use and kept, one per index, until the process ends. ICU finds the
 *    appliance's converters as converter files (<name>.cnv under the data
 *    folder's icudt<version><l|b>/ subfolder) in, first to last:
 *      1. the appliance's own ICU data folder "/usr/orva/share/icu" under
 *         the system root, when it exists;
 *      2. the folders ICU already searched (ICU_DATA);
 *      3. the folder the library's install puts them in,
 *         <prefix>/share/orva/icu, then the build's <build>/icu.
 *    The library adds these to ICU's data path before its first converter
 *    opens; the caller sets nothing up.
 *  - Text is NUL-terminated UTF-8; text that is not valid UTF-8 fails with
 *    ERR_CONVERSION. A character the code page lacks becomes the code
 *    page's substitution character.
 *  - Converters are process-wide and unguarded (single thread).
 */
#ifndef ORVA_CODEPAGE_H
#define ORVA_CODEPAGE_H

#include <unicode/ucnv.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CODEPAGE_INDEX_MAX 33

/* Settings of the system information file that select a code page. */
#define CODEPAGE_DEFAULT 1      /* "codepage" */
#define CODEPAGE_APPLE 4        /* "codepage_apple" */
#define CODEPAGE_MEDIASERVICE 32 /* "codepage_mediaservice" */

/* The converter of index, opened on first use; NULL (ERR_BAD_PARAMETERS
 * for an index outside 0 ... 33, ERR_OPEN_FAILED when ICU has no such
 * converter). */
UConverter *VRELUnicodeOpenConvertor(int index);

/* Converts src to the code page of index into dst (size bytes). Returns the
 * byte length of the converted text whether or not it fitted; dst receives
 * it, NUL-terminated, only when the length is below size, else dst is left
 * empty. size 0 only measures (dst may then be NULL). -1 on error. */
int VRELUnicodeStrUTF8ToCP(int index, const char *src, char *dst, int size);

/* Reads the setting of selector (CODEPAGE_*) from "/etc/orvainfo.conf"
 * and stores its code-page index in *index: 1, or -1 (ERR_NOT_FOUND when
 * the setting is missing, empty or no code page's value). Values are the
 * code-page numbers as text ("437", "1252", "8" for UTF-8 ...), compared
 * exactly. */
int ORVAConfGetCodePage(int selector, int *index);

#ifdef __cplusplus
}
#endif

#endif
