#pragma once
// One print: bands laid out on A4 portrait pages with 10 mm margins and written to a PDF file
// page by page, so memory stays the same however many pages there are. Each printer has its own
// cairo surface and pango font map: printers on different threads share nothing.
//
//   Layout layout;
//   layout.pageHeader = [](const Totals&) { return Band(8).Text({0, 0, 190, 6}, "Follow Up"); };
//   layout.columnFooter = [](const Totals& t) { return Band(6).Text(..., Money(t.Page("Total"))); };
//   Printer printer(path, layout);
//   for (const auto& row : rows) printer.Print(Band(5).Text(...).Sum("Total", value));
//   printer.Finish();
//
// The file appears only when Finish() succeeds; a print abandoned half-way leaves no file and
// never a half-written one in place of an earlier print.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Band.h"

namespace qv::report {

constexpr double kPageWidthMm = 210;
constexpr double kPageHeightMm = 297;
constexpr double kMarginMm = 10;
constexpr double kPrintableWidthMm = kPageWidthMm - 2 * kMarginMm;

// What the bands printed around the details may show: the page number and the sums so far.
struct Totals {
  int page = 1;
  std::map<std::string, qv::db::Currency> page_;    // of the details on this page
  std::map<std::string, qv::db::Currency> report_;  // of every detail printed so far
  qv::db::Currency Page(const std::string& name) const;
  qv::db::Currency Report(const std::string& name) const;
};

using BandBuilder = std::function<Band(const Totals&)>;

// Every band is optional. Title and summary print once; page header, column header, column
// footer (with the page's sums) and page footer on every page.
struct Layout {
  BandBuilder title, pageHeader, columnHeader, columnFooter, summary, pageFooter;
};

struct DocumentInfo {
  std::string title, author, subject, creator;
};

class Printer {
 public:
  Printer(std::filesystem::path file, Layout layout, DocumentInfo info = {});
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Prints a detail (or master) band below the previous one; a band that does not fit above the
  // column and page footers moves on to a new page.
  void Print(const Band& band);
  // Prints the last column footer, the summary and the last page footer, and puts the file in
  // place. Throws std::runtime_error when the file cannot be written.
  void Finish();

  int Pages() const { return totals_.page; }
  // The height the band takes on the page, wrapped texts measured.
  double Measure(const Band& band);

 private:
  struct Impl;
  void StartPage();
  void EndPage();
  void ShowSheet();  // the page footer at the foot of the sheet, then the sheet goes out
  void TurnPage();   // the sheet goes out and the next page's sums start from nothing
  double FooterTop() const { return kPageHeightMm - kMarginMm - pageFooterHeight_; }
  void Draw(const Band& band, double top);
  void DrawText(const TextItem& text, double top);
  double Place(const BandBuilder& builder, double top);
  double Reserved(const BandBuilder& builder);

  std::filesystem::path file_, partial_;
  Layout layout_;
  std::unique_ptr<Impl> impl_;
  Totals totals_;
  bool pageOpen_ = false;
  bool detailOnPage_ = false;
  bool finished_ = false;
  double y_ = 0;                // next free position on the page, mm from the sheet's top
  double footerReserve_ = 0;    // column footer + page footer heights
  double pageFooterHeight_ = 0;
};

}  // namespace qv::report
