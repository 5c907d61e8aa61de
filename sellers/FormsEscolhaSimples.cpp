#include "sellers/FormsEscolhaSimples.h"

#include "platform/text/TextHelpers.h"
#include "sellers/EscolhasSimples.h"
#include "server/ServerModule.h"

namespace qv::sellers {

namespace {

db::Database& Banco() { return server::UniServerModule().Conexao(); }

// Single picks have no add button; their bottom bar tells how to pick.
void SemBotaoAdicionar(TfrmListaEscolha& f) {
  f.btnAddSelec.SetVisible(false);
  f.grdLista.SetCheckable(false);
}

// A pick writes at once; a refused write is shown, `depois` runs either way, then the picker closes.
void GravaEFecha(TfrmListaEscolha& f, const std::function<void()>& grava, const qv::ui::Callback<void()>& depois) {
  try {
    grava();
  } catch (const db::Error& e) {
    f.ShowMessage(db::UserMessage(e, {}, db::kFalhaGravacao));
  }
  if (depois) depois();
  f.Close();
}

}  // namespace

// --- sellers ---

TfrmVendedorLista::TfrmVendedorLista(qv::ui::Session& s) : TfrmListaEscolha(s, ClassName, MembroVendedores()) {
  SemBotaoAdicionar(*this);
  // Any other key shows every loaded seller again, until Enter searches.
  edtPesq.OnOtherKey([this](int) {
    if (Linhas().Visiveis() == Linhas().Total()) return;
    LinhasAtuais().Pesquisa(CampoFiltro(), "");
    MostraLinhas();
  });
}

void TfrmVendedorLista::Abre(std::optional<Supervisao> supervisao) {
  supervisao_ = std::move(supervisao);
  ShowModal();
}

void TfrmVendedorLista::OnShow() {
  MostraLinhas(CarregaVendedores(Banco(), supervisao_ ? std::optional<int>(supervisao_->codfilial) : std::nullopt));
  edtPesq.SetFocus();
}

void TfrmVendedorLista::pPesquisa() {
  const std::string texto = text::Trim(edtPesq.Text()).empty() ? std::string() : edtPesq.Text();
  PesquisaVendedores(LinhasAtuais(), std::max(0, cbFiltro.ItemIndex()), texto);
  MostraLinhas();
}

void TfrmVendedorLista::Escolhe(int linha) {
  const db::Row& vendedor = Linhas().Linha(linha);
  // The row is listed only once it is written.
  GravaEFecha(*this, [&] {
    const std::string texto = supervisao_
                                  ? VinculaSupervisionado(Banco(), supervisao_->supervisor, supervisao_->codfilial, vendedor)
                                  : IncluiNovoVendedor(Banco(), vendedor);
    if (AoIncluir) AoIncluir(texto, vendedor["CODVEN"].asString());
  }, nullptr);
}

// --- movement types ---

TfrmMovLista::TfrmMovLista(qv::ui::Session& s) : TfrmListaEscolha(s, ClassName, MembroMovimentos()) {
  SemBotaoAdicionar(*this);
  grdLista.SetScreenMask("Carregando Movimentos......");
}

void TfrmMovLista::Abre(ChaveVendedor vendedor) {
  vendedor_ = std::move(vendedor);
  ShowModal();
}

void TfrmMovLista::OnShow() { MostraLinhas(CarregaMovimentos(Banco(), vendedor_)); }

// The search lists reload: every sale type under "2.", linked or not.
void TfrmMovLista::pPesquisa() {
  MostraLinhas(PesquisaMovimentos(Banco(), vendedor_.codempresa, std::max(0, cbFiltro.ItemIndex()), edtPesq.Text()));
}

void TfrmMovLista::Escolhe(int linha) {
  GravaEFecha(*this, [&] { VinculaMovimento(Banco(), vendedor_, Linhas().Chave(linha)); }, AoVincular);
}

// --- branches and stock locations ---

TfrmFilial::TfrmFilial(qv::ui::Session& s) : TfrmListaEscolha(s, ClassName, MembroFiliais()) {
  SemBotaoAdicionar(*this);
  grdLista.SetEmptyText("Nenhum registro encontrado...");
}

void TfrmFilial::Abre(ChaveVendedor vendedor) {
  vendedor_ = std::move(vendedor);
  ShowModal();
}

void TfrmFilial::OnShow() { MostraLinhas(CarregaLocais(Banco(), vendedor_.codempresa)); }

void TfrmFilial::Escolhe(int linha) {
  const db::Row& local = Linhas().Linha(linha);
  GravaEFecha(*this, [&] {
    if (!VinculaLocal(Banco(), vendedor_, static_cast<int>(local["CODFILIAL"].asInt()), local["CODLOC"].asString()))
      ShowMessage(kLocalDuplicado);
  }, AoVincular);
}

}  // namespace qv::sellers
