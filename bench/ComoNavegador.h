#pragma once
// Benchmarks ask as a browser asks: with chromium's Accept-Encoding, reading the bodies as it
// reads them, so that what they measure is what users get.
#include <httplib.h>

#include <memory>
#include <string>

inline constexpr const char* kAcceptEncodingDoNavegador = "gzip, deflate, br";

// Every request of `cli` offers the browser's encodings (httplib's client decodes the answers).
inline void PedeComoNavegador(httplib::Client& cli) {
  cli.set_default_headers({{"Accept-Encoding", kAcceptEncodingDoNavegador}});
}

// A body read off a raw socket, decoded as its Content-Encoding says.
inline std::string Decodificado(const std::string& corpo, const std::string& contentEncoding) {
  std::unique_ptr<httplib::detail::decompressor> d;
  if (contentEncoding == "br") d = std::make_unique<httplib::detail::brotli_decompressor>();
  else if (contentEncoding == "gzip") d = std::make_unique<httplib::detail::gzip_decompressor>();
  else return corpo;
  std::string texto;
  d->decompress(corpo.data(), corpo.size(), [&](const char* dados, size_t n) {
    texto.append(dados, n);
    return true;
  });
  return texto;
}
