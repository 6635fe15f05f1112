/*
 * Probes of the appliance's disks: the geometry of one disk partition and
 * the component size of an md RAID array.
 *
 * Conventions: see orva/err.h, with these differences: neither probe records
 * a last error, the return value is the only report, and
 * ORVARaidComponentSize returns 0 on success and 1 on failure. Both are
 * synchronous and keep no state.
 */
#ifndef ORVA_DISK_H
#define ORVA_DISK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Partition `partition` (1 and up) of `disk` ("hda" or "/dev/hda"), as the
 * partition tool lists it in sectors: stores its start sector and partition
 * id, returns its number of sectors, or -1 (the outputs are then untouched).
 */
int64_t RCPartitionConfigs(int partition, const char *disk, uint32_t *start, uint32_t *id);

/* Stores the component size in KiB of array /dev/md<md> (md 0 to 6). */
int ORVARaidComponentSize(int md, uint32_t *size);

#ifdef __cplusplus
}
#endif

#endif
