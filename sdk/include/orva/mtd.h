/*
 * MTD flash partitions and the boot loader's partition directory.
 *
 * Conventions: see orva/err.h, with one difference: the MTD operations
 * return 0 or -1 (counts where documented), log their failures to the system
 * log and leave the last-error record alone. Every call opens the device path
 * exactly as given, issues its one or two requests and closes it again;
 * nothing is cached. Records here are in host byte order; on flash they are
 * big-endian (the appliance's order) and are converted explicitly.
 */
#ifndef ORVA_MTD_H
#define ORVA_MTD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FIS_ENTRY_SIZE 256
#define FIS_NAME_SIZE 16

/* One entry of the boot loader's partition directory. */
typedef struct {
  char name[FIS_NAME_SIZE];
  uint32_t flash_base;
  uint32_t mem_base;
  uint32_t size;
  uint32_t entry_point;
  uint32_t data_length;
  unsigned char reserved[212];
  uint32_t desc_cksum;
  uint32_t file_cksum;
} FIS_ENTRY;

/* Argument of MEMMODIFYFISENTRY. */
typedef struct {
  char name[FIS_NAME_SIZE];
  uint32_t flash_base;
  uint32_t size;
  uint32_t data_length;
} FIS_ENTRY_UPDATE;

/* Argument of MEMMODIFYPARTSIZE. */
typedef struct {
  uint32_t offset;
  uint32_t size;
} MTD_PART_RANGE;

/* The kernel's device information (MEMGETINFO), 32 bytes, host byte order. */
#define MTD_INFO_SIZE 32
typedef struct {
  uint8_t type;
  uint8_t pad[3];
  uint32_t flags;
  uint32_t size;      /* device size in bytes */
  uint32_t erasesize; /* erase block size in bytes */
  uint32_t oobblock;
  uint32_t oobsize;
  uint32_t ecctype;
  uint32_t eccsize;
} MTD_DEVICE_INFO;

/*
 * Reads the partition directory from its device. Counting mode: buffer NULL
 * and bufferSize 0. Copy mode: the entries are decoded into buffer, which
 * holds bufferSize bytes. Either way *byteCount receives the size of the
 * entries (256 bytes each). Returns the number of entries, or -1 (a NULL
 * buffer with a size other than 0 is a parameter error).
 */
int ORVAMTDGetPartitionInfo(const char *device, FIS_ENTRY *buffer, int bufferSize, int *byteCount);

/* Fills info (at least MTD_INFO_SIZE bytes, an MTD_DEVICE_INFO) from the kernel. */
int ORVAMTDGetDeviceInfo(const char *device, void *info, unsigned infoSize);

/* Erases the whole device (every byte reads 0xFF afterwards). */
int ORVAMTDErasePartition(const char *device);

/* Locks (lock == 1) or unlocks (any other value) the whole device. */
int ORVAMTDILock(const char *device, int lock);
int ORVAMTDLockPartition(const char *device);   /* ORVAMTDILock(device, 1) */
int ORVAMTDUnlockPartition(const char *device); /* ORVAMTDILock(device, 0) */

/* Asks the kernel to map the device to a new flash range {offset, size}. */
int ORVAMTDModifyPartitionSize(const char *device, uint32_t offset, uint32_t size);

/*
 * Asks the kernel to rewrite the directory entry named entry->name, on the
 * directory device, with the entry's flash base, size and data length.
 */
int ORVAMTDModifyFISEntry(const char *device, const FIS_ENTRY_UPDATE *entry);

/* Converts one 256-byte on-flash (big-endian) directory entry. */
void ORVAFISEntryDecode(const unsigned char bytes[FIS_ENTRY_SIZE], FIS_ENTRY *entry);
void ORVAFISEntryEncode(const FIS_ENTRY *entry, unsigned char bytes[FIS_ENTRY_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
