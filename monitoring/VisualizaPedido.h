#pragma once
// TfrmVisualizaPedido: the order view, a modal popup showing one ERP movement with its header,
// totals, extra values and one row per item. Callers fill it (PreencheMovimento or
// pVisualizaPedido) and show it; closing frees it, so every opening starts from the design.
#include <cstdint>
#include <string>

#include "platform/db/Database.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qv::monitoring {

class TfrmVisualizaPedido : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmVisualizaPedido";
  explicit TfrmVisualizaPedido(qv::ui::Session& s);

  // --- header ---
  qv::ui::Label lblVendedor{*this, "lblVendedor"};
  qv::ui::Label lblNmrVenda{*this, "lblNmrVenda"};
  qv::ui::Label lblDataEmissaoEnvio{*this, "lblDataEmissaoEnvio"};
  qv::ui::Label lblNomeCliente{*this, "lblNomeCliente"};
  qv::ui::Label lblEndereco{*this, "lblEndereco"};
  // --- items ---
  qv::ui::Panel sbProdutos{*this, "sbProdutos"};
  // --- extras bar ---
  qv::ui::Panel UniContainerPanel10{*this, "UniContainerPanel10"};
  qv::ui::Label lblDescExtra1{*this, "lblDescExtra1", &UniContainerPanel10};
  qv::ui::Label lblVlrExtra1{*this, "lblVlrExtra1", &UniContainerPanel10};
  qv::ui::Label lblDescExtra2{*this, "lblDescExtra2", &UniContainerPanel10};
  qv::ui::Label lblVlrExtra2{*this, "lblVlrExtra2", &UniContainerPanel10};
  qv::ui::Label lblDescExtra3{*this, "lblDescExtra3", &UniContainerPanel10};
  qv::ui::Label lblVlrExtra3{*this, "lblVlrExtra3", &UniContainerPanel10};
  qv::ui::Label lblDescExtra4{*this, "lblDescExtra4", &UniContainerPanel10};
  qv::ui::Label lblVlrExtra4{*this, "lblVlrExtra4", &UniContainerPanel10};
  // --- totals ---
  qv::ui::Label lblDesp{*this, "lblDesp"};
  qv::ui::Label lblFrete{*this, "lblFrete"};
  qv::ui::Label lblFlex{*this, "lblFlex"};
  qv::ui::Label lblFlexValor{*this, "lblFlexValor"};
  qv::ui::Label lblTotBruto{*this, "lblTotBruto"};
  qv::ui::Label lblDesc{*this, "lblDesc"};
  qv::ui::Label lblTotLiq{*this, "lblTotLiq"};
  qv::ui::Button UniButton2{*this, "UniButton2"};  // "Imprimir Venda"
  qv::ui::Button UniButton1{*this, "UniButton1"};  // "Fechar Visualização"

  // The whole fill of a movement of the company (header, dates, extras, items, flex); false when
  // there is no such movement. The movement becomes the one on view (what the print prints).
  bool PreencheMovimento(int64_t idmov);
  // The fill for the flex sales: header, totals, flex and items, leaving dates and extras as
  // designed; true when the movement was found. The caller names the movement on view
  // (DefineIdMov) and shows the form.
  bool pVisualizaPedido(const std::string& idmov);
  // One item row inside sbProdutos, numbered n from 1.
  void pAdicionaItemPedido(const qv::db::Row& item, int n);

  int64_t IdMov() const { return idmov_; }
  void DefineIdMov(int64_t idmov) { idmov_ = idmov; }

 protected:
  void OnShow() override;

 private:
  bool Preenche(int64_t idmov, bool completo);
  void PreencheCabecalho(const qv::db::Row& mov, bool completo);
  void PreencheExtras(const qv::db::Row& mov);
  void PreencheItens(int64_t idmov);
  void UniButton1Click();
  void UniButton2Click();

  int64_t idmov_ = 0;
};

// A run-time label of a card or row: its text, its place inside `pai` and its style class.
qv::ui::Label& CriaRotulo(qv::ui::Form& form, const std::string& nome, qv::ui::Control& pai, int left, int top,
                          const std::string& texto, const char* classe);

// Fills the session's order view for the movement and shows it modally; false, with nothing
// shown, when the movement is not found. A fill that fails shows nothing and throws, so that the
// caller's handler brings it to the error display.
bool AbreVisualizaPedido(qv::ui::Session& s, int64_t idmov);

// "dd/mm/yyyy" of a date, and "dd/mm/yyyy hh:nn:ss" of a timestamp without its time when that
// is midnight: the dates label of the view.
std::string TextoDataEnvio(const qv::db::Value& v);

}  // namespace qv::monitoring
