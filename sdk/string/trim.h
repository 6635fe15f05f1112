// White space and one pair of enclosing double quotes trimmed from a text,
// which ends at its first NUL as a C string would.
#pragma once

#include <string_view>

namespace orva::str {

inline std::string_view Trimmed(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace orva::str
