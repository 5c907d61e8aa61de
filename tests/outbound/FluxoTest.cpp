// Bulk reading: the key order, the read-ahead stream, details handed out per key.
#include "sync/ArquivoFluxo.h"
#include "tests/outbound/OutboundFixture.h"

using namespace qv::sync;
using qv::db::Rows;

namespace {

class FluxoTest : public qv::testes::SaidaTest {
 protected:
  // EXECUTE BLOCK yields the integers 1 to 20000, one row each, which is enough rows to need many
  // fetches.
  static constexpr const char* kNumeros =
      "EXECUTE BLOCK RETURNS (I INTEGER) AS BEGIN I = 0; WHILE (I < 20000) DO BEGIN I = I + 1; SUSPEND; END END";

  // Receivables of company 1 by customer, in the given direction.
  static ConsultaDetalhe Titulos(const char* direcao) {
    // The detail query returns the customer code as CHAVE and sorts by it in the given direction,
    // then by IDLAN. The third field is the code expression that goes with it.
    return {"Titulos",
            std::string("SELECT FL.CODCFO AS CHAVE, FL.IDLAN FROM FLAN FL WHERE FL.CODEMPRESA = :EMP{CHAVE}") +
                " ORDER BY FL.CODCFO " + direcao + ", FL.IDLAN",
            "FL.CODCFO"};
  }
  // Dereferences the pointer, so the caller must pass rows, not a null from a failed query.
  static std::vector<int64_t> Ids(const Rows* linhas) {
    std::vector<int64_t> ids;
    for (const auto& l : *linhas) ids.push_back(l["IDLAN"].asInt());
    return ids;
  }
};

}  // namespace

// The cases follow the database's order of codes: trailing spaces do not count ("A" equals "A  ",
// "" equals " "), a prefix sorts first, and "B" sorts before "a" and "Z" before "É". Each pair is
// checked both ways, so the result must also flip sign.
TEST(ComparaChavesTest, OrderOfTheDatabaseForCodes) {
  struct Caso {
    const char *a, *b;
    int esperado;
  };
  for (const Caso& c : {Caso{"C00001", "C00002", -1}, Caso{"C00010", "C00002", 1}, Caso{"A", "A  ", 0},
                        Caso{"A", "A-", -1}, Caso{"B", "a", -1}, Caso{"Z", "É", -1}, Caso{"€", "é", -1},
                        Caso{"C00010", "CÉU01", -1}, Caso{"", "0", -1}, Caso{"", " ", 0}}) {
    EXPECT_EQ(ComparaChaves(c.a, c.b), c.esperado) << c.a << " / " << c.b;
    EXPECT_EQ(ComparaChaves(c.b, c.a), -c.esperado) << c.b << " / " << c.a;
  }
}

TEST_F(FluxoTest, StreamHandsOverEveryRowInOrder) {
  FluxoLinhas fluxo(*db_, kNumeros, {}, 64, 2);
  int64_t esperado = 0;
  while (const auto* linha = fluxo.Proxima()) ASSERT_EQ((*linha)[0].asInt(), ++esperado);
  EXPECT_EQ(esperado, 20000);
  // Calling it again after the end still returns null.
  EXPECT_EQ(fluxo.Proxima(), nullptr);
}

TEST_F(FluxoTest, StreamStopsWhenLeftEarlyAndReportsErrors) {
  {
    FluxoLinhas fluxo(*db_, kNumeros, {}, 16, 1);
    ASSERT_NE(fluxo.Proxima(), nullptr);
  }  // leaving must not wait for the 20,000 rows
  FluxoLinhas ruim(*db_, "SELECT NADA FROM TABELA_QUE_NAO_EXISTE", {});
  // The bad statement raises its error on the first Proxima, not in the constructor.
  EXPECT_THROW(ruim.Proxima(), qv::db::Error);
}

TEST_F(FluxoTest, DetailsOfKeysInAnyOrderAreTheirOwn) {
  DetalhesPorChave emOrdem(*db_, Titulos("ASC"), {}, kEmpresa);
  // Linhas returns the rows for one key and company, and the keys may be asked for again or out of
  // order.
  const std::vector<int64_t> c1 = Ids(emOrdem.Linhas("C00001", kEmpresa));
  const std::vector<int64_t> c4 = Ids(emOrdem.Linhas("C00004", kEmpresa));
  EXPECT_EQ(c1, std::vector<int64_t>{1});
  EXPECT_EQ(c4.size(), 8u);
  EXPECT_EQ(Ids(emOrdem.Linhas("C00004", kEmpresa)), c4);  // the same key again
  EXPECT_EQ(Ids(emOrdem.Linhas("C00001", kEmpresa)), c1);  // a key already passed
  // A key without rows gives an empty list, not a null.
  EXPECT_TRUE(emOrdem.Linhas("C00002", kEmpresa)->empty());
  // A code asked for under another company gives an empty list.
  EXPECT_TRUE(emOrdem.Linhas("C00009", 2)->empty());  // another company
  emOrdem.Conclui();
  EXPECT_EQ(emOrdem.Erro(), "");
}

TEST_F(FluxoTest, DetailsOutOfKeyOrderAreRefused) {
  // The descending order breaks the ascending order that ComparaChaves defines. Asking for C00001
  // and then C00004 throws OrdemInesperada, either from Linhas or from Conclui.
  DetalhesPorChave invertida(*db_, Titulos("DESC"), {}, kEmpresa);
  EXPECT_THROW(
      {
        for (const char* chave : {"C00001", "C00004"}) invertida.Linhas(chave, kEmpresa);
        invertida.Conclui();
      },
      OrdemInesperada);
}

TEST_F(FluxoTest, FailingDetailQueryGivesNoRowsAndItsError) {
  DetalhesPorChave ruim(*db_, {"Ruim", "SELECT NADA AS CHAVE FROM TABELA_QUE_NAO_EXISTE WHERE 1 = 1{CHAVE}", "NADA"},
                        {}, kEmpresa);
  // When the query fails, Linhas returns null for every key, which tells it apart from a key
  // without rows.
  EXPECT_EQ(ruim.Linhas("C00001", kEmpresa), nullptr);
  EXPECT_EQ(ruim.Linhas("C00002", kEmpresa), nullptr);
  EXPECT_EQ(ruim.Erro(), "Não foi possível concluir, tente novamente.");  // the engine's text: server log
}
