/*
 * Event logs: the system, connection, backup, copy, network-backup and "sur"
 * events that the web interface shows, one file a log class.
 *
 * Conventions (see also orva/err.h):
 *  - A log file is a ring that never grows past its class's maximum size:
 *    a 16-byte header ("ORVA", a zero word, the offset of the oldest record,
 *    the offset just after the newest), then records, all numbers
 *    big-endian whatever the host. When a record does not fit before the
 *    maximum (a 16-bit zero, the wrap mark, must fit after it), the mark is
 *    written and writing goes on at offset 16 over the oldest records.
 *  - A record: its length L (16 bits), level (16), time (32, seconds since
 *    1970), the lengths of strings 0 and 1 (16 each), the event id (32), the
 *    lengths of strings 2 to 5 (16 each), then the six strings without
 *    terminators. String 0 is the writing program's short name, string 1 the
 *    user: "USERNAME" of the environment when it is set (the web pages name
 *    the signed-in user so), ignored in set-user-id and set-group-id
 *    programs as secure_getenv(3) does, else the name of the process's
 *    effective user (empty when the user database does not know it); "root"
 *    is written "admin". Strings 2 to 5 are the event's arguments.
 *  - Arguments are cut (never inside a UTF-8 character) so that a record
 *    stays within 65535 bytes. A record the ring cannot hold at all (longer
 *    than the maximum less 18) is refused, ERR_BAD_PARAMETERS, and the file
 *    is not touched.
 *  - Sizes and file names come from SZF_ORVA_LOG_CONF, written with the
 *    defaults when it is missing. A size that is not a whole number of at
 *    least ORVA_LOG_MIN_SIZE bytes is taken as the class's default.
 *  - Writers serialise on an exclusive flock of the log file, tried once a
 *    second for ten seconds; a writer that does not get it fails
 *    (ERR_LOCK_FAILED) and writes nothing. A file replaced by a shrink while
 *    a writer waited is opened again.
 *  - The header only ever names whole, synced records: a new start is
 *    synced before the space it frees is reused, a new end is written only
 *    after the record is synced. A header or record length that points
 *    outside the file is damage: the log is logged as damaged and starts
 *    over empty rather than being written through.
 *  - Paths given to the LogFile functions are used as given; ORVALogWrite
 *    and ORVALogChangeSize find their files under the system root.
 *  - Messages go to the system log; the functions are not thread-safe.
 */
#ifndef ORVA_EVENT_LOG_H
#define ORVA_EVENT_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_ORVA_LOG_CONF "/etc/orvalog.conf"

/* Classes: 1 and 2 system (both written to the system log file), 3
 * connections, 5 backup, 6 copy, 7 network backup, 8 "sur"; 4 has no log. */
#define ORVA_LOG_CLASS_SYSTEM 1
#define ORVA_LOG_CLASS_MANAGER 2
#define ORVA_LOG_CLASS_CONNECTION 3
#define ORVA_LOG_CLASS_BACKUP 5
#define ORVA_LOG_CLASS_COPY 6
#define ORVA_LOG_CLASS_NETBACKUP 7
#define ORVA_LOG_CLASS_SUR 8

/* The smallest maximum size a log may be given. */
#define ORVA_LOG_MIN_SIZE 4096

/* Appends one event to the log of logClass. NULL arguments are stored empty,
 * empty ones as " ". 0 when the event is stored, else -1 (a class outside
 * 1-8, or 4, is ERR_BAD_PARAMETERS; so is a level outside 0-65535). */
int ORVALogWrite(int logClass, int level, unsigned int eventId, const char *arg1, const char *arg2,
                 const char *arg3, const char *arg4);

/* Writes SZF_ORVA_LOG_CONF with every class's default file and size, through
 * a complete copy renamed over it (a new file gets mode 0644). 0, or -1
 * (ERR_OPEN_FAILED when the copy cannot be made). */
int ORVALogSetLogConf(void);

/* Shrinks the default file of logClass (2 has "/var/log/orvaman1.log") to
 * at most maxSize bytes when it is larger, keeping its newest records. 0
 * also when the file does not exist; -1 on failure (a size below
 * ORVA_LOG_MIN_SIZE or a class without a file: ERR_BAD_PARAMETERS). */
int ORVALogChangeSize(int maxSize, int logClass);

/* Appends one event to the log at path, whose maximum size is the one the
 * last ORVALogWrite of this process used (65536 before any). NULL
 * arguments are stored empty. 0, or -1. */
int LogFileAppend(const char *path, int level, unsigned int eventId, const char *arg1, const char *arg2,
                  const char *arg3, const char *arg4);

/* Frees at least bytes bytes of the log at path (under the writers' lock):
 * the newest records that fit in what is left are kept, in order, in a
 * fresh unwrapped file renamed over the old one with mode 0600. 0, or -1. */
int LogFileShrink(int bytes, const char *path);

/* Writes count bytes to fd (at its file position). Returns count, or -1
 * after a system-log line. */
int ORVALogWriteByte(int fd, const void *bytes, int count);

#ifdef __cplusplus
}
#endif

#endif
