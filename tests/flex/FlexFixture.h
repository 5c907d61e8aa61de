#pragma once
// A server module on a fixture database with the program's objects and three sellers, and the
// in-process cloud stand-in (pages capped at 7 documents) signed in as the service account.
#include <memory>
#include <string>

#include "cloud/Documents.h"
#include "cloud/Identity.h"
#include "cloudstub/CloudStub.h"
#include "monitoring/ContasFlex.h"
#include "tests/forms/FormsFixture.h"

namespace qv::testes {

class FlexTest : public FormsTest {
 protected:
  static constexpr const char* kCnpj = "12345678000190";
  static constexpr int kPagina = 7;

  void SetUp() override;
  void TearDown() override;

  void Sql(const std::string& sql);
  // Seller '1' (flex on, cloud id "uid-1"), '2' (flex off), 'SUP01' (flex on, no cloud id), '9' (HABFLEX
  // NULL); '10' has no row.
  void Vendedores();
  // The tab of seller `codven` as the panel builds it, signed in unless told otherwise.
  monitoring::AmbienteFlex Ambiente(const std::string& codven = "1", bool conectado = true);
  std::unique_ptr<monitoring::VisaoFlex> Visao(const std::string& codven = "1") {
    return std::make_unique<monitoring::VisaoFlex>(Ambiente(codven));
  }

  cloud::Path Contas() const { return {"flex", kCnpj, "uid-1"}; }
  cloud::Path Conta(int n) const { return {"flex", kCnpj, "uid-1", std::to_string(n)}; }
  cloud::Path Lancamento(int conta, const std::string& n) const {
    return {"flex", kCnpj, "uid-1", std::to_string(conta), "conta", n};
  }
  cloud::Path Venda(int conta, const std::string& n) const {
    return {"flex", kCnpj, "uid-1", std::to_string(conta), "vendas", n};
  }
  void Grava(const cloud::Path& caminho, const cloud::Map& campos);
  cloud::Map Campos(const cloud::Path& caminho);
  std::size_t Quantos(const cloud::Path& colecao);

  cloudstub::CloudStub stub_{[] {
    cloudstub::StubOptions o;
    o.maxPageSize = kPagina;
    return o;
  }()};
  cloud::CloudConfig nuvem_;
  std::shared_ptr<cloud::Authentication> auth_;
  std::unique_ptr<cloud::DocumentStore> store_;
};

}  // namespace qv::testes
