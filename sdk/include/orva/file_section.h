/*
 * Sectioned configuration files: «[name]» header lines, each followed by
 * key=value lines up to the next header line.
 *
 * Conventions (see also orva/err.h and orva/file_line.h):
 *  - A header line begins with "[" and its last character that is not white
 *    space (isspace in the C locale) is a "]" at a later position. It names
 *    section `name` when "[" is followed by exactly name and "]", then only
 *    white space. «[a] x» and « [a]» are not headers.
 *  - A section runs to the next header line, for reading and rewriting alike.
 *  - Body lines split at their first "=" into key and value, each trimmed of
 *    white space and one pair of enclosing double quotes (VRELStrSepPair); a
 *    line without "=" or with an empty key is no entry. Lines beginning with
 *    "#" or ";" are entries like any other when they hold "=".
 *  - Contents travel as string hashes (orva/hash.h) and are written with
 *    VRELSzHashToFile and a format such as "\t%s=\"%s\"\n" (NULL means
 *    "%s=%s\n"). Names holding "\n", "\r" or "]" are refused
 *    (ERR_BAD_PARAMETERS), and so are contents VRELSzHashToFile refuses.
 *  - Every change goes through a complete copy renamed over the file, as in
 *    orva/file_line.h. The files are never created here.
 */
#ifndef ORVA_FILE_SECTION_H
#define ORVA_FILE_SECTION_H

#include "orva/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the line (length bytes as read, "\n" included) is a header, else
 * 0 (also for NULL). */
int VRELFileIsSectionLine(const char *line, int length);

/* 1 when the line is a header naming name, 0 when not, -1 for NULL
 * arguments or a negative length (ERR_BAD_PARAMETERS). */
int VRELFileMatchSection(const char *line, int length, const char *name);

/* Adds the entries of the first section called name to *hash (made by the
 * caller; a later line of a key replaces its value) and stores back the
 * possibly moved hash. Returns the hash's entry count (unchanged when there
 * is no such section, recording nothing), or -1. */
int VRELFileGetSection(const char *path, const char *name, VRELSzHash **hash);

/* Appends section name with hash's entries, after a "\n" when the file is
 * empty or its last line is unterminated. 1 added; 0 the file already has
 * such a section (untouched); -1 on error (a missing file is
 * ERR_OPEN_FAILED). */
int ErrVRELFileAddSection(const char *path, const char *name, VRELSzHash *hash, const char *format);

/* Replaces every section called name with one called newname (NULL keeps
 * the name) holding hash's entries; comment lines of the old sections stay,
 * after the new entries, every other line of them goes. 1 replaced; 0 no
 * such section (ERR_NOT_FOUND, the file untouched); -1 on error. */
int ErrVRELFileSetSection(const char *path, const char *name, const char *newname, VRELSzHash *hash,
                          const char *format);

/* As ErrVRELFileSetSection with mode bit 0 set (hash may be NULL: a header
 * alone); with it clear every section called name is removed, its comment
 * lines staying. */
int VRELFileModifySection(const char *path, const char *name, const char *newname, VRELSzHash *hash, int mode,
                          const char *format);

#ifdef __cplusplus
}
#endif

#endif
