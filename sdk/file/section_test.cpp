/*
 * Checks the public section calls against a real file "conf" in a fresh temporary folder, one per
 * test. The calls covered are header detection and matching, reading a section into a hash,
 * appending, replacing, renaming and removing, and refusing bad names, keys, values and nulls.
 * Each fixture starts with an empty hash and frees it when the test ends. The tests compare
 * returned counts, the exact file text afterwards, and the file's inode. A changed inode means the
 * file was replaced by a full copy; an unchanged one means it was left alone.
 */
#include "orva/file_section.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/hash.h"
#include "support/test_root.h"

namespace {

using orva::test::InodeOf;
using orva::test::ReadFile;
using orva::test::WriteFile;

// Format for writing entries: each entry is a tab, the key, "=" and the quoted value. For key k
// and value v this gives "\tk=\"v\"\n", which the expected file texts below rely on.
constexpr const char *kTabbed = "\t%s=\"%s\"\n";

// Reads the hash's storage directly. A slot whose key offset is 0 is empty. Keys and values are
// byte offsets from the start of the hash block. Collecting them into a std::map makes comparisons
// independent of slot order.
std::map<std::string, std::string> Entries(const VRELSzHash *hash) {
  std::map<std::string, std::string> entries;
  for (int i = 0; i < hash->slots; ++i) {
    if (hash->slot[i].key == 0) continue;
    const char *base = reinterpret_cast<const char *>(hash);
    entries[base + hash->slot[i].key] = base + hash->slot[i].value;
  }
  return entries;
}

class SectionFile : public testing::Test {
 protected:
  // The hash is freed here because GetSection and VRELSzHashSetValue may have replaced the one
  // allocated at construction.
  ~SectionFile() override { VRELSzHashFree(hash_); }
  const char *path() const { return path_.c_str(); }
  // A failing ASSERT here returns only from this helper, so the test itself goes on.
  void Set(const char *key, const char *value) { ASSERT_GE(VRELSzHashSetValue(&hash_, key, value), 0); }

  orva::test::TempDir dir_;
  // This relies on dir_ being declared above path_, because members are initialised in declaration
  // order.
  std::string path_ = dir_.path() + "/conf";
  VRELSzHash *hash_ = VRELSzHashAlloc(0);
};

TEST(SectionLine, HeaderIsABracketedLineAndNamesItsExactName) {
  struct Case {
    const char *line;
    int header;
    const char *name;  // a name it must match, or NULL
  } cases[] = {
      {"[global]\n", 1, "global"},  {"[global]  \t\r\n", 1, "global"}, {"[]\n", 1, ""},
      {"[global]", 1, "global"},    {"[ global ]\n", 1, nullptr},      {"[a] x\n", 0, nullptr},
      {" [a]\n", 0, nullptr},       {"[\n", 0, nullptr},               {"]\n", 0, nullptr},
      {"[a]]\n", 1, nullptr},       {"[a]b]\n", 1, nullptr},           {"\n", 0, nullptr},
  };
  // Every case is also matched against "glob" and "a", so no case line may name either exactly.
  // "[a]]\n" fails for "a" because "]" is left over after the closing bracket.
  for (const Case &c : cases) {
    int length = static_cast<int>(std::strlen(c.line));
    EXPECT_EQ(VRELFileIsSectionLine(c.line, length), c.header) << c.line;
    if (c.name != nullptr) {
      EXPECT_EQ(VRELFileMatchSection(c.line, length, c.name), 1) << c.line;
    }
    EXPECT_EQ(VRELFileMatchSection(c.line, length, "glob"), 0) << c.line;
    EXPECT_EQ(VRELFileMatchSection(c.line, length, "a"), 0) << c.line;
  }
  // A length of 2 passes only "[a", which has no closing bracket.
  EXPECT_EQ(VRELFileMatchSection("[a]\n", 2, "a"), 0);  // only length bytes count
  // Asked whether a null line is a header, the call answers 0 without setting an error. Matching a
  // null line or a null name instead gives -1 with ERR_BAD_PARAMETERS.
  EXPECT_EQ(VRELFileIsSectionLine(nullptr, 3), 0);
  EXPECT_EQ(VRELFileMatchSection(nullptr, 3, "a"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileMatchSection("[a]", 3, nullptr), -1);
}

TEST_F(SectionFile, GetSectionReadsTheBodyUpToTheNextHeader) {
  struct Case {
    const char *what;
    const char *content;
    const char *name;
    std::map<std::string, std::string> entries;
  } cases[] = {
      {"second of two", "[a]\nx=1\n[b]\ny=2\n", "b", {{"y", "2"}}},
      {"trimming", "[s]\nk =  v w \nk2=\nnovalue\n\tq = \"a b\"\n", "s", {{"k", "v w"}, {"k2", ""}, {"q", "a b"}}},
      {"value holding =", "[s]\nk=a=b\n", "s", {{"k", "a=b"}}},
      {"later line wins", "[s]\nk=1\nk=2\n", "s", {{"k", "2"}}},
      {"comments with = are entries", "[s]\n# c = 1\n;d\n", "s", {{"# c", "1"}}},
      {"no empty keys", "[s]\n=1\n", "s", {}},
      // «[x] y» is no header: the section goes on past it.
      {"bracketed body line", "[s]\na=1\n[x] y\nb=2\n[t]\nc=3\n", "s", {{"a", "1"}, {"b", "2"}}},
      {"first of duplicates", "[s]\na=1\n[t]\n[s]\nb=2\n", "s", {{"a", "1"}}},
      {"header with trailing blanks", "[s]  \r\na=1\r\n", "s", {{"a", "1"}}},
      {"unterminated last line", "[s]\na=1", "s", {{"a", "1"}}},
  };
  for (const Case &c : cases) {
    WriteFile(path_, c.content);
    // Each case starts from an empty hash, so the returned count equals the number of expected
    // entries.
    VRELSzHashClear(hash_);
    EXPECT_EQ(VRELFileGetSection(path(), c.name, &hash_), static_cast<int>(c.entries.size())) << c.what;
    EXPECT_EQ(Entries(hash_), c.entries) << c.what;
  }
}

TEST_F(SectionFile, GetSectionAddsToTheHashAndFindsNothingQuietly) {
  WriteFile(path_, "[a]\nx=1\n[b]\ny=2\n");
  Set("y", "old");
  Set("z", "kept");
  // The count is 2 even though the section holds one entry, because "z" was already in the hash
  // and stays there.
  EXPECT_EQ(VRELFileGetSection(path(), "b", &hash_), 2);
  EXPECT_EQ(Entries(hash_), (std::map<std::string, std::string>{{"y", "2"}, {"z", "kept"}}));
  // A section that is not found must leave this earlier error untouched.
  VRELErrSet(ERR_IO, "earlier", 1);
  EXPECT_EQ(VRELFileGetSection(path(), "c", &hash_), 2);
  EXPECT_EQ(VRELErrGet(), ERR_IO);

  std::string missing = dir_.path() + "/missing";
  EXPECT_EQ(VRELFileGetSection(missing.c_str(), "a", &hash_), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  // The folder itself opens but cannot be read, which gives ERR_READ_FAILED rather than
  // ERR_OPEN_FAILED.
  EXPECT_EQ(VRELFileGetSection(dir_.path().c_str(), "a", &hash_), -1);
  EXPECT_EQ(VRELErrGet(), ERR_READ_FAILED);
  // A hash pointer that points to null is refused, because the read adds to an existing hash.
  VRELSzHash *none = nullptr;
  EXPECT_EQ(VRELFileGetSection(path(), "a", &none), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  // A ']' in the name is refused before the file is opened.
  EXPECT_EQ(VRELFileGetSection(path(), "a]", &hash_), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(SectionFile, AddSectionAppendsOnItsOwnLine) {
  Set("k", "v");
  struct Case {
    const char *before;
    const char *after;
  } cases[] = {
      {"[a]\nx=1\n", "[a]\nx=1\n[new]\n\tk=\"v\"\n"},
      {"[a]\nx=1", "[a]\nx=1\n[new]\n\tk=\"v\"\n"},
      {"", "\n[new]\n\tk=\"v\"\n"},
      {"[new] x\n", "[new] x\n[new]\n\tk=\"v\"\n"},
  };
  for (const Case &c : cases) {
    WriteFile(path_, c.before);
    ino_t before = InodeOf(path_);
    EXPECT_EQ(ErrVRELFileAddSection(path(), "new", hash_, kTabbed), 1) << c.before;
    EXPECT_EQ(ReadFile(path_), c.after) << c.before;
    // After each append the inode must differ, showing that a full copy replaced the file.
    EXPECT_NE(InodeOf(path_), before) << "a complete copy replaces the file";
  }
}

// An existing "[new]" header, even one with trailing blanks, makes the add return 0 and leave both
// the bytes and the inode unchanged.
TEST_F(SectionFile, AddSectionLeavesAFileWithTheSectionByteForByte) {
  const char *content = "[a]\nx=1\n[new]  \n";
  WriteFile(path_, content);
  ino_t before = InodeOf(path_);
  Set("k", "v");
  EXPECT_EQ(ErrVRELFileAddSection(path(), "new", hash_, nullptr), 0);
  EXPECT_EQ(ReadFile(path_), content);
  EXPECT_EQ(InodeOf(path_), before);

  std::string missing = dir_.path() + "/missing";
  EXPECT_EQ(ErrVRELFileAddSection(missing.c_str(), "new", hash_, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  // A failed open must not create the file.
  EXPECT_FALSE(orva::test::FileExists(missing));
}

TEST_F(SectionFile, SetSectionReplacesEverySectionOfTheName) {
  Set("k", "v");
  struct Case {
    const char *what;
    const char *before;
    const char *name;
    const char *newname;
    const char *after;
  } cases[] = {
      {"rename", "[a]\nx=1\n[b]\ny=2\n", "a", "z", "[z]\n\tk=\"v\"\n[b]\ny=2\n"},
      {"keep the name", "[a]\nx=1\n[b]\ny=2\n", "b", nullptr, "[a]\nx=1\n[b]\n\tk=\"v\"\n"},
      {"comments stay after the entries, blank lines go", "[a]\nx=1\n# keep\n;too\n\n[b]\n", "a", nullptr,
       "[a]\n\tk=\"v\"\n# keep\n;too\n[b]\n"},
      {"both of two", "[a]\nx=1\n[b]\n[a]\ny=2\n", "a", nullptr, "[a]\n\tk=\"v\"\n[b]\n[a]\n\tk=\"v\"\n"},
      {"a bracketed body line is body", "[a]\nx=1\n[x] y\nw=3\n[b]\n", "a", nullptr, "[a]\n\tk=\"v\"\n[b]\n"},
      {"unterminated last header", "x=0\n[a]", "a", nullptr, "x=0\n[a]\n\tk=\"v\"\n"},
  };
  for (const Case &c : cases) {
    WriteFile(path_, c.before);
    // Each replacement returns 1. The expected texts show that a bracketed body line such as "[x]
    // y" goes with its section.
    EXPECT_EQ(ErrVRELFileSetSection(path(), c.name, c.newname, hash_, kTabbed), 1) << c.what;
    EXPECT_EQ(ReadFile(path_), c.after) << c.what;
  }
}

// With one rule for where a section ends, what a read gives back and a
// rewrite then writes keeps every entry, whatever lines the body holds.
TEST_F(SectionFile, ReadThenRewriteKeepsEveryEntry) {
  // The body holds "[x] y" between two entries. The read and the rewrite must agree that it does
  // not end the section, otherwise "b" would be lost or left behind.
  WriteFile(path_, "[job]\n\ta=\"1\"\n[x] y\n\tb=\"2\"\n[next]\nc=3\n");
  ASSERT_EQ(VRELFileGetSection(path(), "job", &hash_), 2);
  Set("a", "changed");
  ASSERT_EQ(ErrVRELFileSetSection(path(), "job", nullptr, hash_, kTabbed), 1);
  VRELSzHash *back = VRELSzHashAlloc(0);
  EXPECT_EQ(VRELFileGetSection(path(), "job", &back), 2);
  EXPECT_EQ(Entries(back), (std::map<std::string, std::string>{{"a", "changed"}, {"b", "2"}}));
  VRELSzHashFree(back);
  // The section after the rewritten one must survive unchanged.
  EXPECT_NE(ReadFile(path_).find("[next]\nc=3\n"), std::string::npos);
}

TEST_F(SectionFile, ModifySectionRemovesOrFindsNothing) {
  WriteFile(path_, "[a]\nx=1\n#c\n[b]\ny=2\n[a]\nz=3\n");
  // Both "[a]" sections go with their entries, but the comment "#c" stays.
  EXPECT_EQ(VRELFileModifySection(path(), "a", nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(ReadFile(path_), "#c\n[b]\ny=2\n");
  // The inode is kept to prove that the calls which find nothing do not rewrite the file.
  ino_t before = InodeOf(path_);
  EXPECT_EQ(VRELFileModifySection(path(), "a", nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(ErrVRELFileSetSection(path(), "zz", nullptr, hash_, nullptr), 0);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(InodeOf(path_), before);
  // Mode 1 with a null hash renames "[b]" to "[c]" and writes no entries.
  EXPECT_EQ(VRELFileModifySection(path(), "b", "c", nullptr, 1, nullptr), 1);  // a header alone
  EXPECT_EQ(ReadFile(path_), "#c\n[c]\n");
}

// Names, keys and values that would add a line, a key or a section of their
// own to a file that a root daemon reads are refused; the file stays as it is.
TEST_F(SectionFile, InjectingNamesKeysAndValuesAreRefused) {
  const char *content = "[a]\nx=1\n";
  struct Case {
    const char *what;
    const char *name;
    const char *newname;
    const char *key;
    const char *value;
  } cases[] = {
      {"name with a newline", "a\n[evil", nullptr, "k", "v"},
      {"name with a bracket", "a]", nullptr, "k", "v"},
      {"new name with a CR", "a", "z\r", "k", "v"},
      {"new name with a newline", "a", "z\n[evil]", "k", "v"},
      {"key with a newline", "a", nullptr, "k\n[evil]\nx", "v"},
      {"key with a bracket", "a", nullptr, "k]", "v"},
      {"value with a newline", "a", nullptr, "k", "v\npath=/"},
      {"value with a CR", "a", nullptr, "k", "v\rpath=/"},
      {"entry reading as a header", "a", nullptr, "[evil", "x]"},
  };
  // The hash holds exactly one bad entry each time. Both Set and Add must refuse it before the
  // file or the folder changes.
  for (const Case &c : cases) {
    WriteFile(path_, content);
    VRELSzHashClear(hash_);
    Set(c.key, c.value);
    EXPECT_EQ(ErrVRELFileSetSection(path(), c.name, c.newname, hash_, nullptr), -1) << c.what;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << c.what;
    if (c.newname == nullptr) {
      // Adding "a" would only find the existing section and return 0, so another name is used to
      // reach the writing path.
      const char *added = std::strcmp(c.name, "a") == 0 ? "new" : c.name;  // "a" exists already
      EXPECT_EQ(ErrVRELFileAddSection(path(), added, hash_, nullptr), -1) << c.what;
      EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << c.what;
    }
    EXPECT_EQ(ReadFile(path_), content) << c.what;
    // The folder must hold only "conf": a refused call may not leave a temporary copy behind.
    EXPECT_EQ(orva::test::FolderEntries(dir_.path()), std::vector<std::string>{"conf"}) << c.what;
  }
}

TEST_F(SectionFile, RefusesNullArguments) {
  WriteFile(path_, "[a]\n");
  EXPECT_EQ(ErrVRELFileAddSection(nullptr, "a", hash_, nullptr), -1);
  EXPECT_EQ(ErrVRELFileAddSection(path(), nullptr, hash_, nullptr), -1);
  EXPECT_EQ(ErrVRELFileAddSection(path(), "a", nullptr, nullptr), -1);
  EXPECT_EQ(ErrVRELFileSetSection(path(), "a", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(VRELFileModifySection(nullptr, "a", nullptr, nullptr, 1, nullptr), -1);
  EXPECT_EQ(VRELFileModifySection(path(), nullptr, nullptr, nullptr, 1, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  // None of the refused calls may change the file.
  EXPECT_EQ(ReadFile(path_), "[a]\n");
}

}  // namespace
