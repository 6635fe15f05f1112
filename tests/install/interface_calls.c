/* A program of the appliance that calls every function of the library's C
 * interface the way the interface tables give it: their argument lists,
 * their record types, each result used as the table says. It is built as
 * C with -Werror against the installed headers and shared library: a
 * declaration that takes other arguments, returns another type or is not
 * exported breaks the build. Run, it only checks that the dynamic linker
 * resolves all of it (-z now) and calls nothing: the calls would change
 * the machine. */
#include <orva/base64.h>
#include <orva/bdb.h>
#include <orva/codepage.h>
#include <orva/conf.h>
#include <orva/crontab.h>
#include <orva/disk.h>
#include <orva/domain.h>
#include <orva/err.h>
#include <orva/event_log.h>
#include <orva/file.h>
#include <orva/file_line.h>
#include <orva/file_section.h>
#include <orva/group.h>
#include <orva/group_ops.h>
#include <orva/hash.h>
#include <orva/list.h>
#include <orva/localbkp.h>
#include <orva/lock.h>
#include <orva/mtd.h>
#include <orva/net.h>
#include <orva/netbkp.h>
#include <orva/password.h>
#include <orva/proc.h>
#include <orva/share.h>
#include <orva/str.h>
#include <orva/unicode.h>
#include <orva/user.h>
#include <orva/user_list.h>
#include <orva/user_ops.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Update reporting: the library's log append. */
int update_reporting(void) {
  /* Maps a zero result from the log append to 0 and any other result to 1, so this group reports
     the same kind of failure count as the others. */
  return VRELErrLogSet("/var/log/orvaupdate.log", "Start of the update...") == 0 ? 0 : 1;
}

/* MTD partitions. */
int mtd_partitions(void) {
  /* Sixty-four entries are passed by their total size in bytes, not by their count, together with
     the address of a byte counter that starts at 0. */
  FIS_ENTRY entries[64];
  FIS_ENTRY_UPDATE update;
  unsigned char info[MTD_INFO_SIZE];
  int bytes = 0;
  int failures = 0;
  int count = ORVAMTDGetPartitionInfo("/dev/mtd7", entries, (int)sizeof entries, &bytes);
  /* Each comparison adds 0 or 1, so the sum is the number of calls whose result differs from the
     one the interface tables give. */
  failures += count < 0;
  failures += ORVAMTDGetDeviceInfo("/dev/mtd3", info, sizeof info) != 0;
  failures += ORVAMTDErasePartition("/dev/mtd3") != 0;
  failures += ORVAMTDLockPartition("/dev/mtd3") != 0;
  failures += ORVAMTDUnlockPartition("/dev/mtd3") != 0;
  failures += ORVAMTDILock("/dev/mtd3", 1) != 0;
  failures += ORVAMTDModifyPartitionSize("/dev/mtd3", 0x40000u, 0x20000u) != 0;
  /* The record is zeroed first, so the copy below, bounded one byte short of the field, always
     leaves a terminating NUL in the name. */
  memset(&update, 0, sizeof update);
  strncpy(update.name, "zImage", sizeof update.name - 1);
  update.flash_base = 0x40000u;
  update.size = 0x20000u;
  update.data_length = 0x1F000u;
  failures += ORVAMTDModifyFISEntry("/dev/mtd7", &update) != 0;
  return failures;
}

/* Disk and RAID probes. */
int disk_probes(void) {
  uint32_t start = 0, id = 0, size = 0;
  int64_t sectors = RCPartitionConfigs(1, "/dev/hda", &start, &id);
  int failures = sectors < 0;
  /* A zero result counts as success; the existing comment records 1 as the failure value. */
  failures += ORVARaidComponentSize(0, &size) != 0; /* 1 is the failure */
  return failures;
}

/* Base64 of the file-service fix-ups. */
int base64_pair(void) {
  char decoded[64];
  /* The count starts at the 64-byte capacity of the output buffer and is passed by address. */
  unsigned count = sizeof decoded;
  /* The length 7 covers the six letters of "secret" and its terminating NUL. */
  char *text = SzBase64EncodeOneLine("secret", 7);
  int failures = text == NULL;
  /* The 12 passed as the input length is the full length of the encoded literal. */
  failures += Base64Decode("c2VjcmV0AA==", 12, decoded, &count) != 1;
  return failures;
}

/* Local-backup tasks. */
int local_backup(void) {
  ORVALOCALBKPCONF task;
  memset(&task, 0, sizeof task);
  task.destType = 1;
  task.szName = "usbcopy";
  task.szBkpShares = "public,photo";
  return ORVALocalBkpConfSetOne(NULL, &task) != 0;
}

/* Crontab schedules. */
int crontab_schedules(void) {
  ORVASCHEDULE schedule;
  int failures = 0;
  memset(&schedule, 0, sizeof schedule);
  /* The schedule is rewritten and stored only when the lookup returns 1, so a failed lookup never
     writes back a zeroed record. */
  if (ORVAScheduleGet("/usr/orva/bin/orvalocalbkp", &schedule) == 1) {
    strcpy(schedule.szCommand, "/usr/orva/bin/orvalocalbkp -t usbcopy");
    failures += ORVAScheduleSet(&schedule) != 0;
  }
  /* The removal and the crontab update are checked whether or not the schedule above was found. */
  failures += ORVAScheduleRemove("/usr/orva/bin/orvausbbkp") != 0;
  failures += ORVACrontabUpdate("/usr/orva/bin/orvausbbkp", NULL) != 0;
  return failures;
}

/* Network-backup accounts. */
int network_backup(void) {
  char des[769], secret[3074];
  int failures = ORVANetBkpCryptPass("Rsync-Pass1", des, (int)sizeof des) != 0;
  failures += ORVANetBackupGetServerPasswd("root", secret, (int)sizeof secret) != 0;
  /* The server password is written back only when IsNetBackupAccount returns nonzero for this
     name. */
  if (IsNetBackupAccount("ADMIN")) {
    failures += ORVANetBackupSetServerPasswd("root", "root", secret, 2) != 0;
  }
  failures += NetBackupSetAuthUser(NULL, "rsync", 1) != 0;
  failures += NetBackupSetRsyncdSecrets("rsync", "rsync", secret) != 0;
  failures += NetBackupDelSecret("rsync") != 0;
  return failures;
}

/* System event logs. */
int event_logs(void) {
  /* The record holds the four letters of "ORVA" in an eight-byte array, so the write below is
     expected to report all 4 bytes. */
  char record[8] = "ORVA";
  int failures = ORVALogWrite(2, 1, 0x11800E02, "ftp", "ftp1", "", NULL) != 0;
  failures += ORVALogSetLogConf() != 0;
  failures += ORVALogChangeSize(65536, 3) != 0;
  failures += LogFileAppend("/var/log/orvaconn.log", 1, 5, "a", NULL, NULL, NULL) != 0;
  /* ORVALogWriteByte is checked against the byte count it was given rather than against 0, unlike
     the other event-log calls. */
  failures += ORVALogWriteByte(1, record, 4) != 4;
  failures += LogFileShrink(4096, "/var/log/orvaconn.log") != 0;
  return failures;
}

/* Network MTU and commands. */
int network_mtu(void) {
  ORVAETHINFO info;
  int failures = ORVANetSetMTUValue("1500", "eth0") != 0;
  failures += ORVANetConfSetMTUValue("9000", "eth0") != 0;
  failures += ORVANetGetEthInfo(&info, "eth0") != 0;
  /* A result of zero or below counts as a failure, so any positive MTU setting passes. */
  failures += ORVANetGetMTUSetting("eth0") <= 0;
  failures += ORVANetSetMTUEth("1500", "eth0") != 0;
  failures += VRELProcExec("/usr/orva/etc/rc.d/S84rsyncd.sh", "stop", NULL, NULL, NULL) != 0;
  return failures;
}

/* Key-value files, line and section editing, locks, device information. */
int configuration_files(void) {
  char value[128], line[256], copy[64] = "workgroup = ORVA";
  VRELSzHash *hash = VRELSzHashAlloc(0);
  /* Only a negative result counts as a failure here, so a key that is not found still passes. */
  int failures = VRELFileGetKeyValue("/etc/orvainfo.conf", "ftplowport", value, (int)sizeof value, 0) < 0;
  /* The same lookup with a NULL buffer and a zero size, the second form the interface tables give. */
  failures += VRELFileGetKeyValue("/etc/orvainfo.conf", "ftplowport", NULL, 0, 0) < 0;
  failures += VRELFileSetKeyValue("/etc/orvainfo.conf", "ftphighport", "55663", NULL) != 1;
  failures += VRELFileRemoveKey("/etc/orvainfo.conf", "old_key") < 0;
  failures += ORVAINFOSetKeyValue("ftphighport", "55663") != 0;
  failures += VRELFileLineKeyMatch(copy, "workgroup") != 1;
  /* The result of VRELFileUnlink is not counted. */
  VRELFileUnlink("/etc/rc");

  failures += VRELFileLineMatch("use chroot = no", "chroot", 0) != 1;
  failures += VRELFileGetLine("/etc/rsyncd.conf", "use chroot = no", line, (int)sizeof line, 0) < 0;
  failures += VRELFileSetLine("/etc/group", "smmsp:", "smmsp:x:25:smmsp,admin", 2) < 0;
  failures += VRELFileAddLine("/etc/rsyncd.conf", "lock file =", "use chroot = no", 0x200) < 0;
  failures += VRELFileReplaceSubStr("/usr/orva/etc/afpd.conf", "uams_guest.so", "uams_noguest.so") < 0;

  /* The lock flags are built by OR-ing the library's file selector with the standard flock bits
     for an exclusive, non-blocking lock; the unlock that follows names the selector alone. */
  failures += VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 5) != 0;
  failures += VRELFileUnlock(FILE_LOCK_PW) != 0;
  failures += VRELFileUnlockAll() != 0;
  failures += VRELFileLockCheckDir() != 0;

  failures += ORVAIsJunior() != 0;
  failures += ORVAIsSupportRaid() != 1;

  /* The 10 passed is the length of "[usbcopy]\n": 1 for the opening bracket, 7 for the name, 1 for
     the closing bracket and 1 for the newline. */
  failures += VRELFileIsSectionLine("[usbcopy]\n", 10) != 1;
  failures += VRELFileMatchSection("[usbcopy]\n", 10, "usbcopy") != 1;
  /* The hash is passed by address, and the same hash then feeds the three section writers before
     it is freed. */
  failures += VRELFileGetSection("/etc/orvalocalbkp.conf", "usbcopy", &hash) < 0;
  failures += ErrVRELFileAddSection("/etc/orvalocalbkp.conf", "usbcopy", hash, NULL) < 0;
  failures += ErrVRELFileSetSection("/etc/orvalocalbkp.conf", "usbcopy", NULL, hash, "\t%s=\"%s\"\n") < 0;
  failures += VRELFileModifySection("/etc/orvalocalbkp.conf", "usbcopy", "copy", hash, 1, NULL) < 0;
  VRELSzHashFree(hash);
  return failures;
}

/* The last-error record. */
int error_state(void) {
  const char *module;
  int failures = 0;
  /* The module name and line passed here are expected to be gone after the next call sets only the
     code. */
  VRELErrSet(ERR_NOT_FOUND, "file_get_key_value", 42);
  VRELErrSetCode(ERR_OPEN_FAILED);
  failures += VRELErrGet() != ERR_OPEN_FAILED;
  module = VRELErrFileGet();
  /* The check passes only when the file is NULL and the line is 0, so setting just the code must
     clear what VRELErrSet recorded. */
  failures += module != NULL || VRELErrLineGet() != 0;
  VRELErrTracePrint();
  VRELErrTraceLog();
  VRELErrTraceFree();
  /* VRELErrLogClear is given the same log that update_reporting appends to. */
  failures += VRELErrLogClear("/var/log/orvaupdate.log") != 0;
  return failures;
}

/* String lists, string helpers and the string hash. */
int strings(void) {
  VRELSzList *list = PslVRELSzListAlloc(100);
  VRELSzHash *hash = VRELSzHashCreate(31, 512);
  void *buffer = NULL, *packed;
  int allocated = 0, outsize = 0, failures = 0;
  /* The text is 11 characters: two spaces, a quote, the five letters of admin, a quote and two
     spaces. The trim below is expected to return 5, the length of admin alone; the cursor starts
     at the beginning of this same buffer. */
  char text[64] = "  \"admin\"  ", out[64], *cursor = text, *piece, *joined = NULL, *got;
  char *values[] = {"root", "rsync"};

  /* Inserting at index 5 into a freshly allocated list is expected to return 5, the index used. */
  failures += VRELSzListInsert(&list, 5, "admin") != 5;
  failures += VRELSzListPush(&list, "guest") < 0;
  failures += VRELSzListInsertFirst(&list, "root") != 0;
  got = SzVRELSzListGet(list, 0);
  failures += got == NULL || strcmp(got, "root") != 0;
  got = SzVRELSzListRemove(list, 1);
  /* SzVRELSzListRemove and SzVRELSzListShift are called for their effect on the list; only the pop
     that follows has its result checked. */
  got = SzVRELSzListShift(list);
  got = SzVRELSzListPop(list);
  failures += got == NULL;
  failures += VRELSzListSet(&list, 0, "nobody") != 0;
  failures += VRELSzListFind(list, "nobody") != 0;
  /* The list size is read after the removals, so the pack and the unpack both cover only the
     remaining entries. */
  packed = ORVAListDBPack(list, list->size);
  VRELSzListFree(ORVAListDBUnpack(packed, list->size));
  free(packed);
  VRELSzListReset(list);
  failures += ORVACheckAndRealloc(&buffer, &allocated, 100) != 0;
  buffer = VRELRealloc(buffer, 200);
  free(buffer);

  failures += VRELStrTrimSpace(text, NULL) != 5;
  /* "a,,b" split on commas is expected to give 3 pieces, the empty one between the commas
     included, while the VRELStrTok call below is expected to give 2, skipping it. */
  failures += VRELStrSep("a,,b", ",", &list) != 3;
  failures += VRELStrTok("a,,b", ",", &list) != 2;
  failures += VRELStrSepPair("key = value", &list) != 0;
  piece = VRELStrSepSkipEmpty(&cursor, ",");
  failures += piece == NULL;
  /* The two values are joined with a comma into a newly returned string; its size comes back
     through outsize and bounds the replacement below. */
  failures += VRELStrJoin(values, 2, ",", &joined, &outsize) != 0;
  failures += VRELStrReplace(joined, "rsync", "admin", NULL, outsize) != 1;
  VRELStrFree(joined);
  /* The three characters of "a:b" are expected to come back as 4, while the four of "a;,b" below
     decode to 3. */
  failures += VRELStrEncodeColon("a:b", out, (int)sizeof out) != 4;
  failures += VRELStrDecodeColon("a;,b", out, (int)sizeof out) != 3;

  failures += VRELSzHashSetValue(&hash, "dest_type", "usb") < 0;
  got = SzVRELSzHashGetValue(hash, "dest_type");
  failures += got == NULL || strcmp(got, "usb") != 0;
  got = SzVRELSzHashRemove(hash, "dest_type");
  /* The key list is taken after the only key was removed. */
  failures += VRELSzHashKeyList(hash, &list) != 0;
  failures += VRELSzHashToFile(stdout, "usbcopy", hash, NULL) != 0;
  VRELSzHashClear(hash);
  VRELSzHashFree(hash);
  VRELSzListFree(list);
  return failures;
}

/* The keyed record store. */
int record_store(void) {
  /* The flag is the standard O_RDWR from fcntl.h, and the final argument is 0. */
  ORVABDb *db = ORVABDbOpen("/tmp/.db.user.name", O_RDWR, 0);
  void *key = NULL, *data = NULL, *buf = NULL;
  int keysize = 0, datasize = 0, size = 0, failures = 0;
  VRELSzList *list = PslVRELSzListAlloc(0);
  /* The key length 6 counts the five letters of "ADMIN" and its terminating NUL. */
  failures += ORVABDbGet(db, "ADMIN", 6, &buf, &size) != 0;
  failures += ORVABDbSet(db, "ADMIN", 6, "admin:x:1024:100::/nonexist:/bin/sh", 37) != 0;
  failures += ORVABDbDelete(db, "ADMIN", 6) != 0;
  failures += ORVABDbCursorSetType(db, 2) != 0;
  failures += ORVABDbCursorGet(db, 1, &key, &keysize, &data, &datasize) != 0;
  failures += ORVABDbConfSyncTimeSet(db, 1700000000) != 0;
  failures += ORVABDbConfSyncTimeGet(db, &buf) != 0;
  failures += ORVABDbIsNeedToRebuild(db, 1700000000) != 0;
  failures += ORVABDbDeprecatedSet(db, 0) != 0;
  failures += ORVABDbDeprecatedGet(db) != 0;
  failures += ORVABDbDomainExpireTimeSet(db) != 0;
  failures += ORVABDbDomainExpireTimeGet(db, &buf) != 0;
  failures += ORVABDbDomainIsNeedToRebuild(db) != 0;
  failures += ORVAListDBSet(db, "global", list) != 0;
  /* The key, the data and the buffer are released with ORVABDbFree, not free, before the database
     is closed. */
  ORVABDbFree(key);
  ORVABDbFree(data);
  ORVABDbFree(buf);
  VRELSzListFree(list);
  failures += ORVABDbClose(db) != 0;
  return failures;
}

/* Text encoding, password hashes and code pages. */
int encodings(void) {
  char upper[64], converted[64];
  unsigned char lm[16], nt[16], wide[32];
  /* The target holds four UChar units, and the same 4 is passed as its size to the UTF-16
     upper-casing call, which takes the target by address. */
  UChar source[] = {0x61, 0}, *target = malloc(4 * sizeof(UChar));
  uint16_t unit = 0;
  const char *locale = NULL;
  char scrambled[16];
  int index = 0, failures = 0;
  failures += VRELUnicodeUTF8StrUpper("straße", upper, (int)sizeof upper) < 0;
  failures += VRELUnicodeUTF8StrCaseCmp("Admin", "ADMIN") != 0;
  failures += VRELUnicodeUTF16StrUpper(source, &target, 4) != 1;
  /* The five bytes hold two two-byte UTF-8 sequences and one ASCII letter, so the check expects 3
     characters. */
  failures += VRELUnicodeUTF8StrCountChar("\xC3\xA9t\xC3\xA9") != 3;
  failures += VRELUnicodeGetLocale(NULL, &locale) != 1;
  failures += VRELUnicodeOpenCollator() == NULL;
  free(target);

  /* Both password hashes are given 16-byte outputs, and an empty password is expected to succeed. */
  failures += VRELSmbLMHash("", lm, (int)sizeof lm) != 0;
  failures += VRELSmbNTHash("", nt, (int)sizeof nt) != 0;
  /* Two ASCII letters are expected to give 2 UTF-16 units in the 32-byte output. */
  failures += VRELUTF8ToUTF16LE("ab", 16, wide) != 2;
  /* The result is expected to be 2, the byte length of the two-byte UTF-8 sequence; the code unit
     comes back through unit. */
  failures += VRELUTF8Decode("\xC3\xA9", &unit) != 2;
  failures += ORVAStrCrypt("pw", scrambled, (int)sizeof scrambled) != 0;

  failures += VRELUnicodeOpenConvertor(1) == NULL;
  failures += VRELUnicodeStrUTF8ToCP(1, "\xC3\xA9", converted, (int)sizeof converted) != 1;
  failures += ORVAConfGetCodePage(CODEPAGE_DEFAULT, &index) != 1;
  return failures;
}

/* The user database and its flat files. */
int user_database(void) {
  ORVAUSERDB *db = ORVAUserDBOpen(), *other = NULL;
  ORVAUSER *user = NULL;
  struct passwd *pw = NULL;
  struct spwd *sp = NULL;
  char *value = NULL, name[64], *hash;
  int size = 0, pwSize = 0, spSize = 0, uid, failures = 0;

  failures += ORVAUserDBOpenFile(&other, "/tmp/.db.user.tmp") < 0;
  failures += ORVAUserDBCheckAndRebuild(&db) < 0;
  failures += ORVAUserDBRebuild() != 0;
  failures += ORVAUserAlloc(&user, "alice", "secret1", -1, 100, "Alice", "/nonexist", "/bin/sh", 0, "") != 0;
  failures += ORVAUserDBSet(db, NULL, 0, user) != 0;
  /* The first write passes a NULL key with length 0; this one passes "ALICE" with length 5, the
     letters without a terminating NUL, unlike the record store. */
  failures += ORVAUserDBSet(db, "ALICE", 5, user) != 0;
  failures += ORVAUserDBGet(db, "ALICE", &user) != 0;
  failures += ORVAUserDBCheckExists(db, "ALICE", 5, name, (int)sizeof name) != 1;
  /* Existence is checked twice: once copying the name into a buffer and once with a NULL buffer
     and a zero size. */
  failures += ORVAUserDBCheckExists(db, "ALICE", 5, NULL, 0) != 1;
  uid = ORVAUserGetFreeUid(db);
  failures += uid < 0;
  failures += ORVAUserDBPack(user, &value, &size) < 0;
  /* The packed value from ORVAUserDBPack is unpacked into a passwd record, and its size comes back
     through pwSize. */
  failures += ORVAUserDBUnpack(value, &pw, &pwSize) != 0;
  failures += ORVAUserDBShadowUnpack("alice:!:19000:0:99999:7:::", &sp, &spSize) != 0;
  failures += ORVAUserIsPasswdMD5Encrypt(user->szPasswd) != 1;
  hash = SzSDKIWrapMD5Encrypt("secret1", "");
  failures += hash == NULL;
  failures += UserNameIsValid("alice") != 1;
  failures += ORVAUserDBDelete(db, "ALICE") != 0;

  failures += UserDBBuild(other) != 0;
  /* These builders take the handle opened by ORVAUserDBOpenFile and read their inputs from its
     fields. */
  failures += UserDBPasswdBuild(other->pPWDName, other->pPWDUID) != 0;
  failures += UserDBGetLineBuild(other->pPWDShadow, "/etc/shadow", ':') != 0;
  failures += UserDBDomainBuild(other->pPWDName) != 0;
  failures += UserDbConfSyncTimeSet(other) != 0;
  failures += ORVAUserDBDump(db) != 0;
  failures += UserRenameTmpFiles() != 0;
  failures += UserRemoveTmpFiles() != 0;

  free(value);
  free(pw);
  free(sp);
  ORVAUserFree(user);
  ORVAUserDBClose(other);
  ORVAUserDBClose(db);
  return failures;
}

/* User operations and user name lists. */
int user_operations(void) {
  ORVAUSER *user = NULL, *users[1];
  VRELSzList *list = PslVRELSzListAlloc(0);
  VRELSzHash *renames = VRELSzHashAlloc(0);
  /* The LM and NT outputs are 33 bytes, the 32 characters of the hex strings below plus a
     terminator. */
  char lm[33], nt[33], *result = NULL, *rewritten = NULL;
  /* The name array ends with NULL, which marks its end for ORVAUserGetValidUserList. */
  char *names[] = {"alice", "bob", NULL};
  const char *oldNames[] = {"alice"};
  /* The hashes, LM and NT strings are parallel one-element arrays that match users[0], and the
     count 1 is passed with them. */
  const char *hashes[] = {"$1$abcdefgh$0123456789012345678901"};
  const char *lms[] = {"AAD3B435B51404EEAAD3B435B51404EE"};
  const char *nts[] = {"31D6CFE0D16AE931B73C59D7E0C089C0"};
  int size = 0, rewrittenSize = 0, failures = 0;
  ORVAUSERDB *udb = ORVAUserDBOpen();
  ORVAGROUPDB *gdb = ORVAGroupDBOpen();

  failures += ORVAUserGet("alice", &user) != 0;
  failures += ORVAUserGetSmbPasswd("alice", lm, 33, nt, 33) != 0;
  failures += ORVAUserGetByUid(1026, &user) != 0;
  failures += ORVAUserEnum(&list, 1) < 0;
  failures += ORVAUserSet(NULL, user) != 0;
  users[0] = user;
  failures += ORVAUserSetMulti(oldNames, users, 1) != 0;
  failures += ORVAUserSetPasswd(users, hashes, lms, nts, 1) != 0;

  failures += ORVAUserGetValidUserList(names, &result, &size) != 0;
  failures += ORVAUserGetValidUserList2("alice,@staff", &result, &size, gdb, udb) != 0;
  failures += UserGetValidUserListCore(names, &result, &size, NULL, udb) != 0;
  failures += VRELSzHashSetValue(&renames, "ALICE", "carol") < 0;
  /* The rewritten list is freed only when the call returns 1. */
  if (UserModifyListConfig("alice,bob", &rewritten, &rewrittenSize, renames) == 1) free(rewritten);
  failures += ORVAUserModifySmbConf(renames) != 0;
  failures += ORVAUserModifyGroup(renames) != 0;
  failures += ORVAUserPushDUserUsed(&list) < 0;

  free(result);
  ORVAUserFree(user);
  VRELSzHashFree(renames);
  VRELSzListFree(list);
  ORVAGroupDBClose(gdb);
  ORVAUserDBClose(udb);
  return failures;
}

/* The group database and group operations. */
int groups(void) {
  ORVAGROUPDB *db = ORVAGroupDBOpen(), *other = NULL;
  ORVAGROUP *group = NULL;
  struct group view;
  VRELSzList *list = PslVRELSzListAlloc(0);
  /* The member array ends with NULL for ORVAGroupAlloc2. */
  char *members[] = {"alice", "bob", NULL}, *line = NULL, name[32], *replaced = NULL;
  int size = 0, gid, failures = 0;

  failures += ORVAGroupDBOpenFile(&other, "/tmp/.db.group.tmp") < 0;
  failures += ORVAGroupDBCheckAndRebuild(&db) < 0;
  failures += ORVAGroupDBRebuild() != 0;
  failures += ORVAGroupAlloc2(&group, "staff", -1, members) != 0;
  /* The group is turned into a standard struct group, packed into a line and unpacked back into
     the same group pointer. */
  failures += ORVAGroupToUnixGroup(group, &view) != 0;
  failures += ORVAGroupDBPackFromUnix(&view, &line, &size) < 0;
  failures += ORVAGroupDBUnpack(line, &group) != 0;
  failures += ORVAGroupDBSet(db, NULL, 0, group) != 0;
  failures += ORVAGroupDBSet(db, "STAFF", 5, group) != 0;
  failures += ORVAGroupDBCheckExists(db, "STAFF", 5, name, (int)sizeof name) != 1;
  gid = ORVAGroupGetFreeGid(db);
  failures += gid < 0;
  failures += ORVAGroupDBGetByCursor(db, &group, 1, 0) != 0;
  failures += ORVAGroupDBDelete(db, "STAFF", 5) != 0;
  failures += ORVAGroupDBDump(db) != 0;

  failures += ORVAGroupGet("staff", &group) != 0;
  failures += ORVAGroupSet(NULL, group) != 0;
  failures += ORVAGroupListMember("staff", &list) != 0;
  failures += ORVASmmspGroupSet(NULL, "rsync", 1) != 0;
  failures += GroupRenameInSmbConf("staff", "crew") != 0;
  /* The replaced string is freed only when the call returns 1, the same pattern as
     UserModifyListConfig. */
  if (ReplaceGrpInString("@staff,alice", &replaced, "staff", "crew") == 1) free(replaced);

  free(line);
  ORVAGroupFree(group);
  VRELSzListFree(list);
  ORVAGroupDBClose(other);
  ORVAGroupDBClose(db);
  return failures;
}

/* ordinary_only returns 0 only when the mask is 1 and ignores its argument; it serves as both the
   start and the end callback of the share filter below. */
static int ordinary_only(void *arg, int mask) {
  (void)arg;
  return mask == 1 ? 0 : 1;
}

/* The share database, the domain probe and the SMB configuration mirror. */
int shares(void) {
  ORVASHAREDB *db = NULL, *current = ORVAShareDBOpenDefault();
  ORVASHARE share, *copy, *record = NULL;
  ORVASHAREFILTER filter;
  VRELSzList *list = PslVRELSzListAlloc(0);
  VRELSzHash *hash = VRELSzHashAlloc(0);
  FILE *conf = fopen("/usr/orva/etc/smb.conf", "r");
  void *value;
  /* The user list names alice twice, and RemoveSameUsers is expected to return 1 for it; the guest
     and writeable buffers hold four bytes each. */
  char domain[256], section[64], users[] = "alice,bob,alice", guest[4], writeable[4];
  int length = 0, member = 0, failures = 0;

  failures += ORVAShareDBOpen(&db, "/tmp/.db.orvashare") < 0;
  failures += ShareDBCheckAndRebuild(&db) < 0;
  /* The share record is zeroed before its name, path, type and browse flag are set, and
     ORVAShareAlloc takes its own record from it. */
  memset(&share, 0, sizeof share);
  share.szName = "public";
  share.szPath = "/volume1/public";
  share.fType = 4;
  share.fBrowseable = 1;
  copy = ORVAShareAlloc(&share);
  failures += copy == NULL;
  value = ShareDBPack(copy, &length);
  failures += ORVAShareDBUnPack(value, &record) != 0;
  free(value);
  failures += ORVAShareDBSet(db, NULL, copy) != 0;
  /* ShareDBCheckExists counts as passing on any nonzero result, so the conditional turns that into
     0. */
  failures += ShareDBCheckExists(db, "PUBLIC", 6) ? 0 : 1;
  failures += ORVAShareDBCursorGet(db, &record) != 0;
  failures += ShareDBDelete(db, "public") != 0;
  failures += ORVAShareEnum(&list, 1) < 0;
  filter.start = ordinary_only;
  /* Only the test callback comes from the library; the start and end callbacks are ordinary_only. */
  filter.test = ShareDBEnumTypeMatched;
  filter.end = ordinary_only;
  failures += ShareDBEnumInternal(db, &list, &filter, NULL, 1) < 0;

  failures += IsSecurityADS() != 0;
  failures += ORVADomainInfoGet(domain, (int)sizeof domain, &member) != 0;
  failures += ORVADomainTestJoin(1) != 0;

  /* ShareDBBuild gets the stream from fopen as it is, even when the open failed and it is NULL. */
  failures += ShareDBBuild(conf, db) != 0;
  failures += ShareDBSetOne(db, list, hash, "public", 0) != 0;
  ORVAShareFree(ShareAllocFromConf("public", hash));
  failures += ShareSectionTypeGet("global") != 1;
  failures += ShareParseSectionName("[public]\n", section, (int)sizeof section) != 0;
  failures += ORVAShareDBDump(db) != 0;
  failures += GeneralSectionDump(stdout, section, 1) != 0;
  failures += ReservedSectionDump(stdout, section, 1) != 0;
  failures += RemoveSameUsers(users) != 1;
  failures += ShareFTypeGet("yes", "no") != 1;
  failures += ShareFTypeSetToConf(1, guest, (int)sizeof guest, writeable, (int)sizeof writeable) != 0;
  failures += ShareDbConfSyncTimeSet(db, 3) != 0;

  /* The configuration stream is closed only when fopen succeeded. */
  if (conf != NULL) fclose(conf);
  ORVAShareFree(record);
  ORVAShareFree(copy);
  VRELSzHashFree(hash);
  VRELSzListFree(list);
  /* The default database opened at the start is closed here along with the one opened from the
     temporary path, and both results are counted. */
  failures += ORVAShareDBClose(current) != 0;
  failures += ORVAShareDBClose(db) != 0;
  return failures;
}

/* main never calls the groups; it only stores their addresses, so the program, linked with -z now,
   runs only after every symbol they use is resolved, and it has no effect on the machine. */
int main(void) {
  int (*const parts[])(void) = {
      update_reporting, mtd_partitions, disk_probes, base64_pair, local_backup, crontab_schedules,
      network_backup,   event_logs,     network_mtu, configuration_files, error_state, strings,
      record_store,     encodings,      user_database, user_operations, groups, shares,
  };
  /* The count is the array size over one element's size: 18 function pointers, so the line always
     reports 18 groups. */
  printf("interface calls: %d groups resolved\n", (int)(sizeof parts / sizeof parts[0]));
  return 0;
}
