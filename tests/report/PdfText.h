#pragma once
// Reads a PDF back through poppler's command-line tools.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

// pdftotext -layout of one page (1-based), or of every page when page is 0.
std::string PdfText(const std::filesystem::path& pdf, int page = 0);
int PdfPages(const std::filesystem::path& pdf);
// How many times `what` stands in a page's text.
int Count(const std::string& text, const std::string& what);
// pdfimages -list: the encoding column of each image ("jpeg", "image", ...).
std::vector<std::string> PdfImageEncodings(const std::filesystem::path& pdf);
struct PdfWord {
  std::string text;
  double xMin, yMin, xMax, yMax;  // points from the page's top-left corner
  int page;
};
// A small opaque PNG of one colour, as a logo stored in the database would be.
std::string PngDeTeste(int largura, int altura);
// pdftotext -bbox-layout: every word with its box.
std::vector<PdfWord> PdfWords(const std::filesystem::path& pdf);

}  // namespace qv::testing
