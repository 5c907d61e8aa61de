/*
 * Checks the depth guard on JSON text from outside. JsonNestsDeeper scans the raw text and counts
 * only brackets that sit outside string literals. ParseJsonFromOutside gives a discarded value for
 * text that nests too deep or does not parse, with either nlohmann json type. Text at exactly
 * kJsonMaxDepth levels is still accepted.
 */
#include "JsonFromOutside.h"

#include <gtest/gtest.h>

#include "tests/support/JsonProfundo.h"

namespace qv::text {
namespace {

TEST(JsonFromOutside, CountsOnlyTheBracketsOutsideStrings) {
  const struct {
    const char* json;
    bool deeper;  // than 2
  } cases[] = {
      {R"([[1]])", false},
      {R"([[[1]]])", true},
      {R"({"a":{"b":{}}})", true},
      {R"([[1],[2],{"a":3}])", false},  // siblings are not deeper
      {R"(["[[[[", "{{{{"])", false},
      {R"(["\"[[[[", "\\", "]"])", false},  // escaped quotes and backslashes stay inside the string
      {R"(["\\"[[[)", true},                // the string ended before the brackets
      {R"(]]]]][[[)", true},                 // stray closers do not make room
      {"", false},
  };
  // Depth is the most brackets open at one time. For example, [[[1]]] reaches three, which is past
  // 2, while [[1],[2],{"a":3}] never holds more than two open.
  for (const auto& c : cases) EXPECT_EQ(JsonNestsDeeper(c.json, 2), c.deeper) << c.json;
}

TEST(JsonFromOutside, DeepTextIsNeverParsed) {
  for (const auto& forma : testes::FormasProfundas()) {
    SCOPED_TRACE(forma.nome);
    EXPECT_TRUE(JsonNestsDeeper(forma.json));
    EXPECT_TRUE(ParseJsonFromOutside<nlohmann::ordered_json>(forma.json).is_discarded());
    EXPECT_TRUE(ParseJsonFromOutside<nlohmann::json>(forma.json).is_discarded());
  }
  // Exactly kJsonMaxDepth levels parses, and one more pair of brackets around it is refused.
  const std::string limite = testes::JsonAninhado(kJsonMaxDepth, false);
  EXPECT_FALSE(ParseJsonFromOutside<nlohmann::json>(limite).is_discarded());
  EXPECT_TRUE(ParseJsonFromOutside<nlohmann::json>("[" + limite + "]").is_discarded());
  // A discarded value also covers plain parse errors, not only depth.
  EXPECT_TRUE(ParseJsonFromOutside<nlohmann::json>("[1,").is_discarded());
  EXPECT_EQ(JsonTooDeepText(), "JSON aninhado em mais de 128 níveis");
}

}  // namespace
}  // namespace qv::text
