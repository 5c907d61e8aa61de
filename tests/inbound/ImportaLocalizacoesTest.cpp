// The geolocation import: positions stored and audited only when they change, under the seller
// of each entry.
#include "sync/ImportaLocalizacoes.h"
#include "sync/Localizacao.h"
#include "tests/inbound/ImportacaoTest.h"

namespace qv::testes {
namespace {

using sync::Json;
using Linhas = std::vector<std::string>;

// Each test imports as if the file came from seller 1's folder. It reads the audit rows sorted by
// TEXTO, so the order of the checks does not depend on the write order.
class ImportaLocalizacoes : public ImportacaoTest {
 protected:
  // The file came in seller 1's folder.
  sync::ResultadoLocalizacoes importa(const std::string& conteudo) {
    return sync::fImportaLocalizacoes(*db_, conteudo, "client-latlng.json", "1", 1);
  }
  Linhas auditoria() {
    // The last column only tells whether DATAHORA was filled, because its value follows the clock.
    return linhas("SELECT USUARIO, COMPUTADOR, OPERACAO, TABELA, USUARIOWINDOWS, CAMPOCHAVE, CODEMPRESA, TEXTO, "
                  "CAMPOSALTERADOS, IIF(DATAHORA IS NULL, 'F', 'T') FROM GAUDITORIA ORDER BY TEXTO");
  }
};

TEST_F(ImportaLocalizacoes, SoPosicaoAlteradaEhGravadaEAuditadaComOVendedorDaEntrada) {
  const auto r = importa(arquivoApp("client-latlng.json"));

  // Three entries are written but alteradas is 2: C00002 arrives with the position it already
  // holds, so it is neither changed nor audited.
  EXPECT_EQ(r.resultado, "Chegaram novas localizações (3)");  // the entries written
  EXPECT_EQ(r.alteradas, 2);
  // An unknown client is only a warning: that entry is skipped and the others go on.
  EXPECT_EQ(r.mensagens, (Linhas{"[AVISO] Vendedor 1, arquivo client-latlng.json, cliente C99999: cliente não cadastrado, "
                                 "localização não gravada."}));
  // The stored positions read back with point decimals, while the audit text writes them with
  // commas.
  EXPECT_EQ(linhas("SELECT CODCFO, LATITUDE, LONGITUDE FROM FCFO ORDER BY CODCFO"),
            (Linhas{"C00001|-11.8642|-55.5", "C00002|-23.5505|-46.6333", "C00003|-12.25|-56.125"}));
  // C00002 kept its position: no audit row. The entry without a seller is the folder's seller's.
  EXPECT_EQ(auditoria(),
            (Linhas{"João da Silva|PELLIO|ALTERACAO|FCFO|ADMIN|-1|1|EMPRESA= 1,VENDEDOR=1, CODIGO=C00001, "
                    "NOMEFANTASIA=Bom Preço|LATITUDE= -11,8642, LONGITUDE=-55,5|T",
                    "João da Silva|PELLIO|ALTERACAO|FCFO|ADMIN|-1|1|EMPRESA= 1,VENDEDOR=1, "
                    "CODIGO=C00003, NOMEFANTASIA=Inativo|LATITUDE= -12,25, LONGITUDE=-56,125|T"}));

  // The app sends the same positions again: nothing changes, nothing is audited.
  const auto outra = importa(arquivoApp("client-latlng.json"));
  // The second run finds every position equal, so nothing counts as changed.
  EXPECT_EQ(outra.alteradas, 0);
  // The two audit rows of the first run stay the only ones.
  EXPECT_EQ(auditoria().size(), 2u);
}

TEST_F(ImportaLocalizacoes, EntradaQuebradaEhIgnoradaEAsSeguintesSeguem) {
  // Each entry breaks one rule: no latitude, a latitude that is not a number, no client code, no
  // seller, and a code over 25 characters.
  const Json arquivo = Json::array({
      {{"codcfo", "C00001"}, {"longitude", -55.5}},
      {{"codcfo", "C00003"}, {"latitude", "abc"}, {"longitude", -56.0}},
      {{"latitude", -1.0}, {"longitude", -2.0}},
      {{"codcfo", "C00003"}, {"latitude", "-12,5"}, {"longitude", -56}},
      {{"codcfo", "C0000000000000000000000001"}, {"latitude", -1.0}, {"longitude", -2.0}, {"codven", "1"}},
  });
  // The folder's seller is empty here, so an entry without codven has no seller to fall back on.
  const auto r = sync::fImportaLocalizacoes(*db_, arquivo.dump(), "client-latlng.json", "", 1);

  // An entry is named by its client code, or by its place counting from 1 when it has none.
  // "-12,5" is a valid latitude, so the fourth entry fails only for its missing seller.
  EXPECT_EQ(r.mensagens,
            (Linhas{"[ERRO] Arquivo client-latlng.json, cliente C00001: campo Latitude ausente. Registro não importado.",
                    "[ERRO] Arquivo client-latlng.json, cliente C00003: valor inválido no campo Latitude. "
                    "Registro não importado.",
                    "[ERRO] Arquivo client-latlng.json, registro 3: campo Cód. Cliente ausente. Registro não importado.",
                    "[ERRO] Arquivo client-latlng.json, cliente C00003: campo Vendedor ausente. "
                    "Registro não importado.",
                    "[ERRO] Arquivo client-latlng.json, cliente C0000000000000000000000001: Valor muito longo para o "
                    "campo Cód. Cliente (máximo 25 caracteres). Registro não importado."}));
  EXPECT_EQ(r.alteradas, 0);

  // In seller 1's folder the fourth entry passes. The comma-decimal text -12,5 and the integer -56
  // are stored as -12.5 and -56.
  const auto comVendedor = importa(Json::array({arquivo[3]}).dump());
  EXPECT_EQ(comVendedor.alteradas, 1);
  EXPECT_EQ(linha("SELECT LATITUDE, LONGITUDE FROM FCFO WHERE CODCFO = 'C00003'"), "-12.5|-56");
}

// A position naming another seller than the folder's is refused; nothing of it is written.
TEST_F(ImportaLocalizacoes, PosicaoDeOutroVendedorNaPastaEhRecusada) {
  // codven 2 differs from the folder's seller 1.
  const Json arquivo = Json::array({{{"codcfo", "C00003"}, {"latitude", -1.5}, {"longitude", -2.5}, {"codven", "2"}}});
  const auto r = importa(arquivo.dump());
  EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Vendedor 1, arquivo client-latlng.json, cliente C00003: vendedor 2 não é o vendedor da "
                                 "pasta (1). Registro não importado."}));
  EXPECT_EQ(r.alteradas, 0);
  EXPECT_EQ(auditoria(), Linhas{});
}

// Numbers are written with a comma decimal and no trailing zeros. 0.1 + 0.2 is not exactly 0.3 as
// a double, yet it prints as 0,3, so the output is rounded.
TEST(NumeroRegional, VirgulaDecimal) {
  EXPECT_EQ(sync::NumeroRegional(-11.8642), "-11,8642");
  EXPECT_EQ(sync::NumeroRegional(-55.0), "-55");
  EXPECT_EQ(sync::NumeroRegional(0.1 + 0.2), "0,3");
}

}  // namespace
}  // namespace qv::testes
