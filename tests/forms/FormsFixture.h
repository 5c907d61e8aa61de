#pragma once
// A server module in a test folder, its configuration pointing at a fixture database, and a
// browser session driven without a browser.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/TestDriver.h"
#include "server/MainModule.h"
#include "server/ServerModule.h"

namespace qv::testes {

enum class Base { SemObjetos, Atualizada, Nenhuma };

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Points Config.json at a fresh copy of the database kind (or at nothing).
  void Configura(Base base, const std::string& servidor = "localhost");
  // A new browser session, at `ip`, that sends `cookies` (a Cookie header); the login page is shown.
  std::unique_ptr<qv::ui::TestDriver> NovaSessao(const std::string& ip = "127.0.0.1", const std::string& cookies = "");
  std::string UltimoDialogo(const qv::ui::TestDriver& d, const char* campo = "text") const;
  // The text of the last message shown; empty when none was.
  std::string UltimaMensagem(const qv::ui::TestDriver& d) const;

  std::filesystem::path dir_;
  std::filesystem::path fdb_;
  server::TuSM* sm_ = nullptr;
};

}  // namespace qv::testes
