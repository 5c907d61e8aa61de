#pragma once
// Pictures for the pixel cap: large in pixels, small as files (one grey compresses well), and
// small files whose header claims a huge picture.
#include <string>

namespace qv::testsupport {

// A picture of width x height pixels in one grey, as a "png", "jpg" or "bmp" file. Building it
// takes width x height bytes for a moment.
std::string ImagemCinza(const std::string& formato, int largura, int altura);

// A camera-like JPEG (colour, 4:2:0) of width x height pixels in one grey, sequential or
// progressive. Building it takes about 1.5 x width x height bytes for a moment.
std::string JpegCinza(int largura, int altura, bool progressivo = false);

// The same file with the size its header states changed and the pixels left as they are.
std::string DeclaraTamanho(std::string imagem, int largura, int altura);

}  // namespace qv::testsupport
