#pragma once
// A picture from a database blob (a branch logo), recognised as PNG, JPEG or BMP by its first
// bytes and decoded once. JPEG pictures go into the PDF as the JPEG they are.
#include <memory>
#include <string>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;

namespace qv::report {

// Pictures above 25 megapixels are not decoded: one takes 100 MB or more once decoded, and a
// small file can state a huge size. Decoders read the size from the header and stop there.
constexpr long long kMaxPicturePixels = 25'000'000;
constexpr bool WithinPixelCap(long long width, long long height) {
  return width > 0 && height > 0 && width <= kMaxPicturePixels && width * height <= kMaxPicturePixels;
}

// The surface's pixels as the bytes of a PNG file (a picture drawn in code, to be stored).
std::string EncodePng(cairo_surface_t* surface);

class Picture {
 public:
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  int Width() const;
  int Height() const;
  cairo_surface_t* Surface() const { return surface_; }

  // Null for empty bytes, an unknown format, a picture above the pixel cap or one that cannot be
  // decoded.
  static std::shared_ptr<const Picture> Decode(std::string_view bytes);

 private:
  explicit Picture(cairo_surface_t* surface) : surface_(surface) {}
  cairo_surface_t* surface_;
};

}  // namespace qv::report
