#pragma once
// One member of the JSON files sent to the mobile app, in the fixed text form
// those files use: "name":value followed by ", " unless it is the last one.
#include <string>
#include <string_view>

namespace qv::text {

// The kind of a value, as the data-access layer types its fields.
enum class FieldKind {
  String, Blob, Memo,                        // quoted text
  SmallInt, Integer,                         // bare, unchanged
  Float, Currency, BCD, FMTBCD, Extended,    // "0.0000" with a point
  Date, DateTime, TimeStamp,                 // "dd/mm/yyyy..." -> quoted "yyyy-mm-dd"
  Other                                      // no member at all
};

// The value with every character removed that would break the file: controls
// U+0000..U+001F, the double quote, apostrophe, backslash, grave accent, both
// braces, DEL and U+00DB.
std::string RemoveUnsafeJsonChars(std::string_view value);

// One member. A float-like value that is not a number (also an empty one)
// throws ConversionError; a kind of Other gives an empty member (and still the
// ", " unless xFinalJson), so callers map their types to the other kinds.
std::string GJson(FieldKind xFieldType, std::string_view xDescricao, bool xFinalJson, std::string_view xValor);

// The member of a NULL number: "name":0.0000.
std::string GJsonNullNumber(std::string_view xDescricao, bool xFinalJson);

}  // namespace qv::text
