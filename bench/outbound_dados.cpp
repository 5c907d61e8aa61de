/*
 * Builds a large ERP database for the outbound benchmark: CriaErpGrande creates the file in
 * WIN1252, runs the schema (the fixture's with a collation on its code columns when one is given)
 * and the seed, then the program's objects, then the rows. The rows come from EXECUTE BLOCK
 * statements that EmFatias runs in slices of 20,000, each slice deriving its key K from its first
 * number, so keys run from 0 to the count minus 1. Cadastros adds seller B1, two price tables and
 * promotion 7, which Produtos then names. Clientes writes customers with receivables, sales and
 * items.
 */
#include "tests/support/ErpFixture.h"
#include "bench/outbound_dados.h"

#include <fstream>
#include <sstream>

#include "server/ExecutorPlano.h"
#include "platform/os/Files.h"

namespace qv::bench {

namespace {

// ReadFile's empty result (missing or unreadable file) becomes an exception naming the path, so an
// incomplete SQL folder stops the build.
std::string LeArquivo(const std::filesystem::path& p) {
  auto texto = os::ReadFile(p);
  if (!texto) throw std::runtime_error("arquivo ausente: " + p.string());
  return std::move(*texto);
}

// Runs a block `total` times in slices, each slice one transaction; the block sees :B (the
// first number of its slice) and :N (how many).
void EmFatias(db::Database& db, int total, const std::string& corpo) {
  constexpr int kFatia = 20000;
  // For a total of 50,000: slices start at 0, 20000 and 40000 with N 20000, 20000 and 10000, so K
  // covers 0 to 49,999 once each.
  for (int b = 0; b < total; b += kFatia) {
    // The body runs inside the loop with K = B + I, so it refers to its row as :K.
    db.execute(
        "EXECUTE BLOCK (B INTEGER = :B, N INTEGER = :N) AS DECLARE I INTEGER = 0; DECLARE K INTEGER; BEGIN "
        "WHILE (I < N) DO BEGIN K = B + I; " +
            corpo + " I = I + 1; END END",
        {{"B", b}, {"N", std::min(kFatia, total - b)}});
  }
}

void Cadastros(db::Database& db) {
  // Seller B1, its two active price tables for branch 1, and promotion 7, which products with K
  // mod 10 = 3 join.
  db.executeScript(
      "INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, 'B1', 'Vendedor de carga');\n"
      "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, EMAIL, USER_UID) VALUES (1, 'B1', 'T', 'b1@x', 'uid-b1');\n"
      "INSERT INTO TMOBILETABPRECO (CODEMPRESA, CODFILIAL, CODVEN, CODTABPRECO, ATIVO) VALUES (1, 1, 'B1', 1, 'T');\n"
      "INSERT INTO TMOBILETABPRECO (CODEMPRESA, CODFILIAL, CODVEN, CODTABPRECO, ATIVO) VALUES (1, 1, 'B1', 2, 'T');\n"
      "INSERT INTO TPROMOCAO (CODEMPRESA, IDPROMOCAO, DESCRICAO, TIPO, SOAVISTA, VALOR) VALUES (1, 7, 'Carga', 'V', "
      "'F', 0);\n");
}

// Every product has a price (a twentieth only a branch price), two price-table prices, two
// balances; a tenth are packages of the product before them, a tenth have a promotion, a fifth
// a price rule, a tenth a similar and a related product.
void Produtos(db::Database& db, int n) {
  // Worked keys: K = 0 has PRECO1 0 (K mod 20 = 0); K = 1 is a package of 12 of P0000000; K = 3 is
  // in promotion 7; K = 4 points at P0000005 as similar and P0000006 as related; K = 21 is
  // P0000021 at 1 + 21 × 0.25 = 6.25. Stock is K mod 50 and 3 at location 001 and 7.5 at 002.
  EmFatias(db, n,
           "INSERT INTO TPRODUTO (CODEMPRESA, CODPRD, NOMEFANTASIA, PRECO1, PRECO2, INATIVO, NAOEXPORTARPALM, TIPOITEM,"
           " CODTIP, CODFAB, CODGRUPO, UNIDADE, CODUNDVENDA, CODBARRAS, DESCRICAO, QTDEMBALAGEM, PESOBRUTO,"
           " CODPRDPRINCIPAL, IDPROMOCAO) VALUES (1, 'P' || LPAD(:K, 7, '0'), 'Produto de carga número ' || :K,"
           " IIF(MOD(:K, 20) = 0, 0, 1 + MOD(:K, 97) * 0.25), 2.5, 'F', 'F', '00', '01', 'F1', '10', 'UN', 'UN',"
           " '789' || LPAD(:K, 10, '0'), 'Descrição do produto ' || :K, IIF(MOD(:K, 10) = 1, 12, NULL), 1.25,"
           " IIF(MOD(:K, 10) = 1, 'P' || LPAD(:K - 1, 7, '0'), NULL), IIF(MOD(:K, 10) = 3, 7, NULL));"
           " INSERT INTO TPRODFIL (CODEMPRESA, CODFILIAL, CODPRD, PRECO) VALUES (1, 1, 'P' || LPAD(:K, 7, '0'), 3.5);"
           " INSERT INTO TTABPRECOPRD (CODEMPRESA, CODTABPRECO, CODPRD, ACRESC_DESC, PRECO) VALUES (1, 1, 'P' || "
           "LPAD(:K, 7, '0'), 0, 4);"
           " INSERT INTO TTABPRECOPRD (CODEMPRESA, CODTABPRECO, CODPRD, ACRESC_DESC, PRECO) VALUES (1, 2, 'P' || "
           "LPAD(:K, 7, '0'), -5, 3.8);"
           " INSERT INTO TPRODSALDO (CODEMPRESA, CODFILIAL, CODLOC, CODPRD, SALDOFISICO1, SALDOFISICO2) VALUES (1, 1, "
           "'001', 'P' || LPAD(:K, 7, '0'), MOD(:K, 50), 3);"
           " INSERT INTO TPRODSALDO (CODEMPRESA, CODFILIAL, CODLOC, CODPRD, SALDOFISICO1) VALUES (1, 1, '002', 'P' || "
           "LPAD(:K, 7, '0'), 7.5);"
           " IF (MOD(:K, 10) = 3) THEN INSERT INTO TPROMITEM (CODEMPRESA, IDPROMOCAO, CODPRD, QTD_INFORMADA, "
           "DTA_INICIO, DTA_TERMINIO, AFETA_PRECO1, VALOR, INATIVO)"
           " VALUES (1, 7, 'P' || LPAD(:K, 7, '0'), 1, '2023-01-01', '2023-12-31', 'T', 1.99, 'F');"
           " IF (MOD(:K, 5) = 0) THEN INSERT INTO TREGRAPRECOQTD (CODEMPRESA, SEQUENCIAL, CODPRD, QUANTIDADEINICIAL, "
           "QUANTIDADEFINAL, PRECO1, TIPO)"
           " VALUES (1, 1, 'P' || LPAD(:K, 7, '0'), 10, 100, 1.5, 'Q');"
           " IF (MOD(:K, 10) = 4) THEN BEGIN"
           " INSERT INTO TPRODSIMILAR (CODEMPRESA, CODPRD, CODPRDSIMILAR) VALUES (1, 'P' || LPAD(:K, 7, '0'), 'P' || "
           "LPAD(:K + 1, 7, '0'));"
           " INSERT INTO TPRODRELACIONADO (CODEMPRESA, CODPRD, CODPRDRELA) VALUES (1, 'P' || LPAD(:K, 7, '0'), 'P' || "
           "LPAD(:K + 2, 7, '0')); END");
}

// Every customer has four open receivables and a settled one, three recent sales of three
// items each; a tenth have a property.
void Clientes(db::Database& db, int n) {
  // For K = 2: ID 102, receivables IDLAN 1010 to 1014 (the first settled, the other four open, due
  // 30 days apart from 2023-07-01), sales IDMOV 100006 to 100008 dated today and the two days
  // before, and nine items on products P0000014 to P0000016. Item codes take K × 7 + T modulo
  // 1000, so only the first 1,000 product codes are used. The RDB$DATABASE unions produce the 0 to
  // 4 and 0 to 2 counters.
  EmFatias(
      db, n,
      "INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, CGCCFO, TIPO, PESSOAFISJUR, ATIVO, CODTIPOCFO,"
      " CODTABPRECO, CODREGIAO, CODCPG, LIMITECREDITO, TELEFONE, EMAIL, RUA, NUMERO, BAIRRO, CIDADE, CODETD, CEP)"
      " VALUES (1, ':K' || LPAD(:K, 7, '0'), :K + 100, 'Cliente de carga ' || :K || ' Ltda', 'Cliente ' || :K,"
      " '11.222.333/0001-' || LPAD(MOD(:K, 100), 2, '0'), 'C', 'J', 'T', 'VAREJO', 1, 1, '001', 5000,"
      " '(11) 4444-' || LPAD(MOD(:K, 10000), 4, '0'), 'cliente' || :K || '@exemplo.com.br', 'Rua ' || :K,"
      " MOD(:K, 999), 'Centro', 'São Paulo', 'SP', '01000-000');"
      " INSERT INTO FLAN (CODEMPRESA, IDLAN, CODCFO, NUMERODOCUMENTO, PARCELA, NPARCELA, VALORORIGINAL, VALORBAIXADO,"
      " CODTDO, DATAEMISSAO, DATAVENCIMENTO, STATUSLAN, PAGREC) SELECT 1, 1000 + :K * 5 + P.I, ':K' || LPAD(:K, 7, "
      "'0'),"
      " 'D' || :K, P.I, 5, 100 + P.I, IIF(P.I = 0, 100, 0), 'DUP', DATEADD(-P.I DAY TO DATE '2023-06-01'),"
      " DATEADD(P.I * 30 DAY TO DATE '2023-07-01'), IIF(P.I = 0, 'B', 'A'), 'R'"
      " FROM (SELECT 0 AS I FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE UNION ALL SELECT 2 FROM"
      " RDB$DATABASE UNION ALL SELECT 3 FROM RDB$DATABASE UNION ALL SELECT 4 FROM RDB$DATABASE) P;"
      " INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, TIPO, STATUS,"
      " VALORBRUTO, VALORLIQUIDO, OBSERVACAO, CODCPG) SELECT 1, 100000 + :K * 3 + V.I, 1, '2.1.01',"
      " ':K' || LPAD(:K, 7, '0'), LPAD(:K * 3 + V.I, 8, '0'), DATEADD(-V.I DAY TO CURRENT_DATE), '1', 'F', 30, 30,"
      " 'Entrega de manhã', '001' FROM (SELECT 0 AS I FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE"
      " UNION ALL SELECT 2 FROM RDB$DATABASE) V;"
      " INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, VALORTOTALITEM,"
      " VALORDESC) SELECT 1, 100000 + :K * 3 + V.I, T.I + 1, 'P' || LPAD(MOD(:K * 7 + T.I, 1000), 7, '0'), 'UN',"
      " 2, 5, 10, 0 FROM (SELECT 0 AS I FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE UNION ALL SELECT 2"
      " FROM RDB$DATABASE) V CROSS JOIN (SELECT 0 AS I FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE"
      " UNION ALL SELECT 2 FROM RDB$DATABASE) T;"
      " IF (MOD(:K, 10) = 0) THEN INSERT INTO FPROPRIEDADE (ID_PROP, CODCFO, NOME, LOCALIZACAO, IDCIDADE, INATIVO)"
      " VALUES (:K, ':K' || LPAD(:K, 7, '0'), 'Sede', 'Estrada ' || :K, 3550308, 'F');");
}

}  // namespace

void CriaErpGrande(const std::filesystem::path& arquivo, const std::filesystem::path& pastaSql, int produtos,
                   int clientes, const std::string& colacao) {
  db::ConnectParams p;
  p.database = arquivo.string();
  // The file is created before the connection that fills it.
  db::Database::create(p, "WIN1252");
  db::Database db(p);
  // With a collation, the fixture's schema takes the place of schema.sql from the SQL folder.
  db.executeScript(colacao.empty() ? LeArquivo(pastaSql / "schema.sql") : testsupport::schemaErpComColacao(colacao));
  db.executeScript(LeArquivo(pastaSql / "seed.sql"));
  // The program's objects are in place before any generated row is inserted.
  server::criaObjetosDoPrograma(db);
  // Promotion 7 exists before the products that name it.
  Cadastros(db);
  Produtos(db, produtos);
  Clientes(db, clientes);
}

}  // namespace qv::bench
