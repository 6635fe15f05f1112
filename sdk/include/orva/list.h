/*
 * String lists: an ordered array of strings living, strings included, in one
 * heap block that is freed with one call and stored as one record.
 *
 * Conventions: see orva/err.h. In addition:
 *  - Functions that may move the block take the list by address and store
 *    the new block back; on failure the old block stays valid.
 *  - Strings returned point inside the block and stay valid until the list
 *    is next changed.
 *  - Read items with SzVRELSzListGet(); the item slots hold offsets from the
 *    start of the block, not pointers.
 *  - The stored form (ORVAListDBPack) is the block with every header word
 *    and item offset as a 32-bit big-endian number, whatever the host.
 */
#ifndef ORVA_LIST_H
#define ORVA_LIST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sort modes. */
#define VRELSZLIST_UNSORTED 0
#define VRELSZLIST_SORTED 1         /* byte order (strcmp) */
#define VRELSZLIST_SORTED_NOCASE 16 /* UTF-8 case-insensitive (orva/unicode.h) */

#define VRELSZLIST_MIN_SIZE 512
#define VRELSZLIST_HEADER_SIZE 24

typedef struct VRELSzList {
  int size;              /* bytes of the whole block */
  int count;             /* number of items */
  int freeBytes;         /* room between the item array and the string area */
  int sortMode;          /* one of the sort modes; set it on an empty list */
  uint32_t stringArea;   /* offset of the lowest string byte in use */
  uint32_t emptyString;  /* offset of the block's last byte, always 0 */
  uint32_t items[];      /* count offsets of the items' strings */
} VRELSzList;

/* A new empty list of max(size, 512) bytes, or NULL (ERR_NO_MEMORY). */
VRELSzList *PslVRELSzListAlloc(int size);
void VRELSzListFree(VRELSzList *list);
/* Drops every item; the block keeps its size. */
void VRELSzListReset(VRELSzList *list);

/* Inserts a copy of s at index (slots past the end are filled with empty
 * strings); a sorted list ignores index and keeps its order. Returns the
 * index where s now stands, or -1. */
int VRELSzListInsert(VRELSzList **list, int index, const char *s);
int VRELSzListPush(VRELSzList **list, const char *s);
int VRELSzListInsertFirst(VRELSzList **list, const char *s);

/* The item at index, or NULL (ERR_BAD_PARAMETERS when out of range). The
 * string is the list's: read it, do not write through the pointer (it is
 * not const so that callers may keep it in a char *). */
char *SzVRELSzListGet(const VRELSzList *list, int index);
/* Removes the item at index and returns its string, or NULL. */
char *SzVRELSzListRemove(VRELSzList *list, int index);
char *SzVRELSzListShift(VRELSzList *list);
char *SzVRELSzListPop(VRELSzList *list);

/* Replaces the item at index with a copy of s; a sorted list is re-sorted.
 * Returns the item's index afterwards, or -1. */
int VRELSzListSet(VRELSzList **list, int index, const char *s);

/* Index of an item equal to s, or -1 (no error recorded when absent).
 * Unsorted lists find the first equal item, byte-sorted lists search
 * binary; case-insensitively sorted lists are refused. */
int VRELSzListFind(const VRELSzList *list, const char *s);

/* The stored form of list in a new block of size bytes (at least the list's
 * own size; the rest is zero), or NULL. */
void *ORVAListDBPack(const VRELSzList *list, int size);
/* A new list from a stored form of length bytes, or NULL (ERR_BAD_DATA when
 * the record is not a consistent stored list). */
VRELSzList *ORVAListDBUnpack(const void *record, int length);

/* Makes *buffer hold at least need bytes: allocates it zeroed when NULL,
 * else enlarges it with VRELRealloc() (contents kept; on failure the old
 * buffer is freed and *buffer set to NULL). *allocated is its size. 0 or -1. */
int ORVACheckAndRealloc(void **buffer, int *allocated, int need);
/* realloc() that frees the block when the result is NULL; size 0 frees it
 * and gives NULL. */
void *VRELRealloc(void *block, size_t size);

#ifdef __cplusplus
}
#endif

#endif
