/*
 * Domain security probe: whether the SMB server is a member of a Windows
 * domain (NT-style or Active Directory), what the domain is called, and
 * whether the membership works.
 *
 * Conventions: see orva/err.h. In addition:
 *  - The answers come from the [global] section of SZF_SMB_CONF (keys
 *    "security", "realm", "workgroup"); "security" is compared without
 *    regard to letter case, as the SMB server reads it.
 *  - The join test runs the SMB suite's `net` tool through the shell, its
 *    output discarded; the caller waits for it.
 */
#ifndef ORVA_DOMAIN_H
#define ORVA_DOMAIN_H

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_SMB_CONF "/usr/orva/etc/smb.conf"
#define SZF_NET_TOOL "/usr/orva/bin/net"

/* 1 when "security" is "ads", else 0 (also when it cannot be read). */
int IsSecurityADS(void);

/* Copies the domain's name into name (size bytes, cut to fit): the "realm"
 * when "security" is "ads", else the "workgroup". *member becomes 1 when
 * "security" is "ads" or "domain", else 0. 0, or -1. */
int ORVADomainInfoGet(char *name, int size, int *member);

/* 0 when the server is a domain member whose join works ("net ads testjoin"
 * with ads non-zero, else "net rpc testjoin"), else -1. A server that is no
 * member runs nothing. */
int ORVADomainTestJoin(int ads);

#ifdef __cplusplus
}
#endif

#endif
