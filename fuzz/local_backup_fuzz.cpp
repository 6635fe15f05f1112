// The migration of the old USB backup job over settings, crontab and task
// files as the old firmware and hands left them: it does nothing once the
// task file holds the task; otherwise it either changes nothing or writes
// the task whose values read back as the old keys held them (every other
// task kept byte for byte before it), drops only the three old keys' lines
// and moves the job's schedule to the new command, every other crontab
// line kept in its order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "local_backup.h"
#include "orva/crontab.h"
#include "orva/file.h"
#include "orva/file_section.h"
#include "orva/hash.h"
#include "orva/localbkp.h"

namespace {

using orva::fuzz::LinesWithEnds;

constexpr const char *kOldCommand = "/usr/orva/bin/orvausbbkp";
constexpr const char *kNewCommand = "/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\"";
constexpr const char *kKeys[] = {"usbbkpshares", "usbbkpid", "usbbkpresult"};
// The ordinary shares of the appliance below, as the share store lists them.
constexpr const char *kAllShares = "Finance,public";

std::string At(const char *appliancePath) { return orva::fuzz::Root() + appliancePath; }

std::string Pick(FuzzedDataProvider &input, std::initializer_list<const char *> choices) {
  return *(choices.begin() + input.ConsumeIntegralInRange<size_t>(0, choices.size() - 1));
}

std::string Value(FuzzedDataProvider &input) {
  if (input.ConsumeBool()) {
    return Pick(input, {"", "20080115123045-1", "public,Finance", "success", "x20080115", "2008011512", "\"q\"",
                        " a b ", "-1234567890123-", "99999999999999-9"});
  }
  return input.ConsumeRandomLengthString(input.ConsumeBool() ? 40 : 1200);
}

std::string Settings(FuzzedDataProvider &input) {
  std::string text;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 7); n > 0; --n) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
      case 1:
        text += std::string(kKeys[input.ConsumeIntegralInRange<size_t>(0, 2)]) + "=\"" + Value(input) + "\"";
        break;
      case 2:
        text += Pick(input, {"codepage=437", "#usbbkpid=\"20010101000000-\"", "eth0_mtu=\"1500\"", "usbbkpid",
                             "usbbkpshares="});
        break;
      default:
        text += input.ConsumeRandomLengthString(60);
    }
    if (n > 1 || input.ConsumeBool()) text += "\n";
  }
  return text;
}

std::string Crontab(FuzzedDataProvider &input) {
  std::string text;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 5); n > 0; --n) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        text += Pick(input, {"30\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvausbbkp", "#minute\thour\tmday\tmonth\twday",
                             "30\t1\t*\t*\t*\troot\t/usr/orva/bin/orvalogset1 -rotate",
                             "0\t22-2/2\t*\t*\t*\troot\t/usr/orva/bin/orvausbbkp",
                             "5\t1\t*\t*\t0\troot\t/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\""});
        break;
      case 1:
        text += orva::fuzz::Word(input, "0123456789*-/,", 1, 4) + "\t" + orva::fuzz::Word(input, "0123456789*-/,", 1, 6) +
                "\t*\t*\t" + orva::fuzz::Word(input, "0123456789*,", 1, 6) + "\troot\t" + kOldCommand;
        break;
      default:
        text += input.ConsumeRandomLengthString(80);
    }
    if (n > 1 || input.ConsumeBool()) text += "\n";
  }
  return text;
}

std::optional<std::string> TaskFile(FuzzedDataProvider &input) {
  switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return std::nullopt;
    case 1:
      return Pick(input, {"", "[Other]\n\tdest_type=\"usb\"\n", "[MyBackupSet]\n", "[MyBackupSet]\n\tdest_id=\"x\"\n",
                          "[Other]\n\tdest_type=\"usb\""});
    default:
      return input.ConsumeRandomLengthString(200);
  }
}

// The value of key as the settings reader gives it ("" when absent).
std::string Read(const std::string &path, const char *key) {
  int size = VRELFileGetKeyValue(path.c_str(), key, nullptr, 0, 0);
  if (size <= 0) return {};
  std::string value(static_cast<size_t>(size), '\0');
  FUZZ_CHECK(VRELFileGetKeyValue(path.c_str(), key, value.data(), size, 0) == size);
  value.resize(value.find('\0'));
  return value;
}

bool HasHeader(const std::string &text, const char *name) {
  for (const std::string &line : LinesWithEnds(text)) {
    if (VRELFileMatchSection(line.c_str(), static_cast<int>(line.size()), name) == 1) return true;
  }
  return false;
}

std::vector<std::string> WithoutKeys(const std::string &text) {
  std::vector<std::string> kept;
  for (const std::string &line : LinesWithEnds(text)) {
    std::string bare = line.substr(0, line.find('\n'));
    bool old = false;
    for (const char *key : kKeys) old = old || VRELFileLineKeyMatch(bare.c_str(), key) == 1;
    if (!old) kept.push_back(bare);
  }
  return kept;
}

// The crontab lines that hold command as a command (followed by the end of
// the line or white space), outside comments.
bool Holds(const std::string &line, const std::string &command) {
  if (line.empty() || line[0] == '#') return false;
  for (size_t at = line.find(command); at != std::string::npos; at = line.find(command, at + 1)) {
    size_t end = at + command.size();
    if (end == line.size() || std::strchr(" \t\r\n\v\f", line[end]) != nullptr) return true;
  }
  return false;
}

// The crontab without the first line of the new command and, when asked,
// the first line of the old one.
std::vector<std::string> WithoutJobs(const std::string &text, bool dropOld) {
  std::vector<std::string> kept;
  bool oldSeen = !dropOld, newSeen = false;
  for (const std::string &line : orva::fuzz::Lines(text)) {
    if (!oldSeen && Holds(line, kOldCommand)) {
      oldSeen = true;
    } else if (!newSeen && Holds(line, kNewCommand)) {
      newSeen = true;
    } else {
      kept.push_back(line);
    }
  }
  return kept;
}

// The time of the last backup where the identifier says it plainly: none
// without one, the stamp's fields when it begins with one, zeros when it
// begins with no number at all; nothing to say for other beginnings.
std::optional<std::string> LastBackupTime(const std::string &id) {
  if (id.empty()) return "";
  if (id.size() >= 15 && id.find_first_not_of("0123456789") == 14 && id[14] == '-') {
    return id.substr(0, 4) + "/" + id.substr(4, 2) + "/" + id.substr(6, 2) + " " + id.substr(8, 2) + ":" +
           id.substr(10, 2);
  }
  if (std::strchr("0123456789+- \t\n\v\f\r", id[0]) == nullptr) return "0000/00/00 00:00";
  return std::nullopt;
}

std::map<std::string, std::string> Section(const std::string &path, const char *name) {
  VRELSzHash *hash = VRELSzHashAlloc(0);
  FUZZ_CHECK(hash != nullptr && VRELFileGetSection(path.c_str(), name, &hash) >= 0);
  std::map<std::string, std::string> entries;
  for (const char *key : {"dest_type", "dest_id", "dest_share", "bkp_shares", "last_bkp_time", "last_bkp_result"}) {
    const char *value = SzVRELSzHashGetValue(hash, key);
    if (value != nullptr) entries[key] = value;
  }
  VRELSzHashFree(hash);
  return entries;
}

bool SameSchedule(const ORVASCHEDULE &a, const ORVASCHEDULE &b) {
  return a.weekDays == b.weekDays && a.startHour == b.startHour && a.hourInterval == b.hourInterval &&
         a.endHour == b.endHour && a.minute == b.minute;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    orva::fuzz::MakeAccountRoot("[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n[public]\n\tpath=/volume1/public\n"
                          "[Finance]\n\tpath=/volume1/finance\n[usbshare1]\n\tpath=/volumeUSB1/usbshare\n"
                          "[satashare]\n\tpath=/volumeSATA1/satashare\n");
    orva::fuzz::WriteFile(At("/etc/passwd"), "root:x:0:0::/:/bin/sh\nadmin:x:1024:100::/:/bin/sh\n");
    orva::fuzz::WriteFile(At("/etc/shadow"), "root:!:1:0:99999:7:::\nadmin:!:1:0:99999:7:::\n");
    orva::fuzz::WriteFile(At("/etc/group"), "#$_@GID__INDEX@_$65536$\nroot:x:0:\nusers:x:100:\n");
    for (const char *empty : {"/etc/mail", "/etc/group_desc", "/usr/orva/etc/private/smbpasswd"}) {
      orva::fuzz::WriteFile(At(empty), "");
    }
    return true;
  }();
  (void)ready;
  orva::fuzz::ForgetLog();
  FuzzedDataProvider input(data, size);
  std::string maxshares = input.ConsumeBool() ? Pick(input, {"256", "1", "0", "x", "-3"}) : "";
  std::string defaults = "unique=\"fuzz\"\n" + (maxshares.empty() ? "" : "maxshares=\"" + maxshares + "\"\n");
  std::string settings = Settings(input), crontab = Crontab(input);
  std::optional<std::string> tasks = TaskFile(input);
  std::string infoPath = At(SZF_ORVA_INFO), cronPath = At(SZF_CRONTAB), taskPath = At(SZF_LOCALBKP_CONF);
  orva::fuzz::WriteFile(At("/etc.defaults/orvainfo.conf"), defaults);
  orva::fuzz::WriteFile(infoPath, settings);
  orva::fuzz::WriteFile(cronPath, crontab);
  (void)unlink(taskPath.c_str());
  if (tasks) orva::fuzz::WriteFile(taskPath, *tasks);

  std::string shares = Read(infoPath, kKeys[0]), id = Read(infoPath, kKeys[1]), result = Read(infoPath, kKeys[2]);
  ORVASCHEDULE old{};
  int scheduled = ORVAScheduleGet(kOldCommand, &old);

  updt::UpdateLocalBackupConf();

  std::string infoAfter = orva::fuzz::ReadFile(infoPath), cronAfter = orva::fuzz::ReadFile(cronPath);
  std::optional<std::string> tasksAfter;
  if (access(taskPath.c_str(), F_OK) == 0) tasksAfter = orva::fuzz::ReadFile(taskPath);
  bool untouched = infoAfter == settings && cronAfter == crontab && tasksAfter == tasks;
  // A task file that holds the task: the migration is done.
  if (tasks && HasHeader(*tasks, "MyBackupSet")) {
    FUZZ_CHECK(untouched);
    return 0;
  }
  long long most = std::atoll(maxshares.c_str());
  bool fits = id.size() < 28 && result.size() < 64 && (most <= 0 || shares.size() < static_cast<size_t>(most) * 493);
  bool oneLine = (shares + id + result).find('\r') == std::string::npos;
  if (untouched) {
    // Values the old firmware could not have stored (longer than its
    // buffers, or holding a line break) stop the migration.
    FUZZ_CHECK(!fits || !oneLine);
    return 0;
  }
  FUZZ_CHECK(fits && oneLine && tasksAfter);
  // The task, appended after whatever the file held.
  std::string before = tasks.value_or("");
  FUZZ_CHECK(tasksAfter->compare(0, before.size(), before) == 0);
  std::map<std::string, std::string> task = Section(taskPath, "MyBackupSet");
  FUZZ_CHECK(task.count("last_bkp_time") == 1);
  const std::string stamp = task.at("last_bkp_time");
  std::optional<std::string> time = LastBackupTime(id);
  FUZZ_CHECK(stamp.size() <= 16 && (!time || stamp == *time));
  std::map<std::string, std::string> expected = {
      {"dest_type", "usbbkp"},     {"dest_id", id},          {"dest_share", "usbbackup"},
      {"bkp_shares", shares.empty() ? kAllShares : shares}, {"last_bkp_time", stamp}, {"last_bkp_result", result}};
  if (task != expected) {
    for (const auto &[key, value] : expected) {
      std::fprintf(stderr, "%s: [%s] read back as [%s]\n", key.c_str(), value.c_str(),
                   task.count(key) ? task.at(key).c_str() : "(none)");
    }
  }
  FUZZ_CHECK(task == expected);
  // The old keys gone, every other setting line as it was.
  FUZZ_CHECK(WithoutKeys(infoAfter) == WithoutKeys(settings));
  FUZZ_CHECK(WithoutKeys(infoAfter).size() == LinesWithEnds(infoAfter).size());
  // The schedule moved to the new command, or the crontab left as it was.
  if (cronAfter != crontab) {
    FUZZ_CHECK(scheduled == 1);
    ORVASCHEDULE moved{};
    FUZZ_CHECK(ORVAScheduleGet(kNewCommand, &moved) == 1 && SameSchedule(moved, old));
    FUZZ_CHECK(WithoutJobs(cronAfter, false) == WithoutJobs(crontab, true));
  }
  return 0;
}
