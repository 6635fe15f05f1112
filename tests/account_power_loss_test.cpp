// Account operations cut at every counted call (a kill on entering the N-th
// rename, fsync or write, tests/support/programs/cut_seam.cpp), then the
// next operation (a read, which finishes what the cut one left): every
// account file is wholly as before the operation or
// wholly as after it, shadow and smbpasswd open with the same password,
// and no copy or commit record is left. `make soak` draws cuts at random
// (ORVA_POWER_LOSS_CUTS, ORVA_POWER_LOSS_SEED) instead of taking every one.
#include <crypt.h>
#include <nettle/md4.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "accounts.h"
#include "support/test_root.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// The files of one account change, as appliance paths.
constexpr const char *kAccountFiles[] = {
    "/etc/passwd",         "/etc/shadow",   "/etc/mail",          "/usr/orva/etc/private/smbpasswd",
    "/etc/curUID.conf",    "/etc/group",    "/etc/group_desc",    "/usr/orva/etc/smb.conf",
    "/etc/rsyncd.conf",    "/etc/rsyncd.secrets", "/usr/orva/etc/afpd.conf"};
constexpr const char *kCopyFolders[] = {"/etc", "/usr/orva/etc", "/usr/orva/etc/private"};
constexpr const char *kKinds[] = {"rename", "fsync", "write"};

using Files = std::map<std::string, std::string>;

struct Outcome {
  int status = -1;  // the wait status
  std::array<int, 3> counts{};
};

Outcome RunCut(const std::string &root, const std::string &operation, const std::string &cut) {
  std::string counts = root + "/cut.counts";
  (void)unlink(counts.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    (void)setenv("ORVA_ROOT", root.c_str(), 1);
    (void)setenv("ORVA_CUT_COUNTS", counts.c_str(), 1);
    if (cut.empty()) (void)unsetenv("ORVA_CUT");
    else (void)setenv("ORVA_CUT", cut.c_str(), 1);
    execl(ORVA_ACCOUNT_CUT_BIN, ORVA_ACCOUNT_CUT_BIN, operation.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  Outcome outcome;
  (void)waitpid(pid, &outcome.status, 0);
  if (FILE *in = std::fopen(counts.c_str(), "r"); in != nullptr) {
    if (std::fscanf(in, "%d %d %d", &outcome.counts[0], &outcome.counts[1], &outcome.counts[2]) != 3) {
      outcome.counts = {};
    }
    (void)std::fclose(in);
  }
  return outcome;
}

bool Succeeded(const Outcome &outcome) { return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0; }
bool Killed(const Outcome &outcome) { return WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGKILL; }

Files ReadFiles(const std::string &root) {
  Files files;
  for (const char *path : kAccountFiles) files[path] = ReadFile(root + path);
  return files;
}

// The files in which a and b differ.
std::string Differing(const Files &a, const Files &b) {
  std::string names;
  for (const auto &[path, content] : a) {
    if (b.at(path) != content) names += (names.empty() ? "" : " ") + path;
  }
  return "[" + names + "]";
}

// Copies and records of killed or running account changes.
std::vector<std::string> Leftovers(const std::string &root) {
  static const std::regex copy(
      R"((passwd|shadow|mail|smbpasswd|curUID\.conf|group|group_desc|smb\.conf|rsyncd\.conf|rsyncd\.secrets|afpd\.conf|account_set\.commit)(\.[A-Za-z0-9]{6})+|account_set\.commit)");
  std::vector<std::string> found;
  for (const char *folder : kCopyFolders) {
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(root + folder, error)) {
      std::string name = entry.path().filename().string();
      if (std::regex_match(name, copy)) found.push_back(std::string(folder) + "/" + name);
    }
  }
  return found;
}

// The field of a user's line in a ':'-separated file, "" without one.
std::string Field(const std::string &text, const std::string &user, size_t field) {
  size_t at = text.rfind(user + ":", 0) == 0 ? 0 : text.find("\n" + user + ":");
  if (at == std::string::npos) return {};
  if (at != 0) ++at;
  std::string line = text.substr(at, text.find('\n', at) - at);
  for (size_t i = 0; i < field; ++i) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    line.erase(0, colon + 1);
  }
  return line.substr(0, line.find(':'));
}

// The NT hash of an ASCII password: MD4 of its UTF-16LE form, in upper hex.
std::string NtHash(const std::string &password) {
  std::string wide;
  for (char c : password) wide += {c, '\0'};
  md4_ctx context;
  md4_init(&context);
  md4_update(&context, wide.size(), reinterpret_cast<const uint8_t *>(wide.data()));
  uint8_t digest[MD4_DIGEST_SIZE];
  md4_digest(&context, sizeof digest, digest);
  char hex[2 * MD4_DIGEST_SIZE + 1];
  for (size_t i = 0; i < sizeof digest; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  return hex;
}

// Which of the passwords shadow's hash opens, and which smbpasswd's NT hash
// is: the same one, or a message.
std::string PasswordsAgree(const Files &files, const std::string &user, const std::vector<std::string> &passwords) {
  std::string hash = Field(files.at("/etc/shadow"), user, 1);
  std::string nt = Field(files.at("/usr/orva/etc/private/smbpasswd"), user, 3);
  if (hash.empty() && nt.empty()) return {};  // no such user in either file
  int byShadow = -1, bySmb = -1;
  for (size_t i = 0; i < passwords.size(); ++i) {
    crypt_data data{};
    const char *made = crypt_r(passwords[i].c_str(), hash.c_str(), &data);
    if (made != nullptr && hash == made) byShadow = static_cast<int>(i);
    if (nt == NtHash(passwords[i])) bySmb = static_cast<int>(i);
  }
  if (byShadow >= 0 && byShadow == bySmb) return {};
  return user + ": shadow opens with password " + std::to_string(byShadow) + ", smbpasswd with " +
         std::to_string(bySmb);
}

struct Operation {
  const char *name;
  // Users whose password the operation may change, and the passwords.
  std::vector<std::pair<std::string, std::vector<std::string>>> passwords;
};

// Each line of a ':'-separated text (comment lines kept) as change() leaves
// its fields.
std::string EachLine(const std::string &text, const std::function<void(std::vector<std::string> &)> &change) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t colon = line.find(':', from);
      fields.push_back(line.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
    if (line.empty() || line[0] == '#') {
      out += line + "\n";
      continue;
    }
    change(fields);
    for (size_t i = 0; i < fields.size(); ++i) out += (i == 0 ? "" : ":") + fields[i];
    out += "\n";
  }
  return out;
}

// The files with what differs between two runs of the same change taken
// out: a salted hash stands as the password it opens, days and times of
// the last change as "*".
Files Comparable(Files files, const std::vector<std::string> &passwords) {
  files["/etc/shadow"] = EachLine(files["/etc/shadow"], [&](std::vector<std::string> &f) {
    if (f.size() < 3) return;
    for (const std::string &password : passwords) {
      crypt_data data{};
      const char *made = crypt_r(password.c_str(), f[1].c_str(), &data);
      if (made != nullptr && f[1] == made) f[1] = "password " + password;
    }
    f[2] = "*";
  });
  files["/usr/orva/etc/private/smbpasswd"] =
      EachLine(files["/usr/orva/etc/private/smbpasswd"], [&](std::vector<std::string> &f) {
        if (f.size() < 6) return;
        for (const std::string &password : passwords) {
          if (f[3] == NtHash(password)) f[2] = f[3] = "password " + password;
        }
        f[5] = "*";
      });
  return files;
}

const Operation kOperations[] = {
    {"user-add", {{"carol", {"Carol#pw1"}}}},
    {"user-rename", {{"alicia", {"Old#pass1"}}, {"alice", {"Old#pass1"}}}},
    {"password", {{"alice", {"Old#pass1", "New#pass2"}}}},
    {"user-delete", {{"alice", {"Old#pass1"}}}},
    {"group-rename", {}},
    {"share-dump", {}},
    {"network-backup", {{"admin", {"admin", "Admin#pw2"}}}},
    {"ftp-fixup", {{"ftp1", {"Ftp#pass1"}}}},
};

class AccountPowerLoss : public testing::TestWithParam<Operation> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim::PutAccountRoot(Template()));
    std::string smb = Template() + "/usr/orva/etc/smb.conf";
    WriteFile(smb, ReadFile(smb) +
                       "[docs]\n\tpath = /volume1/docs\n\tvalid users = alice,@staff\n\twrite list = alice,@staff\n");
    ASSERT_TRUE(Succeeded(RunCut(Template(), "prepare", "")));
  }

  std::string Template() const { return template_.path() + "/t"; }

  // A fresh copy of the prepared root, without stores (each run builds its
  // own, so that every run makes the same calls).
  std::string FreshRoot(const std::string &name) const {
    std::string root = work_.path() + "/" + name;
    fs::remove_all(root);
    fs::copy(Template(), root, fs::copy_options::recursive);
    for (const fs::directory_entry &entry : fs::directory_iterator(root + "/tmp")) {
      if (entry.path().filename() != "lock") fs::remove_all(entry.path());
    }
    return root;
  }

  TempDir template_;
  TempDir work_;
};

// The cuts of one kind to make: every one, or under the soak K drawn with
// the seed (all of them for "all").
std::vector<int> CutsOf(int total, const std::string &what) {
  std::vector<int> cuts;
  for (int n = 1; n <= total; ++n) cuts.push_back(n);
  const char *asked = std::getenv("ORVA_POWER_LOSS_CUTS");
  if (asked == nullptr || std::string(asked) == "all") return cuts;
  const char *given = std::getenv("ORVA_POWER_LOSS_SEED");
  unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261213u;
  std::mt19937 random(seed + static_cast<unsigned>(std::hash<std::string>{}(what)));
  std::shuffle(cuts.begin(), cuts.end(), random);
  cuts.resize(std::min(cuts.size(), static_cast<size_t>(std::max(std::atoi(asked), 0))));
  return cuts;
}

TEST_P(AccountPowerLoss, EveryCutEndsWhollyOldOrWhollyNew) {
  const Operation &operation = GetParam();
  std::string whole = FreshRoot("whole");
  Files before = ReadFiles(whole);
  Outcome uncut = RunCut(whole, operation.name, "");
  ASSERT_TRUE(Succeeded(uncut)) << operation.name << " fails without a cut";
  Files after = ReadFiles(whole);
  std::vector<std::string> passwords;
  for (const auto &[user, known] : operation.passwords) passwords.insert(passwords.end(), known.begin(), known.end());
  Files comparableBefore = Comparable(before, passwords), comparableAfter = Comparable(after, passwords);
  ASSERT_NE(before, after) << operation.name << " changes nothing";
  EXPECT_EQ(Leftovers(whole), std::vector<std::string>{});
  for (size_t kind = 0; kind < std::size(kKinds); ++kind) {
    std::string what = std::string(operation.name) + " " + kKinds[kind];
    std::vector<int> cuts = CutsOf(uncut.counts[kind], what);
    std::printf("%s: %zu cuts of %d calls\n", what.c_str(), cuts.size(), uncut.counts[kind]);
    for (int n : cuts) {
      std::string cut = std::string(kKinds[kind]) + ":" + std::to_string(n);
      std::string root = FreshRoot("cut");
      ASSERT_TRUE(Killed(RunCut(root, operation.name, cut))) << what << " not cut at " << n;
      ASSERT_TRUE(Succeeded(RunCut(root, "next", ""))) << what << " cut at " << n << ": the next operation failed";
      Files now = ReadFiles(root);
      Files comparable = Comparable(now, passwords);
      EXPECT_TRUE(comparable == comparableBefore || comparable == comparableAfter)
          << what << " cut at " << n << " left a mix: new " << Differing(comparable, comparableBefore) << ", old "
          << Differing(comparable, comparableAfter);
      for (const auto &[user, known] : operation.passwords) {
        EXPECT_EQ(PasswordsAgree(now, user, known), "") << what << " cut at " << n;
      }
      EXPECT_EQ(Leftovers(root), std::vector<std::string>{}) << what << " cut at " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, AccountPowerLoss, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<Operation> &param) {
                           std::string name = param.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace orva::test
