/*
 * Cleans and cuts UTF-8 text byte by byte. Accent folding and sign removal run each table entry
 * through ReplaceAll in turn, rewriting the whole string once per entry. The other helpers stand
 * alone: digit filtering, field extraction by separator, trimming of ASCII blanks and an
 * ASCII-only case-blind comparison.
 */
#include "TextHelpers.h"

#include <algorithm>
#include <array>
#include <utility>


namespace qv::text {

namespace {

// In this order; capital U with accents also becomes lower-case "u".
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> kAccents = {{
    {"á", "a"}, {"à", "a"}, {"ã", "a"}, {"â", "a"}, {"ä", "a"},
    {"Á", "A"}, {"À", "A"}, {"Ã", "A"}, {"Â", "A"}, {"Ä", "A"},
    {"é", "e"}, {"è", "e"}, {"É", "E"}, {"È", "E"},
    {"í", "i"}, {"ì", "i"}, {"Í", "I"}, {"Ì", "I"},
    {"ó", "o"}, {"ò", "o"}, {"ö", "o"}, {"õ", "o"}, {"ô", "o"},
    {"Ó", "O"}, {"Ò", "O"}, {"Ö", "O"}, {"Õ", "O"}, {"Ô", "O"},
    {"ú", "u"}, {"ù", "u"}, {"ü", "u"}, {"Ú", "u"}, {"Ù", "u"}, {"Ü", "u"},
    {"ç", "c"}, {"Ç", "C"}, {"ñ", "n"}, {"Ñ", "N"},
}};

// Removed only when aLimExt is set, each entry in one ReplaceAll pass after the accents are
// folded.
constexpr std::array<std::string_view, 48> kSigns = {
    "<", ">", "!", "@", "#", "$", "%", "¨", "&", "*", "(", ")", "_", "+", "=", "{",
    "}", "[", "]", "?", ";", ":", ",", "|", "*", "\"", "~", "^", "´", "`", "¨", "æ",
    "Æ", "ø", "£", "Ø", "ƒ", "ª", "º", "¿", "®", "½", "¼", "ß", "µ", "þ", "ý", "Ý"};

}  // namespace

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position, and with an empty replacement the search would
  // never advance, so the text comes back unchanged.
  if (from.empty()) return s;
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again: "aa" with "a" to "aa" gives "aaaa" and stops.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Bytes of multi-byte UTF-8 characters are all 0x80 or above and never match, so "1.234-5 ç" gives
// "12345".
std::string LimpaCaracter(std::string_view Valor) {
  std::string digits;
  for (const char c : Valor) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// Each turn drops one field and its separator: "A|B|C|" at 2 drops "A|" and "B|", then returns
// "C". A negative position skips the loop and returns "".
std::string ExtrairRegistro(std::string_view pTexto, int pPosicao, std::string_view pCaracter) {
  std::string_view rest = pTexto;
  for (int i = 0; i <= pPosicao; ++i) {
    const auto at = rest.find(pCaracter);
    if (at == std::string_view::npos) return {};
    if (i == pPosicao) return std::string(rest.substr(0, at));
    rest.remove_prefix(at + pCaracter.size());
  }
  return {};
}

std::string TrocaCaracterEspecial(std::string_view aTexto, bool aLimExt) {
  std::string s(aTexto);
  for (const auto& [from, to] : kAccents) s = ReplaceAll(std::move(s), from, to);
  if (aLimExt) {
    for (const auto sign : kSigns) s = ReplaceAll(std::move(s), sign, "");
  }
  return s;
}

std::string_view TrimmedView(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Trim(std::string_view s) { return std::string(TrimmedView(s)); }

bool SameLetters(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded; UTF-8 accented letters must match byte for byte.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace qv::text
