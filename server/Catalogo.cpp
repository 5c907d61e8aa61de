/*
 * Describes, as data, the mobile module's tables, the extra ERP columns, one index, the access
 * options and a counter. It renders them as Firebird SQL text (RDB$DB_KEY and UPDATE OR INSERT …
 * MATCHING are Firebird forms). It then assembles two ordered plans of statement groups:
 * planoPrimeiraConfig for a database being set up and planoAtualizacao for upgrading one. A Grupo
 * carries its statements together with conditions and fields such as falhaEncerra, umaTransacao,
 * limpeza, seTudoCerto and semDuplicatas, which the plan's runner reads; here they are only filled
 * in. Every lookup by name goes through procura, which throws std::out_of_range on an unknown
 * name, so a misspelt name fails while the plan is being built. objetosEsperados reads the same
 * catalogue to list what a finished database should hold.
 */
#include "server/Catalogo.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace qv::server {

namespace {

using Colunas = std::vector<Coluna>;

// Columns shared by several tables.
constexpr Coluna kCodEmpresa{"CODEMPRESA", "DCODEMPRESA"};
// Fields in order: name, type, default, NOT NULL, added by the upgrade, and the default used only
// by the upgrade.
constexpr Coluna kCodEmpresaNaoNulo{"CODEMPRESA", "DCODEMPRESA", {}, true};
constexpr Coluna kCodEmpresaPadrao1{"CODEMPRESA", "DCODEMPRESA", "1", true};
// CODFILIAL uses the plain SMALLINT type, while the company columns use the DCODEMPRESA domain.
constexpr Coluna kCodFilialPadrao1{"CODFILIAL", "SMALLINT", "1", true};
constexpr Coluna kCodVen{"CODVEN", "VARCHAR(16)", {}, true};

// A nullable DBOOLEAN column. Passing true as the third argument marks it as added by the upgrade,
// so criaTabela with ColunasDaAtualizacao::Omitir leaves it out.
Coluna flag(std::string_view nome, std::string_view padrao = {}, bool up = false) {
  return {nome, "DBOOLEAN", padrao, false, up};
}
// padraoNaAtualizacao replaces padrao only in Forma::Atualizacao. For example, SEQPEDIDO is
// created with no DEFAULT but is added by the upgrade as "SEQPEDIDO INTEGER DEFAULT 0".
Coluna up(std::string_view nome, std::string_view tipo, std::string_view padrao = {},
          std::string_view padraoNaAtualizacao = {}) {
  return {nome, tipo, padrao, false, true, padraoNaAtualizacao};
}

// Link tables all point back to the seller through (CODVEN, CODEMPRESA).
ChaveEstrangeira paraVendedor(std::string_view nome, std::string_view tabela, std::string_view coluna,
                              bool onDelete, bool onUpdate) {
  // The referenced columns are always CODVEN and CODEMPRESA, even when the local column has
  // another name, as with CODVEN_SUPERVISOR. The two flags become ON DELETE CASCADE and ON UPDATE
  // CASCADE.
  return {nome, {coluna, "CODEMPRESA"}, tabela, {"CODVEN", "CODEMPRESA"}, onDelete, onUpdate};
}

// Holds one settings row per (CODVEN, CODEMPRESA). Its FK_TMOBILECODCONCEITO uses CODCONCEITO,
// which is one of the columns the upgrade adds.
Tabela tmobile() {
  return {"TMOBILE",
          Colunas{kCodEmpresa,
                  kCodVen,
                  {"DESCRICAO", "VARCHAR(60)"},
                  {"QTDHISTVENDA", "INTEGER"},
                  {"QTDHISTFINANC", "INTEGER"},
                  {"VERIFPARCVENC", "VARCHAR(1)"},
                  {"VERIFLIMITECRED", "VARCHAR(1)"},
                  flag("PRECO1", "'T'"),
                  flag("PRECO2", "'F'"),
                  flag("PRECO3", "'F'"),
                  flag("PRECO4", "'F'"),
                  flag("PRECO5", "'F'"),
                  {"SALDO", "VARCHAR(10)"},
                  flag("PRODSEMSALDO", "'T'"),
                  flag("EXPORTAIMAGEM", "'F'"),
                  flag("HABTABELAPRECO", "'F'"),
                  flag("HABFLEX"),
                  flag("HABREGRAPRECO", {}, true),
                  {"OBSERVACAO", "VARCHAR(100)"},
                  {"PERCCOMISSAO", "DNUMERO2"},
                  {"DATAULTEXPORT", "TIMESTAMP"},
                  {"DATAULTIMPORT", "TIMESTAMP"},
                  up("SEQPEDIDO", "INTEGER", {}, "0"),
                  up("SEQARQUIVO", "INTEGER", {}, "0"),
                  up("SEQPRECLI", "INTEGER", "0"),
                  up("SEQARQPRECLI", "INTEGER", "0"),
                  {"EMAIL", "VARCHAR(80)"},
                  flag("ZERASALDOFLEX"),
                  {"PERIODOFLEX", "VARCHAR(1)"},
                  {"VERSAOMOBILE", "VARCHAR(10)"},
                  {"SALDOFLEX", "DNUMERO2"},
                  flag("ATIVO"),
                  {"HABALTPRECO", "VARCHAR(1)"},
                  {"PERCVARPRECOA", "DNUMERO2"},
                  {"PERCVARPRECOB", "DNUMERO2"},
                  {"PRECOPADRAO", "VARCHAR(1)"},
                  {"EXPORTACLIENTE", "VARCHAR(1)"},
                  {"USER_UID", "VARCHAR(60)"},
                  {"EMAILSENHA", "VARCHAR(60)"},
                  up("CODCONCEITO", "VARCHAR(5)"),
                  up("DESCONTOMAX", "DNUMERO2"),
                  flag("DESCONTOMAXCLIENTE", {}, true),
                  flag("HABILITAIMAGEM", {}, true),
                  flag("SUPERVISOR", {}, true),
                  flag("HABDESCCONDPGTO", {}, true),
                  flag("HABREPRESENTANTE", {}, true)},
          {"PKTMOBILE", {"CODVEN", "CODEMPRESA"}},
          {paraVendedor("FK_TMOBILE_1", "TVENDEDOR", "CODVEN", false, false),
           {"FK_TMOBILECODCONCEITO", {"CODCONCEITO", "CODEMPRESA"}, "FCONCEITOS", {"CODCONCEITO", "CODEMPRESA"}}},
          {}};
}

// The single column comment here is emitted both by restricoesDaTabela and by the seTudoCerto list
// of adicionaParametrosRecibo.
Tabela tmobileFilial() {
  return {"TMOBILEFILIAL",
          Colunas{kCodEmpresaPadrao1,
                  kCodFilialPadrao1,
                  kCodVen,
                  {"CODLOC", "VARCHAR(15)", {}, true},
                  flag("PARAM_IMP_CNPJ", "'F'", true),
                  flag("PARAM_IMP_RAZAO", "'F'", true),
                  up("TEXTO_PERSON", "VARCHAR(100)", "''"),
                  up("OPC_CABECALHO", "INTEGER", "1")},
          {"PK_TMOBILEFILIAL", {"CODEMPRESA", "CODFILIAL", "CODVEN", "CODLOC"}},
          {paraVendedor("FK_TMOBILEFILIAL_1", "TMOBILE", "CODVEN", true, true),
           {"FK_TMOBILEFILIAL_2", {"CODLOC", "CODFILIAL", "CODEMPRESA"}, "TLOCALEST",
            {"CODLOC", "CODFILIAL", "CODEMPRESA"}, true, true}},
          {{"OPC_CABECALHO", "0 - RAZAO SOCIAL / 1 - NOME FANTASIA / 2 - PERSONALIZADO"}}};
}

// Both keys point to TVENDEDOR, one for the supervisor and one for the supervised seller, each
// paired with CODEMPRESA.
Tabela tmobileSupervisor() {
  return {"TMOBILESUPERVISOR",
          Colunas{kCodEmpresaPadrao1, kCodFilialPadrao1, {"CODVEN_SUPERVISOR", "VARCHAR(16)", {}, true}, kCodVen},
          {"PK_TMOBILESUPERVISOR", {"CODEMPRESA", "CODFILIAL", "CODVEN_SUPERVISOR", "CODVEN"}},
          {paraVendedor("FK_TMOBILESUPERVISOR_1", "TVENDEDOR", "CODVEN", false, false),
           paraVendedor("FK_TMOBILESUPERVISOR_2", "TVENDEDOR", "CODVEN_SUPERVISOR", false, false)},
          {}};
}

// Has no foreign keys. ARQUIVO is marked as added by the upgrade, so adicionaTabelaPedido creates
// the table without it and kAdicionaArquivoPedido adds it later.
Tabela tmobilePedido() {
  return {"TMOBILEPEDIDO",
          Colunas{kCodEmpresaNaoNulo,
                  {"SEQUENCIALMOB", "INTEGER", {}, true},
                  {"SEQUENCIALZYN", "VARCHAR(30)", {}, true},
                  {"TABELADESTINO", "VARCHAR(10)", {}, true},
                  {"CODFILIAL", "SMALLINT"},
                  {"CODVEN", "VARCHAR(16)"},
                  {"DATAEMISSAO", "TIMESTAMP"},
                  {"DATARECEBIMENTO", "TIMESTAMP"},
                  {"DATAALTERACAO", "TIMESTAMP"},
                  {"DATAFINALIZACAO", "TIMESTAMP"},
                  {"DATAENVIO", "TIMESTAMP"},
                  {"LATITUDE", "DOUBLE PRECISION"},
                  {"LONGITUDE", "DOUBLE PRECISION"},
                  {"IDUSER", "VARCHAR(60)"},
                  {"VERSAOMOBILE", "VARCHAR(10)"},
                  {"KEY", "VARCHAR(60)"},
                  {"DISTANCEGOOGLE", "VARCHAR(60)"},
                  {"TEMPOESTIMADO", "TIME"},
                  up("ARQUIVO", "VARCHAR(60)")},
          {"PK_TMOBILEPEDIDO", {"SEQUENCIALMOB", "SEQUENCIALZYN", "TABELADESTINO", "CODEMPRESA"}},
          {},
          {}};
}

// Deleting the TMOBILE row cascades to these rows; updates do not cascade.
Tabela tmobileFcfoTipo() {
  return {"TMOBILEFCFOTIPO",
          Colunas{kCodEmpresaNaoNulo, kCodVen, {"CODTIPOCFO", "VARCHAR(10)", {}, true}},
          {"PK_TMOBILEFCFOTIPO", {"CODVEN", "CODEMPRESA", "CODTIPOCFO"}},
          {paraVendedor("FK_TMOBILEFCFOTIPO_1", "TMOBILE", "CODVEN", true, false),
           {"FK_TMOBILEFCFOTIPO_2", {"CODTIPOCFO", "CODEMPRESA"}, "FTIPOCFO", {"CODTIPOCFO", "CODEMPRESA"}}},
          {}};
}

// CODEMPRESA here is a plain INTEGER rather than the DCODEMPRESA domain. ORDEM is NOT NULL with a
// default of 0.
Tabela tmobileTipoMov() {
  return {"TMOBILETIPOMOV",
          Colunas{{"CODEMPRESA", "INTEGER", {}, true},
                  kCodVen,
                  {"CODTMV", "VARCHAR(10)", {}, true},
                  {"TIPOMOV", "VARCHAR(1)", "'P'"},
                  {"ORDEM", "INTEGER", "0", true}},
          {"PK_TMOBILETIPOMOV", {"CODVEN", "CODEMPRESA", "CODTMV"}},
          {paraVendedor("FK_TMOBILETIPOMOV_1", "TVENDEDOR", "CODVEN", true, true),
           {"FK_TMOBILETIPOMOV_2", {"CODTMV", "CODEMPRESA"}, "TTIPOMOV", {"CODTIPOMOV", "CODEMPRESA"}, true, true}},
          {}};
}

// Only updates to the seller cascade here; deletes do not.
Tabela tmobileTabPreco() {
  return {"TMOBILETABPRECO",
          Colunas{kCodEmpresaNaoNulo,
                  {"CODFILIAL", "INTEGER"},
                  kCodVen,
                  {"DATACADASTRO", "TIMESTAMP"},
                  {"CODTABPRECO", "INTEGER", {}, true},
                  flag("ATIVO")},
          {"PK_TMOBILETABPRECO", {"CODEMPRESA", "CODVEN", "CODTABPRECO"}},
          {paraVendedor("FK_TMOBILETABPRECO_1", "TVENDEDOR", "CODVEN", false, true),
           {"FK_TMOBILETABPRECO_2", {"CODTABPRECO", "CODEMPRESA"}, "TTABPRECO", {"CODTABPRECO", "CODEMPRESA"}}},
          {}};
}

// The region key comes first in both the primary key and the foreign keys.
Tabela tmobileRegiao() {
  return {"TMOBILEREGIAO",
          Colunas{kCodEmpresaNaoNulo, kCodVen, {"CODREGIAO", "INTEGER", {}, true}, {"DESCRICAO", "VARCHAR(60)"}},
          {"PK_TMOBILEREGIAO", {"CODREGIAO", "CODEMPRESA", "CODVEN"}},
          {{"FK_TMOBILEREGIAO_1", {"CODREGIAO", "CODEMPRESA"}, "FREGIAOENTREGA", {"CODREGIAO", "CODEMPRESA"}, false, true},
           paraVendedor("FK_TMOBILEREGIAO_2", "TMOBILE", "CODVEN", false, true)},
          {}};
}

// TMOBILERELPRODUTO and TMOBILEREL share their columns and the shape of their keys.
Tabela tabelaDeRelacao(std::string_view nome, std::string_view pk, std::string_view fk) {
  // The two tables differ only in their table, primary-key and foreign-key names.
  return {nome,
          Colunas{kCodEmpresaNaoNulo,
                  {"CODIGOREL", "VARCHAR(20)", {}, true},
                  kCodVen,
                  {"TABELARELACIONADA", "VARCHAR(30)", {}, true}},
          {pk, {"CODIGOREL", "CODVEN", "CODEMPRESA", "TABELARELACIONADA"}},
          {paraVendedor(fk, "TMOBILE", "CODVEN", false, false)},
          {}};
}

// A linear search that returns a reference into itens. In this file every vector passed is static
// or belongs to a static Tabela, so the reference stays valid. A miss throws "catalogo: <name>
// desconhecido".
template <class T, class Pred>
const T& procura(const std::vector<T>& itens, Pred pred, std::string_view oQue) {
  auto it = std::find_if(itens.begin(), itens.end(), pred);
  if (it == itens.end()) throw std::out_of_range("catalogo: " + std::string(oQue) + " desconhecido");
  return *it;
}

// Joins the names with ", ", e.g. {"CODVEN", "CODEMPRESA"} becomes "CODVEN, CODEMPRESA".
std::string listaColunas(const std::vector<std::string_view>& colunas) {
  std::string s;
  for (auto c : colunas) {
    if (!s.empty()) s += ", ";
    s += c;
  }
  return s;
}

}  // namespace

// ---- catalogue ------------------------------------------------------------------------------

const Coluna& Tabela::coluna(std::string_view nomeColuna) const {
  // Matching is exact and case-sensitive; an unknown column throws out_of_range.
  return procura(colunas, [&](const Coluna& c) { return c.nome == nomeColuna; }, nomeColuna);
}

// An unknown key name throws out_of_range.
const ChaveEstrangeira& Tabela::estrangeira(std::string_view nomeChave) const {
  return procura(estrangeiras, [&](const ChaveEstrangeira& f) { return f.nome == nomeChave; }, nomeChave);
}

const std::vector<Tabela>& tabelasMobile() {
  // The order of this list is the creation order of planoPrimeiraConfig, where each table's keys
  // follow it directly. Tables whose keys point to TMOBILE must therefore come after TMOBILE.
  static const std::vector<Tabela> tabelas{
      tmobile(),         tmobileFilial(),   tmobileSupervisor(), tmobilePedido(), tmobileFcfoTipo(),
      tmobileTipoMov(),  tmobileTabPreco(), tmobileRegiao(),
      tabelaDeRelacao("TMOBILERELPRODUTO", "PK_TMOBILERELPRODUTO", "FK_TMOBILERELPRODUTO_1"),
      tabelaDeRelacao("TMOBILEREL", "PK_TMOBILEREL", "FK_TMOBILEREL_1")};
  return tabelas;
}

const Tabela& tabelaMobile(std::string_view nome) {
  return procura(tabelasMobile(), [&](const Tabela& t) { return t.nome == nome; }, nome);
}

// Lists the columns per ERP table. colunaErp finds the table first and then the column.
const std::vector<ColunasErp>& colunasErp() {
  // Every one of them is also added by the upgrade, some with a DEFAULT of their own.
  static const std::vector<ColunasErp> colunas{
      {"TMOV",
       {up("IDMOVMOBILE", "INTEGER", {}, "0"),
        up("LATITUDE", "DOUBLE PRECISION", {}, "0"),
        up("LONGITUDE", "DOUBLE PRECISION", {}, "0"),
        up("VALORTOTALFLEX", "DNUMERO4"),
        up("CONTAFLEX", "INTEGER")}},
      {"TMOVITENS", {up("VALORCONSUMOFLEX", "DNUMERO4")}},
      {"FCFO",
       {up("IDPRECLI", "INTEGER", "0"),
        up("STATUSPRECADASTRO", "VARCHAR(1)"),
        up("LATITUDE", "DOUBLE PRECISION", {}, "0"),
        up("LONGITUDE", "DOUBLE PRECISION", {}, "0")}},
      {"GDIVERSOS", {up("VERSAO_MOBILE", "INTEGER", "1")}}};
  return colunas;
}

// Throws naming whichever is unknown, the table or the column.
const Coluna& colunaErp(std::string_view tabela, std::string_view coluna) {
  const auto& t = procura(colunasErp(), [&](const ColunasErp& c) { return c.tabela == tabela; }, tabela);
  return procura(t.colunas, [&](const Coluna& c) { return c.nome == coluna; }, coluna);
}

// Its columns are CODVEN1, IDMOVMOBILE and CODEMPRESA on TMOV. The same Indice feeds criaIndice
// and objetosEsperados.
const Indice& indiceIdMovMobile() {
  static const Indice indice{"TMOV_IDMOVMOBILE", "TMOV", {"CODVEN1", "IDMOVMOBILE", "CODEMPRESA"}};
  return indice;
}

// The number of each option is written unquoted into GOPCOESACESSO.CODIGO by gravaOpcaoAcesso.
const std::vector<OpcaoAcesso>& opcoesAcesso() {
  static const std::vector<OpcaoAcesso> opcoes{
      {"VANTRI_ACESSO", "Acesso Plataforma RT", 469},
      {"VANTRI_ENVCARGA", "Sincronizar Envio", 470},
      {"VANTRI_RECCARGA", "Sincronizar Recebimento", 472},
      {"VANTRI_INCALTVEND", "Inclusão e Alteração de Vendedores", 473},
      {"VANTRI_PRECADASTRO", "Permissão para Efetivar Pré Cadastro", 474}};
  return opcoes;
}

const ContadorAutoinc& contadorFlex() {
  // The fields are table, field, value 0 and company 1, as gravaContador writes them.
  static const ContadorAutoinc contador{"TMOBILEFLEX", "ID", 0, 1};
  return contador;
}

const Tabela& tabelaSerieTemporaria() {
  // Has no key and no foreign keys. It only stages the de-duplicated series during the gated
  // upgrade step.
  static const Tabela tabela{"TNUMSERIEFILIALTEMP",
                             Colunas{kCodEmpresa,
                                     {"SERIE", "VARCHAR(3)", {}, true},
                                     {"CODFILIAL", "SMALLINT", {}, true},
                                     {"NUMERO", "INTEGER", "0"},
                                     {"MODELODOCUMENTO", "VARCHAR(2)"}},
                             {},
                             {},
                             {}};
  return tabela;
}

const std::vector<ItemRetirado>& itensRetiradosTmobile() {
  // restricao picks DROP CONSTRAINT over DROP. FK_TMOBILE_2 is the only constraint in this list.
  static const std::vector<ItemRetirado> itens{
      {"CODTMVORC", false},    {"CODTMVVEN", false},       {"CODTMVBON", false},
      {"CODTMVDEV", false},    {"HABGRADEPROD", false},    {"FK_TMOBILE_2", true},
      {"CONDPGTODEFAULT", false}, {"CODLOC", false},       {"CODFILIAL", false}};
  return itens;
}

const std::vector<std::string_view>& tabelasRetiradas() {
  // TMOBILEFLEXEXT refers to TMOBILEFLEX, so it goes first.
  static const std::vector<std::string_view> tabelas{"TMOBILEFLEXEXT", "TMOBILEFLEX"};
  return tabelas;
}

// ---- statements -----------------------------------------------------------------------------

std::string literal(std::string_view texto) {
  // Doubles each single quote, e.g. O'Brien becomes 'O''Brien'.
  std::string s = "'";
  for (char ch : texto) {
    if (ch == '\'') s += '\'';
    s += ch;
  }
  return s + "'";
}

// NOT NULL always follows DEFAULT. An empty chosen default adds no DEFAULT clause.
std::string definicaoColuna(const Coluna& c, Forma forma) {
  std::string s = std::string(c.nome) + " " + std::string(c.tipo);
  std::string_view padrao = c.padrao;
  if (forma == Forma::Atualizacao && !c.padraoNaAtualizacao.empty()) padrao = c.padraoNaAtualizacao;
  if (!padrao.empty()) s += " DEFAULT " + std::string(padrao);
  if (c.naoNulo) s += " NOT NULL";
  return s;
}

// primeira places the separator before every column except the first one kept, so a skipped column
// never leaves a stray comma.
std::string criaTabela(const Tabela& t, ColunasDaAtualizacao up) {
  std::string s = "CREATE TABLE " + std::string(t.nome) + " (";
  bool primeira = true;
  for (const auto& c : t.colunas) {
    if (up == ColunasDaAtualizacao::Omitir && c.atualizacaoAdiciona) continue;
    s += primeira ? "\n  " : ",\n  ";
    s += definicaoColuna(c);
    primeira = false;
  }
  return s + "\n)";
}

std::string adicionaChavePrimaria(const Tabela& t) {
  return "ALTER TABLE " + std::string(t.nome) + " ADD CONSTRAINT " + std::string(t.chave.nome) +
         " PRIMARY KEY (" + listaColunas(t.chave.colunas) + ")";
}

// The CASCADE clauses are added in the order ON DELETE, then ON UPDATE.
std::string adicionaChaveEstrangeira(const Tabela& t, const ChaveEstrangeira& fk) {
  std::string s = "ALTER TABLE " + std::string(t.nome) + " ADD CONSTRAINT " + std::string(fk.nome) +
                  " FOREIGN KEY (" + listaColunas(fk.colunas) + ") REFERENCES " +
                  std::string(fk.tabelaReferida) + " (" + listaColunas(fk.colunasReferidas) + ")";
  if (fk.onDeleteCascade) s += " ON DELETE CASCADE";
  if (fk.onUpdateCascade) s += " ON UPDATE CASCADE";
  return s;
}

// The text goes through literal, so quotes inside a comment cannot end the string.
std::string comentaColuna(std::string_view tabela, const ComentarioColuna& c) {
  return "COMMENT ON COLUMN " + std::string(tabela) + "." + std::string(c.coluna) + " IS " + literal(c.texto);
}

std::string criaIndice(const Indice& i) {
  return "CREATE INDEX " + std::string(i.nome) + " ON " + std::string(i.tabela) + " (" +
         listaColunas(i.colunas) + ")";
}

// Builds a single ALTER with several ADD clauses. For example, FCFO with LATITUDE and LONGITUDE in
// Atualizacao form gives "ALTER TABLE FCFO ADD LATITUDE DOUBLE PRECISION DEFAULT 0, ADD LONGITUDE
// DOUBLE PRECISION DEFAULT 0".
std::string adicionaColunas(std::string_view tabela, const std::vector<const Coluna*>& colunas, Forma forma) {
  std::string s = "ALTER TABLE " + std::string(tabela);
  const char* separador = " ";
  for (const Coluna* c : colunas) {
    s += separador;
    s += "ADD " + definicaoColuna(*c, forma);
    separador = ", ";
  }
  return s;
}

std::string adicionaColuna(std::string_view tabela, const Coluna& c, Forma forma) {
  return adicionaColunas(tabela, {&c}, forma);
}

std::string removeColuna(std::string_view tabela, std::string_view coluna) {
  return "ALTER TABLE " + std::string(tabela) + " DROP " + std::string(coluna);
}

std::string removeRestricao(std::string_view tabela, std::string_view restricao) {
  return "ALTER TABLE " + std::string(tabela) + " DROP CONSTRAINT " + std::string(restricao);
}

std::string removeTabela(std::string_view tabela) { return "DROP TABLE " + std::string(tabela); }

// valor is inserted raw, so callers pass SQL text such as "'F'" or "0".
std::string preencheNulos(std::string_view tabela, std::string_view coluna, std::string_view valor) {
  const std::string c(coluna);
  return "UPDATE " + std::string(tabela) + " SET " + c + " = " + std::string(valor) + " WHERE " + c + " IS NULL";
}

// With no MATCHING clause, Firebird matches the row by the primary key of GOPCOESACESSO.
std::string gravaOpcaoAcesso(const OpcaoAcesso& o) {
  return "UPDATE OR INSERT INTO GOPCOESACESSO (SISTEMA, CODOPCAO, CODPAI, DESCRICAO, CODIGO, PROPRIETARIO) VALUES (" +
         literal(kSistemaOpcoes) + ", " + literal(o.codigo) + ", " + literal(kPaiOpcoes) + ", " +
         literal(o.descricao) + ", " + std::to_string(o.numero) + ", " + literal(kProprietarioPrograma) + ")";
}

// Deletes only the rows owned by kProprietarioUsuario for each code; rows owned by
// kProprietarioPrograma stay.
std::string removeOpcaoDoUsuario(const OpcaoAcesso& o) {
  return "DELETE FROM GOPCOESACESSO WHERE SISTEMA = " + literal(kSistemaOpcoes) + " AND CODOPCAO = " +
         literal(o.codigo) + " AND PROPRIETARIO = " + literal(kProprietarioUsuario);
}

// Matches on (TABELA, CAMPO, CODEMPRESA). For contadorFlex, an existing row's VALOR is set back to
// 0.
std::string gravaContador(const ContadorAutoinc& c) {
  return "UPDATE OR INSERT INTO GAUTOINC (TABELA, CAMPO, VALOR, CODEMPRESA) VALUES (" + literal(c.tabela) + ", " +
         literal(c.campo) + ", " + std::to_string(c.valor) + ", " + std::to_string(c.codEmpresa) +
         ") MATCHING(TABELA, CAMPO, CODEMPRESA)";
}

// Keeps, among rows equal on every given column, the one with the lowest RDB$DB_KEY. IS NOT
// DISTINCT FROM treats two NULLs as equal. Names are double-quoted with inner quotes doubled, so
// they match exactly as written. An empty column list leaves only one row in the table.
std::string removeDuplicatas(std::string_view tabela, const std::vector<std::string>& colunas) {
  const std::string t(tabela);
  std::string sql = "DELETE FROM " + t + " D WHERE EXISTS (SELECT 1 FROM " + t +
                    " K WHERE K.RDB$DB_KEY < D.RDB$DB_KEY";
  for (const auto& c : colunas) {
    std::string nome = "\"";
    for (char ch : c) nome += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    nome += '"';
    sql += " AND K." + nome + " IS NOT DISTINCT FROM D." + nome;
  }
  return sql + ")";
}

// Has no WHERE clause, so every GDIVERSOS row gets the version. carimbaVersao uses this only when
// the table has rows.
std::string atualizaVersao(int versao) {
  return "UPDATE GDIVERSOS SET VERSAO_MOBILE = " + std::to_string(versao);
}

std::string insereVersao(int versao) {
  return "INSERT INTO GDIVERSOS(VERSAO_MOBILE) VALUES (" + std::to_string(versao) + ")";
}

// ---- plans ----------------------------------------------------------------------------------

Condicao Condicao::versaoAte(int ate) { return versaoEntre(std::numeric_limits<int>::min(), ate); }
// versaoAte uses INT_MIN as the lower bound. The bounds are checked wherever the runner evaluates
// VersaoNaFaixa.
Condicao Condicao::versaoEntre(int acimaDe, int ate) { return {Tipo::VersaoNaFaixa, acimaDe, ate, {}}; }

namespace {

// Statement texts kept exactly as the system has always issued them (blanks included).
constexpr std::string_view kAdicionaParametrosRecibo =
    "ALTER TABLE TMOBILEFILIAL ADD PARAM_IMP_CNPJ DBOOLEAN DEFAULT 'F', ADD PARAM_IMP_RAZAO DBOOLEAN DEFAULT 'F', "
    "ADD TEXTO_PERSON  VARCHAR(100) DEFAULT '', ADD OPC_CABECALHO  INTEGER DEFAULT 1 ";
// Only the CNPJ column is tested, and all three columns are filled on the rows it selects.
constexpr std::string_view kPreencheParametrosRecibo =
    "UPDATE TMOBILEFILIAL SET PARAM_IMP_CNPJ = 'F', PARAM_IMP_RAZAO = 'F', OPC_CABECALHO = 1 "
    "WHERE PARAM_IMP_CNPJ IS NULL";
// The doubled blank is part of the fixed text.
constexpr std::string_view kAdicionaArquivoPedido = "ALTER TABLE TMOBILEPEDIDO ADD ARQUIVO  VARCHAR(60) ";
// Any SALDO longer than one character becomes '1', so it fits in VARCHAR(1)-style values.
constexpr std::string_view kEncurtaSaldo = "UPDATE TMOBILE SET SALDO = '1' WHERE CHAR_LENGTH(SALDO) > 1";

// Document-number series de-duplication: keep the highest number per company, series, branch
// and model.
constexpr std::string_view kCopiaSeriesParaTemporaria =
    "INSERT INTO TNUMSERIEFILIALTEMP(CODEMPRESA, SERIE, CODFILIAL, MODELODOCUMENTO, NUMERO) SELECT NS.CODEMPRESA, "
    "NS.SERIE, NS.CODFILIAL, NS.MODELODOCUMENTO, MAX(NUMERO) NUMERO FROM TNUMSERIEFILIAL NS GROUP BY 1, 2, 3, 4;";
// Runs between the copy to the temporary table and the copy back, in the same group.
constexpr std::string_view kApagaSeries = "DELETE FROM TNUMSERIEFILIAL";
// Takes the maximum again, this time from the temporary table, so each (company, series, branch,
// model) returns as a single row.
constexpr std::string_view kDevolveSeries =
    "INSERT INTO TNUMSERIEFILIAL(CODEMPRESA, SERIE, CODFILIAL, MODELODOCUMENTO, NUMERO) SELECT NS.CODEMPRESA, "
    "NS.SERIE, NS.CODFILIAL, NS.MODELODOCUMENTO, MAX(NUMERO) NUMERO FROM TNUMSERIEFILIALTEMP NS GROUP BY 1, 2, 3, 4;";

// Unit prices of the items of imported orders: branch-1 price sheet when above 0, else the
// product's unit cost, else 0.
constexpr std::string_view kPreencheValorUnitario =
    "UPDATE TMOVITENS MI  SET MI.VALORUNITARIO = (SELECT IIF(COALESCE(TP.PRECOUNITARIO, 0) > 0, TP.PRECOUNITARIO, "
    "COALESCE(P.CUSTOUNITARIO, 0))  FROM TPRODUTO P  LEFT OUTER JOIN TPLANILHAPRECO TP ON TP.CODEMPRESA = "
    "P.CODEMPRESA AND TP.CODPRD = P.CODPRD AND COALESCE(TP.CODFILIAL, 1) = 1  WHERE  P.CODEMPRESA = MI.CODEMPRESA  "
    "AND P.CODPRD = MI.CODPRD)  WHERE  MI.CODEMPRESA = 1  AND MI.IDMOV IN (SELECT M.IDMOV  FROM TMOV M  WHERE  "
    "M.CODEMPRESA = MI.CODEMPRESA  AND M.IDMOVMOBILE IS NOT NULL)";

// Versions up to which the gated upgrade steps apply.
constexpr int kVersaoSeriesDuplicadas = 122011;
// Used as the upper bound of kPreencheValorUnitario's range; the lower bound is
// kVersaoSeriesDuplicadas.
constexpr int kVersaoSemValorUnitario = 122012;
// Databases up to this version lose their TMOBILEFLEX counter row, which gravaContador writes
// again later in the upgrade.
constexpr int kVersaoComContadorFlex = 210601;
// Databases up to this version drop the two receipt columns from TMOBILE.
constexpr int kVersaoReciboNoVendedor = 220601;

// Fields not set here keep the defaults of Grupo's own definition.
Grupo grupo(std::vector<std::string> comandos, std::vector<Condicao> condicoes = {}) {
  Grupo g;
  g.comandos = std::move(comandos);
  g.condicoes = std::move(condicoes);
  return g;
}

// Puts each statement in a group of its own, so each is handled apart from the others.
void adicionaGrupos(Plano& plano, const std::vector<std::string>& comandos) {
  for (const auto& c : comandos) plano.push_back(grupo({c}));
}

void acrescenta(std::vector<std::string>& destino, const std::vector<std::string>& origem) {
  destino.insert(destino.end(), origem.begin(), origem.end());
}

// Keys, foreign keys and column comments of a table, in creation order.
std::vector<std::string> restricoesDaTabela(const Tabela& t) {
  // The primary key comes before the foreign keys, and comments come last. A table with an empty
  // key name gets no PRIMARY KEY.
  std::vector<std::string> s;
  if (!t.chave.nome.empty()) s.push_back(adicionaChavePrimaria(t));
  for (const auto& fk : t.estrangeiras) s.push_back(adicionaChaveEstrangeira(t, fk));
  for (const auto& c : t.comentarios) s.push_back(comentaColuna(t.nome, c));
  return s;
}

std::vector<std::string> objetosDaTabela(const Tabela& t) {
  // The CREATE comes first, because the ALTERs that follow need the table.
  std::vector<std::string> s{criaTabela(t)};
  acrescenta(s, restricoesDaTabela(t));
  return s;
}

// Stores pointers into the static colunasErp list, which lives for the whole program.
std::string adicionaColunasErp(std::string_view tabela, std::vector<std::string_view> nomes, Forma forma) {
  std::vector<const Coluna*> colunas;
  for (auto n : nomes) colunas.push_back(&colunaErp(tabela, n));
  return adicionaColunas(tabela, colunas, forma);
}

std::string adicionaColunaErp(std::string_view tabela, std::string_view nome, Forma forma) {
  return adicionaColunasErp(tabela, {nome}, forma);
}

// FCFO columns, each statement guarded on its own; both setups begin with this form.
void adicionaColunasFcfo(Plano& plano) {
  // Here LATITUDE and LONGITUDE share one statement, while adicionaColunasFcfoAtualizacao splits
  // them.
  adicionaGrupos(plano, {adicionaColunaErp("FCFO", "IDPRECLI", Forma::PrimeiraConfig),
                         adicionaColunaErp("FCFO", "STATUSPRECADASTRO", Forma::PrimeiraConfig),
                         adicionaColunasErp("FCFO", {"LATITUDE", "LONGITUDE"}, Forma::PrimeiraConfig)});
}

std::string adicionaVersaoMobile() { return adicionaColunaErp("GDIVERSOS", "VERSAO_MOBILE", Forma::PrimeiraConfig); }
std::string adicionaColunasFlexTmov() {
  return adicionaColunasErp("TMOV", {"VALORTOTALFLEX", "CONTAFLEX"}, Forma::PrimeiraConfig);
}
std::string adicionaColunaFlexItens() {
  return adicionaColunaErp("TMOVITENS", "VALORCONSUMOFLEX", Forma::PrimeiraConfig);
}

std::vector<std::string> gravaOpcoesAcesso() {
  std::vector<std::string> s;
  for (const auto& o : opcoesAcesso()) s.push_back(gravaOpcaoAcesso(o));
  return s;
}

// An upgrade column group on TMOBILE: the addition, then (when given) NULLs set to `valorNulos`.
Grupo grupoColunaTmobile(std::string_view coluna, std::string_view valorNulos = {}) {
  // Uses the Atualizacao form, so the upgrade-only defaults apply, e.g. SEQPEDIDO gets DEFAULT 0.
  Grupo g = grupo({adicionaColuna("TMOBILE", tabelaMobile("TMOBILE").coluna(coluna), Forma::Atualizacao)});
  if (!valorNulos.empty()) g.limpeza.push_back(preencheNulos("TMOBILE", coluna, valorNulos));
  return g;
}

// Gated steps for databases of older versions.
void adicionaPassosPorVersao(Plano& plano) {
  plano.push_back(grupo({adicionaVersaoMobile()}));

  // The staging table and the three-step series copy share this condition, so they run together or
  // not at all.
  const auto ateSeries = Condicao::versaoAte(kVersaoSeriesDuplicadas);
  plano.push_back(grupo({criaTabela(tabelaSerieTemporaria())}, {ateSeries}));
  // One transaction, so a failed copy back leaves the series as they were; the temporary
  // table goes only once the numbers are safely back.
  Grupo series = grupo({std::string(kCopiaSeriesParaTemporaria), std::string(kApagaSeries),
                        std::string(kDevolveSeries)},
                       {ateSeries});
  series.umaTransacao = true;
  series.seTudoCerto.push_back(removeTabela(tabelaSerieTemporaria().nome));
  plano.push_back(std::move(series));

  // Only databases whose version falls between the two thresholds get their unit prices refilled.
  plano.push_back(grupo({std::string(kPreencheValorUnitario)},
                        {Condicao::versaoEntre(kVersaoSeriesDuplicadas, kVersaoSemValorUnitario)}));
  // Removes the TMOBILEFLEX counter row; gravaContador later in the upgrade writes it again with
  // VALOR 0.
  plano.push_back(grupo({"DELETE FROM GAUTOINC WHERE TABELA = " + literal(contadorFlex().tabela)},
                        {Condicao::versaoAte(kVersaoComContadorFlex)}));
  // The receipt header settings moved to TMOBILEFILIAL.
  plano.push_back(grupo({removeColuna("TMOBILE", "PARAM_IMP_CNPJ"), removeColuna("TMOBILE", "PARAM_IMP_RAZAO")},
                        {Condicao::versaoAte(kVersaoReciboNoVendedor)}));
}

void adicionaColunasTmovAtualizacao(Plano& plano) {
  for (auto nome : {"IDMOVMOBILE", "LATITUDE", "LONGITUDE"})
    plano.push_back(grupo({adicionaColunaErp("TMOV", nome, Forma::Atualizacao)}));
}

void adicionaColunasFcfoAtualizacao(Plano& plano) {
  // One column per statement, so a table holding only one coordinate receives the other.
  for (auto nome : {"IDPRECLI", "STATUSPRECADASTRO", "LATITUDE", "LONGITUDE"})
    plano.push_back(grupo({adicionaColunaErp("FCFO", nome, Forma::Atualizacao)}));
}

void removeItensRetirados(Plano& plano) {
  // Each removal is a group of its own, so a column that is already gone does not block the rest.
  for (const auto& item : itensRetiradosTmobile())
    plano.push_back(grupo({item.restricao ? removeRestricao("TMOBILE", item.nome) : removeColuna("TMOBILE", item.nome)}));
}

// Each object its own group, so an existing table still receives missing keys.
void adicionaObjetosEmGrupos(Plano& plano, std::string_view tabela) {
  adicionaGrupos(plano, objetosDaTabela(tabelaMobile(tabela)));
}

// The table in one group, its keys in a second one that runs whether or not the table existed.
void adicionaTabelaEChaves(Plano& plano, std::string_view tabela) {
  const Tabela& t = tabelaMobile(tabela);
  plano.push_back(grupo({criaTabela(t)}));
  plano.push_back(grupo(restricoesDaTabela(t)));
}

void adicionaColunasTmobile(Plano& plano) {
  // When a null-fill value is passed, NULLs left in the new column are set to it. Columns without
  // one, such as DESCONTOMAX, stay NULL.
  plano.push_back(grupoColunaTmobile("HABREGRAPRECO", "'F'"));
  plano.push_back(grupoColunaTmobile("DESCONTOMAX"));
  plano.push_back(grupoColunaTmobile("DESCONTOMAXCLIENTE"));
  plano.push_back(grupoColunaTmobile("HABILITAIMAGEM", "'F'"));
  for (auto seq : {"SEQPEDIDO", "SEQARQUIVO", "SEQPRECLI", "SEQARQPRECLI"}) plano.push_back(grupoColunaTmobile(seq, "0"));
  // Shortens SALDO before the columns that follow it in this sequence.
  plano.push_back(grupo({std::string(kEncurtaSaldo)}));
  plano.push_back(grupoColunaTmobile("SUPERVISOR", "'F'"));
  plano.push_back(grupoColunaTmobile("CODCONCEITO"));
  plano.push_back(grupoColunaTmobile("HABDESCCONDPGTO", "'F'"));
  plano.push_back(grupoColunaTmobile("HABREPRESENTANTE", "'F'"));
}

// One fixed ALTER adds all four receipt columns. limpeza fills the NULLs, and seTudoCerto holds
// the column comments.
void adicionaParametrosRecibo(Plano& plano) {
  const Tabela& filial = tabelaMobile("TMOBILEFILIAL");
  Grupo g = grupo({std::string(kAdicionaParametrosRecibo)});
  g.limpeza.push_back(std::string(kPreencheParametrosRecibo));
  for (const auto& c : filial.comentarios) g.seTudoCerto.push_back(comentaColuna(filial.nome, c));
  plano.push_back(std::move(g));
}

// The log table is created when missing and re-created when it exists without rows; a table
// holding rows is kept as it is. ARQUIVO comes later by its own alteration.
void adicionaTabelaPedido(Plano& plano) {
  const Tabela& pedido = tabelaMobile("TMOBILEPEDIDO");
  // The table is created without ARQUIVO. For example, cria starts as [CREATE, ADD PK] and becomes
  // [DROP, CREATE, ADD PK] for the empty-table case.
  std::vector<std::string> cria{criaTabela(pedido, ColunasDaAtualizacao::Omitir), adicionaChavePrimaria(pedido)};
  plano.push_back(grupo(cria, {Condicao::tabelaAusente(pedido.nome)}));
  cria.insert(cria.begin(), removeTabela(pedido.nome));
  plano.push_back(grupo(cria, {Condicao::tabelaVazia(pedido.nome)}));
}

// Keys that a table which already existed still lacks, each a step of its own, once every
// column exists (FK_TMOBILECODCONCEITO needs CODCONCEITO). A primary key first loses the
// identical duplicate rows an older upgrade left, in the transaction that adds it.
void completaChaves(Plano& plano) {
  // Every catalogue table is covered here, including the ones whose own groups already tried to
  // add the keys. The condition restricaoAusente skips keys that already exist.
  for (const auto& t : tabelasMobile()) {
    if (!t.chave.nome.empty()) {
      Grupo pk = grupo({adicionaChavePrimaria(t)}, {Condicao::restricaoAusente(t.chave.nome)});
      // Gives the runner the table to de-duplicate before the key is added. The column list for
      // removeDuplicatas is not chosen here.
      pk.semDuplicatas = std::string(t.nome);
      pk.umaTransacao = true;
      plano.push_back(std::move(pk));
    }
    for (const auto& fk : t.estrangeiras)
      plano.push_back(grupo({adicionaChaveEstrangeira(t, fk)}, {Condicao::restricaoAusente(fk.nome)}));
  }
}

// Exactly one of the two row conditions holds, so GDIVERSOS gets a single write. Both groups also
// require objetosCompletos.
void carimbaVersao(Plano& plano) {
  plano.push_back(grupo({atualizaVersao(kVersaoMobile)},
                        {Condicao::tabelaComLinhas("GDIVERSOS"), Condicao::objetosCompletos()}));
  plano.push_back(grupo({insereVersao(kVersaoMobile)},
                        {Condicao::tabelaVazia("GDIVERSOS"), Condicao::objetosCompletos()}));
}

}  // namespace

// Steps after the first group run only when IDMOVMOBILE could be added. The rest of the tables go
// in one falhaEncerra group, in catalogue order. The TMOV and TMOVITENS flex columns are placed
// just before TMOBILEPEDIDO, and the access options come last. The index follows as a separate
// group.
Plano planoPrimeiraConfig() {
  Plano plano;
  // IDMOVMOBILE marks a configured database: when it cannot be added, nothing else is tried.
  Grupo marca = grupo({adicionaColunaErp("TMOV", "IDMOVMOBILE", Forma::PrimeiraConfig)});
  marca.falhaEncerra = true;
  plano.push_back(std::move(marca));
  // A coordinate column that exists already is no reason to stop.
  plano.push_back(grupo({adicionaColunaErp("TMOV", "LATITUDE", Forma::PrimeiraConfig)}));
  plano.push_back(grupo({adicionaColunaErp("TMOV", "LONGITUDE", Forma::PrimeiraConfig)}));
  adicionaColunasFcfo(plano);

  Grupo cadeia;
  cadeia.falhaEncerra = true;
  cadeia.comandos.push_back(adicionaVersaoMobile());
  for (const auto& t : tabelasMobile()) {
    // The flex columns therefore come after the objects of TMOBILESUPERVISOR and before
    // TMOBILEPEDIDO.
    if (t.nome == "TMOBILEPEDIDO") {
      cadeia.comandos.push_back(adicionaColunasFlexTmov());
      cadeia.comandos.push_back(adicionaColunaFlexItens());
    }
    acrescenta(cadeia.comandos, objetosDaTabela(t));
  }
  acrescenta(cadeia.comandos, gravaOpcoesAcesso());
  plano.push_back(std::move(cadeia));

  plano.push_back(grupo({criaIndice(indiceIdMovMobile())}));
  return plano;
}

// The version-gated steps come first. Then TMOBILE and the ERP columns are handled, retired items
// are removed, the newer tables and columns are added, and the counter and options are written.
// The missing keys come after every column exists, then the index, and the version stamp is last.
Plano planoAtualizacao() {
  Plano plano;
  adicionaPassosPorVersao(plano);

  adicionaObjetosEmGrupos(plano, "TMOBILE");
  plano.push_back(grupo({adicionaColunasFlexTmov()}));
  plano.push_back(grupo({adicionaColunaFlexItens()}));
  adicionaColunasFcfo(plano);
  plano.push_back(grupo({adicionaVersaoMobile()}));
  adicionaColunasTmovAtualizacao(plano);
  adicionaColunasFcfoAtualizacao(plano);
  removeItensRetirados(plano);
  adicionaObjetosEmGrupos(plano, "TMOBILEFILIAL");
  adicionaColunasTmobile(plano);
  adicionaTabelaEChaves(plano, "TMOBILEFCFOTIPO");
  adicionaTabelaEChaves(plano, "TMOBILETIPOMOV");
  adicionaParametrosRecibo(plano);
  plano.push_back(grupo(objetosDaTabela(tabelaMobile("TMOBILESUPERVISOR"))));
  adicionaTabelaPedido(plano);
  // Each of these tables gets its objects as separate groups, like TMOBILE and TMOBILEFILIAL.
  for (auto t : {"TMOBILETABPRECO", "TMOBILEREGIAO", "TMOBILERELPRODUTO", "TMOBILEREL"}) adicionaObjetosEmGrupos(plano, t);
  plano.push_back(grupo({gravaContador(contadorFlex())}));
  adicionaGrupos(plano, gravaOpcoesAcesso());
  // Added after adicionaTabelaPedido, whose create leaves ARQUIVO out.
  plano.push_back(grupo({std::string(kAdicionaArquivoPedido)}));
  // TMOBILEFLEXEXT is dropped before TMOBILEFLEX, in list order.
  for (auto t : tabelasRetiradas()) plano.push_back(grupo({removeTabela(t)}));
  // Runs after gravaOpcoesAcesso, so the program-owned rows are written first and only the
  // user-owned ones are removed.
  for (const auto& o : opcoesAcesso()) plano.push_back(grupo({removeOpcaoDoUsuario(o)}));
  // Placed after every column addition, so that, for example, CODCONCEITO exists before
  // FK_TMOBILECODCONCEITO.
  completaChaves(plano);
  plano.push_back(grupo({criaIndice(indiceIdMovMobile())}));
  // Comes last, after every structural step of the plan.
  carimbaVersao(plano);
  return plano;
}

// ---- expectations ---------------------------------------------------------------------------

ObjetosEsperados objetosEsperados() {
  // Lists every catalogue column, including those marked as added by the upgrade, and every ERP
  // column. The constraints carry their kind as "PRIMARY KEY" or "FOREIGN KEY".
  ObjetosEsperados e;
  for (const auto& t : tabelasMobile()) {
    e.tabelas.push_back(t.nome);
    for (const auto& c : t.colunas) e.colunas.emplace_back(t.nome, c.nome);
    if (!t.chave.nome.empty()) e.restricoes.push_back({t.chave.nome, t.nome, "PRIMARY KEY"});
    for (const auto& fk : t.estrangeiras) e.restricoes.push_back({fk.nome, t.nome, "FOREIGN KEY"});
  }
  for (const auto& erp : colunasErp())
    for (const auto& c : erp.colunas) e.colunas.emplace_back(erp.tabela, c.nome);
  e.indices.push_back(indiceIdMovMobile());
  for (const auto& o : opcoesAcesso()) e.opcoesAcesso.push_back(o.codigo);
  e.contador = contadorFlex();
  e.versao = kVersaoMobile;
  return e;
}

// The same expectations with no constraints at all, neither primary nor foreign keys.
ObjetosEsperados objetosSemChaves() {
  ObjetosEsperados e = objetosEsperados();
  e.restricoes.clear();
  return e;
}

}  // namespace qv::server
