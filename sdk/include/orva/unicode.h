/*
 * UTF-8 text: locale-aware upper-casing, case-insensitive comparison by
 * collation, and counting code points, through ICU.
 *
 * Conventions: see orva/err.h. In addition:
 *  - Text is NUL-terminated UTF-8 (UTF-16 for the UChar functions); text that
 *    is not valid UTF-8 fails with ERR_CONVERSION.
 *  - The locale is process-wide and fixed (ICU's root locale); the collator
 *    is opened on first use and kept until the process ends.
 */
#ifndef ORVA_UNICODE_H
#define ORVA_UNICODE_H

#include <unicode/ucol.h>
#include <unicode/umachine.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Upper-cases src into dst (size bytes). Returns the byte length of the
 * upper-cased text whether or not it fitted; dst receives it only when the
 * length is below size, else dst is left empty. size 0 only measures (dst
 * may then be NULL). -1 on error. */
int VRELUnicodeUTF8StrUpper(const char *src, char *dst, int size);

/* Compares the upper-cased forms of a and b by collation: -1, 0 or 1;
 * -2 on error. */
int VRELUnicodeUTF8StrCaseCmp(const char *a, const char *b);

/* Upper-cases src into *dst, a malloc()ed buffer of capacity units that is
 * enlarged with realloc() (and stored back) when the result needs more.
 * Returns the result's length in UTF-16 units, or -1. */
int VRELUnicodeUTF16StrUpper(const UChar *src, UChar **dst, int capacity);

/* Number of Unicode code points of s (a surrogate pair counts once), or -1. */
int VRELUnicodeUTF8StrCountChar(const char *s);

/* Points *name at the current locale name and checks that it is supported:
 * 1, or -1 (ERR_NOT_FOUND). reserved is ignored. */
int VRELUnicodeGetLocale(const void *reserved, const char **name);

/* The process-wide collator, opened on first use; NULL on failure. */
UCollator *VRELUnicodeOpenCollator(void);

#ifdef __cplusplus
}
#endif

#endif
