/*
 * Base64 text of stored secrets (RFC 4648 alphabet, "=" as fill), and its
 * decoding.
 *
 * Conventions: see orva/err.h. In addition:
 *  - The text is one line, without line breaks.
 *  - The result lives in one static buffer of BASE64_ONE_LINE_SIZE bytes that
 *    the next call overwrites: copy it before calling again. Single-threaded.
 */
#ifndef ORVA_BASE64_H
#define ORVA_BASE64_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the static result buffer, its NUL included. */
#define BASE64_ONE_LINE_SIZE 2048
/* The longest input whose text fits that buffer. */
#define BASE64_ONE_LINE_MAX_INPUT 1533

/* The base64 text of the count bytes at data. The input is taken three
 * bytes at a time and ends before a group whose first byte is 0 (bytes 0
 * inside a group are encoded): a string passed with its NUL (length + 1)
 * gives plain base64 of the string when its length is a multiple of three,
 * else of the string followed by one 0 byte ("ab" gives "YWIA"). NULL for a
 * NULL data (ERR_BAD_PARAMETERS) or an input longer than
 * BASE64_ONE_LINE_MAX_INPUT bytes up to where it ends
 * (ERR_BUFFER_TOO_SMALL). */
char *SzBase64EncodeOneLine(const void *data, int count);

/* Decodes the length characters of text into out, whose capacity *count
 * gives on entry; bytes past it are dropped. Groups of four are read while
 * more than one character is left: two alphabet characters give the first
 * byte, a third the second, a fourth the third; "=" may stand only as the
 * fourth or as the third and fourth character of the last group. The
 * decoding stops at the first character that breaks these rules, after the
 * bytes of that group before it. *count is then the number of bytes
 * written. 1 when the whole text was valid base64 (the empty text is), 0
 * when not, also for a NULL text or count, a negative length, or a NULL out
 * with a capacity (ERR_BAD_PARAMETERS). No character at or past length is
 * read; out is not terminated. */
int Base64Decode(const char *text, int length, void *out, unsigned *count);

#ifdef __cplusplus
}
#endif

#endif
