/*
 * Encodes and decodes the document store's typed JSON values, where each value is an object with a
 * single key naming its kind, such as "integerValue" or "mapValue". Encoder visits the Value
 * variant and recurses through arrays and maps via encode and encodeFields. Decoding runs
 * decodeAt, then decodeKind, then decodeArray or decodeMap and decodeFieldsAt, carrying a depth
 * that stops recursion past text::kJsonMaxDepth. Integers and timestamps travel as strings, and
 * NaN and the infinities as named strings. formatTimestamp and parseTimestamp convert between
 * Timestamp and RFC 3339 text to the microsecond, and find and set treat a Map as an ordered list
 * of fields searched by name.
 */
#include "cloud/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cloud/Encoding.h"
#include "platform/text/JsonFromOutside.h"

namespace qv::cloud {

Value::Value(Array v) : v_(std::move(v)) {}
Value::Value(Map v) : v_(std::move(v)) {}

std::optional<double> Value::number() const {
  if (const auto* d = get_if<double>()) return *d;
  // Integers above 2^53 lose precision: 9007199254740993 becomes 9007199254740992.
  if (const auto* i = get_if<std::int64_t>()) return static_cast<double>(*i);
  return std::nullopt;
}

bool Value::operator==(const Value& other) const {
  // NaN compares unequal to itself, which would make a decoded NaN differ from the one encoded.
  const auto* a = get_if<double>();
  const auto* b = other.get_if<double>();
  // Only two NaNs are made equal; otherwise the variant comparison applies, under which an int64 1
  // and a double 1.0 are different alternatives and compare unequal.
  if (a && b && std::isnan(*a) && std::isnan(*b)) return true;
  return v_ == other.v_;
}

const Value* find(const Map& fields, std::string_view name) {
  for (const auto& field : fields) {
    // A linear search returning the first match; set never creates a second field with the same
    // name.
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

// An existing field is replaced in place, keeping its position; a new one goes to the end, so
// fields keep their insertion order.
void set(Map& fields, std::string name, Value value) {
  for (auto& field : fields) {
    if (field.name == name) {
      field.value = std::move(value);
      return;
    }
  }
  fields.push_back(Field{std::move(name), std::move(value)});
}

namespace {

// JSON has no NaN or infinities; the REST encoding spells them as strings.
Json encodeDouble(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  // Finite doubles stay JSON numbers.
  return d;
}

std::optional<double> decodeDouble(const Json& json) {
  // is_number also accepts integers, so {"doubleValue": 3} decodes as 3.0.
  if (json.is_number()) return json.get<double>();
  if (!json.is_string()) return std::nullopt;
  const auto& text = json.get_ref<const std::string&>();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

std::optional<std::int64_t> decodeInteger(const Json& json) {
  if (json.is_number_integer()) return json.get<std::int64_t>();
  if (!json.is_string()) return std::nullopt;
  const auto& text = json.get_ref<const std::string&>();
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "42" gives 42; "4 2" stops at the space and a value past the int64 range fails with
  // result_out_of_range, so both give nullopt.
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

struct Encoder {
  Json operator()(std::monostate) const { return {{"nullValue", nullptr}}; }
  Json operator()(bool b) const { return {{"booleanValue", b}}; }
  // The integer is written as a decimal string: 42 becomes {"integerValue": "42"}.
  Json operator()(std::int64_t i) const { return {{"integerValue", std::to_string(i)}}; }
  Json operator()(double d) const { return {{"doubleValue", encodeDouble(d)}}; }
  Json operator()(const Timestamp& t) const { return {{"timestampValue", formatTimestamp(t)}}; }
  Json operator()(const std::string& s) const { return {{"stringValue", s}}; }
  Json operator()(const Bytes& b) const { return {{"bytesValue", base64Encode(b.data)}}; }
  Json operator()(const Reference& r) const { return {{"referenceValue", r.name}}; }
  Json operator()(const GeoPoint& g) const {
    return {{"geoPointValue", {{"latitude", g.latitude}, {"longitude", g.longitude}}}};
  }
  Json operator()(const Array& a) const {
    Json values = Json::array();
    for (const auto& v : a) values.push_back(encode(v));
    return {{"arrayValue", {{"values", std::move(values)}}}};
  }
  Json operator()(const Map& m) const { return {{"mapValue", {{"fields", encodeFields(m)}}}}; }
};

// Each array or map inside a value is one level deeper. The decoder recurses once per level, so
// a value nested past the limit of JSON from outside is no value (answers read with that limit
// never get there).
std::optional<Value> decodeAt(const Json& json, int depth);
std::optional<Map> decodeFieldsAt(const Json& fields, int depth);

std::optional<Value> decodeArray(const Json& body, int depth) {
  if (!body.is_object()) return std::nullopt;
  Array array;
  const auto values = body.find("values");
  // With no values key the array is empty; a values key that is not an array fails the whole
  // value.
  if (values == body.end()) return Value(std::move(array));  // an empty array is sent as {}
  if (!values->is_array()) return std::nullopt;
  for (const auto& element : *values) {
    auto value = decodeAt(element, depth + 1);
    // One element that fails to decode fails the whole array.
    if (!value) return std::nullopt;
    array.push_back(std::move(*value));
  }
  return Value(std::move(array));
}

std::optional<Value> decodeMap(const Json& body, int depth) {
  if (!body.is_object()) return std::nullopt;
  const auto fields = body.find("fields");
  // A mapValue without fields decodes as an empty map.
  if (fields == body.end()) return Value(Map{});
  // The fields object is one level deeper, and each field's value is decoded at that same depth.
  auto map = decodeFieldsAt(*fields, depth + 1);
  if (!map) return std::nullopt;
  return Value(std::move(*map));
}

std::optional<Value> decodeGeoPoint(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  GeoPoint point;
  // Either coordinate may be absent, but a present one must be a number or one of the strings
  // decodeDouble accepts.
  for (auto [key, target] : {std::pair{"latitude", &point.latitude}, std::pair{"longitude", &point.longitude}}) {
    const auto it = body.find(key);
    if (it == body.end()) continue;  // zero is left out of the encoding
    auto d = decodeDouble(*it);
    if (!d) return std::nullopt;
    *target = *d;
  }
  return Value(point);
}

template <class T>
std::optional<Value> wrap(std::optional<T> v) {
  return v ? std::optional<Value>(Value(std::move(*v))) : std::nullopt;
}

std::optional<Value> decodeKind(const std::string& kind, const Json& body, int depth) {
  // null is accepted either as JSON null or as the string "NULL_VALUE".
  if (kind == "nullValue") return body.is_null() || body == "NULL_VALUE" ? std::optional<Value>(Value()) : std::nullopt;
  if (kind == "booleanValue") return body.is_boolean() ? std::optional<Value>(Value(body.get<bool>())) : std::nullopt;
  if (kind == "integerValue") return wrap(decodeInteger(body));
  if (kind == "doubleValue") return wrap(decodeDouble(body));
  if (kind == "timestampValue") return body.is_string() ? wrap(parseTimestamp(body.get<std::string>())) : std::nullopt;
  if (kind == "stringValue") return body.is_string() ? std::optional<Value>(Value(body.get<std::string>())) : std::nullopt;
  if (kind == "bytesValue") {
    if (!body.is_string()) return std::nullopt;
    auto data = base64Decode(body.get<std::string>());
    return data ? std::optional<Value>(Value(Bytes{std::move(*data)})) : std::nullopt;
  }
  if (kind == "referenceValue") {
    return body.is_string() ? std::optional<Value>(Value(Reference{body.get<std::string>()})) : std::nullopt;
  }
  if (kind == "geoPointValue") return decodeGeoPoint(body);
  if (kind == "arrayValue") return decodeArray(body, depth);
  if (kind == "mapValue") return decodeMap(body, depth);
  // An unknown kind key makes this value fail, and every enclosing array or map fails with it.
  return std::nullopt;
}

}  // namespace

Json encode(const Value& value) { return value.visit(Encoder{}); }

Json encodeFields(const Map& fields) {
  Json out = Json::object();
  // operator[] would let a repeated name overwrite the earlier one, but set never creates repeated
  // names.
  for (const auto& field : fields) out[field.name] = encode(field.value);
  return out;
}

std::optional<Value> decode(const Json& json) { return decodeAt(json, 0); }

std::optional<Map> decodeFields(const Json& fields) { return decodeFieldsAt(fields, 0); }

namespace {

std::optional<Value> decodeAt(const Json& json, int depth) {
  // Exactly one key is allowed, so {"stringValue": "a", "integerValue": "1"} is rejected. A
  // top-level value sits at depth 0 and each array or map adds one level.
  if (depth > text::kJsonMaxDepth || !json.is_object() || json.size() != 1) return std::nullopt;
  return decodeKind(json.begin().key(), json.begin().value(), depth);
}

std::optional<Map> decodeFieldsAt(const Json& fields, int depth) {
  if (depth > text::kJsonMaxDepth || !fields.is_object()) return std::nullopt;
  Map map;
  map.reserve(fields.size());
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    auto value = decodeAt(it.value(), depth);
    if (!value) return std::nullopt;
    map.push_back(Field{it.key(), std::move(*value)});
  }
  return map;
}

}  // namespace

std::string formatTimestamp(Timestamp instant) {
  using namespace std::chrono;
  // floor rounds an instant before the epoch down to the previous day, so the time of day stays
  // non-negative.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  // The time is truncated to microseconds; any finer part is dropped.
  const hh_mm_ss time{floor<microseconds>(instant - day)};
  const long micros = static_cast<long>(time.subseconds().count());

  char buffer[48];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02lld", static_cast<int>(date.year()),
                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                             static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                             static_cast<long long>(time.seconds().count()));
  // Three or six places, whichever is exact: 123456 µs gives ".123456", 120000 µs gives ".120",
  // and 0 gives no fraction.
  if (micros % 1000 != 0) {
    length += std::snprintf(buffer + length, sizeof buffer - length, ".%06ld", micros);
  } else if (micros != 0) {
    length += std::snprintf(buffer + length, sizeof buffer - length, ".%03ld", micros / 1000);
  }
  return std::string(buffer, length) + "Z";
}

namespace {

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // The range is checked first, so text that is too short gives nullopt instead of reading past
  // its end.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool expect(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

}  // namespace

std::optional<Timestamp> parseTimestamp(std::string_view text) {
  using namespace std::chrono;
  // The fields sit at fixed places in "YYYY-MM-DDTHH:MM:SS", and each is read at its own position.
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !expect(text, 4, '-') || !expect(text, 7, '-') ||
      !(expect(text, 10, 'T') || expect(text, 10, 't')) || !expect(text, 13, ':') || !expect(text, 16, ':')) {
    return std::nullopt;
  }
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // A second of 60 is accepted and carried by the arithmetic below, so 23:59:60 becomes 00:00:00
  // of the next day.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;

  std::size_t at = 19;
  long micros = 0;
  if (expect(text, at, '.')) {
    std::size_t places = 0;
    // Digits past the sixth are read but dropped: ".123456789" gives 123456 µs.
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++places) {
      if (places < 6) micros = micros * 10 + (text[at] - '0');
    }
    // A dot without digits, or more than nine places, is rejected.
    if (places == 0 || places > 9) return std::nullopt;
    // Short fractions are scaled up: ".5" has one place and becomes 500000 µs.
    for (; places < 6; ++places) micros *= 10;
  }

  minutes offset{0};
  if (expect(text, at, 'Z') || expect(text, at, 'z')) {
    ++at;
  } else if (expect(text, at, '+') || expect(text, at, '-')) {
    // The offset must be "+HH:MM" or "-HH:MM"; the sign character is read again below to negate
    // it.
    const auto oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
    if (!oh || !om || !expect(text, at + 3, ':')) return std::nullopt;
    offset = hours{*oh} + minutes{*om};
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone, such as a second "Z", is rejected.
  if (at != text.size()) return std::nullopt;

  // The offset is subtracted to reach UTC: 10:00+02:00 becomes 08:00Z.
  return Timestamp(sys_days(date) + hours{*h} + minutes{*mi} + seconds{*s} + microseconds{micros} - offset);
}

}  // namespace qv::cloud
