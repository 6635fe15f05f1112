#include "appliance.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "accounts.h"
#include "flash_builder.h"
#include "sim_files.h"
#include "tool_standin.h"

namespace orva::sim {

const std::vector<SimPartition> &EightPartitionFlash() {
  static const std::vector<SimPartition> flash = {
      {"RedBoot", 0x40000, 0x30000},         {"zImage", 0x1A0000, 0x160000},
      {"rd.gz", 0x320000, 0x2F0000},         {"AllLib.tgz", 0x2C0000, 0x280000},
      {"vendor", 0x10000, 0x8000},           {"orvacfg", 0x10000, 0x4000},
      {"RedBoot Config", 0x10000, 0x1000},   {"FIS Directory", 0x10000, 0x10000},
  };
  return flash;
}

const std::vector<SimPartition> &SixPartitionFlash() {
  static const std::vector<SimPartition> flash = {
      {"RedBoot", 0x40000, 0x30000},       {"zImage", 0x160000, 0x140000},
      {"rd.gz", 0x230000, 0x200000},       {"vendor", 0x10000, 0x8000},
      {"RedBoot Config", 0x10000, 0x1000}, {"FIS Directory", 0x10000, 0x10000},
  };
  return flash;
}

std::string DefaultModel(bool junior) { return junior ? "pelmora_powerpc_470q+_junior" : "pelmora_powerpc_470q+_1hd"; }

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string KernelState(const std::vector<SimPartition> &flash, const std::string &flashLines,
                        const ApplianceOptions &o) {
  std::ostringstream s;
  s << "# Kernel state of a simulated appliance (keys: tools/sim/README.md).\n";
  s << flashLines;
  s << "rawflash=" << (o.rawFlash ? 1 : 0) << "\n";
  if (o.rawFlash) {
    s << "raw.units=" << kRawFlashUnits << "\n";
    for (size_t n = 0; n < flash.size(); ++n) {
      s << "raw." << n << ".size=" << Hex(flash[n].size) << "\n";
      s << "raw." << n << ".datalen=" << Hex(flash[n].dataLength) << "\n";
    }
  }
  s << "syscall401.errno=0\nsyscall405.errno=0\n";
  s << "uptime=" << o.uptime << "\n";
  s << "eth0.speed=1000\neth0.duplex=1\neth0.mtu=1500\n";
  if (o.supportRaid) s << "md.0.component_kib=" << o.systemSectors / 2 << "\n";
  // The first disk: system partition, swap, data.
  long long swapStart = 63 + o.systemSectors;
  long long dataStart = swapStart + 1060290;
  s << "disk.hda.1.start=63\ndisk.hda.1.sectors=" << o.systemSectors << "\ndisk.hda.1.id=83\n";
  s << "disk.hda.2.start=" << swapStart << "\ndisk.hda.2.sectors=1060290\ndisk.hda.2.id=82\n";
  s << "disk.hda.3.start=" << dataStart << "\ndisk.hda.3.sectors=975000000\ndisk.hda.3.id=83\n";
  return s.str();
}

// Prints "/dev/<disk>N start end sectors id Linux" for "-N<n> .../<disk>".
constexpr const char *kSfdiskLine = R"sh(n=""; disk=""
for a in "$@"; do case "$a" in -N*) n="${a#-N}" ;; */*) disk="${a##*/}" ;; esac; done
p="disk.$disk.$n."; start=""; sectors=""; id=""
while IFS='=' read -r key value; do
  case "$key" in "${p}start") start="$value" ;; "${p}sectors") sectors="$value" ;; "${p}id") id="$value" ;; esac
done < "$root/sys/orva-sim.conf"
if [ -n "$start" ] && [ -n "$sectors" ]; then
  printf '%s %d %d %d %s Linux\n' "/dev/$disk$n" "$start" "$((start + sectors - 1))" "$sectors" "$id"
fi
)sh";

// A raw flash: the kernel keeps the partition table, each "/dev/mtdN" is
// the partition itself (no chip, no directory, no locks).
bool WriteRawFlash(const std::string &dir, const std::vector<SimPartition> &flash, std::string *stateLines) {
  std::ostringstream state;
  for (size_t n = 0; n < flash.size(); ++n) {
    const SimPartition &p = flash[n];
    if (!PutFile(dir + "/dev/mtd" + std::to_string(n),
                 PatternImage(std::string(p.name) + " factory image\n", p.dataLength, p.size))) {
      return false;
    }
    state << "mtd." << n << ".size=" << Hex(p.size) << "\n";
  }
  *stateLines = state.str();
  return true;
}

// The system crontab of the factory: one of its jobs is the old database
// vacuum that a migration removes.
constexpr const char *kCrontab =
    "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
    "0\t3\t*\t*\t*\troot\t/usr/orva/pgsql/bin/vacuumdb -a -z\n"
    "30\t1\t*\t*\t*\troot\t/usr/orva/bin/orvalogset1 -rotate\n";

// The SMB suite's join test answers as standin.net.join says: joined (exit
// 0), failing (the tool itself fails, exit 255), else not joined (exit 1).
constexpr const char *kNetJoin = R"(case "$1 $2" in
"ads testjoin"|"rpc testjoin")
  join=$(sed -n 's/^standin\.net\.join=//p' "$root/sys/orva-sim.conf" 2>/dev/null | head -n 1)
  case "$join" in
  joined) echo "Join is OK"; exit 0 ;;
  failing) echo "net: the domain controller cannot be reached" >&2; exit 255 ;;
  *) echo "Join to domain is not valid"; exit 1 ;;
  esac ;;
esac
)";

// "su -l USER -c COMMAND" runs the command with the shell as the caller (the
// simulator has no other account), USER given as LOGNAME and USER; with
// standin.su.exit set it fails with that status instead, running nothing.
constexpr const char *kSuRun = R"(user=""; cmd=""
while [ $# -gt 0 ]; do
  case "$1" in -l|-|--login) ;; -c) shift; cmd="$1" ;; *) user="$1" ;; esac
  shift
done
code=$(sed -n 's/^standin\.su\.exit=//p' "$root/sys/orva-sim.conf" 2>/dev/null | head -n 1)
[ -z "$code" ] || exit "$code"
[ -z "$cmd" ] || LOGNAME="$user" USER="$user" exec /bin/sh -c "$cmd"
)";

// With pgsql.host (the folder of a server's Unix socket) in the kernel
// state, a database tool does its work with the host's tool of the same
// name in pgsql.bin against that server, as the role of -U or of the
// login. The appliance's server is an old release that still keeps OIDs;
// the host's has none, so "WITH OIDS" (psql) and "-o" (pg_dump) are
// dropped on the way. Without a server, pg_dump prints a one-line dump of
// the database named last.
std::string PgsqlTool(const std::string &name) {
  std::string rewrite = name == "psql"      ? R"sh(set -- "$@" "$(printf '%s' "$a" | sed 's/ WITH OIDS//g')")sh"
                        : name == "pg_dump" ? R"([ "$a" = -o ] || set -- "$@" "$a")"
                                            : R"(set -- "$@" "$a")";
  return R"(host=$(sed -n 's/^pgsql\.host=//p' "$root/sys/orva-sim.conf" 2>/dev/null | head -n 1)
if [ -n "$host" ]; then
  bin=$(sed -n 's/^pgsql\.bin=//p' "$root/sys/orva-sim.conf" | head -n 1)
  for a in "$@"; do
    shift
    )" + rewrite + R"(
  done
  PGHOST="$host" PGUSER="${LOGNAME:-admin}" exec "$bin/)" + name + R"(" "$@"
fi
)" + (name == "pg_dump" ? R"(eval "database=\${$#}"
printf -- '-- dump of %s by the orva-sim stand-in\n' "$database"
)" : "");
}

// Whether create may write into dir: absent, an empty folder, or an
// appliance made before; false after printing why.
bool MayMakeIn(const std::string &dir, bool force) {
  std::error_code ec;
  auto status = std::filesystem::status(dir, ec);
  if (!std::filesystem::exists(status)) return true;
  if (!std::filesystem::is_directory(status)) {
    std::fprintf(stderr, "orva-sim: %s exists and is not a folder\n", dir.c_str());
    return false;
  }
  if (force || std::filesystem::is_regular_file(dir + "/sys/orva-sim.conf", ec)) return true;
  if (std::filesystem::is_empty(dir, ec) && !ec) return true;
  std::fprintf(stderr,
               "orva-sim: %s holds files and is not a simulated appliance (it has no sys/orva-sim.conf): "
               "nothing was written; choose an empty folder, or add --force to write the appliance's files over "
               "what is there\n",
               dir.c_str());
  return false;
}

}  // namespace

bool PutProgramStandIns(const std::string &dir) {
  const char *programs[] = {
      "/bin/mount",
      "/usr/orva/bin/orvaindex",
      "/usr/orva/bin/orvausbbkp",
      "/usr/orva/bin/orvalocalbkp",
      "/usr/orva/bin/orvalogset1",
      "/usr/orva/etc/rc.d/S20pgsql.sh",
      "/usr/orva/etc/rc.d/S84rsyncd.sh",
  };
  for (const char *program : programs) {
    if (!PutStandIn(dir, program)) return false;
  }
  for (const char *tool : {"psql", "pg_dump", "dropdb"}) {
    if (!PutStandIn(dir, std::string("/usr/orva/pgsql/bin/") + tool, PgsqlTool(tool))) return false;
  }
  return PutStandIn(dir, "/bin/su", kSuRun) && PutStandIn(dir, "/sbin/sfdisk", kSfdiskLine) &&
         PutStandIn(dir, "/usr/orva/bin/net", kNetJoin);
}

int CreateAppliance(const std::string &dir, const ApplianceOptions &o) {
  if (!MayMakeIn(dir, o.force)) return 1;
  const std::vector<SimPartition> &flash = o.junior ? SixPartitionFlash() : EightPartitionFlash();
  uint32_t base = o.junior ? kSixFlashBase : kEightFlashBase;
  if (o.eraseSize == 0 || (o.eraseSize & (o.eraseSize - 1)) != 0 || o.eraseSize > 0x10000) {
    std::fprintf(stderr, "orva-sim: the erase size must be a power of two up to 0x10000\n");
    return 1;
  }
  if (o.rawFlash && o.junior) {
    std::fprintf(stderr, "orva-sim: a raw flash has the eight-partition layout\n");
    return 1;
  }
  std::string model = o.model.empty() ? DefaultModel(o.junior) : o.model;

  FlashSpec spec;
  spec.base = base;
  spec.eraseSize = o.eraseSize;
  for (const SimPartition &p : flash) spec.parts.push_back(FlashPart{p.name, p.size, p.dataLength, {}, 0});
  std::string flashLines;
  bool ok = o.rawFlash ? WriteRawFlash(dir, flash, &flashLines) : WriteFlash(dir, spec, &flashLines);
  ok = ok && PutFile(dir + "/sys/orva-sim.conf", KernelState(flash, flashLines, o));
  ok = ok && PutFile(dir + "/etc.defaults/VERSION", "majorversion=\"" + o.version.major + "\"\nminorversion=\"" +
                                                        o.version.minor + "\"\nbuildphase=\"" + o.version.phase +
                                                        "\"\nbuildnumber=\"" + o.version.build + "\"\n");
  std::string info = "unique=\"" + model + "\"\nsupportraid=\"" + (o.supportRaid ? "yes" : "no") +
                     "\"\nsupportMTU=\"" + o.supportMtu + "\"\ndefaultfs=\"ext3\"\n" + AccountSettings();
  ok = ok && PutFile(dir + "/etc.defaults/orvainfo.conf", info);
  ok = ok && PutFile(dir + "/etc/orvainfo.conf", info + "eth0_mtu=\"1500\"\n");
  ok = ok && PutFile(dir + "/etc/crontab", kCrontab, 0644);
  if (o.supportRaid) ok = ok && PutFile(dir + "/dev/md0", "");  // the array's node; md.0 keys answer for it
  if (o.junior) ok = ok && PutFile(dir + "/proc/sys/kernel/orva_hw_version", "2.0-j\n");
  if (!o.rootIsDisk) ok = ok && MakeFolder(dir + "/initrd");
  for (const char *folder : {"/var/log", "/tmp", "/tmpRoot", "/volume1", "/var/services/photo"}) {
    ok = ok && MakeFolder(dir + folder);
  }
  ok = ok && PutFile(dir + "/var/log/commands.log", "") && PutAccounts(dir);
  ok = ok && PutProgramStandIns(dir) && PutToolStandIns(dir, o.simBinary);
  return ok ? 0 : 1;
}

}  // namespace orva::sim
