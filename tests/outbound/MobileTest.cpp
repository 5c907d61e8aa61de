// The seller settings record: the values of a new row, the insert, a seller added again.
#include "sellers/Mobile.h"
#include "tests/outbound/OutboundFixture.h"

using qv::sellers::TMobile;

namespace {

// Fixture for each test here: after the base setup copies the seeded database, it adds seller '3'
// of company 1 to TVENDEDOR, so one seller exists with no TMOBILE row yet.
class MobileTest : public qv::testes::SaidaTest {
 protected:
  void SetUp() override {
    SaidaTest::SetUp();
    db_->execute("INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, '3', 'Novo Vendedor')");
  }
  qv::db::Row Linha(const std::string& codven) {
    // at(0) throws when the query returns no row, so a missing insert stops the test with an
    // exception instead of reading an absent row.
    return db_->query("SELECT * FROM TMOBILE WHERE CODEMPRESA = 1 AND CODVEN = :V", {{"V", codven}}).at(0);
  }
};

}  // namespace

TEST_F(MobileTest, NewSellerGetsTheNewRowValues) {
  const TMobile m = TMobile::NovoVendedor("3");
  // The record is passed to its own IncluirMobile, and a successful insert answers with this
  // message text.
  EXPECT_EQ(m.IncluirMobile(*db_, m), "Vendedor Incluido com sucesso!");
  const auto r = Linha("3");
  const std::vector<std::pair<const char*, std::string>> texto{
      {"ATIVO", "T"},          {"VERIFPARCVENC", "A"}, {"VERIFLIMITECRED", "A"}, {"PRECO1", "T"},
      {"PRECO2", "F"},         {"PRECO3", "F"},        {"PRECO4", "F"},          {"PRECO5", "F"},
      {"SALDO", "1"},          {"PRODSEMSALDO", "F"},  {"EXPORTAIMAGEM", "F"},   {"HABTABELAPRECO", "F"},
      {"HABFLEX", "F"},        {"HABALTPRECO", "B"},   {"ZERASALDOFLEX", "F"},   {"PERIODOFLEX", "N"},
      {"EXPORTACLIENTE", "T"}, {"PRECOPADRAO", "1"},   {"DESCRICAO", ""},        {"OBSERVACAO", ""},
      {"EMAIL", ""},           {"VERSAOMOBILE", ""},   {"USER_UID", ""}};
  // Every text column is checked twice, once for a non-NULL value and once for its text; the
  // streamed column name shows which entry failed.
  for (const auto& [coluna, valor] : texto) {
    EXPECT_FALSE(r[coluna].isNull()) << coluna;  // empty text, not NULL
    EXPECT_EQ(r[coluna].asString(), valor) << coluna;
  }
  for (const char* coluna : {"QTDHISTVENDA", "QTDHISTFINANC"}) EXPECT_EQ(r[coluna].asInt(), 3) << coluna;
  for (const char* coluna : {"SEQPEDIDO", "SEQARQUIVO", "SEQPRECLI", "SEQARQPRECLI"}) EXPECT_EQ(r[coluna].asInt(), 0);
  // raw() compares the stored scaled integer, so only an exact zero passes, with no rounding
  // hiding a small amount.
  for (const char* coluna : {"PERCCOMISSAO", "SALDOFLEX", "DESCONTOMAX"}) EXPECT_EQ(r[coluna].asCurrency().raw(), 0);
  // A new row leaves these two columns NULL instead of writing empty text.
  for (const char* coluna : {"EMAILSENHA", "CODCONCEITO"}) EXPECT_TRUE(r[coluna].isNull()) << coluna;
  EXPECT_EQ(r["DATAULTEXPORT"].asTimestamp(), m.DATAULTEXPORT);
  // Both dates come from the record's DATAULTEXPORT, so the insert writes that one timestamp to
  // both columns.
  EXPECT_EQ(r["DATAULTIMPORT"].asTimestamp(), m.DATAULTEXPORT);
  EXPECT_EQ(r["DESCONTOMAXCLIENTE"].asString(), "F");  // the column's default: the record's is not written
}

// No database is needed: only an empty value becomes "T", and every other value, unknown ones
// included, is stored as given.
TEST(TMobileTest, EmptyPriceTableFlagIsStoredAsT) {
  TMobile m;
  for (const auto& [dado, guardado] :
       std::vector<std::pair<std::string, std::string>>{{"", "T"}, {"F", "F"}, {"T", "T"}, {"x", "x"}}) {
    m.SetHABTABELAPRECO(dado);
    EXPECT_EQ(m.HABTABELAPRECO(), guardado) << dado;
  }
}

// Seller '1' already has a seeded TMOBILE row, so this insert meets an existing key and must
// update that row in place.
TEST_F(MobileTest, SellerAddedAgainKeepsCountersBindingAndUnlistedColumns) {
  TMobile m = TMobile::NovoVendedor("1");
  m.DESCRICAO = "De novo";
  // 12500 raw reads back as "1.2500", so raw currency carries four decimals: 12500 / 10000 = 1.25.
  m.PERCCOMISSAO = qv::db::Currency::fromRaw(12500);
  m.IncluirMobile(*db_, m);
  const auto r = Linha("1");
  EXPECT_EQ(r["DESCRICAO"].asString(), "De novo");
  EXPECT_EQ(r["PERCCOMISSAO"].asCurrency().toString(), "1.2500");
  EXPECT_EQ(r["SALDO"].asString(), "1");
  EXPECT_EQ(r["HABTABELAPRECO"].asString(), "F");
  // Counters, cloud binding and the columns the insert does not list stay as they were.
  EXPECT_EQ(r["SEQPEDIDO"].asInt(), 7);
  EXPECT_EQ(r["SEQARQUIVO"].asInt(), 12);
  EXPECT_EQ(r["SEQARQPRECLI"].asInt(), 3);
  EXPECT_EQ(r["EMAIL"].asString(), "joao@exemplo.com.br");
  EXPECT_EQ(r["USER_UID"].asString(), "uid-joao");
  EXPECT_EQ(r["EMAILSENHA"].asString(), "segredo");
  EXPECT_EQ(r["HABREGRAPRECO"].asString(), "T");
  EXPECT_EQ(r["PERCVARPRECOA"].asCurrency().toString(), "5.0000");
  // A count of exactly one shows the second insert did not add a duplicate row for the same
  // seller.
  EXPECT_EQ(db_->query("SELECT COUNT(*) FROM TMOBILE WHERE CODVEN = '1'")[0][0].asInt(), 1);
}

// A seller missing from TVENDEDOR makes IncluirMobile throw qv::db::Error instead of returning a
// message, and the check below shows no row is left behind.
TEST_F(MobileTest, UnknownSellerReachesTheCaller) {
  const TMobile m = TMobile::NovoVendedor("NAOEXISTE");
  EXPECT_THROW(m.IncluirMobile(*db_, m), qv::db::Error);
  EXPECT_TRUE(db_->query("SELECT * FROM TMOBILE WHERE CODVEN = 'NAOEXISTE'").empty());
}
