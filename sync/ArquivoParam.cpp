/*
 * Writes one JSON settings file per active seller who has an e-mail and a cloud user id. The
 * sellers query joins company data and a few company parameters; each seller row is written as
 * members, followed by the arrays listed in ArraysParam, in that order. Each array is read with
 * :EMP and :CODVEN only when its predicate on the seller row holds. RegrasMembros decides which
 * columns are skipped or renamed. Movement rows also get sign members taken from their net-value
 * formula by SinalNaFormula. A failing array query adds an error line, and that array is written
 * with no rows.
 */
#include "sync/ArquivoParam.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/cloud/Encoding.h"
#include "platform/text/JsonMember.h"
#include "server/ServerModule.h"
#include "sync/ArquivoImagens.h"

namespace qv::sync {

namespace {

using db::Row;
using db::Rows;

// The CGC has '-', '.' and '/' removed. A null or blank F_DIASCARENCIAJUROS becomes 0 before the
// integer cast. VersaoMobile is embedded as a quoted literal, so versaoRT is text. Only sellers
// that are active, with a non-empty EMAIL and USER_UID, are selected.
std::string ConsultaVendedores() {
  return "SELECT TM.*, TV.NOME AS NOMEVEND,"
         " REPLACE(REPLACE(REPLACE(GE.CGC, '-', ''), '.', ''), '/', '') AS CPFCNPJEMPRESA, GE.RUA AS RUAEMPRESA,"
         " GE.COMPLEMENTO AS COMPLEMENTOEMPRESA, GE.BAIRRO AS BAIRROEMPRESA, GE.CEP AS CEPEMPRESA,"
         " GE.EMAIL AS EMAILEMPRESA, GE.FAX AS FAXEMPRESA, GE.NUMERO AS NUMEROEMPRESA,"
         " GE.NOMEFANTASIA AS NOMEEMPRESA, GE.TELEFONE AS TELEMPRESA, GP1.PARVALOR AS CODCFOCONS,"
         " GP2.PARVALOR AS CODPRDGERAL, CAST(COALESCE(NULLIF(TRIM(GP3.PARVALOR), ''), '0') AS INTEGER) AS "
         "CARENCIAJUROS,"
         " TV.TELEFONE1 AS TELVEND, GE.CIDADE AS CIDADEEMPRESA, '" +
         std::to_string(server::TuSM::VersaoMobile) +
         "' AS versaoRT"
         " FROM TMOBILE TM"
         " LEFT OUTER JOIN GEMPRESA GE ON GE.CODEMPRESA = TM.CODEMPRESA"
         " LEFT OUTER JOIN GPARAMETROS GP1 ON GP1.CODEMPRESA = TM.CODEMPRESA AND GP1.PARAMETRO = 'T_CODCFOCONSUMIDOR'"
         " LEFT OUTER JOIN GPARAMETROS GP2 ON GP2.CODEMPRESA = TM.CODEMPRESA AND GP2.PARAMETRO = 'T_CODPRODGERAL'"
         " LEFT OUTER JOIN GPARAMETROS GP3 ON GP3.CODEMPRESA = TM.CODEMPRESA AND GP3.PARAMETRO = 'F_DIASCARENCIAJUROS'"
         " LEFT OUTER JOIN TVENDEDOR TV ON TV.CODEMPRESA = TM.CODEMPRESA AND TV.CODVEN = TM.CODVEN"
         " WHERE TM.CODEMPRESA = :EMP AND COALESCE(TM.ATIVO,'F') = 'T' AND COALESCE(TM.EMAIL,'') <> ''"
         " AND COALESCE(TM.USER_UID,'') <> ''";
}

// How the columns of a query become members: some are left out (unless last), some take
// another key than their lower-case name.
struct RegrasMembros {
  // Column names to skip. The last column of a row is written even when it is listed here, because
  // MembrosComRegras checks i != ultima.
  std::vector<std::string_view> omitidas;
  // Pairs of (column name, member key). find_if picks the first pair whose column matches.
  std::vector<std::pair<std::string_view, std::string_view>> chaves;
};

// Nothing is omitted for the seller row. Six columns get other keys. The array predicates in
// ArraysParam still read these columns by their column names (for example HABTABELAPRECO), not by
// the renamed keys.
const RegrasMembros kRegrasVendedor{{},
                                    {{"SALDO", "saldopadrao"},
                                     {"HABFLEX", "habilitaflex"},
                                     {"EXPORTACLIENTE", "expcliente"},
                                     {"HABALTPRECO", "editapreco"},
                                     {"HABALTCONDICAO", "editacondicao"},
                                     {"HABTABELAPRECO", "usatabpreco"}}};

// A branch logo as its stored bytes in Base64, when they hold a picture.
std::optional<std::string> LogotipoBase64(const db::Value& valor) {
  const std::string& bytes = valor.text();
  // Null or unreadable bytes give nullopt, and the caller then writes no "logotipo" member at all.
  if (valor.isNull() || !ImagemLegivel(bytes)) return std::nullopt;
  return cloud::base64Encode(bytes);
}

// Columns are written in query order. When a row has no columns the loop body never runs.
void MembrosComRegras(EscritorJson& saida, const Row& linha, const RegrasMembros& regras) {
  const size_t ultima = linha.size() - 1;
  for (size_t i = 0; i < linha.size(); ++i) {
    const std::string& nome = linha.column(i).name;
    // For "movimentos", FORMULA is the first column and so is dropped. CODEMPRESA is dropped only
    // if it is not the last column.
    if (i != ultima && std::find(regras.omitidas.begin(), regras.omitidas.end(), nome) != regras.omitidas.end())
      continue;
    // LOGOTIPO is checked before the rename rules, so no rule in `chaves` can rename it. Its key
    // is always "logotipo".
    if (nome == "LOGOTIPO") {  // written only when it holds a picture
      if (auto b64 = LogotipoBase64(linha[i]))
        saida.Membro(text::GJson(text::FieldKind::String, "logotipo", true, *b64));
      continue;
    }
    auto renomeada =
        std::find_if(regras.chaves.begin(), regras.chaves.end(), [&](const auto& c) { return c.first == nome; });
    // The first matching rename wins. Otherwise the key comes from ChaveDaColuna, and the column's
    // type travels with the value.
    saida.Membro(renomeada != regras.chaves.end() ? std::string(renomeada->second) : ChaveDaColuna(nome),
                 linha.column(i), linha[i]);
  }
}

// The value codes of a net-value formula and the members that carry their signs.
constexpr std::array<std::pair<const char*, const char*>, 8> kSinais{{{"ind_frete", "MVVF"},
                                                                      {"ind_seguro", "MVVG"},
                                                                      {"ind_desconto", "MVVD"},
                                                                      {"ind_despesa", "MVVS"},
                                                                      {"ind_extra1", "MVE1"},
                                                                      {"ind_extra2", "MVE2"},
                                                                      {"ind_extra3", "MVE3"},
                                                                      {"ind_extra4", "MVE4"}}};

// Writes the normal members first, then the eight ind_* members. FORMULA is read from the row even
// though the movement rules leave it out of the output. For example, with formula
// "MVVB-MVVD+MVVF", ind_desconto is "-", ind_frete is "+", and ind_seguro is "+" because MVVG is
// absent.
void MembrosMovimento(EscritorJson& saida, const Row& linha, const RegrasMembros& regras) {
  MembrosComRegras(saida, linha, regras);
  const std::string formula = linha["FORMULA"].asString();
  for (const auto& [chave, codigo] : kSinais)
    saida.Membro(text::GJson(text::FieldKind::String, chave, true, SinalNaFormula(formula, codigo)));
}

using EscreveMembros = std::function<void(EscritorJson&, const Row&, const RegrasMembros&)>;

// One array of the file: its key, its name in error lines, its query (parameters :EMP and
// :CODVEN) and the seller's setting that must be on for it to be read.
struct ArrayParam {
  // The array's key in the JSON output.
  const char* chave;
  // Used in error lines as "Array " + nome.
  const char* nome;
  std::string sql;
  // Column rules applied by `membros`.
  RegrasMembros regras;
  // Evaluated on the seller row. When false, the array is still written, but empty.
  std::function<bool(const Row& vendedor)> habilitado;
  // "movimentos" replaces this with MembrosMovimento to add the formula signs.
  EscreveMembros membros = MembrosComRegras;
};

// `join` is the whole joined table with its ON clause. `colunas` must begin with ", " because it
// follows TM.*. `tabela` is inlined as a quoted literal for TABELARELACIONADA.
std::string Relacionados(const char* tabela, const char* join, const char* colunas) {
  return std::string("SELECT TM.*") + colunas + " FROM TMOBILERELPRODUTO TM LEFT OUTER JOIN " + join +
         " WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :CODVEN AND TM.TABELARELACIONADA = '" + tabela +
         "' ORDER BY TM.CODIGOREL";
}

// Builds an SQL expression that turns a parameter such as "2,5" into "2.50". The comma becomes a
// dot, and null or blank becomes '0'. The value is cast to NUMERIC(14,2) and then to VARCHAR so it
// can go into REPLACE.
std::string ParametroNumerico(const char* alias) {
  return std::string("CAST(CAST(COALESCE(NULLIF(TRIM(REPLACE(") + alias +
         ".PARVALOR, ',', '.')), ''), '0') AS NUMERIC(14,2)) AS VARCHAR(20))";
}

// The five instruction lines are joined with single spaces, and a null line counts as empty. The
// text is COALESCE(FP.LINHAINSTRUCAO1, '') || ' ' || ... up to 5. In the joined text, [VJUR]
// becomes the interest parameter, and [VMUL] and [PMUL] both become the fine parameter.
std::string ConsultaPortador() {
  std::string linhas;
  for (int n = 1; n <= 5; ++n)
    linhas += (n > 1 ? " || ' ' || " : "") + std::string("COALESCE(FP.LINHAINSTRUCAO") + std::to_string(n) + ", '')";
  // Built once and used for two placeholders.
  const std::string multa = ParametroNumerico("GM");
  // Only bearers whose INATIVO is null or 'F' are read.
  return "SELECT FP.COD, FP.DESCRICAO, COALESCE(FP.CODFILIAL, 0) AS CODFILIAL, REPLACE(REPLACE(REPLACE(" + linhas +
         ", '[VJUR]', " + ParametroNumerico("GJ") + "), '[VMUL]', " + multa + "), '[PMUL]', " + multa +
         ") AS INSTRUCAO FROM FPORTADOR FP"
         " LEFT OUTER JOIN GPARAMETROS GJ ON GJ.CODEMPRESA = FP.CODEMPRESA AND GJ.PARAMETRO = 'F_JUROS'"
         " LEFT OUTER JOIN GPARAMETROS GM ON GM.CODEMPRESA = FP.CODEMPRESA AND GM.PARAMETRO = 'F_PERCMULTADEFAULT'"
         " WHERE FP.CODEMPRESA = :EMP AND COALESCE(FP.INATIVO, 'F') = 'F' ORDER BY FP.COD";
}

// Adds HAB_VLREXTRA1..4 (defaulting to 'F') and then DESC_EXTRA1..4. A blank or null extra name
// becomes "Valor Extra n".
std::string ConsultaMovimentos() {
  std::string extras;
  for (int n = 1; n <= 4; ++n) {
    const std::string i = std::to_string(n);
    extras += ", COALESCE(TP.EDICAOEXTRA" + i + ", 'F') AS HAB_VLREXTRA" + i;
  }
  for (int n = 1; n <= 4; ++n) {
    const std::string i = std::to_string(n);
    extras += ", CASE WHEN COALESCE(TP.NOMEEXTRA" + i + ", '') <> '' THEN TP.NOMEEXTRA" + i + " ELSE 'Valor Extra " +
              i + "' END AS DESC_EXTRA" + i;
  }
  // FORMULA must stay in the select so MembrosMovimento can read it; the array's rules omit it.
  // HAB_REPRESENTANTE is 'T' for any EDICAOREPR other than 'N' or null.
  return "SELECT GF.TEXTO AS FORMULA, TMP.*, TP.NOME AS DESCRICAO, TP.CODFILIAL,"
         " COALESCE(TP.CODRPR, '') AS COD_REPRESENTANTE,"
         " CASE WHEN COALESCE(TP.EDICAOREPR, 'N') <> 'N' THEN 'T' ELSE 'F' END AS HAB_REPRESENTANTE,"
         " COALESCE(TP.CODPORTADOR, '') AS CODPORTADOR, COALESCE(TP.EDICAOPORTADOR, 'F') AS HAB_PORTADOR,"
         " COALESCE(TP.EDICAOSEGURO, 'F') AS HAB_SEGURO, COALESCE(TP.EDICAODESCMOV, 'F') AS HAB_DESCONTO,"
         " COALESCE(TP.EDICAODESPMOV, 'F') AS HAB_DESPESA, COALESCE(TP.EDICAOFRETE, 'F') AS HAB_FRETE" +
         extras +
         " FROM TMOBILETIPOMOV TMP"
         " LEFT OUTER JOIN TTIPOMOV TP ON TP.CODEMPRESA = TMP.CODEMPRESA AND TP.CODTIPOMOV = TMP.CODTMV"
         " LEFT OUTER JOIN GFORMULAS GF ON GF.CODEMPRESA = TMP.CODEMPRESA AND GF.CODFORM = TP.CODFRMLIQUIDO"
         " WHERE TMP.CODEMPRESA = :EMP AND TMP.CODVEN = :CODVEN ORDER BY TMP.ORDEM, TMP.CODTMV";
}

// Predicate for arrays read for every seller.
bool Sempre(const Row&) { return true; }

// "T", "t", "Y" or "y" first.
bool LidoComoVerdadeiro(const std::string& s) {
  // An empty string is read as false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

// Function-local static, built on the first call. The vector's order is the order the arrays
// appear in each file. "tabelaspreco" is read only when HABTABELAPRECO is exactly "T".
// "representante" is read when HABREPRESENTANTE starts with T, t, Y or y.
const std::vector<ArrayParam>& ArraysParam() {
  static const std::vector<ArrayParam> arrays{
      {"filial",
       "Filial",
       "SELECT '' AS CODEMPRESA, TF.CODFILIAL, TF.CODVEN, TF.CODLOC, TF.PARAM_IMP_CNPJ, TF.PARAM_IMP_RAZAO,"
       " COALESCE(TF.TEXTO_PERSON, '') AS TEXTO_PERSON, COALESCE(TF.OPC_CABECALHO, 0) AS OPC_CABECALHO,"
       " CASE WHEN TF.OPC_CABECALHO = 2 AND TRIM(COALESCE(TF.TEXTO_PERSON, '')) <> '' THEN TF.TEXTO_PERSON"
       " ELSE GF.NOMEFANTASIA END AS NOMEFANTASIA, GF.LOGOTIPO, COALESCE(GF.NOME, '') AS NOME,"
       " COALESCE(GF.EMAIL, '') AS EMAIL, COALESCE(GF.TELEFONE, '') AS TELEFONE, COALESCE(GF.BAIRRO, '') AS BAIRRO,"
       " COALESCE(GF.CEP, '') AS CEP, COALESCE(GF.RUA, '') AS RUA, COALESCE(GF.NUMERO, '') AS NUMERO, GF.CIDADE,"
       " GF.ESTADO, GF.CGC AS CPFCNPJ FROM TMOBILEFILIAL TF"
       " LEFT OUTER JOIN GFILIAL GF ON GF.CODEMPRESA = TF.CODEMPRESA AND GF.CODFILIAL = TF.CODFILIAL"
       " LEFT OUTER JOIN TLOCALEST TE ON TE.CODEMPRESA = TF.CODEMPRESA AND TE.CODFILIAL = TF.CODFILIAL"
       " AND TE.CODLOC = TF.CODLOC"
       " WHERE TF.CODEMPRESA = :EMP AND TF.CODVEN = :CODVEN ORDER BY TF.CODFILIAL, TF.CODLOC",
       {},
       Sempre},
      {"supervisores",
       "Supervisor",
       "SELECT TS.CODFILIAL, TVS.NOME FROM TMOBILESUPERVISOR TS"
       " LEFT OUTER JOIN TVENDEDOR TVS ON TVS.CODEMPRESA = TS.CODEMPRESA AND TVS.CODVEN = TS.CODVEN_SUPERVISOR"
       " WHERE TS.CODEMPRESA = :EMP AND TS.CODVEN = :CODVEN ORDER BY TS.CODFILIAL, TS.CODVEN_SUPERVISOR",
       {},
       Sempre},
      {"movimentos", "Movimentos", ConsultaMovimentos(), {{"FORMULA", "CODEMPRESA"}, {}}, Sempre, MembrosMovimento},
      {"portador", "Portador", ConsultaPortador(), {}, Sempre},
      {"regiao",
       "Regiao",
       "SELECT * FROM TMOBILEREGIAO WHERE CODEMPRESA = :EMP AND CODVEN = :CODVEN ORDER BY CODREGIAO",
       {{"CODEMPRESA"}, {}},
       Sempre},
      {"tabelaspreco",
       "Tabelas Preco",
       "SELECT TM.*, COALESCE(TB.ACRESC_DESC, 0) AS ACDC, TB.BASEPRECO, REPLACE(TB.DESCRICAO, '\"', '') AS DESCRICAO,"
       " TB.CODREGIAO, TB.CODTIPOCFO, TB.CONSIDERAPROMOCAO FROM TMOBILETABPRECO TM"
       " LEFT OUTER JOIN TTABPRECO TB ON TB.CODEMPRESA = TM.CODEMPRESA AND TB.CODTABPRECO = TM.CODTABPRECO"
       " WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :CODVEN ORDER BY TM.CODTABPRECO",
       {{"CODEMPRESA", "CODFILIAL"}, {{"DATACADASTRO", "datacad"}}},
       [](const Row& v) { return v["HABTABELAPRECO"].asString() == "T"; }},
      {"tipoproduto",
       "Tipo Produto",
       Relacionados("TIPO", "TTIPOPROD TP ON TP.CODEMPRESA = TM.CODEMPRESA AND TP.CODTIPO = TM.CODIGOREL",
                    ", TP.DESCRICAO"),
       {{"CODEMPRESA"}, {{"CODIGOREL", "codtipo"}}},
       Sempre},
      {"grupoproduto",
       "Grupo Produto",
       Relacionados("GRUPO", "TGRUPO G ON G.CODEMPRESA = TM.CODEMPRESA AND G.CODGRUPO = TM.CODIGOREL", ", G.DESCRICAO"),
       {{"CODEMPRESA"}, {{"CODIGOREL", "codgrupo"}}},
       Sempre},
      {"fabricanteproduto",
       "Fabricante Produto",
       Relacionados("FABRICANTE", "TFAB F ON F.CODEMPRESA = TM.CODEMPRESA AND F.CODFAB = TM.CODIGOREL",
                    ", F.NOME AS DESCRICAO, F.CGC, F.TELEFONE"),
       {{"CODEMPRESA"}, {{"CODIGOREL", "codfab"}}},
       Sempre},
      {"tipofcfo",
       "Tipo Fcfo",
       "SELECT TF.*, TC.DESCRICAO FROM TMOBILEFCFOTIPO TF"
       " LEFT OUTER JOIN FTIPOCFO TC ON TC.CODEMPRESA = TF.CODEMPRESA AND TC.CODTIPOCFO = TF.CODTIPOCFO"
       " WHERE TF.CODEMPRESA = :EMP AND TF.CODVEN = :CODVEN ORDER BY TF.CODTIPOCFO",
       {{"CODEMPRESA"}, {{"CODTIPOCFO", "codtipofcfo"}}},
       Sempre},
      {"representante",
       "Representante",
       "SELECT RL.CODIGOREL AS CODREPRESENTANTE, COALESCE(RP.NOMEFANTASIA, '') AS DESCRICAO,"
       " COALESCE(RP.NOME, '') AS NOME, COALESCE(RP.RUA, '') AS RUA, COALESCE(RP.NUMERO, '') AS NUMERO,"
       " COALESCE(RP.CIDADE, '') AS CIDADE, COALESCE(RP.CODETD, '') AS CODETD, COALESCE(RP.CEP, '') AS CEP,"
       " COALESCE(RP.CGC, '') AS CGC, COALESCE(RP.PERCENTCOMISSAO, 0) AS PERCENTCOMISSAO,"
       " CASE WHEN COALESCE(GP.PARVALOR, '') <> '' THEN GP.PARVALOR ELSE 'Representante' END AS DESC_REPRESENTANTE"
       " FROM TMOBILEREL RL LEFT OUTER JOIN TREP RP ON RP.CODEMPRESA = RL.CODEMPRESA AND RP.CODREP = RL.CODIGOREL"
       " LEFT OUTER JOIN GPARAMETROS GP ON GP.CODEMPRESA = RL.CODEMPRESA AND GP.PARAMETRO = 'T_NOMETABREPRES'"
       " WHERE RL.CODEMPRESA = :EMP AND RL.TABELARELACIONADA = 'REPRESENTANTE' AND RL.CODVEN = :CODVEN"
       " ORDER BY RL.CODIGOREL",
       {},
       [](const Row& v) { return LidoComoVerdadeiro(v["HABREPRESENTANTE"].asString()); }},
  };
  // The same vector is reused for every seller and every call.
  return arrays;
}

// One seller's file: "[", a CR and "{" on the first line, "}", a CR and "]" on the last.
void EscreveParam(db::Database& db, int codEmpresa, const std::filesystem::path& arquivo, const Row& vendedor,
                  std::vector<std::string>& erros) {
  // Writes the opening line, then the seller's members, then FechaMembros before any array is
  // added.
  EscritorJson saida(arquivo);
  saida.Linha("[\r{");
  MembrosComRegras(saida, vendedor, kRegrasVendedor);
  saida.FechaMembros();
  // Passed as text for :CODVEN.
  const std::string codven = vendedor["CODVEN"].asString();
  for (const ArrayParam& a : ArraysParam()) {
    // Starts empty, so a disabled array, or one whose query failed, is still written, with no
    // rows.
    Rows linhas;
    if (a.habilitado(vendedor)) {
      try {
        linhas = db.query(a.sql, {{"EMP", codEmpresa}, {"CODVEN", codven}});
      } catch (const std::exception& e) {
        // For example "Array Tabelas Preco" plus the database's user message. Writing carries on
        // with the next array.
        erros.push_back(LinhaDeErro(std::string("Array ") + a.nome, qv::db::UserMessage(e)));
      }
    }
    // Each row goes through the array's own member writer and rules.
    saida.Array(a.chave, &linhas, [&](const Row& l) { a.membros(saida, l, a.regras); });
  }
  saida.Linha("}\r]");
  // Runs after the closing "}\r]" line.
  saida.Conclui();
}

}  // namespace

// Only the first occurrence of the code is examined.
std::string SinalNaFormula(std::string_view formula, std::string_view codigo) {
  const size_t pos = formula.find(codigo);
  // If the code is absent, or sits at position 0 with nothing before it, the sign is "+".
  if (pos == std::string_view::npos || pos == 0) return "+";
  size_t inicio = pos - 1;
  while (inicio > 0 && (static_cast<unsigned char>(formula[inicio]) & 0xC0) == 0x80) --inicio;  // whole character
  // Takes the characters from the sign up to the code. For "MVVB-MVVD" and code "MVVD", pos is 5,
  // inicio is 4, and antes is "-".
  const std::string_view antes = formula.substr(inicio, pos - inicio);
  // Separators such as "(" in "(MVVF" count as "+". Any other character is returned as it is, for
  // example "*", or a two-byte character.
  if (antes.size() == 1 && std::string_view("(,/.=").find(antes[0]) != std::string_view::npos) return "+";
  return std::string(antes);
}

ResultadoEstagio GeraArquivosParam(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                   Progresso& progresso) {
  // Everything below runs inside ExecutaEstagio under the name "param", filling `r`.
  return ExecutaEstagio("param", [&](ResultadoEstagio& r) {
    // Progress is reset before the sellers query, and the total is then set to the seller count.
    progresso.Zera();
    const Rows vendedores = db.query(ConsultaVendedores(), {{"EMP", codEmpresa}});
    progresso.DefineTotal(static_cast<int>(vendedores.size()));
    for (const Row& v : vendedores) {
      const std::string codven = v["CODVEN"].asString();
      // NomeArquivoSeguro is applied to the whole name built from the seller code.
      const auto arquivo = pastaUpload / NomeArquivoSeguro("param" + codven + ".json");
      EscreveParam(db, codEmpresa, arquivo, v, r.erros);
      progresso.Avanca();
      r.arquivos.push_back(arquivo);
      // The queue entry is added after the file is written and listed, one per seller, even when
      // some of its arrays reported errors.
      r.fila.push_back("param" + codven);
      // Counts sellers written, not rows.
      ++r.registros;
    }
  });
}

}  // namespace qv::sync
