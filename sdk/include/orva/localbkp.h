/*
 * Local-backup tasks: one section a task in SZF_LOCALBKP_CONF, headed by
 * the task's name in square brackets and holding the six keys "dest_type",
 * "dest_id", "dest_share", "bkp_shares", "last_bkp_time" and
 * "last_bkp_result", each written "\t<key>=\"<value>\"\n".
 *
 * Conventions (see also orva/err.h and orva/file_section.h):
 *  - Task names are not empty and hold no "\n", "\r" or "]"; values hold
 *    no line break. Anything else is ERR_BAD_PARAMETERS, before anything is
 *    written.
 *  - Each task name stands for one task: adding or renaming a task onto a
 *    name that a section already has is refused (ERR_BAD_PARAMETERS).
 *  - The file is created when the first task is added, with mode 0644;
 *    every change goes through a complete copy renamed over it.
 *  - One line a failure goes to the system log.
 */
#ifndef ORVA_LOCALBKP_H
#define ORVA_LOCALBKP_H

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_LOCALBKP_CONF "/etc/orvalocalbkp.conf"

/* Destination types, written as "internal", "usb", "esata", "usbbkp" and
 * "esatabkp"; any other value is written as "". */
#define LOCALBKP_DEST_INTERNAL 0
#define LOCALBKP_DEST_USB 1
#define LOCALBKP_DEST_ESATA 2
#define LOCALBKP_DEST_USBBKP 3
#define LOCALBKP_DEST_ESATABKP 4

/* One task. A NULL string is written as an empty value. */
typedef struct ORVALOCALBKPCONF {
  int destType;
  const char *szName;          /* the section's name */
  const char *szDestId;        /* "dest_id" */
  const char *szDestShare;     /* "dest_share" */
  const char *szBkpShares;     /* "bkp_shares": share names joined with "," */
  const char *szLastBkpTime;   /* "last_bkp_time" */
  const char *szLastBkpResult; /* "last_bkp_result" */
} ORVALOCALBKPCONF;

/* Writes the task conf. With szOldName (not NULL, not empty) naming an
 * existing task, that task's section is replaced (keys other than the six
 * keep their values; the section takes conf's name); otherwise conf is
 * added as a new task. 0, or -1 (a NULL conf is ERR_BAD_PARAMETERS). */
int ORVALocalBkpConfSetOne(const char *szOldName, const ORVALOCALBKPCONF *conf);

#ifdef __cplusplus
}
#endif

#endif
