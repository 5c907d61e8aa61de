#pragma once
// "imagens.zip": the pictures of the exported products, each re-encoded as JPEG and stored
// (deflated) under "CODPRD - CODIMAGEM.jpg"; one archive for every seller's app.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Database.h"
#include "sync/ArquivoComum.h"

namespace qv::sync {

// How the pictures are read: below 200 all in one pass; from 200 on in pages of C div 50
// rows, as many passes as C / page (to the nearest, halves to even) plus one.
struct PlanoLeitura {
  int passagens = 1;
  int porPassagem = 0;  // 0: every row in the one pass
};
PlanoLeitura PlanoLeituraImagens(int quantidade);

// Whether some active seller with a cloud user id has product pictures enabled (then the
// pictures stage runs after the products stage).
bool CondicaoImagens(db::Database& db);

// The picture (JPEG, PNG, BMP, GIF, ...) re-encoded as JPEG; nothing, and the reason in
// `erro`, when it cannot be decoded. Pictures above the pixel cap are left out, but for camera
// JPEGs (sequential, up to about 100 megapixels), which are decoded at the largest of the
// decoder's reduced scales that fits the cap.
std::optional<std::string> ConverteEmJpeg(std::string_view bytes, std::string* erro = nullptr);
bool ImagemLegivel(std::string_view bytes);

// Writes "imagens.zip" into `pastaUpload`, the JPEG files passing through its folder
// "Imagens". A picture that cannot be decoded is left out with an error line. The queue row
// "produtosimg" comes when there was at least one picture to read (`registros`).
ResultadoEstagio GeraArquivoImagens(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                    Progresso& progresso);

}  // namespace qv::sync
