#include "sync/ImportaPedidos.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "server/Funcoes.h"
#include "sync/Movimento.h"

namespace qv::sync {

namespace {

using qv::server::ChaveLivre;
using qv::server::ContadorDeChave;
using qv::server::TFuncoes;
using qv::text::Trim;

// An order as read from the file, before the database gives it its key and number.
struct PedidoLido {
  TMovimento mov;
  std::vector<TMovItens> itens;
  RegistroMobile log;
  bool gravaRegistro = true;        // false: a key of the log row is missing or unreadable
  std::vector<std::string> avisos;  // lines for keys the order can do without
};

constexpr const char* kForaDoLimite = "valores do pedido excedem o limite dos campos de valor";

// Sums of money must stay within the currency's range: a wrapped sum would turn a huge order
// into a negative one.
Currency soma(Currency a, Currency b) {
  int64_t total = 0;
  if (__builtin_add_overflow(a.raw(), b.raw(), &total)) throw RegistroInvalido(kForaDoLimite);
  return Currency::fromRaw(total);
}

// ---------------------------------------------------------------------------------------
// Reading

SequenciaVendedor leSequencia(const LeitorRegistro& r, std::string_view codVenPasta) {
  const int idPedido = r.inteiro("idpedido");
  const std::string codVen = VendedorDaPasta(r.textoPreenchido("codven"), codVenPasta);
  return {codVen, r.inteiro("seqarquivo"), idPedido};
}

// The flex account: empty is none; anything else that is not an integer is none, with a line.
int32_t leContaFlex(const LeitorRegistro& r, std::vector<std::string>& avisos) {
  const Json* v = r.valor("idflex");
  if (v && v->is_string() && Trim(v->get_ref<const std::string&>()).empty()) return 0;
  if (v)
    if (auto n = ComoInteiro(*v)) return *n;
  avisos.push_back("[ERRO]: Não foi possivel obter o ID Flex.");
  return 0;
}

// Keys the order does without: absent or unreadable is 0.
int32_t inteiroOuZero(const LeitorRegistro& r, std::string_view chave) {
  const Json* v = r.valor(chave);
  const auto n = v ? ComoInteiro(*v) : std::nullopt;
  return n.value_or(0);
}

// A required key whose null means 0.
Currency moedaOuZeroSeNula(const LeitorRegistro& r, std::string_view chave) {
  return r.exige(chave).is_null() ? Currency() : r.moeda(chave);
}

double percentual(Currency valor, Currency bruto) {
  return bruto.raw() == 0 ? 0.0 : valor.toDouble() / bruto.toDouble() * 100.0;
}

// A value of the order apportioned to an item by its share `base` of the gross value,
// rounded to four decimals; 0 when the order's value is not above 0 or the gross is 0.
// A share that does not fit the currency refuses the order.
Currency rateio(Currency valorPedido, Currency bruto, long double base) {
  if (valorPedido.raw() <= 0 || bruto.raw() == 0) return Currency();
  const long double raw = static_cast<long double>(valorPedido.raw()) * base * Currency::kScale / bruto.raw();
  constexpr long double kLimite = 0x1p63L;
  if (!std::isfinite(raw) || raw >= kLimite || raw < -kLimite) throw RegistroInvalido(kForaDoLimite);
  return Currency::fromRaw(std::llroundl(raw));
}

// A value with its percentage ("valorseguro" and "percseguro"): absent, both stay 0.
void lePar(const LeitorRegistro& r, std::string_view chaveValor, std::string_view chavePerc, Currency& valor,
           double& perc) {
  if (!r.valor(chaveValor)) return;
  valor = r.moeda(chaveValor);
  perc = r.numero(chavePerc);
}

void leCabecalho(const LeitorRegistro& r, const SequenciaVendedor& seq, PedidoLido& p) {
  TMovimento& m = p.mov;
  m.CodEmpresa = kCodEmpresa;
  m.CodFilial = r.inteiro("codfilial");
  m.CodMov = r.textoPreenchido("codtmv");
  m.Tipo = "1";
  m.CodLoc = "001";
  m.IDMovMobile = seq.idRegistro;
  m.CodVen = seq.codVen;
  m.seqarquivo = std::to_string(seq.seqArquivo);
  m.Status = "N";
  m.StatusPed = "D";
  m.ContaFlex = leContaFlex(r, p.avisos);
  m.DataEmissao = m.DataSaida = m.DataMov = r.data("dataemissao");
  m.CodCFO = r.textoPreenchido("codcfo");
  m.ID_Prop = std::max(0, inteiroOuZero(r, "idpropriedade"));
  m.codtabpreco = inteiroOuZero(r, "codtabpreco");
  m.CODCPG = r.texto("codcpg");
  if (const Json* v = r.valor("codportador"); v && !Vazio(*v)) m.CodPortador = r.texto("codportador");
}

void leValores(const LeitorRegistro& r, TMovimento& m) {
  m.ValorSemPromocao = r.moeda("valorsempromocao");
  m.ValorBruto = m.TotalProd = r.moeda("valorbruto");
  m.ValorLiq = m.ValorOutros = r.moeda("valorliquido");
  m.ValorDesc = moedaOuZeroSeNula(r, "valordesc");
  m.PercentualDesc = percentual(m.ValorDesc, m.ValorBruto);
  m.ValorDesp = moedaOuZeroSeNula(r, "valordesp");
  m.PercentualDesp = percentual(m.ValorDesp, m.ValorBruto);
  m.ValorFrete = moedaOuZeroSeNula(r, "valorfrete");
  m.PercentualFrete = percentual(m.ValorFrete, m.ValorBruto);
  lePar(r, "valorseguro", "percseguro", m.ValorSeguro, m.PercentualSeguro);
  lePar(r, "valorextra1", "percextra1", m.ValorExtra1, m.PercExtra1);
  lePar(r, "valorextra2", "percextra2", m.ValorExtra2, m.PercExtra2);
  lePar(r, "valorextra3", "percextra3", m.ValorExtra3, m.PercExtra3);
  lePar(r, "valorextra4", "percextra4", m.ValorExtra4, m.PercExtra4);
  m.CodRepresentante = r.texto("codrepresentante");
  m.Observacao = r.texto("obs1");
  m.PedidoBloq = "F";
  m.BloqMov = "F";
  m.latitude = r.numero("latitude");
  m.longitude = r.numero("longitude");
}

// The keys that only feed the log row: one that is missing or unreadable leaves the order
// without its log row, with a line; the movement and its items are imported all the same.
void leRegistroMobile(const LeitorRegistro& r, std::string_view arquivo, PedidoLido& p) {
  const TMovimento& m = p.mov;
  RegistroMobile& log = p.log;
  log.sequencialMob = m.IDMovMobile;
  log.tabelaDestino = "TMOV";
  log.codVen = m.CodVen;
  log.latitude = m.latitude;
  log.longitude = m.longitude;
  log.arquivo = arquivo;
  try {
    log.dataEmissao = r.dataHora("dataemissao");
    DatasPedido datas;
    datas.codFilial = m.CodFilial;
    datas.dataFinalizacao = r.dataHoraOpcional("datafinalizada");
    datas.dataAlteracao = r.dataHoraOpcional("dataalteracao");
    if (!datas.dataAlteracao) datas.dataAlteracao = datas.dataFinalizacao;
    log.pedido = datas;
    log.dataEnvio = r.dataHoraOpcional("dataenvio");
    log.versaoMobile = r.texto("versaomobile");
  } catch (const ChaveInvalida& e) {
    p.gravaRegistro = false;
    p.avisos.push_back("[AVISO] " + NomeArquivoApp(m.CodVen, arquivo) + ", pedido " + std::to_string(m.IDMovMobile) +
                       ": " + e.what() + ". Pedido importado sem o registro em TMOBILEPEDIDO.");
  }
}

// ---------------------------------------------------------------------------------------
// Items

std::string itemTexto(const Json& v) { return ComoTexto(v).value_or(std::string()); }

Currency leConsumoFlex(const LeitorRegistro& r, const std::string& codprd, std::vector<std::string>& avisos) {
  const Json* v = r.valor("consumoflex");
  if (auto c = v ? ComoMoeda(*v) : std::nullopt) return *c;
  avisos.push_back("[Erro] Falha ao obter valor do Flex, item(" + codprd + ").");
  return Currency();
}

// A text key with a value for null or empty; absent, the same value and a line.
std::string textoComPadrao(const LeitorRegistro& r, std::string_view chave, const std::string& padrao,
                           const std::string& linhaAusente, std::vector<std::string>& avisos) {
  const Json* v = r.valor(chave);
  if (!v) {
    avisos.push_back(linhaAusente);
    return padrao;
  }
  const std::string s = itemTexto(*v);
  return s.empty() ? padrao : s;
}

int32_t leIdPromocao(const LeitorRegistro& r, const std::string& codprd, std::vector<std::string>& avisos) {
  const Json* v = r.valor("idpromocao");
  if (v && Vazio(*v)) return 0;
  if (auto n = v ? ComoInteiro(*v) : std::nullopt) return *n;
  avisos.push_back("Erro Promoção do Item (" + codprd + ")");
  return 0;
}

void leValoresItem(const LeitorRegistro& r, TMovItens& i) {
  i.nseq = r.inteiro("nseq");
  i.codprd = r.textoPreenchido("codprd");
  i.precoselec = r.inteiro("precoselec");
  i.quantidade = r.numero("quantidade");
  i.precounitario = r.moeda("precounitario");
  i.valortotal = r.moeda("valortotal");
  i.precotabela = Vazio(r.exige("precotabela")) ? Currency() : r.moeda("precotabela");
  i.campolivre = r.texto("campolivre");
  i.comprimento = r.numero("comprimento");
  i.largura = r.numero("largura");
  i.altura = r.numero("altura");
}

void rateiaValoresDoPedido(const TMovimento& m, TMovItens& i) {
  const long double total = i.valortotal.toDouble();
  i.rateiodesc = rateio(m.ValorDesc, m.ValorBruto, total);
  i.rateiodesp = rateio(m.ValorDesp, m.ValorBruto, total);
  i.rateiofrete = rateio(m.ValorFrete, m.ValorBruto, i.quantidade * static_cast<long double>(i.precounitario.toDouble()));
  i.rateioseguro = rateio(m.ValorSeguro, m.ValorBruto, total);
  i.rateioextra1 = rateio(m.ValorExtra1, m.ValorBruto, total);
  i.rateioextra2 = rateio(m.ValorExtra2, m.ValorBruto, total);
  i.rateioextra3 = rateio(m.ValorExtra3, m.ValorBruto, total);
  i.rateioextra4 = rateio(m.ValorExtra4, m.ValorBruto, total);
}

TMovItens leItem(const LeitorRegistro& r, TMovimento& m, std::vector<std::string>& avisos) {
  TMovItens i;
  i.codempresa = m.CodEmpresa;
  leValoresItem(r, i);
  rateiaValoresDoPedido(m, i);
  i.dataemissao = Timestamp{m.DataEmissao, {}};
  i.flagefeitosaldo = "NNNNNNNNNN";
  i.status = "D";
  i.fatconvund = 1;
  i.valorconsumoflex = leConsumoFlex(r, i.codprd, avisos);
  m.ValorTotalFlex = soma(m.ValorTotalFlex, i.valorconsumoflex);
  i.observacao = textoComPadrao(r, "observacao", "", "Erro ao obter observação do item (" + i.codprd + ")", avisos);
  i.precoeditado = textoComPadrao(r, "precoeditado", "T", "Erro Preço Editado do Item (" + i.codprd + ")", avisos);
  i.idpromocao = leIdPromocao(r, i.codprd, avisos);
  i.codund = textoComPadrao(r, "codund", "UN", "Erro Unidade do Item (" + i.codprd + ")", avisos);
  return i;
}

void leItens(const LeitorRegistro& r, PedidoLido& p) {
  size_t n = 0;
  for (const Json& item : r.lista("itens")) {
    ++n;
    try {
      if (!item.is_object()) throw RegistroInvalido("não é um objeto JSON");
      p.itens.push_back(leItem(LeitorRegistro(item), p.mov, p.avisos));
    } catch (const RegistroInvalido& e) {
      throw RegistroInvalido("item " + std::to_string(n) + ": " + e.what());
    }
  }
  // The movement carries the flex its items use only when it draws on a flex account.
  if (p.mov.ContaFlex <= 0) p.mov.ValorTotalFlex = Currency();
}

// The items' total must fit the currency too: it is what the ERP sums into the movement.
void verificaTotais(const PedidoLido& p) {
  Currency total;
  for (const auto& i : p.itens) total = soma(total, i.valortotal);
}

PedidoLido lePedido(const LeitorRegistro& r, const SequenciaVendedor& seq, std::string_view arquivo) {
  PedidoLido p;
  leCabecalho(r, seq, p);
  leValores(r, p.mov);
  leRegistroMobile(r, arquivo, p);
  leItens(r, p);
  verificaTotais(p);
  return p;
}

// ---------------------------------------------------------------------------------------
// Writing

// The movement of the same order imported before (same app id and seller).
struct MovimentoAnterior {
  int32_t idMov = 0;
  std::string numeroMov;
  bool difere = false;         // a column the import matches on does not hold what this file sends
  bool alteradoNoERP = false;  // known to be the ERP's doing: the status is not the one imports write
};

std::optional<MovimentoAnterior> movimentoAnterior(Transaction& tx, const TMovimento& m) {
  const auto rows = tx.query(
      "SELECT M.IDMOV, M.NUMEROMOV, M.CODFILIAL, M.CODCFO, M.CODTMV, M.VALORLIQUIDO, M.STATUS FROM TMOV M "
      "WHERE M.CODEMPRESA = :EMP AND M.IDMOVMOBILE = :IDMOB AND M.CODVEN1 = :VEN",
      {{"EMP", kCodEmpresa}, {"IDMOB", m.IDMovMobile}, {"VEN", m.CodVen}});
  if (rows.empty()) return std::nullopt;
  const auto& r = rows[0];
  MovimentoAnterior a{static_cast<int32_t>(r[0].asInt()), r[1].asString()};
  a.alteradoNoERP = Trim(r[6].asString()) != Trim(m.Status);
  a.difere = a.alteradoNoERP || r[2].asIntOr(-1) != m.CodFilial || Trim(r[3].asString()) != Trim(m.CodCFO) ||
             Trim(r[4].asString()) != Trim(m.CodMov) || r[5].isNull() || r[5].asCurrency() != m.ValorLiq;
  return a;
}

// The key and number of the movement: those of the same order imported before, else new ones
// (the key drawn with `idMov`). Says how its rows are written: a new key cannot match any row.
Gravacao defineChaveENumero(Transaction& tx, TMovimento& m, const std::optional<MovimentoAnterior>& anterior,
                            ChaveLivre& idMov) {
  if (anterior) {
    m.IDMov = anterior->idMov;
    m.NumeroMov = anterior->numeroMov;
  } else {
    m.IDMov = static_cast<int32_t>(idMov.Sorteia(tx));
    m.NumeroMov.clear();
  }
  if (Trim(m.NumeroMov).empty())
    m.NumeroMov = TFuncoes::GetIdSerie(tx, m.CodEmpresa, m.CodFilial, 1, "", m.Serie, m.CodMov);
  return anterior ? Gravacao::AtualizaOuInclui : Gravacao::Inclui;
}

// Where a write failed, for the lines that report it.
struct Etapa {
  enum { Outra, Movimento, Item } tipo = Outra;
  std::string codprd;
  std::optional<int32_t> idMovMantido;  // the movement the order had before this import, which it keeps
};

// The lines of the writers that failed, as the notification list shows them. A key drawn for
// the refused order went back with it, so only the key of a movement imported before is named.
std::vector<std::string> linhasDaFalha(const Etapa& etapa, const qv::db::Error& e) {
  switch (etapa.tipo) {
    case Etapa::Movimento:
      if (etapa.idMovMantido) return {MotivoDaFalha(e), "IDMOV : " + std::to_string(*etapa.idMovMantido)};
      return {MotivoDaFalha(e)};
    case Etapa::Item: return {"Erro ao Incluir Item (" + etapa.codprd + ")", MotivoDaFalha(e)};
    default: return {};
  }
}

// Writes the orders of one file. What every order of the file looks up alike (the series of
// a movement type, the cost of a product, the seller's cloud user id) is read once per file.
class GravadorDePedidos {
 public:
  GravadorDePedidos(qv::db::Database& db, std::string_view arquivo, std::string_view codVenPasta)
      : db_(db),
        arquivo_(NomeArquivoApp(codVenPasta, arquivo)),
        vendedores_(db, kSequenciasPedido, arquivo, codVenPasta) {}

  VendedoresDoArquivo& vendedores() { return vendedores_; }

  // One transaction for the order with its key, number, log row and items. An order whose
  // movement does not hold what this file sends is left as the first import (or the office) left
  // it: none (its line is in `avisos`).
  std::optional<PedidoImportado> importa(PedidoLido lido, std::vector<std::string>& avisos) {
    lido.log.idUser = vendedores_.idUser(lido.mov.CodVen);
    Etapa etapa;
    std::optional<MovimentoAnterior> mantido;  // the movement kept as it was
    ChaveLivre idMov(ContadorDeChave::IdMovimento, lido.mov.CodEmpresa);
    try {
      auto importado = EmTransacao(db_, [&](Transaction& tx) -> std::optional<PedidoImportado> {
        PedidoLido p = lido;  // each attempt starts from the order as read
        etapa = {};
        mantido.reset();
        idMov = ChaveLivre(ContadorDeChave::IdMovimento, p.mov.CodEmpresa);
        const auto anterior = movimentoAnterior(tx, p.mov);
        if (anterior && anterior->difere) {
          mantido = anterior;
          return std::nullopt;
        }
        grava(tx, p, anterior, idMov, etapa);
        const TMovimento& m = p.mov;
        return PedidoImportado{m.IDMov,   m.NumeroMov, m.IDMovMobile, m.CodVen,           m.CodCFO,
                               m.ValorLiq, m.latitude, m.longitude,   !anterior.has_value()};
      });
      idMov.RegistraPuladas(arquivo_ + ", pedido " + std::to_string(lido.mov.IDMovMobile));
      if (mantido) avisos.push_back(linhaMantido(lido.mov.IDMovMobile, *mantido));
      return importado;
    } catch (const qv::db::Error& e) {
      if (etapa.tipo == Etapa::Outra || !e.isDataError()) throw;
      throw FalhaRegistro(linhasDaFalha(etapa, e));
    }
  }

 private:
  std::string linhaMantido(int32_t idPedido, const MovimentoAnterior& m) const {
    const std::string inicio = "[AVISO] " + arquivo_ + ", pedido " + std::to_string(idPedido) + ": ";
    const std::string movimento = "(movimento " + std::to_string(m.idMov) + ")";
    if (m.alteradoNoERP) return inicio + "já importado " + movimento + " e alterado no ERP; mantido como está.";
    return inicio + "enviado de novo pelo aplicativo com outros valores; mantida a primeira importação " + movimento +
           ".";
  }

  void grava(Transaction& tx, PedidoLido& p, const std::optional<MovimentoAnterior>& anterior, ChaveLivre& idMov,
             Etapa& etapa) {
    TMovimento& m = p.mov;
    verificaCadastros(tx, p);
    m.Serie = serieDoTipo(tx, m.CodMov);
    const Gravacao modo = defineChaveENumero(tx, m, anterior, idMov);
    etapa = {Etapa::Movimento, {}, anterior ? std::optional<int32_t>(m.IDMov) : std::nullopt};
    if (anterior) {
      IncluirMovimento(tx, m, modo);
    } else {
      GravaComChavesLivres(tx, {&idMov}, [&] {
        m.IDMov = static_cast<int32_t>(idMov.Valor());
        IncluirMovimento(tx, m, modo);
      });
    }
    etapa = {};
    if (p.gravaRegistro) {
      p.log.sequencialZyn = std::to_string(m.IDMov);
      GravaRegistroMobile(tx, p.log, modo);
    }
    for (auto& i : p.itens) {
      i.idmov = m.IDMov;
      i.valorunitario = i.custounitario = *custos_[{m.CodFilial, i.codprd}];
      etapa = {Etapa::Item, i.codprd, {}};
      IncluirItens(tx, i, modo);
    }
    etapa = {};
  }

  // The codes the order names must exist for the company before anything is written: the
  // ERP's own keys would refuse the order halfway, and an order pointing nowhere cannot be
  // invoiced. Products are checked with their costs.
  void verificaCadastros(Transaction& tx, const PedidoLido& p) {
    const TMovimento& m = p.mov;
    exigeCadastro(tx, kTipoMovimento, m.CodMov);
    exigeCadastro(tx, kCliente, m.CodCFO);
    if (!m.CODCPG.empty()) exigeCadastro(tx, kCondicaoPagamento, m.CODCPG);
    carregaCustosDosItens(tx, m.CodFilial, p.itens);
    for (const auto& i : p.itens)
      if (!custos_[{m.CodFilial, i.codprd}]) throw RegistroInvalido("produto " + i.codprd + " não cadastrado");
  }

  struct Cadastro {
    const char* consulta;  // one row when the code (:COD) exists for the company (:EMP)
    const char* falta;     // the reason given when it does not, after the code
    std::string_view nome;
    std::string_view chave;  // the order's key that carries the code
  };
  static constexpr Cadastro kTipoMovimento{"SELECT 1 FROM TTIPOMOV WHERE CODEMPRESA = :EMP AND CODTIPOMOV = :COD",
                                           " não cadastrado", "tipo de movimento", "codtmv"};
  static constexpr Cadastro kCliente{"SELECT 1 FROM FCFO WHERE CODEMPRESA = :EMP AND CODCFO = :COD",
                                     " não cadastrado", "cliente", "codcfo"};
  static constexpr Cadastro kCondicaoPagamento{
      "SELECT 1 FROM TCONDPGTO WHERE CODEMPRESA = :EMP AND CODCONDPGTO = :COD", " não cadastrada",
      "condição de pagamento", "codcpg"};

  void exigeCadastro(Transaction& tx, const Cadastro& c, const std::string& codigo) {
    const auto chave = std::make_pair(c.consulta, codigo);
    auto it = cadastrados_.find(chave);
    if (it == cadastrados_.end()) {
      const bool existe = ConsultaDaChave(c.chave, [&] {
        return !tx.query(c.consulta, {{"EMP", kCodEmpresa}, {"COD", codigo}}).empty();
      });
      it = cadastrados_.emplace(chave, existe).first;
    }
    if (!it->second) throw RegistroInvalido(std::string(c.nome) + " " + codigo + c.falta);
  }

  const std::string& serieDoTipo(Transaction& tx, const std::string& codTmv) {
    const auto it = series_.find(codTmv);
    if (it != series_.end()) return it->second;
    const auto rows = tx.query("SELECT SERIE FROM TTIPOMOVSERIE WHERE CODEMPRESA = :EMP AND CODTIPOMOV = :TMV",
                               {{"EMP", kCodEmpresa}, {"TMV", codTmv}});
    return series_[codTmv] = rows.empty() ? std::string() : rows[0][0].asString();
  }

  // The costs of the order's products; a product code too long for the look-up refuses the order,
  // naming its item.
  void carregaCustosDosItens(Transaction& tx, int32_t codFilial, const std::vector<TMovItens>& itens) {
    try {
      ConsultaDaChave("codprd", [&] { carregaCustos(tx, codFilial, itens); });
    } catch (const ErroNoCampo& e) {
      for (size_t n = 0; n < itens.size(); ++n)
        if (static_cast<long>(qv::text::CharCount(itens[n].codprd)) > e.maxLength())
          throw RegistroInvalido("item " + std::to_string(n + 1) + ": " + MotivoDaFalha(e));
      throw;
    }
  }

  // The cost of each product not known yet: the price sheet's price for the branch (or for
  // every branch) when above 0, else the product's cost; none for a product that does not exist.
  void carregaCustos(Transaction& tx, int32_t codFilial, const std::vector<TMovItens>& itens) {
    constexpr size_t kPorConsulta = 100;
    std::vector<std::string> faltam;
    for (const auto& i : itens)
      if (!custos_.contains({codFilial, i.codprd}) &&
          std::find(faltam.begin(), faltam.end(), i.codprd) == faltam.end())
        faltam.push_back(i.codprd);
    for (size_t inicio = 0; inicio < faltam.size(); inicio += kPorConsulta) {
      const size_t fim = std::min(faltam.size(), inicio + kPorConsulta);
      qv::db::Params params{{"EMP", kCodEmpresa}, {"FIL", codFilial}};
      std::string lista;
      for (size_t k = inicio; k < fim; ++k) {
        const std::string nome = "P" + std::to_string(k - inicio);
        lista += (lista.empty() ? ":" : ", :") + nome;
        params.push_back({nome, faltam[k]});
      }
      // The branch's own price comes before the one for every branch: the first row counts.
      std::map<std::string, std::optional<Currency>> lidos;
      tx.forEach(
          "SELECT P.CODPRD, IIF(COALESCE(TP.PRECOUNITARIO, 0) > 0, TP.PRECOUNITARIO, COALESCE(P.CUSTOUNITARIO, 0)) "
          "FROM TPRODUTO P LEFT JOIN TPLANILHAPRECO TP ON TP.CODEMPRESA = P.CODEMPRESA AND TP.CODPRD = P.CODPRD "
          "AND (TP.CODFILIAL = :FIL OR TP.CODFILIAL IS NULL) "
          "WHERE P.CODEMPRESA = :EMP AND P.CODPRD IN (" + lista + ") ORDER BY P.CODPRD, TP.CODFILIAL NULLS LAST",
          params, [&](const qv::db::Row& row) { lidos.emplace(row[0].asString(), row[1].asCurrencyOr(Currency())); });
      for (size_t k = inicio; k < fim; ++k) custos_[{codFilial, faltam[k]}] = lidos[faltam[k]];
    }
  }

  qv::db::Database& db_;
  std::string arquivo_;  // as the lines name it
  VendedoresDoArquivo vendedores_;
  std::map<std::string, std::string> series_;
  std::map<std::pair<int32_t, std::string>, std::optional<Currency>> custos_;
  std::map<std::pair<const char*, std::string>, bool> cadastrados_;
};

}  // namespace

ResultadoPedidos fImportaPedidos(qv::db::Database& db, std::string_view conteudo, std::string_view arquivo,
                                 std::string_view codVenPasta) {
  ResultadoPedidos res;
  GravadorDePedidos gravador(db, arquivo, codVenPasta);
  ImportaArquivo(conteudo, {arquivo, "pedido", "idpedido", "Chegaram novos pedidos", codVenPasta}, res,
                 [&](const LeitorRegistro& r) {
                   const SequenciaVendedor seq = leSequencia(r, codVenPasta);
                   gravador.vendedores().anota(seq);
                   PedidoLido p = lePedido(r, seq, arquivo);
                   std::vector<std::string> avisos = std::move(p.avisos);
                   auto importado = gravador.importa(std::move(p), avisos);
                   res.mensagens.insert(res.mensagens.end(), avisos.begin(), avisos.end());
                   if (!importado) return Gravado::Nao;
                   const Gravado gravado = importado->novo ? Gravado::Novo : Gravado::Reescrito;
                   res.pedidos.push_back(std::move(*importado));
                   return gravado;
                 });
  gravador.vendedores().gravaSequencias(res);
  return res;
}

}  // namespace qv::sync
