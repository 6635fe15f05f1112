/*
 * Device and model information: what kind of box this is.
 *
 * Conventions (see also orva/err.h): these questions never fail; a source
 * that cannot be read answers "no" (0). The answers come from the factory
 * system information file "/etc.defaults/orvainfo.conf" and, for the junior
 * variant, the kernel entry "/proc/sys/kernel/orva_hw_version".
 */
#ifndef ORVA_CONF_H
#define ORVA_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the box is the junior variant (a debug or "_junior" model id, or a
 * hardware version ending in "-j"), else 0. Reads its sources on every call. */
int ORVAIsJunior(void);

/* 1 when the model supports RAID ("supportraid" is "yes" in any case), else
 * 0. Decided on the first call and kept for the life of the process. */
int ORVAIsSupportRaid(void);

#ifdef __cplusplus
}
#endif

#endif
