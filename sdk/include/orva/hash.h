/*
 * String hash: string keys to string values in one heap block, freed with
 * one call.
 *
 * Conventions (see also orva/err.h):
 *  - Open addressing with linear probing. A key's slot is the sum of its
 *    bytes read as 4-byte big-endian groups (the last one padded with zero
 *    bytes), modulo the slot count; the empty key is slot 0. A removed entry
 *    leaves a tombstone that searches pass over until the next rebuild.
 *  - A set that finds fewer than a quarter of the slots free rebuilds the
 *    hash with 4 x slots - 5 slots; one that finds no room for its bytes
 *    also enlarges the string area. So the slot layout, and with it the
 *    order in which VRELSzHashKeyList and VRELSzHashToFile walk the keys,
 *    follows from the keys and the order in which they were set.
 *  - Functions that may move the block take the hash by address and store
 *    the new block back; on failure the old block stays valid and unchanged.
 *  - Strings returned point inside the block: valid until the next set,
 *    clear or free. Replaced and removed strings keep their bytes until the
 *    next rebuild.
 *  - Get, set and remove with a NULL argument return NULL or -1 and record
 *    nothing.
 *  - The slots hold 32-bit offsets from the start of the block (0 = none):
 *    a block is 20 + 8 x slots + space bytes.
 */
#ifndef ORVA_HASH_H
#define ORVA_HASH_H

#include <stdint.h>
#include <stdio.h>

#include "orva/list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VRELSzHashSlot {
  uint32_t key;   /* offset of the key; 0 for an empty slot or a tombstone */
  uint32_t value; /* offset of the value; 0 only for a never used slot */
} VRELSzHashSlot;

typedef struct VRELSzHash {
  int space;              /* bytes of the string area */
  int freeBytes;          /* bytes of the string area not yet used */
  int slots;              /* number of slots */
  int used;               /* number of live keys */
  uint32_t cursor;        /* offset of the next free byte of the string area */
  VRELSzHashSlot slot[];  /* then the string area */
} VRELSzHash;

/* A new hash with 31 slots and max(space, 512) bytes of string area, or
 * NULL (ERR_NO_MEMORY). */
VRELSzHash *VRELSzHashAlloc(int space);
/* A new hash of exactly slots (at least 2) and space (at least 0) bytes, all
 * slots empty, or NULL (ERR_BAD_PARAMETERS, ERR_NO_MEMORY). */
VRELSzHash *VRELSzHashCreate(int slots, int space);
void VRELSzHashFree(VRELSzHash *hash);

/* The value of key, or NULL when absent. The string is the hash's: read
 * it, do not write through the pointer (it is not const so that callers
 * may keep it in a char *). */
char *SzVRELSzHashGetValue(const VRELSzHash *hash, const char *key);
/* Gives key a copy of value: the slot index, or -1. */
int VRELSzHashSetValue(VRELSzHash **hash, const char *key, const char *value);
/* Removes key: its value (still inside the block), or NULL when absent. */
char *SzVRELSzHashRemove(VRELSzHash *hash, const char *key);
/* Removes every key; the string area is reused from its start. */
void VRELSzHashClear(VRELSzHash *hash);

/* The number of live keys, pushing each onto *list in slot order when list
 * is not NULL; -1 for a NULL hash or a failed push. */
int VRELSzHashKeyList(const VRELSzHash *hash, VRELSzList **list);

/* Writes "[name]\n" when name is not NULL, then every entry in slot order
 * with format (NULL means "%s=%s\n"; it holds "%s", then "=", then "%s",
 * then "\n", and no conversion but these two "%s" and "%%"). A NULL hash
 * writes only the header. A name holding "\n", "\r" or "]", a key holding
 * "\n", "\r", "]" or "=", a value holding "\n" or "\r", or an entry that
 * would read as a section header is refused (ERR_BAD_PARAMETERS) before
 * anything is written. 0, or -1 (ERR_WRITE_FAILED when writing failed). */
int VRELSzHashToFile(FILE *stream, const char *name, const VRELSzHash *hash, const char *format);

#ifdef __cplusplus
}
#endif

#endif
