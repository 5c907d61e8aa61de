#pragma once
// Windows-1252, the single-byte code page of the ERP database and of the
// files exchanged with the mobile app.
#include <string>
#include <string_view>

namespace qv::text {

// Every byte has a character: the five holes of the table (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 controls of the same value, as Windows does.
std::string Cp1252ToUtf8(std::string_view bytes);

// The character of one byte of the page.
char32_t CharOfByte(unsigned char byte);

// A character outside the code page (or a malformed UTF-8 byte) becomes "?".
std::string Utf8ToCp1252(std::string_view utf8);
// The same bytes appended to `out`: runs of ASCII are copied as they stand.
void AppendCp1252(std::string& out, std::string_view utf8);

// The byte of one character, "?" for a character outside the page.
char ByteOfChar(char32_t cp);

// Whether every character of the text has a byte in the page (a database column in it can hold it).
bool FitsCp1252(std::string_view utf8);

}  // namespace qv::text
