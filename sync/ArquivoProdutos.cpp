/*
 * Builds the products JSON file. The products query, ordered by OrdemBinaria of CODPRD, drives the
 * output. For each product, Aceita reads its branch prices and rejects it when it has no price;
 * Escreve then writes the product's columns and eight detail arrays. Each array comes from a
 * DetalhesPorChave reader over a query ordered by the same binary ordering of the product code,
 * and is asked via Linhas(codprd, empresa_) for the current code. Package products get their main
 * product's balances, converted into whole packages and loose units. Conclui gathers the readers'
 * errors and the balance-conversion errors. ConsultasProdutos lists the same queries, each with
 * :EMP.
 */
#include "sync/ArquivoProdutos.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "sync/ArquivoFluxo.h"

namespace qv::sync {

namespace {

using db::Currency;
using db::Params;
using db::Row;
using db::Rows;

// Sellable products sent to the app (P being TPRODUTO).
const std::string kExportado =
    "COALESCE(P.INATIVO, 'T') = 'F' AND COALESCE(P.NAOEXPORTARPALM, 'F') = 'F' AND P.TIPOITEM IN ('00', '04')";

// Product columns, one row per product, ending with TEMPRECO. A product without a price of its
// own is written when a branch price is above 0, which the branch prices read for
// "precofilial" tell (joining TPRODFIL here would read it once per product).
std::string ConsultaProdutos() {
  // Builds PRECO1..5 (null becomes 0) and DESC_PRECO1..5 from the parameters
  // T_NOMEDOPRECOPROD1..5, falling back to "Preço n". Each fragment ends with a comma.
  std::string precos, nomes;
  for (int n = 1; n <= 5; ++n) {
    const std::string i = std::to_string(n);
    precos += " COALESCE(P.PRECO" + i + ", 0) AS PRECO" + i + ",";
    nomes += " CASE WHEN COALESCE(GP" + i + ".PARVALOR, '') <> '' THEN GP" + i + ".PARVALOR ELSE 'Preço " + i +
             "' END AS DESC_PRECO" + i + ",";
  }
  // GP1..GP5 are parameter joins; the separate alias GP is the product group.
  std::string parametros;
  for (int n = 1; n <= 5; ++n) {
    const std::string gp = "GP" + std::to_string(n);
    parametros += " LEFT OUTER JOIN GPARAMETROS " + gp + " ON " + gp + ".CODEMPRESA = P.CODEMPRESA AND " + gp +
                  ".PARAMETRO = 'T_NOMEDOPRECOPROD" + std::to_string(n) + "'";
  }
  // TEMPRECO must stay the last column, because EscreveProduto writes every column before it and
  // replaces it. It looks only at PRECO1.
  return "SELECT P.CODEMPRESA, P.CODPRD, REPLACE(P.NOMEFANTASIA, '\"', '') AS NOMEFANTASIA," + precos + nomes +
         " COALESCE(REPLACE(FB.NOME, '\"', ''), '') AS DESCFAB,"
         " COALESCE(REPLACE(GP.DESCRICAO, '\"', ''), '') AS DESCGRUPO,"
         " COALESCE(REPLACE(CASE WHEN COALESCE(P.CODPRDPRINCIPAL, '') <> '' THEN P.UNIDADE ELSE P.CODUNDVENDA END,"
         " '\"', ''), 'UN') AS UNIDADE,"
         " COALESCE(P.CODBARRAS, '') AS CODBARRAS, COALESCE(REPLACE(P.NUMNOFABRIC, '\"', ''), '') AS NUMNOFABRIC,"
         " COALESCE(P.DESCONTOMAX, 0) AS DESCONTOMAX, COALESCE(P.CODFAB, '') AS CODFAB,"
         " COALESCE(REPLACE(P.DESCRICAO, '\"', ''), '') AS DESCRICAO,"
         " COALESCE(REPLACE(P.APLICACAO, '\"', ''), '') AS APLICACAO,"
         " COALESCE(REPLACE(TP.DESCRICAO, '\"', ''), '') AS NOMETIPOPRD, COALESCE(P.IDPROMOCAO, 0) AS IDPROMOCAO,"
         " COALESCE(P.CODGRUPO, '') AS CODGRUPO, COALESCE(REPLACE(P.NUMERONOCFO, '\"', ''), '') AS NUMERONOCFO,"
         " COALESCE(P.CODPRDPRINCIPAL, '') AS CODPRDPRINCIPAL, COALESCE(P.QTDEMBALAGEM, 1) AS QTDEMBALAGEM,"
         " COALESCE(P.COR, '') AS COR, COALESCE(P.PESOBRUTO, 0) AS PESOBRUTO, COALESCE(P.PESOLIQUIDO, 0) AS "
         "PESOLIQUIDO,"
         " COALESCE(P.TARA, 0) AS TARA, COALESCE(P.ESPESSURA, 0) AS ESPESSURA, COALESCE(P.LARGURA, 0) AS LARGURA,"
         " COALESCE(P.COMPRIMENTO, 0) AS COMPRIMENTO, COALESCE(P.VIDAUTIL, 0) AS VIDAUTIL,"
         " COALESCE(P.CODTIP, '') AS CODTIP, COALESCE(P.MULTIPLOQTD, 0) AS MULTIPLOQTD,"
         " CASE WHEN P.PRECO1 > 0 THEN 'T' ELSE 'F' END AS TEMPRECO"
         " FROM TPRODUTO P"
         " LEFT OUTER JOIN TTIPOPROD TP ON TP.CODEMPRESA = P.CODEMPRESA AND TP.CODTIPO = P.CODTIP"
         " LEFT OUTER JOIN TFAB FB ON FB.CODEMPRESA = P.CODEMPRESA AND FB.CODFAB = P.CODFAB"
         " LEFT OUTER JOIN TGRUPO GP ON GP.CODEMPRESA = P.CODEMPRESA AND GP.CODGRUPO = P.CODGRUPO" +
         parametros + " WHERE P.CODEMPRESA = :EMP AND " + kExportado + " ORDER BY " + OrdemBinaria("P.CODPRD");
}

// The products the products' query reads, those without any price (left out of the file)
// included, as the progress counts every product read: one pass over the products alone (the
// branch prices that tell whether a product has a price have no index on the product).
const std::string kTotalProdutos = "SELECT COUNT(*) FROM TPRODUTO P WHERE P.CODEMPRESA = :EMP AND " + kExportado;

// Colunas("RP.PRECO", 2, "0") gives ", COALESCE(RP.PRECO1, 0) AS PRECO1, COALESCE(RP.PRECO2, 0) AS
// PRECO2". Without `padrao` it gives plain ", TP.SALDOFISICO1, ...".
std::string Colunas(const std::string& prefixo, int ate, const std::string& padrao = {}) {
  std::string s;
  for (int n = 1; n <= ate; ++n) {
    const std::string c = prefixo + std::to_string(n);
    // The alias drops the prefix up to the first '.'. With no '.', find gives npos, npos + 1 wraps
    // to 0, and the whole name is kept.
    s += padrao.empty() ? ", " + c : ", COALESCE(" + c + ", " + padrao + ") AS " + c.substr(c.find('.') + 1);
  }
  return s;
}

// Each detail has a name for error lines, SQL whose first column is CHAVE and which holds a
// {CHAVE} marker, and the key column. When TIPO is 'V', VALOR is the item value; otherwise the
// promotion's value is used when the item value is not above 0. Missing dates default to yesterday
// and to 30 days ahead.
const ConsultaDetalhe kPromocao{
    "Promocao",
    "SELECT PI.CODPRD AS CHAVE, COALESCE(PI.IDPROMOCAO, 0) AS IDPROMOCAO,"
    " REPLACE(PO.DESCRICAO, '\"', '') AS DESCPROMOCAO, COALESCE(PO.TIPO, 'V') AS TIPOPROMOCAO, PI.CODPRD,"
    " COALESCE(PI.QTD_INFORMADA, 0) AS QUANTIDADE, COALESCE(PI.DTA_INICIO, CURRENT_DATE - 1) AS DATAINICIO,"
    " COALESCE(PI.DTA_TERMINIO, CURRENT_DATE + 30) AS DATATERMINO, PI.AFETA_PRECO1 AS AFETAPRECO1,"
    " PI.AFETA_PRECO2 AS AFETAPRECO2, PI.AFETA_PRECO3 AS AFETAPRECO3, PI.AFETA_PRECO4 AS AFETAPRECO4,"
    " PI.AFETA_PRECO5 AS AFETAPRECO5, PO.SOAVISTA,"
    " CASE WHEN COALESCE(PO.TIPO, 'V') = 'V' THEN COALESCE(PI.VALOR, 0)"
    " WHEN COALESCE(PO.VALOR, 0) > 0 THEN CASE WHEN COALESCE(PI.VALOR, 0) > 0 THEN PI.VALOR ELSE PO.VALOR END"
    " ELSE PI.VALOR END AS VALOR"
    " FROM TPROMITEM PI"
    // The item's promotion must be the product's own.
    " JOIN TPRODUTO P ON P.CODEMPRESA = :EMP AND P.CODPRD = PI.CODPRD AND P.IDPROMOCAO = PI.IDPROMOCAO"
    " LEFT OUTER JOIN TPROMOCAO PO ON PO.CODEMPRESA = :EMP AND PO.IDPROMOCAO = PI.IDPROMOCAO"
    " WHERE COALESCE(PI.CODEMPRESA, 1) = :EMP AND COALESCE(PI.INATIVO, 'F') = 'F' AND P.IDPROMOCAO > 0{CHAVE}"
    " ORDER BY " + OrdemBinaria("PI.CODPRD") + ", PI.DTA_INICIO, PI.QTD_INFORMADA",
    "PI.CODPRD"};

// Price tables linked to any seller.
const ConsultaDetalhe kTabelasPreco{
    "Tabelas Preco",
    "SELECT TBP.CODPRD AS CHAVE, TBP.CODTABPRECO, TBP.CODPRD, COALESCE(TBP.ACRESC_DESC, 0) AS ACRESC_DESC,"
    " COALESCE(TBP.PRECO, 0) AS PRECO FROM TTABPRECOPRD TBP WHERE TBP.CODEMPRESA = :EMP AND TBP.CODTABPRECO IN"
    " (SELECT TBM.CODTABPRECO FROM TMOBILETABPRECO TBM WHERE TBM.CODEMPRESA = TBP.CODEMPRESA){CHAVE}"
    " ORDER BY " + OrdemBinaria("TBP.CODPRD") + ", TBP.CODTABPRECO",
    "TBP.CODPRD"};

// PRECO1..5 default to 0. Rows follow SEQUENCIAL within a product.
const ConsultaDetalhe kRegrasPreco{
    "Regras Preco",
    "SELECT RP.CODPRD AS CHAVE, RP.SEQUENCIAL, RP.CODPRD, RP.QUANTIDADEINICIAL, RP.QUANTIDADEFINAL" +
        Colunas("RP.PRECO", 5, "0") +
        ", RP.TIPO FROM TREGRAPRECOQTD RP WHERE RP.CODEMPRESA = :EMP{CHAVE} ORDER BY " + OrdemBinaria("RP.CODPRD") +
        ", RP.SEQUENCIAL",
    "RP.CODPRD"};

// SALDOFISICO1..10 default to 0. Rows are ordered by branch, then location.
const ConsultaDetalhe kSaldos{
    "Saldos",
    "SELECT TP.CODPRD AS CHAVE, TP.CODFILIAL, TP.CODLOC, TP.CODPRD" + Colunas("TP.SALDOFISICO", 10, "0") +
        " FROM TPRODSALDO TP WHERE TP.CODEMPRESA = :EMP{CHAVE} ORDER BY " + OrdemBinaria("TP.CODPRD") +
        ", TP.CODFILIAL, " + OrdemBinaria("TP.CODLOC"),
    "TP.CODPRD"};

// The balances of a package's main product, keyed by the package (converted when written).
const ConsultaDetalhe kSaldosEmbalagem{
    "Saldos",
    "SELECT P.CODPRD AS CHAVE, TP.CODFILIAL, TP.CODLOC, P.CODPRD" + Colunas("TP.SALDOFISICO", 10) +
        " FROM TPRODUTO P JOIN TPRODSALDO TP ON TP.CODEMPRESA = :EMP AND TP.CODPRD = P.CODPRDPRINCIPAL"
        " WHERE P.CODEMPRESA = :EMP AND COALESCE(P.CODPRDPRINCIPAL, '') <> ''{CHAVE}"
        " ORDER BY " + OrdemBinaria("P.CODPRD") + ", TP.CODFILIAL, " + OrdemBinaria("TP.CODLOC"),
    "P.CODPRD"};

// A null branch becomes 1. "ORDER BY ..., 2" sorts by the second select column, CODFILIAL.
const ConsultaDetalhe kPrecoFilial{
    "Preco Filial",
    "SELECT PF.CODPRD AS CHAVE, COALESCE(PF.CODFILIAL, 1) CODFILIAL, PF.CODPRD, COALESCE(PF.PRECO, 0) PRECO"
    " FROM TPRODFIL PF WHERE PF.CODEMPRESA = :EMP{CHAVE} ORDER BY " + OrdemBinaria("PF.CODPRD") + ", 2",
    "PF.CODPRD"};

// Builds a product-to-product link detail over `tabela`, ordered by product and then by the linked
// code.
ConsultaDetalhe ProdutosLigados(const std::string& nome, const std::string& tabela, const std::string& coluna) {
  return {nome,
          "SELECT CODPRD AS CHAVE, CODPRD, " + coluna + " FROM " + tabela + " WHERE CODEMPRESA = :EMP{CHAVE}" +
              " ORDER BY " + OrdemBinaria("CODPRD") + ", " + OrdemBinaria(coluna),
          "CODPRD"};
}

const ConsultaDetalhe kSimilar = ProdutosLigados("Similar", "TPRODSIMILAR", "CODPRDSIMILAR");
const ConsultaDetalhe kRelacionado = ProdutosLigados("Relacionado", "TPRODRELACIONADO", "CODPRDRELA");

// The same eight details the writer holds, in the same order. Used only by ConsultasProdutos.
const std::vector<const ConsultaDetalhe*>& TodosDetalhes() {
  static const std::vector<const ConsultaDetalhe*> d{&kPromocao,        &kTabelasPreco, &kRegrasPreco, &kSaldos,
                                                     &kSaldosEmbalagem, &kPrecoFilial,  &kSimilar,     &kRelacionado};
  return d;
}

// NUMERIC(15,4) holds less than 10^11.
constexpr int64_t kLimiteNumerico = 100000000000LL;

// Whole packages and the units left over, for one balance column.
struct SaldoEmbalagem {
  Currency embalagens, avulsos;
};

// A main product's balance in whole packages of `qtd` units and the units left over.
SaldoEmbalagem ConverteEmEmbalagens(Currency saldo, Currency qtd) {
  // A zero quantity throws. EscreveSaldosEmbalagem catches it and writes that product's balances
  // empty.
  if (qtd.raw() == 0) throw std::runtime_error("quantidade por embalagem igual a zero");
  // Raw values share the same fixed-point scale, so raw/raw counts whole packages. For a balance
  // of 25 with qtd 12, that is 2 packages and 25 - 24 = 1 loose unit. A balance of -25 gives -2
  // and -1.
  const int64_t inteiras = saldo.raw() / qtd.raw();  // truncates toward zero, like TRUNC
  // A count of 10^11 or more, in either sign, does not fit the output's numeric range, so it
  // throws.
  if (std::llabs(inteiras) >= kLimiteNumerico) throw std::runtime_error("saldo fora do limite numérico");
  return {Currency::fromUnits(inteiras), Currency::fromRaw(saldo.raw() - inteiras * qtd.raw())};
}

class EscritorProdutos : public EscritorDeRegistros {
 public:
  // The eight readers are built here, before EscreveArquivoDeRegistros runs the products query;
  // see the comment in GeraArquivoProdutos.
  EscritorProdutos(db::Database& db, int codEmpresa)
      : promocao_(db, kPromocao, {}, codEmpresa),
        tabelas_(db, kTabelasPreco, {}, codEmpresa),
        regras_(db, kRegrasPreco, {}, codEmpresa),
        saldos_(db, kSaldos, {}, codEmpresa),
        saldosEmbalagem_(db, kSaldosEmbalagem, {}, codEmpresa),
        precoFilial_(db, kPrecoFilial, {}, codEmpresa),
        similar_(db, kSimilar, {}, codEmpresa),
        relacionado_(db, kRelacionado, {}, codEmpresa),
        empresa_(codEmpresa) {}

  // Every product's branch prices are read, as they tell whether it has a price.
  std::optional<std::string> Aceita(const Row& produto) override {
    // Branch prices are read for every product, including rejected ones. The pointer is kept for
    // Escreve on the same product.
    std::string codprd = produto["CODPRD"].asString();
    precosFilial_ = precoFilial_.Linhas(codprd, empresa_);
    // A product with no price of its own and no branch price above 0 is left out of the file.
    if (!TemPreco(produto, precosFilial_)) return std::nullopt;
    return codprd;
  }

  void Escreve(EscritorJson& saida, const Row& produto, int numero, const std::string& codprd) override {
    EscreveProduto(saida, produto, numero, codprd, precosFilial_);
  }

  void Conclui(std::vector<std::string>& erros) override {
    // Every reader reports through the shared error list.
    ConcluiDetalhes(
        {&promocao_, &tabelas_, &regras_, &saldos_, &saldosEmbalagem_, &precoFilial_, &similar_, &relacionado_}, erros);
    // Conversion errors come after the readers' errors.
    erros.insert(erros.end(), errosSaldos_.begin(), errosSaldos_.end());
  }

 private:
  // A price of its own, or a branch price above 0.
  static bool TemPreco(const Row& produto, const Rows* precosFilial) {
    if (produto["TEMPRECO"].asString() == "T") return true;
    // A null pointer means the product has no branch prices.
    if (!precosFilial) return false;
    return std::any_of(precosFilial->begin(), precosFilial->end(),
                       [](const Row& p) { return p["PRECO"].asCurrencyOr({}) > Currency(); });
  }

  void EscreveProduto(EscritorJson& saida, const Row& produto, int numero, const std::string& codprd,
                      const Rows* precosFilial) {
    saida.Linha("{");
    // idprod is the sequence number passed in by the caller.
    saida.MembroInteiro("idprod", numero);
    const size_t ultima = produto.size() - 1;  // TEMPRECO
    // Writes columns 0 up to, but not including, TEMPRECO.
    saida.MembrosDaLinha(produto, 0, ultima);
    // Always "T", because only products Aceita accepted reach this point, including those priced
    // only by branch.
    saida.Membro("tempreco", produto.column(ultima), db::Value("T"));
    saida.FechaMembros();
    const bool temPromocao = produto["IDPROMOCAO"].asIntOr(0) > 0;
    // The promotion reader is asked only when IDPROMOCAO > 0. Otherwise the array gets a null
    // pointer and is written empty.
    EscreveDetalhe(saida, "promocao", temPromocao ? promocao_.Linhas(codprd, empresa_) : nullptr);
    EscreveDetalhe(saida, "tabelaspreco", tabelas_.Linhas(codprd, empresa_));
    EscreveDetalhe(saida, "regraspreco", regras_.Linhas(codprd, empresa_));
    // A package (non-empty CODPRDPRINCIPAL) gets its main product's balances, converted, instead
    // of its own balances.
    if (produto["CODPRDPRINCIPAL"].asString().empty())
      EscreveDetalhe(saida, "saldos", saldos_.Linhas(codprd, empresa_));
    else
      EscreveSaldosEmbalagem(saida, codprd, produto["QTDEMBALAGEM"].asCurrencyOr(Currency::fromUnits(1)));
    // Reuses the rows Aceita read, not a second read.
    EscreveDetalhe(saida, "precofilial", precosFilial);
    EscreveDetalhe(saida, "similar", similar_.Linhas(codprd, empresa_));
    EscreveDetalhe(saida, "relacionado", relacionado_.Linhas(codprd, empresa_));
    saida.Linha("}");
  }

  static void EscreveDetalhe(EscritorJson& saida, std::string_view chave, const Rows* linhas) {
    // Starts at column 1, so the CHAVE column is never written.
    saida.Array(chave, linhas, [&](const Row& l) { saida.MembrosDaLinha(l, 1); });
  }

  // Members of a package's balances: whole packages and loose units of each balance. A row
  // that cannot be converted leaves the product with "saldos":[].
  void EscreveSaldosEmbalagem(EscritorJson& saida, const std::string& codprd, Currency qtd) {
    // Every row is converted before anything is written, so a failure part-way cannot leave a
    // half-written array.
    const Rows* linhas = saldosEmbalagem_.Linhas(codprd, empresa_);
    std::vector<std::vector<SaldoEmbalagem>> convertidos;
    try {
      // When there are no rows, an empty temporary is iterated.
      for (const Row& l : linhas ? *linhas : Rows{}) {
        std::vector<SaldoEmbalagem> saldos;
        // Columns 4 onward are SALDOFISICO1..10; columns 0 to 3 are CHAVE, CODFILIAL, CODLOC and
        // CODPRD. A null balance counts as the default Currency.
        for (size_t i = 4; i < l.size(); ++i) saldos.push_back(ConverteEmEmbalagens(l[i].asCurrencyOr({}), qtd));
        convertidos.push_back(std::move(saldos));
      }
    } catch (const std::exception& e) {
      errosSaldos_.push_back(LinhaDeErro("Array Saldos", "produto " + codprd + ": " + qv::db::UserMessage(e)));
      // A null pointer makes the array be written with no rows, and the partial conversions go
      // unused.
      linhas = nullptr;
    }
    size_t n = 0;
    saida.Array("saldos", linhas, [&](const Row& l) {
      // Writes columns 1 to 3 (branch, location, product); the balances follow as converted pairs.
      saida.MembrosDaLinha(l, 1, 4);
      // `n` follows the row order, because `convertidos` was filled in the same order.
      const auto& saldos = convertidos[n++];
      for (size_t s = 0; s < saldos.size(); ++s) {
        const std::string sufixo = std::to_string(s + 1);
        // Keys run from saldofisico1/saldoavulso1 to the last balance column.
        saida.MembroDecimal("saldofisico" + sufixo, saldos[s].embalagens);
        saida.MembroDecimal("saldoavulso" + sufixo, saldos[s].avulsos);
      }
    });
  }

  // Each reader answers Linhas for one product code at a time.
  DetalhesPorChave promocao_, tabelas_, regras_, saldos_, saldosEmbalagem_, precoFilial_, similar_, relacionado_;
  int empresa_;
  // Set by Aceita and read by Escreve for the same product. It points at rows the precoFilial_
  // reader returned.
  const Rows* precosFilial_ = nullptr;  // of the product last accepted
  // Filled during writing and handed over in Conclui.
  std::vector<std::string> errosSaldos_;
};

}  // namespace

ResultadoEstagio GeraArquivoProdutos(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                     Progresso& progresso) {
  // Runs under the stage name "produtos.json".
  return ExecutaEstagio("produtos.json", [&](ResultadoEstagio& r) {
    // The details' queries start first: the products' wide sort, left the engine's memory that
    // remains, spills in large runs; theirs would spill too, in more writes.
    EscritorProdutos escritor(db, codEmpresa);
    // "produtos" is the file's base name. kTotalProdutos gives the progress total, which counts
    // every exported product, including those later left out.
    EscreveArquivoDeRegistros(db, codEmpresa, pastaUpload, progresso, "produtos", kTotalProdutos, ConsultaProdutos(),
                              {{"EMP", codEmpresa}}, escritor, r);
  });
}

// The first entry is the products query. It is followed by each detail in its SqlEmBloco form, all
// bound to :EMP only.
std::vector<std::pair<std::string, db::Params>> ConsultasProdutos(int codEmpresa) {
  std::vector<std::pair<std::string, db::Params>> c{{ConsultaProdutos(), {{"EMP", codEmpresa}}}};
  for (const ConsultaDetalhe* d : TodosDetalhes()) c.emplace_back(SqlEmBloco(*d), Params{{"EMP", codEmpresa}});
  return c;
}

}  // namespace qv::sync
