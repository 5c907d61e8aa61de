#pragma once
// A band: a strip of the page with its texts, rules, gradient strips and pictures, placed in
// millimetres from the band's top-left corner, and the amounts it adds to the totals.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/db/Value.h"

namespace qv::report {

class Picture;

struct Color {
  double r = 0, g = 0, b = 0;
  static Color Hex(std::uint32_t rgb);  // 0xRRGGBB
};

enum class Align { Left, Center, Right };
// Cut keeps one line and clips what does not fit; Wrap breaks lines and makes the band taller.
enum class Overflow { Cut, Wrap };

struct Style {
  double size = 9;  // points
  bool bold = false;
  bool underline = false;
  bool strike = false;
  Align align = Align::Left;
  Overflow overflow = Overflow::Cut;
  Color color{};
  Style& Size(double s) { size = s; return *this; }
  Style& Bold() { bold = true; return *this; }
  Style& Underline() { underline = true; return *this; }
  Style& Strike() { strike = true; return *this; }
  Style& Right() { align = Align::Right; return *this; }
  Style& Center() { align = Align::Center; return *this; }
  Style& Wrap() { overflow = Overflow::Wrap; return *this; }
  Style& Colour(Color c) { color = c; return *this; }
};

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

// Always plain text: markup characters print as themselves.
struct TextItem {
  Box box;
  std::string text;
  Style style;
};
struct RuleItem {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 0.2;
  Color color{};
};
struct GradientItem {
  Box box;
  Color from, to;  // left to right
};
struct PictureItem {
  Box box;  // the picture keeps its proportions, centred in the box
  std::shared_ptr<const Picture> picture;
};
using Item = std::variant<TextItem, RuleItem, GradientItem, PictureItem>;

class Band {
 public:
  explicit Band(double heightMm = 0) : height_(heightMm) {}
  Band& Text(Box box, std::string text, Style style = {});
  Band& Rule(double x1, double y1, double x2, double y2, double widthMm = 0.2, Color color = {});
  Band& HRule(double y, double x1, double x2, double widthMm = 0.2, Color color = {});
  Band& Gradient(Box box, Color from, Color to);
  // A missing picture (null) draws nothing.
  Band& Image(Box box, std::shared_ptr<const Picture> picture);
  // An amount this band adds to the page and report totals named `name`.
  Band& Sum(const std::string& name, qv::db::Currency value);

  double Height() const { return height_; }  // as designed; wrapped texts may need more
  const std::vector<Item>& Items() const { return items_; }
  const std::map<std::string, qv::db::Currency>& Sums() const { return sums_; }

 private:
  double height_;
  std::vector<Item> items_;
  std::map<std::string, qv::db::Currency> sums_;
};

}  // namespace qv::report
