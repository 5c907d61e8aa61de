/*
 * Reads a PDF back by running poppler's pdftotext, pdfinfo and pdfimages through a shell pipe and
 * parsing their standard output into layout text, a page count, image encodings or word boxes.
 * Standard error is discarded, so a tool that fails yields empty output, which the parsers turn
 * into empty results or -1 pages. It also builds a small one-colour PNG with cairo for picture
 * tests.
 */
#include "PdfText.h"

#include <cairo.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/report/Picture.h"

namespace qv::testing {

namespace {

// Wraps the path in single quotes for the shell. Each quote inside becomes '\'' (close, escaped
// quote, reopen), so a'b becomes 'a'\''b'.
std::string Quote(const std::filesystem::path& p) {
  std::string q = "'";
  for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Collects the command's whole standard output in 4096-byte reads until fread returns 0.
std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // The exit status from pclose is ignored; callers judge only by the text collected.
  pclose(pipe);
  return out;
}

std::string Unescape(std::string s) {
  // &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  return s;
}

}  // namespace

std::string PdfText(const std::filesystem::path& pdf, int page) {
  // A page of 0 or below passes no -f/-l range, so every page is extracted.
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return Run("pdftotext -layout" + range + " " + Quote(pdf) + " - 2>/dev/null");
}

int PdfPages(const std::filesystem::path& pdf) {
  const std::string info = Run("pdfinfo " + Quote(pdf) + " 2>/dev/null");
  std::smatch m;
  static const std::regex pages(R"(Pages:\s+(\d+))");
  // Gives -1 when the output has no "Pages:" line, as happens when pdfinfo cannot read the file.
  return std::regex_search(info, m, pages) ? std::stoi(m[1]) : -1;
}

std::vector<std::string> PdfImageEncodings(const std::filesystem::path& pdf) {
  std::istringstream lines(Run("pdfimages -list " + Quote(pdf) + " 2>/dev/null"));
  std::vector<std::string> encodings;
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2) continue;  // the heading and its rule
    std::istringstream cols(line);
    std::string col;
    // The ninth whitespace-separated column (index 8) holds the encoding; a line with fewer
    // columns adds nothing.
    for (int c = 0; c < 9 && cols >> col; ++c) {
      if (c == 8) encodings.push_back(col);
    }
  }
  return encodings;
}

std::vector<PdfWord> PdfWords(const std::filesystem::path& pdf) {
  const std::string html = Run("pdftotext -bbox-layout " + Quote(pdf) + " - 2>/dev/null");
  // The first alternative matches each page's opening tag, so words found after it can be given
  // that page's number.
  static const std::regex word(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<PdfWord> words;
  int page = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m.str(0) == "<page ") {
      // Pages count from 1, because the counter rises before the first word of each page.
      ++page;
      continue;
    }
    // The box coordinates are parsed from the attribute text, and the word's text has its XML
    // entities undone.
    words.push_back({Unescape(m.str(5)), std::stod(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3)),
                     std::stod(m.str(4)), page});
  }
  return words;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search restarts one character after each match, so overlapping matches count: Count("aaa",
  // "aa") is 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string PngDeTeste(int largura, int altura) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largura, altura);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
  cairo_paint(cr);
  // The drawing context is released before encoding. The surface is freed only after EncodePng has
  // read it, and the returned string keeps the bytes.
  cairo_destroy(cr);
  std::string out = qv::report::EncodePng(s);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace qv::testing
