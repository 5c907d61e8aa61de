// The binary data packet:
//   header     signature 96 19 E0 BD, version (u32), u32, field count (u16),
//              record count (u32), u32, metadata end (u16)
//   fields     name (u8 length + bytes), type (u32), attributes (u16),
//              property count (u16), properties
//   parameters count (u16), parameters (CHANGE_LOG among them)
//   records    status (u8), two bits per field (0 value, 1 null, 2 unchanged),
//              then the values of the fields that have one
// A type word holds the storage size in its low 16 bits, the type code in bits
// 16..21 and flags above them (varying length, array, composite kinds). A varying
// value is prefixed by its length in "size" bytes. Numbers are little-endian.
// Every read is bounds-checked: a short or inconsistent file is an error, never an
// out-of-range read.
#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "ClientDatasetPacket.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Utf8.h"

namespace qv::db::cds_detail {

namespace {

// The header holds signature, version, u32, field count, record count, u32 and metadata end:
// 4+4+4+2+4+4+2 = 24 bytes.
constexpr std::size_t kHeaderBytes = 24;
// The smallest field descriptor has a name length byte, a type word, attributes and a property
// count: 9 bytes when the name is empty.
constexpr std::size_t kMinFieldDescriptorBytes = 1 + 4 + 2 + 2;
constexpr std::int64_t kMillisPerDay = 86'400'000;
constexpr std::int64_t kLastDay = 3'652'059;  // 9999-12-31, counting 0001-01-01 as day 1

// Type codes taken from bits 16..21 of a type word. classify refuses any other code.
enum TypeCode : unsigned {
  kInt = 1, kUInt = 2, kBool = 3, kFloat = 4, kBcd = 5, kDate = 6, kTime = 7, kTimestamp = 8,
  kZString = 9, kUnicode = 10, kBytes = 11,
};

// Example: 0x0049_0002 has size 2, code 9 (kZString) and the varying bit, so its value carries a
// 2-byte length prefix.
struct TypeInfo {
  std::uint32_t raw = 0;
  unsigned size() const { return raw & 0xFFFF; }
  unsigned code() const { return (raw >> 16) & 0x3F; }
  bool varying() const { return raw & 0x0040'0000; }
  bool array() const { return raw & 0x0080'0000; }
  bool composite() const { return raw & 0x0700'0000; }  // nested record, compressed array, embedded table
};

// A cursor over the packet bytes. Every read goes through take, which throws instead of reading
// past the end. The views it returns point into the caller's buffer and are only valid while that
// buffer lives.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  std::size_t remaining() const { return data_.size() - pos_; }

  std::string_view take(std::size_t n, const std::string& what) {
    // Comparing n with remaining() instead of testing pos_ + n cannot overflow for a huge n.
    if (n > remaining())
      fail("Arquivo de dataset truncado: faltam dados em " + what + " (posição " + std::to_string(pos_) + ").");
    const auto bytes = data_.substr(pos_, n);
    pos_ += n;
    return bytes;
  }

  std::uint64_t number(std::size_t n, const std::string& what) { return littleEndian(take(n, what)); }

  // Builds the number from the last byte down, so bytes[0] lands in the low eight bits: 34 12
  // gives 0x1234. Every caller here passes 1 to 8 bytes.
  static std::uint64_t littleEndian(std::string_view bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(bytes[i]);
    return v;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// A count read from the file must fit in the bytes left, each item taking at least minBytes.
void checkCountFits(std::uint64_t count, std::size_t minBytes, const ByteReader& in, const std::string& what) {
  // Dividing avoids overflow of count * minBytes. A minBytes of 0 disables the check.
  if (minBytes != 0 && count > in.remaining() / minBytes)
    fail("Arquivo de dataset inválido: " + what + " (" + std::to_string(count) + ") excede o tamanho do arquivo.");
}

// Reads a length of 1, 2 or 4 bytes, then that many bytes. Any other prefix width is an error, and
// take bounds the length itself.
std::string_view readVarying(ByteReader& in, unsigned prefixBytes, const std::string& what) {
  if (prefixBytes != 1 && prefixBytes != 2 && prefixBytes != 4)
    fail("Arquivo de dataset inválido: tamanho de prefixo " + std::to_string(prefixBytes) + " em " + what + ".");
  return in.take(static_cast<std::size_t>(in.number(prefixBytes, what)), what);
}

std::string readName(ByteReader& in, const std::string& what) {
  // Names are stored in the single-byte code page and converted to UTF-8.
  return qv::text::Cp1252ToUtf8(readVarying(in, 1, what));
}

// Returns the text before the first zero byte, or all of it when there is none.
std::string_view cutAtNul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

// UTF-16 text ends at its first zero code unit (two zero bytes on an even offset).
std::string_view cutAtNulUnit(std::string_view bytes) {
  // Only even offsets are tested, so a zero high byte followed by the zero low byte of the next
  // unit is not taken for the end.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    if (bytes[i] == '\0' && bytes[i + 1] == '\0') return bytes.substr(0, i);
  return bytes;
}

// ---- optional parameters and field properties --------------------------------

struct Attribute {
  std::string name;
  TypeInfo type;
  std::vector<std::string_view> items;  // one item, or the elements of an array
};

// A fixed item takes exactly the type's size. A varying item uses that size as the width of its
// length prefix.
std::string_view readAttributeItem(ByteReader& in, TypeInfo type, const std::string& what) {
  return type.varying() ? readVarying(in, type.size(), what) : in.take(type.size(), what);
}

// Reads a name, a type word, then either one item or, for an array type, a 4-byte count followed
// by that many items.
Attribute readAttribute(ByteReader& in) {
  Attribute a;
  a.name = readName(in, "nome de parâmetro");
  const std::string what = "parâmetro " + a.name;
  a.type.raw = static_cast<std::uint32_t>(in.number(4, what));
  if (a.type.composite()) fail("Arquivo de dataset com parâmetro de tipo não suportado: " + a.name + ".");
  if (!a.type.array()) {
    a.items.push_back(readAttributeItem(in, a.type, what));
    return a;
  }
  const auto count = in.number(4, what);
  // A zero element size would let checkCountFits pass any count, and the loop would then consume
  // no input.
  if (a.type.size() == 0) fail("Arquivo de dataset inválido: elementos sem tamanho em " + what + ".");
  // Each element takes at least size bytes: fixed items take exactly that, and varying items have
  // a prefix that wide.
  checkCountFits(count, a.type.size(), in, "elementos de " + what);
  a.items.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) a.items.push_back(readAttributeItem(in, a.type, what));
  return a;
}

std::vector<Attribute> readAttributes(ByteReader& in, std::size_t count) {
  // Each attribute takes at least a name length byte and a type word.
  checkCountFits(count, 1 + 4, in, "número de parâmetros");
  std::vector<Attribute> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(readAttribute(in));
  return list;
}

// Accepts only fixed integer items of 1, 2, 4 or 8 bytes. Signed values are sign-extended, and
// unsigned values above the int64 maximum are refused.
std::int64_t attributeInteger(const Attribute& a, std::string_view item) {
  const bool isInteger = a.type.code() == kInt || a.type.code() == kUInt;
  const std::size_t n = item.size();
  if (!isInteger || a.type.varying() || (n != 1 && n != 2 && n != 4 && n != 8))
    fail("Arquivo de dataset inválido: o parâmetro " + a.name + " não é um número inteiro.");
  const std::uint64_t raw = ByteReader::littleEndian(item);
  if (a.type.code() == kUInt) {
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      fail("Arquivo de dataset inválido: valor fora do intervalo no parâmetro " + a.name + ".");
    return static_cast<std::int64_t>(raw);
  }
  const unsigned unusedBits = 64 - 8 * static_cast<unsigned>(n);
  // Shifting the value to the top and back copies its sign bit. The byte FF gives raw 0xFF and
  // unusedBits 56, so the result is -1.
  return static_cast<std::int64_t>(raw << unusedBits) >> unusedBits;  // sign extension
}

std::string attributeText(const Attribute& a) {
  if (a.items.size() != 1) fail("Arquivo de dataset inválido: o parâmetro " + a.name + " não é um texto.");
  // Wide text is converted from UTF-16; any other type is read as single-byte text that ends at
  // its first zero.
  if (a.type.code() == kUnicode) return utf16leToUtf8(a.items.front());
  return qv::text::Cp1252ToUtf8(cutAtNul(a.items.front()));
}

// ---- fields -------------------------------------------------------------------

struct StoredField {
  CdsField field;
  TypeInfo type;
  bool wideText = false;  // UTF-16 text rather than the single-byte code page
};

bool sizeIsOneOf(unsigned size, std::initializer_list<unsigned> allowed) {
  return std::find(allowed.begin(), allowed.end(), size) != allowed.end();
}

// Maps the stored type to the table's type, refusing storage this reader cannot decode.
void classify(StoredField& c) {
  // Fixed text storage needs a nonzero width, and varying storage needs a 1, 2 or 4 byte prefix.
  // Arrays and composite kinds are refused for every code.
  const unsigned size = c.type.size();
  const bool fixed = !c.type.varying();
  const bool textStorage = c.type.varying() ? sizeIsOneOf(size, {1, 2, 4}) : size > 0;
  bool ok = !c.type.array() && !c.type.composite();
  CdsFieldType& t = c.field.type;
  switch (c.type.code()) {
    case kInt:
    case kUInt: t = CdsFieldType::Integer; ok = ok && fixed && sizeIsOneOf(size, {1, 2, 4, 8}); break;
    case kBool: t = CdsFieldType::Boolean; ok = ok && fixed && sizeIsOneOf(size, {1, 2, 4}); break;
    case kFloat: t = CdsFieldType::Float; ok = ok && fixed && sizeIsOneOf(size, {4, 8}); break;
    // Packed decimal storage is 34 bytes: two header bytes plus 32 bytes holding up to 64 digits.
    case kBcd: t = CdsFieldType::Decimal; ok = ok && fixed && size == 34; break;
    case kDate: t = CdsFieldType::Date; ok = ok && fixed && size == 4; break;
    case kTime: t = CdsFieldType::Time; ok = ok && fixed && size == 4; break;
    case kTimestamp: t = CdsFieldType::DateTime; ok = ok && fixed && size == 8; break;
    case kZString: t = CdsFieldType::Text; ok = ok && textStorage; break;
    case kUnicode: t = CdsFieldType::Text; c.wideText = true; ok = ok && textStorage; break;
    case kBytes: {
      // A byte field becomes memo text only through the SUBTYPE property, which is applied before
      // classify runs.
      const bool memo = c.field.subtype == "Text" || c.field.subtype == "WideText";
      t = memo ? CdsFieldType::Memo : CdsFieldType::Binary;
      c.wideText = c.field.subtype == "WideText";
      ok = ok && textStorage;
      break;
    }
    default: ok = false;
  }
  if (!ok)
    fail("Tipo de campo não suportado no dataset: campo " + c.field.name + ", tipo " + std::to_string(c.type.code()) +
         ", tamanho " + std::to_string(size) + ".");
  const bool hasWidth = t == CdsFieldType::Text || t == CdsFieldType::Memo || t == CdsFieldType::Binary;
  // Only text, memo and byte fields keep a width. A WIDTH property wins; otherwise a fixed field
  // takes its storage size and a varying one stays 0.
  if (!hasWidth) c.field.size = 0;
  else if (c.field.size == 0 && fixed) c.field.size = static_cast<int>(size);
}

int propertyNumber(const Attribute& p, int highest) {
  // Clamps the value into 0..highest, so negative or huge widths and decimal counts cannot
  // overflow int.
  return static_cast<int>(std::clamp<std::int64_t>(attributeInteger(p, p.items.front()), 0, highest));
}

void applyProperty(StoredField& c, const Attribute& p) {
  // Unknown property names are ignored.
  if (p.name == "WIDTH") c.field.size = propertyNumber(p, 1 << 30);
  else if (p.name == "DECIMALS") c.field.decimals = propertyNumber(p, 64);
  else if (p.name == "SUBTYPE") c.field.subtype = attributeText(p);
}

// Properties are read before classify, so SUBTYPE and WIDTH are known when the table type and
// width are settled.
StoredField readStoredField(ByteReader& in) {
  StoredField c;
  c.field.name = readName(in, "nome de campo");
  const std::string what = "campo " + c.field.name;
  c.type.raw = static_cast<std::uint32_t>(in.number(4, what));
  c.field.attributes = static_cast<std::uint16_t>(in.number(2, what));
  const auto propertyCount = static_cast<std::size_t>(in.number(2, what));
  for (const Attribute& p : readAttributes(in, propertyCount)) {
    // Properties with no items, such as empty arrays, are skipped because applyProperty reads the
    // first item.
    if (!p.items.empty()) applyProperty(c, p);
  }
  classify(c);
  return c;
}

// ---- values -------------------------------------------------------------------

Date dateFromDayNumber(std::int64_t day, const std::string& fieldName) {
  // Day numbers outside 0001-01-01..9999-12-31 throw before any arithmetic.
  if (day < 1 || day > kLastDay) fail("Data inválida no campo " + fieldName + ".");
  // Civil date from a day count (0001-01-01 is day 1), proleptic Gregorian calendar.
  const std::int64_t z = day - 1 + 306;  // days since 0000-03-01
  // One 400-year era is 146097 days, and doe is the day within the era.
  const std::int64_t era = z / 146097, doe = z % 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March, 0..11; (5*doy+2)/153 fits the alternating 31- and 30-day months.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  return Date{y, m, d};
}

Time timeFromMillis(std::int64_t ms, const std::string& fieldName) {
  // Accepts milliseconds within a day, below 86,400,000.
  if (ms < 0 || ms >= kMillisPerDay) fail("Hora inválida no campo " + fieldName + ".");
  const int seconds = static_cast<int>(ms / 1000);
  // 45,296,789 ms gives 12, 34, 56, and ms % 1000 * 10 = 7890 as the last member.
  return Time{seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<int>(ms % 1000) * 10};
}

Timestamp timestampFromMillis(double ms, const std::string& fieldName) {
  // The count starts at day 0, so valid values begin one full day in (day 1) and stop before the
  // day after 9999-12-31. NaN and infinities throw too.
  if (!std::isfinite(ms) || ms < static_cast<double>(kMillisPerDay) ||
      ms >= static_cast<double>((kLastDay + 1) * kMillisPerDay))
    fail("Data e hora inválidas no campo " + fieldName + ".");
  // Rounds to the nearest millisecond, then splits the total into a day number and the millisecond
  // within that day.
  const auto total = static_cast<std::int64_t>(std::llround(ms));
  return Timestamp{dateFromDayNumber(total / kMillisPerDay, fieldName),
                   timeFromMillis(total % kMillisPerDay, fieldName)};
}

// Packed decimal: precision, sign bit and decimal places, then one digit per nibble.
Value decimalFromBcd(std::string_view b, const std::string& fieldName) {
  // Byte 0 is the digit count. Byte 1 holds the sign in bit 7 and the places in bits 0..5. At most
  // 64 digits and 18 places are accepted.
  const unsigned precision = static_cast<std::uint8_t>(b[0]);
  const unsigned places = static_cast<std::uint8_t>(b[1]) & 0x3F;
  const bool negative = static_cast<std::uint8_t>(b[1]) & 0x80;
  if (precision > 64 || places > precision || places > 18) fail("Número decimal inválido no campo " + fieldName + ".");
  std::int64_t v = 0;
  // Digits are read high nibble first. Each must be 0..9, and the running value is checked against
  // the int64 maximum before it grows. Precision 5, places 2 and nibbles 1 2 3 4 5 give v = 12345
  // with scale -2.
  for (unsigned i = 0; i < precision; ++i) {
    const auto byte = static_cast<std::uint8_t>(b[2 + i / 2]);
    const int digit = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
    if (digit > 9 || v > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
      fail("Número decimal inválido no campo " + fieldName + ".");
    v = v * 10 + digit;
  }
  return Value::scaled(negative ? -v : v, -static_cast<int>(places));
}

Value integerValue(const StoredField& c, std::string_view bytes) {
  const std::uint64_t raw = ByteReader::littleEndian(bytes);
  // Unsigned storage above the int64 maximum throws. Signed storage is sign-extended from its 1,
  // 2, 4 or 8 bytes, as in attributeInteger.
  if (c.type.code() == kUInt) {
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      fail("Número fora do intervalo no campo " + c.field.name + ".");
    return Value(static_cast<long long>(raw));
  }
  const unsigned unusedBits = 64 - 8 * static_cast<unsigned>(bytes.size());
  return Value(static_cast<long long>(static_cast<std::int64_t>(raw << unusedBits) >> unusedBits));
}

Value floatValue(std::string_view bytes) {
  const std::uint64_t raw = ByteReader::littleEndian(bytes);
  // The 4-byte form is a float widened to double; the 8-byte form is reinterpreted directly.
  if (bytes.size() == 4) return Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(raw))));
  return Value(std::bit_cast<double>(raw));
}

Value textValue(const StoredField& c, std::string_view bytes) {
  // A fixed-width text ends at its terminating zero; the rest of its width is padding.
  const bool fixed = !c.type.varying();
  if (c.wideText) return Value(utf16leToUtf8(fixed ? cutAtNulUnit(bytes) : bytes));
  return Value(qv::text::Cp1252ToUtf8(fixed ? cutAtNul(bytes) : bytes));
}

Value readValue(ByteReader& in, const StoredField& c) {
  const std::string& name = c.field.name;
  const std::string what = "valor do campo " + name;
  // Every field takes its bytes like an attribute item: either its fixed width or a
  // length-prefixed run.
  const auto bytes = c.type.varying() ? readVarying(in, c.type.size(), what) : in.take(c.type.size(), what);
  switch (c.field.type) {
    case CdsFieldType::Integer: return integerValue(c, bytes);
    // Any nonzero byte reads as true.
    case CdsFieldType::Boolean: return Value::boolean(bytes.find_first_not_of('\0') != std::string_view::npos);
    case CdsFieldType::Float: return floatValue(bytes);
    case CdsFieldType::Decimal: return decimalFromBcd(bytes, name);
    // Date and time words are read as signed 32-bit numbers, so a set high bit gives a negative
    // value, which the range checks reject.
    case CdsFieldType::Date: return Value(dateFromDayNumber(static_cast<std::int32_t>(ByteReader::littleEndian(bytes)), name));
    case CdsFieldType::Time: return Value(timeFromMillis(static_cast<std::int32_t>(ByteReader::littleEndian(bytes)), name));
    case CdsFieldType::DateTime:
      return Value(timestampFromMillis(std::bit_cast<double>(ByteReader::littleEndian(bytes)), name));
    case CdsFieldType::Binary: return Value(std::string(bytes));
    case CdsFieldType::Text:
    case CdsFieldType::Memo: return textValue(c, bytes);
  }
  return Value{};
}

// ---- records ------------------------------------------------------------------

std::size_t bitmapBytes(std::size_t fieldCount) { return (fieldCount * 2 + 7) / 8; }

Record readRecord(ByteReader& in, const std::vector<StoredField>& stored, std::size_t number) {
  const std::string what = "registro " + std::to_string(number);
  Record r;
  r.status = static_cast<std::uint8_t>(in.number(1, what));
  const auto bitmap = in.take(bitmapBytes(stored.size()), what);
  r.cells.resize(stored.size());
  for (std::size_t f = 0; f < stored.size(); ++f) {
    // Field f lives in byte f/4 at bit 2*(f%4), low bits first, so field 5 uses bits 2..3 of byte
    // 1.
    const unsigned state = (static_cast<std::uint8_t>(bitmap[f / 4]) >> (2 * (f % 4))) & 0x3;
    Cell& cell = r.cells[f];
    if (state == 0) {
      cell.state = CellState::Value;
      cell.value = readValue(in, stored[f]);
    } else if (state == 1) {
      cell.state = CellState::Null;
    } else if (state == 2) {
      cell.state = CellState::Unchanged;
    } else {
      // State 3 has no meaning in the format and is rejected.
      fail("Arquivo de dataset inválido: estado de campo desconhecido no " + what + ".");
    }
  }
  return r;
}

struct Header {
  std::size_t fieldCount = 0;
  std::uint64_t recordCount = 0;
};

// Reads the fixed 24-byte header and keeps only the field and record counts.
Header readHeader(ByteReader& in) {
  const std::string what = "cabeçalho";
  in.take(4, what);  // signature, checked by the caller
  in.number(4, what);  // version
  in.number(4, what);
  Header h;
  h.fieldCount = static_cast<std::size_t>(in.number(2, what));
  h.recordCount = in.number(4, what);
  in.number(4, what);
  // The end of the metadata follows as a 16-bit offset; it would wrap on large
  // metadata, so the records are taken from where the parameters end instead.
  in.number(2, what);
  return h;
}

}  // namespace

Packet readBinaryPacket(std::string_view bytes) {
  ByteReader in(bytes);
  const Header header = readHeader(in);
  // Checked before reserve, so an oversized count cannot trigger a huge allocation.
  checkCountFits(header.fieldCount, kMinFieldDescriptorBytes, in, "número de campos");

  std::vector<StoredField> stored;
  stored.reserve(header.fieldCount);
  for (std::size_t i = 0; i < header.fieldCount; ++i) stored.push_back(readStoredField(in));

  Packet packet;
  const auto parameterCount = static_cast<std::size_t>(in.number(2, "parâmetros"));
  for (const Attribute& p : readAttributes(in, parameterCount)) {
    // Only CHANGE_LOG is kept; the other parameters are read just to get past them.
    if (p.name != "CHANGE_LOG") continue;
    // Each array item becomes one log number, and readHistory groups them in threes.
    for (const auto item : p.items) packet.changeLog.push_back(attributeInteger(p, item));
  }

  // Each record takes at least its status byte and bitmap, which bounds the count before
  // reserving.
  checkCountFits(header.recordCount, 1 + bitmapBytes(stored.size()), in, "número de registros");
  // The cell budget is checked as well, since records of null cells take only a few bytes each.
  checkCellBudget(stored.size(), static_cast<std::size_t>(header.recordCount));
  packet.records.reserve(static_cast<std::size_t>(header.recordCount));
  for (std::uint64_t i = 0; i < header.recordCount; ++i)
    packet.records.push_back(readRecord(in, stored, static_cast<std::size_t>(i + 1)));

  // Fields are moved out only after all records are read, because readRecord needs them.
  for (StoredField& c : stored) packet.fields.push_back(std::move(c.field));
  return packet;
}

}  // namespace qv::db::cds_detail
