#include "Printer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "Picture.h"

namespace qv::report {

namespace {

// 72 points to the inch over 25.4 mm, about 2.835 points per mm.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr const char* kFamily = "DejaVu Sans";

void SetColor(cairo_t* cr, const Color& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Prints hold customers' data: the file is made readable by the server's user only before the
// PDF library writes into it (it keeps the mode of a file that exists).
bool CreatePrivateFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // O_CREAT's mode only applies to a new file, so fchmod also narrows a file that was already
  // there.
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// A name no band has summed yet gives a default Currency, so a footer can ask for any sum.
qv::db::Currency Totals::Page(const std::string& name) const {
  const auto it = page_.find(name);
  return it == page_.end() ? qv::db::Currency{} : it->second;
}

qv::db::Currency Totals::Report(const std::string& name) const {
  const auto it = report_.find(name);
  return it == report_.end() ? qv::db::Currency{} : it->second;
}

// Cairo draws in millimetres (the context is scaled) and pango measures in millimetres too: at a
// resolution of 25.4 "dots per inch" a point of font size is a point's worth of millimetres.
struct Printer::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  PangoFontDescription* font = nullptr;

  ~Impl() {
    if (font) pango_font_description_free(font);
    if (layout) g_object_unref(layout);
    if (context) g_object_unref(context);
    if (fontMap) g_object_unref(fontMap);
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  // Sets the reused layout up for one text; returns its logical width and height in mm.
  std::pair<double, double> Prepare(const TextItem& t) {
    // Sizes are in points times PANGO_SCALE; at the 25.4 resolution a 9 pt text comes out 9 * 25.4
    // / 72 = 3.175 mm in font size.
    pango_font_description_set_size(font, static_cast<gint>(t.style.size * PANGO_SCALE));
    pango_font_description_set_weight(font, t.style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    // A fresh attribute list per text, so underline or strike of an earlier text never carries
    // over; the layout keeps its own reference, so this one is dropped.
    PangoAttrList* attrs = pango_attr_list_new();
    if (t.style.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (t.style.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    const bool wrap = t.style.overflow == Overflow::Wrap;
    // A Cut text is one paragraph even with newlines in it, and width -1 turns wrapping off.
    pango_layout_set_single_paragraph_mode(layout, !wrap);
    pango_layout_set_width(layout, wrap ? static_cast<int>(t.box.w * PANGO_SCALE) : -1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, t.style.align == Align::Right    ? PANGO_ALIGN_RIGHT
                                       : t.style.align == Align::Center ? PANGO_ALIGN_CENTER
                                                                        : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, t.text.data(), static_cast<int>(t.text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
  }
};

Printer::Printer(std::filesystem::path file, Layout layout, DocumentInfo info)
    : file_(std::move(file)), partial_(file_.string() + ".part"), layout_(std::move(layout)),
      impl_(std::make_unique<Impl>()) {
  auto& m = *impl_;
  if (!CreatePrivateFile(partial_)) throw std::runtime_error("não foi possível criar o arquivo " + file_.string());
  m.surface = cairo_pdf_surface_create(partial_.c_str(), kPageWidthMm * kPointsPerMm, kPageHeightMm * kPointsPerMm);
  if (cairo_surface_status(m.surface) != CAIRO_STATUS_SUCCESS) {
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
    throw std::runtime_error("não foi possível criar o arquivo " + file_.string());
  }
  const std::pair<cairo_pdf_metadata_t, const std::string*> metadata[] = {
      {CAIRO_PDF_METADATA_TITLE, &info.title},
      {CAIRO_PDF_METADATA_AUTHOR, &info.author},
      {CAIRO_PDF_METADATA_SUBJECT, &info.subject},
      {CAIRO_PDF_METADATA_CREATOR, &info.creator}};
  for (const auto& [key, value] : metadata)
    if (!value->empty()) cairo_pdf_surface_set_metadata(m.surface, key, value->c_str());
  m.cr = cairo_create(m.surface);
  // From here every coordinate given to Cairo is in millimetres.
  cairo_scale(m.cr, kPointsPerMm, kPointsPerMm);
  m.fontMap = pango_cairo_font_map_new();
  m.context = pango_font_map_create_context(m.fontMap);
  cairo_font_options_t* options = cairo_font_options_create();
  // Unhinted metrics keep glyph advances as the font gives them, so measured widths do not shift
  // to a device grid.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(m.context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(m.context, 25.4);
  // Whole "pixels" here are millimetres: rounded glyph positions would tear words apart.
  pango_context_set_round_glyph_positions(m.context, FALSE);
  pango_cairo_update_context(m.cr, m.context);
  m.layout = pango_layout_new(m.context);
  m.font = pango_font_description_from_string(kFamily);
  // Footer heights are measured once, with the totals as they stand now, and kept as a fixed
  // reserve for every page.
  pageFooterHeight_ = Reserved(layout_.pageFooter);
  footerReserve_ = pageFooterHeight_ + Reserved(layout_.columnFooter);
}

Printer::~Printer() {
  impl_.reset();
  if (!finished_) {
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
  }
}

double Printer::Measure(const Band& band) {
  double height = band.Height();
  for (const auto& item : band.Items()) {
    const auto* text = std::get_if<TextItem>(&item);
    if (!text || text->style.overflow != Overflow::Wrap) continue;
    // Only wrapped texts can grow a band: a 5 mm band with a wrapped text at y 1 that lays out
    // 10.5 mm high measures 11.5 mm.
    height = std::max(height, text->box.y + impl_->Prepare(*text).second);
  }
  return height;
}

double Printer::Reserved(const BandBuilder& builder) { return builder ? Measure(builder(totals_)) : 0; }

// Builds the band from the current totals, so a footer shows the sums as they are when it is
// placed, and returns its measured height.
double Printer::Place(const BandBuilder& builder, double top) {
  if (!builder) return 0;
  const Band band = builder(totals_);
  const double height = Measure(band);
  Draw(band, top);
  return height;
}

void Printer::StartPage() {
  pageOpen_ = true;
  // The first detail of a page is always drawn, even when taller than the space left, so an
  // oversize band cannot turn pages forever.
  detailOnPage_ = false;
  y_ = kMarginMm;
  if (totals_.page == 1) y_ += Place(layout_.title, y_);
  y_ += Place(layout_.pageHeader, y_);
  y_ += Place(layout_.columnHeader, y_);
}

void Printer::EndPage() {
  y_ += Place(layout_.columnFooter, y_);
  TurnPage();
  pageOpen_ = false;
}

void Printer::ShowSheet() {
  Place(layout_.pageFooter, FooterTop());
  cairo_show_page(impl_->cr);
}

void Printer::TurnPage() {
  // The footer is built before the page sums are cleared, so it shows this page's sums.
  ShowSheet();
  totals_.page_.clear();
  ++totals_.page;
}

void Printer::Print(const Band& band) {
  if (!pageOpen_) StartPage();
  const double height = Measure(band);
  const double limit = kPageHeightMm - kMarginMm - footerReserve_;
  // A y_ of 250 plus a 10 mm band passes a limit of 255, so the page closes; the 1e-6 stops
  // rounding from pushing on a band that fits exactly.
  if (detailOnPage_ && y_ + height > limit + 1e-6) {
    EndPage();
    StartPage();
  }
  Draw(band, y_);
  y_ += height;
  detailOnPage_ = true;
  // Sums are added after any page break, so they count on the page where the band is drawn.
  for (const auto& [name, value] : band.Sums()) {
    totals_.page_[name] += value;
    totals_.report_[name] += value;
  }
}

void Printer::Finish() {
  if (finished_) return;
  // A report with no detail bands still gets one page with its headers, footers and summary.
  if (!pageOpen_) StartPage();
  y_ += Place(layout_.columnFooter, y_);
  if (layout_.summary) {
    const Band summary = layout_.summary(totals_);
    const double height = Measure(summary);
    // Checked against FooterTop, not the detail limit, because the column footer is already placed
    // above it.
    if (y_ + height > FooterTop() + 1e-6) {
      // The summary moves on to a page of its own, under that page's header and, as on every
      // page, its column footer (with the page's sums, which are nothing here).
      TurnPage();
      y_ = kMarginMm;
      y_ += Place(layout_.pageHeader, y_);
      y_ += Place(layout_.columnFooter, y_);
    }
    Draw(summary, y_);
    y_ += height;
  }
  ShowSheet();
  cairo_surface_finish(impl_->surface);
  const cairo_status_t status = cairo_surface_status(impl_->surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("falha ao gravar o PDF: ") + cairo_status_to_string(status));
  // The complete PDF appears under its name only here; if rename throws, finished_ stays false and
  // the destructor removes the partial file.
  std::filesystem::rename(partial_, file_);
  finished_ = true;
}

void Printer::Draw(const Band& band, double top) {
  cairo_t* cr = impl_->cr;
  for (const auto& item : band.Items()) {
    if (const auto* text = std::get_if<TextItem>(&item)) {
      DrawText(*text, top);
    } else if (const auto* rule = std::get_if<RuleItem>(&item)) {
      SetColor(cr, rule->color);
      cairo_set_line_width(cr, rule->width);
      cairo_move_to(cr, kMarginMm + rule->x1, top + rule->y1);
      cairo_line_to(cr, kMarginMm + rule->x2, top + rule->y2);
      cairo_stroke(cr);
    } else if (const auto* strip = std::get_if<GradientItem>(&item)) {
      const double x = kMarginMm + strip->box.x;
      cairo_pattern_t* pattern = cairo_pattern_create_linear(x, 0, x + strip->box.w, 0);
      cairo_pattern_add_color_stop_rgb(pattern, 0, strip->from.r, strip->from.g, strip->from.b);
      cairo_pattern_add_color_stop_rgb(pattern, 1, strip->to.r, strip->to.g, strip->to.b);
      cairo_rectangle(cr, x, top + strip->box.y, strip->box.w, strip->box.h);
      cairo_set_source(cr, pattern);
      cairo_fill(cr);
      cairo_pattern_destroy(pattern);
    } else if (const auto* pic = std::get_if<PictureItem>(&item)) {
      const Box& b = pic->box;
      // A 40 x 20 mm box and a 400 x 100 pixel picture give scale 0.1, a 40 x 10 mm picture moved
      // down 5 mm.
      const double scale = std::min(b.w / pic->picture->Width(), b.h / pic->picture->Height());
      cairo_save(cr);
      cairo_translate(cr, kMarginMm + b.x + (b.w - pic->picture->Width() * scale) / 2,
                      top + b.y + (b.h - pic->picture->Height() * scale) / 2);
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, pic->picture->Surface(), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
}

void Printer::DrawText(const TextItem& t, double top) {
  cairo_t* cr = impl_->cr;
  // Prepared again because Measure may have left the shared layout set up for another text.
  const auto [width, height] = impl_->Prepare(t);
  const double x = kMarginMm + t.box.x;
  double dx = 0, dy = 0;
  if (t.style.overflow == Overflow::Cut) {
    // One line, clipped to its box; a text wider than the box keeps its start in view.
    if (width < t.box.w) {
      // Pango has no layout width to align a Cut text in, so it is shifted here: a 20 mm text in a
      // 30 mm box moves 10 mm right, or 5 mm centred.
      if (t.style.align == Align::Right) dx = t.box.w - width;
      if (t.style.align == Align::Center) dx = (t.box.w - width) / 2;
    }
    if (height < t.box.h) dy = (t.box.h - height) / 2;
  }
  cairo_save(cr);
  // A wrapped text is not clipped and is drawn from the box's top, aligned by Pango within the box
  // width.
  if (t.style.overflow == Overflow::Cut) {
    cairo_rectangle(cr, x, top + t.box.y, t.box.w, std::max(t.box.h, height));
    cairo_clip(cr);
  }
  SetColor(cr, t.style.color);
  cairo_move_to(cr, x + dx, top + t.box.y + dy);
  pango_cairo_show_layout(cr, impl_->layout);
  cairo_restore(cr);
}

}  // namespace qv::report
