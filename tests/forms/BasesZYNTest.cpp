/*
 * Checks the ZYN base list opened from the configuration form. It covers a missing list, finding
 * ZYNBASE.CDS in the Windows folder, searching and picking a base, and leaving with "Fechar" or
 * Esc. `AbreLista` opens the configuration and then the list, each one modal, inside a new
 * session.
 */
#include "server/BasesZYN.h"

#include <cstdlib>

#include "server/Configuracao.h"
#include "tests/forms/FormsFixture.h"

using namespace qv::server;
using qv::testes::Base;
namespace fs = std::filesystem;

namespace {

class BasesZYNTest : public qv::testes::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // APPDATA and WINDIR point into the test folder, so the list is found only where the test puts
    // it.
    setenv("APPDATA", (dir_ / "appdata").c_str(), 1);
    setenv("WINDIR", (dir_ / "windows").c_str(), 1);
    // The Windows folder starts out empty, which is the "not found" case.
    fs::create_directories(dir_ / "windows");
  }
  std::unique_ptr<qv::ui::TestDriver> AbreLista() {
    auto d = NovaSessao();
    d->Run([](qv::ui::Session& s) {
      s.Get<TfrmConfig>().ShowModal();
      s.Get<TfrmBasesZYN>().ShowModal();
    });
    return d;
  }
};

}  // namespace

// One test: the list is read once per process, as the program does.
TEST_F(BasesZYNTest, MissingThenWindowsFolderSearchAndPick) {
  Configura(Base::Atualizada);
  {
    // The inner block ends this first session before the file appears.
    auto d = AbreLista();
    EXPECT_EQ(d->Messages().back()["text"], "Erro ao localizar o ZYN Base, informe a base manualmente caso persista.");
    EXPECT_EQ(d->Shown("TfrmBasesZYN", "pnlRodape", "caption"), "Arquivo ZYNBASE.CDS não localizado...");
    d->Fire("TfrmBasesZYN", "UniDBGrid1", "dblclick", {{"row", 0}});
  }
  // Copies the fixture into the Windows folder, where the second session finds it.
  fs::copy_file(fs::path(QV_FIXTURES_DIR) / "cds" / "Bases.xml", dir_ / "windows" / "ZYNBASE.CDS");
  auto d = AbreLista();
  EXPECT_EQ(d->Shown("TfrmBasesZYN", "pnlRodape", "caption"), (dir_ / "windows" / "ZYNBASE.CDS").string());
  auto& lista = d->Get<TfrmBasesZYN>();
  const int todas = lista.UniDBGrid1.RowCount();
  ASSERT_GT(todas, 1);

  d->Type("TfrmBasesZYN", "edtPesq", "fil");
  d->Click("TfrmBasesZYN", "btnPesq");
  // The search keeps only rows whose first column contains "Filial".
  ASSERT_GE(lista.UniDBGrid1.RowCount(), 1);
  for (int r = 0; r < lista.UniDBGrid1.RowCount(); ++r)
    EXPECT_NE(lista.UniDBGrid1.Cell(r, 0).find("Filial"), std::string::npos);
  int semServidor = -1;
  for (int r = 0; r < lista.UniDBGrid1.RowCount(); ++r)
    if (lista.UniDBGrid1.Cell(r, 2).empty()) semServidor = r;
  ASSERT_GE(semServidor, 0);
  // The database path is column 1 followed by column 4.
  const std::string caminho = lista.UniDBGrid1.Cell(semServidor, 1) + lista.UniDBGrid1.Cell(semServidor, 4);

  d->Fire("TfrmBasesZYN", "UniDBGrid1", "dblclick", {{"row", semServidor}});
  EXPECT_FALSE(d->OnPage("TfrmBasesZYN"));
  EXPECT_EQ(d->Shown("TfrmConfig", "edtCaminhoBD", "text"), caminho);
  // A base with no server is set to "localhost".
  EXPECT_EQ(d->Shown("TfrmConfig", "edtServidor", "text"), "localhost");
}

// With no list on this machine nothing can be picked: "Fechar" and Esc go back to the
// configuration as it was.
TEST_F(BasesZYNTest, FecharEEscVoltamAConfiguracao) {
  Configura(Base::Atualizada);
  for (const bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc" : "Fechar");
    auto d = AbreLista();
    const auto caminho = d->Shown("TfrmConfig", "edtCaminhoBD", "text");
    // 27 is the Esc key code.
    if (esc) d->PressKey("TfrmBasesZYN", 27);
    else d->Click("TfrmBasesZYN", "btnFechar");
    EXPECT_FALSE(d->OnPage("TfrmBasesZYN"));
    EXPECT_TRUE(d->OnPage("TfrmConfig"));
    EXPECT_EQ(d->Shown("TfrmConfig", "edtCaminhoBD", "text"), caminho);
  }
}
