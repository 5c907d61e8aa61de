#pragma once
// Catalogue of the program's own database objects in the ERP database: the TMOBILE* tables,
// the columns added to ERP tables, the index, the access options, the counter row and the
// version stamp. Everything is data; the SQL statements and the two ordered plans (first
// setup and upgrade) are generated from it. Nothing here touches a database: an executor
// walks the plans (see Grupo for the rules it must follow).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::server {

// Version of these objects; stamped into GDIVERSOS.VERSAO_MOBILE by the upgrade.
inline constexpr int kVersaoMobile = 230501;
// The stored version as the upgrade's gates read it (first row; NULL reads as 0).
inline constexpr std::string_view kConsultaVersao = "SELECT COALESCE(VERSAO_MOBILE,0) AS VERSAO_MOBILE  FROM GDIVERSOS";

struct Coluna {
  std::string_view nome;
  std::string_view tipo;            // domain or SQL type, e.g. "DBOOLEAN", "VARCHAR(16)"
  std::string_view padrao = {};     // DEFAULT at creation, SQL literal; empty = none
  bool naoNulo = false;
  bool atualizacaoAdiciona = false;  // older tables receive it through the upgrade
  // DEFAULT when the upgrade adds the column, where it differs from `padrao`.
  std::string_view padraoNaAtualizacao = {};
};

struct ChavePrimaria {
  std::string_view nome;
  std::vector<std::string_view> colunas;
};

struct ChaveEstrangeira {
  std::string_view nome;
  std::vector<std::string_view> colunas;
  std::string_view tabelaReferida;
  std::vector<std::string_view> colunasReferidas;
  bool onDeleteCascade = false;
  bool onUpdateCascade = false;
};

struct ComentarioColuna {
  std::string_view coluna;
  std::string_view texto;
};

struct Tabela {
  std::string_view nome;
  std::vector<Coluna> colunas;
  ChavePrimaria chave;  // empty name: none
  std::vector<ChaveEstrangeira> estrangeiras;
  std::vector<ComentarioColuna> comentarios;

  const Coluna& coluna(std::string_view nomeColuna) const;  // throws std::out_of_range
  const ChaveEstrangeira& estrangeira(std::string_view nomeChave) const;
};

// Columns the program adds to one ERP table.
struct ColunasErp {
  std::string_view tabela;
  std::vector<Coluna> colunas;
};

struct Indice {
  std::string_view nome;
  std::string_view tabela;
  std::vector<std::string_view> colunas;
};

// A row of GOPCOESACESSO owned by the program.
struct OpcaoAcesso {
  std::string_view codigo;     // CODOPCAO
  std::string_view descricao;  // DESCRICAO
  int numero;                  // CODIGO
};
inline constexpr std::string_view kSistemaOpcoes = "E";
inline constexpr std::string_view kPaiOpcoes = "OPCPELLIO";
inline constexpr std::string_view kProprietarioPrograma = "P";
inline constexpr std::string_view kProprietarioUsuario = "U";

// The GAUTOINC row the upgrade keeps at zero.
struct ContadorAutoinc {
  std::string_view tabela;
  std::string_view campo;
  int valor;
  int codEmpresa;
};

// ---- the catalogue ------------------------------------------------------------------------

// The ten TMOBILE* tables, in the order the first setup creates them.
const std::vector<Tabela>& tabelasMobile();
const Tabela& tabelaMobile(std::string_view nome);  // throws std::out_of_range
// Columns added to TMOV, TMOVITENS, FCFO and GDIVERSOS.
const std::vector<ColunasErp>& colunasErp();
const Coluna& colunaErp(std::string_view tabela, std::string_view coluna);
const Indice& indiceIdMovMobile();
// In the order they are written: 469, 470, 472, 473, 474.
const std::vector<OpcaoAcesso>& opcoesAcesso();
const ContadorAutoinc& contadorFlex();
// Temporary copy table of the document-number series de-duplication.
const Tabela& tabelaSerieTemporaria();
// TMOBILE columns and key of older versions, dropped by the upgrade, in drop order.
struct ItemRetirado {
  std::string_view nome;
  bool restricao;  // a constraint rather than a column
};
const std::vector<ItemRetirado>& itensRetiradosTmobile();
// Tables of older versions dropped by the upgrade, in drop order.
const std::vector<std::string_view>& tabelasRetiradas();

// ---- statements -----------------------------------------------------------------------------

// How a column is added: as the first setup adds it, or as the upgrade does (its own DEFAULT).
enum class Forma { PrimeiraConfig, Atualizacao };
enum class ColunasDaAtualizacao { Incluir, Omitir };

std::string definicaoColuna(const Coluna& c, Forma forma = Forma::PrimeiraConfig);
std::string criaTabela(const Tabela& t, ColunasDaAtualizacao up = ColunasDaAtualizacao::Incluir);
std::string adicionaChavePrimaria(const Tabela& t);
std::string adicionaChaveEstrangeira(const Tabela& t, const ChaveEstrangeira& fk);
std::string comentaColuna(std::string_view tabela, const ComentarioColuna& c);
std::string criaIndice(const Indice& i);
std::string adicionaColunas(std::string_view tabela, const std::vector<const Coluna*>& colunas, Forma forma);
std::string adicionaColuna(std::string_view tabela, const Coluna& c, Forma forma);
std::string removeColuna(std::string_view tabela, std::string_view coluna);
std::string removeRestricao(std::string_view tabela, std::string_view restricao);
std::string removeTabela(std::string_view tabela);
std::string preencheNulos(std::string_view tabela, std::string_view coluna, std::string_view valor);
std::string gravaOpcaoAcesso(const OpcaoAcesso& o);
std::string removeOpcaoDoUsuario(const OpcaoAcesso& o);
std::string gravaContador(const ContadorAutoinc& c);
std::string atualizaVersao(int versao);
std::string insereVersao(int versao);
// SQL text literal: quoted, inner quotes doubled.
std::string literal(std::string_view texto);

// ---- plans ----------------------------------------------------------------------------------

// When a group runs. A group runs only when all of its conditions hold.
struct Condicao {
  enum class Tipo {
    VersaoNaFaixa,     // acimaDe < stored version (kConsultaVersao) <= ate; a row-less GDIVERSOS
                       // counts as 0, and a failing version query ends the plan (it reaches the user)
    TabelaAusente,     // `tabela` is not in RDB$RELATIONS
    TabelaVazia,       // `tabela` exists and has no row
    TabelaComLinhas,   // `tabela` exists and has at least one row
    ObjetosCompletos,  // the verifier finds every object of objetosEsperados(), keys and version aside
    RestricaoAusente,  // no constraint named `tabela` in RDB$RELATION_CONSTRAINTS
  };
  Tipo tipo;
  int acimaDe = 0;
  int ate = 0;
  std::string tabela;

  static Condicao versaoAte(int ate);
  static Condicao versaoEntre(int acimaDe, int ate);
  static Condicao tabelaAusente(std::string_view t) { return {Tipo::TabelaAusente, 0, 0, std::string(t)}; }
  static Condicao tabelaVazia(std::string_view t) { return {Tipo::TabelaVazia, 0, 0, std::string(t)}; }
  static Condicao tabelaComLinhas(std::string_view t) { return {Tipo::TabelaComLinhas, 0, 0, std::string(t)}; }
  static Condicao objetosCompletos() { return {Tipo::ObjetosCompletos, 0, 0, {}}; }
  static Condicao restricaoAusente(std::string_view nome) { return {Tipo::RestricaoAusente, 0, 0, std::string(nome)}; }
};

// A group of statements. The executor:
//  1. skips the group unless every condition holds;
//  2. runs `comandos` in order, each committed on its own (or all in one transaction when
//     `umaTransacao`); the first failure skips the rest of `comandos` (and rolls the
//     transaction back); the failure is ignored unless `falhaEncerra`, in which case the
//     plan ends there and the error reaches the user;
//  3. runs every statement of `limpeza`, whatever happened in 2, each error ignored;
//  4. when every statement of 2 and 3 succeeded, runs `seTudoCerto` (errors ignored).
// With `semDuplicatas`, the rows of that table that are identical in every column the table
// holds are first reduced to one, in the transaction of `comandos` (umaTransacao).
struct Grupo {
  std::vector<Condicao> condicoes;
  std::string semDuplicatas;
  std::vector<std::string> comandos;
  bool umaTransacao = false;
  bool falhaEncerra = false;
  std::vector<std::string> limpeza;
  std::vector<std::string> seTudoCerto;
};

using Plano = std::vector<Grupo>;

// First setup of a database that never had the program's objects.
Plano planoPrimeiraConfig();
// Upgrade of an older, incomplete or foreign set: version-gated steps, then every creation
// guarded, then every key still missing (each on its own), then the version stamp (once every
// table, column and row the program reads exists; a key the data prevents does not hold it back).
Plano planoAtualizacao();

// Deletes the rows of `tabela` that repeat an earlier row in every one of `colunas` (NULLs equal).
std::string removeDuplicatas(std::string_view tabela, const std::vector<std::string>& colunas);

// ---- what a verifier expects ----------------------------------------------------------------

struct RestricaoEsperada {
  std::string_view nome;
  std::string_view tabela;
  std::string_view tipo;  // "PRIMARY KEY" or "FOREIGN KEY", as RDB$RELATION_CONSTRAINTS says
};

struct ObjetosEsperados {
  std::vector<std::string_view> tabelas;
  std::vector<std::pair<std::string_view, std::string_view>> colunas;  // (table, column)
  std::vector<RestricaoEsperada> restricoes;
  std::vector<Indice> indices;
  std::vector<std::string_view> opcoesAcesso;  // CODOPCAO with SISTEMA 'E'
  std::optional<ContadorAutoinc> contador;
  std::optional<int> versao;  // GDIVERSOS.VERSAO_MOBILE of the first row
};

// Everything the catalogue defines, version included (reset `versao` to leave it out).
ObjetosEsperados objetosEsperados();
// The same without the primary and foreign keys: what must exist before the version is stamped.
ObjetosEsperados objetosSemChaves();

}  // namespace qv::server
