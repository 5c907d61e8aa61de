// The XML form of the data packet:
//   <DATAPACKET Version="2.0">
//     <METADATA><FIELDS><FIELD attrname="Nome" fieldtype="string" WIDTH="50"/>...</FIELDS>
//       <PARAMS CHANGE_LOG="1 0 4 2 1 8"/></METADATA>
//     <ROWDATA><ROW RowState="4" Nome="..."/>...</ROWDATA>
//   </DATAPACKET>
// A row carries one attribute per field that has a value. Files written without an
// encoding declaration are in the single-byte Windows code page unless they are
// valid UTF-8. The small pull parser below reads only what a data packet needs:
// elements, attributes, entities; comments and processing instructions are skipped.
#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "ClientDatasetPacket.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Utf8.h"

namespace qv::db::cds_detail {

namespace {

// Caps how many elements may be open at once; PacketBuilder::add fails when a start tag would push
// the open-element path past this depth.
constexpr std::size_t kMaxDepth = 64;

// ---- encoding -----------------------------------------------------------------

std::string lowerAscii(std::string_view s) {
  // Changes only the bytes 'A' to 'Z'. Bytes above 127, such as those inside UTF-8 sequences, pass
  // through unchanged, so comparisons using it ignore case for ASCII only.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Reads the encoding only when the text starts exactly with "<?xml", searching up to "?>" (or the
// whole text if that is missing). It takes whichever quote comes first after the key, so `<?xml
// version="1.0" encoding='UTF-8'?>` yields "utf-8". An empty result means no declaration was
// found.
std::string declaredEncoding(std::string_view doc) {
  if (doc.substr(0, 5) != "<?xml") return {};
  const auto declaration = doc.substr(0, doc.find("?>"));
  const auto key = declaration.find("encoding");
  if (key == std::string_view::npos) return {};
  const auto open = declaration.find_first_of("\"'", key);
  if (open == std::string_view::npos) return {};
  const auto close = declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return {};
  return lowerAscii(declaration.substr(open + 1, close - open - 1));
}

// The result is always UTF-8. With no declared encoding, text that already validates is kept (pure
// ASCII always does) and anything else is read as the code page. A declared UTF-8 must validate.
// Every listed single-byte name, including iso-8859-1 and us-ascii, goes through the same
// code-page converter, and any other name fails.
std::string documentAsUtf8(std::string_view bytes) {
  // A UTF-8 byte-order mark is dropped first so that "<?xml" can be found at offset 0.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const std::string encoding = declaredEncoding(bytes);
  if (encoding.empty()) return isValidUtf8(bytes) ? std::string(bytes) : qv::text::Cp1252ToUtf8(bytes);
  if (encoding == "utf-8" || encoding == "utf8") {
    if (!isValidUtf8(bytes)) fail("Dataset XML com texto UTF-8 inválido.");
    return std::string(bytes);
  }
  static constexpr std::string_view kSingleByte[] = {"windows-1252", "cp1252", "iso-8859-1", "iso8859-1",
                                                      "latin1", "us-ascii"};
  if (std::find(std::begin(kSingleByte), std::end(kSingleByte), encoding) != std::end(kSingleByte))
    return qv::text::Cp1252ToUtf8(bytes);
  fail("Dataset XML em codificação não suportada: " + encoding + ".");
}

// ---- pull parser --------------------------------------------------------------

struct XmlTag {
  enum class Kind { Open, Close, Empty } kind = Kind::Open;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;

  // Attribute names are matched ignoring ASCII case, so "WIDTH" also finds "width". When an
  // attribute is repeated, the first match wins.
  const std::string* attribute(std::string_view wanted) const {
    for (const auto& [key, value] : attributes)
      if (lowerAscii(key) == lowerAscii(wanted)) return &value;
    return nullptr;
  }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class XmlReader {
 public:
  explicit XmlReader(std::string_view doc) : doc_(doc) {}

  // The next tag, or nothing at the end of the document. Text between tags is skipped.
  std::optional<XmlTag> next() {
    while (true) {
      pos_ = doc_.find('<', pos_);
      if (pos_ == std::string_view::npos) return std::nullopt;
      if (skipped("<?", "?>") || skipped("<!--", "-->") || skipped("<![CDATA[", "]]>")) continue;
      if (startsWith("<!")) fail("Dataset XML com declaração não suportada (DOCTYPE).");
      return readTag();
    }
  }

 private:
  bool startsWith(std::string_view s) const { return doc_.substr(pos_, s.size()) == s; }

  // An opening marker without its closing marker fails as truncated instead of scanning on to the
  // end of the document.
  bool skipped(std::string_view open, std::string_view close) {
    if (!startsWith(open)) return false;
    const auto end = doc_.find(close, pos_ + open.size());
    if (end == std::string_view::npos) truncated();
    pos_ = end + close.size();
    return true;
  }

  [[noreturn]] void truncated() const { fail("Dataset XML truncado ou malformado."); }

  // Every scanning loop reads through here, so running off the end of the document becomes a
  // truncation error rather than an out-of-range read.
  char peek() const {
    if (pos_ >= doc_.size()) truncated();
    return doc_[pos_];
  }

  void skipSpaces() {
    while (isSpace(peek())) ++pos_;
  }

  // A name runs until white space, '/', '>', '=', '<' or a quote. An empty name, as in "< a" or
  // "<=", fails with the byte offset in the message.
  std::string readName() {
    const auto start = pos_;
    while (!isSpace(peek()) && std::string_view("/>=<\"'").find(peek()) == std::string_view::npos) ++pos_;
    if (pos_ == start) fail("Dataset XML malformado na posição " + std::to_string(pos_) + ".");
    return std::string(doc_.substr(start, pos_ - start));
  }

  void expect(char c) {
    if (peek() != c) fail("Dataset XML malformado na posição " + std::to_string(pos_) + ".");
    ++pos_;
  }

  // Entered with pos_ on '<'. A close tag may hold only its name and trailing spaces before '>'. A
  // start tag reads attributes until '>' (Open) or "/>" (Empty).
  XmlTag readTag() {
    XmlTag tag;
    ++pos_;  // '<'
    if (peek() == '/') {
      ++pos_;
      tag.kind = XmlTag::Kind::Close;
      tag.name = readName();
      skipSpaces();
      expect('>');
      return tag;
    }
    tag.name = readName();
    while (true) {
      skipSpaces();
      if (peek() == '>') {
        ++pos_;
        return tag;
      }
      if (peek() == '/') {
        ++pos_;
        expect('>');
        tag.kind = XmlTag::Kind::Empty;
        return tag;
      }
      tag.attributes.push_back(readAttribute());
    }
  }

  // The value runs to the next quote of the same kind, so 'a"b' is a legal single-quoted value. A
  // raw '<' inside a value is rejected before entities are decoded.
  std::pair<std::string, std::string> readAttribute() {
    std::string name = readName();
    skipSpaces();
    expect('=');
    skipSpaces();
    const char quote = peek();
    if (quote != '"' && quote != '\'') fail("Dataset XML malformado: valor sem aspas no atributo " + name + ".");
    const auto end = doc_.find(quote, ++pos_);
    if (end == std::string_view::npos) truncated();
    const auto raw = doc_.substr(pos_, end - pos_);
    if (raw.find('<') != std::string_view::npos) fail("Dataset XML malformado no atributo " + name + ".");
    pos_ = end + 1;
    return {std::move(name), decodeAttributeValue(raw)};
  }

  // Decoding follows XML attribute normalisation. Entities run from '&' to the next ';'. A CR
  // before LF is dropped, and every other white-space byte becomes a space, so "a\r\nb" reads as
  // "a b".
  static std::string decodeAttributeValue(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '&') {
        const auto end = raw.find(';', i);
        if (end == std::string_view::npos) fail("Dataset XML com entidade malformada.");
        appendEntity(out, raw.substr(i + 1, end - i - 1));
        i = end;
      } else if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
        continue;  // a line break is one space
      } else {
        out += isSpace(raw[i]) ? ' ' : raw[i];  // literal white space reads as a space, as in any XML
      }
    }
    return out;
  }

  // Anything other than the five named entities must be a character reference. An unknown name
  // such as "&nbsp;" fails inside characterReference.
  static void appendEntity(std::string& out, std::string_view entity) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, c] : kNamed) {
      if (entity == name) {
        out += c;
        return;
      }
    }
    qv::text::AppendUtf8(out, characterReference(entity));
  }

  // Accepts "#65" or "#x41" with no trailing characters. It rejects zero, surrogate code points
  // and anything above 0x10FFFF. For example, "&#150;" yields the code page's character for byte
  // 150, not U+0096.
  static char32_t characterReference(std::string_view entity) {
    const bool hex = entity.substr(0, 2) == "#x" || entity.substr(0, 2) == "#X";
    const bool numeric = entity.substr(0, 1) == "#";
    const auto digits = numeric ? entity.substr(hex ? 2 : 1) : std::string_view{};
    std::uint32_t cp = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    const bool ok = numeric && !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
                    cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp >= 0xE000);
    if (!ok) fail("Dataset XML com entidade desconhecida: &" + std::string(entity) + ";");
    // References to 128..159 come from writers that meant the code page's byte.
    return cp >= 0x80 && cp < 0xA0 ? qv::text::CharOfByte(static_cast<unsigned char>(cp)) : cp;
  }

  // A view into the caller's decoded string, which must outlive the reader.
  std::string_view doc_;
  std::size_t pos_ = 0;
};

// ---- values -------------------------------------------------------------------

// How a field's attribute text is read.
enum class XmlKind { Text, Integer, Boolean, Float, Decimal, Date, Time, DateTime, Blob };

// Keeps the parsing kind next to the field, because the reported type and the parser can differ. A
// bin.hex field with a Text subtype reports Memo but still decodes base64.
struct XmlField {
  CdsField field;
  XmlKind kind = XmlKind::Text;
};

struct TypeName {
  std::string_view name;
  CdsFieldType type;
  XmlKind kind;
};

// Searched ignoring ASCII case by fieldFromTag. Several file type names map to the same column
// type; for example, every integer width becomes Integer.
constexpr TypeName kTypeNames[] = {
    {"string", CdsFieldType::Text, XmlKind::Text},          {"string.uni", CdsFieldType::Text, XmlKind::Text},
    {"i1", CdsFieldType::Integer, XmlKind::Integer},        {"i2", CdsFieldType::Integer, XmlKind::Integer},
    {"i4", CdsFieldType::Integer, XmlKind::Integer},        {"i8", CdsFieldType::Integer, XmlKind::Integer},
    {"ui1", CdsFieldType::Integer, XmlKind::Integer},       {"ui2", CdsFieldType::Integer, XmlKind::Integer},
    {"ui4", CdsFieldType::Integer, XmlKind::Integer},       {"ui8", CdsFieldType::Integer, XmlKind::Integer},
    {"boolean", CdsFieldType::Boolean, XmlKind::Boolean},   {"r4", CdsFieldType::Float, XmlKind::Float},
    {"r8", CdsFieldType::Float, XmlKind::Float},            {"fixed", CdsFieldType::Decimal, XmlKind::Decimal},
    {"fixedFMT", CdsFieldType::Decimal, XmlKind::Decimal},  {"date", CdsFieldType::Date, XmlKind::Date},
    {"time", CdsFieldType::Time, XmlKind::Time},            {"dateTime", CdsFieldType::DateTime, XmlKind::DateTime},
    {"SQLdateTime", CdsFieldType::DateTime, XmlKind::DateTime}, {"bin.hex", CdsFieldType::Binary, XmlKind::Blob},
};

[[noreturn]] void badValue(const CdsField& field, std::string_view text) {
  fail("Valor inválido no campo " + field.name + ": \"" + std::string(text) + "\".");
}

template <typename T>
std::optional<T> parseNumber(std::string_view text, int base = 10) {
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

template <>
std::optional<double> parseNumber<double>(std::string_view text, int) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Requires every byte to be an ASCII digit, so a sign that parseNumber would accept is refused. A
// range past the end of s yields nothing.
std::optional<int> digitsAt(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) return std::nullopt;
  const auto part = s.substr(pos, count);
  if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return parseNumber<int>(part);
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// February gets 29 days only in leap years: 2000 qualifies, 1900 does not.
bool isValidDate(const Date& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  return d.day <= kDays[d.month - 1] + (d.month == 2 && isLeapYear(d.year) ? 1 : 0);
}

// "20230115" (also "2023-01-15").
std::optional<Date> parseDate(std::string_view s) {
  // Only the exact lengths 8 (compact) and 10 (with dashes at offsets 4 and 7) are accepted.
  // "2023-02-29" fails the calendar check.
  const bool dashed = s.size() == 10 && s[4] == '-' && s[7] == '-';
  if (!dashed && s.size() != 8) return std::nullopt;
  const auto y = digitsAt(s, 0, 4), m = digitsAt(s, dashed ? 5 : 4, 2), d = digitsAt(s, dashed ? 8 : 6, 2);
  if (!y || !m || !d || !isValidDate(Date{*y, *m, *d})) return std::nullopt;
  return Date{*y, *m, *d};
}

// "13:45:30", optionally followed by milliseconds ("13:45:30250" or "13:45:30.250").
std::optional<Time> parseTime(std::string_view s) {
  if (s.size() < 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
  const auto h = digitsAt(s, 0, 2), m = digitsAt(s, 3, 2), sec = digitsAt(s, 6, 2);
  // Up to three fraction digits are allowed, optionally after '.' or ','. The fraction is scaled
  // to ten-thousandths: "13:45:30.25" gives 25 → 2500, and "13:45:30250" gives 250 → 2500.
  auto millis = s.substr(8);
  if (!millis.empty() && (millis[0] == '.' || millis[0] == ',')) millis.remove_prefix(1);
  const auto ms = millis.empty() ? std::optional<int>(0) : digitsAt(millis, 0, millis.size());
  if (!h || !m || !sec || !ms || millis.size() > 3 || *h > 23 || *m > 59 || *sec > 59) return std::nullopt;
  int fraction = *ms;
  for (std::size_t i = millis.size(); i < 4; ++i) fraction *= 10;  // to 1/10000 s
  return Time{*h, *m, *sec, fraction};
}

std::optional<Timestamp> parseDateTime(std::string_view s) {
  // Date and time are split at the first 'T' or space. A value with neither is a bare date with a
  // default Time.
  const auto split = s.find_first_of("T ");
  if (split == std::string_view::npos) {
    if (auto d = parseDate(s)) return Timestamp{*d, Time{}};
    return std::nullopt;
  }
  const auto d = parseDate(s.substr(0, split));
  const auto t = parseTime(s.substr(split + 1));
  if (!d || !t) return std::nullopt;
  return Timestamp{*d, *t};
}

// "-123.45" kept exact as a scaled integer.
std::optional<Value> parseDecimal(std::string_view s) {
  // The sign is stripped first, so the digit check below refuses a second sign that from_chars
  // would have taken. For example, "--5" is rejected.
  const bool negative = !s.empty() && s[0] == '-';
  if (negative || (!s.empty() && s[0] == '+')) s.remove_prefix(1);
  const auto point = s.find_first_of(".,");
  const auto whole = s.substr(0, point);
  const auto fraction = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  const std::string digits = std::string(whole) + std::string(fraction);
  // At most 18 digits keep the scaled value inside int64. A missing integer part (".5") or a
  // trailing point ("12.") is rejected.
  if (whole.empty() || digits.size() > 18 || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
  const auto v = parseNumber<std::int64_t>(digits);
  if (!v || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The exponent is minus the number of fraction digits. "-123.45" becomes -12345 with exponent
  // -2, and ',' works as the point too.
  return Value::scaled(negative ? -*v : *v, -static_cast<int>(fraction.size()));
}

// Whitespace is skipped, and no data character may follow '='. Bits older than the current byte
// are shifted out of buffer; only its low bits are read, and bits never exceeds 12.
std::optional<std::string> decodeBase64(std::string_view s) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : s) {
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = sextet(c);
    if (v < 0 || padding > 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Leftover bits of 6 or more mean one stray character that cannot form a byte. For example,
  // "TWE=" leaves 2 bits and gives two bytes.
  if (padding > 2 || bits >= 6) return std::nullopt;
  return out;
}

// The SUBTYPE decides how the decoded bytes are read: WideText as UTF-16LE, Text as the code page,
// and anything else is kept as raw bytes.
Value blobValue(const CdsField& field, std::string_view text) {
  const auto bytes = decodeBase64(text);
  if (!bytes) badValue(field, text);
  if (field.subtype == "WideText") return Value(utf16leToUtf8(*bytes));
  if (field.subtype == "Text") return Value(qv::text::Cp1252ToUtf8(*bytes));
  return Value(*bytes);
}

template <typename T>
Value valueOrFail(const CdsField& field, std::string_view text, const std::optional<T>& v) {
  if (!v) badValue(field, text);
  return Value(*v);
}

// Text fields take the decoded attribute text as it stands. Every other kind either yields a value
// or fails with the field name and the offending text.
Value parseValue(const XmlField& f, std::string_view text) {
  switch (f.kind) {
    case XmlKind::Text: return Value(std::string(text));
    case XmlKind::Integer: return valueOrFail(f.field, text, parseNumber<long long>(text));
    case XmlKind::Float: return valueOrFail(f.field, text, parseNumber<double>(text));
    case XmlKind::Date: return valueOrFail(f.field, text, parseDate(text));
    case XmlKind::Time: return valueOrFail(f.field, text, parseTime(text));
    case XmlKind::DateTime: return valueOrFail(f.field, text, parseDateTime(text));
    case XmlKind::Decimal: return valueOrFail(f.field, text, parseDecimal(text));
    case XmlKind::Blob: return blobValue(f.field, text);
    case XmlKind::Boolean: {
      // Booleans accept "true"/"false" in any ASCII case, or "1"/"0".
      const std::string lower = lowerAscii(text);
      if (lower == "true" || lower == "1") return Value::boolean(true);
      if (lower == "false" || lower == "0") return Value::boolean(false);
      badValue(f.field, text);
    }
  }
  return Value{};
}

// ---- the packet ---------------------------------------------------------------

int boundedNumber(const XmlTag& tag, std::string_view attribute, int lowest, int highest) {
  // A missing attribute gives 0. A present value outside [lowest, highest], or one that is not an
  // integer, fails.
  const std::string* text = tag.attribute(attribute);
  if (!text) return 0;
  const auto v = parseNumber<int>(*text);
  if (!v || *v < lowest || *v > highest)
    fail("Dataset XML com atributo " + std::string(attribute) + " inválido: \"" + *text + "\".");
  return *v;
}

// Name and type are required. WIDTH is read only for text, memo and binary columns, while DECIMALS
// is read for every column. Flag attributes count only when their value is "true" in any case.
XmlField fieldFromTag(const XmlTag& tag) {
  XmlField f;
  const std::string* name = tag.attribute("attrname");
  const std::string* type = tag.attribute("fieldtype");
  if (!name || !type) fail("Dataset XML com campo sem nome ou sem tipo.");
  f.field.name = *name;
  const auto known = std::find_if(std::begin(kTypeNames), std::end(kTypeNames),
                                  [&](const TypeName& t) { return lowerAscii(t.name) == lowerAscii(*type); });
  if (known == std::end(kTypeNames))
    fail("Tipo de campo não suportado no dataset: campo " + *name + ", tipo " + *type + ".");
  f.field.type = known->type;
  f.kind = known->kind;
  if (const std::string* subtype = tag.attribute("SUBTYPE")) f.field.subtype = *subtype;
  if (f.kind == XmlKind::Blob && (f.field.subtype == "Text" || f.field.subtype == "WideText"))
    f.field.type = CdsFieldType::Memo;
  const bool hasWidth = f.field.type == CdsFieldType::Text || f.field.type == CdsFieldType::Memo ||
                        f.field.type == CdsFieldType::Binary;
  if (hasWidth) f.field.size = boundedNumber(tag, "WIDTH", 0, 1 << 30);
  f.field.decimals = boundedNumber(tag, "DECIMALS", 0, 64);
  static constexpr std::pair<std::string_view, std::uint16_t> kFlags[] = {
      {"hidden", cds_attr::kHidden}, {"readonly", cds_attr::kReadOnly},
      {"required", cds_attr::kRequired}, {"linkfield", cds_attr::kLink}};
  for (const auto& [flag, bit] : kFlags) {
    const std::string* v = tag.attribute(flag);
    if (v && lowerAscii(*v) == "true") f.field.attributes |= bit;
  }
  return f;
}

// Splits on spaces, tabs, CR and LF into integers. "1 0 4 2 1 8" gives six numbers, which is two
// triples of the packet's change log.
std::vector<std::int64_t> changeLogFromText(std::string_view text) {
  std::vector<std::int64_t> log;
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(" \t\r\n", pos)) != std::string_view::npos) {
    const auto end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
    const auto v = parseNumber<std::int64_t>(text.substr(pos, end - pos));
    if (!v) fail("Registro de alterações (CHANGE_LOG) inválido no dataset XML.");
    log.push_back(*v);
    pos = end;
  }
  return log;
}

class PacketBuilder {
 public:
  // place runs before the tag is pushed, so at() sees the path of the enclosing elements. An Empty
  // tag is placed but never pushed. A close tag must match the innermost open name.
  void add(const XmlTag& tag) {
    if (tag.kind == XmlTag::Kind::Close) {
      if (path_.empty() || path_.back() != tag.name) fail("Dataset XML malformado: </" + tag.name + "> inesperado.");
      path_.pop_back();
      return;
    }
    place(tag);
    if (tag.kind == XmlTag::Kind::Open) {
      if (path_.size() == kMaxDepth) fail("Dataset XML aninhado demais.");
      path_.push_back(tag.name);
    }
  }

  // Requires exactly one closed DATAPACKET and a METADATA element. Field descriptions are moved
  // out of fields_, so the builder must not be used afterwards.
  Packet finish() {
    if (!sawRoot_ || !path_.empty()) fail("Dataset XML truncado ou malformado.");
    if (!sawMetadata_) fail("Dataset XML sem METADATA.");
    for (XmlField& f : fields_) packet_.fields.push_back(std::move(f.field));
    return std::move(packet_);
  }

 private:
  // The path must match exactly, not as a prefix. A ROW nested anywhere other than
  // DATAPACKET/ROWDATA is ignored.
  bool at(std::initializer_list<std::string_view> path) const {
    return std::equal(path_.begin(), path_.end(), path.begin(), path.end());
  }

  // The first tag must be DATAPACKET. A second root, or any tag after the root closes, arrives
  // with an empty path and fails. Elements not matched below are skipped along with their
  // contents' meaning.
  void place(const XmlTag& tag) {
    if (path_.empty()) {
      if (sawRoot_ || tag.name != "DATAPACKET") fail("O arquivo XML não é um dataset (DATAPACKET).");
      sawRoot_ = true;
    } else if (tag.name == "METADATA" && at({"DATAPACKET"})) {
      sawMetadata_ = true;
    } else if (tag.name == "FIELD" && at({"DATAPACKET", "METADATA", "FIELDS"})) {
      // Each ROW sizes its cells from fields_, so a FIELD arriving after any row would leave
      // earlier records short.
      if (!packet_.records.empty()) fail("Dataset XML com campos depois das linhas.");
      fields_.push_back(fieldFromTag(tag));
    } else if (tag.name == "PARAMS" && at({"DATAPACKET", "METADATA"})) {
      if (const std::string* log = tag.attribute("CHANGE_LOG")) packet_.changeLog = changeLogFromText(*log);
    } else if (tag.name == "ROW" && at({"DATAPACKET", "ROWDATA"})) {
      packet_.records.push_back(recordFromRow(tag));
    }
  }

  Record recordFromRow(const XmlTag& tag) {
    // The memory budget is checked before the row's cells are allocated.
    checkCellBudget(fields_.size(), packet_.records.size() + 1);
    Record r;
    // A missing RowState gives status 0.
    r.status = static_cast<std::uint8_t>(boundedNumber(tag, "RowState", 0, 255));
    r.cells.resize(fields_.size());  // a field the row leaves out is unchanged (null when new)
    // Attributes are matched to fields by exact, case-sensitive name, unlike tag.attribute().
    // Names with no field, such as RowState, are skipped. A repeated attribute overwrites the
    // earlier value.
    for (const auto& [name, text] : tag.attributes) {
      const auto f = fieldIndex(name);
      if (!f) continue;
      r.cells[*f].state = CellState::Value;
      r.cells[*f].value = parseValue(fields_[*f], text);
    }
    return r;
  }

  // A linear search, so a duplicated field name always resolves to its first column.
  std::optional<std::size_t> fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].field.name == name) return i;
    return std::nullopt;
  }

  // Collects records and the change log while parsing; fields are added only in finish().
  Packet packet_;
  std::vector<XmlField> fields_;
  // The names of the currently open elements, outermost first.
  std::vector<std::string> path_;
  bool sawRoot_ = false;
  bool sawMetadata_ = false;
};

}  // namespace

Packet readXmlPacket(std::string_view bytes) {
  // doc must stay alive while reader runs, since the reader holds only a view into it.
  const std::string doc = documentAsUtf8(bytes);
  XmlReader reader(doc);
  PacketBuilder builder;
  while (auto tag = reader.next()) builder.add(*tag);
  return builder.finish();
}

}  // namespace qv::db::cds_detail
