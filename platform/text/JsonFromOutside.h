#pragma once
// JSON that comes from outside the program (cloud answers, the app's files, web services, files
// in the data folder, browsers' events) is read with a limit on how deep its arrays and objects
// nest. The JSON library builds, copies and frees deep values recursively, and so do the
// program's own readers of them: a few hundred kilobytes of brackets would overflow the stack
// and end the whole server. The limit lies far above what any peer writes (the document store
// allows 20 levels of maps, about 65 levels of JSON with its encoding).
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qv::text {

inline constexpr int kJsonMaxDepth = 128;

// Whether the arrays and objects of the text nest deeper than maxDepth. Brackets inside strings
// do not count; the text need not be valid JSON. One pass, nothing recursive.
bool JsonNestsDeeper(std::string_view json, int maxDepth = kJsonMaxDepth);

// What the users' messages say of such text: "JSON aninhado em mais de 128 níveis".
std::string JsonTooDeepText();

// The parsed value, or a discarded one for text that is not JSON or nests deeper than
// kJsonMaxDepth (JsonNestsDeeper tells the two apart for the source's message). Deep text is
// refused before the library sees it, so nothing deep is ever built.
template <class J>
J ParseJsonFromOutside(std::string_view json, typename J::parser_callback_t callback = nullptr) {
  if (JsonNestsDeeper(json)) return J(J::value_t::discarded);
  return J::parse(json, std::move(callback), false);
}

}  // namespace qv::text
