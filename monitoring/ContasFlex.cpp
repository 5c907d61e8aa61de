/*
 * Keeps the seller's flex accounts in a cloud document store under flex/<cnpj>/<uid>/<number>,
 * each with its postings under "conta" and the app's sales under "vendas", and drives the panel
 * tab that lists, selects, creates and posts to them. ContasFlex reads documents into ContaFlex,
 * ExtratoContaFlex and VendaFlex rows. It writes through guarded commits that Confirma settles as
 * written, refused or uncertain. VisaoFlex holds the tab's tables and labels: Entra loads the
 * account list, and Seleciona loads one account's sales and statement and caches its totals and
 * next posting number. ConfirmaNova and Lanca retry on a conflict, reading the store again each
 * time.
 */
#include "monitoring/ContasFlex.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <thread>
#include <unordered_map>

#include "platform/text/Numbers.h"
#include "server/Funcoes.h"
#include "server/ServerModule.h"

namespace qv::monitoring {

namespace cloud = qv::cloud;
using cloud::Precondition;
using cloud::Value;
using cloud::Write;

namespace {

constexpr const char* kSuprimento = "Suprimento (+)";
constexpr const char* kSangria = "Sangria (-)";
constexpr const char* kErroConsulta = "Erro ao consultar o Flex.";
constexpr const char* kValorInvalido = "Valor Inválido ou Conta desativada.";
constexpr const char* kSemFlex = "Habilite o Flex p/ utilizar esta função!";
constexpr const char* kSemVinculo = "Vendedor sem conta do aplicativo vinculada.";
constexpr const char* kSemNuvem = "Sem conexão com a nuvem, tente novamente.";
constexpr const char* kAlterada = "Conta Flex alterada por outro usuário, tente novamente.";
constexpr const char* kErroGravar = "Erro ao gravar no Flex: ";
constexpr const char* kLancamentoIncerto =
    "Sem resposta da nuvem: não foi possível saber se o lançamento foi gravado. Confira o extrato da conta antes de "
    "lançar de novo.";
constexpr const char* kContaIncerta =
    "Sem resposta da nuvem: não foi possível saber se a conta Flex foi criada. Confira as contas antes de incluir "
    "de novo.";
constexpr const char* kSemMovimento = "Movimento não encontrado no sistema ERP.";
// Minutes added to the validity day by ConfirmaNova; from 00:00 this gives 19:00.
constexpr int kMinutosNovaConta = 1140;   // 19:00 of the chosen day
// Added by Lanca to DTValidadeFlex only when the stored account lacks dates.
constexpr int kMinutosLancamento = 1380;  // 23:00, when a posting finds the account without dates

// Amounts beyond this are no money anyone posts; they would overflow the fixed point.
constexpr double kMaiorValor = 9.0e14;

// A double or whole-number field as money (the app's SDK sends whole numbers as integers).
std::optional<Currency> DinheiroDe(const Value& valor) {
  if (const auto* d = valor.get_if<double>()) {
    // NaN, infinities and magnitudes above kMaiorValor are refused rather than converted.
    if (!std::isfinite(*d) || std::fabs(*d) > kMaiorValor) return std::nullopt;
    return Currency::fromDouble(*d);
  }
  if (const auto* i = valor.get_if<std::int64_t>()) {
    // The same bound applies to integers, checked before Currency::fromUnits so the scaled value
    // stays in range.
    if (*i > static_cast<std::int64_t>(kMaiorValor) || *i < -static_cast<std::int64_t>(kMaiorValor)) return std::nullopt;
    return Currency::fromUnits(*i);
  }
  // Text, timestamps and any other kind are not money.
  return std::nullopt;
}

// The magnitude: a negative amount becomes positive and anything else is returned as is.
Currency Tamanho(Currency c) { return c.raw() < 0 ? Currency::fromRaw(-c.raw()) : c; }

std::string DataBR(const std::optional<DataHora>& data) {
  // An account without the date shows the placeholder.
  return data ? qv::text::FormatDateBR(data->date) : "--/--/--";
}

// Whole-number ids first, by value; the others after them in store order.
template <class T, class Chave>
void OrdenaPorNumero(std::vector<T>& linhas, Chave chave) {
  // Each key is paired with its row's index, so the sort moves only these pairs and each row is
  // moved once at the end.
  std::vector<std::pair<std::optional<int64_t>, std::size_t>> ordem;
  ordem.reserve(linhas.size());
  for (std::size_t i = 0; i < linhas.size(); ++i) ordem.emplace_back(chave(linhas[i]), i);
  // Numbered rows come before unnumbered ones. Two unnumbered rows compare equal, as do equal
  // numbers, so the stable sort keeps them in store order.
  std::stable_sort(ordem.begin(), ordem.end(), [](const auto& a, const auto& b) {
    if (a.first && b.first) return *a.first < *b.first;
    return a.first.has_value() && !b.first.has_value();
  });
  std::vector<T> ordenadas;
  ordenadas.reserve(linhas.size());
  for (const auto& [chaveLinha, i] : ordem) ordenadas.push_back(std::move(linhas[i]));
  linhas = std::move(ordenadas);
}

// The number after the highest whole-number entry id.
int ProximoLancamento(const std::vector<ExtratoContaFlex>& extrato) {
  int64_t maior = 0;
  for (const auto& linha : extrato) {
    // Ids that are not plain digits, or that reach INT_MAX, are skipped so the cast cannot
    // overflow; for example "1", "3" and "x" give 4, and an empty statement gives 1.
    if (const auto n = NumeroInteiro(linha.documento); n && *n > maior && *n < INT_MAX) maior = *n;
  }
  return static_cast<int>(maior) + 1;
}

void Soma(TotaisExtrato& totais, Currency valor) {
  // Positive amounts are inflows and negative ones add their magnitude to the outflows; zero
  // changes neither.
  if (valor.raw() > 0) totais.entradas += valor;
  else totais.saidas += Tamanho(valor);
}

Value Instante(const DataHora& local) { return Value(InstanteDe(local)); }

// A commit without a usable answer may have been applied, or may still be.
bool SemResposta(const cloud::Status& status) {
  using cloud::ErrorKind;
  // Confirma treats only these three kinds as possibly applied; any other failure is a definite
  // refusal.
  return status.kind == ErrorKind::Transport || status.kind == ErrorKind::Timeout || status.kind == ErrorKind::BadAnswer;
}
// The pause between the reads Confirma makes while waiting.
constexpr std::chrono::milliseconds kPausaConfirmacao{100};

bool Conflito(const cloud::Status& status) {
  // The two retry loops treat these codes as a lost race: either the number was taken or the
  // account's update time moved.
  return status.code == "ALREADY_EXISTS" || status.code == "FAILED_PRECONDITION";
}

std::string ErroGravacao(const cloud::Status& status) {
  // Shows the service's code when it has one, else its message.
  return kErroGravar + (status.code.empty() ? status.message : status.code);
}

// The token of whoever the desktop is signed in as at the time of each call.
class TokensDoDesktop : public cloud::TokenSource {
 public:
  explicit TokensDoDesktop(std::function<std::shared_ptr<cloud::TokenSource>()> origem) : origem_(std::move(origem)) {}
  cloud::Result<std::string> idToken() override {
    // The origin is asked again on every token request, so a later sign-in or sign-out takes
    // effect. No origin or no token source reads as not signed in.
    auto tokens = origem_ ? origem_() : nullptr;
    if (!tokens) return cloud::Status::failure(cloud::ErrorKind::InvalidArgument, "not signed in");
    return tokens->idToken();
  }

 private:
  std::function<std::shared_ptr<cloud::TokenSource>()> origem_;
};

}  // namespace

// ---------------------------------------------------------------------------------- helpers

std::string FormataDinheiro(Currency valor) {
  // Currency holds four decimal places in its raw value, which FromScaled keeps.
  return qv::text::FormatMoney(qv::text::Decimal::FromScaled(valor.raw(), 4));
}

std::string fZerosEsquerda(std::string_view texto, std::size_t largura) {
  std::string resultado(texto);
  // Text already at or beyond the width is returned unchanged; "42" at width 5 gives "00042".
  if (resultado.size() < largura) resultado.insert(0, largura - resultado.size(), '0');
  return resultado;
}

std::optional<int64_t> NumeroInteiro(std::string_view texto) {
  // At most 18 digits are accepted, so n * 10 never overflows int64. Signs, blanks and empty text
  // give nothing.
  if (texto.empty() || texto.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "1.000,00" as "1000,00": dots group thousands when a comma follows as the decimal separator and
// every group after the first has three digits. Nothing for other grouping ("1.23,4", "1,000.00").
std::optional<std::string> SemMilhares(std::string_view texto) {
  const auto virgula = texto.find(',');
  // Text with only one kind of separator, or none, is left as it is, and LeValorFlex then reads a
  // lone dot or comma as the decimal point.
  if (virgula == std::string_view::npos || texto.find('.') == std::string_view::npos) return std::string(texto);
  // A dot after the comma is not thousands grouping.
  if (texto.find('.', virgula) != std::string_view::npos) return std::nullopt;
  std::string semPontos;
  std::size_t inicio = 0;
  for (bool primeiro = true;; primeiro = false) {
    const auto ponto = texto.find('.', inicio);
    // Each group runs to the next dot or, for the last group, to the comma; npos exceeds any comma
    // position, so the minimum picks the comma.
    const auto grupo = texto.substr(inicio, std::min(ponto, virgula) - inicio);
    // Trace of "1.000,00": "1" passes as the first group, "000" passes with three digits, the
    // missing next dot ends the loop, and the result is "1000,00".
    if (primeiro ? grupo.empty() || grupo.size() > 3 : grupo.size() != 3) return std::nullopt;
    semPontos += grupo;
    if (ponto > virgula) break;
    inicio = ponto + 1;
  }
  return semPontos + std::string(texto.substr(virgula));
}

std::optional<Currency> LeValorFlex(std::string_view digitado) {
  while (!digitado.empty() && digitado.front() == ' ') digitado.remove_prefix(1);
  while (!digitado.empty() && digitado.back() == ' ') digitado.remove_suffix(1);
  // Only one leading minus is read, after the blanks are trimmed; it is applied to the raw value
  // at the end.
  const bool negativo = !digitado.empty() && digitado.front() == '-';
  if (negativo) digitado.remove_prefix(1);
  const auto texto = SemMilhares(digitado);
  if (!texto) return std::nullopt;
  std::string inteiros, decimais;
  bool separador = false;
  for (char c : *texto) {
    if (c == ',' || c == '.') {
      // A second separator left after SemMilhares makes the text invalid, as in "1,2,3".
      if (separador) return std::nullopt;
      separador = true;
    } else if (c >= '0' && c <= '9') {
      (separador ? decimais : inteiros) += c;
    } else {
      return std::nullopt;
    }
  }
  // A lone separator or an empty text is not a value; ",5" reads as 0,5.
  if (inteiros.empty() && decimais.empty()) return std::nullopt;
  // Leading zeros are dropped before the length check, so "000123" counts as three digits.
  inteiros.erase(0, std::min(inteiros.find_first_not_of('0'), inteiros.size()));
  if (inteiros.size() > 14) return std::nullopt;  // beyond the Currency range
  int64_t raw = 0;
  for (char c : inteiros) raw = raw * 10 + (c - '0');
  // The first four decimals become the fraction, padded with zeros; "1234,56" gives raw 12345600.
  for (std::size_t i = 0; i < 4; ++i) raw = raw * 10 + (i < decimais.size() ? decimais[i] - '0' : 0);
  // Only the fifth decimal decides rounding. "0,12345" gives raw 1235, and because the sign is
  // applied afterwards, "-0,12345" gives -1235.
  if (decimais.size() > 4 && decimais[4] >= '5') ++raw;  // half away from zero, on the size
  return Currency::fromRaw(negativo ? -raw : raw);
}

cloud::Timestamp InstanteDe(const DataHora& local) {
  std::tm tm{};
  tm.tm_year = local.date.y - 1900;
  tm.tm_mon = local.date.m - 1;
  tm.tm_mday = local.date.d;
  tm.tm_hour = local.h;
  tm.tm_min = local.mi;
  tm.tm_sec = local.s;
  // A value of -1 lets mktime decide whether daylight saving applies to the local time.
  tm.tm_isdst = -1;
  return cloud::Timestamp(std::chrono::seconds(std::mktime(&tm)));
}

DataHora LocalDe(cloud::Timestamp instante) {
  // Fractions of a second are dropped toward the past before the conversion to local time.
  const std::time_t t = std::chrono::floor<std::chrono::seconds>(instante).time_since_epoch().count();
  std::tm tm{};
  localtime_r(&t, &tm);
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Wall-clock arithmetic, as a date-time plus a fraction of a day.
DataHora SomaMinutos(const DataHora& local, int minutos) {
  using namespace std::chrono;
  // The arithmetic runs on a day count, so carrying past midnight or a month end is exact: 23:00
  // plus 1380 minutes is 22:00 of the next day.
  const sys_days dia{year{local.date.y} / local.date.m / local.date.d};
  // Wall-clock fields are added as if every day had 24 hours; no time zone is consulted.
  const auto momento = dia + hours{local.h} + minutes{local.mi + minutos} + seconds{local.s};
  const auto novoDia = floor<days>(momento);
  const year_month_day ymd{novoDia};
  const hh_mm_ss hora{momento - novoDia};
  return {{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
           static_cast<int>(static_cast<unsigned>(ymd.day()))},
          static_cast<int>(hora.hours().count()), static_cast<int>(hora.minutes().count()),
          static_cast<int>(hora.seconds().count())};
}

// ---------------------------------------------------------------------------------- readers

std::optional<ContaFlex> pLeConta(const cloud::Document& documento) {
  // The document's name must be plain digits within int range. Otherwise ListaContas skips the
  // account and LeConta reports a bad answer.
  const auto id = NumeroInteiro(documento.id());
  if (!id || *id > INT_MAX) return std::nullopt;
  ContaFlex conta;
  conta.id = static_cast<int>(*id);
  // The update time is kept so that later commits on this account can be guarded by it.
  conta.atualizacao = documento.updateTime;
  for (const auto& campo : documento.fields) {
    if (campo.name == "dtinicio" || campo.name == "dttermino") {
      const auto* instante = campo.value.get_if<cloud::Timestamp>();
      // A date field of another type is ignored, and that date stays empty.
      if (!instante) continue;
      (campo.name == "dtinicio" ? conta.datainicio : conta.datafim) = LocalDe(*instante);
      continue;
    }
    Currency* destino = campo.name == "saldo"               ? &conta.valor
                        : campo.name == "saldoconsumo"      ? &conta.saldoconsumo
                        : campo.name == "valorliquidogeral" ? &conta.valorliquidogeral
                        : campo.name == "suprimento"        ? &conta.suprimento
                        : campo.name == "sangria"           ? &conta.sangria
                                                            : nullptr;
    if (!destino) continue;
    // A field whose value is not money leaves the account's default amount in place.
    if (const auto valor = DinheiroDe(campo.value)) *destino = *valor;
  }
  conta.sangria = Tamanho(conta.sangria);  // some accounts hold the debits negative
  return conta;
}

ExtratoContaFlex pLeLancamentoConta(const cloud::Document& documento) {
  ExtratoContaFlex linha;
  linha.documento = documento.id();
  for (const auto& campo : documento.fields) {
    // Every text field is taken as the description and every numeric field as the amount; when
    // there are several, the last one read wins.
    if (const auto* texto = campo.value.get_if<std::string>()) linha.descricaoextrato = *texto;
    else if (const auto valor = DinheiroDe(campo.value)) linha.valor = *valor;
  }
  return linha;
}

VendaFlex pLeVendasConta(const cloud::Document& documento) {
  VendaFlex venda;
  venda.idMobile = NumeroInteiro(documento.id());
  // The order number shown is the document name padded to nine digits, so "42" shows as
  // "000000042".
  venda.pedido.idpedido = fZerosEsquerda(documento.id(), 9);
  for (const auto& campo : documento.fields) {
    // Any numeric field of the sale is taken as its net value, and the last one read wins.
    if (const auto valor = DinheiroDe(campo.value)) {
      venda.pedido.valorliquido = *valor;
      continue;
    }
    const auto* itens = campo.value.get_if<cloud::Array>();
    if (!itens) continue;
    for (const auto& elemento : *itens) {
      const auto* mapa = elemento.get_if<cloud::Map>();
      if (!mapa) continue;
      PedidoItemFlex item;
      // Items of a sale whose name is not a number get order id 0.
      item.idpedido = venda.idMobile.value_or(0);
      // Item numbers start at 1 and run on across every array field of the document.
      item.nseq = static_cast<int>(venda.itens.size()) + 1;
      for (const auto& campoItem : *mapa) {
        if (const auto* codigo = campoItem.value.get_if<std::string>()) item.codprd = *codigo;
        else if (const auto valor = DinheiroDe(campoItem.value)) item.valor += *valor;  // every number counts
      }
      // The sale's flex amount is the sum of its items' amounts.
      venda.pedido.valorflex += item.valor;
      venda.itens.push_back(std::move(item));
    }
  }
  return venda;
}

TotaisExtrato SomaExtrato(const std::vector<ExtratoContaFlex>& extrato) {
  TotaisExtrato totais;
  for (const auto& linha : extrato) Soma(totais, linha.valor);
  return totais;
}

// ---------------------------------------------------------------------------------- the store

ContasFlex::ContasFlex(std::shared_ptr<const cloud::DocumentStore> store, std::string cnpj, std::string uid,
                       std::string codven, std::chrono::milliseconds esperaConfirmacao)
    : store_(std::move(store)),
      cnpj_(std::move(cnpj)),
      uid_(std::move(uid)),
      codven_(std::move(codven)),
      esperaConfirmacao_(esperaConfirmacao) {}

// Accounts are listed under flex/<cnpj>/<uid> and addressed by number; each one's postings sit
// under "conta" and its sales under "vendas".
cloud::Path ContasFlex::Contas() const { return {"flex", cnpj_, uid_}; }
cloud::Path ContasFlex::Conta(int id) const { return {"flex", cnpj_, uid_, std::to_string(id)}; }
cloud::Path ContasFlex::Lancamentos(int id) const { return {"flex", cnpj_, uid_, std::to_string(id), "conta"}; }
cloud::Path ContasFlex::Lancamento(int id, int numero) const {
  auto caminho = Lancamentos(id);
  caminho.push_back(std::to_string(numero));
  return caminho;
}
cloud::Path ContasFlex::Vendas(int id) const { return {"flex", cnpj_, uid_, std::to_string(id), "vendas"}; }

cloud::Result<std::vector<ContaFlex>> ContasFlex::ListaContas() const {
  // A failed listing is returned as is, with no partial list.
  auto documentos = store_->listAll(Contas());
  if (!documentos) return documentos.status();
  std::vector<ContaFlex> contas;
  for (const auto& documento : *documentos) {
    if (auto conta = pLeConta(documento)) contas.push_back(std::move(*conta));
  }
  // Every kept account has an id, so the list is in ascending number and its last entry is the
  // highest.
  OrdenaPorNumero(contas, [](const ContaFlex& c) { return std::optional<int64_t>(c.id); });
  return contas;
}

cloud::Result<ContaFlex> ContasFlex::LeConta(int id) const {
  auto documento = store_->get(Conta(id));
  if (!documento) return documento.status();
  auto conta = pLeConta(*documento);
  if (!conta) return cloud::Status::failure(cloud::ErrorKind::BadAnswer, "account without a number");
  return std::move(*conta);
}

cloud::Result<std::vector<ExtratoContaFlex>> ContasFlex::ListaLancamentos(int id) const {
  auto documentos = store_->listAll(Lancamentos(id));
  if (!documentos) return documentos.status();
  std::vector<ExtratoContaFlex> extrato;
  for (const auto& documento : *documentos) extrato.push_back(pLeLancamentoConta(documento));
  // Entries whose names are not numbers go after the numbered ones.
  OrdenaPorNumero(extrato, [](const ExtratoContaFlex& l) { return NumeroInteiro(l.documento); });
  return extrato;
}

cloud::Result<ContasFlex::VendasConta> ContasFlex::ListaVendas(int id) const {
  auto documentos = store_->listAll(Vendas(id));
  if (!documentos) return documentos.status();
  std::vector<VendaFlex> lidas;
  for (const auto& documento : *documentos) lidas.push_back(pLeVendasConta(documento));
  OrdenaPorNumero(lidas, [](const VendaFlex& v) { return v.idMobile; });

  // The movements the app's orders became, in one query over the range of the sales' ids (they
  // come from one seller's device, close together); ids beyond the column's range match nothing.
  std::optional<int64_t> menor, maior;
  for (const auto& venda : lidas) {
    // Sales without a numeric id, or with one above INT_MAX, take no part in the range.
    if (!venda.idMobile || *venda.idMobile > INT_MAX) continue;
    menor = std::min(menor.value_or(*venda.idMobile), *venda.idMobile);
    maior = std::max(maior.value_or(*venda.idMobile), *venda.idMobile);
  }
  std::unordered_map<int64_t, int64_t> movimentos;
  if (menor) {
    try {
      // One query covers the lowest to the highest id; MIN(IDMOV) keeps a single movement when
      // several share the app's id.
      const auto linhas = qv::server::TFuncoes().ReturnQuery(
          "SELECT IDMOVMOBILE, MIN(IDMOV) AS IDMOV FROM TMOV WHERE CODEMPRESA = :EMP AND CODVEN1 = :VEN "
          "AND IDMOVMOBILE BETWEEN :MENOR AND :MAIOR GROUP BY IDMOVMOBILE",
          {{"EMP", qv::server::UniServerModule().CodEmpresa()}, {"VEN", codven_},
           {"MENOR", static_cast<long long>(*menor)}, {"MAIOR", static_cast<long long>(*maior)}});
      // A NULL IDMOV maps to 0.
      for (const auto& linha : linhas) movimentos[linha[0].asInt()] = linha[1].asIntOr(0);
    } catch (const std::exception&) {
      // as a failing look-up of one sale: the movements are not found
    }
  }

  VendasConta vendas;
  for (auto& venda : lidas) {
    if (venda.idMobile) {
      const auto movimento = movimentos.find(*venda.idMobile);
      // A sale without a match keeps the IDMov it was built with; MovimentoDaVenda treats 0 as no
      // movement.
      if (movimento != movimentos.end()) venda.pedido.IDMov = movimento->second;
    }
    // Orders and items are flattened in sorted sale order, with each sale's items kept together.
    vendas.pedidos.push_back(std::move(venda.pedido));
    for (auto& item : venda.itens) vendas.itens.push_back(std::move(item));
  }
  return vendas;
}

GravacaoFlex ContasFlex::Confirma(const cloud::Result<cloud::CommitResult>& resposta, const cloud::Path& criado,
                                  const cloud::Map& escrito, std::initializer_list<const char*> identidade) const {
  using D = GravacaoFlex::Desfecho;
  // A commit with an answer counts as written, stamped with the commit time.
  if (resposta) return {D::Gravada, {}, resposta->commitTime};
  // A definite refusal is returned with the service's status; only lost answers are checked
  // further.
  if (!SemResposta(resposta.status())) return {D::Recusada, resposta.status(), {}};
  // The wait covers the reads below, and at least one read happens even with a zero wait.
  const auto limite = std::chrono::steady_clock::now() + esperaConfirmacao_;
  for (;;) {
    const auto lido = store_->get(criado);
    if (lido) {
      // The document counts as this commit's only when every identity field exists on both sides
      // with equal values.
      const bool nosso = std::all_of(identidade.begin(), identidade.end(), [&](const char* campo) {
        const Value* gravado = cloud::find(lido->fields, campo);
        const Value* enviado = cloud::find(escrito, campo);
        return gravado && enviado && *gravado == *enviado;
      });
      if (nosso) return {D::Gravada, {}, lido->updateTime};
      // Another write holds the number, so this commit's "must not exist" can never pass.
      return {D::Recusada, cloud::Status::failure(cloud::ErrorKind::Service, "taken meanwhile", 409, "ALREADY_EXISTS"), {}};
    }
    // A failed read other than NOT_FOUND leaves the outcome unknown.
    if (lido.status().code != "NOT_FOUND") return {D::Incerta, lido.status(), {}};
    // A document still missing at the deadline is reported as refused with the original transport
    // status. That status is not a conflict, so the loops stop with ErroGravacao.
    if (std::chrono::steady_clock::now() >= limite) return {D::Recusada, resposta.status(), {}};
    std::this_thread::sleep_for(kPausaConfirmacao);
  }
}

GravacaoFlex ContasFlex::GravaLancamento(const ContaFlex& conta, int numero, const ExtratoContaFlex& lancamento) const {
  // The posting's document holds only the description and the amount, and Confirma uses the same
  // two fields to recognise it.
  const cloud::Map entrada = {{"descricao", lancamento.descricaoextrato}, {"valor", lancamento.valor.toDouble()}};
  // Both dates must be set on the account passed in; Lanca fills missing ones before calling.
  cloud::Map totais = {{"saldo", conta.valor.toDouble()},
                       {"dtinicio", Instante(*conta.datainicio)},
                       {"dttermino", Instante(*conta.datafim)},
                       {"suprimento", conta.suprimento.toDouble()},
                       {"sangria", conta.sangria.toDouble()}};
  // Both writes commit together: the posting must not exist yet, and the account update, limited
  // to the five listed fields, holds only while the account's update time is still the one read.
  // If either fails, both are refused.
  const auto resposta = store_->commit(
      {Write::set(Lancamento(conta.id, numero), entrada, Precondition::Missing),
       Write::update(Conta(conta.id), std::move(totais), {"saldo", "suprimento", "sangria", "dtinicio", "dttermino"})
           .ifUpdatedAt(conta.atualizacao)});
  return Confirma(resposta, Lancamento(conta.id, numero), entrada, {"descricao", "valor"});
}

GravacaoFlex ContasFlex::GravaNovaConta(const ContaFlex& conta) const {
  const Value inicio = Instante(*conta.datainicio), termino = Instante(*conta.datafim);
  // A zero opening balance creates the account with zero totals and no first posting.
  const bool comLancamento = conta.valor.raw() != 0;
  cloud::Map campos;
  if (comLancamento) {
    campos = {{"saldo", conta.valor.toDouble()},          {"saldoconsumo", 0.0},
              {"valorliquidogeral", 0.0},                  {"suprimento", conta.suprimento.toDouble()},
              {"sangria", conta.sangria.toDouble()},       {"dtinicio", inicio},
              {"dttermino", termino}};
  } else {
    campos = {{"saldo", 0.0},        {"dtinicio", inicio}, {"dttermino", termino},        {"saldoconsumo", 0.0},
              {"suprimento", 0.0},   {"sangria", 0.0},     {"valorliquidogeral", 0.0}};
  }
  std::vector<Write> escritas = {Write::set(Conta(conta.id), campos, Precondition::Missing)};
  if (comLancamento) {
    cloud::Map entrada = {{"valor", conta.valor.toDouble()},
                          {"descricao", conta.valor.raw() < 0 ? kSangria : kSuprimento}};
    // The opening posting is always number 1, so ProximoLancamento continues at 2.
    escritas.push_back(Write::set(Lancamento(conta.id, 1), std::move(entrada), Precondition::Missing));
  }
  // The fields only the panel writes, and only at creation or with a posting.
  return Confirma(store_->commit(escritas), Conta(conta.id), campos, {"dtinicio", "dttermino", "suprimento", "sangria"});
}

// ---------------------------------------------------------------------------------- the tab

VisaoFlex::VisaoFlex(AmbienteFlex ambiente) : ambiente_(std::move(ambiente)) {
  // Without a clock the local time is used.
  DTInicioFlex = DTValidadeFlex = ambiente_.agora ? ambiente_.agora() : qv::text::LocalNow();
}

bool VisaoFlex::fConectaFirestore() {
  // When not signed in, no store is built and the caller gets false.
  if (!ambiente_.autenticado || !ambiente_.autenticado()) return false;
  if (!store_) {
    // The store is built once and kept; its token source follows whoever is signed in at each
    // request.
    store_ = std::make_shared<cloud::DocumentStore>(ambiente_.nuvem, std::make_shared<TokensDoDesktop>(ambiente_.tokens));
  }
  return true;
}

// The seller's flex switch and cloud id in one read. A failing query is told apart from a seller
// without a row, who passes the flex check (and then has no cloud id).
std::optional<VisaoFlex::DadosVendedor> VisaoFlex::LeVendedor() const {
  try {
    const auto linhas = qv::server::TFuncoes().ReturnQuery(
        "SELECT COALESCE(HABFLEX,'F') AS HABFLEX, COALESCE(USER_UID,'') AS USER_UID FROM TMOBILE "
        "WHERE CODEMPRESA = :EMP AND CODVEN = :VEN",
        {{"EMP", qv::server::UniServerModule().CodEmpresa()}, {"VEN", ambiente_.codven}});
    // A seller without a row gets default data, with no cloud id.
    if (linhas.empty()) return DadosVendedor{};
    // Flex is off only when HABFLEX is 'F', and a NULL reads as 'F'.
    return DadosVendedor{linhas.front()[0].asString() == "F", linhas.front()[1].asString()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string VisaoFlex::UserUid() const {
  const auto vendedor = LeVendedor();
  return vendedor ? vendedor->uid : std::string();
}

std::string VisaoFlex::CheckFlex(const std::optional<DadosVendedor>& vendedor) const {
  if (!vendedor) return "Erro ao realizar consulta.";
  return vendedor->semFlex ? kSemFlex : "";
}

std::optional<ContasFlex> VisaoFlex::Contas(const std::string& uid, std::string& mensagem) {
  const std::string cnpj = ambiente_.cnpj ? ambiente_.cnpj() : std::string();
  if (uid.empty() || cnpj.empty()) {
    mensagem = kSemVinculo;
    return std::nullopt;
  }
  // The connection is tried first, then one sign-in, then the connection is tried again.
  if (!fConectaFirestore() && ambiente_.autentica) ambiente_.autentica();  // one sign-in, as the desktop does
  if (!fConectaFirestore()) {
    mensagem = kSemNuvem;
    return std::nullopt;
  }
  // A commit whose answer was lost may still land while the service works through it.
  return ContasFlex(store_, cnpj, uid, ambiente_.codven, 3 * ambiente_.nuvem.timeouts.total);
}

// tbContaFlex keeps ListaContas' ascending order, so its last entry has the highest number; 0 when
// there are none.
int VisaoFlex::ContaAtiva() const { return tbContaFlex.empty() ? 0 : tbContaFlex.back().id; }

ContaFlex* VisaoFlex::ContaSelecionada() {
  // The selection is text, and a non-numeric one matches nothing. The pointer is into tbContaFlex
  // and holds only until that table changes.
  const auto numero = NumeroInteiro(contaSelecionada);
  const auto it = std::find_if(tbContaFlex.begin(), tbContaFlex.end(),
                               [&](const ContaFlex& c) { return numero && c.id == *numero; });
  return it == tbContaFlex.end() ? nullptr : &*it;
}

void VisaoFlex::MostraTotais(const TotaisExtrato& totais, Currency saldoconsumo) {
  lblFlexTotalEntradas = FormataDinheiro(totais.entradas);
  lblFlexTotalSaidas = FormataDinheiro(totais.saidas);
  // The account total adds saldoconsumo to the difference between entries and exits.
  lblFlexTotalConta = FormataDinheiro(totais.entradas - totais.saidas + saldoconsumo);
}

void VisaoFlex::pListaContasFlex() {
  cartoes_.clear();
  const int ativa = ContaAtiva();
  for (const auto& conta : tbContaFlex) {
    CartaoContaFlex cartao;
    cartao.id = conta.id;
    cartao.ativa = conta.id == ativa;
    cartao.conta = "Conta: " + fZerosEsquerda(std::to_string(conta.id), 5);
    cartao.entradas = FormataDinheiro(conta.suprimento);
    // A card's exits show the sangria minus saldoconsumo.
    cartao.saidas = FormataDinheiro(conta.sangria - conta.saldoconsumo);
    cartao.saldo = FormataDinheiro(conta.valor);
    cartao.dataInicio = "Data Início " + DataBR(conta.datainicio);
    cartao.dataValidade = "Data Validade " + DataBR(conta.datafim);
    cartoes_.push_back(std::move(cartao));
  }
}

DesfechoFlex VisaoFlex::Entra() {
  const std::string uid = UserUid();
  // Loads only once. An already-filled table, a seller without a cloud id or no store gives the
  // empty outcome without reading.
  if (uid.empty() || !tbContaFlex.empty() || !fConectaFirestore()) return {};
  const std::string cnpj = ambiente_.cnpj ? ambiente_.cnpj() : std::string();
  if (cnpj.empty()) return {};
  auto contas = ContasFlex(store_, cnpj, uid, ambiente_.codven).ListaContas();
  if (!contas) return {false, kErroConsulta};
  tbContaFlex = std::move(*contas);
  // No accounts leaves the cards as they were.
  if (tbContaFlex.empty()) return {};
  pListaContasFlex();
  return {true, {}};
}

DesfechoFlex VisaoFlex::Seleciona(int numero) {
  // Only numbers shown on a card can be selected.
  const bool conhecida = std::any_of(cartoes_.begin(), cartoes_.end(), [&](const auto& c) { return c.id == numero; });
  if (!conhecida) return {};
  const std::string uid = UserUid();
  const std::string cnpj = ambiente_.cnpj ? ambiente_.cnpj() : std::string();
  if (uid.empty() || cnpj.empty() || !fConectaFirestore()) return {false, kErroConsulta};
  const ContasFlex contas(store_, cnpj, uid, ambiente_.codven);
  // The account first: a posting made while the statement is read then fails its guard.
  auto conta = contas.LeConta(numero);
  if (!conta) return {false, kErroConsulta};
  auto vendas = contas.ListaVendas(numero);
  if (!vendas) return {false, kErroConsulta};
  auto extrato = contas.ListaLancamentos(numero);
  if (!extrato) return {false, kErroConsulta};

  // The table's row is replaced by the fresh read, and the table order is kept.
  for (auto& linha : tbContaFlex) {
    if (linha.id == numero) linha = *conta;
  }
  tbPedidoFlex = std::move(vendas->pedidos);
  tbPedidoItemFlex = std::move(vendas->itens);
  tbExtratoContaFlex = std::move(*extrato);
  totaisExtrato_ = SomaExtrato(tbExtratoContaFlex);
  proximoLancamento_ = ProximoLancamento(tbExtratoContaFlex);
  saldoUtilizado_ = Currency();
  // The used balance is the negated sum of the items: items of 10,00 and 5,00 give -15,00.
  for (const auto& item : tbPedidoItemFlex) saldoUtilizado_ = saldoUtilizado_ - item.valor;

  contaSelecionada = std::to_string(numero);
  // Missing dates show the current time.
  DTInicioFlex = conta->datainicio.value_or(ambiente_.agora());
  DTValidadeFlex = conta->datafim.value_or(ambiente_.agora());
  lblContaFlex = "Conta: " + fZerosEsquerda(contaSelecionada, 5);
  // The labels are zeroed first, and the statement totals are shown only when the statement has
  // rows.
  MostraTotais({}, Currency());
  lblFlexTotalConta = "0,00";
  if (!tbExtratoContaFlex.empty()) MostraTotais(totaisExtrato_, conta->saldoconsumo);
  lblFlexTotalUtilizado = FormataDinheiro(saldoUtilizado_);
  return {true, {}};
}

DesfechoFlex VisaoFlex::Adiciona() {
  const auto vendedor = LeVendedor();
  // Checks flex and the link to a cloud account before the panel is opened for a new account.
  if (auto mensagem = CheckFlex(vendedor); !mensagem.empty()) return {false, mensagem};
  // Refused here rather than after the user filled the panel in.
  if (std::string mensagem; !Contas(vendedor->uid, mensagem)) return {false, mensagem};
  // Both dates start at midnight today.
  const DataHora hoje{ambiente_.agora().date, 0, 0, 0};
  DTInicioFlex = DTValidadeFlex = hoje;
  lblFlexTotalEntradas = lblFlexTotalSaidas = lblFlexTotalUtilizado = lblFlexTotalConta = "0,00";
  // The proposed number follows the active one, so accounts 1 to 3 give "Conta: 00004"; nothing is
  // written yet.
  contaSelecionada = std::to_string(ContaAtiva() + 1);
  lblContaFlex = "Conta: " + fZerosEsquerda(contaSelecionada, 5);
  return {true, {}};
}

DesfechoFlex VisaoFlex::ConfirmaNova(const std::optional<std::string>& saldoInicial) {
  const auto vendedor = LeVendedor();
  // Only a failed seller read stops here.
  if (!vendedor) return {false, CheckFlex(vendedor)};
  std::string mensagem;
  auto contas = Contas(vendedor->uid, mensagem);
  if (!contas) return {false, mensagem};
  std::optional<Currency> valor;
  // No text at all is invalid, while an empty text opens the account at zero.
  if (saldoInicial) valor = saldoInicial->empty() ? Currency() : LeValorFlex(*saldoInicial);
  if (!valor) return {false, kValorInvalido};

  ContaFlex nova;
  nova.valor = *valor;
  // A positive balance becomes the first entry and a negative one the first exit, by magnitude.
  nova.suprimento = valor->raw() > 0 ? *valor : Currency();
  nova.sangria = valor->raw() < 0 ? Tamanho(*valor) : Currency();
  nova.datainicio = DTInicioFlex;
  // A validity day at 00:00 ends at 19:00 of that day.
  nova.datafim = SomaMinutos(DTValidadeFlex, kMinutosNovaConta);
  int tentada = 0;
  for (int tentativa = 1; tentativa <= kTentativas; ++tentativa) {
    auto lista = contas->ListaContas();
    if (!lista) return {false, kErroConsulta};
    // Past a number refused before: entries left under a missing account hold it.
    nova.id = std::max(lista->empty() ? 1 : lista->back().id + 1, tentada + 1);
    tentada = nova.id;
    const auto gravada = contas->GravaNovaConta(nova);
    if (gravada.desfecho == GravacaoFlex::Desfecho::Gravada) {
      nova.atualizacao = gravada.atualizacao;
      // The freshly read list replaces the table before the new account is appended, so accounts
      // opened elsewhere appear too.
      tbContaFlex = std::move(*lista);
      tbContaFlex.push_back(nova);
      contaSelecionada = std::to_string(nova.id);
      tbExtratoContaFlex.clear();
      if (valor->raw() != 0) {
        // The local statement mirrors the posting that GravaNovaConta wrote as number 1.
        tbExtratoContaFlex.push_back({nova.id, valor->raw() < 0 ? kSangria : kSuprimento, *valor, "1"});
        MostraTotais(SomaExtrato(tbExtratoContaFlex), Currency());
      }
      totaisExtrato_ = SomaExtrato(tbExtratoContaFlex);
      proximoLancamento_ = ProximoLancamento(tbExtratoContaFlex);
      pListaContasFlex();
      return {true, {}};
    }
    // An uncertain creation is not retried, since the first commit may have landed and a retry
    // could create a second account.
    if (gravada.desfecho == GravacaoFlex::Desfecho::Incerta) return {false, kContaIncerta};
    // Only a conflict goes round again; any other refusal ends with the service's message.
    if (!Conflito(gravada.status)) return {false, ErroGravacao(gravada.status)};
  }
  // Reached when every attempt met a conflict.
  return {false, kAlterada};
}

// The statement's totals and next number are kept from the selection, so a posting costs the same
// however long the statement is; after a conflict they come from the statement read again.
DesfechoFlex VisaoFlex::Lanca(const std::optional<std::string>& texto) {
  const auto vendedor = LeVendedor();
  if (auto mensagem = CheckFlex(vendedor); !mensagem.empty()) return {false, mensagem};
  const auto valor = texto ? LeValorFlex(*texto) : std::nullopt;
  const ContaFlex* selecionada = ContaSelecionada();
  // Zero, unreadable text, no selection, or a selection that is not the active account is refused.
  if (!valor || valor->raw() == 0 || !selecionada || selecionada->id != ContaAtiva()) return {false, kValorInvalido};
  std::string mensagem;
  auto contas = Contas(vendedor->uid, mensagem);
  if (!contas) return {false, mensagem};

  // The loop works on a copy, and the table row changes only after the write succeeds.
  ContaFlex conta = *selecionada;
  TotaisExtrato base = totaisExtrato_;
  int numero = proximoLancamento_;
  std::optional<std::vector<ExtratoContaFlex>> relido;
  for (int tentativa = 1; tentativa <= kTentativas; ++tentativa) {
    // Only the newest account takes postings, and another session may have opened a newer one.
    auto lista = contas->ListaContas();
    if (!lista) return {false, kErroConsulta};
    if (lista->empty() || lista->back().id != conta.id) return {false, kValorInvalido};
    // After a conflict, the account, its update time and its statement are read again, so the
    // totals and the number come from the store.
    if (tentativa > 1) {
      auto relida = contas->LeConta(conta.id);
      if (!relida) return {false, kErroConsulta};
      auto extrato = contas->ListaLancamentos(conta.id);
      if (!extrato) return {false, kErroConsulta};
      conta = std::move(*relida);
      relido = std::move(*extrato);
      base = SomaExtrato(*relido);
      numero = ProximoLancamento(*relido);
    }
    // The posting's kind follows the sign of the amount, and its number is the next free one.
    const ExtratoContaFlex lancamento{conta.id, valor->raw() > 0 ? kSuprimento : kSangria, *valor, std::to_string(numero)};
    TotaisExtrato totais = base;
    Soma(totais, *valor);
    ContaFlex gravar = conta;
    // With entries of 100,00, exits of 30,00, a posting of -20,00 and a saldoconsumo of 5,00, the
    // exits become 50,00 and the saldo 55,00.
    gravar.valor = totais.entradas - totais.saidas + conta.saldoconsumo;
    gravar.suprimento = totais.entradas;
    gravar.sangria = totais.saidas;
    if (!gravar.datainicio) gravar.datainicio = DTInicioFlex;
    // Dates are filled in only when the stored account has none.
    if (!gravar.datafim) gravar.datafim = SomaMinutos(DTValidadeFlex, kMinutosLancamento);

    const auto gravada = contas->GravaLancamento(gravar, numero, lancamento);
    if (gravada.desfecho == GravacaoFlex::Desfecho::Gravada) {
      gravar.atualizacao = gravada.atualizacao;
      // The selected row takes the written totals and update time, which guard the next posting.
      if (ContaFlex* linha = ContaSelecionada()) *linha = gravar;
      // A statement read again after a conflict replaces the cached one before the new posting is
      // appended.
      if (relido) tbExtratoContaFlex = std::move(*relido);
      tbExtratoContaFlex.push_back(lancamento);
      totaisExtrato_ = totais;
      proximoLancamento_ = numero + 1;
      MostraTotais(totais, gravar.saldoconsumo);
      pListaContasFlex();
      return {true, {}};
    }
    // An uncertain posting is not retried, since the first may have landed and a retry could post
    // twice.
    if (gravada.desfecho == GravacaoFlex::Desfecho::Incerta) return {false, kLancamentoIncerto};
    if (!Conflito(gravada.status)) return {false, ErroGravacao(gravada.status)};
  }
  return {false, kAlterada};
}

std::optional<int64_t> VisaoFlex::MovimentoDaVenda(std::size_t linha, std::string& mensagem) const {
  // A row out of range, or a sale without a movement, gives the not-found message.
  if (linha >= tbPedidoFlex.size() || tbPedidoFlex[linha].IDMov == 0) {
    mensagem = kSemMovimento;
    return std::nullopt;
  }
  return tbPedidoFlex[linha].IDMov;
}

}  // namespace qv::monitoring
