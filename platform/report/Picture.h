#pragma once
// A picture from a database blob (a branch logo), recognised as PNG, JPEG or BMP by its first
// bytes and decoded once. JPEG pictures go into the PDF as the JPEG they are.
#include <memory>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;

namespace qv::report {

class Picture {
 public:
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  int Width() const;
  int Height() const;
  cairo_surface_t* Surface() const { return surface_; }

  // Null for empty bytes, an unknown format or a picture that cannot be decoded.
  static std::shared_ptr<const Picture> Decode(std::string_view bytes);

 private:
  explicit Picture(cairo_surface_t* surface) : surface_(surface) {}
  cairo_surface_t* surface_;
};

}  // namespace qv::report
