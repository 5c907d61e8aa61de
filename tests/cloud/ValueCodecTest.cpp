/*
 * Checks encode and decode between Value and the service's typed JSON, where every value is an
 * object with a single key naming its kind. The first table must round-trip exactly, down to key
 * order in the dumped text. The second holds spellings that decode accepts but encode never
 * writes. The third holds inputs for which decode must return an empty optional.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cloud/Value.h"

namespace qv::cloud {
namespace {

using namespace std::chrono;

// The instant is built from sys_days in UTC, so the expected texts hold whatever the machine's
// time zone.
const Timestamp kInstant = sys_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{9};

struct Case {
  const char* label;
  Value value;
  const char* json;
};

TEST(ValueCodec, EncodesEachKindAndDecodesItBack) {
  // Integers are written as strings, even the smallest 64-bit value. NaN and the infinities become
  // strings as well. Fractional seconds are written only to the precision needed, so 250 ms gives
  // ".250" and 1 µs gives ".000001".
  const Case cases[] = {
      {"null", Value(), R"({"nullValue":null})"},
      {"boolean", Value(true), R"({"booleanValue":true})"},
      {"integer as a string", Value(42), R"({"integerValue":"42"})"},
      {"smallest integer", Value(std::numeric_limits<long long>::min()), R"({"integerValue":"-9223372036854775808"})"},
      {"double", Value(-20.5), R"({"doubleValue":-20.5})"},
      {"NaN", Value(std::nan("")), R"({"doubleValue":"NaN"})"},
      {"infinity", Value(-std::numeric_limits<double>::infinity()), R"({"doubleValue":"-Infinity"})"},
      {"string with accents", Value("Suprimento (+) ação"), R"({"stringValue":"Suprimento (+) ação"})"},
      {"timestamp to the second", Value(kInstant), R"({"timestampValue":"2024-03-05T14:07:09Z"})"},
      {"timestamp with milliseconds", Value(kInstant + milliseconds{250}), R"({"timestampValue":"2024-03-05T14:07:09.250Z"})"},
      {"timestamp with microseconds", Value(kInstant + microseconds{1}), R"({"timestampValue":"2024-03-05T14:07:09.000001Z"})"},
      {"timestamp before 1970", Value(Timestamp(sys_days{year{1969} / 12 / 31} + hours{23})),
       R"({"timestampValue":"1969-12-31T23:00:00Z"})"},
      {"bytes", Value(Bytes{"\x01\xff"}), R"({"bytesValue":"Af8="})"},
      {"reference", Value(Reference{"projects/p/databases/(default)/documents/flex/1"}),
       R"({"referenceValue":"projects/p/databases/(default)/documents/flex/1"})"},
      {"geo point", Value(GeoPoint{-14.6279, -57.507}), R"({"geoPointValue":{"latitude":-14.6279,"longitude":-57.507}})"},
      {"empty array", Value(Array{}), R"({"arrayValue":{"values":[]}})"},
      {"array", Value(Array{1, "a"}), R"({"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"a"}]}})"},
      {"map keeps field order", Value(Map{{"z", 1.5}, {"a", Map{{"codprd", "P1"}}}}),
       R"({"mapValue":{"fields":{"z":{"doubleValue":1.5},"a":{"mapValue":{"fields":{"codprd":{"stringValue":"P1"}}}}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The dump must match character for character, so map fields keep insertion order ("z" before
    // "a") instead of being sorted.
    EXPECT_EQ(encode(c.value).dump(), c.json);
    const auto decoded = decode(Json::parse(c.json));
    ASSERT_TRUE(decoded.has_value());
    // Decoding the expected text must give back a value equal to the original.
    EXPECT_EQ(*decoded, c.value);
  }
}

TEST(ValueCodec, AcceptsTheOtherSpellingsTheServiceMaySend) {
  // 11:07:09 at -03:00 is 14:07:09 UTC. The nanoseconds .123456789 are cut to .123456, not rounded
  // to .123457, and a missing latitude reads as 0.
  const Case cases[] = {
      {"integer as a number", Value(7), R"({"integerValue":7})"},
      {"timestamp with an offset", Value(kInstant), R"({"timestampValue":"2024-03-05T11:07:09-03:00"})"},
      {"nanoseconds cut to microseconds", Value(kInstant + microseconds{123456}),
       R"({"timestampValue":"2024-03-05T14:07:09.123456789Z"})"},
      {"empty array as {}", Value(Array{}), R"({"arrayValue":{}})"},
      {"empty map as {}", Value(Map{}), R"({"mapValue":{}})"},
      {"geo point at zero latitude", Value(GeoPoint{0, 10}), R"({"geoPointValue":{"longitude":10}})"},
      {"null spelled out", Value(), R"({"nullValue":"NULL_VALUE"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto decoded = decode(Json::parse(c.json));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.value);
  }
}

TEST(ValueCodec, RefusesWhatIsNoValue) {
  // Refused inputs: an integer text with letters, an empty integer text, a boolean given as a
  // string, 30 February, a timestamp without 'T' and zone, bad base64, an unknown kind, two kinds
  // in one object, a bad element inside an array, and a bare string.
  for (const char* json : {R"({"integerValue":"12a"})", R"({"integerValue":""})", R"({"booleanValue":"true"})",
                           R"({"timestampValue":"2024-02-30T00:00:00Z"})", R"({"timestampValue":"2024-03-05 14:07:09"})",
                           R"({"bytesValue":"@@"})", R"({"fooValue":1})", R"({"stringValue":"a","integerValue":"1"})",
                           R"({"arrayValue":{"values":[{"integerValue":"x"}]}})", R"("texto")"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decode(Json::parse(json)).has_value());
  }
}

TEST(ValueCodec, NumbersAreReadAsDoublesFromEitherKind) {
  // number() reads integer and double values alike as doubles, but not a string that holds digits.
  EXPECT_EQ(Value(12).number(), 12.0);
  EXPECT_EQ(Value(12.25).number(), 12.25);
  EXPECT_FALSE(Value("12").number().has_value());
}

}  // namespace
}  // namespace qv::cloud
