/*
 * Last-error record of the system library.
 *
 * Conventions of every public header of this library:
 *  - Functions return -1 on failure (counts and lengths return 0 when nothing
 *    was found) and, just before, record one code with VRELErrSet().
 *  - Read the code with VRELErrGet() directly after the failing call, before
 *    any other library call; success never resets it.
 *  - NULL pointer arguments are refused with ERR_BAD_PARAMETERS unless a
 *    function documents otherwise.
 *  - The record is process-wide and unguarded: the library is single-threaded.
 */
#ifndef ORVA_ERR_H
#define ORVA_ERR_H

#ifdef __cplusplus
extern "C" {
#endif

#define ERR_BUFFER_TOO_SMALL       0x0100
#define ERR_NO_MEMORY              0x0200
#define ERR_ACCESS_DENIED          0x0300
#define ERR_LOCK_FAILED            0x0400
#define ERR_UNLOCK_FAILED          0x0500
#define ERR_REBUILD_SOURCE_MISSING 0x0600
#define ERR_NO_SUCH_FILE           0x0700
#define ERR_OPEN_FAILED            0x0900
#define ERR_READ_FAILED            0x0A00
#define ERR_WRITE_FAILED           0x0B00
#define ERR_LOCK_DIR_FAILED        0x0C00
#define ERR_BAD_PARAMETERS         0x0D00
#define ERR_SHARE_NAME_INVALID     0x1200
#define ERR_SHARE_EXISTS           0x1300
#define ERR_SHARE_NOT_FOUND        0x1400
#define ERR_GROUP_RECORD_INVALID   0x1600
#define ERR_GROUP_EXISTS           0x1700
#define ERR_GROUP_NOT_FOUND        0x1800
#define ERR_NO_FREE_GID            0x1900
#define ERR_USER_RECORD_INVALID    0x1A00
#define ERR_USER_EXISTS            0x1C00
#define ERR_USER_NOT_FOUND         0x1D00
#define ERR_NO_FREE_UID            0x1F00
#define ERR_NOT_FOUND              0x2000
#define ERR_SHARE_TYPE_UNKNOWN     0x2200
#define ERR_STAT_FAILED            0x2700
#define ERR_RENAME_FAILED          0x2800
#define ERR_NO_SPACE               0x2900
#define ERR_EXEC_FAILED            0x2A00
#define ERR_REMOVE_FAILED          0x3900
#define ERR_BAD_DATA               0x4000
#define ERR_IO                     0x6C00
#define ERR_CONVERSION             0x8000
#define ERR_READ_ONLY_FS           0x8400
#define ERR_USER_ENUM_FAILED       0x9800
#define ERR_SHARE_PATH_INVALID     0x9900
#define ERR_INTERRUPTED            0xAA00
#define ERR_DB_INVALID             0xB100
#define ERR_DB_GET_FAILED          0xB200
#define ERR_DB_PUT_FAILED          0xB300
#define ERR_DB_DEL_FAILED          0xB400
#define ERR_DB_NO_MORE             0xB500
#define ERR_SHARE_FLAGS_INVALID    0xB600
#define ERR_GROUP_PROTECTED        0xB700
#define ERR_USER_PROTECTED         0xB800

/* Records code, module name (static storage, never copied) and line, then
 * captures the call trace. */
void VRELErrSet(int code, const char *file, int line);
/* Records code with no module (file NULL, line 0), then captures the trace. */
void VRELErrSetCode(int code);
int VRELErrGet(void);
const char *VRELErrFileGet(void);
int VRELErrLineGet(void);
/* The trace of the last recording, innermost frame first. */
void VRELErrTracePrint(void);
void VRELErrTraceLog(void);
void VRELErrTraceFree(void);
/* Log files may lie where others can write: both open the file without
 * following a link or waiting on a FIFO, and only a regular file of root's
 * (or the caller's) with one link; a missing one is created with mode 0644.
 * Anything else counts as a file that cannot be opened. */
/* Empties the file at path (creating it); 0 for NULL or an unopenable file,
 * else -1 when emptying or closing it failed. */
int VRELErrLogClear(const char *path);
/* Appends text and a newline to the file at path and forces it to disk. */
int VRELErrLogSet(const char *path, const char *text);

#ifdef __cplusplus
}
#endif

#endif
