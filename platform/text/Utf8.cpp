/*
 * Decodes, measures, cuts and upper-cases UTF-8 text one code point at a time. DecodeAt is the
 * single decoder; CharCount, CopyChars and UpperCase walk a string by the length it reports.
 * Malformed input never stops a walk, because each bad byte decodes as U+FFFD of length 1.
 * UpperCase re-encodes each changed code point through AppendUtf8.
 */
#include "Utf8.h"

namespace qv::text {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Smallest code point each sequence length may carry (rejects overlong forms).
constexpr char32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

// Requires pos < s.size(). The lead byte fixes the sequence length and its own payload bits; each
// continuation byte then adds six bits.
CodePoint DecodeAt(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    // A stray continuation byte, or a lead byte from 0xF8 to 0xFF, starts no valid sequence.
    return {kReplacementChar, 1};
  }
  // A sequence cut off by the end of the text is malformed; only its lead byte is consumed.
  if (pos + length > s.size()) return {kReplacementChar, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (!IsContinuation(b)) return {kReplacementChar, 1};
    value = (value << 6) | (b & 0x3F);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // Overlong forms are rejected: C0 80 decodes to 0, below the 0x80 minimum for two bytes.
  // Surrogates are rejected too: ED A0 80 gives 0xD800.
  if (value < kMinForLength[length] || value > 0x10FFFF || surrogate) return {kReplacementChar, 1};
  return {value, length};
}

// Example: U+00E7 (ç) is below 0x800, giving 0xC0|0x03 = C3 and 0x80|0x27 = A7.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t CharCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += DecodeAt(s, pos).length) ++count;
  return count;
}

// "ação" with start 2 and count 2 skips the 1-byte "a", then takes the 2-byte "ç" and "ã",
// returning "çã".
std::string CopyChars(std::string_view s, long start, long count) {
  if (start < 1) start = 1;
  if (count <= 0) return {};
  std::size_t pos = 0;
  // A start past the end leaves pos at the end, so the result is "".
  for (long skipped = 1; skipped < start && pos < s.size(); ++skipped) pos += DecodeAt(s, pos).length;
  const std::size_t begin = pos;
  for (long taken = 0; taken < count && pos < s.size(); ++taken) pos += DecodeAt(s, pos).length;
  return std::string(s.substr(begin, pos - begin));
}

std::string FirstChars(std::string_view s, long n) { return CopyChars(s, 1, n); }

char32_t UpperChar(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  // Latin-1 lower-case letters sit 0x20 above their capitals (0xE7 ç becomes 0xC7 Ç). ß at 0xDF
  // lies outside this range and stays as it is.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à..þ except ÷
  switch (c) {
    case 0xFF: return 0x178;   // ÿ -> Ÿ
    case 0x161: return 0x160;  // š -> Š
    case 0x153: return 0x152;  // œ -> Œ
    case 0x17E: return 0x17D;  // ž -> Ž
    default: return c;
  }
}

std::string UpperCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const CodePoint cp = DecodeAt(s, pos);
    // Only the malformed-byte marker has length 1. A real U+FFFD in the text takes 3 bytes and is
    // re-encoded.
    if (cp.value == kReplacementChar && cp.length == 1) {
      out += s[pos];  // keep a malformed byte untouched
    } else {
      AppendUtf8(out, UpperChar(cp.value));
    }
    pos += cp.length;
  }
  return out;
}

}  // namespace qv::text
