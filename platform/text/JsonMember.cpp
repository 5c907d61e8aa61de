/*
 * Builds one member of the app's JSON text. GJson maps the field kind to a ValueForm, strips
 * unsafe characters from the raw value, shapes the value by form in ValuePart, and wraps it in
 * Member. Member quotes the name and appends ", " unless the member is final. Names are quoted as
 * given and are not filtered.
 */
#include "JsonMember.h"

#include "Numbers.h"
#include "Utf8.h"

namespace qv::text {

namespace {

enum class ValueForm { Quoted, Bare, Fixed4, IsoDate, None };

ValueForm FormOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::String:
    case FieldKind::Blob:
    case FieldKind::Memo: return ValueForm::Quoted;
    case FieldKind::SmallInt:
    case FieldKind::Integer: return ValueForm::Bare;
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::BCD:
    case FieldKind::FMTBCD:
    case FieldKind::Extended: return ValueForm::Fixed4;
    case FieldKind::Date:
    case FieldKind::DateTime:
    case FieldKind::TimeStamp: return ValueForm::IsoDate;
    case FieldKind::Other: break;
  }
  return ValueForm::None;
}

bool IsUnsafe(char32_t c) {
  switch (c) {
    // Tested on decoded code points, so a multi-byte UTF-8 character is kept or dropped whole.
    case U'"': case U'\'': case U'\\': case U'`': case U'{': case U'}': case 0x7F: case 0xDB: return true;
    default: return c < 0x20;
  }
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Characters 7-10, 4-5 and 1-2 of a day/month/year text: year-month-day.
std::string DayMonthYearToIso(std::string_view v) {
  // "01/05/2023 08:00" gives "2023-05-01"; anything after the tenth character is ignored.
  return CopyChars(v, 7, 4) + "-" + CopyChars(v, 4, 2) + "-" + CopyChars(v, 1, 2);
}

std::string ValuePart(ValueForm form, const std::string& value) {
  switch (form) {
    case ValueForm::Quoted: return Quoted(value);
    case ValueForm::Bare: return value;
    // "12,5" parses to 12.5 and prints "12.5000"; an empty or non-numeric value throws
    // ConversionError from ParseDecimal.
    case ValueForm::Fixed4: return FormatFixed4(ParseDecimal(value));
    case ValueForm::IsoDate: return Quoted(DayMonthYearToIso(value));
    case ValueForm::None: break;
  }
  return {};
}

std::string Member(std::string_view name, const std::string& valuePart, bool final) {
  return Quoted(name) + ":" + valuePart + (final ? "" : ", ");
}

}  // namespace

std::string RemoveUnsafeJsonChars(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size();) {
    const CodePoint cp = DecodeAt(value, pos);
    // Appends the character's original bytes rather than re-encoding cp.value.
    if (!IsUnsafe(cp.value)) out.append(value.substr(pos, cp.length));
    pos += cp.length;
  }
  return out;
}

std::string GJson(FieldKind xFieldType, std::string_view xDescricao, bool xFinalJson, std::string_view xValor) {
  const ValueForm form = FormOf(xFieldType);
  // Other yields only the separator, so the commas between the surrounding members stay in step.
  if (form == ValueForm::None) return xFinalJson ? "" : ", ";
  // GJson(Integer, "id", false, "42") gives "id":42 followed by ", ".
  return Member(xDescricao, ValuePart(form, RemoveUnsafeJsonChars(xValor)), xFinalJson);
}

std::string GJsonNullNumber(std::string_view xDescricao, bool xFinalJson) {
  // An empty Decimal scales to "0000", which FormatFixed pads to "0.0000".
  return Member(xDescricao, FormatFixed4(Decimal{}), xFinalJson);
}

}  // namespace qv::text
