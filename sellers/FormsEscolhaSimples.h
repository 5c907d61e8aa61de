#pragma once
// The single-pick members of the pick lists: a double-click writes at once and closes. They
// share the layout of TfrmListaEscolha (no add button; a hint "Duplo clique p/ adicionar.").
#include <functional>
#include <optional>
#include <string>

#include "sellers/FormEscolha.h"

namespace qv::sellers {

// ERP sellers: new app sellers, or the sellers a supervisor monitors in a branch.
class TfrmVendedorLista : public TfrmListaEscolha {
 public:
  static constexpr const char* ClassName = "TfrmVendedorLista";
  explicit TfrmVendedorLista(qv::ui::Session& s);

  struct Supervisao {
    ChaveVendedor supervisor;
    int codfilial = 1;
  };
  // Without a supervision: new-seller mode.
  void Abre(std::optional<Supervisao> supervisao);
  // After a write: the list row of the seller added (new-seller mode: "|code| - name"; supervisor
  // mode: "|branch|code| - name") and its code.
  qv::ui::Callback<void(const std::string& linha, const std::string& codven)> AoIncluir;

 protected:
  void OnShow() override;
  void pPesquisa() override;
  void Escolhe(int linha) override;

 private:
  std::optional<Supervisao> supervisao_;
};

// Movement types of a seller.
class TfrmMovLista : public TfrmListaEscolha {
 public:
  static constexpr const char* ClassName = "TfrmMovLista";
  explicit TfrmMovLista(qv::ui::Session& s);
  void Abre(ChaveVendedor vendedor);
  // Runs after a pick, also when its write was refused (the sellers form reloads the seller).
  qv::ui::Callback<void()> AoVincular;

 protected:
  void OnShow() override;
  void pPesquisa() override;
  void Escolhe(int linha) override;

 private:
  ChaveVendedor vendedor_;
};

// Branches with their stock locations.
class TfrmFilial : public TfrmListaEscolha {
 public:
  static constexpr const char* ClassName = "TfrmFilial";
  explicit TfrmFilial(qv::ui::Session& s);
  void Abre(ChaveVendedor vendedor);
  qv::ui::Callback<void()> AoVincular;

 protected:
  void OnShow() override;
  void pPesquisa() override {}
  void Escolhe(int linha) override;

 private:
  ChaveVendedor vendedor_;
};

}  // namespace qv::sellers
