/*
 * Starting a program and waiting for it.
 *
 * Conventions (see also orva/err.h):
 *  - The program runs detached: standard input, output and error on
 *    "/dev/null", no named lock of the caller (orva/lock.h), a session of
 *    its own, working folder "/", an empty environment.
 *  - An appliance program ("/usr/orva/etc/rc.d/S20pgsql.sh") is taken from
 *    the system root when the root holds it.
 *  - While waiting, a SIGCHLD disposition that would reap the child
 *    (SA_NOCLDWAIT, or SIG_IGN) is suspended, and restored afterwards.
 *  - -1 with ERR_EXEC_FAILED means the program did not run to its end: it
 *    could not be started (missing, not executable), it was ended by a
 *    signal, or it could not be waited for. The system log gets one line.
 */
#ifndef ORVA_PROC_H
#define ORVA_PROC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs path with the arguments up to the first NULL one (path is also the
 * first element of its argument list). Its exit status (0-255), or -1. */
int VRELProcExec(const char *path, const char *arg1, const char *arg2, const char *arg3, const char *arg4);

#ifdef __cplusplus
}
#endif

#endif
