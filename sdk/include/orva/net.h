/*
 * Network MTU: an interface's maximum transmission unit, live and as
 * recorded in SZF_ORVA_INFO under "<ifname>_mtu" ("eth0_mtu").
 *
 * Conventions (see also orva/err.h):
 *  - Interface names have 1 to ORVA_NET_IFNAME_MAX characters; a longer (or
 *    empty) one is ERR_BAD_PARAMETERS. A name the kernel cannot take (more
 *    than 15 characters) names no live interface: its requests fail.
 *  - MTU values are decimal strings of a positive number ("1500"); anything
 *    else ("", "9k", "-1", " 1500") is ERR_BAD_PARAMETERS, refused before
 *    anything is set or recorded.
 *  - A request the kernel refuses is ERR_IO (errno is logged); the system
 *    log gets one line per failure.
 *  - A jumbo MTU is carried live only by a link at 1000 Mb/s; after a live
 *    change the link is given 5 seconds to settle.
 *  - The record is written under the FILE_LOCK_ORVAINFO lock (orva/lock.h).
 */
#ifndef ORVA_NET_H
#define ORVA_NET_H

#ifdef __cplusplus
extern "C" {
#endif

#define ORVA_NET_IFNAME_MAX 16

typedef struct ORVAETHINFO {
  int speed;  /* Mb/s: 10, 100 or 1000; -1 for any other value reported */
  int duplex; /* 0 half, 1 full; -1 for any other value reported */
  int mtu;    /* current MTU; -1 when it could not be read */
} ORVAETHINFO;

/* Sets the live MTU when the link runs at 1000 Mb/s (then waits 5 s), and
 * records the value in every case. 0, or -1 when any step failed (the
 * others still run). */
int ORVANetSetMTUValue(const char *value, const char *ifname);

/* Only records the value under "<ifname>_mtu". 0, or -1. */
int ORVANetConfSetMTUValue(const char *value, const char *ifname);

/* Fills speed, duplex and mtu. A driver without link settings leaves speed
 * and duplex as the caller set them. 0, or -1 (an unreadable MTU stores
 * -1 in mtu). */
int ORVANetGetEthInfo(ORVAETHINFO *info, const char *ifname);

/* The live MTU (greater than 0), or -1. */
int ORVANetGetMTUSetting(const char *ifname);

/* Sets the live MTU only. 0, or -1. */
int ORVANetSetMTUEth(const char *value, const char *ifname);

#ifdef __cplusplus
}
#endif

#endif
