/*
 * Gives each test its own folder, named by suite and test, with a server module created there on
 * port 8080 and destroyed after the test. Configura copies a fixture database in and saves its
 * path and server into the configuration. NovaSessao starts a driven browser session on the
 * module's application, and the last two helpers read the latest dialog or message.
 */
#include "tests/forms/FormsFixture.h"

#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;

namespace qv::testes {

void FormsTest::SetUp() {
  dir_ = testsupport::pastaTemporaria(std::string("forms/") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Emptying the folder first keeps files from an earlier run of the same test out of this one.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  sm_ = &server::TuSM::Create(dir_.string(), 8080);
}

void FormsTest::TearDown() { server::TuSM::Destroy(); }

void FormsTest::Configura(Base base, const std::string& servidor) {
  fdb_ = dir_ / "erp.fdb";
  if (base == Base::SemObjetos) testsupport::copiaBaseErp(fdb_);
  else if (base == Base::Atualizada) testsupport::copiaBaseAtualizada(fdb_);
  // The configuration must load before ComConfig edits it and SalvaConfig writes it back; a
  // non-empty error string fails the test at once.
  ASSERT_EQ(sm_->CarregaConfig(), "");
  sm_->ComConfig([&](db::MemTable& t) {
    // With Base::Nenhuma both fields are blanked, so no database is configured.
    t.set(0, "CAMINHOBASE", base == Base::Nenhuma ? std::string() : fdb_.string());
    t.set(0, "SERVIDOR", base == Base::Nenhuma ? std::string() : servidor);
  });
  ASSERT_EQ(sm_->SalvaConfig(), "");
}

std::unique_ptr<qv::ui::TestDriver> FormsTest::NovaSessao(const std::string& ip, const std::string& cookies) {
  qv::ui::ClientInfo navegador{ip, "Mozilla/5.0 (X11)", "/"};
  navegador.cookies = cookies;
  auto d = std::make_unique<qv::ui::TestDriver>(sm_->Aplicacao(), std::move(navegador));
  d->Start();
  return d;
}

std::string FormsTest::UltimoDialogo(const qv::ui::TestDriver& d, const char* campo) const {
  const auto dialogs = d.Dialogs();
  // Empty when no dialog was shown; otherwise the named field of the latest one.
  return dialogs.empty() ? std::string() : dialogs.back()[campo].get<std::string>();
}

std::string FormsTest::UltimaMensagem(const qv::ui::TestDriver& d) const {
  const auto m = d.Messages();
  return m.empty() ? std::string() : m.back()["text"].get<std::string>();
}

}  // namespace qv::testes
