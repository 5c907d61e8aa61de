/*
 * Writes clientes.json: one record for each customer row of the main query, with its open amount,
 * properties, receivables, latest sales and their items. The main query is the built-in one, or
 * the custom SQL from the server's SQL table when that is not blank. Five detail queries, ordered
 * by the same binary CODCFO order, are read in step through DetalhesPorChave while the customers
 * are written, and each record takes the detail rows under its own CODCFO. ConsultasClientes lists
 * the same queries and parameters.
 */
#include "sync/ArquivoClientes.h"

#include <memory>
#include <optional>

#include "platform/os/IniFile.h"
#include "platform/text/JsonMember.h"
#include "platform/text/TextHelpers.h"
#include "server/ServerModule.h"
#include "sync/ArquivoFluxo.h"

namespace qv::sync {

namespace {

using db::Params;
using db::Row;
using db::Rows;

// Double quotes are stripped from text columns. A null ATIVO counts as active, and nulls in the
// numeric columns become 0.
const std::string kClientes =
    "SELECT F.CODEMPRESA, REPLACE(F.NOMEFANTASIA, '\"', '') AS NOMEFANTASIA, REPLACE(F.NOME, '\"', '') AS RAZAOSOCIAL,"
    " F.CODCFO, F.CGCCFO, F.INSCRESTADUAL, F.TELEFONE, F.TELEFONE2, COALESCE(REPLACE(F.EMAIL, '\"', ''), '') AS EMAIL,"
    " F.CODETD, F.FAX, REPLACE(F.CONTATO, '\"', '') AS CONTATO, F.CIDADE, F.NUMERO, F.CODTIPOCFO,"
    " COALESCE(F.SOVENDAAVISTA, 'F') AS SOVENDAAVISTA, COALESCE(F.CODTABPRECO, 0) AS CODTABPRECO,"
    " COALESCE(F.LIMITECREDITO, 0) AS LIMITECREDITO, COALESCE(F.VALOREMABERTO, 0) AS VALOREMABERTO,"
    " COALESCE(F.DESCONTOMAX, 0) AS DESCONTOMAX, COALESCE(F.CODCPG, 0) AS CODCPG, REPLACE(F.RUA, '\"', '') AS RUA,"
    " COALESCE(REPLACE(F.BAIRRO, '\"', ''), '') AS BAIRRO, F.CEP, COALESCE(F.IDPRECLI, 0) AS IDPRECLI,"
    " COALESCE(F.CODREGIAO, 0) AS REGIAO, COALESCE(F.LATITUDE, 0) AS LATITUDE, COALESCE(F.LONGITUDE, 0) AS LONGITUDE"
    " FROM FCFO F WHERE F.CODEMPRESA = :EMP AND COALESCE(F.ATIVO, 'T') = 'T' AND F.TIPO <> 'F'"
    // The records and their details are walked side by side, so both come in code order.
    " ORDER BY " + OrdemBinaria("F.CODCFO");

// Counts the same rows for progress, and is passed even when a custom query replaces kClientes.
constexpr const char* kTotalClientes =
    "SELECT COUNT(*) FROM FCFO WHERE CODEMPRESA = :EMP AND COALESCE(ATIVO, 'T') = 'T' AND TIPO <> 'F'";

// Receivables that count as open (the open amount and "financeiro"), FL and TD being the
// aliases of FLAN and FTIPODOC.
std::string TitulosEmAberto(const std::string& fl, const std::string& td) {
  // Example: ("FL","TD") gives " FROM FLAN FL LEFT OUTER JOIN FTIPODOC TD ON TD.CODEMPRESA =
  // FL.CODEMPRESA …". Because the WHERE tests TD.CLASSIFICACAO, a receivable without a matching
  // FTIPODOC row is left out.
  return " FROM FLAN " + fl + " LEFT OUTER JOIN FTIPODOC " + td + " ON " + td + ".CODEMPRESA = " + fl +
         ".CODEMPRESA AND " + td + ".CODTIPODOC = " + fl + ".CODTDO WHERE " + fl + ".CODEMPRESA = :EMP AND " + fl +
         ".STATUSLAN = 'A' AND " + fl + ".PAGREC = 'R' AND " + td + ".CLASSIFICACAO = 'N'";
}

// Sales of each customer numbered from the latest (ORDEM), as the derived table V.
const std::string kUltimasVendas =
    "(SELECT MA.CODEMPRESA, MA.IDMOV, ROW_NUMBER() OVER (PARTITION BY MA.CODCFO ORDER BY MA.IDMOV DESC) AS ORDEM"
    " FROM TMOV MA WHERE MA.CODEMPRESA = :EMP AND MA.STATUS <> 'C' AND MA.TIPO = '1'{CHAVE}) V"
    " JOIN TMOV M ON M.CODEMPRESA = V.CODEMPRESA AND M.IDMOV = V.IDMOV";

// One row per customer: CHAVE, then VALOR, the column ValorEmAberto reads by index 1.
const ConsultaDetalhe kEmAberto{"Valor em Aberto",
                                "SELECT FL.CODCFO AS CHAVE, COALESCE(SUM(FL.VALORORIGINAL), 0) AS VALOR" +
                                    TitulosEmAberto("FL", "TD") + "{CHAVE} GROUP BY FL.CODCFO ORDER BY " +
                                    OrdemBinaria("FL.CODCFO"),
                                "FL.CODCFO"};

const ConsultaDetalhe kPropriedades{
    "Propriedades",
    "SELECT P.CODCFO AS CHAVE, P.ID_PROP, P.CODCFO, COALESCE(P.NOME, '') AS DESCRICAO, P.LOCALIZACAO, P.REGIAO,"
    " COALESCE(P.IDCIDADE, 0) AS IDCIDADE, COALESCE(C.CIDADE, '') AS CIDADE, P.CEP, P.CODETD, P.OBS"
    " FROM FPROPRIEDADE P LEFT OUTER JOIN GCIDADE C ON C.IDCIDADE = P.IDCIDADE"
    " WHERE P.INATIVO = 'F'{CHAVE} ORDER BY " + OrdemBinaria("P.CODCFO") + ", P.ID_PROP",
    "P.CODCFO"};

// The first :FINANCEIRO open receivables of each customer, the earliest due first.
const ConsultaDetalhe kFinanceiro{
    "Financeiro",
    "SELECT FL.CODCFO AS CHAVE, FL.CODCFO, FL.IDLAN, FL.NUMERODOCUMENTO AS NUMERODOC, COALESCE(FL.PARCELA, 1) AS "
    "PARCELA,"
    " COALESCE(FL.VALORORIGINAL, 0) AS VALORORIGINAL, COALESCE(FL.VALORBAIXADO, 0.00) AS VALORBAIXADO,"
    " COALESCE(FL.VALORJUROS, 0.00) AS VALORJUROS, COALESCE(FL.VALORMULTA, 0.00) AS VALORMULTA, FL.CODTDO,"
    " FL.DATAEMISSAO, FL.DATAVENCIMENTO, COALESCE(FL.NPARCELA, 1) AS TOTPARCELA,"
    " FL.DATAVENCIMENTO + CAST(COALESCE(NULLIF(TRIM(GP.PARVALOR), ''), '0') AS INTEGER) AS DATACARENCIA"
    " FROM (SELECT FA.CODEMPRESA, FA.IDLAN, ROW_NUMBER() OVER (PARTITION BY FA.CODCFO"
    " ORDER BY FA.DATAVENCIMENTO, FA.PARCELA, FA.IDLAN) AS ORDEM" +
        TitulosEmAberto("FA", "TA") +
        "{CHAVE}) V"
        " JOIN FLAN FL ON FL.CODEMPRESA = V.CODEMPRESA AND FL.IDLAN = V.IDLAN"
        " LEFT OUTER JOIN GPARAMETROS GP ON GP.CODEMPRESA = FL.CODEMPRESA AND GP.PARAMETRO = 'F_DIASCARENCIAJUROS'"
        " WHERE V.ORDEM <= :FINANCEIRO ORDER BY " + OrdemBinaria("FL.CODCFO") + ", V.ORDEM",
    "FA.CODCFO"};

// The :VENDAS latest sales of each customer, and their items.
const ConsultaDetalhe kVendas{
    "Historico Vendas",
    "SELECT M.CODCFO AS CHAVE, M.CODCFO, M.CODTMV, M.IDMOV, M.NUMEROMOV, M.DATAEMISSAO,"
    " COALESCE(M.VALORBRUTO, 0) AS VALORBRUTO, COALESCE(M.VALORFRETE, 0) AS VALORFRETE,"
    " COALESCE(M.VALORDESC, 0) AS VALORDESC, COALESCE(M.VALORDESP, 0) AS VALORDESP,"
    " COALESCE(M.VALORLIQUIDO, 0) AS VALORLIQUIDO, COALESCE(REPLACE(M.OBSERVACAO, '\"', ''), '') AS OBSERVACAO,"
    " M.CODCPG FROM " +
        kUltimasVendas + " WHERE V.ORDEM <= :VENDAS ORDER BY " + OrdemBinaria("M.CODCFO") + ", M.IDMOV DESC",
    "MA.CODCFO"};

// Built on the same numbered sales, so the items belong to exactly the sales kVendas returns.
const ConsultaDetalhe kItens{
    "Itens",
    "SELECT M.CODCFO AS CHAVE, MI.IDMOV, MI.NSEQ, MI.CODPRD, REPLACE(P.NOMEFANTASIA, '\"', '') AS NOMEFANTASIA,"
    " MI.CODUND, COALESCE(MI.QUANTIDADE, 0) AS QUANTIDADE, COALESCE(MI.PRECOUNITARIO, 0) AS PRECOUNITARIO,"
    " COALESCE(MI.VALORTOTALITEM, 0) AS VALORTOTALITEM, COALESCE(MI.VALORDESC, 0) AS VALORDESC FROM " +
        kUltimasVendas +
        " JOIN TMOVITENS MI ON MI.CODEMPRESA = M.CODEMPRESA AND MI.IDMOV = M.IDMOV"
        " LEFT OUTER JOIN TPRODUTO P ON P.CODEMPRESA = MI.CODEMPRESA AND P.CODPRD = MI.CODPRD"
        " WHERE V.ORDEM <= :VENDAS ORDER BY " + OrdemBinaria("M.CODCFO") + ", M.IDMOV DESC, MI.NSEQ, " +
        OrdemBinaria("MI.CODPRD"),
    "MA.CODCFO"};

// Custom SQL of blanks only counts as none.
bool PersonalizadaVazia(const OpcoesClientes& o) { return text::Trim(o.sqlClientes).empty(); }

std::pair<std::string, Params> ConsultaPrincipal(int codEmpresa, const OpcoesClientes& o) {
  if (PersonalizadaVazia(o)) return {kClientes, {{"EMP", codEmpresa}}};
  // A custom query gets no parameters, :EMP included.
  return {o.sqlClientes, {}};
}

Params ParametrosDetalhes(const OpcoesClientes& o) {
  return {{"FINANCEIRO", o.customizacao.financeiro}, {"VENDAS", o.customizacao.vendas}};
}

class EscritorClientes : public EscritorDeRegistros {
 public:
  // The details start one after the other (each waits for its first rows), the customers after
  // them. The engine keeps only so much of the open queries' sorted rows in memory and writes
  // the rest to temporary files a record at a time: the sales and receivables, numbered per
  // customer, come first so that theirs stay in memory; the items, the largest, come last.
  EscritorClientes(db::Database& db, int codEmpresa, const OpcoesClientes& opcoes)
      : vendas_(db, kVendas, ParametrosDetalhes(opcoes), codEmpresa),
        financeiro_(db, kFinanceiro, ParametrosDetalhes(opcoes), codEmpresa),
        itens_(db, kItens, ParametrosDetalhes(opcoes), codEmpresa),
        emAberto_(db, kEmAberto, {}, codEmpresa),
        propriedades_(db, kPropriedades, {}, codEmpresa) {}

  // Every row is taken. Its CODCFO is the key matched against the details' CHAVE column.
  std::optional<std::string> Aceita(const Row& cliente) override { return cliente["CODCFO"].asString(); }

  void Escreve(EscritorJson& saida, const Row& cliente, int numero, const std::string& codcfo) override {
    // The company comes from the row itself, and the details are looked up under it.
    EscreveCliente(saida, cliente, numero, codcfo, static_cast<int>(cliente["CODEMPRESA"].asInt()));
  }

  void Conclui(std::vector<std::string>& erros) override {
    ConcluiDetalhes({&emAberto_, &propriedades_, &financeiro_, &vendas_, &itens_}, erros);
  }

 private:
  void EscreveCliente(EscritorJson& saida, const Row& cliente, int numero, const std::string& codcfo, int empresa) {
    saida.Linha("{");
    saida.MembroInteiro("idcliente", numero);
    const size_t ultima = cliente.size() - 1;
    for (size_t i = 0; i < cliente.size(); ++i) {
      // The row's VALOREMABERTO is replaced by the sum from emAberto_, unless it is the row's last
      // column.
      if (i != ultima && cliente.column(i).name == "VALOREMABERTO")
        saida.MembroDecimal("valoremaberto", ValorEmAberto(codcfo, empresa));
      else
        saida.Membro(cliente, i);
    }
    saida.FechaMembros();
    saida.Array("propriedades", propriedades_.Linhas(codcfo, empresa),
                [&](const Row& l) { saida.MembrosDaLinha(l, 1); });
    saida.Array("financeiro", financeiro_.Linhas(codcfo, empresa), [&](const Row& l) { saida.MembrosDaLinha(l, 1); });
    EscreveVendas(saida, codcfo, empresa);
    saida.Linha("}");
  }

  db::Value ValorEmAberto(const std::string& codcfo, int empresa) {
    const Rows* linhas = emAberto_.Linhas(codcfo, empresa);
    // A customer without open receivables gets a default Currency value.
    return linhas && !linhas->empty() ? (*linhas)[0][1] : db::Value(db::Currency());
  }

  void EscreveVendas(EscritorJson& saida, const std::string& codcfo, int empresa) {
    const Rows* vendas = vendas_.Linhas(codcfo, empresa);
    // Items are asked for only when the customer has sales.
    const Rows* itens = vendas && !vendas->empty() ? itens_.Linhas(codcfo, empresa) : nullptr;
    saida.Array("historicovendas", vendas, [&](const Row& venda) {
      const size_t ultima = venda.size() - 1;
      // Starts at 1: column 0 is CHAVE, the matching key, and is not written.
      for (size_t i = 1; i < venda.size(); ++i) {
        if (i != ultima && venda.column(i).name == "OBSERVACAO")
          saida.MembroTexto("observacao", venda[i]);
        else
          saida.Membro(venda, i);
      }
      if (!itens) {  // the items could not be read
        saida.FechaMembros();
        saida.AbreArray("itens", true);
        return;
      }
      // A sale without IDMOV is matched as 0.
      EscreveItens(saida, ItensDaVenda(*itens, venda["IDMOV"].asIntOr(0)));
    });
  }

  static std::vector<const Row*> ItensDaVenda(const Rows& itens, int64_t idmov) {
    std::vector<const Row*> daVenda;
    if (itens.empty()) return daVenda;
    // The column is looked up once from the first row. Each sale scans all of the customer's
    // items.
    const int coluna = itens[0].indexOf("IDMOV");
    for (const Row& item : itens)
      if (item[static_cast<size_t>(coluna)].asIntOr(0) == idmov) daVenda.push_back(&item);
    return daVenda;
  }

  // A sale without items has no "itens" key.
  static void EscreveItens(EscritorJson& saida, const std::vector<const Row*>& itens) {
    if (itens.empty()) return;
    saida.FechaMembros();
    saida.Array("itens", &itens, [&](const Row& item) {
      const size_t ultima = item.size() - 1;
      for (size_t i = 1; i < item.size(); ++i) {
        const std::string& nome = item.column(i).name;
        // These two are written as decimals under the name ChaveDaColuna gives.
        if (i != ultima && (nome == "QUANTIDADE" || nome == "PRECOUNITARIO"))
          saida.MembroDecimal(ChaveDaColuna(nome), item[i]);
        else
          saida.Membro(item, i);
      }
    });
  }

  DetalhesPorChave vendas_, financeiro_, itens_, emAberto_, propriedades_;  // in the order they start
};

}  // namespace

Customizacao LeCustomizacao(const std::filesystem::path& pastaDados) {
  const os::IniFile ini(pastaDados / "multiplainstancia.ini");
  Customizacao c;
  // A missing or non-integer value keeps the default Customizacao holds.
  c.financeiro = InteiroOuPadrao(ini.read("Customizacao", "Financeiro", ""), c.financeiro);
  c.vendas = InteiroOuPadrao(ini.read("Customizacao", "Vendas", ""), c.vendas);
  return c;
}

OpcoesClientes OpcoesClientesDoServidor(server::TuSM& sm) {
  OpcoesClientes o;
  o.customizacao = LeCustomizacao(sm.PastaDados());
  o.sqlClientes = sm.ComSQLs([](const db::MemTable& t) {
    // Only the first row counts. A table without rows or without the column gives an empty text,
    // which means the built-in query.
    return t.rowCount() > 0 && t.findColumn("sqlclientes") ? t.asString(0, "sqlclientes") : std::string();
  });
  return o;
}

ResultadoEstagio GeraArquivoClientes(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                     Progresso& progresso, const OpcoesClientes& opcoes) {
  return ExecutaEstagio("clientes.json", [&](ResultadoEstagio& r) {
    auto [sql, params] = ConsultaPrincipal(codEmpresa, opcoes);
    EscritorClientes escritor(db, codEmpresa, opcoes);  // before the customers' query: see its constructor
    EscreveArquivoDeRegistros(db, codEmpresa, pastaUpload, progresso, "clientes", kTotalClientes, sql, params, escritor,
                              r);
  });
}

// The main query first, then the five details in a fixed order. Each detail gets FINANCEIRO,
// VENDAS and EMP, even the ones that use none of them.
std::vector<std::pair<std::string, db::Params>> ConsultasClientes(int codEmpresa, const OpcoesClientes& opcoes) {
  std::vector<std::pair<std::string, db::Params>> c{ConsultaPrincipal(codEmpresa, opcoes)};
  for (const ConsultaDetalhe* d : {&kEmAberto, &kPropriedades, &kFinanceiro, &kVendas, &kItens}) {
    Params p = ParametrosDetalhes(opcoes);
    p.push_back({"EMP", codEmpresa});
    c.emplace_back(SqlEmBloco(*d), std::move(p));
  }
  return c;
}

}  // namespace qv::sync
