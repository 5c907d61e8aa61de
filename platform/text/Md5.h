#pragma once
#include <string>
#include <string_view>

namespace qv::text {

// Upper-case hexadecimal MD5 (32 characters) of a text. The bytes hashed are
// the text's Windows-1252 bytes: the ERP keeps its users' password hashes from
// single-byte text, so an accented password must hash the same way here.
std::string Md5HexUpper(std::string_view utf8);

// The password hash stored in the ERP's user table: MD5 of the upper-cased password.
std::string PasswordHash(std::string_view password);

}  // namespace qv::text
