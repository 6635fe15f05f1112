// The line reader hands back every byte of a file as lines, whatever falls
// on the boundaries of what it reads ahead, each line followed by a NUL.
#include "file/line_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_root.h"

namespace {

struct Case {
  const char *what;
  std::string content;
};

std::vector<Case> Cases() {
  constexpr size_t kPiece = 65536;  // what the reader reads ahead at a time
  return {
      {"empty file", ""},
      {"one line without its newline", "key=value"},
      {"empty lines only", "\n\n\n"},
      {"a newline as the last byte of a piece", std::string(kPiece - 1, 'a') + "\nnext\n"},
      {"a newline as the first byte of the next piece", std::string(kPiece, 'b') + "\nnext"},
      {"a line three pieces long", "first\n" + std::string(3 * kPiece + 17, 'c') + "\nlast\n"},
      {"many short lines across pieces", [] {
         std::string text;
         for (int i = 0; text.size() < 3 * kPiece; ++i) text += "\tkey" + std::to_string(i) + "=\"v\"\n";
         return text;
       }()},
      {"a NUL byte inside a line", std::string("a\0b\nc\n", 6)},
  };
}

TEST(LineReader, EveryByteComesBackAsLinesEachFollowedByANul) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    orva::test::TempDir dir;
    const std::string path = dir.path() + "/file";
    orva::test::WriteFile(path, c.content);
    orva::file::File in = orva::file::OpenForReading(path.c_str());
    ASSERT_TRUE(in);
    orva::file::LineReader reader(in.get());
    std::string joined;
    std::string_view line;
    std::vector<std::string> lines;
    while (reader.Next(&line)) {
      EXPECT_EQ(line.data()[line.size()], '\0');
      // A newline only ends a line; only the last may lack one.
      if (line.find('\n') != std::string_view::npos) {
        EXPECT_EQ(line.find('\n'), line.size() - 1);
      }
      lines.emplace_back(line);
      joined.append(line);
    }
    EXPECT_FALSE(reader.StoppedEarly());
    EXPECT_EQ(joined, c.content);
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].back(), '\n') << "line " << i;
  }
}

}  // namespace
