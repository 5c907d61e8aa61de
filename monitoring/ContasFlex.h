#pragma once
// Flex accounts: money a seller may spend on discounts in the app, kept in the cloud document
// store under "flex" / CNPJ / seller user id / account, with the account's entries under "conta"
// and the sales that used it (written by the app) under "vendas".
//
// A posting that is lost, doubled or shown but never stored leaves a wrong balance on every
// device, so every call here is awaited, every listing is read to its last page, and every write
// is one commit whose preconditions fail rather than overwrite what another user or the app wrote.
//
// ContasFlex does the store work for one seller; VisaoFlex is the state of the seller panel's
// Flex tab (its memory tables, totals and cards) that the panel shows and the tests read.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudConfig.h"
#include "cloud/Documents.h"
#include "cloud/Identity.h"
#include "platform/db/Value.h"
#include "platform/text/Dates.h"

namespace qv::monitoring {

using qv::db::Currency;
using DataHora = qv::text::CivilDateTime;  // local wall-clock time of the server

// A row of tbContaFlex: one account.
struct ContaFlex {
  int id = 0;
  std::string descricao;  // always empty
  Currency valor;         // the account's `saldo`
  std::optional<DataHora> datainicio, datafim;
  Currency saldoconsumo, valorliquidogeral, suprimento, sangria;
  std::string atualizacao;  // the document's update time as read: postings are guarded by it
};

// A row of tbExtratoContaFlex: one entry of the account in hand.
struct ExtratoContaFlex {
  std::optional<int> idconta;  // set on rows added by a posting
  std::string descricaoextrato;
  Currency valor;
  std::string documento;  // the entry's id in the store, which numbers the next one
};

// A row of tbPedidoFlex: one sale that used flex under the account.
struct PedidoFlex {
  std::string idpedido;  // the app's order id, 9 digits
  Currency totaldesconto, totalacrescimo, valorliquido, valorflex;
  int64_t IDMov = 0;  // the ERP movement, 0 when not found
};

// A row of tbPedidoItemFlex.
struct PedidoItemFlex {
  int64_t idpedido = 0;
  int nseq = 0;
  std::string codprd;
  Currency valor;
};

// "#,##0.00" in pt-BR: "1.234,50", "-20,00".
std::string FormataDinheiro(Currency valor);

// Prefixes "0" up to `largura` characters; longer texts stay as they are.
std::string fZerosEsquerda(std::string_view texto, std::size_t largura);
// A whole decimal number ("7", "0012"); nothing for "1a", "", "-3" or a number beyond 64 bits.
std::optional<int64_t> NumeroInteiro(std::string_view texto);

// Readers of one document each. A field of an unexpected kind counts as absent.
std::optional<ContaFlex> pLeConta(const qv::cloud::Document& documento);  // nothing: id not a whole number
ExtratoContaFlex pLeLancamentoConta(const qv::cloud::Document& documento);
struct VendaFlex {
  PedidoFlex pedido;
  std::vector<PedidoItemFlex> itens;
  std::optional<int64_t> idMobile;  // the order id when it is a whole number
};
// A sale by value kind: a top-level number is the net value (the last wins), each map of a list an
// item whose text is the product code and whose numbers all add to its flex value.
VendaFlex pLeVendasConta(const qv::cloud::Document& documento);

// An amount as the user may type it: an optional "-", digits and at most one decimal separator
// ("," or "."), rounded half away from zero to 4 decimals; before a decimal comma, dots may group
// thousands ("1.234,50", "12.345,6"). Nothing for anything else ("1.23,4", "1,000.00", "1e3",
// "1 2", an empty text) or beyond the Currency range.
std::optional<Currency> LeValorFlex(std::string_view texto);

// Local time <-> instants in the store (the server's TZ decides).
qv::cloud::Timestamp InstanteDe(const DataHora& local);
DataHora LocalDe(qv::cloud::Timestamp instante);
DataHora SomaMinutos(const DataHora& local, int minutos);

// How a commit ended. A commit whose answer was lost (no answer, time-out) may have been applied
// all the same: the document it creates is then read back, and only when it can be read either way
// is the outcome known.
struct GravacaoFlex {
  enum class Desfecho { Gravada, Recusada, Incerta };
  Desfecho desfecho = Desfecho::Recusada;
  qv::cloud::Status status;  // Recusada: why; a number taken meanwhile reads as ALREADY_EXISTS
  std::string atualizacao;   // Gravada: the update time the commit gave
};

// The accounts, entries and sales of one seller in the store.
class ContasFlex {
 public:
  // `esperaConfirmacao`: how long a commit whose answer was lost is looked for before it counts as
  // not applied.
  ContasFlex(std::shared_ptr<const qv::cloud::DocumentStore> store, std::string cnpj, std::string uid,
             std::string codven, std::chrono::milliseconds esperaConfirmacao = {});

  qv::cloud::Path Contas() const;
  qv::cloud::Path Conta(int id) const;
  qv::cloud::Path Lancamentos(int id) const;
  qv::cloud::Path Lancamento(int id, int numero) const;
  qv::cloud::Path Vendas(int id) const;

  // Every page; accounts in numeric order, unreadable ones skipped.
  qv::cloud::Result<std::vector<ContaFlex>> ListaContas() const;
  qv::cloud::Result<ContaFlex> LeConta(int id) const;
  // The statement in numeric order of the entries.
  qv::cloud::Result<std::vector<ExtratoContaFlex>> ListaLancamentos(int id) const;
  struct VendasConta {
    std::vector<PedidoFlex> pedidos;
    std::vector<PedidoItemFlex> itens;
  };
  // The sales with their ERP movements (one query for all whole-number ids).
  qv::cloud::Result<VendasConta> ListaVendas(int id) const;

  // One posting: the entry `numero` ("must not exist") and the account's totals and dates, as
  // long as the account was last updated at `conta.atualizacao`. Read back: the entry.
  GravacaoFlex GravaLancamento(const ContaFlex& conta, int numero, const ExtratoContaFlex& lancamento) const;
  // A new account ("must not exist") with its first entry when the amount is not 0. Read back: the
  // account.
  GravacaoFlex GravaNovaConta(const ContaFlex& conta) const;

  const std::string& codven() const { return codven_; }

 private:
  // The outcome of `resposta`; after a lost answer, `criado` is looked for until it shows holding
  // what the commit wrote in the fields `identidade` (done), holding something else (the number was
  // taken: refused), or the wait ends (refused); a read that fails leaves the outcome unknown.
  GravacaoFlex Confirma(const qv::cloud::Result<qv::cloud::CommitResult>& resposta, const qv::cloud::Path& criado,
                        const qv::cloud::Map& escrito, std::initializer_list<const char*> identidade) const;

  std::shared_ptr<const qv::cloud::DocumentStore> store_;
  std::string cnpj_, uid_, codven_;
  std::chrono::milliseconds esperaConfirmacao_;
};

// Totals of a statement: credits are the values above 0, debits the size of those at or below 0.
struct TotaisExtrato {
  Currency entradas, saidas;
};
TotaisExtrato SomaExtrato(const std::vector<ExtratoContaFlex>& extrato);

// One account card as the panel draws it.
struct CartaoContaFlex {
  int id = 0;
  bool ativa = false;  // the newest account: bold, coloured, darker
  std::string conta;         // "Conta: 00003"
  std::string entradas;      // `suprimento`
  std::string saidas;        // `sangria` - `saldoconsumo`
  std::string saldo;         // `saldo`
  std::string dataInicio;    // "Data Início 05/03/2024" or "Data Início --/--/--"
  std::string dataValidade;  // "Data Validade 05/03/2024" or "Data Validade --/--/--"
};

// What the panel lends the tab: the seller, the desktop's CNPJ and cloud sign-in, the clock.
struct AmbienteFlex {
  std::string codven;
  std::function<std::string()> cnpj;
  std::function<bool()> autenticado;  // fAutenticado
  std::function<void()> autentica;    // pAutentica
  std::function<std::shared_ptr<qv::cloud::TokenSource>()> tokens;
  qv::cloud::CloudConfig nuvem;
  std::function<DataHora()> agora = &qv::text::LocalNow;
};

// How an operation ended: `feito` when the screen is to follow it; `mensagem` for a message box.
struct DesfechoFlex {
  bool feito = false;
  std::string mensagem;
};

// The Flex tab's state and operations, without the controls.
class VisaoFlex {
 public:
  static constexpr int kTentativas = 3;  // commits of one posting before giving up on conflicts

  explicit VisaoFlex(AmbienteFlex ambiente);

  // Entering the tab: lists the accounts once (while none has been read) and builds the cards.
  DesfechoFlex Entra();
  // A card or one of its labels: `conta` must be one of the cards last built.
  DesfechoFlex Seleciona(int conta);
  // "Adicionar": opens a new account's panel.
  DesfechoFlex Adiciona();
  // "Confirmar" of the new account; `saldoInicial` nothing when the browser could not read it.
  DesfechoFlex ConfirmaNova(const std::optional<std::string>& saldoInicial);
  // "Confirmar" of the statement page.
  DesfechoFlex Lanca(const std::optional<std::string>& valor);
  // The eye of a sale: its IDMov, or the message when the ERP has none.
  std::optional<int64_t> MovimentoDaVenda(std::size_t linha, std::string& mensagem) const;

  std::vector<ContaFlex> tbContaFlex;
  std::vector<ExtratoContaFlex> tbExtratoContaFlex;
  std::vector<PedidoFlex> tbPedidoFlex;
  std::vector<PedidoItemFlex> tbPedidoItemFlex;
  std::string contaSelecionada;
  DataHora DTInicioFlex, DTValidadeFlex;
  std::string lblContaFlex = "Conta: (Selecione)";
  std::string lblFlexTotalEntradas = "0,00", lblFlexTotalSaidas = "0,00", lblFlexTotalUtilizado = "0,00",
              lblFlexTotalConta = "0,00";
  const std::vector<CartaoContaFlex>& Cartoes() const { return cartoes_; }

  // Rebuilds the cards from tbContaFlex (pListaContasFlex after pLimpaContasFlex).
  void pListaContasFlex();

 private:
  struct DadosVendedor {
    bool semFlex = false;  // HABFLEX 'F' (or NULL)
    std::string uid;
  };
  bool fConectaFirestore();
  std::optional<DadosVendedor> LeVendedor() const;
  std::string UserUid() const;
  // "Habilite o Flex..." or the failed query's text; empty when the operation may go on.
  std::string CheckFlex(const std::optional<DadosVendedor>& vendedor) const;
  std::optional<ContasFlex> Contas(const std::string& uid, std::string& mensagem);
  int ContaAtiva() const;
  ContaFlex* ContaSelecionada();
  void MostraTotais(const TotaisExtrato& totais, Currency saldoconsumo);

  AmbienteFlex ambiente_;
  std::shared_ptr<qv::cloud::DocumentStore> store_;
  std::vector<CartaoContaFlex> cartoes_;
  Currency saldoUtilizado_;
  TotaisExtrato totaisExtrato_;  // of tbExtratoContaFlex
  int proximoLancamento_ = 1;    // the number after its highest entry
};

}  // namespace qv::monitoring
