/*
 * Backs a view of files received from the app. It lists order files waiting in a folder, finds the
 * folder for a seller's finished files of a given type and day, and reads an order file into a
 * capped list of orders while counting the rest. It then matches those orders to movements already
 * in TMOV and reads or steps the per-seller counters stored in TMOBILE. LePedidosArquivo fills the
 * PedidosArquivo that TextoPedidosOcultos and ProcuraMovimentos later work on. The remaining
 * functions format values and long texts for display.
 */
#include "monitoring/ArquivosRecebidos.h"

#include <cstdio>
#include <stdexcept>

#include "platform/text/JsonFromOutside.h"
#include "platform/text/Numbers.h"
#include "platform/text/Utf8.h"
#include "sync/ImportaJson.h"
#include "sync/RecebimentoPastas.h"
#include "sync/SincronizacaoRec.h"

namespace qv::monitoring {

namespace {

// Indexed by the Contador value, so this order must match the enum's.
constexpr const char* kColunas[] = {"SEQARQUIVO", "SEQARQPRECLI"};  // by Contador

const char* Coluna(Contador c) { return kColunas[static_cast<int>(c)]; }

// Item 1 maps to Localizacao and item 2 to PreCadastro; any other value, including 0, maps to
// Pedidos.
sync::TipoArquivoApp TipoDoItem(int item) {
  switch (item) {
    case 1: return sync::TipoArquivoApp::Localizacao;
    case 2: return sync::TipoArquivoApp::PreCadastro;
  }
  return sync::TipoArquivoApp::Pedidos;
}

}  // namespace

// Keeps only names containing "pedidos", in the order sync::ArquivosParaProcessar returns the
// files.
std::vector<std::string> ListaArquivosPedidos(const std::filesystem::path& pasta) {
  std::vector<std::string> nomes;
  for (const auto& arquivo : sync::ArquivosParaProcessar(pasta)) {
    const std::string nome = arquivo.filename().string();
    if (nome.find("pedidos") != std::string::npos) nomes.push_back(nome);
  }
  return nomes;
}

std::filesystem::path PastaRecebidos(const std::filesystem::path& pastaDados, const std::string& codven,
                                     int itemTipo, const text::CivilDate& dia) {
  return sync::PastaFinalizados(pastaDados, codven, TipoDoItem(itemTipo), dia);
}

// Four decimal places with trailing zeros, then a bare point, removed, and a comma as the
// separator: 12.5 gives 12.5000, then 12.5, then 12,5. Likewise 3 gives 3.0000, then 3., then 3.
std::string TextoValorSimples(const db::Currency& valor) {
  char texto[48];
  std::snprintf(texto, sizeof texto, "%.4f", valor.toDouble());
  std::string s = texto;
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  for (auto& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string TextoParaVisualizar(std::string_view texto, std::uintmax_t tamanhoArquivo) {
  if (texto.size() <= kTextoMaximoArquivo) return std::string(texto);
  std::size_t corte = kTextoMaximoArquivo;
  while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;  // inside a character
  return std::string(texto.substr(0, corte)) + "\n\n(Arquivo cortado: exibido apenas o primeiro " +
         sync::TextoTamanho(kTextoMaximoArquivo) + " de " + sync::TextoTamanho(tamanhoArquivo) + ".)";
}

namespace {

// Throws if the item is not an object. idpedido is required for the numeric id and is also kept as
// text.
PedidoArquivo LePedido(const sync::Json& objeto) {
  if (!objeto.is_object()) throw std::runtime_error("um item do arquivo não é um pedido");
  const sync::LeitorRegistro r(objeto);
  PedidoArquivo p;
  p.idpedido = r.converte("idpedido", sync::ComoTexto);
  p.id = sync::ComoInteiro(r.exige("idpedido"));
  p.codven = r.texto("codven");
  p.codcfo = r.texto("codcfo");
  p.valor = TextoValorSimples(r.moeda("valorliquido"));
  // Only the first ten characters of dataemissao are kept, such as a YYYY-MM-DD date without its
  // time.
  p.data = text::FirstChars(r.texto("dataemissao"), 10);
  return p;
}

// Whole number with '.' between thousands: 12345 gives 12.345.
std::string Milhares(std::size_t n) {
  return text::FormatFixed(text::Decimal::FromScaled(static_cast<std::int64_t>(n), 0), 0, ',', '.');
}

}  // namespace

// Each order of the list is read as soon as it is complete and then dropped from the parsed
// value, so a large file never stands whole in memory as JSON.
void LePedidosArquivo(std::string_view texto, PedidosArquivo& pedidos, std::size_t limite) {
  using Evento = sync::Json::parse_event_t;
  // Set when the top-level value opens. Only the items of a top-level array are read as orders.
  bool lista = false;
  const auto cadaValor = [&](int profundidade, Evento evento, sync::Json& valor) {
    if (profundidade == 0 && (evento == Evento::object_start || evento == Evento::array_start))
      lista = evento == Evento::array_start;
    const bool itemCompleto = evento == Evento::object_end || evento == Evento::array_end || evento == Evento::value;
    // Returning true keeps a value. Each complete item at depth 1 of the list is read here;
    // returning false then drops it from the parsed result.
    if (!lista || profundidade != 1 || !itemCompleto) return true;
    PedidoArquivo pedido = LePedido(valor);
    // total counts every order, but only the first limite are kept; with limite 0 none are kept
    // and all are still counted.
    if (pedidos.total++ < limite) pedidos.lidos.push_back(std::move(pedido));
    return false;
  };
  // Since every item was dropped, a valid file parses to an empty array. A discarded result or any
  // other type means the file is not a list.
  const auto lido = text::ParseJsonFromOutside<sync::Json>(texto, cadaValor);
  if (lido.is_discarded() || !lido.is_array()) {
    // Reset before throwing, so the caller keeps no partial list.
    pedidos = {};
    throw std::runtime_error(text::JsonNestsDeeper(texto) ? "o arquivo é " + text::JsonTooDeepText()
                                                          : "o arquivo não é uma lista de pedidos");
  }
}

// Empty when every order was shown. Otherwise, with 1500 total and 1000 read, the text says
// "Exibidos 1.000 de 1.500 pedidos; mais 500 no arquivo."
std::string TextoPedidosOcultos(const PedidosArquivo& pedidos) {
  if (pedidos.total <= pedidos.lidos.size()) return {};
  return "Exibidos " + Milhares(pedidos.lidos.size()) + " de " + Milhares(pedidos.total) + " pedidos; mais " +
         Milhares(pedidos.total - pedidos.lidos.size()) + " no arquivo.";
}

void ProcuraMovimentos(db::Database& db, std::vector<PedidoArquivo>& pedidos) {
  for (auto& p : pedidos) {
    // Orders without a numeric id cannot be matched and keep no movement.
    if (!p.id) continue;
    // When several movements carry the same app id, FIRST 1 with ORDER BY IDMOV takes the lowest
    // one.
    const auto linhas = db.query(
        "SELECT FIRST 1 M.IDMOV, M.NUMEROMOV FROM TMOV M WHERE M.CODEMPRESA = 1 AND M.CODVEN1 = :CODVEN"
        " AND M.IDMOVMOBILE = :ID ORDER BY M.IDMOV",
        {{"CODVEN", p.codven}, {"ID", *p.id}});
    if (linhas.empty()) continue;
    p.idmov = linhas[0]["IDMOV"].asInt();
    p.numeroMov = linhas[0]["NUMEROMOV"].asString();
  }
}

int64_t LeContador(db::Database& db, const std::string& codven, Contador contador) {
  const auto linhas = db.query(std::string("SELECT COALESCE(") + Coluna(contador) +
                                   ", 0) FROM TMOBILE WHERE CODEMPRESA = 1 AND CODVEN = :CODVEN",
                               {{"CODVEN", codven}});
  // A missing seller row and a null column both read as 0.
  return linhas.empty() ? 0 : linhas[0][0].asInt();
}

Mudanca MudaContador(db::Database& db, const std::string& codven, Contador contador, int passo) {
  const std::string coluna = Coluna(contador);
  std::string sql = "UPDATE TMOBILE SET " + coluna + " = COALESCE(" + coluna + ", 0) + :PASSO" +
                    " WHERE CODEMPRESA = 1 AND CODVEN = :CODVEN";
  // A decrease applies only while the counter is above zero, so the UPDATE never takes it below
  // zero.
  if (passo < 0) sql += " AND COALESCE(" + coluna + ", 0) > 0";
  if (db.execute(sql, {{"PASSO", passo}, {"CODVEN", codven}}) > 0) return Mudanca::Feita;
  // When a decrease changed no row, the counter is read back to tell a counter already at zero
  // from a missing seller row.
  if (passo < 0 && LeContador(db, codven, contador) <= 0) return Mudanca::AbaixoDeZero;
  return Mudanca::SemLinha;
}

}  // namespace qv::monitoring
