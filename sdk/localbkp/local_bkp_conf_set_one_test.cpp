#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "orva/err.h"
#include "orva/localbkp.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::WriteFile;

ORVALOCALBKPCONF Task(const char *name, int type = LOCALBKP_DEST_USB) {
  ORVALOCALBKPCONF task{};
  task.destType = type;
  task.szName = name;
  task.szDestId = "20080115123045-1";
  task.szDestShare = "usbshare1";
  task.szBkpShares = "public,Finance";
  task.szLastBkpTime = nullptr;
  task.szLastBkpResult = nullptr;
  return task;
}

// A task's section, its keys in the order of the string hash that carries
// them.
std::string Section(const std::string &name, const std::string &type) {
  return "[" + name +
         "]\n\tlast_bkp_time=\"\"\n\tdest_id=\"20080115123045-1\"\n\tdest_share=\"usbshare1\"\n"
         "\tlast_bkp_result=\"\"\n\tbkp_shares=\"public,Finance\"\n\tdest_type=\"" +
         type + "\"\n";
}

mode_t ModeOf(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class LocalBkpConf : public ::testing::Test {
 protected:
  LocalBkpConf() { orva::test::MakeDirs(root_.At("/etc")); }
  std::string File() const { return root_.At(SZF_LOCALBKP_CONF); }
  orva::test::TestRoot root_;
};

// A new task goes to the end of the file, which is made (0644) for the
// first one; every destination type has its name, an unknown one none;
// null strings are empty values.
TEST_F(LocalBkpConf, NewTasksAreAppended) {
  const struct {
    int type;
    const char *name;
  } types[] = {{0, "internal"}, {1, "usb"}, {2, "esata"}, {3, "usbbkp"}, {4, "esatabkp"}, {7, ""}, {-1, ""}};
  std::string expected;
  for (const auto &type : types) {
    std::string name = "task" + std::to_string(type.type);
    ORVALOCALBKPCONF task = Task(name.c_str(), type.type);
    ASSERT_EQ(ORVALocalBkpConfSetOne(nullptr, &task), 0) << name;
    expected += (expected.empty() ? "\n" : "") + Section(name, type.name);
  }
  EXPECT_EQ(ReadFile(File()), expected);
  EXPECT_EQ(ModeOf(File()), 0644u);
}

// Replacing a task keeps its other keys and may rename it; an old name
// that names no task adds one. A file's mode stays.
TEST_F(LocalBkpConf, ExistingTasksAreReplacedInPlace) {
  WriteFile(File(), "[a]\n\tdest_type=\"usb\"\n\tretention=\"3\"\n[b]\n\tdest_type=\"esata\"\n");
  ASSERT_EQ(chmod(File().c_str(), 0600), 0);
  ORVALOCALBKPCONF renamed = Task("a2", LOCALBKP_DEST_INTERNAL);
  ASSERT_EQ(ORVALocalBkpConfSetOne("a", &renamed), 0);
  ORVALOCALBKPCONF same = Task("b", LOCALBKP_DEST_ESATABKP);
  ASSERT_EQ(ORVALocalBkpConfSetOne("b", &same), 0);
  ORVALOCALBKPCONF absent = Task("c");
  ASSERT_EQ(ORVALocalBkpConfSetOne("gone", &absent), 0);
  std::string text = ReadFile(File());
  EXPECT_NE(text.find("[a2]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tretention=\"3\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tdest_type=\"internal\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[a]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tbkp_shares=\"public,Finance\"\n\tdest_type=\"esatabkp\"\n[c]\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - Section("c", "usb").size()), Section("c", "usb"));
  EXPECT_EQ(ModeOf(File()), 0600u);
}

// Refused before anything is written: no record, names that cannot head a
// section, values that would break the file, and a name another task has
// (added, or renamed onto).
TEST_F(LocalBkpConf, BadTasksAndTakenNamesChangeNothing) {
  const std::string before = "[a]\n\tdest_type=\"usb\"\n[b]\n\tdest_type=\"usb\"\n";
  WriteFile(File(), before);
  EXPECT_EQ(ORVALocalBkpConfSetOne(nullptr, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  const struct {
    const char *name;
    const char *oldName;
    const char *taskName;
    const char *shares;
  } rows[] = {
      {"no name", nullptr, nullptr, "x"},
      {"an empty name", nullptr, "", "x"},
      {"a bracket in the name", nullptr, "a]b", "x"},
      {"a line break in the name", nullptr, "a\nb", "x"},
      {"a line break in a value", nullptr, "c", "public\n[evil]"},
      {"a carriage return in a value", nullptr, "c", "public\r"},
      {"a new task with a taken name", nullptr, "a", "x"},
      {"a rename onto a taken name", "a", "b", "x"},
  };
  for (const auto &row : rows) {
    ORVALOCALBKPCONF task = Task(row.taskName);
    task.szBkpShares = row.shares;
    EXPECT_EQ(ORVALocalBkpConfSetOne(row.oldName, &task), -1) << row.name;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << row.name;
    EXPECT_EQ(ReadFile(File()), before) << row.name;
  }
  // A file that cannot be read is no file without the name.
  orva::test::RemoveTree(File());
  orva::test::MakeDirs(File());
  ORVALOCALBKPCONF task = Task("c");
  EXPECT_EQ(ORVALocalBkpConfSetOne(nullptr, &task), -1);
  EXPECT_FALSE(FileExists(File() + "/c"));
}

}  // namespace
