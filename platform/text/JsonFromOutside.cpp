#include "JsonFromOutside.h"

#include <string>

namespace qv::text {

bool JsonNestsDeeper(std::string_view json, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') ++i;  // an escaped quote does not end the string
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > maxDepth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;  // a stray closer is the parser's error, not depth
        break;
      default: break;
    }
  }
  return false;
}

std::string JsonTooDeepText() { return "JSON aninhado em mais de " + std::to_string(kJsonMaxDepth) + " níveis"; }

}  // namespace qv::text
