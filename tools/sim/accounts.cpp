#include "accounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "sim_files.h"

namespace orva::sim {

namespace {

// admin's password is "admin", guest's is empty (the hashes and the
// network-backup secret: sdk/netbkp/netbkp_vectors.py).
constexpr const char *kPasswd =
    "root:x:0:0::/root:/bin/sh\n"
    "smmsp:x:25:25:Mail Submission:/nonexist:/sbin/nologin\n"
    "nobody:x:99:99:Nobody:/nonexist:/sbin/nologin\n"
    "admin:x:1024:100:System default user:/nonexist:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/sbin/nologin\n";
// Standard shadow fields; the "*" of root, smmsp and nobody allows no password login, while admin
// and guest carry "$1$" crypt hashes whose salts sit between the second and third "$".
constexpr const char *kShadow =
    "root:*:14000:0:99999:7:::\n"
    "smmsp:*:14000:0:99999:7:::\n"
    "nobody:*:14000:0:99999:7:::\n"
    "admin:$1$orvasim0$fVITM4irsJGNigvmCQ/0m/:14000:0:99999:7:::\n"
    "guest:$1$orvasim1$3jWiKPGb6aD0gQbgWIIc50:14000:0:99999:7:::\n";
// Each line holds the user, the same uid as in kPasswd (1024, 1025), the LM and NT hash columns,
// the account flags and a last-change stamp.
constexpr const char *kSmbPasswd =
    "admin:1024:F0D412BD764FFE81AAD3B435B51404EE:209C6174DA490CAEB422F3FA5A7AE634:[U          ]:LCT-4B3F2A00:\n"
    "guest:1025:AAD3B435B51404EEAAD3B435B51404EE:31D6CFE0D16AE931B73C59D7E0C089C0:[U          ]:LCT-4B3F2A00:\n";
constexpr const char *kMail = "# record user email\n";
// Group 100 "users" is the primary group of admin and guest in kPasswd; smmsp (gid 25) lists admin
// as a member, and kSecretsGid points at it.
constexpr const char *kGroup =
    "#$_@GID__INDEX@_$65536$\n"
    "root:x:0:\n"
    "smmsp:x:25:smmsp,admin\n"
    "nobody:x:99:\n"
    "users:x:100:\n";
constexpr const char *kSmbConf =
    "[global]\n"
    "\tworkgroup = WORKGROUP\n"
    "\tserver string = Orva NAS\n"
    "\tsecurity = user\n"
    "[homes]\n"
    "\tbrowseable = no\n"
    "[public]\n"
    "\tinvalid users=nobody,nobody\n"
    "\tvalid users=nobody,nobody\n"
    "\tcomment=\"Public folder\"\n"
    "\tpath=/volume1/public\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tftp write only=no\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,nobody\n"
    "\twriteable=yes\n";
constexpr const char *kAfpdConf =
    "# AFP file server: one line per server\n"
    "- -transall -uamlist uams_guest.so,uams_clrtxt.so,uams_dhx.so -nosavepassword\n";
// The NetBackup module accepts only root, checked against /etc/rsyncd.secrets, which PutAccounts
// writes from kRsyncdSecrets.
constexpr const char *kRsyncdConf =
    "uid = root\n"
    "gid = root\n"
    "use chroot = no\n"
    "lock file = /var/lock/rsyncd.lock\n"
    "log file = /var/log/rsyncd.log\n"
    "pid file = /var/run/rsyncd.pid\n"
    "\n"
    "[NetBackup]\n"
    "path = /volume1/NetBackup\n"
    "comment = Network backup\n"
    "read only = no\n"
    "auth users = root\n"
    "secrets file = /etc/rsyncd.secrets\n";
// One "user:secret" line, in the form the secrets file named by kRsyncdConf takes.
constexpr const char *kRsyncdSecrets = "root:kq0f2AoPBTv.E|0sasoZU=\n";
constexpr unsigned kSecretsGid = 25;

}  // namespace

// Returns a string literal, so the text lives for the whole program and the caller must not free
// it.
const char *AccountSettings() {
  return "codepage=\"437\"\n"
         "strcrypt_text=\"0rvaNBk9!\"\n"
         "strcrypt_salt=\"nB\"\n"
         "strcrypt_seed=\"1046527\"\n"
         "netbkp_crypt_salt=\"kqzt\"\n";
}

bool PutAccounts(const std::string &dir) {
  // The && chain stops at the first failed write, so later files are not written; shadow and
  // smbpasswd get mode 0600, and the secrets file 0640 so its group can read it.
  bool ok = PutFile(dir + "/etc/passwd", kPasswd) && PutFile(dir + "/etc/shadow", kShadow, 0600) &&
            PutFile(dir + "/usr/orva/etc/private/smbpasswd", kSmbPasswd, 0600) && PutFile(dir + "/etc/mail", kMail) &&
            PutFile(dir + "/etc/group", kGroup) && PutFile(dir + "/etc/group_desc", "") &&
            PutFile(dir + "/usr/orva/etc/smb.conf", kSmbConf) && PutFile(dir + "/usr/orva/etc/afpd.conf", kAfpdConf) &&
            PutFile(dir + "/etc/rsyncd.conf", kRsyncdConf) &&
            PutFile(dir + "/etc/rsyncd.secrets", kRsyncdSecrets, 0640) && MakeFolder(dir + "/tmp/lock");
  // As on the appliance, the mail group reads the secrets.
  std::string secrets = dir + "/etc/rsyncd.secrets";
  // chown runs only when the effective uid is 0; any other user keeps the file's own group and
  // still succeeds, because only root may give a file away.
  if (ok && geteuid() == 0 && chown(secrets.c_str(), 0, kSecretsGid) != 0) {
    std::perror(secrets.c_str());
    ok = false;
  }
  return ok;
}

bool PutAccountRoot(const std::string &dir) {
  // The defaults copy puts unique="accounts" before the same settings lines.
  return PutAccounts(dir) && PutFile(dir + "/etc/orvainfo.conf", AccountSettings()) &&
         PutFile(dir + "/etc.defaults/orvainfo.conf", std::string("unique=\"accounts\"\n") + AccountSettings()) &&
         PutFile(dir + "/sys/orva-sim.conf", "# kernel state of an appliance without flash\n") &&
         PutFile(dir + "/var/log/commands.log", "") && PutStandIn(dir, "/usr/orva/etc/rc.d/S84rsyncd.sh");
}

}  // namespace orva::sim
