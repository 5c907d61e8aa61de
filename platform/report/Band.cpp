/*
 * Appends items to a band in call order, which is the order the printer draws them, and adds up
 * named amounts.
 */
#include "Band.h"

namespace qv::report {

Color Color::Hex(std::uint32_t rgb) {
  // 0x336699 gives 0x33/255 = 0.2, 0x66/255 = 0.4 and 0x99/255 = 0.6.
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

Band& Band::Text(Box box, std::string text, Style style) {
  items_.emplace_back(TextItem{box, std::move(text), style});
  return *this;
}

Band& Band::Rule(double x1, double y1, double x2, double y2, double widthMm, Color color) {
  items_.emplace_back(RuleItem{x1, y1, x2, y2, widthMm, color});
  return *this;
}

Band& Band::HRule(double y, double x1, double x2, double widthMm, Color color) {
  return Rule(x1, y, x2, y, widthMm, color);
}

Band& Band::Gradient(Box box, Color from, Color to) {
  items_.emplace_back(GradientItem{box, from, to});
  return *this;
}

Band& Band::Image(Box box, std::shared_ptr<const Picture> picture) {
  if (picture) items_.emplace_back(PictureItem{box, std::move(picture)});
  return *this;
}

Band& Band::Sum(const std::string& name, qv::db::Currency value) {
  // A name summed twice in one band adds up into one entry.
  sums_[name] += value;
  return *this;
}

}  // namespace qv::report
