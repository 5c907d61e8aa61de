/*
 * Decodes PNG, JPEG or BMP bytes into a Cairo image surface that a Picture then owns, choosing the
 * decoder by the leading bytes, and encodes surfaces back to PNG. Each decoder reads only the
 * stated size first and refuses it through WithinPixelCap before any pixel buffer is made. Failed
 * Cairo surfaces are destroyed and turned into null, so Decode returns null for every failure.
 */
#include "Picture.h"

#include <cairo.h>
#include <turbojpeg.h>

#include <cstring>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace qv::report {

namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

// Cairo reports failure through a surface in an error state, not null; this destroys such a
// surface so callers only have to test for null.
cairo_surface_t* Checked(cairo_surface_t* surface) {
  if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
  if (surface) cairo_surface_destroy(surface);
  return nullptr;
}

struct PngReader {
  std::string_view bytes;
  size_t pos = 0;
  static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // pos never passes the size, so this subtraction cannot wrap; a short stream reads as an error
    // instead of past the end.
    if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The size in the header chunk, which a PNG file must begin with.
bool PngWithinPixelCap(std::string_view bytes) {
  // Width sits at offset 16 and height at 20, each four bytes, most significant first; 00 00 01 00
  // reads as 256.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return false;
  const auto number = [&](size_t at) {
    long long n = 0;
    for (size_t i = at; i < at + 4; ++i) n = n * 256 + static_cast<unsigned char>(bytes[i]);
    return n;
  };
  return WithinPixelCap(number(16), number(20));
}

cairo_surface_t* DecodePng(std::string_view bytes) {
  if (!PngWithinPixelCap(bytes)) return nullptr;
  PngReader reader{bytes};
  return Checked(cairo_image_surface_create_from_png_stream(&PngReader::Read, &reader));
}

// Decoded for the layout; the PDF receives the original bytes through the surface's mime data.
cairo_surface_t* DecodeJpeg(std::string_view bytes) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return nullptr;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int w = 0, h = 0, subsampling = 0, colours = 0;
  cairo_surface_t* surface = nullptr;
  if (tjDecompressHeader3(tj, src, size, &w, &h, &subsampling, &colours) == 0 && WithinPixelCap(w, h)) {
    // TJPF_BGRX writes four bytes per pixel, the size of an RGB24 pixel; the surface's stride is
    // passed as the pitch because Cairo may pad its rows.
    surface = Checked(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    if (surface) {
      // Direct writes to the pixels go between flush and mark_dirty, as Cairo requires for its
      // image data.
      cairo_surface_flush(surface);
      if (tjDecompress2(tj, src, size, cairo_image_surface_get_data(surface), w,
                        cairo_image_surface_get_stride(surface), h, TJPF_BGRX, 0) != 0) {
        cairo_surface_destroy(surface);
        surface = nullptr;
      } else {
        cairo_surface_mark_dirty(surface);
        // The copy belongs to Cairo from here and is deleted by the callback when the surface
        // drops its mime data.
        auto* copy = new std::string(bytes);
        cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG,
                                    reinterpret_cast<const unsigned char*>(copy->data()), copy->size(),
                                    [](void* p) { delete static_cast<std::string*>(p); }, copy);
      }
    }
  }
  tjDestroy(tj);
  return surface;
}

cairo_surface_t* DecodeBmp(std::string_view bytes) {
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                             &channels) ||
      !WithinPixelCap(w, h))
    return nullptr;
  // Four channels are asked for, so every BMP comes back as RGBA whatever its own depth.
  stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!rgba) return nullptr;
  cairo_surface_t* surface = Checked(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (surface) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        const stbi_uc* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
        // A pixel (255, 0, 0, 128) becomes alpha 128 and red 255 * 128 / 255 = 128, the word
        // 0x80800000.
        const uint32_t a = p[3];
        // Cairo keeps colours premultiplied by their opacity.
        row[x] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
      }
    }
    cairo_surface_mark_dirty(surface);
  }
  stbi_image_free(rgba);
  return surface;
}

}  // namespace

std::string EncodePng(cairo_surface_t* surface) {
  std::string png;
  cairo_surface_write_to_png_stream(surface, &AppendTo, &png);
  return png;
}

// The Picture owns its surface and destroys it once; copying is deleted so no second owner can
// destroy it again.
Picture::~Picture() { cairo_surface_destroy(surface_); }

int Picture::Width() const { return cairo_image_surface_get_width(surface_); }
int Picture::Height() const { return cairo_image_surface_get_height(surface_); }

std::shared_ptr<const Picture> Picture::Decode(std::string_view bytes) {
  cairo_surface_t* surface = nullptr;
  if (StartsWith(bytes, "\x89PNG"))
    surface = DecodePng(bytes);
  else if (StartsWith(bytes, "\xFF\xD8"))
    surface = DecodeJpeg(bytes);
  else if (StartsWith(bytes, "BM"))
    surface = DecodeBmp(bytes);
  // Empty bytes match no signature and also come here as null.
  if (!surface) return nullptr;
  return std::shared_ptr<const Picture>(new Picture(surface));
}

}  // namespace qv::report
