/*
 * Imports the app's pre-registration file: each record is read into a customer pre-registration
 * plus a log row, then written in its own transaction. That transaction reuses the customer code
 * booked by an earlier import of the same record, or draws the next free code under the ERP's
 * mask, and draws an internal id when none can be reused. ImportaArquivo drives the per-record
 * callback, and VendedoresDoArquivo notes each record's seller sequence and stores the sequences
 * once all records are done. Key skips go to the server log only after a record's transaction
 * returns, and each record counts as new or rewritten.
 */
#include "sync/ImportaPreCadastros.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "server/Funcoes.h"
#include "sync/ClientePreCad.h"

namespace qv::sync {

namespace {

using qv::server::ChaveLivre;
using qv::server::ContadorDeChave;
using qv::text::UpperCase;

// A record as read from the file, before any database access: the pre-registration and the log row
// that will later hold the code given to it.
struct PreCadastroLido {
  TClientePreCad cliente;
  RegistroMobile log;
};

// The seller comes from the record's "codven", resolved against the folder's seller by
// VendedorDaPasta; "seqarqprecli" is the file counter and "idprecli" the record's id in the app.
SequenciaVendedor leSequencia(const LeitorRegistro& r, std::string_view codVenPasta) {
  const int seqArquivo = r.inteiro("seqarqprecli");
  const int idPreCli = r.inteiro("idprecli");
  return {VendedorDaPasta(r.textoPreenchido("codven"), codVenPasta), seqArquivo, idPreCli};
}

std::string maiusculo(const LeitorRegistro& r, std::string_view chave) { return UpperCase(r.texto(chave)); }

// The identity number, unless the app sent nothing ("null" included).
std::string leRg(const LeitorRegistro& r) {
  const std::string rg = r.texto("rgie");
  return rg == "null" ? std::string() : rg;
}

// "78.550-000" gives "78550-000": the first point goes, the rest is cut to 9 characters.
std::string leCep(const LeitorRegistro& r) {
  std::string cep = r.texto("cep");
  if (const auto ponto = cep.find('.'); ponto != std::string::npos) cep.erase(ponto, 1);
  return qv::text::FirstChars(qv::text::Trim(cep), 9);
}

// The company, the type "C", the seller and the id come from constants or the sequence, not from
// the record. idcidade holds the upper-cased IBGE code, from which completaDoErp later looks up
// the city name. datacad keeps only the date.
void leCliente(const LeitorRegistro& r, const SequenciaVendedor& seq, TClientePreCad& c) {
  c.codempresa = kCodEmpresa;
  c.idprecli = seq.idRegistro;
  c.codven = seq.codVen;
  c.tipopessoa = maiusculo(r, "tipopessoa");
  c.tipocadastro = "C";
  c.status = r.texto("status");
  c.nomefantasia = maiusculo(r, "nomefantasia");
  c.razaosocial = maiusculo(r, "razaosocial");
  c.cgccfo = r.texto("cpfcnpj");
  c.rg = leRg(r);
  c.inscrestadual = r.texto("inscrestadual");
  c.telefone = r.texto("telefone1");
  c.telefone2 = r.texto("telefone2");
  c.email = r.texto("email");
  c.contato = maiusculo(r, "contato");
  c.rua = maiusculo(r, "rua");
  c.numero = maiusculo(r, "numero");
  c.Bairro = maiusculo(r, "bairro");
  c.idcidade = maiusculo(r, "codigoibge");
  c.codetd = maiusculo(r, "estado");
  c.complemento = maiusculo(r, "complemento");
  c.latitude = r.numero("latitude");
  c.longitude = r.numero("longitude");
  c.datacad = {r.data("datacad"), {}};
  c.cep = leCep(r);
  c.indicadorie = maiusculo(r, "indicadorie");
}

PreCadastroLido lePreCadastro(const LeitorRegistro& r, const SequenciaVendedor& seq, std::string_view arquivo) {
  PreCadastroLido p;
  leCliente(r, seq, p.cliente);
  RegistroMobile& log = p.log;
  // The app id together with codVen is what codigoReservado looks up, so a re-sent record finds
  // its earlier code.
  log.sequencialMob = seq.idRegistro;
  log.tabelaDestino = "FCFO";
  log.codVen = seq.codVen;
  // The registration time is optional; an unreadable one leaves the date at midnight.
  log.dataEmissao = ComoDataHora(r.texto("datacad")).value_or(Timestamp{p.cliente.datacad.date, {}});
  log.dataEnvio = r.dataHoraOpcional("dataenvio");
  log.latitude = p.cliente.latitude;
  log.longitude = p.cliente.longitude;
  log.versaoMobile = "N/A";
  log.arquivo = arquivo;
  return p;
}

// ---------------------------------------------------------------------------------------
// Writing

std::optional<qv::db::Value> primeiroValor(Transaction& tx, std::string_view sql, const qv::db::Params& params) {
  const auto rows = tx.query(sql, params);
  // A missing row and a NULL first column both give nullopt.
  if (rows.empty() || rows[0][0].isNull()) return std::nullopt;
  return rows[0][0];
}

std::string textoOuVazio(Transaction& tx, std::string_view sql, const qv::db::Params& params) {
  const auto v = primeiroValor(tx, sql, params);
  return v ? v->asString() : std::string();
}

// The code booked when this pre-registration was imported before; empty the first time.
std::string codigoReservado(Transaction& tx, const TClientePreCad& c) {
  return textoOuVazio(tx,
                      "SELECT SEQUENCIALZYN FROM TMOBILEPEDIDO WHERE CODEMPRESA = :EMP AND TABELADESTINO = 'FCFO' "
                      "AND CODVEN = :VEN AND SEQUENCIALMOB = :ID",
                      {{"EMP", kCodEmpresa}, {"VEN", c.codven}, {"ID", c.idprecli}});
}

// The customer-code width: the ERP's mask without its letter positions (0 without a mask).
int larguraDoCodigo(Transaction& tx) {
  const auto v = primeiroValor(tx,
                               "SELECT CHAR_LENGTH(REPLACE(UPPER(GP.PARVALOR), 'L', '')) FROM GPARAMETROS GP "
                               "WHERE GP.CODEMPRESA = :EMP AND GP.PARAMETRO = 'F_MASCARACFO'",
                               {{"EMP", kCodEmpresa}});
  // A non-numeric result also gives 0, and width 0 pads nothing. For example, a 7-character mask
  // with one L gives 6.
  return v ? static_cast<int>(v->asIntOr(0)) : 0;
}

// The customer's keys this import draws: its code under the ERP's mask (a new
// pre-registration) and its internal id (a new customer row). Their skips go to the server log
// once the record is committed.
struct ChavesDoCliente {
  std::optional<ChaveLivre> codigo, id;

  // Only the keys drawn in this run, code before id, as pointers into the optionals: they stay
  // valid only while this object is neither reassigned nor destroyed.
  std::vector<ChaveLivre*> sorteadas() {
    std::vector<ChaveLivre*> out;
    for (auto* c : {&codigo, &id})
      if (*c) out.push_back(&**c);
    return out;
  }
  void registraPuladas(std::string_view registro) const {
    for (const auto* c : {&codigo, &id})
      if (*c) (*c)->RegistraPuladas(registro);
  }
};

// The code and id of the customer: those booked before, else the next free code of the mask
// (true: the pre-registration is new). A booked code whose customer row is gone gets a fresh id,
// never 0. The ids come from a generator, which stands outside transactions: a pre-registration
// that fails afterwards leaves a gap in the ids (never a reused one).
bool defineCodigo(Transaction& tx, TClientePreCad& c, ChavesDoCliente& chaves) {
  c.codcfo = codigoReservado(tx, c);
  const bool novo = c.codcfo.empty();
  // A new record draws a code here and then falls through to draw an id as well. A reused code
  // with a nonzero row id draws nothing. A reused code without a row draws only an id.
  if (novo) {
    const int largura = larguraDoCodigo(tx);
    chaves.codigo.emplace(ContadorDeChave::CodigoCliente, kCodEmpresa,
                          [largura](int64_t n) { return "C" + fZerosEsquerda(std::to_string(n), largura); });
    chaves.codigo->Sorteia(tx);
  } else if (auto id = primeiroValor(tx, "SELECT FIRST 1 F.ID FROM FCFO F WHERE F.CODEMPRESA = :EMP AND F.CODCFO = :COD",
                                      {{"EMP", kCodEmpresa}, {"COD", c.codcfo}});
             id && id->asIntOr(0) != 0) {
    c.idcliente = static_cast<int32_t>(id->asInt());
    return novo;
  }
  chaves.id.emplace(ContadorDeChave::IdCliente, kCodEmpresa);
  chaves.id->Sorteia(tx);
  return novo;
}

// conceito comes from the seller's TMOBILE row, or stays empty when there is no row or no concept.
// The city name is fetched by IBGE code through ConsultaDaChave.
void completaDoErp(Transaction& tx, TClientePreCad& c) {
  c.conceito = textoOuVazio(tx, "SELECT COALESCE(TM.CODCONCEITO, '') FROM TMOBILE TM WHERE TM.CODEMPRESA = :EMP "
                                "AND TM.CODVEN = :VEN",
                            {{"EMP", kCodEmpresa}, {"VEN", c.codven}});
  c.cidade = ConsultaDaChave("codigoibge", [&] {
    return textoOuVazio(tx, "SELECT COALESCE(CIDADE, '') FROM GCIDADE WHERE CODIGOIBGE = :IBGE",
                        {{"IBGE", c.idcidade}});
  });
}

PreCadastroImportado gravaPreCadastro(Transaction& tx, PreCadastroLido p, const std::string& usuario,
                                      ChavesDoCliente& chaves) {
  TClientePreCad& c = p.cliente;
  const bool novo = defineCodigo(tx, c, chaves);
  completaDoErp(tx, c);
  c.usuarioinclusao = usuario;
  // The key values are read inside the callback, not right after Sorteia, so the record takes
  // whatever values the keys hold when GravaComChavesLivres runs it.
  GravaComChavesLivres(tx, chaves.sorteadas(), [&] {
    if (chaves.codigo) c.codcfo = chaves.codigo->Chave().asString();
    if (chaves.id) c.idcliente = static_cast<int32_t>(chaves.id->Valor());
    IncluirPreCadastro(tx, c);
  });
  // The log keeps the final code, so the next import of the same record reuses it through
  // codigoReservado.
  p.log.sequencialZyn = c.codcfo;
  GravaRegistroMobile(tx, p.log);
  return {c.codcfo, c.nomefantasia, c.contato, c.latitude, c.longitude, c.idprecli, c.codven, novo};
}

}  // namespace

// Text already at or over the width is returned whole: "1234567" at width 6 stays "1234567".
std::string fZerosEsquerda(std::string_view texto, int largura) {
  const auto tamanho = static_cast<int>(texto.size());
  return std::string(static_cast<size_t>(std::max(0, largura - tamanho)), '0') + std::string(texto);
}

ResultadoPreCadastros fImportaPreCadastros(qv::db::Database& db, std::string_view conteudo, std::string_view arquivo,
                                           std::string_view codVenPasta, int64_t idUsuario) {
  ResultadoPreCadastros res;
  // Resolved once per file, then written as the inclusion user of every pre-registration.
  const std::string usuario = NomeUsuario(db, idUsuario);
  VendedoresDoArquivo vendedores(db, kSequenciasPreCadastro, arquivo, codVenPasta);
  ImportaArquivo(conteudo, {arquivo, "pré-cadastro", "idprecli", "Chegaram novos cadastros", codVenPasta}, res,
                 [&](const LeitorRegistro& r) {
                   const SequenciaVendedor seq = leSequencia(r, codVenPasta);
                   vendedores.anota(seq);
                   PreCadastroLido p = lePreCadastro(r, seq, arquivo);
                   p.log.idUser = vendedores.idUser(seq.codVen);
                   ChavesDoCliente chaves;
                   // chaves is cleared at the start of each run of the callback, so only the keys
                   // of the run that returns are logged.
                   res.clientes.push_back(EmTransacao(db, [&](Transaction& tx) {
                     chaves = {};
                     return gravaPreCadastro(tx, p, usuario, chaves);
                   }));
                   // Reached only when EmTransacao returns, so skips are logged only for a record
                   // that was written.
                   chaves.registraPuladas(NomeArquivoApp(codVenPasta, arquivo) + ", pré-cadastro " +
                                          std::to_string(seq.idRegistro));
                   return res.clientes.back().novo ? Gravado::Novo : Gravado::Reescrito;
                 });
  // The seller sequences noted record by record are stored once, after the last record.
  vendedores.gravaSequencias(res);
  return res;
}

}  // namespace qv::sync
