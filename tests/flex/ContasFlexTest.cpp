/*
 * Checks the flex panel, VisaoFlex, against the FlexTest fixture's document store and SQL tables,
 * together with the free readers it uses: pLeConta, pLeLancamentoConta, pLeVendasConta,
 * LeValorFlex and fZerosEsquerda. A panel is used in a fixed order: Entra lists the accounts and
 * builds the cards, and Seleciona loads one account's entries and sales. After that, Lanca posts
 * to the selected account, or Adiciona followed by ConfirmaNova creates the next account. Faults
 * registered on stub_ hold, refuse or fail listings, reads and writes, so the tests can check what
 * reaches the screen and the store on refusal, lost answers and concurrent sessions.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/flex/FlexFixture.h"

namespace qv::testes {
namespace {

using cloud::Document;
using cloud::Map;
using cloud::Timestamp;
using cloud::Value;
using monitoring::Currency;
using monitoring::DataHora;
using monitoring::VisaoFlex;

// Amounts are compared as Currency, so each expected double goes through the same rounding as the
// value under test.
Currency Reais(double v) { return Currency::fromDouble(v); }

// The reader takes the number from the last segment of the document name, so the id given here
// becomes conta->id or idMobile.
Document Doc(const std::string& id, Map campos) {
  Document d;
  d.name = "projects/p/databases/(default)/documents/flex/x/" + id;
  d.fields = std::move(campos);
  return d;
}

// Builds a UTC instant. The tests whose zone is local use 3 hours as the offset, so Utc(..., 3)
// reads back as local midnight.
Timestamp Utc(int y, int m, int d, int h, int mi = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / m / d} + hours{h} + minutes{mi};
}

// Gives a pointer to the field, or nothing when it is absent. The tests dereference it, so they
// expect the field to be there.
const Value* Campo(const Map& campos, const char* nome) { return cloud::find(campos, nome); }

// ------------------------------------------------------------------------------------- readers

TEST(ContasFlexLeitura, ReadsByKindAndSkipsWhatItCannotRead) {
  // Fields are recognised by their kind. An integer, a double or a negative double each become an
  // amount, and the string under suprimento is ignored.
  const auto conta = monitoring::pLeConta(Doc("3", {{"saldo", 150}, {"sangria", -30.0}, {"saldoconsumo", -20.5},
                                                    {"suprimento", "x"}, {"dtinicio", Utc(2026, 12, 1, 3)}}));
  ASSERT_TRUE(conta);
  EXPECT_EQ(conta->id, 3);
  EXPECT_EQ(conta->valor, Reais(150));         // an integer is read like a double
  EXPECT_EQ(conta->sangria, Reais(30));        // a stored negative reads as its size
  EXPECT_EQ(conta->saldoconsumo, Reais(-20.5));
  EXPECT_EQ(conta->suprimento, Currency());    // a field of another kind counts as absent
  // The instant is 03:00 UTC, so with the 3-hour offset it lands on local midnight of the same
  // day.
  EXPECT_EQ(conta->datainicio, (DataHora{{2026, 12, 1}, 0, 0, 0}));  // local time
  EXPECT_FALSE(conta->datafim);
  // The id must be a non-negative decimal that fits an int. Letters, a sign, an empty name and an
  // id too large for int all give no account.
  for (const char* id : {"1a", "-2", "", "99999999999"}) EXPECT_FALSE(monitoring::pLeConta(Doc(id, {}))) << id;

  // Each field is taken by its kind, not its name, and the later field of a kind wins. Here
  // "outra" supplies the description, and "v" (2.5) supplies the amount instead of "valor" (12).
  const auto entrada = monitoring::pLeLancamentoConta(
      Doc("4", {{"descricao", "Suprimento (+)"}, {"outra", "<b>Última</b>"}, {"valor", 12}, {"v", 2.5}}));
  EXPECT_EQ(entrada.descricaoextrato, "<b>Última</b>");
  EXPECT_EQ(entrada.valor, Reais(2.5));
  // The entry's document number is the document id, kept as text.
  EXPECT_EQ(entrada.documento, "4");

  const Map item1 = {{"codprd", "P1"}, {"valorflex", -5.0}};
  const Map item2 = {{"valorflex", -7.5}, {"codprd", "P2"}, {"obs", true}};
  // Every array in the document contributes items, in field order. Elements that are not maps,
  // such as "solto", are skipped, and nseq counts the items read from 1.
  const auto venda = monitoring::pLeVendasConta(
      Doc("57", {{"valorliquido", 10.0}, {"total", 99.5}, {"itens", cloud::Array{item1, "solto"}}, {"mais", cloud::Array{item2}}}));
  EXPECT_EQ(venda.pedido.idpedido, "000000057");
  EXPECT_EQ(venda.idMobile, 57);
  EXPECT_EQ(venda.pedido.valorliquido, Reais(99.5));  // the later double wins
  // The order's flex is the sum of its items' flex: -5 + -7.5 = -12.5.
  EXPECT_EQ(venda.pedido.valorflex, Reais(-12.5));
  ASSERT_EQ(venda.itens.size(), 2u);
  EXPECT_EQ(venda.itens[1].codprd, "P2");
  EXPECT_EQ(venda.itens[1].nseq, 2);
  EXPECT_EQ(venda.itens[1].valor, Reais(-7.5));
  // A non-numeric document id leaves idMobile at zero.
  EXPECT_FALSE(monitoring::pLeVendasConta(Doc("ab", {})).idMobile);

  // Every number of an item adds to its flex, and the app's SDK sends whole numbers as integers.
  const auto varios = monitoring::pLeVendasConta(Doc("58", {{"valorliquido", 120}, {"itens", cloud::Array{
      Map{{"codprd", "P1"}, {"valorflex", -5.0}, {"descontoflex", -1.0}}, Map{{"codprd", "P2"}, {"valorflex", -2}}}}}));
  EXPECT_EQ(varios.pedido.valorliquido, Reais(120));
  ASSERT_EQ(varios.itens.size(), 2u);
  // The item's flex is -5 + -1 = -6. The second item's integer -2 counts like a double, so the
  // order totals -8.
  EXPECT_EQ(varios.itens[0].valor, Reais(-6));
  EXPECT_EQ(varios.itens[1].valor, Reais(-2));
  EXPECT_EQ(varios.pedido.valorflex, Reais(-8));

  // The string is padded on the left to the width and is never cut when it is already longer.
  EXPECT_EQ(monitoring::fZerosEsquerda("123456", 5), "123456");
  EXPECT_EQ(monitoring::fZerosEsquerda("57", 9), "000000057");
}

// Each case is a text and the amount it must give, or no value when the text must be refused.
TEST(ContasFlexLeitura, AmountsAreStrict) {
  const struct {
    const char* texto;
    std::optional<double> valor;
  } casos[] = {
      {"150,5", 150.5}, {"150.5", 150.5}, {"-20", -20}, {"0,00005", 0.0001}, {"-0,00005", -0.0001}, {",5", 0.5},
      {"0,00", 0},      {"1,2,3", {}},    {"1e3", {}},   {"1 2", {}},         {"", {}},              {"-", {}},
      {"+5", {}},       {"abc", {}},      {"99999999999999999", {}},
      // Dots group thousands before a decimal comma, in groups of three.
      {"1.000,00", 1000}, {"12.345,6", 12345.6}, {"-1.234,50", -1234.5}, {"1.234.567,89", 1234567.89},
      {"1.000,", 1000},   {"1.23,4", {}},        {"1,000.00", {}},       {"1.0000,00", {}},
      {".000,00", {}},    {"1..000,00", {}},     {"1234.567,8", {}},     {"1.000.000", {}},
      {"1.000,00,0", {}}, {"1. 000,00", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    const auto lido = monitoring::LeValorFlex(c.texto);
    // The presence of a value is checked first, so a refused text never reaches the dereference on
    // the next line.
    ASSERT_EQ(lido.has_value(), c.valor.has_value());
    if (c.valor) EXPECT_EQ(*lido, Reais(*c.valor));
  }
}

// ------------------------------------------------------------------------------------- listings

TEST_F(FlexTest, EveryPageIsReadInNumericOrder) {
  // Accounts are written from 20 down to 1. The assertions below show they are still listed from 1
  // to 20.
  for (int n = 20; n >= 1; --n) Grava(Conta(n), {{"saldo", n * 1.0}});
  Grava({"flex", kCnpj, "uid-1", "x"}, {{"saldo", 1.0}});  // not a number: no account
  for (int n = 1; n <= 45; ++n) Grava(Lancamento(20, std::to_string(n)), {{"valor", n * 1.0}, {"descricao", "L" + std::to_string(n)}});
  Grava(Venda(20, "57"), {{"total", 3.0}, {"itens", cloud::Array{Map{{"codprd", "A"}, {"f", -5.0}}}}});
  Grava(Venda(20, "ab"), {{"total", 4.0}});
  Grava(Venda(20, "9"), {{"total", 5.0}});
  // Sale 57 matches movement 5001. The other two rows test the matching rules: IDMOVMOBILE zero
  // belongs to the ERP, and seller '2' is not this seller.
  Sql("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, IDMOVMOBILE) VALUES (1, 5001, '1', 57)");
  Sql("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, IDMOVMOBILE) VALUES (1, 5002, '1', 0)");   // an ERP movement
  Sql("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, IDMOVMOBILE) VALUES (1, 5003, '2', 9)");   // another seller's

  auto visao = Visao();
  const auto entrou = visao->Entra();
  ASSERT_TRUE(entrou.feito) << entrou.mensagem;
  ASSERT_EQ(visao->tbContaFlex.size(), 20u);
  // Entries 1 to 45 and accounts 1 to 20 come back in numeric order of their ids.
  for (int n = 1; n <= 20; ++n) EXPECT_EQ(visao->tbContaFlex[n - 1].id, n);
  ASSERT_EQ(visao->Cartoes().size(), 20u);
  // Only the newest account, the highest number, shows as active.
  EXPECT_TRUE(visao->Cartoes().back().ativa);
  EXPECT_FALSE(visao->Cartoes().front().ativa);

  ASSERT_TRUE(visao->Seleciona(20).feito);
  ASSERT_EQ(visao->tbExtratoContaFlex.size(), 45u);
  for (int n = 1; n <= 45; ++n) EXPECT_EQ(visao->tbExtratoContaFlex[n - 1].descricaoextrato, "L" + std::to_string(n));
  // The three sales come back in the order sale 9, sale 57, then "ab".
  ASSERT_EQ(visao->tbPedidoFlex.size(), 3u);
  EXPECT_EQ(visao->tbPedidoFlex[0].idpedido, "000000009");
  // Movement 5003 carries sale 9 but belongs to seller '2', so sale 9 gets no IDMov.
  EXPECT_EQ(visao->tbPedidoFlex[0].IDMov, 0);  // only the seller's own movements
  EXPECT_EQ(visao->tbPedidoFlex[1].IDMov, 5001);
  EXPECT_EQ(visao->tbPedidoFlex[2].idpedido, "0000000ab");
  EXPECT_EQ(visao->tbPedidoFlex[2].IDMov, 0);  // not a number: never matched to the ERP's own zeros
  // Entries total 1 + 2 + … + 45 = 45·46/2 = 1035. Only sale 57 has an item, and its -5 gives the
  // 5,00 used.
  EXPECT_EQ(visao->lblFlexTotalEntradas, "1.035,00");
  EXPECT_EQ(visao->lblFlexTotalUtilizado, "5,00");
  std::string mensagem;
  // The argument is a row of tbPedidoFlex. Row 1 is sale 57, which has movement 5001; row 0 has
  // none, which gives the message.
  EXPECT_EQ(visao->MovimentoDaVenda(1, mensagem), 5001);
  EXPECT_FALSE(visao->MovimentoDaVenda(0, mensagem));
  EXPECT_EQ(mensagem, "Movimento não encontrado no sistema ERP.");
}

TEST_F(FlexTest, SaldoUtilizadoCountsEveryNumberOfEveryItem) {
  Grava(Conta(1), {{"saldo", 0.0}});
  // The used total adds the absolute flex of every order: 6 from sale 57 (-5 and -1) plus 4 from
  // sale 58's integer -4, which makes 10,00.
  Grava(Venda(1, "57"), {{"valorliquido", 80}, {"itens", cloud::Array{Map{{"codprd", "A"}, {"valorflex", -5.0},
                                                                          {"descontoflex", -1.0}}}}});
  Grava(Venda(1, "58"), {{"valorliquido", 10.0}, {"itens", cloud::Array{Map{{"codprd", "B"}, {"valorflex", -4}}}}});
  auto visao = Visao();
  ASSERT_TRUE(visao->Entra().feito);
  ASSERT_TRUE(visao->Seleciona(1).feito);
  ASSERT_EQ(visao->tbPedidoFlex.size(), 2u);
  EXPECT_EQ(visao->tbPedidoFlex[0].valorflex, Reais(-6));
  EXPECT_EQ(visao->tbPedidoFlex[0].valorliquido, Reais(80));
  EXPECT_EQ(visao->tbPedidoFlex[1].valorflex, Reais(-4));
  EXPECT_EQ(visao->lblFlexTotalUtilizado, "10,00");
}

TEST_F(FlexTest, CardsShowTheirAccounts) {
  Grava(Conta(1), {{"saldo", 10.0}});
  Grava(Conta(2), {{"saldo", -20.0}, {"sangria", 30.0}, {"saldoconsumo", -20.0}, {"suprimento", 1234.5},
                   {"dtinicio", Utc(2026, 12, 1, 3)}, {"dttermino", Utc(2026, 12, 31, 22)}});
  auto visao = Visao();
  ASSERT_TRUE(visao->Entra().feito);
  const auto& c = visao->Cartoes();
  ASSERT_EQ(c.size(), 2u);
  // The account number is padded to five digits, and absent dates show as --/--/--.
  EXPECT_EQ(c[0].conta, "Conta: 00001");
  EXPECT_FALSE(c[0].ativa);
  EXPECT_EQ(c[0].dataInicio, "Data Início --/--/--");
  EXPECT_EQ(c[0].dataValidade, "Data Validade --/--/--");
  EXPECT_EQ(c[0].saidas, "0,00");
  EXPECT_TRUE(c[1].ativa);
  EXPECT_EQ(c[1].entradas, "1.234,50");
  // Outflows are sangria minus saldoconsumo, so 30 − (−20) = 50.
  EXPECT_EQ(c[1].saidas, "50,00");  // sangria 30 - saldoconsumo -20
  EXPECT_EQ(c[1].saldo, "-20,00");
  // The start at 03:00 UTC and the end at 22:00 UTC both stay on their own local day with the
  // 3-hour offset.
  EXPECT_EQ(c[1].dataInicio, "Data Início 01/12/2026");
  EXPECT_EQ(c[1].dataValidade, "Data Validade 31/12/2026");

  // Another card event than the cards built is ignored; the accounts are listed once per panel.
  EXPECT_FALSE(visao->Seleciona(7).feito);
  EXPECT_EQ(visao->contaSelecionada, "");
  Grava(Conta(3), {{"saldo", 1.0}});
  // Once accounts have been read, a second Entra is refused and does not list again, so account 3
  // written meanwhile is not seen.
  EXPECT_FALSE(visao->Entra().feito);
  EXPECT_EQ(visao->tbContaFlex.size(), 2u);
}

TEST_F(FlexTest, FailedListingsAreReportedAndChangeNothing) {
  Grava(Conta(1), {{"saldo", 10.0}});
  Grava(Lancamento(1, "1"), {{"valor", 10.0}});
  auto visao = Visao();
  // Makes the listing under "flex" fail, so Entra must report it and leave tbContaFlex empty.
  stub_.addDocumentFault({cloudstub::DocumentFault::On::Listing, "flex"});
  const auto recusada = visao->Entra();
  EXPECT_FALSE(recusada.feito);
  EXPECT_EQ(recusada.mensagem, "Erro ao consultar o Flex.");
  EXPECT_TRUE(visao->tbContaFlex.empty());
  // Entra lists again here, unlike at the refused second Entra above, because the earlier failure
  // read no account.
  ASSERT_TRUE(visao->Entra().feito);  // no account read yet: entering lists again

  // Only the entry listing of account 1 fails, so the selection is refused and the label keeps its
  // prompt.
  stub_.addDocumentFault({cloudstub::DocumentFault::On::Listing, "flex/" + std::string(kCnpj) + "/uid-1/1/conta"});
  EXPECT_EQ(visao->Seleciona(1).mensagem, "Erro ao consultar o Flex.");
  EXPECT_TRUE(visao->tbExtratoContaFlex.empty());
  EXPECT_EQ(visao->lblContaFlex, "Conta: (Selecione)");

  // Without a cloud id, or signed out, the tab stays silent and without cards.
  for (const char* codven : {"SUP01", "10"}) {
    // Neither seller may yield an error message or a card.
    monitoring::VisaoFlex semConta(Ambiente(codven));
    EXPECT_EQ(semConta.Entra().mensagem, "") << codven;
    EXPECT_TRUE(semConta.Cartoes().empty());
  }
  monitoring::VisaoFlex desconectada(Ambiente("1", false));
  EXPECT_FALSE(desconectada.Entra().feito);
}

// ------------------------------------------------------------------------------------- postings

TEST_F(FlexTest, NewAccountsTakeTheNextNumberWithTheirFirstEntry) {
  const struct {
    std::optional<std::string> saldo;
    double valor;
    const char* descricao;  // of entry "1", none when there is no entry
    double suprimento, sangria;
  } casos[] = {
      {"", 0, nullptr, 0, 0},
      {"0", 0, nullptr, 0, 0},
      {"150,5", 150.5, "Suprimento (+)", 150.5, 0},
      {"-20", -20, "Sangria (-)", 0, 20},
  };
  int numero = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(*c.saldo);
    auto visao = Visao();
    visao->Entra();
    ASSERT_TRUE(visao->Adiciona().feito);
    // The start picker defaults to local midnight, which is stored as 03:00 UTC.
    EXPECT_EQ(visao->DTInicioFlex, (DataHora{{2026, 12, 12}, 0, 0, 0}));
    // A local midnight end date is stored as 22:00 UTC, which is 19:00 local, as the check below
    // shows.
    visao->DTValidadeFlex = {{2026, 12, 31}, 0, 0, 0};
    const auto criada = visao->ConfirmaNova(c.saldo);
    ASSERT_TRUE(criada.feito) << criada.mensagem;
    ++numero;
    ASSERT_EQ(visao->tbContaFlex.size(), static_cast<std::size_t>(numero));
    EXPECT_EQ(visao->tbContaFlex.back().id, numero);
    EXPECT_TRUE(visao->Cartoes().back().ativa);
    const Map conta = Campos(Conta(numero));
    EXPECT_EQ(*Campo(conta, "saldo"), Value(c.valor));
    EXPECT_EQ(*Campo(conta, "suprimento"), Value(c.suprimento));
    EXPECT_EQ(*Campo(conta, "sangria"), Value(c.sangria));
    EXPECT_EQ(*Campo(conta, "saldoconsumo"), Value(0.0));
    EXPECT_EQ(*Campo(conta, "dtinicio"), Value(Utc(2026, 12, 12, 3)));
    EXPECT_EQ(*Campo(conta, "dttermino"), Value(Utc(2026, 12, 31, 22)));  // 19:00 local
    const Map entrada = Campos(Lancamento(numero, "1"));
    if (!c.descricao) {
      EXPECT_TRUE(entrada.empty());
      EXPECT_TRUE(visao->tbExtratoContaFlex.empty());
      continue;
    }
    EXPECT_EQ(entrada, (Map{{"valor", c.valor}, {"descricao", c.descricao}}));
    ASSERT_EQ(visao->tbExtratoContaFlex.size(), 1u);
    EXPECT_EQ(visao->tbExtratoContaFlex[0].descricaoextrato, c.descricao);
    EXPECT_EQ(visao->tbExtratoContaFlex[0].idconta, numero);
  }
}

TEST_F(FlexTest, PostingsGoToTheNewestAccountWithTheNextEntryNumber) {
  // Account 2 is the newest, so postings go to it. The fields it holds that the panel does not
  // write must survive each posting.
  Grava(Conta(1), {{"saldo", 0.0}});
  Grava(Conta(2), {{"saldo", 10.0}, {"saldoconsumo", -5.0}, {"valorliquidogeral", 7.0}, {"nota", "app"}});
  for (const char* n : {"1", "2", "3"}) Grava(Lancamento(2, n), {{"valor", 10.0}, {"descricao", "Suprimento (+)"}});
  // Entry "3" is overwritten as a bleed of 15, so the entries are 10, 10 and −15.
  Grava(Lancamento(2, "3"), {{"valor", -15.0}, {"descricao", "Sangria (-)"}});
  auto visao = Visao();
  ASSERT_TRUE(visao->Entra().feito);
  ASSERT_TRUE(visao->Seleciona(2).feito);
  // Supplies 20 minus bleeds 15 plus saldoconsumo −5 gives 0.
  EXPECT_EQ(visao->lblFlexTotalConta, "0,00");  // 20 - 15 + (-5)

  const auto primeiro = visao->Lanca("150,5");
  ASSERT_TRUE(primeiro.feito) << primeiro.mensagem;
  ASSERT_TRUE(visao->Lanca("-20").feito);
  // The next entry numbers follow the highest existing one, 3.
  EXPECT_EQ(Campos(Lancamento(2, "4")), (Map{{"descricao", "Suprimento (+)"}, {"valor", 150.5}}));
  EXPECT_EQ(Campos(Lancamento(2, "5")), (Map{{"descricao", "Sangria (-)"}, {"valor", -20.0}}));
  const Map conta = Campos(Conta(2));
  EXPECT_EQ(*Campo(conta, "saldo"), Value(130.5));       // 170.5 - 35 + (-5)
  EXPECT_EQ(*Campo(conta, "suprimento"), Value(170.5));
  EXPECT_EQ(*Campo(conta, "sangria"), Value(35.0));      // positive
  EXPECT_EQ(*Campo(conta, "saldoconsumo"), Value(-5.0)); // the app's fields stay
  EXPECT_EQ(*Campo(conta, "valorliquidogeral"), Value(7.0));
  EXPECT_EQ(*Campo(conta, "nota"), Value("app"));
  // The account had no dates, so the pickers' defaults are written: the current time at the start
  // and 23 hours later at the end.
  EXPECT_EQ(*Campo(conta, "dtinicio"), Value(Utc(2026, 12, 12, 13, 30)));  // no dates: the pickers', now
  EXPECT_EQ(*Campo(conta, "dttermino"), Value(Utc(2026, 12, 13, 12, 30)));  // + 23 hours
  ASSERT_EQ(visao->tbExtratoContaFlex.size(), 5u);
  EXPECT_EQ(visao->tbExtratoContaFlex.back().descricaoextrato, "Sangria (-)");
  EXPECT_EQ(visao->lblFlexTotalEntradas, "170,50");
  EXPECT_EQ(visao->lblFlexTotalSaidas, "35,00");
  EXPECT_EQ(visao->lblFlexTotalConta, "130,50");
  EXPECT_EQ(visao->Cartoes().back().saldo, "130,50");  // the card follows the posting
  // Outflows are sangria 35 minus saldoconsumo −5, which gives 40.
  EXPECT_EQ(visao->Cartoes().back().saidas, "40,00");
}

TEST_F(FlexTest, RefusedPostingsWriteNothing) {
  Grava(Conta(1), {{"saldo", 0.0}});
  Grava(Conta(2), {{"saldo", 0.0}});
  // Snapshots account 2's fields and its entry count. Each refusal must leave both exactly as they
  // were.
  const auto antes = [&] { return std::make_pair(Campos(Conta(2)), Quantos({"flex", kCnpj, "uid-1", "2", "conta"})); };
  const auto original = antes();
  const struct {
    const char* caso;
    std::string codven;
    bool conectado;
    int conta;
    std::optional<std::string> valor;
    const char* mensagem;
  } casos[] = {
      {"zero", "1", true, 2, "0,00", "Valor Inválido ou Conta desativada."},
      {"minus zero", "1", true, 2, "-0", "Valor Inválido ou Conta desativada."},
      {"grouping", "1", true, 2, "1.23,4", "Valor Inválido ou Conta desativada."},
      {"two commas", "1", true, 2, "1,2,3", "Valor Inválido ou Conta desativada."},
      {"unreadable", "1", true, 2, std::nullopt, "Valor Inválido ou Conta desativada."},
      {"empty", "1", true, 2, "", "Valor Inválido ou Conta desativada."},
      {"older account", "1", true, 1, "5", "Valor Inválido ou Conta desativada."},
      {"not signed in", "1", false, 2, "5", "Sem conexão com a nuvem, tente novamente."},
      {"flex off", "2", true, 2, "5", "Habilite o Flex p/ utilizar esta função!"},
      {"flex null", "9", true, 2, "5", "Habilite o Flex p/ utilizar esta função!"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // The selection is made with a normal seller, then copied into a panel built with the case's
    // seller and connection state. pListaContasFlex rebuilds that panel's cards before Lanca is
    // called.
    VisaoFlex visao(Ambiente("1"));
    ASSERT_TRUE(visao.Entra().feito);
    ASSERT_TRUE(visao.Seleciona(c.conta).feito);
    VisaoFlex alvo(Ambiente(c.codven, c.conectado));
    alvo.tbContaFlex = visao.tbContaFlex;
    alvo.contaSelecionada = visao.contaSelecionada;
    alvo.pListaContasFlex();
    const auto recusa = alvo.Lanca(c.valor);
    EXPECT_FALSE(recusa.feito);
    EXPECT_EQ(recusa.mensagem, c.mensagem);
    EXPECT_TRUE(alvo.tbExtratoContaFlex.empty());
    EXPECT_EQ(antes(), original);
  }
  // A seller without a cloud id, on both confirmations; a flex check that fails writes nothing.
  VisaoFlex semConta(Ambiente("SUP01"));
  semConta.contaSelecionada = "1";
  // The refusal happens before any store access.
  EXPECT_EQ(semConta.ConfirmaNova("10").mensagem, "Vendedor sem conta do aplicativo vinculada.");
  VisaoFlex quebrada(Ambiente("1"));
  quebrada.Entra();
  // Renaming the HABFLEX column makes the flex check query fail, so Adiciona reports a query
  // error. The column is restored before the next step.
  Sql("ALTER TABLE TMOBILE ALTER COLUMN HABFLEX TO HABFLEX_OUTRO");
  EXPECT_EQ(quebrada.Adiciona().mensagem, "Erro ao realizar consulta.");
  Sql("ALTER TABLE TMOBILE ALTER COLUMN HABFLEX_OUTRO TO HABFLEX");
  EXPECT_EQ(VisaoFlex(Ambiente("1")).ConfirmaNova("1,2,3").mensagem, "Valor Inválido ou Conta desativada.");
  // None of the refused confirmations created an account.
  EXPECT_EQ(Quantos(Contas()), 2u);
}

TEST_F(FlexTest, AddingRefusesFirstWhatConfirmingWouldRefuse) {
  // A seller without a cloud id: before the panel opens.
  VisaoFlex semConta(Ambiente("SUP01"));
  const auto recusa = semConta.Adiciona();
  EXPECT_FALSE(recusa.feito);
  EXPECT_EQ(recusa.mensagem, "Vendedor sem conta do aplicativo vinculada.");
  EXPECT_EQ(semConta.contaSelecionada, "");

  // Signed out: one sign-in, then the panel opens, or the refusal when it did not help.
  for (const bool entra : {true, false}) {
    SCOPED_TRACE(entra);
    auto ambiente = Ambiente("1", false);
    auto tentativas = std::make_shared<int>(0);
    // The panel reads as signed in only after a sign-in attempt, and only when entra is true.
    ambiente.autenticado = [entra, tentativas] { return entra && *tentativas > 0; };
    ambiente.autentica = [tentativas] { ++*tentativas; };
    VisaoFlex visao(ambiente);
    const auto desfecho = visao.Adiciona();
    // Exactly one sign-in attempt is made, whether or not it helps.
    EXPECT_EQ(*tentativas, 1);
    EXPECT_EQ(desfecho.feito, entra);
    EXPECT_EQ(desfecho.mensagem, entra ? "" : "Sem conexão com a nuvem, tente novamente.");
    EXPECT_EQ(visao.contaSelecionada, entra ? "1" : "");
  }
}

TEST_F(FlexTest, AnOperationSignsTheDesktopInOnceWhenItIsNot) {
  Grava(Conta(1), {{"saldo", 0.0}});
  auto ambiente = Ambiente();
  VisaoFlex visao(ambiente);
  ASSERT_TRUE(visao.Entra().feito);
  ASSERT_TRUE(visao.Seleciona(1).feito);
  auto conectado = std::make_shared<bool>(false);
  auto tentativas = std::make_shared<int>(0);
  ambiente.autenticado = [conectado] { return *conectado; };
  // The sign-in attempt connects, so one attempt is enough and the posting proceeds.
  ambiente.autentica = [conectado, tentativas] { *conectado = ++*tentativas > 0; };
  VisaoFlex depois(ambiente);
  depois.tbContaFlex = visao.tbContaFlex;
  depois.contaSelecionada = "1";
  const auto lancado = depois.Lanca("5");
  EXPECT_TRUE(lancado.feito) << lancado.mensagem;
  EXPECT_EQ(*tentativas, 1);
}

TEST_F(FlexTest, ANewAccountPassesANumberHeldByEntriesOfAMissingAccount) {
  Grava(Conta(1), {{"saldo", 0.0}});
  // Entries exist under number 2 with no account document, so the next account skips 2 and takes
  // 3, and those entries are left untouched.
  Grava(Lancamento(2, "1"), {{"valor", 30.0}, {"descricao", "Suprimento (+)"}});  // account 2 never written
  auto visao = Visao();
  ASSERT_TRUE(visao->Entra().feito);
  ASSERT_TRUE(visao->Adiciona().feito);
  const auto criada = visao->ConfirmaNova("50");
  ASSERT_TRUE(criada.feito) << criada.mensagem;
  EXPECT_EQ(visao->tbContaFlex.back().id, 3);
  EXPECT_EQ(visao->contaSelecionada, "3");
  EXPECT_TRUE(visao->Cartoes().back().ativa);
  EXPECT_EQ(*Campo(Campos(Conta(3)), "saldo"), Value(50.0));
  EXPECT_EQ(Campos(Lancamento(3, "1")), (Map{{"valor", 50.0}, {"descricao", "Suprimento (+)"}}));
  EXPECT_TRUE(Campos(Conta(2)).empty());
  EXPECT_EQ(*Campo(Campos(Lancamento(2, "1")), "valor"), Value(30.0));  // left as it was
}

// A commit whose answer never came is read back: the stand-in holds the write past the client's
// time-out, then applies or refuses it; the read-back itself may fail too.
TEST_F(FlexTest, ACommitWhoseAnswerWasLostIsReadBack) {
  using cloudstub::DocumentFault;
  const std::string contas = "flex/" + std::string(kCnpj) + "/uid-1";
  // The write is held for 1200 ms, which is longer than the client's 400 ms total time-out, so the
  // client never sees its answer.
  const std::chrono::milliseconds retida{1200};
  const struct {
    const char* caso;
    // 0 applies the write once the hold ends, and any other code refuses it.
    int codigoEscrita;  // 0: applied after the hold
    bool leituraFalha;
    bool feito;
    const char* mensagem;  // its beginning
  } casos[] = {
      {"applied late", 0, false, true, ""},
      {"refused late", 503, false, false, "Erro ao gravar no Flex: "},
      {"applied, read-back fails", 0, true, false, "Sem resposta da nuvem: não foi possível saber se o lançamento"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Grava(Conta(1), {{"saldo", 10.0}, {"suprimento", 10.0}});
    // Each case removes entries 2 and 3 and rewrites account 1, so it starts from one entry with a
    // balance of 10.
    ASSERT_TRUE(store_->commit({cloud::Write::remove(Lancamento(1, "2")), cloud::Write::remove(Lancamento(1, "3"))}).ok());
    Grava(Lancamento(1, "1"), {{"valor", 10.0}, {"descricao", "Suprimento (+)"}});
    auto ambiente = Ambiente();
    ambiente.nuvem.timeouts.total = std::chrono::milliseconds(400);
    VisaoFlex visao(ambiente);
    ASSERT_TRUE(visao.Entra().feito);
    ASSERT_TRUE(visao.Seleciona(1).feito);
    stub_.addDocumentFault({DocumentFault::On::Write, contas + "/1", retida, c.codigoEscrita});
    if (c.leituraFalha) stub_.addDocumentFault({DocumentFault::On::Read, contas + "/1/conta/2", retida});
    const auto lancado = visao.Lanca("5");
    EXPECT_EQ(lancado.feito, c.feito);
    // rfind(prefix, 0) == 0 checks that the message starts with the expected text.
    EXPECT_EQ(lancado.mensagem.rfind(c.mensagem, 0), 0u) << lancado.mensagem;
    std::this_thread::sleep_for(retida);  // whatever the stand-in still held has ended
    // The store holds the late posting whenever the write was applied, even when the failed
    // read-back left the screen without it.
    const std::size_t noExtrato = c.codigoEscrita == 0 ? 2 : 1;
    EXPECT_EQ(Quantos({"flex", kCnpj, "uid-1", "1", "conta"}), noExtrato);
    EXPECT_EQ(visao.tbExtratoContaFlex.size(), c.feito ? 2u : 1u);
    EXPECT_EQ(visao.lblFlexTotalConta, c.feito ? "15,00" : "10,00");
    // The next posting takes the next number, whatever the screen knew.
    const auto seguinte = visao.Lanca("1");
    ASSERT_TRUE(seguinte.feito) << seguinte.mensagem;
    EXPECT_EQ(Quantos({"flex", kCnpj, "uid-1", "1", "conta"}), noExtrato + 1);
    ASSERT_TRUE(visao.Seleciona(1).feito);
    // After reselecting, the list matches the store, with the late posting shown once.
    EXPECT_EQ(visao.tbExtratoContaFlex.size(), noExtrato + 1);  // the late posting once
  }

  // A new account the same way: applied late is done, and there is one account more.
  auto ambiente = Ambiente();
  ambiente.nuvem.timeouts.total = std::chrono::milliseconds(400);
  VisaoFlex visao(ambiente);
  ASSERT_TRUE(visao.Entra().feito);
  ASSERT_TRUE(visao.Adiciona().feito);
  // The hold is placed on the account collection's write, so the account creation is the answer
  // that goes missing.
  stub_.addDocumentFault({DocumentFault::On::Write, contas, retida, 0});
  const auto criada = visao.ConfirmaNova("7");
  ASSERT_TRUE(criada.feito) << criada.mensagem;
  EXPECT_EQ(Quantos(Contas()), 2u);
  EXPECT_EQ(visao.tbContaFlex.back().id, 2);
  ASSERT_TRUE(visao.Adiciona().feito);
  stub_.addDocumentFault({DocumentFault::On::Write, contas, retida, 0});
  // Failing the read-back of account 3 leaves the outcome unknown. The held write still applies,
  // so the store gets a third account while the screen keeps 2.
  stub_.addDocumentFault({DocumentFault::On::Read, contas + "/3", retida});
  EXPECT_EQ(visao.ConfirmaNova("8").mensagem.rfind("Sem resposta da nuvem: não foi possível saber se a conta", 0), 0u);
  std::this_thread::sleep_for(retida);
  EXPECT_EQ(Quantos(Contas()), 3u);
  EXPECT_EQ(visao.tbContaFlex.size(), 2u);
}

TEST_F(FlexTest, RefusedOrLateCommitsChangeNeitherScreenNorStore) {
  Grava(Conta(1), {{"saldo", 10.0}});
  Grava(Lancamento(1, "1"), {{"valor", 10.0}});
  auto ambiente = Ambiente();
  ambiente.nuvem.timeouts.total = std::chrono::milliseconds(400);
  VisaoFlex visao(ambiente);
  ASSERT_TRUE(visao.Entra().feito);
  ASSERT_TRUE(visao.Seleciona(1).feito);
  const std::string caminho = "flex/" + std::string(kCnpj) + "/uid-1/1";
  // The refusal's status text is appended to the message.
  stub_.addDocumentFault({cloudstub::DocumentFault::On::Write, caminho, {}, 403, "PERMISSION_DENIED"});
  EXPECT_EQ(visao.Lanca("5").mensagem, "Erro ao gravar no Flex: PERMISSION_DENIED");
  // The write is held with no code given. After the client's 400 ms time-out, the late answer
  // still refuses it.
  stub_.addDocumentFault({cloudstub::DocumentFault::On::Write, caminho, std::chrono::milliseconds(1200)});
  const auto atrasada = visao.Lanca("5");
  EXPECT_FALSE(atrasada.feito);
  EXPECT_EQ(atrasada.mensagem.rfind("Erro ao gravar no Flex: ", 0), 0u) << atrasada.mensagem;
  // Waits past the rest of the hold, so any effect of the late answer would show in the checks
  // that follow.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the late answer is a refusal too
  EXPECT_EQ(visao.tbExtratoContaFlex.size(), 1u);
  EXPECT_EQ(visao.lblFlexTotalConta, "10,00");
  EXPECT_EQ(Quantos({"flex", kCnpj, "uid-1", "1", "conta"}), 1u);
  EXPECT_EQ(*Campo(Campos(Conta(1)), "saldo"), Value(10.0));
  ASSERT_TRUE(visao.Lanca("5").feito);  // the same posting goes once the store answers
  EXPECT_EQ(*Campo(Campos(Conta(1)), "saldo"), Value(15.0));
}

// ------------------------------------------------------------------------------------- concurrency

TEST_F(FlexTest, TwoSessionsPostingToOneAccountKeepBothPostings) {
  Grava(Conta(1), {{"saldo", 0.0}});
  auto a = Visao(), b = Visao();
  for (auto* v : {a.get(), b.get()}) {
    ASSERT_TRUE(v->Entra().feito);
    ASSERT_TRUE(v->Seleciona(1).feito);
  }
  monitoring::DesfechoFlex da, db;
  // The two postings race on one account. Both must end up with their own entry numbers and
  // contribute to the totals.
  std::thread ta([&] { da = a->Lanca("100"); });
  std::thread tb([&] { db = b->Lanca("-30"); });
  ta.join();
  tb.join();
  ASSERT_TRUE(da.feito) << da.mensagem;
  ASSERT_TRUE(db.feito) << db.mensagem;
  EXPECT_EQ(Quantos({"flex", kCnpj, "uid-1", "1", "conta"}), 2u);
  EXPECT_FALSE(Campos(Lancamento(1, "1")).empty());
  EXPECT_FALSE(Campos(Lancamento(1, "2")).empty());
  const Map conta = Campos(Conta(1));
  // Supplies 100 minus bleeds 30 gives 70.
  EXPECT_EQ(*Campo(conta, "saldo"), Value(70.0));
  EXPECT_EQ(*Campo(conta, "suprimento"), Value(100.0));
  EXPECT_EQ(*Campo(conta, "sangria"), Value(30.0));
}

TEST_F(FlexTest, TheAppsConsumptionWrittenMeanwhileSurvives) {
  Grava(Conta(1), {{"saldo", 50.0}, {"saldoconsumo", 0.0}, {"suprimento", 50.0}});
  Grava(Lancamento(1, "1"), {{"valor", 50.0}});
  auto visao = Visao();
  ASSERT_TRUE(visao->Entra().feito);
  ASSERT_TRUE(visao->Seleciona(1).feito);
  // The app records a sale's flex on the account after the panel read it.
  ASSERT_TRUE(store_->update(Conta(1), {{"saldoconsumo", -12.5}, {"valorliquidogeral", 80.0}},
                             {"saldoconsumo", "valorliquidogeral"}).ok());
  ASSERT_TRUE(visao->Lanca("10").feito);
  const Map conta = Campos(Conta(1));
  EXPECT_EQ(*Campo(conta, "saldoconsumo"), Value(-12.5));
  EXPECT_EQ(*Campo(conta, "valorliquidogeral"), Value(80.0));
  // Supplies 50 + 10 = 60, bleeds 0 and saldoconsumo −12.5 give 47.5. This shows the posting kept
  // the value the app wrote after the panel read the account.
  EXPECT_EQ(*Campo(conta, "saldo"), Value(47.5));  // 60 - 0 - 12.5
  EXPECT_EQ(visao->lblFlexTotalConta, "47,50");
}

TEST_F(FlexTest, TwoSessionsCreatingAccountsGetConsecutiveNumbers) {
  Grava(Conta(1), {{"saldo", 0.0}});
  auto a = Visao(), b = Visao();
  for (auto* v : {a.get(), b.get()}) {
    ASSERT_TRUE(v->Entra().feito);
    ASSERT_TRUE(v->Adiciona().feito);
  }
  monitoring::DesfechoFlex da, db;
  std::thread ta([&] { da = a->ConfirmaNova("11"); });
  std::thread tb([&] { db = b->ConfirmaNova("22"); });
  ta.join();
  tb.join();
  ASSERT_TRUE(da.feito) << da.mensagem;
  ASSERT_TRUE(db.feito) << db.mensagem;
  EXPECT_EQ(Quantos(Contas()), 3u);
  std::set<double> saldos;
  for (int n : {2, 3}) {
    saldos.insert(*Campo(Campos(Conta(n)), "saldo")->number());
    // Each new account has an entry "1" with exactly its amount and description.
    EXPECT_EQ(Campos(Lancamento(n, "1")).size(), 2u);
  }
  // Which session got number 2 and which got 3 is not fixed, so only the set of balances is
  // compared.
  EXPECT_EQ(saldos, (std::set<double>{11.0, 22.0}));
  EXPECT_NE(a->tbContaFlex.back().id, b->tbContaFlex.back().id);
}

TEST_F(FlexTest, APostingToAnAccountSupersededMeanwhileIsRefused) {
  Grava(Conta(1), {{"saldo", 0.0}});
  auto a = Visao(), b = Visao();
  ASSERT_TRUE(a->Entra().feito);
  ASSERT_TRUE(a->Seleciona(1).feito);
  ASSERT_TRUE(b->Entra().feito);
  ASSERT_TRUE(b->Adiciona().feito);
  // Account 2 now exists, so the account that panel a has selected is no longer the newest.
  ASSERT_TRUE(b->ConfirmaNova("5").feito);
  const auto recusa = a->Lanca("10");
  EXPECT_FALSE(recusa.feito);
  EXPECT_EQ(recusa.mensagem, "Valor Inválido ou Conta desativada.");
  EXPECT_EQ(Quantos({"flex", kCnpj, "uid-1", "1", "conta"}), 0u);
}

TEST_F(FlexTest, PostingsGiveUpAfterThreeConflicts) {
  Grava(Conta(1), {{"saldo", 0.0}});
  auto visao = Visao();
  ASSERT_TRUE(visao->Entra().feito);
  ASSERT_TRUE(visao->Seleciona(1).feito);
  const std::string conta = "flex/" + std::string(kCnpj) + "/uid-1/1";
  // One conflict is registered for each attempt Lanca makes, so all of its attempts fail.
  for (int i = 0; i < VisaoFlex::kTentativas; ++i) {
    stub_.addDocumentFault({cloudstub::DocumentFault::On::Write, conta, {}, 400, "FAILED_PRECONDITION"});
  }
  const auto recusa = visao->Lanca("10");
  EXPECT_EQ(recusa.mensagem, "Conta Flex alterada por outro usuário, tente novamente.");
  EXPECT_TRUE(visao->tbExtratoContaFlex.empty());
  EXPECT_EQ(Quantos({"flex", kCnpj, "uid-1", "1", "conta"}), 0u);
  // With the conflicts used up, the same posting goes through.
  EXPECT_TRUE(visao->Lanca("10").feito);
}

}  // namespace
}  // namespace qv::testes
