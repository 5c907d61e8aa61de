// The general tab's settings of a seller (active, flex, discount, commission), and adding and
// removing sellers from the top bar.
#include "sellers/Vendedores.h"

#include <algorithm>
#include <array>

#include "sellers/EscolhasSimples.h"
#include "sellers/FormsEscolhaSimples.h"
#include "sellers/VendedoresComum.h"
#include "server/PrincipalDesktop.h"

namespace qv::sellers {

using namespace vendedores;

namespace {

// A seller's removal: its links, then its row, unless an order of the seller exists by then.
// Supervisor links stay (they name ERP sellers).
constexpr std::array<const char*, 7> kExclusaoLigacoes = {
    "DELETE FROM TMOBILERELPRODUTO WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILETABPRECO WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILEREGIAO WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILEFCFOTIPO WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILETIPOMOV WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILEFILIAL WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILEREL WHERE CODEMPRESA = :EMP AND CODVEN = :COD"};

constexpr const char* kExclusaoVendedor =
    "DELETE FROM TMOBILE WHERE CODEMPRESA = :EMP AND CODVEN = :COD "
    "AND NOT EXISTS (SELECT 1 FROM TMOBILEPEDIDO TMP WHERE TMP.CODVEN = :COD)";

constexpr const char* kPedidosVendedor = "SELECT COUNT(*) FROM TMOBILEPEDIDO TMP WHERE TMP.CODVEN = :COD";

// Thrown inside the removal's transaction to roll it back: the seller has orders now.
struct VendedorComPedidos {};

}  // namespace

void TfrmVendedores::DesenhaGeral() {
  edtDescMax.SetPlaceholder("0,00");
  edtDescMax.AddClass("editVendedores");
  edtDescMax.On(ev::Exit, [this](const Event&) { GravaPercentual(edtDescMax, "DESCONTOMAX"); });
  edtComissao.SetPlaceholder("0,00");
  edtComissao.SetVisible(false);
  lblComissao.SetVisible(false);
  edtComissao.On(ev::Exit, [this](const Event&) { GravaPercentual(edtComissao, "PERCCOMISSAO"); });
  cbAtivo.SetCaption("Ativo");
  cbAtivo.On(ev::Click, [this](const Event&) { GravaFlag("ATIVO", cbAtivo); });
  cbFlex.SetCaption("Usa Flex");
  cbFlex.On(ev::Click, [this](const Event&) { GravaFlag("HABFLEX", cbFlex); });
  AlertaDeletaVen.ShowCancelButton = true;
  AlertaDeletaVen.FocusCancel = true;
  AlertaDeletaVen.CancelButtonText = "Cancelar";
  On(AlertaDeletaVen, ev::Confirm, &TfrmVendedores::AlertaDeletaVenConfirm);
}

// New sellers; on the supervisor tab the button is disabled and the tab's edit opens the picker.
void TfrmVendedores::UniButton5Click() {
  auto& picker = GetSession().Get<TfrmVendedorLista>();
  picker.AoIncluir = [this](const std::string& linha, const std::string& codven) {
    AcrescentaItem(ListVendedor, codven, linha);
    ListVendedor.SetItemIndex(ListVendedor.Count() - 1);
    ListVendedorChange();
  };
  picker.Abre(std::nullopt);
}

// ---------------------------------------------------------------------------------------- removal

// The orders are counted by a query whose failure is reported: nothing is offered then.
void TfrmVendedores::UniButton4Click() {
  if (!atual_) return;
  int64_t pedidos = 0;
  try {
    pedidos = Banco().query(kPedidosVendedor, {{"COD", atual_->codven}}).at(0)[0].asInt();
  } catch (const std::exception& e) {
    return Falha(e);
  }
  if (pedidos > 0) return OfereceInativacao(*atual_);
  AlertaDeletaVen.Tag = 0;
  AlertaDeletaVen.Type = AlertType::Warning;
  AlertaDeletaVen.Title = "Excluir Vendedor?";
  AlertaDeletaVen.ConfirmButtonText = "Confirmar Exclusão";
  AlertaDeletaVen.ConfirmButtonColor = "#CC0000";
  AlertaDeletaVen.Text = "Vendedor: " + vendedor_["NOMEVEND"].asString();
  AlertaDeletaVen.Subject = Assunto(*atual_);
  AlertaDeletaVen.Show();
  AlertaDeletaVen.Tag = 0;
}

void TfrmVendedores::OfereceInativacao(const ChaveVendedor& chave) {
  AlertaDeletaVen.Tag = 1;
  AlertaDeletaVen.Type = AlertType::Error;
  AlertaDeletaVen.Title = "Desculpe :(";
  AlertaDeletaVen.ConfirmButtonText = "Inativar Vendedor";
  AlertaDeletaVen.ConfirmButtonColor = "#DFB300";
  AlertaDeletaVen.Text = "Existem pedidos relacionados à este vendedor, impossivel excluir!";
  AlertaDeletaVen.Subject = Assunto(chave);
  AlertaDeletaVen.Show();
  AlertaDeletaVen.Tag = 0;
}

// Acts on the seller the answered dialog was shown for, whatever was selected or asked since.
void TfrmVendedores::AlertaDeletaVenConfirm(const Event& e) {
  const auto tag = e.Int("tag");
  const auto chave = VendedorDoDialogo(e);
  AlertaDeletaVen.Tag = 0;
  if (!chave || chavesListas_[&ListVendedor].empty()) return;
  if (tag == 0) {
    if (!ExcluiVendedor(*chave)) return;
  } else if (!Grava(*chave, "UPDATE TMOBILE SET ATIVO = 'F' WHERE CODEMPRESA = :EMP AND CODVEN = :COD")) {
    return;
  }
  RetiraDaLista(*chave);
  if (auto* desktop = GetSession().Find<server::TPrincDesktop>()) desktop->pListaVendedores();
}

// One transaction; an order that arrived while the dialog was open rolls it back and the
// inactivation is offered instead. False when nothing was removed.
bool TfrmVendedores::ExcluiVendedor(const ChaveVendedor& chave) {
  const Params params{{"EMP", chave.codempresa}, {"COD", chave.codven}};
  try {
    Banco().transaction([&](qv::db::Transaction& tx) {
      for (const char* sql : kExclusaoLigacoes) tx.execute(sql, params);
      if (tx.execute(kExclusaoVendedor, params) == 0 && tx.query(kPedidosVendedor, params).at(0)[0].asInt() > 0)
        throw VendedorComPedidos{};
    });
    return true;
  } catch (const VendedorComPedidos&) {
    OfereceInativacao(chave);
  } catch (const std::exception& erro) {
    Falha(erro);
  }
  return false;
}

void TfrmVendedores::RetiraDaLista(const ChaveVendedor& chave) {
  const auto& chaves = chavesListas_[&ListVendedor];
  const auto it = std::find(chaves.begin(), chaves.end(), chave.codven);
  if (it != chaves.end()) RetiraItem(ListVendedor, static_cast<int>(it - chaves.begin()));
  ListVendedor.SetItemIndex(chaves.empty() ? -1 : 0);
  ListVendedorChange();
}

}  // namespace qv::sellers
