// Reading SQL text: named parameter markers and statement boundaries, both of which
// must ignore what stands inside quotes and comments.
#include <cctype>
#include <initializer_list>

#include "Database.h"

namespace qv::db {

namespace {

// Letters, digits, '_' and '$' make up identifiers and parameter names; the cast keeps isalnum
// defined for bytes above 127.
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Length of the quoted text, comment or plain character that starts at i.
size_t skipLexeme(std::string_view s, size_t i) {
  const char c = s[i];
  if (c == '\'' || c == '"') {
    size_t j = i + 1;
    while (j < s.size()) {
      if (s[j] == c) {
        // A doubled quote stays inside the text: "'it''s'x" read from 0 gives 7, ending just after
        // the closing quote.
        if (j + 1 < s.size() && s[j + 1] == c) { j += 2; continue; }  // doubled quote
        return j + 1 - i;
      }
      ++j;
    }
    // An unclosed quote runs to the end of the text, so nothing after it is read as a marker or a
    // ';'.
    return s.size() - i;
  }
  if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
    const size_t end = s.find('\n', i);
    // A line comment stops before its newline, which is then read as a plain character.
    return (end == std::string_view::npos ? s.size() : end) - i;
  }
  if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
    const size_t end = s.find("*/", i + 2);
    return (end == std::string_view::npos ? s.size() : end + 2) - i;
  }
  return 1;
}

// True when s holds only whitespace and comments; quoted text, even an empty '', counts as
// content. A lexeme longer than one character that starts with '-' or '/' can only be a comment.
bool isBlank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = skipLexeme(s, i);
    if (n == 1 && !std::isspace(static_cast<unsigned char>(s[i]))) return false;
    if (n > 1 && s[i] != '-' && s[i] != '/') return false;  // a quoted text is content
    i += n;
  }
  return true;
}

// Matches uppercase words without regard to case, skipping whitespace before each; a word must end
// at a non-identifier character, so "EXECUTE BLOCKS" fails. Comments before the words are not
// skipped.
bool startsWithWords(std::string_view s, std::initializer_list<std::string_view> words) {
  size_t i = 0;
  for (auto w : words) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (s.size() - i < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(s[i + k])) != w[k]) return false;
    i += w.size();
    if (i < s.size() && isIdentChar(s[i])) return false;
  }
  return true;
}

// In EXECUTE BLOCK the body's ":name" are the block's own variables: only the header,
// up to the AS that opens the body, carries parameters.
size_t parameterZoneEnd(std::string_view sql) {
  if (!startsWithWords(sql, {"EXECUTE", "BLOCK"})) return sql.size();
  // Paren depth keeps an AS inside a parameter list from ending the header; identifiers are
  // stepped over whole, so the AS inside a longer name such as HAS never matches.
  int depth = 0;
  for (size_t i = 0; i < sql.size();) {
    const size_t n = skipLexeme(sql, i);
    if (n == 1) {
      if (sql[i] == '(') ++depth;
      else if (sql[i] == ')') --depth;
      else if (depth == 0 && isIdentChar(sql[i]) && (i == 0 || !isIdentChar(sql[i - 1]))) {
        size_t j = i;
        while (j < sql.size() && isIdentChar(sql[j])) ++j;
        if (j - i == 2 && std::toupper(static_cast<unsigned char>(sql[i])) == 'A' &&
            std::toupper(static_cast<unsigned char>(sql[i + 1])) == 'S')
          return i;
        i = j;
        continue;
      }
    }
    i += n;
  }
  // With no AS at depth 0, the whole text is searched for parameters.
  return sql.size();
}

}  // namespace

// Each ":name" before the body becomes '?' and its uppercased name is added in order, once per
// occurrence: "a = :id or b = :Id" gives "a = ? or b = ?" with names ID, ID. Markers inside quotes
// or comments, and a ':' not followed by an identifier character, are copied unchanged.
ParsedSql parseNamedParams(std::string_view sql) {
  ParsedSql out;
  out.sql.reserve(sql.size());
  const size_t zoneEnd = parameterZoneEnd(sql);
  for (size_t i = 0; i < sql.size();) {
    // From the body's AS on, the text is copied verbatim, so block variables keep their ':' form.
    if (i >= zoneEnd) {
      out.sql.append(sql.substr(i));
      break;
    }
    const size_t n = skipLexeme(sql, i);
    if (n == 1 && sql[i] == ':' && i + 1 < sql.size() && isIdentChar(sql[i + 1])) {
      size_t j = i + 1;
      while (j < sql.size() && isIdentChar(sql[j])) ++j;
      std::string name(sql.substr(i + 1, j - i - 1));
      for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      out.names.push_back(std::move(name));
      out.sql += '?';
      i = j;
      continue;
    }
    out.sql.append(sql.substr(i, n));
    i += n;
  }
  return out;
}

// Splits at each ';' outside quotes and comments; the ';' itself is dropped, each piece is trimmed
// of whitespace, and pieces with only whitespace or comments are left out: "a; ;b;" gives "a" and
// "b".
std::vector<std::string> splitScript(std::string_view script) {
  std::vector<std::string> out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    std::string_view stmt = script.substr(start, end - start);
    if (!isBlank(stmt)) {
      while (!stmt.empty() && std::isspace(static_cast<unsigned char>(stmt.front()))) stmt.remove_prefix(1);
      while (!stmt.empty() && std::isspace(static_cast<unsigned char>(stmt.back()))) stmt.remove_suffix(1);
      out.emplace_back(stmt);
    }
  };
  for (size_t i = 0; i < script.size();) {
    const size_t n = skipLexeme(script, i);
    if (n == 1 && script[i] == ';') {
      flush(i);
      start = i + 1;
    }
    i += n;
  }
  // The text after the last ';' is a statement too, so a script need not end with one.
  flush(script.size());
  return out;
}

}  // namespace qv::db
