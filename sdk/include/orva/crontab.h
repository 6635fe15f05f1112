/*
 * Crontab schedules: periodic jobs of the system crontab, one line a job,
 * each identified by its command.
 *
 * Conventions (see also orva/err.h):
 *  - A schedule's line is "minute\thours\t*\t*\tweekdays\troot\tcommand"
 *    with single tabs. hours is "start-end/interval" when interval is not 0
 *    and start differs from end, else the start hour alone; weekdays is "*"
 *    for all seven days (127), else the set days 0 (Sunday) to 6, ascending,
 *    joined with ",".
 *  - The line of a command is the first line of SZF_CRONTAB that is not a
 *    comment and holds the command followed by the end of the line or white
 *    space (so "/bin/job -a 1" never finds the line of "/bin/job -a 10").
 *  - A command is not empty, and one that is written holds no "\n", "\r"
 *    or "%" (cron would make the rest another line or the job's standard
 *    input); the whole line fits in 1024 bytes.
 *  - Every change rewrites the crontab through a complete copy (see
 *    orva/file_line.h) and then sends SIGHUP to the cron daemon whose pid
 *    SZF_CROND_PID holds, when that is one positive number; a daemon that
 *    cannot be signalled is logged and does not fail the change.
 *  - Messages go to the system log; the functions keep no state.
 */
#ifndef ORVA_CRONTAB_H
#define ORVA_CRONTAB_H

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_CRONTAB "/etc/crontab"
#define SZF_CROND_PID "/var/run/crond.pid"

#define ORVA_SCHEDULE_EVERY_DAY 127
#define ORVA_SCHEDULE_COMMAND_SIZE 1024

typedef struct ORVASCHEDULE {
  int weekDays;      /* bit d = day d, 0 Sunday .. 6 Saturday; 127 every day */
  int startHour;     /* 0-23 */
  int hourInterval;  /* hours between runs up to endHour; 0 once a day */
  int endHour;       /* 0-23, not before startHour */
  int minute;        /* 0-59 */
  int runsPerDay;    /* filled in by ORVAScheduleGet */
  char szCommand[ORVA_SCHEDULE_COMMAND_SIZE];
} ORVASCHEDULE, *PORVASCHEDULE;

/* Reads the schedule of command into *schedule (cleared by the caller; the
 * whole command of the line, arguments included, goes to szCommand). 1
 * found; 0 no line (ERR_NOT_FOUND); -1 on error (a line that does not parse
 * is ERR_BAD_DATA; the record may then hold part of it). A week day 7 reads
 * as Sunday. */
int ORVAScheduleGet(const char *command, ORVASCHEDULE *schedule);

/* Writes the schedule's line in place of its command's line, or appends it.
 * An invalid record changes nothing (ERR_BAD_PARAMETERS). 0, or -1. */
int ORVAScheduleSet(const ORVASCHEDULE *schedule);

/* Removes the line of command; 0 also when there is none. -1 on error. */
int ORVAScheduleRemove(const char *command);

/* The writer of the two above: with line, replaces the line of command or
 * appends line; without, removes the line of command. Then signals the
 * daemon. 0, or -1. */
int ORVACrontabUpdate(const char *command, const char *line);

#ifdef __cplusplus
}
#endif

#endif
