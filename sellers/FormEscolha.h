#pragma once
// The pick-list forms of the sellers form. One base holds the layout every member shares (title
// bar, search bar, grid, bottom bar; one page template, TfrmListaEscolha.html) and the search;
// the seven multi-select members are the base driven by their MembroEscolha; the three
// single-pick members (sellers, movement types, stock locations) add their own load and pick.
//
// A caller opens a picker with the seller key the links are for and gets the result back
// through a callback; the picker never writes into the caller's controls.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Callback.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "sellers/ChaveVendedor.h"
#include "sellers/ListasEscolha.h"

namespace qv::sellers {

class TfrmListaEscolha : public qv::ui::Form {
 public:
  static constexpr const char* TemplateName = "TfrmListaEscolha";

  qv::ui::Panel pnlTitulo{*this, "pnlTitulo"};
  qv::ui::HTMLFrame UniLabel1{*this, "UniLabel1", &pnlTitulo};
  qv::ui::Button btnFechar{*this, "btnFechar", &pnlTitulo};
  qv::ui::Panel pnlPesquisa{*this, "pnlPesquisa"};
  qv::ui::ComboBox cbFiltro{*this, "cbFiltro", &pnlPesquisa};
  qv::ui::Edit edtPesq{*this, "edtPesq", &pnlPesquisa};  // trigger 0 searches, 1 clears
  qv::ui::Grid grdLista{*this, "grdLista"};
  qv::ui::Panel pnlRodape{*this, "pnlRodape"};
  qv::ui::Button btnAddSelec{*this, "btnAddSelec", &pnlRodape};
  qv::ui::Panel pnlDica{*this, "pnlDica", &pnlRodape};
  qv::ui::Label lblDuploClique{*this, "lblDuploClique", &pnlDica};

  // The rows loaded and kept by the search.
  const LinhasCarregadas& Linhas() const { return *linhas_; }

 protected:
  TfrmListaEscolha(qv::ui::Session& s, const char* classe, const MembroEscolha& layout);

  // Shows a new load, or the loaded rows again after a search in place.
  void MostraLinhas(LinhasCarregadas linhas);
  void MostraLinhas();
  LinhasCarregadas& LinhasAtuais() { return *linhas_; }
  // The field of the filter item chosen.
  const std::string& CampoFiltro() const;

  // The search (Enter, the search trigger, or the clear trigger after emptying the edit).
  virtual void pPesquisa() = 0;
  // A row double-clicked.
  virtual void Escolhe(int linha) { (void)linha; }

  const MembroEscolha& layout_;

 private:
  std::shared_ptr<LinhasCarregadas> linhas_;
  std::shared_ptr<qv::ui::RowModel> modelo_;
};

// A multi-select pick list: ticked rows are linked to the seller, in tick order.
class TfrmListaMultipla : public TfrmListaEscolha {
 public:
  // Opens the list for `vendedor` (none: nothing is excluded and nothing can be written).
  void Abre(std::optional<ChaveVendedor> vendedor);
  // The row texts of the links written, for the sellers form's list box of this kind.
  qv::ui::Callback<void(const std::vector<std::string>& linhas)> AoVincular;

  void btnAddSelecClick();

 protected:
  TfrmListaMultipla(qv::ui::Session& s, const char* classe, const MembroEscolha& membro);
  void OnShow() override;
  void pPesquisa() override;
  void SelecaoMudou();

  std::optional<ChaveVendedor> vendedor_;
};

class TfrmTipoProd : public TfrmListaMultipla {
 public:
  static constexpr const char* ClassName = "TfrmTipoProd";
  explicit TfrmTipoProd(qv::ui::Session& s) : TfrmListaMultipla(s, ClassName, Membro(Escolha::TipoProd)) {}
};

class TfrmGrupoProduto : public TfrmListaMultipla {
 public:
  static constexpr const char* ClassName = "TfrmGrupoProduto";
  explicit TfrmGrupoProduto(qv::ui::Session& s) : TfrmListaMultipla(s, ClassName, Membro(Escolha::GrupoProduto)) {}
};

class TfrmFabricanteProduto : public TfrmListaMultipla {
 public:
  static constexpr const char* ClassName = "TfrmFabricanteProduto";
  explicit TfrmFabricanteProduto(qv::ui::Session& s)
      : TfrmListaMultipla(s, ClassName, Membro(Escolha::FabricanteProduto)) {}
};

class TfrmRegiao : public TfrmListaMultipla {
 public:
  static constexpr const char* ClassName = "TfrmRegiao";
  explicit TfrmRegiao(qv::ui::Session& s) : TfrmListaMultipla(s, ClassName, Membro(Escolha::Regiao)) {}
};

class TfrmTabPreco : public TfrmListaMultipla {
 public:
  static constexpr const char* ClassName = "TfrmTabPreco";
  explicit TfrmTabPreco(qv::ui::Session& s) : TfrmListaMultipla(s, ClassName, Membro(Escolha::TabPreco)) {}
};

class TfrmRepresentante : public TfrmListaMultipla {
 public:
  static constexpr const char* ClassName = "TfrmRepresentante";
  explicit TfrmRepresentante(qv::ui::Session& s) : TfrmListaMultipla(s, ClassName, Membro(Escolha::Representante)) {}
};

// Customer types; with Tag 1 (pick mode, the pre-registration review) a double-click hands
// "[code] description" to AoEscolher and closes, with one row chosen at a time and no add button.
class TfrmTipoCliente : public TfrmListaMultipla {
 public:
  static constexpr const char* ClassName = "TfrmTipoCliente";
  explicit TfrmTipoCliente(qv::ui::Session& s);
  qv::ui::Callback<void(const std::string& texto)> AoEscolher;

 protected:
  void OnShow() override;
  void OnClose() override { Tag = 0; }
  void Escolhe(int linha) override;
};

// The session's instance of a member's form.
TfrmListaMultipla& ListaDe(qv::ui::Session& s, Escolha escolha);

// Registers the pick lists with the application.
void RegistraListasEscolha(qv::ui::Application& app);

}  // namespace qv::sellers
