/* A program of the appliance built against an installed liborvasdk: lists,
 * a configuration file, a code-page conversion and the last-error record,
 * through the public C headers only. Exits 0 when every result is right. */
#include <orva/codepage.h>
#include <orva/err.h>
#include <orva/file.h>
#include <orva/list.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

int main(int argc, char **argv) {
  VRELSzList *list = PslVRELSzListAlloc(0);
  void *packed;
  VRELSzList *unpacked;
  char value[32];
  char converted[8];

  if (argc != 2) {
    fprintf(stderr, "usage: consumer FOLDER\n");
    return 2;
  }
  check(list != NULL, "no list");
  check(VRELSzListPush(&list, "admin") >= 0 && VRELSzListPush(&list, "guest") >= 0, "push");
  packed = ORVAListDBPack(list, list->size);
  unpacked = ORVAListDBUnpack(packed, list->size);
  check(unpacked != NULL && strcmp(SzVRELSzListGet(unpacked, 1), "guest") == 0, "pack, unpack");
  free(packed);
  VRELSzListFree(unpacked);
  VRELSzListFree(list);

  {
    char path[4096];
    snprintf(path, sizeof path, "%s/consumer.conf", argv[1]);
    check(VRELFileSetKeyValue(path, "workgroup", "ORVA", NULL) == 1, "set key");
    check(VRELFileGetKeyValue(path, "workgroup", value, sizeof value, 0) == 5 && strcmp(value, "ORVA") == 0,
          "get key");
    check(VRELFileGetKeyValue(path, "absent", value, sizeof value, 0) == 0 && VRELErrGet() == ERR_NOT_FOUND,
          "missing key");
  }

  /* U+00E9 in code page 437 (the appliance's "orva_win_english" converter). */
  check(VRELUnicodeStrUTF8ToCP(1, "\xC3\xA9", converted, sizeof converted) == 1 &&
            (unsigned char)converted[0] == 0x82,
        "code-page conversion");
  printf("consumer: %s\n", failures == 0 ? "ok" : "failed");
  return failures == 0 ? 0 : 1;
}
