/*
 * Imports the customer-location file. ImportaArquivo walks the entries, leLocalizacao reads each
 * one into a TLocalizacao carrying the file's seller, and IncluirLocalizacoes writes it in its own
 * transaction through EmTransacao. Its answer sets the counts and decides whether the entry counts
 * as written: a customer not on file gets a warning line and is not written.
 */
#include "sync/ImportaLocalizacoes.h"

#include "platform/text/TextHelpers.h"
#include "sync/Localizacao.h"

namespace qv::sync {

namespace {

// The seller of an entry: the seller whose file it came in, which its own "codven" may only
// repeat.
std::string vendedorDaEntrada(const LeitorRegistro& r, std::string_view codVenArquivo) {
  // A present, non-blank codven must match the folder's seller, since VendedorDaPasta refuses
  // another. If it is absent or blank, the folder's seller stands; with no folder either, the
  // entry is refused as missing codven.
  if (const Json* v = r.valor("codven"); v && !Vazio(*v)) return VendedorDaPasta(r.texto("codven"), codVenArquivo);
  if (qv::text::Trim(codVenArquivo).empty()) throw ChaveInvalida("codven", true);
  return std::string(codVenArquivo);
}

TLocalizacao leLocalizacao(const LeitorRegistro& r, std::string_view codVenArquivo) {
  TLocalizacao l;
  l.codempresa = kCodEmpresa;
  l.codcfo = r.textoPreenchido("codcfo");
  l.latitude = r.numero("latitude");
  l.longitude = r.numero("longitude");
  l.codven = vendedorDaEntrada(r, codVenArquivo);
  return l;
}

}  // namespace

ResultadoLocalizacoes fImportaLocalizacoes(qv::db::Database& db, std::string_view conteudo, std::string_view arquivo,
                                           std::string_view codVenArquivo, int64_t idUsuario) {
  ResultadoLocalizacoes res;
  // Read once for the whole file; empty when the user is not found.
  const std::string usuario = NomeUsuario(db, idUsuario);
  ImportaArquivo(conteudo, {arquivo, "cliente", "codcfo", "Chegaram novas localizações", codVenArquivo}, res,
                 [&](const LeitorRegistro& r) {
                   const TLocalizacao l = leLocalizacao(r, codVenArquivo);
                   // EmTransacao may run the lambda again after a conflict. l and usuario are
                   // built outside it, so each try writes the same values.
                   const auto feito =
                       EmTransacao(db, [&](Transaction& tx) { return IncluirLocalizacoes(tx, l, usuario); });
                   if (feito == ResultadoLocalizacao::Alterada) ++res.alteradas;
                   // Every entry of a registered customer counts as new for the result line,
                   // changed or not; only alteradas counts changes.
                   if (feito != ResultadoLocalizacao::ClienteInexistente) return Gravado::Novo;
                   res.mensagens.push_back("[AVISO] " + NomeArquivoApp(codVenArquivo, arquivo) + ", cliente " + l.codcfo +
                                           ": cliente não cadastrado, localização não gravada.");
                   return Gravado::Nao;
                 });
  return res;
}

}  // namespace qv::sync
