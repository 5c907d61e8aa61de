#pragma once
// UTF-8 helpers: the program keeps every text as UTF-8 and counts characters
// (code points), never bytes, when it cuts or measures a text.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

// One decoded code point and the number of bytes it took. A malformed byte
// decodes as U+FFFD of length 1, so a walk over any byte string always advances.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

CodePoint DecodeAt(std::string_view s, std::size_t pos);
void AppendUtf8(std::string& out, char32_t cp);

// Number of characters in s.
std::size_t CharCount(std::string_view s);

// Characters start..start+count-1 of s, counted from 1 like the classic Copy;
// a start below 1 counts as 1, a range past the end is cut at the end.
std::string CopyChars(std::string_view s, long start, long count);

// The first n characters of s (Copy(s, 1, n)).
std::string FirstChars(std::string_view s, long n);

// Upper case for Portuguese text: ASCII and the Western single-byte letters
// (á -> Á, ç -> Ç, ã -> Ã, ...); everything else is left as it is.
char32_t UpperChar(char32_t c);
std::string UpperCase(std::string_view s);

}  // namespace qv::text
