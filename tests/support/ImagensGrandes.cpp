/*
 * Builds test pictures in memory and rewrites the size their headers state. ImagemCinza encodes a
 * one-grey picture through stb_image_write's callback writers, appending each chunk to a string.
 * JpegCinza encodes a 4:2:0 JPEG from flat YUV planes through TurboJPEG. DeclaraTamanho patches
 * the width and height fields of a PNG, BMP or JPEG copy, using the helpers in the anonymous
 * namespace for byte order, the PNG header's CRC and the JPEG frame search.
 */
#include "tests/support/ImagensGrandes.h"

#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace qv::testsupport {

namespace {

// Bitwise reflected CRC-32 over bytes [inicio, fim), the checksum PNG chunks carry; the mask from
// 0u - (crc & 1u) is all ones only when the low bit is set.
uint32_t Crc32(const std::string& bytes, size_t inicio, size_t fim) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = inicio; i < fim; ++i) {
    crc ^= static_cast<unsigned char>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void GravaBigEndian(std::string& bytes, size_t onde, uint32_t valor, int tamanho) {
  // Writes the lowest byte last, so for tamanho 2 and valor 0x1234 the bytes become 12 34.
  for (int i = tamanho - 1; i >= 0; --i, valor >>= 8) bytes[onde + i] = static_cast<char>(valor & 0xFF);
}

void GravaLittleEndian(std::string& bytes, size_t onde, uint32_t valor) {
  for (int i = 0; i < 4; ++i, valor >>= 8) bytes[onde + i] = static_cast<char>(valor & 0xFF);
}

// The start-of-frame segment of a JPEG file: FF C0 to FF C2, then length, precision, height, width.
size_t InicioDoQuadro(const std::string& jpeg) {
  // Starting at 2 skips the marker that opens the file; i + 9 < size keeps the width's last byte,
  // at i + 8, inside the string.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (static_cast<unsigned char>(jpeg[i + 1]) & 0xFC) == 0xC0 &&
        static_cast<unsigned char>(jpeg[i + 1]) != 0xC4)
      return i;
  // DeclaraTamanho sends anything that is neither PNG nor BMP here, so an unknown format also ends
  // up with this error.
  throw std::runtime_error("JPEG sem quadro");
}

}  // namespace

std::string ImagemCinza(const std::string& formato, int largura, int altura) {
  const std::vector<unsigned char> pixels(static_cast<size_t>(largura) * altura, 128);
  std::string saida;
  auto escreve = [](void* ctx, void* dados, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(dados), n); };
  if (formato == "png") stbi_write_png_to_func(escreve, &saida, largura, altura, 1, pixels.data(), largura);
  if (formato == "jpg") stbi_write_jpg_to_func(escreve, &saida, largura, altura, 1, pixels.data(), 50);
  if (formato == "bmp") stbi_write_bmp_to_func(escreve, &saida, largura, altura, 1, pixels.data());
  // An unknown format leaves saida empty, and so does a writer that produced nothing.
  if (saida.empty()) throw std::runtime_error("formato de teste desconhecido: " + formato);
  return saida;
}

std::string JpegCinza(int largura, int altura, bool progressivo) {
  // The encoder reads whole blocks of 16 x 16 pixels: the planes cover the picture rounded up.
  const int lb = (largura + 15) / 16 * 16, ab = (altura + 15) / 16 * 16;
  // Example: 1000 x 700 gives planes of 1008 x 704 and, for chroma, 504 x 352; 128 everywhere is a
  // neutral grey.
  const std::vector<unsigned char> y(static_cast<size_t>(lb) * ab, 128), uv(static_cast<size_t>(lb / 2) * (ab / 2), 128);
  // U and V share one buffer, since both hold the same value.
  const unsigned char* planos[] = {y.data(), uv.data(), uv.data()};
  const int passos[] = {lb, lb / 2, lb / 2};
  tjhandle tj = tjInitCompress();
  unsigned char* saida = nullptr;
  unsigned long tamanho = 0;
  const int r = tjCompressFromYUVPlanes(tj, planos, largura, passos, altura, TJSAMP_420, &saida, &tamanho, 85,
                                        progressivo ? TJFLAG_PROGRESSIVE : 0);
  tjDestroy(tj);
  if (r != 0) throw std::runtime_error("JPEG de teste não gerado");
  // The encoder's buffer is copied and then released with tjFree, the matching release for
  // TurboJPEG's allocation.
  std::string jpeg(reinterpret_cast<char*>(saida), tamanho);
  tjFree(saida);
  return jpeg;
}

std::string DeclaraTamanho(std::string imagem, int largura, int altura) {
  if (imagem.rfind("\x89PNG", 0) == 0) {  // IHDR's data at 16, its CRC (of type and data) at 29
    GravaBigEndian(imagem, 16, static_cast<uint32_t>(largura), 4);
    GravaBigEndian(imagem, 20, static_cast<uint32_t>(altura), 4);
    // The CRC covers the chunk type at 12 and the 13 data bytes, ending just before 29; without it
    // a decoder would reject the changed header.
    GravaBigEndian(imagem, 29, Crc32(imagem, 12, 29), 4);
  } else if (imagem.rfind("BM", 0) == 0) {
    // BMP stores width and height little-endian at 18 and 22.
    GravaLittleEndian(imagem, 18, static_cast<uint32_t>(largura));
    GravaLittleEndian(imagem, 22, static_cast<uint32_t>(altura));
  } else {
    const size_t sof = InicioDoQuadro(imagem);
    // Past the marker come two length bytes and one precision byte, so height sits at sof + 5 and
    // width at sof + 7.
    GravaBigEndian(imagem, sof + 5, static_cast<uint32_t>(altura), 2);
    GravaBigEndian(imagem, sof + 7, static_cast<uint32_t>(largura), 2);
  }
  return imagem;
}

}  // namespace qv::testsupport
