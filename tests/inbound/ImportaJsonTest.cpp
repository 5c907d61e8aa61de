// Reading the app's files: their encoding and the conversions of key values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sync/CamposDoApp.h"
#include "sync/ImportaJson.h"
#include "tests/inbound/BaseImportacao.h"

namespace qv::testes {
namespace {

using sync::Json;

TEST(ImportaJson, TextoUtf8AceitaUtf8EBytesCp1252) {
  EXPECT_EQ(sync::TextoUtf8("\xEF\xBB\xBF[\"a\xC3\xA7\xC3\xA3o\"]"), "[\"ação\"]");  // BOM dropped
  EXPECT_EQ(sync::TextoUtf8("a\xE7\xE3o"), "ação");                                  // CP1252 bytes
  EXPECT_EQ(sync::TextoUtf8("a\xC3\xA7\xE3o \x80"), "ação €");                       // mixed
  const auto lista = sync::LeListaJson("[{\"obs1\": \"Observa\xE7\xE3o\"}]");
  ASSERT_TRUE(lista);
  EXPECT_EQ((*lista)[0]["obs1"], "Observação");
}

TEST(ImportaJson, Conversoes) {
  EXPECT_EQ(sync::ComoInteiro(Json(12)), 12);
  EXPECT_EQ(sync::ComoInteiro(Json(" 57 ")), 57);
  EXPECT_EQ(sync::ComoInteiro(Json("+3")), 3);
  for (const Json& j : {Json("57a"), Json(""), Json(1.5), Json(nullptr), Json(3000000000LL), Json("99999999999")})
    EXPECT_FALSE(sync::ComoInteiro(j)) << j.dump();

  EXPECT_EQ(sync::ComoMoeda(Json(0.285)), db::Currency::fromRaw(2850));
  EXPECT_EQ(sync::ComoMoeda(Json("12,5")), db::Currency::fromRaw(125000));
  EXPECT_EQ(sync::ComoMoeda(Json("1.234")), db::Currency::fromRaw(12340));  // a point is decimal, never grouping
  for (const Json& j : {Json("1.234,5"), Json("abc"), Json(nullptr), Json(true), Json(1e20)})
    EXPECT_FALSE(sync::ComoMoeda(j)) << j.dump();

  EXPECT_EQ(sync::ComoTexto(Json(42)), "42");
  EXPECT_FALSE(sync::ComoTexto(Json::array()));
}

TEST(ImportaJson, DatasDoApp) {
  const auto texto = [](std::string_view s) {
    const auto t = sync::ComoDataHora(s);
    return t ? db::isoTimestamp(*t) : std::string("inválida");
  };
  EXPECT_EQ(texto("05/03/2024 14:30:00"), "2024-03-05 14:30:00");
  EXPECT_EQ(texto("5/3/2024 14:30"), "2024-03-05 14:30:00");
  EXPECT_EQ(texto("05/03/2024"), "2024-03-05 00:00:00");
  EXPECT_EQ(texto("05/03/2024 14:30:00.123"), "2024-03-05 14:30:00");
  EXPECT_EQ(texto("05/03/2024 9:30:00"), "2024-03-05 09:30:00");  // one-digit hours, as some app versions write
  EXPECT_EQ(texto("5/3/2024 9:05"), "2024-03-05 09:05:00");
  for (const char* s : {"31/02/2024", "2024-03-05", "05/03/2024 25:00", "05/03/2024 ontem", "05/03/2024 9:", "", "null"})
    EXPECT_EQ(texto(s), "inválida") << s;
  // The date alone is read from the date part, whatever follows it.
  EXPECT_EQ(sync::ComoData("05/03/2024 ontem"), (db::Date{2024, 3, 5}));
  EXPECT_FALSE(sync::ComoData("2024-03-05T14:30:00"));
}

// Lines name a field of the app's files by its caption, never by the key or the column: every key
// the app sends (the sample files hold them all, but for the insurance's siblings) has one.
TEST(CamposDoApp, TodaChaveDoAplicativoTemLegenda) {
  std::vector<std::string> chaves{"valorextra1", "valorextra2", "valorextra3", "valorextra4",
                                  "percextra1",  "percextra2",  "percextra3",  "percextra4"};
  const std::function<void(const Json&)> coleta = [&](const Json& j) {
    if (j.is_array())
      for (const auto& v : j) coleta(v);
    if (!j.is_object()) return;
    for (const auto& [chave, valor] : j.items()) {
      chaves.push_back(chave);
      coleta(valor);
    }
  };
  for (const char* arquivo : {"pedidos-12.json", "pedidos-13.json", "precliente-5.json", "client-latlng.json"})
    coleta(*sync::LeListaJson(arquivoApp(arquivo)));
  for (const auto& chave : chaves) EXPECT_FALSE(sync::LegendaDaChave(chave).empty()) << chave;
  // The columns that hold them are named alike.
  EXPECT_EQ(sync::LegendaDaColuna("tmov", "codportador"), "Portador");
  EXPECT_EQ(sync::LegendaDaColuna("TMOV", "CODRPR"), "Representante");
  EXPECT_EQ(sync::LegendaDaColuna("TMOVITENS", "PRECOTABELAALTERADO"), "Preço Editado");
}

}  // namespace
}  // namespace qv::testes
