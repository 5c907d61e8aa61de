/*
 * Decides whether the program's objects in the database need a first setup or an upgrade, and asks
 * through a dialog whose tag tells ExecutaPelaTag which step to run. First setup is recognised by
 * a column of TMOV; the version is read from GDIVERSOS and compared with TuSM::VersaoMobile. Both
 * steps run a plan with executaPlano. The upgrade then checks the objects against the catalogue
 * and names keys that existing rows prevented, together with the table at fault.
 */
#include "server/AtualizaBD.h"

#include "server/Catalogo.h"
#include "server/ExecutorPlano.h"
#include "server/ServerModule.h"
#include "server/VerificaObjetos.h"

namespace qv::server {

using qv::ui::AlertType;
using qv::ui::SweetAlert;

namespace {

// Fields not set here, such as ShowCancelButton, keep whatever the dialog already had.
void mostra(SweetAlert& a, AlertType tipo, int tag, std::string titulo, std::string texto) {
  a.Type = tipo;
  a.Tag = tag;
  a.Title = std::move(titulo);
  a.Text = std::move(texto);
  a.Show();
}

// Reads the catalogue of columns; an empty result means that table has no such column.
bool colunaExiste(qv::db::Database& db, const char* tabela, const char* coluna) {
  return !db.query("select 1 from rdb$relation_fields where rdb$relation_fields.rdb$relation_name = :T "
                   "and rdb$relation_fields.rdb$field_name = :C",
                   {{"T", tabela}, {"C", coluna}})
              .empty();
}

// The stored version: the first row of GDIVERSOS, NULL or no row reading as 0.
int64_t versaoGravada(qv::db::Database& db) {
  const auto rows = db.query(kConsultaVersao);
  return rows.empty() ? 0 : rows[0][0].asIntOr(0);
}

// The configuration remembers that this program set the database up; a failure here changes
// nothing the user waits for.
void carimbaConfiguracao() {
  // Stamped only when the configuration has a row and a VERSAOBD column; any exception is
  // swallowed.
  try {
    auto& sm = UniServerModule();
    sm.ComConfig([](qv::db::MemTable& t) {
      if (t.rowCount() > 0 && t.findColumn("VERSAOBD")) t.set(0, "VERSAOBD", int64_t{TuSM::VersaoMobile});
    });
    sm.SalvaConfig();
  } catch (const std::exception&) {
  }
}

// Example: {"A","B","C"} gives "A, B, C"; an empty list gives "".
std::string junta(const std::vector<std::string>& itens) {
  std::string out;
  for (const auto& i : itens) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// A key left out, with the table whose rows prevent it.
std::string descreveChave(const std::string& nome) {
  // The first table whose primary key or foreign key has this name decides the wording; a name
  // found in no table comes back bare.
  for (const auto& t : tabelasMobile()) {
    const std::string tabela(t.nome);
    if (t.chave.nome == nome) return nome + " (registros repetidos em " + tabela + ")";
    for (const auto& fk : t.estrangeiras)
      if (fk.nome == nome)
        return nome + " (registros de " + tabela + " sem " + std::string(fk.tabelaReferida) + " correspondente)";
  }
  return nome;
}

// The keys of the catalogue that the database does not hold (its tables all exist by now).
std::vector<std::string> chavesFaltando(qv::db::Database& db) {
  const ObjetosEsperados todos = objetosEsperados();
  ObjetosEsperados chaves;
  // Only tables and constraints go into the set checked; with every table already present, what
  // comes back is the missing constraints.
  chaves.tabelas = todos.tabelas;
  chaves.restricoes = todos.restricoes;
  std::vector<std::string> descritas;
  for (const auto& nome : verificaObjetos(db, chaves)) descritas.push_back(descreveChave(nome));
  return descritas;
}

}  // namespace

bool PrimeiraConfigFeita(qv::db::Database& Conn) { return colunaExiste(Conn, "TMOV", "IDMOVMOBILE"); }

bool TAtualizaBD::VerificaBD(SweetAlert& Alert, qv::db::Database& Conn) {
  // Not connected: no dialog, and the caller goes on.
  if (!Conn.connected()) return false;
  if (!PrimeiraConfigFeita(Conn)) {
    mostra(Alert, AlertType::Warning, kTagPrimeiraConfig, "Atenção",
           "1º Configuração não efetuada, deseja configurar agora?");
    return true;
  }
  // Without the version column, the code falls through to the upgrade question.
  if (colunaExiste(Conn, "GDIVERSOS", "VERSAO_MOBILE")) {
    const int64_t versao = versaoGravada(Conn);
    if (versao == TuSM::VersaoMobile) return false;
    // The warning carries tag 0, so confirming it runs nothing. An older stored version, say 5
    // against 7, falls through to the upgrade question.
    if (versao > TuSM::VersaoMobile) {
      // A newer program owns these objects: an upgrade from here would take them back.
      mostra(Alert, AlertType::Warning, kTagNada, "Atenção",
             "O banco de dados está na versão " + std::to_string(versao) +
                 ", mais nova que a deste sistema. Atualize o sistema antes de continuar.");
      return true;
    }
  }
  mostra(Alert, AlertType::Info, kTagAtualizacao, "Atualização",
         "Seu banco de dados está desatualizado, deseja atualizá-lo?");
  return true;
}

void TAtualizaBD::PrimeiraConfig(SweetAlert& Alert, SweetAlert& Alert2, qv::db::Database& Conn) {
  // The failure is held so that the configuration is stamped before it is thrown.
  std::optional<qv::db::Error> falha;
  if (!Conn.connected()) {
    mostra(Alert, AlertType::Warning, kTagNada, "Conexão", "Banco de dados não conectado/configurado, verifique.");
  } else if (PrimeiraConfigFeita(Conn)) {
    mostra(Alert, AlertType::Info, kTagAtualizacao, "Atualização",
           "Seu banco de dados já foi configurado anteriormente, deseja atualizá-lo?");
  } else {
    // encerrado marks a plan that stopped on a failing statement; its error becomes the exception
    // thrown below.
    const ResultadoPlano r = executaPlano(Conn, planoPrimeiraConfig());
    if (r.encerrado) {
      falha = qv::db::Error(r.erro);
    } else {
      Alert.ShowCancelButton = false;
      mostra(Alert, AlertType::Success, kTagPrimeiraConfig, "1º Configuração", "Parabéns sua configuração foi efetuada!");
    }
  }
  // Runs on every path, including when not connected and when already configured.
  carimbaConfiguracao();
  if (falha) throw *falha;
}

void TAtualizaBD::AtualizaBanco(SweetAlert& Alert, SweetAlert& Alert2, qv::db::Database& Conn) {
  // The plan's result is not read; success is judged by the object check that follows.
  executaPlano(Conn, planoAtualizacao());
  // Keys aside: one that existing rows prevent is named, never holds the login back, and
  // nothing is deleted for it.
  const std::vector<std::string> faltando = verificaObjetos(Conn, objetosSemChaves());
  if (!faltando.empty()) {
    mostra(Alert2, AlertType::Error, kTagNada, "Atualização incompleta",
           "Não foi possível criar no banco de dados: " + junta(faltando) + ".");
    return;
  }
  std::string texto = "Banco de Dados atualizado com sucesso!";
  // Missing keys do not turn success into failure; they are only appended as a note.
  if (const auto chaves = chavesFaltando(Conn); !chaves.empty())
    texto += " Chaves não criadas por causa dos registros existentes, que foram mantidos: " + junta(chaves) + ".";
  mostra(Alert2, AlertType::Success, kTagNada, "Tudo certo!", texto);
}

void TAtualizaBD::ExecutaPelaTag(int tag, SweetAlert& Alert, SweetAlert& Alert2, qv::db::Database& Conn) {
  // Tag 0 and any other value run nothing.
  if (tag == kTagPrimeiraConfig) PrimeiraConfig(Alert, Alert2, Conn);
  else if (tag == kTagAtualizacao) AtualizaBanco(Alert, Alert2, Conn);
}

}  // namespace qv::server
