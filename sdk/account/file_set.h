// The account files change as one set: every file an operation writes, or
// none of them, across a kill or a power cut at any instant.
//
// Files: passwd, shadow, mail, smbpasswd, curUID.conf, group, group_desc,
// smb.conf, rsyncd.conf, rsyncd.secrets and the AFP server's configuration
// (kSetFiles). Other files are replaced one by one as always.
//
// Protocol, for one operation (account/transaction.h opens and closes it):
//  1. Stage. While the set is open on a thread, sys::AtomicFile hands each
//     synced copy of a set file ("<target>.XXXXXX" beside it, O_EXCL, the
//     target's owner, group and mode) to the set instead of renaming it, and
//     sys::RootPath() names the staged copy, so the operation reads back
//     what it wrote. A file written twice keeps its last copy.
//  2. Commit record. With two or more staged files, the list of target and
//     copy pairs is written to kCommitRecord through sys::AtomicFile (a
//     temporary name, synced, renamed into place, its folder synced). From
//     then on the set is decided: it will be finished.
//  3. Renames: each copy over its target, then each folder synced once.
//  4. The record removed. One staged file needs no record: its rename is
//     the whole change.
//
// Recovery (Recover(), run by every operation before it takes its account
// locks): a record found on disk is finished (roll forward: each copy it
// names that is still there is renamed over its target; one already
// renamed is done), and every copy without a record is removed: the
// "<set file>.XXXXXX" names of a killed operation, staged or half-written,
// and the record's own temporary file. A record that is malformed, or that
// names a file outside kSetFiles or a copy that is not "<its file's
// name>.XXXXXX", is refused (logged) and removed, never followed. Recovery
// takes every account lock (kAccountLocks) before it changes anything, so
// it never touches the copies of an operation still running; it takes them
// only when it found something to do.
//
// The record lives in "/etc", a folder only root may write to; the copies
// lie beside their targets, so each rename stays within one file system.
// Where the set spans file systems (/etc and /usr/orva/etc on separate
// mounts), the record still decides the set: after it is durable, recovery
// finishes every rename, whichever file system a cut reached first.
//
// Lock order: an account operation takes every family it will reach, in
// one call, before it stages anything; orva/lock.h takes families in one
// fixed order (PW, GR, SMB among the account families) whatever the bits,
// so two operations that span families never hold them crosswise. Calls
// nested in an operation only count takes of families already held.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orva/group.h"
#include "orva/lock.h"
#include "orva/netbkp.h"
#include "orva/share.h"
#include "orva/user.h"
#include "orva/user_ops.h"
#include "sys/staging.h"

namespace orva::account {

inline constexpr const char *kSetFiles[] = {
    SZF_PASSWD,      SZF_SHADOW,    SZF_MAIL,     SZF_SMBPASSWD,      SZF_CUR_UID,  SZF_GROUP,
    SZF_GROUP_DESC,  SZF_SMB_CONF,  SZF_RSYNCD_CONF, SZF_RSYNCD_SECRETS, SZF_AFPD_CONF};

// The commit record (an appliance path in a folder only root writes).
inline constexpr const char *kCommitRecord = "/etc/account_set.commit";

// Every account family's lock: what recovery holds.
inline constexpr int kAccountLocks = FILE_LOCK_PW | FILE_LOCK_GR | FILE_LOCK_SMB;

// A staged file: the set file (appliance path) and its copy's name in the
// same folder.
struct StagedPair {
  std::string target;
  std::string copy;
};

// The record's text, and back: false for a record that is malformed or
// names anything but a set file and a copy beside it.
std::string EncodeRecord(const std::vector<StagedPair> &pairs);
[[nodiscard]] bool DecodeRecord(std::string_view text, std::vector<StagedPair> *pairs);

// Whether name (a folder entry) is a copy of the set file or record whose
// name is base: "<base>.XXXXXX", once or more.
bool IsCopyName(std::string_view name, std::string_view base);

// The set, open on this thread from construction to Commit() or the
// destructor (which removes copies never committed).
class FileSet final : public sys::Staging {
 public:
  FileSet();
  ~FileSet() override;
  FileSet(const FileSet &) = delete;
  FileSet &operator=(const FileSet &) = delete;

  bool Adopt(const std::string &copy, const std::string &target) override;
  const std::string *StagedCopy(const std::string &real) const override;

  // Steps 2 to 4; the set is closed after it. 0, or -1 (logged, recorded
  // under module): nothing of the set was renamed, unless the record was
  // durable, in which case recovery finishes it.
  [[nodiscard]] int Commit(const char *module);

 private:
  struct Entry {
    size_t file;       // index in kSetFiles
    std::string copy;  // real path
  };
  void Close();

  std::vector<std::string> real_;  // kSetFiles, resolved against the root
  std::vector<Entry> staged_;
  sys::Staging *outer_;
};

// Stages a complete, synced file that is no copy yet (a caller's own
// temporary file) as the new content of real (a set file's real path) in
// the set open on this thread: it is renamed to a fresh copy name beside
// real first. 0, or -1 (errno; ENOENT when no set is open or real is none
// of its files).
[[nodiscard]] int StageFile(const std::string &file, const std::string &real);

// Roll forward or clean up what a killed operation left (see above). 0, or
// -1 when a record is on disk that could not be finished (logged,
// ERR_LOCK_FAILED or the failure recorded under module): the operation must
// not go on, or a later recovery would roll its changes back.
[[nodiscard]] int Recover(const char *module);

}  // namespace orva::account
