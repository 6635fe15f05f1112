// Line editing over files that users and other programs edit: setting,
// deleting and adding a line changes exactly the line the pattern picks
// (or none, leaving the file as it was), and replacing a piece of text
// gives what replacing it in the text gives; no other line is lost.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/file_line.h"

namespace {

constexpr std::string_view kAlphabet = "abcAB =#;[]\t\xC3\xA9";

using orva::fuzz::LinesWithEnds;

// The lines without their ends: what a rewrite must keep.
std::vector<std::string> Bare(std::vector<std::string> lines) {
  for (std::string &line : lines) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  int op = input.ConsumeIntegralInRange<int>(0, 3);
  int flags = input.ConsumeIntegralInRange<int>(0, 7) | (input.ConsumeBool() ? OP_MATCH_NOCASE : 0);
  std::string pattern = orva::fuzz::Word(input, kAlphabet, 0, 4);
  std::string newline = orva::fuzz::Word(input, kAlphabet, 0, 8);
  std::string text = input.ConsumeRemainingBytesAsString();
  std::erase(text, '\0');
  std::string path = orva::fuzz::FuzzFile("edit.conf", text);
  std::vector<std::string> lines = LinesWithEnds(text);

  if (op == 3) {
    if (pattern.empty()) return 0;
    std::string expected;
    size_t count = 0, at = 0;
    for (size_t hit; (hit = text.find(pattern, at)) != std::string::npos; at = hit + pattern.size(), ++count) {
      expected += text.substr(at, hit - at) + newline;
    }
    expected += text.substr(at);
    int replaced = VRELFileReplaceSubStr(path.c_str(), pattern.c_str(), newline.c_str());
    FUZZ_CHECK(replaced == static_cast<int>(count));
    FUZZ_CHECK(orva::fuzz::ReadFile(path) == expected);
    return 0;
  }

  std::vector<size_t> matching;
  for (size_t i = 0; i < lines.size(); ++i) {
    int match = VRELFileLineMatch(lines[i].c_str(), pattern.c_str(), flags & ~OP_FIND_LAST);
    if (match < 0) return 0;  // the pattern test itself fails: nothing to say
    if (match == 1) matching.push_back(i);
  }
  int result;
  std::vector<std::string> expected = Bare(lines);
  size_t target = matching.empty() ? 0 : (flags & OP_FIND_LAST) != 0 ? matching.back() : matching.front();
  if (op == 0 || op == 1) {
    result = VRELFileSetLine(path.c_str(), pattern.c_str(), op == 0 ? newline.c_str() : nullptr, flags);
    if (!matching.empty()) {
      if (op == 0) {
        expected[target] = newline;
      } else {
        expected.erase(expected.begin() + static_cast<long>(target));
      }
    }
  } else {
    bool after = input.ConsumeBool();
    result = VRELFileAddLine(path.c_str(), pattern.c_str(), newline.c_str(), flags | (after ? OP_FIND_PREFIX : 0));
    if (!matching.empty()) expected.insert(expected.begin() + static_cast<long>(target + (after ? 1 : 0)), newline);
  }
  if (result == -1 && (flags & OP_MATCH_NOCASE) != 0 && VRELFileLineMatch("", pattern.c_str(), flags) == -1) {
    FUZZ_CHECK(orva::fuzz::ReadFile(path) == text);  // the pattern cannot be upper-cased
    return 0;
  }
  FUZZ_CHECK(result == (matching.empty() ? 0 : 1));
  if (matching.empty()) {
    FUZZ_CHECK(orva::fuzz::ReadFile(path) == text);
  } else {
    FUZZ_CHECK(Bare(LinesWithEnds(orva::fuzz::ReadFile(path))) == expected);
  }
  return 0;
}
