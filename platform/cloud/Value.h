#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/Http.h"

namespace qv::cloud {

// Instants as the document store keeps them (UTC, microseconds kept).
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};
struct Reference {
  std::string name;  // "projects/p/databases/(default)/documents/..."
  bool operator==(const Reference&) const = default;
};
struct GeoPoint {
  double latitude = 0, longitude = 0;
  bool operator==(const GeoPoint&) const = default;
};

class Value;
struct Field;
using Array = std::vector<Value>;
using Map = std::vector<Field>;  // keeps the order in which fields were written

// One value of a document field.
class Value {
 public:
  enum class Kind { Null, Boolean, Integer, Double, Timestamp, String, Bytes, Reference, GeoPoint, Array, Map };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  Value(int v) : v_(std::int64_t{v}) {}
  Value(long v) : v_(std::int64_t{v}) {}
  Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(Timestamp v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(Bytes v) : v_(std::move(v)) {}
  Value(Reference v) : v_(std::move(v)) {}
  Value(GeoPoint v) : v_(v) {}
  Value(Array v);
  Value(Map v);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), v_);
  }
  // An integer or a double as a double (readers accept either for amounts).
  std::optional<double> number() const;

  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, Timestamp, std::string, Bytes, Reference, GeoPoint,
               Array, Map>
      v_;
};

struct Field {
  std::string name;
  Value value;
  bool operator==(const Field& other) const { return name == other.name && value == other.value; }
};

const Value* find(const Map& fields, std::string_view name);
void set(Map& fields, std::string name, Value value);  // replaces a field of that name in place or appends

// The REST encoding: {"stringValue": ...}, {"integerValue": "12"}, {"timestampValue": "...Z"}, ...
Json encode(const Value& value);
Json encodeFields(const Map& fields);
// nullopt for JSON that is no valid value encoding.
std::optional<Value> decode(const Json& json);
std::optional<Map> decodeFields(const Json& fields);

// RFC 3339 in UTC: "2024-03-05T14:07:09Z", with 3 or 6 decimals only when the instant has them.
std::string formatTimestamp(Timestamp instant);
// Accepts "Z" and numeric offsets and up to 9 decimals (beyond microseconds they are dropped).
std::optional<Timestamp> parseTimestamp(std::string_view text);

}  // namespace qv::cloud
