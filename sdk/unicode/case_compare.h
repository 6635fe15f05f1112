// The two ways VRELUnicodeUTF8StrCaseCmp() reaches its answer: the full
// one (UTF-16, upper-casing, the collator) for any text, and a table of
// printable ASCII in the collator's own order, built from the collator at
// first use, for names made only of such bytes. Both give the same answer
// on every input the table takes; tests and the fuzz target hold them to it.
#pragma once

namespace orva::unicode {

// The full comparison: 0 with result -1, 0 or 1, or the error code.
[[nodiscard]] int CompareByCollation(const char *a, const char *b, int &result);

// The table's comparison: true with result -1, 0 or 1 when both texts are
// printable ASCII the table ranks, false (result untouched) otherwise.
[[nodiscard]] bool CompareRankedAscii(const char *a, const char *b, int &result);

}  // namespace orva::unicode
