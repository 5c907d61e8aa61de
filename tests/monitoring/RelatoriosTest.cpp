// The order, follow-up and pre-registration prints, read back from their PDFs.
#include <regex>
#include <set>

#include "monitoring/Relatorios.h"
#include "monitoring/VisualizaReport.h"
#include "platform/report/Formats.h"
#include "tests/monitoring/MonitoringFixture.h"
#include "tests/report/PdfText.h"

namespace qv::testes {
namespace {

using monitoring::TfrmVisualizaReport;
using qv::db::Currency;
using qv::testing::Count;
using qv::testing::PdfPages;
using qv::testing::PdfText;

// Adds helpers that read the viewer's export back, so each test works on the very PDF file the
// viewer would serve.
class RelatoriosTest : public MonitoringTest {
 protected:
  // The PDF of the viewer's last export, as the browser would fetch it.
  std::filesystem::path PdfDoVisualizador(qv::ui::TestDriver& d) {
    // The viewer form must be showing, and its URL frame must point at the PDF export's URL;
    // otherwise the path returned below could belong to a stale or hidden export.
    auto& f = d.Get<TfrmVisualizaReport>();
    EXPECT_TRUE(f.Showing());
    EXPECT_EQ(f.UniURLFrame1.Url(), f.frxPDFExport1.Url);
    return f.frxPDFExport1.FileName;
  }
  // Runs the order print inside the session and returns the path that the viewer then holds, so a
  // second print in the same session returns the same path.
  std::filesystem::path ImprimeMovimento(qv::ui::TestDriver& d, int64_t idmov) {
    d.Run([idmov](qv::ui::Session& s) { monitoring::pImprimeMovimento(s, idmov); });
    return PdfDoVisualizador(d);
  }
};

TEST_F(RelatoriosTest, OrderPrintShowsHeaderItemsAndTotals) {
  // The order's stored net value (1200.00) differs from the items' sum on purpose, so the totals
  // below show which figure is a sum and which is read as stored.
  InserePedido({.idmov = 123, .numero = "000123", .liquido = "1200.00"});
  Sql("UPDATE TMOV SET VALORDESC = 10.5, VALORDESP = 2.25, VALORFRETE = 30, VALORTOTALFLEX = 4 WHERE IDMOV = 123");
  // Item 1 has quantity 2, price 617.25, total 1234.50 and flex 3.50. Item 2 has quantity 0, price
  // 9.90, total 0 and flex 0.50. Total Bruto is 1234.50 + 0 + 3.50 + 0.50 = 1238,50.
  InsereItem(123, 1, "2", "617.25", "1234.50", "3.50");
  InsereItem(123, 2, "0", "9.90", "0", "0.50");
  // A seller name with <, > and & must print literally in the PDF text.
  Sql("UPDATE TVENDEDOR SET NOME = 'Bar <Ponto> & Cia' WHERE CODVEN = '1'");
  auto d = NovaSessao();
  const auto pdf = ImprimeMovimento(*d, 123);
  EXPECT_EQ(pdf.filename(), "Movimento - 123.pdf");
  // The spaces in the file name reach the URL as %20.
  EXPECT_EQ(d->Get<TfrmVisualizaReport>().UniURLFrame1.Url(), "ui/file/Movimento%20-%20123.pdf");
  const std::string texto = PdfText(pdf);
  for (const char* esperado :
       {"Exemplo Distribuição", "12.345.678/0001-90", "(11) 3333-4444", "Horário Impressão:", "Nº Mov.:", "000123",
        "15/03/2024", "1 - Bar <Ponto> & Cia", "C00001", "Bom Preço", "(11) 4444-5555", "Código / Descrição",
        "Preço/Unidade", "1.234,50", "Totalizando Página:", "Total Desconto:", "10,50", "Total Acréscimo:", "2,25",
        "Total Frete:", "30,00", "Total Flex:", "4,00"}) {
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado;
  }
  // Total Bruto: items plus their flex; Total Líquido: the stored value, not a sum.
  EXPECT_TRUE(std::regex_search(texto, std::regex(R"(Total Bruto:\s+1\.238,50)"))) << texto;
  // The net total is the stored 1200,00, not 1238,50 less the discount plus the additions.
  EXPECT_TRUE(std::regex_search(texto, std::regex(R"(Total Líquido:\s+1\.200,00)")));
  // The unit price with the flex folded in; an item of quantity 0 still prints, at its unit price.
  EXPECT_TRUE(std::regex_search(texto, std::regex(R"(P1 - .*\s619,00\s+3,50\s+2,00\s+1\.234,50)"))) << texto;
  EXPECT_TRUE(std::regex_search(texto, std::regex(R"(P2 - .*\s9,90\s+0,50\s+0,00\s+0,00)")));
}

// "Total Flex:" is the flex the items consumed, as the order view shows it: the movement's own total
// is written only for orders that draw on a flex account.
TEST_F(RelatoriosTest, TotalFlexIsWhatTheItemsConsumed) {
  // Each case sets the movement's own flex total and the two items' consumed flex. The printed
  // flex must equal the items' sum whatever the movement holds: for example, 0 on the movement
  // with 3.50 and 0 on the items prints 3,50, and Bruto is 1198.50 + 36 + 3.50 = 1.238,00.
  struct Caso {
    const char* flexMovimento;  // TMOV.VALORTOTALFLEX as SQL literal
    const char *flex1, *flex2;  // the items' VALORCONSUMOFLEX
    const char *flex, *bruto;
  };
  const Caso casos[] = {{"0", "3.50", "0", "3,50", "1.238,00"},
                        {"NULL", "1.25", "0.75", "2,00", "1.236,50"},
                        {"2", "1.25", "0.75", "2,00", "1.236,50"},
                        {"0", "0", "0", "0,00", "1.234,50"}};
  // Pre-incremented, so the first case uses order 301, and every case gets an order of its own.
  int64_t idmov = 300;
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.flexMovimento) + " " + c.flex1 + " " + c.flex2);
    InserePedido({.idmov = ++idmov, .liquido = "1234.50"});
    // The literal goes into the SQL text as it is, so "NULL" stores a database NULL.
    Sql("UPDATE TMOV SET VALORTOTALFLEX = " + std::string(c.flexMovimento) + " WHERE IDMOV = " + std::to_string(idmov));
    InsereItem(idmov, 1, "150", "7.99", "1198.50", c.flex1);
    InsereItem(idmov, 2, "3", "12", "36", c.flex2);
    auto d = NovaSessao();
    const std::string texto = PdfText(ImprimeMovimento(*d, idmov));
    EXPECT_TRUE(std::regex_search(texto, std::regex(std::string(R"(Total Flex:\s+)") + c.flex))) << texto;
    EXPECT_TRUE(std::regex_search(texto, std::regex(std::string(R"(Total Bruto:\s+)") + c.bruto))) << texto;
  }
}

TEST_F(RelatoriosTest, LongOrderRepeatsItsHeaderAndTotalsEachPage) {
  // Item n has price n and total n, so the 80 items sum to 3240, the stored net value.
  InserePedido({.idmov = 80, .liquido = "3240"});
  for (int n = 1; n <= 80; ++n) InsereItem(80, n, "1", std::to_string(n), std::to_string(n));
  auto d = NovaSessao();
  const auto pdf = ImprimeMovimento(*d, 80);
  const int paginas = PdfPages(pdf);
  ASSERT_GE(paginas, 2);
  // This collects item numbers across all pages; a failed insert means an item was printed on two
  // pages.
  std::set<int> vistos;
  static const std::regex item(R"(\bP(\d+) - )");
  static const std::regex rodape(R"(Totalizando Página:\s+([\d.,]+))");
  for (int p = 1; p <= paginas; ++p) {
    SCOPED_TRACE(p);
    const std::string texto = PdfText(pdf, p);
    // The header must appear on every page, the grand total only on the last page, and the print
    // time only on page 1.
    EXPECT_EQ(Count(texto, "Nº Mov.:"), 1);
    EXPECT_EQ(Count(texto, "Total Bruto:"), p == paginas ? 1 : 0);
    EXPECT_EQ(Count(texto, "Horário Impressão:"), p == 1 ? 1 : 0);
    int soma = 0;
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), item); it != std::sregex_iterator(); ++it) {
      const int n = std::stoi((*it)[1]);
      EXPECT_TRUE(vistos.insert(n).second) << n;
      soma += n;
    }
    std::smatch m;
    // A last page that holds only the summary still needs its footer; there the item sum is 0.
    ASSERT_TRUE(std::regex_search(texto, m, rodape));  // also a page that holds only the summary
    // Each item's total equals its number, so a page's footer must equal the sum of the numbers on
    // that page, formatted as the report formats money.
    EXPECT_EQ(m[1].str(), qv::report::Money(Currency::fromUnits(soma)));
  }
  EXPECT_EQ(vistos.size(), 80u);
}

TEST_F(RelatoriosTest, CompanyTextsMoveBesideTheLogoOnlyWhenItDecodes) {
  InserePedido({.idmov = 5});
  struct Caso {
    const char* nome;
    std::string logo;
    // The expected positions are 10 mm with no logo and 38 mm beside a decodable logo. The test
    // converts mm to PDF points with 72/25.4 (10 mm is about 28.3 pt) and allows 2 pt either way.
    double xMm;  // where the company's name starts on the page
  };
  // The third logo has a PNG signature but a body that is not image data, so it must be treated as
  // no logo.
  const Caso casos[] = {{"sem logo", "", 10}, {"png", qv::testing::PngDeTeste(50, 40), 38}, {"corrompido", "\x89PNG\r\n\x1a\nlixo", 10}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PoeLogo(c.logo);
    auto d = NovaSessao();
    const auto pdf = ImprimeMovimento(*d, 5);
    bool achou = false;
    for (const auto& w : qv::testing::PdfWords(pdf))
      if (w.text == "Exemplo" && w.page == 1 && !achou) {
        achou = true;
        EXPECT_NEAR(w.xMin, c.xMm * 72 / 25.4, 2);
      }
    EXPECT_TRUE(achou);
    // An image is embedded only when the logo decoded, which is exactly the case where the
    // expected position is past 10 mm.
    EXPECT_EQ(qv::testing::PdfImageEncodings(pdf).size(), c.xMm > 10 ? 1u : 0u);
  }
}

TEST_F(RelatoriosTest, PrintingAgainOverwritesTheFileAndAMissingOrderGivesNoFile) {
  InserePedido({.idmov = 123, .numero = "PRIMEIRO"});
  auto d = NovaSessao();
  const auto pdf = ImprimeMovimento(*d, 123);
  EXPECT_NE(PdfText(pdf).find("PRIMEIRO"), std::string::npos);
  Sql("UPDATE TMOV SET NUMEROMOV = 'SEGUNDO' WHERE IDMOV = 123");
  // The same path comes back, and its content now shows the changed number, so the file was
  // rewritten in place.
  EXPECT_EQ(ImprimeMovimento(*d, 123), pdf);
  EXPECT_NE(PdfText(pdf).find("SEGUNDO"), std::string::npos);

  auto outra = NovaSessao();
  // Order 999 does not exist. This session must raise one error, show no viewer and leave its
  // temporary folder empty.
  outra->Run([](qv::ui::Session& s) { monitoring::pImprimeMovimento(s, 999); });
  EXPECT_EQ(outra->Errors().size(), 1u);
  EXPECT_FALSE(outra->OnPage("TfrmVisualizaReport"));
  const auto pasta = outra->GetSession().TempDir();
  EXPECT_FALSE(std::filesystem::exists(pasta / "Movimento - 999.pdf"));
  EXPECT_TRUE(std::filesystem::is_empty(pasta));
}

// Prints are readable by the server's user only, and a session keeps one print of each kind:
// printing again replaces the earlier file instead of adding one.
TEST_F(RelatoriosTest, APrintReplacesTheSessionsEarlierPrintOfItsKind) {
  namespace fs = std::filesystem;
  InserePedido({.idmov = 1});
  InserePedido({.idmov = 2});
  auto d = NovaSessao();
  // Lists the file names in the session's temporary folder, sorted so the comparisons do not
  // depend on directory order.
  const auto arquivos = [&d] {
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(d->GetSession().TempDir())) nomes.push_back(e.path().filename());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  };
  const auto venda = [&d](int64_t idmov) {
    d->Run([idmov](qv::ui::Session& s) { monitoring::pImprimeVenda(s, idmov); });
    return d->Get<TfrmVisualizaReport>().frxPDFExport1.FileName;
  };
  const fs::path primeira = venda(1);
  // Owner read and write only, that is mode 0600.
  EXPECT_EQ(fs::status(primeira).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const fs::path segunda = venda(2);
  // The two sale prints get different names, yet only the second remains on disk.
  EXPECT_NE(primeira, segunda);
  EXPECT_EQ(arquivos(), std::vector<std::string>{segunda.filename()});

  const fs::path movimento = ImprimeMovimento(*d, 1);
  EXPECT_EQ(ImprimeMovimento(*d, 2).filename(), "Movimento - 2.pdf");
  // The second order print removed the first one's file, while the sale print above is left
  // untouched.
  EXPECT_FALSE(fs::exists(movimento));
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"Movimento - 2.pdf", segunda.filename()}));
}

TEST_F(RelatoriosTest, FollowUpPrintsTheDaysLocatedOrdersOfTheSellerWithTotals) {
  // Only orders 1 and 2 match: seller 1, 15 March, and a non-zero latitude, including a positive
  // one north of the equator. Their totals give 100.50 + 1000 = 1.100,50.
  InserePedido({.idmov = 1, .latitude = -15.6, .liquido = "100.50"});
  InserePedido({.idmov = 2, .latitude = 2.8, .liquido = "1000"});   // north of the equator
  InserePedido({.idmov = 3, .latitude = 0, .liquido = "7"});        // no location
  InserePedido({.idmov = 4, .codven = "2", .liquido = "9"});        // another seller
  InserePedido({.idmov = 5, .data = "2024-03-14", .liquido = "9"}); // another day
  auto d = NovaSessao();
  bool impresso = false;
  // The returned flag says whether anything was printed; the date is passed as year, month, day.
  d->Run([&](qv::ui::Session& s) { impresso = monitoring::ImprimeFollowUp(s, {2024, 3, 15}, "1"); });
  ASSERT_TRUE(impresso);
  const std::string texto = PdfText(PdfDoVisualizador(*d));
  for (const char* esperado : {"Follow Up", "N1", "N2", "15.03.2024", "João da Silva", "Valor Líquido R$", "Bom Preço"})
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado;
  for (const char* ausente : {"N3", "N4", "N5"}) EXPECT_EQ(texto.find(ausente), std::string::npos) << ausente;
  EXPECT_TRUE(std::regex_search(texto, std::regex(R"(Totalizando Página R\$:\s+1\.100,50)")));
  EXPECT_TRUE(std::regex_search(texto, std::regex(R"(Total Geral R\$:\s+1\.100,50)")));

  auto vazio = NovaSessao();
  // With no matching orders the call returns false, opens no viewer and writes no file.
  vazio->Run([&](qv::ui::Session& s) { impresso = monitoring::ImprimeFollowUp(s, {2024, 3, 16}, "1"); });
  EXPECT_FALSE(impresso);
  EXPECT_FALSE(vazio->OnPage("TfrmVisualizaReport"));
  EXPECT_TRUE(std::filesystem::is_empty(vazio->GetSession().TempDir()));
}

TEST_F(RelatoriosTest, PreRegistrationPrintShowsItsThreeAddresses) {
  Sql("UPDATE FCFO SET RUAPGTO = 'Rua Cobrança', NUMEROPGTO = '5', BAIRROPGTO = 'Bairro C', "
      "COMPLEMENTOPGTO = 'Sala 1', RUAENTREGA = 'Rua Entrega', NUMEROENTREGA = '7', BAIRROENTREGA = 'Bairro E', "
      "COMPLEMENTREGA = 'Fundos', COMPLEMENTO = 'Loja', TELEFONE2 = '(11) 2222-1111' WHERE CODCFO = 'C00001'");
  auto d = NovaSessao();
  // This test builds and opens the pre-registration query itself, exports it, and only then shows
  // the viewer, so the viewer has a PDF to point at.
  d->Run([](qv::ui::Session& s) {
    auto& f = monitoring::frmVisualizaReport(s);
    // COALESCE falls back to branch 1 when the customer has no branch, so the branch logo join
    // still finds a row.
    f.qryRelPreCad.SQL = "SELECT F.*, G.CGC AS CNPJEMP, G.TELEFONE AS TELEMP, G.NOMEFANTASIA AS NOMEFANTASIAEMP, "
                         "FL.LOGOTIPO FROM FCFO F LEFT OUTER JOIN GEMPRESA G ON G.CODEMPRESA = F.CODEMPRESA "
                         "LEFT OUTER JOIN GFILIAL FL ON FL.CODEMPRESA = F.CODEMPRESA AND FL.CODFILIAL = "
                         "COALESCE(F.CODFILIAL, 1) WHERE F.CODEMPRESA = 1 AND F.CODCFO = 'C00001'";
    f.qryRelPreCad.Open();
    monitoring::pExportaRelatorioPDF(f, f.RelPreCad, f.frxPDFExport1);
    f.ShowModal();
  });
  const std::string texto = PdfText(PdfDoVisualizador(*d));
  for (const char* esperado :
       {"Pré-Cadastro", "Mercado Bom Preço Ltda", "São Paulo / SP", "02000-000", "compras@bompreco.com.br",
        "Endereços", "Residencial", "Rua A", "Loja", "Cobrança", "Rua Cobrança", "Sala 1", "Entrega", "Rua Entrega",
        "Fundos", "Outras Informações", "Assinatura Cliente:", "Assinatura Empresa:", "(11) 2222-1111"})
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado;
}

TEST(PrecoUnitario, FoldsTheFlexShareInAndNeverDividesByZero) {
  struct Caso {
    double quantidade;
    int64_t preco, flex, esperado;  // in 1/10000
  };
  // Values are in 1/10000. For example, 6172500 + 35000/2 = 6190000 (617.25 plus 1.75). Quantity 0
  // leaves the price as it is instead of dividing. Quantity -1 gives 10000 + 10000/(-1) = 0.
  const Caso casos[] = {{2, 6172500, 35000, 6190000}, {0, 99000, 5000, 99000}, {3, 10000, 0, 10000},
                        {-1, 10000, 10000, 0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.quantidade);
    EXPECT_EQ(monitoring::PrecoUnitarioComFlex(c.quantidade, Currency::fromRaw(c.preco), Currency::fromRaw(c.flex)).raw(),
              c.esperado);
  }
}

}  // namespace
}  // namespace qv::testes
