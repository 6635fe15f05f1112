// ucm_from_icu SOURCE NAME OUT.ucm
//
// Writes the mapping table of ICU's converter SOURCE (any name or alias ICU
// knows, e.g. "ibm-437", "EUC-JP") as an ICU .ucm file whose converter is
// called NAME, for ICU's makeconv to compile into NAME.cnv. The code page's
// byte structure (its state table) and every mapping are read back from ICU
// itself, so no code-page table is written by hand:
//  - the state table comes from probing which byte sequences the source
//    converter decodes as complete, incomplete or illegal;
//  - round trips (|0) and fallbacks from Unicode (|1) from the converter's
//    Unicode sets;
//  - fallbacks to Unicode (|3) from decoding every complete byte sequence;
//  - the one-byte substitute of a multi-byte code page (<subchar1>) and the
//    characters written as it (|2) from what the converter substitutes.
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/icu_handles.h"

namespace {

using Bytes = std::string;
using Units = std::u16string;

using orva::icu::Converter;
using orva::icu::Set;

void Check(UErrorCode status, const std::string &what) {
  if (U_FAILURE(status)) throw std::runtime_error(what + ": " + u_errorName(status));
}

// The converter with ICU's substituting callbacks, or (stopping) with
// callbacks that stop at the first character it cannot convert.
Converter Open(const char *name, bool stopping) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &status));
  Check(status, std::string("ucnv_open ") + name);
  if (!stopping) return c;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  Check(status, "callbacks");
  return c;
}

// What a byte sequence is to the decoder.
enum class Kind { kIllegal, kComplete, kPrefix };

struct Decoded {
  Kind kind = Kind::kIllegal;
  bool assigned = false;
  Units text;
};

Decoded Decode(UConverter *c, const Bytes &bytes) {
  ucnv_resetToUnicode(c);
  UChar out[16];
  UChar *target = out;
  const char *source = bytes.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(c, &target, out + 16, &source, bytes.data() + bytes.size(), nullptr, true, &status);
  Decoded d;
  if (status == U_TRUNCATED_CHAR_FOUND) {
    d.kind = Kind::kPrefix;
  } else if (U_SUCCESS(status)) {
    // Probing stops at the first complete character, so all bytes belong to it.
    d.kind = Kind::kComplete;
    d.assigned = true;
    d.text.assign(out, target);
  } else if (status == U_INVALID_CHAR_FOUND) {
    char invalid[32];
    int8_t length = sizeof invalid;
    UErrorCode st = U_ZERO_ERROR;
    ucnv_getInvalidChars(c, invalid, &length, &st);
    if (U_SUCCESS(st) && static_cast<size_t>(length) == bytes.size()) d.kind = Kind::kComplete;
  }
  return d;
}

// One state-table node: the byte sequences that start with one prefix.
struct Node {
  Kind kind[256] = {};
  int child[256] = {};  // node index for kPrefix entries
};

struct Structure {
  std::vector<Node> nodes;                // nodes[0] is the initial state
  std::map<Bytes, Units> assigned;        // complete, mapped sequences
  bool pairs = false;                     // some sequence decodes past U+FFFF
};

// Probes the sequences under prefix into nodes[index].
void Probe(UConverter *c, const Bytes &prefix, size_t index, int maxBytes, Structure &out) {
  for (int b = 0; b < 256; ++b) {
    Bytes bytes = prefix + static_cast<char>(b);
    Decoded d = Decode(c, bytes);
    if (d.kind == Kind::kPrefix && static_cast<int>(bytes.size()) >= maxBytes) d.kind = Kind::kIllegal;
    out.nodes[index].kind[b] = d.kind;
    if (d.assigned) {
      out.assigned.emplace(bytes, d.text);
      if (d.text.size() > 1) out.pairs = true;
    }
    if (d.kind == Kind::kPrefix) {
      out.nodes.emplace_back();
      size_t child = out.nodes.size() - 1;
      out.nodes[index].child[b] = static_cast<int>(child);
      Probe(c, bytes, child, maxBytes, out);
    }
  }
}

// Merges equal nodes (same kinds, children merged alike) into states; the
// initial node stays state 0 of its own. Returns the state of every node.
std::vector<int> States(const Structure &s, std::vector<const Node *> &representative) {
  std::vector<int> state(s.nodes.size(), -1);
  std::map<std::vector<int>, int> bySignature;
  // Children always have higher indexes than their parent: number bottom-up.
  for (size_t i = s.nodes.size(); i-- > 1;) {
    std::vector<int> signature;
    for (int b = 0; b < 256; ++b) {
      const Node &n = s.nodes[i];
      signature.push_back(n.kind[b] == Kind::kPrefix ? 1000 + state[static_cast<size_t>(n.child[b])]
                                                     : static_cast<int>(n.kind[b]));
    }
    auto [it, added] = bySignature.emplace(signature, static_cast<int>(bySignature.size()) + 1);
    state[i] = it->second;
    if (added) representative.push_back(&s.nodes[i]);
  }
  state[0] = 0;
  representative.insert(representative.begin(), &s.nodes[0]);
  return state;
}

std::string Hex(int b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

std::string StateLine(const Node &n, const std::vector<int> &state, bool pairs) {
  std::string line;
  for (int b = 0; b < 256;) {
    if (n.kind[b] == Kind::kIllegal) {
      ++b;
      continue;
    }
    auto entry = [&](int x) { return n.kind[x] == Kind::kPrefix ? state[static_cast<size_t>(n.child[x])] : -1; };
    int end = b;
    while (end + 1 < 256 && n.kind[end + 1] == n.kind[b] && entry(end + 1) == entry(b)) ++end;
    if (!line.empty()) line += ", ";
    line += Hex(b);
    if (end != b) line += "-" + Hex(end);
    if (entry(b) >= 0) {
      line += ":" + std::to_string(entry(b));
    } else if (pairs) {
      line += ".p";  // results may be surrogate pairs
    }
    b = end + 1;
  }
  return line;
}

std::string UnicodeText(const Units &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    char code[16];
    std::snprintf(code, sizeof code, "<U%04X>", static_cast<unsigned>(c));
    out += code;
  }
  return out;
}

std::string ByteText(const Bytes &bytes) {
  std::string out;
  for (unsigned char b : bytes) out += "\\x" + Hex(b);
  return out;
}

Bytes Encode(UConverter *c, const Units &text, bool fallback) {
  ucnv_resetFromUnicode(c);
  ucnv_setFallback(c, fallback);
  char out[64];
  char *target = out;
  const UChar *source = text.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(c, &target, out + sizeof out, &source, text.data() + text.size(), nullptr, true, &status);
  if (U_FAILURE(status)) return {};
  return Bytes(out, target);
}

// Every code point and string of a Unicode set of the converter.
std::vector<Units> Items(UConverter *c, UConverterUnicodeSet which) {
  UErrorCode status = U_ZERO_ERROR;
  Set set(uset_openEmpty());
  ucnv_getUnicodeSet(c, set.get(), which, &status);
  Check(status, "ucnv_getUnicodeSet");
  std::vector<Units> items;
  for (int32_t i = 0, n = uset_getItemCount(set.get()); i < n; ++i) {
    UChar32 start, end;
    UChar string[32];
    status = U_ZERO_ERROR;
    int32_t length = uset_getItem(set.get(), i, &start, &end, string, 32, &status);
    Check(status, "uset_getItem");
    if (length > 0) {
      items.emplace_back(string, static_cast<size_t>(length));
      continue;
    }
    for (UChar32 cp = start; cp <= end; ++cp) {
      UChar units[2];
      int32_t at = 0;
      U16_APPEND_UNSAFE(units, at, cp);
      items.emplace_back(units, static_cast<size_t>(at));
    }
  }
  return items;
}

// A multi-byte code page's one-byte substitute: the characters the
// converter writes as one byte that is no mapping of theirs (|2), and that
// byte; ICU also decodes a one-byte error as U+001A only when it has one.
struct OneByteSubstitute {
  bool present = false;
  char byte = 0x1A;
  std::vector<Units> characters;
};

OneByteSubstitute FindOneByteSubstitute(const char *source, UConverter *c, const Node &initial) {
  OneByteSubstitute sub;
  Converter plain = Open(source, false);
  Set unmapped(uset_openEmpty());
  UErrorCode status = U_ZERO_ERROR;
  ucnv_getUnicodeSet(c, unmapped.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
  Check(status, "ucnv_getUnicodeSet");
  uset_complement(unmapped.get());
  uset_removeRange(unmapped.get(), 0xD800, 0xDFFF);
  for (int32_t r = 0, n = uset_getRangeCount(unmapped.get()); r < n; ++r) {
    UChar32 start, end;
    status = U_ZERO_ERROR;
    uset_getItem(unmapped.get(), r, &start, &end, nullptr, 0, &status);
    for (UChar32 cp = start; cp <= end; ++cp) {
      UChar units[2];
      int32_t at = 0;
      U16_APPEND_UNSAFE(units, at, cp);
      Units text(units, static_cast<size_t>(at));
      Bytes bytes = Encode(plain.get(), text, false);
      if (bytes.size() != 1) continue;
      sub.present = true;
      sub.byte = bytes[0];
      sub.characters.push_back(text);
    }
  }
  for (int b = 0; b < 256 && !sub.present; ++b) {
    if (initial.kind[b] == Kind::kPrefix) continue;
    Bytes bytes(1, static_cast<char>(b));
    if (Decode(c, bytes).assigned) continue;
    UChar out[4];
    status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(plain.get(), out, 4, bytes.data(), 1, &status);
    sub.present = U_SUCCESS(status) && length == 1 && out[0] == 0x1A;
  }
  return sub;
}

void Write(const char *source, const char *name, const char *path) {
  Converter c = Open(source, true);
  UErrorCode status = U_ZERO_ERROR;
  const char *icuName = ucnv_getName(c.get(), &status);
  Check(status, "ucnv_getName");
  int maxBytes = ucnv_getMaxCharSize(c.get());
  int minBytes = ucnv_getMinCharSize(c.get());
  char sub[8];
  int8_t subLength = sizeof sub;
  ucnv_getSubstChars(c.get(), sub, &subLength, &status);
  Check(status, "ucnv_getSubstChars");

  Structure structure;
  structure.nodes.emplace_back();
  Probe(c.get(), {}, 0, maxBytes, structure);
  std::vector<const Node *> representative;
  std::vector<int> state = States(structure, representative);

  // (bytes, text, precision) lines, ordered as makeconv expects none.
  std::vector<std::string> lines;
  std::map<Bytes, Units> roundTrip;
  for (const Units &text : Items(c.get(), UCNV_ROUNDTRIP_SET)) {
    Bytes bytes = Encode(c.get(), text, false);
    if (bytes.empty()) throw std::runtime_error("round-trip item without bytes");
    roundTrip.emplace(bytes, text);
    lines.push_back(UnicodeText(text) + " " + ByteText(bytes) + " |0");
  }
  std::map<Units, bool> inRoundTrip;
  for (const auto &[bytes, text] : roundTrip) inRoundTrip[text] = true;
  for (const Units &text : Items(c.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET)) {
    if (inRoundTrip.count(text)) continue;
    Bytes bytes = Encode(c.get(), text, true);
    if (bytes.empty()) throw std::runtime_error("fallback item without bytes");
    lines.push_back(UnicodeText(text) + " " + ByteText(bytes) + " |1");
  }
  OneByteSubstitute sub1;
  if (maxBytes > 1 && subLength > 1) sub1 = FindOneByteSubstitute(source, c.get(), structure.nodes[0]);
  for (const Units &text : sub1.characters) {
    lines.push_back(UnicodeText(text) + " " + ByteText(Bytes(1, sub1.byte)) + " |2");
  }
  for (const auto &[bytes, text] : structure.assigned) {
    auto it = roundTrip.find(bytes);
    if (it != roundTrip.end()) {
      if (it->second != text) throw std::runtime_error("sequence decodes unlike its round trip");
      continue;
    }
    lines.push_back(UnicodeText(text) + " " + ByteText(bytes) + " |3");
  }

  FILE *out = std::fopen(path, "w");
  if (out == nullptr) throw std::runtime_error(std::string("cannot write ") + path);
  std::fprintf(out, "# Generated from ICU's converter %s (%s); do not edit.\n", icuName, source);
  std::fprintf(out, "<code_set_name>               \"%s\"\n", name);
  std::fprintf(out, "<mb_cur_max>                  %d\n", maxBytes);
  std::fprintf(out, "<mb_cur_min>                  %d\n", minBytes);
  std::fprintf(out, "<uconv_class>                 \"%s\"\n", maxBytes == 1 ? "SBCS" : "MBCS");
  std::fprintf(out, "<subchar>                     %s\n", ByteText(Bytes(sub, static_cast<size_t>(subLength))).c_str());
  if (sub1.present) std::fprintf(out, "<subchar1>                    %s\n", ByteText(Bytes(1, sub1.byte)).c_str());
  for (const Node *n : representative) {
    std::fprintf(out, "<icu:state>                   %s\n", StateLine(*n, state, structure.pairs).c_str());
  }
  std::fprintf(out, "CHARMAP\n");
  for (const std::string &line : lines) std::fprintf(out, "%s\n", line.c_str());
  std::fprintf(out, "END CHARMAP\n");
  if (std::fclose(out) != 0) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOURCE NAME OUT.ucm\n", argv[0]);
    return 2;
  }
  try {
    Write(argv[1], argv[2], argv[3]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], e.what());
    (void)std::remove(argv[3]);
    return 1;
  }
  return 0;
}
