// The received files of the seller information tab, and the two download counters.
#include <gtest/gtest.h>

#include <fstream>

#include "sync/SincronizacaoRec.h"
#include "tests/monitoring/PainelFixture.h"
#include "tests/support/JsonProfundo.h"

namespace qv::testes {
namespace {

namespace fs = std::filesystem;

// Three orders. 77 matches the movement inserted in SetUp, 78 has none, and "7a" is text rather
// than a number. The third also lacks "itens" and has a date without a time.
constexpr const char* kDoisPedidos =
    R"([{"idpedido": 77, "codven": "1", "codcfo": "C00001", "valorliquido": 150.5, "dataemissao": "05/03/2024 10:00:00", "itens": []},)"
    R"( {"idpedido": 78, "codven": "1", "codcfo": "C00002", "valorliquido": 20, "dataemissao": "05/03/2024 10:30:00", "itens": []},)"
    R"( {"idpedido": "7a", "codven": "1", "codcfo": "C00002", "valorliquido": 1, "dataemissao": "05/03/2024"}])";

class ArquivosRecebidosTest : public PainelTest {
 protected:
  // The inserted TMOV row ties IDMOVMOBILE 77 to IDMOV 10 and NUMEROMOV 000010, which the success
  // hint below reads back.
  void SetUp() override {
    PainelTest::SetUp();
    // Order 77 became movement 10, number 000010; 78 and "7a" did not.
    Sql("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODFILIAL, CODTMV, NUMEROMOV, DATAEMISSAO, IDMOVMOBILE) "
        "VALUES (1, 10, '1', 1, '2.1.01', '000010', CURRENT_DATE, 77)");
  }
  fs::path PastaDoDia(int deslocamento = 0) {
    // The date text from Dia is parsed and dereferenced without a check, so Dia must give a valid
    // day.
    const auto dia = text::TryParseDateBR(Dia(deslocamento));
    return monitoring::PastaRecebidos(dir_, "1", 0, *dia);
  }
  // The folder is made first, since the day folder does not exist for a fresh test.
  void Arquivo(const fs::path& pasta, const std::string& nome, const std::string& conteudo) {
    fs::create_directories(pasta);
    std::ofstream(pasta / nome, std::ios::binary) << conteudo;
  }
  // Opens the panel for codven and fires the double-click and click that the tests below need
  // before using the information tab's controls.
  std::unique_ptr<qv::ui::TestDriver> Informacoes(const std::string& codven = "1") {
    auto d = Painel(codven);
    d->Fire(kPainel, "lblVendedor", "dblclick");
    d->Click(kPainel, "UniButton5");
    return d;
  }
  // Gives "(ausente)" when no control has that name or it is not an Image.
  static std::string Imagem(qv::ui::TestDriver& d, const std::string& nome) {
    auto* c = dynamic_cast<qv::ui::Image*>(P(d).FindControl(nome));
    return c ? c->Src() : "(ausente)";
  }
};

// Day and month are written without leading zeros, so 5 March 2024 gives "5-3-2024". Kind 0 lies
// under Pedidos and kind 2 under Pre-Cadastro.
TEST_F(ArquivosRecebidosTest, DayFolderHasNoLeadingZeros) {
  const auto pasta = monitoring::PastaRecebidos("/dados", "1", 0, {2024, 3, 5});
  EXPECT_EQ(pasta.filename(), "5-3-2024");
  EXPECT_EQ(pasta.parent_path().filename(), "Pedidos");
  EXPECT_EQ(monitoring::PastaRecebidos("/dados", "1", 2, {2024, 3, 5}).parent_path().filename(), "Pre-Cadastro");
}

TEST_F(ArquivosRecebidosTest, ListsOrderFilesByNumberAndOpensTheListedOne) {
  Arquivo(PastaDoDia(), "pedidos-10.json", "[]");
  Arquivo(PastaDoDia(), "pedidos-9.json", kDoisPedidos);
  Arquivo(PastaDoDia(), "precliente-3.json", "[]");
  auto d = Informacoes();
  d->Fire(kPainel, "UniEdit2", "trigger", {{"button", 0}});
  // Only pedidos files are listed, sorted by their number, so 9 comes before 10 where text order
  // would put 10 first. precliente-3 is left out.
  EXPECT_EQ(P(*d).listFile.Items(), (std::vector<std::string>{"pedidos-9.json", "pedidos-10.json"}));
  // Changing the date after listing must not change which file index 0 opens.
  d->Type(kPainel, "edtDataInfoVend", Dia(-3));  // changed after the listing
  d->Fire(kPainel, "listFile", "dblclick", {{"index", 0}});
  auto& p = P(*d);
  EXPECT_EQ(p.UniPageControl1.ActivePageIndex(), 1);
  EXPECT_NE(p.memoVisualizaArquivo.Text().find("\"idpedido\": 77"), std::string::npos);
  auto* lbl = dynamic_cast<qv::ui::Label*>(p.FindControl("lblPedido_0"));
  ASSERT_NE(lbl, nullptr);
  // The caption format is id in parentheses, seller, client, value with a decimal comma, and date
  // without the time.
  EXPECT_EQ(lbl->Caption(), "(77)  / 1 / C00001 / R$ 150,5 / 05/03/2024");
  EXPECT_EQ(Imagem(*d, "imgcheck_0"), "img/monitoramento/success.svg");
  EXPECT_EQ(p.FindControl("imgcheck_0")->Hint(), "ID Mov : 10 / Nº Mov: 000010");
  EXPECT_EQ(Imagem(*d, "imgcheck_1"), "img/monitoramento/error.svg");
  EXPECT_EQ(Imagem(*d, "imgcheck_2"), "img/monitoramento/error.svg");  // "7a" is no id
  d->Click(kPainel, "UniButton8");
  EXPECT_EQ(p.UniPageControl1.ActivePageIndex(), 2);
  d->Click(kPainel, "UniButton19");
  EXPECT_EQ(p.UniPageControl1.ActivePageIndex(), 1);

  // An index past the listing does nothing. A double-click with no index at all asks for a file.
  d->ClearCommands();
  d->Fire(kPainel, "listFile", "dblclick", {{"index", 5}});  // never listed
  EXPECT_TRUE(d->Commands().empty());
  d->Type(kPainel, "edtDataInfoVend", Dia());
  d->Fire(kPainel, "UniEdit2", "trigger", {{"button", 0}});
  d->Fire(kPainel, "listFile", "dblclick");
  EXPECT_EQ(d->Messages().back()["text"], "Selecione algum arquivo.");
}

// The second order lacks codcfo. The panel of the first stays built, one message names the missing
// field, and no panel is made for the faulty order.
TEST_F(ArquivosRecebidosTest, MalformedFileKeepsThePanelsBuiltSoFar) {
  Arquivo(PastaDoDia(), "pedidos-11.json",
          R"([{"idpedido": 77, "codven": "1", "codcfo": "C00001", "valorliquido": 1, "dataemissao": "05/03/2024"},)"
          R"( {"idpedido": 78, "codven": "1", "valorliquido": 1, "dataemissao": "05/03/2024"}])");
  Arquivo(PastaDoDia(), "pedidos-12.json", "isto não é JSON");
  auto d = Informacoes();
  d->Fire(kPainel, "UniEdit2", "trigger", {{"button", 0}});
  d->Fire(kPainel, "listFile", "dblclick", {{"index", 0}});
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_NE(d->Messages()[0]["text"].get<std::string>().find("campo Cód. Cliente ausente"), std::string::npos);
  EXPECT_NE(P(*d).FindControl("pnlPedido_0"), nullptr);
  EXPECT_EQ(P(*d).FindControl("pnlPedido_1"), nullptr);
  // Opening a non-JSON file removes the earlier panels, adds a second message and shows the raw
  // text in the memo.
  d->Fire(kPainel, "listFile", "dblclick", {{"index", 1}});
  EXPECT_EQ(d->Messages().size(), 2u);
  EXPECT_EQ(P(*d).FindControl("pnlPedido_0"), nullptr);
  EXPECT_EQ(P(*d).memoVisualizaArquivo.Text(), "isto não é JSON");
}

TEST_F(ArquivosRecebidosTest, DeepFileIsToldAsSuch) {
  const auto formas = FormasProfundas("itens");
  // Each shape is wrapped in an array as pedidos-30, -31 and so on, so index i opens shape i.
  for (std::size_t i = 0; i < formas.size(); ++i) Arquivo(PastaDoDia(), "pedidos-" + std::to_string(30 + i) + ".json", "[" + formas[i].json + "]");
  auto d = Informacoes();
  d->Fire(kPainel, "UniEdit2", "trigger", {{"button", 0}});
  for (std::size_t i = 0; i < formas.size(); ++i) {
    SCOPED_TRACE(formas[i].nome);
    d->Fire(kPainel, "listFile", "dblclick", {{"index", static_cast<int>(i)}});
    // Each opening adds exactly one message.
    ASSERT_EQ(d->Messages().size(), i + 1);
    EXPECT_NE(d->Messages()[i]["text"].get<std::string>().find("o arquivo é JSON aninhado em mais de 128 níveis"),
              std::string::npos) << d->Messages()[i]["text"];
  }
}

// A file of 50,000 orders (7.5 MB): the memo gets its first megabyte and a line saying it was cut,
// the orders their first 100 panels and a line with the count of the rest; the answer stays small.
TEST_F(ArquivosRecebidosTest, LargeFileShowsItsStartAndTheFirstOrders) {
  // Each order takes about 150 bytes, so 50,000 land between 7 and 8 MiB, as checked below. The
  // accented text adds multi-byte characters, so a cut near 1 MiB can fall inside one.
  std::string grande = "[";
  for (int i = 1; i <= 50000; ++i) {
    grande += (i > 1 ? ",\n" : "") + std::string(R"({"idpedido": )") + std::to_string(i) +
              R"(, "codven": "1", "codcfo": "C00001", "valorliquido": 10.5, "dataemissao": "05/03/2024 10:00:00",)"
              R"( "obs": "Observação ção", "itens": []})";
  }
  grande += "]";
  ASSERT_GT(grande.size(), 7 * 1024 * 1024);  // "8 MB" as sizes are told, rounded up
  ASSERT_LT(grande.size(), 8 * 1024 * 1024);
  Arquivo(PastaDoDia(), "pedidos-20.json", grande);
  // The same with a faulty order far past the panels shown: the reason is still told.
  Arquivo(PastaDoDia(), "pedidos-21.json", grande.substr(0, grande.size() - 1) + R"(, {"idpedido": 50001}])");
  auto d = Informacoes();
  d->Fire(kPainel, "UniEdit2", "trigger", {{"button", 0}});
  auto& p = P(*d);
  // Counted before opening, so the checks below can limit how many controls an opening adds.
  const std::size_t controlesAntes = p.Controls().size();

  const auto& resposta = d->Fire(kPainel, "listFile", "dblclick", {{"index", 0}});
  EXPECT_LT(resposta.dump().size(), 2 * 1024 * 1024);  // the memo's megabyte, escaped as JSON
  const std::string memo = p.memoVisualizaArquivo.Text();
  EXPECT_LT(memo.size(), 1024u * 1024 + 200);
  const std::size_t corte = memo.find("\n\n(Arquivo cortado: exibido apenas o primeiro 1 MB de 8 MB.)");
  ASSERT_NE(corte, std::string::npos);
  // The cut lies within three bytes below 1 MiB, the most it can step back to reach the start of a
  // UTF-8 character.
  EXPECT_GT(corte, 1024u * 1024 - 4);
  EXPECT_EQ(memo.substr(0, corte), grande.substr(0, corte));
  // The byte at the cut is not a continuation byte (10xxxxxx), so the memo ends on a whole
  // character.
  EXPECT_NE(static_cast<unsigned char>(grande[corte]) & 0xC0, 0x80);  // cut between characters
  EXPECT_NE(p.FindControl("pnlPedido_99"), nullptr);
  EXPECT_EQ(p.FindControl("pnlPedido_100"), nullptr);
  auto* aviso = dynamic_cast<qv::ui::Label*>(p.FindControl("lblPedidosOcultos"));
  ASSERT_NE(aviso, nullptr);
  EXPECT_EQ(aviso->Caption(), "Exibidos 100 de 50.000 pedidos; mais 49.900 no arquivo.");
  // This allows at most four controls per shown order plus two more.
  EXPECT_LE(p.Controls().size(), controlesAntes + 100 * 4 + 2);
  EXPECT_TRUE(d->Messages().empty());

  d->Fire(kPainel, "listFile", "dblclick", {{"index", 1}});
  ASSERT_EQ(d->Messages().size(), 1u);
  // The faulty order lies past the 100 shown, yet its missing field is still named. The first 100
  // panels are still built.
  EXPECT_NE(d->Messages()[0]["text"].get<std::string>().find("campo Vendedor"), std::string::npos);
  EXPECT_NE(p.FindControl("pnlPedido_99"), nullptr);
  EXPECT_LE(p.Controls().size(), controlesAntes + 100 * 4 + 2);  // the first opening's panels are gone

  // A file larger than the import reads (put there by hand) shows its start and is not read.
  const auto limite = sync::OpcoesSincronizacaoRec().limiteArquivo;
  // The shared option is lowered for one opening and restored before any assertion, so a failing
  // ASSERT cannot leave it changed for later tests.
  sync::OpcoesSincronizacaoRec().limiteArquivo = 5 * 1024 * 1024;
  d->ClearCommands();
  d->Fire(kPainel, "listFile", "dblclick", {{"index", 0}});
  sync::OpcoesSincronizacaoRec().limiteArquivo = limite;
  ASSERT_EQ(d->Messages().size(), 1u);
  // Sizes are told in MB rounded up: 7.5 MB shows as 8 MB against the limit of 5.
  EXPECT_EQ(d->Messages()[0]["text"], "Não foi possível ler o arquivo: 8 MB, acima do limite de 5 MB.");
  EXPECT_EQ(p.FindControl("pnlPedido_0"), nullptr);
  EXPECT_NE(p.memoVisualizaArquivo.Text().find("(Arquivo cortado:"), std::string::npos);
}

// Seller 2 has a NULL counter, which shows 0. UniButton14 cannot lower Pedidos below 0.
// UniButton16 lowers PreCadastros from 5 to 4 in the database.
TEST_F(ArquivosRecebidosTest, CountersMoveInTheDatabaseAndShowWhatIsStored) {
  EXPECT_EQ(P(*Informacoes("2")).UniLabel49.Caption(), "0");  // NULL shows 0
  auto d = Informacoes();
  auto& p = P(*d);
  EXPECT_EQ(p.UniLabel49.Caption(), "0");
  EXPECT_EQ(p.UniLabel50.Caption(), "5");
  d->Click(kPainel, "UniButton14");
  EXPECT_EQ(d->Messages().back()["text"], "Não é possível diminuir o valor abaixo de 0.");
  EXPECT_EQ(p.UniLabel49.Caption(), "0");
  d->Click(kPainel, "UniButton16");
  EXPECT_EQ(p.UniLabel50.Caption(), "4");
  EXPECT_EQ(monitoring::LeContador(sm_->Conexao(), "1", monitoring::Contador::PreCadastros), 4);

  auto outra = Informacoes();
  d->Click(kPainel, "UniButton15");
  // Both drivers showed 0, yet the second increment gives 2. Each click changes the stored value,
  // not the one shown.
  outra->Click(kPainel, "UniButton15");  // both saw 0
  EXPECT_EQ(P(*outra).UniLabel49.Caption(), "2");
  Sql("UPDATE TMOBILE SET SEQARQUIVO = 7 WHERE CODEMPRESA = 1 AND CODVEN = '1'");  // the inbound run's advance
  // After SEQARQUIVO is set to 7, the increment gives 8 and the decrement 7, so the count starts
  // from the database and not from the label.
  d->Click(kPainel, "UniButton15");
  EXPECT_EQ(p.UniLabel49.Caption(), "8");
  d->Click(kPainel, "UniButton14");
  EXPECT_EQ(p.UniLabel49.Caption(), "7");
  EXPECT_EQ(monitoring::LeContador(sm_->Conexao(), "1", monitoring::Contador::Pedidos), 7);
}

}  // namespace
}  // namespace qv::testes
