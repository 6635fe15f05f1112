/*
 * Password hashes for Windows file sharing (LAN Manager and NT), the UTF-8
 * decoder they use, and the reversible scrambler of network-backup secrets.
 *
 * Conventions: see orva/err.h. In addition:
 *  - Passwords are NUL-terminated UTF-8. No function logs a password, a
 *    hash or any byte of either.
 *  - The LM hash upper-cases the password by Unicode rules, converts it to
 *    the code page of the "codepage" setting (orva/codepage.h) and uses its
 *    first 14 bytes; the NT hash is MD4 of the password's first 127 UTF-16
 *    units, little-endian. Both are 16 bytes.
 *  - Single-threaded, like the code-page converters they use.
 */
#ifndef ORVA_PASSWORD_H
#define ORVA_PASSWORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the LM hash of password to out (size >= 16). 0, or -1
 * (ERR_BUFFER_TOO_SMALL also for a password past 127 bytes once upper-cased
 * or converted; the code-page errors when the setting is missing or
 * unknown). */
int VRELSmbLMHash(const char *password, unsigned char *out, int size);

/* Writes the NT hash of password to out (size >= 16). 0, or -1
 * (ERR_CONVERSION for a password that VRELUTF8Decode() cannot read). */
int VRELSmbNTHash(const char *password, unsigned char *out, int size);

/* Decodes at most count characters of s into out, 2 bytes per character,
 * little-endian; a NUL (or a character decoding to 0) is stored as a zero
 * unit and ends the decoding. Returns the number of characters decoded
 * before it (or count), or -1 (ERR_CONVERSION, logged with the position,
 * never the text). out holds at least 2 * count bytes. */
int VRELUTF8ToUTF16LE(const char *s, int count, unsigned char *out);

/* Decodes one UTF-8 character of one to three bytes into *unit: the number
 * of bytes it used, or -1 (ERR_BAD_PARAMETERS for NULL, ERR_CONVERSION for
 * a stray or missing continuation byte or a four-byte form). Overlong forms
 * and surrogate values are taken as they come. */
int VRELUTF8Decode(const char *p, uint16_t *unit);

/* Scrambles in (length below size) into out, byte for byte, with the rotor
 * machine of the classic crypt(1); out is cleared first and the result may
 * hold any byte, zero included. The rotor key comes from the settings
 * "strcrypt_text" (the text given to crypt(3)), "strcrypt_salt" (its
 * two-character DES salt) and "strcrypt_seed" (a decimal 32-bit number) of
 * "/etc/orvainfo.conf", else of the factory file
 * "/etc.defaults/orvainfo.conf"; every program that reads scrambled values
 * uses the same ones. 0, or -1 (bad arguments and a short out are logged
 * and record nothing; a missing or malformed key records ERR_NOT_FOUND or
 * ERR_BAD_DATA). */
int ORVAStrCrypt(const char *in, char *out, int size);

#ifdef __cplusplus
}
#endif

#endif
