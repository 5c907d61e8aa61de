#include "Cp1252.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "Utf8.h"

namespace qv::text {

namespace {

// Code points of the bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// How many bytes from `p` on are ASCII, eight at a time while it lasts.
std::size_t AsciiPrefix(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

}  // namespace

char ByteOfChar(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

char32_t CharOfByte(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kHighControls[b - 0x80];
  return b;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char b : bytes) AppendUtf8(out, CharOfByte(static_cast<unsigned char>(b)));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  AppendCp1252(out, utf8);
  return out;
}

void AppendCp1252(std::string& out, std::string_view utf8) {
  const std::size_t start = out.size();
  out.resize(start + utf8.size());  // one byte per character: never longer than the UTF-8
  char* o = out.data() + start;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t ascii = AsciiPrefix(utf8.data() + pos, utf8.size() - pos);
    std::memcpy(o, utf8.data() + pos, ascii);
    o += ascii;
    pos += ascii;
    if (pos == utf8.size()) break;
    const CodePoint cp = DecodeAt(utf8, pos);
    *o++ = ByteOfChar(cp.value);  // U+FFFD (also a malformed byte) is not in the page: "?"
    pos += cp.length;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

bool FitsCp1252(std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const CodePoint cp = DecodeAt(utf8, pos);
    if (cp.value != U'?' && ByteOfChar(cp.value) == '?') return false;
    pos += cp.length;
  }
  return true;
}

}  // namespace qv::text
