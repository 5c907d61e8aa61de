// The outbound files on an ERP whose code columns sort case- and accent-insensitively
// (WIN_PTBR): the same rows give the same files, byte for byte, as on an ERP that sorts codes by
// their bytes.
#include <gtest/gtest.h>

#include <map>

#include "platform/db/Database.h"
#include "server/ExecutorPlano.h"
#include "sync/ArquivoClientes.h"
#include "sync/ArquivoProdutos.h"
#include "tests/support/ErpFixture.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Codes whose order by collation ("abc" < "ABD" < "Ação") is not their byte order.
constexpr const char* kCodigosMisturados = R"SQL(
INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, TIPO, PESSOAFISJUR, ATIVO) VALUES (1, 'abc', 101, 'Minúsculo', 'abc', 'C', 'J', 'T');
INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, TIPO, PESSOAFISJUR, ATIVO) VALUES (1, 'ABD', 102, 'Maiúsculo', 'ABD', 'C', 'J', 'T');
INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, TIPO, PESSOAFISJUR, ATIVO) VALUES (1, 'Ação', 103, 'Acentuado', 'Ação', 'C', 'F', 'T');
INSERT INTO FPROPRIEDADE (ID_PROP, CODCFO, NOME, INATIVO) VALUES (101, 'abc', 'Sede abc', 'F');
INSERT INTO FPROPRIEDADE (ID_PROP, CODCFO, NOME, INATIVO) VALUES (102, 'Ação', 'Sede Ação', 'F');
INSERT INTO FLAN (CODEMPRESA, IDLAN, CODCFO, NUMERODOCUMENTO, PARCELA, NPARCELA, VALORORIGINAL, VALORBAIXADO, VALORJUROS, VALORMULTA, CODTDO, DATAEMISSAO, DATAVENCIMENTO, STATUSLAN, PAGREC) VALUES (1, 101, 'ABD', '901', 1, 1, 10, 0, 0, 0, 'DUP', '2023-03-01', '2023-04-01', 'A', 'R');
INSERT INTO FLAN (CODEMPRESA, IDLAN, CODCFO, NUMERODOCUMENTO, PARCELA, NPARCELA, VALORORIGINAL, VALORBAIXADO, VALORJUROS, VALORMULTA, CODTDO, DATAEMISSAO, DATAVENCIMENTO, STATUSLAN, PAGREC) VALUES (1, 102, 'abc', '902', 1, 1, 20, 0, 0, 0, 'DUP', '2023-03-01', '2023-04-02', 'A', 'R');
INSERT INTO FLAN (CODEMPRESA, IDLAN, CODCFO, NUMERODOCUMENTO, PARCELA, NPARCELA, VALORORIGINAL, VALORBAIXADO, VALORJUROS, VALORMULTA, CODTDO, DATAEMISSAO, DATAVENCIMENTO, STATUSLAN, PAGREC) VALUES (1, 103, 'Ação', '903', 1, 1, 30, 0, 0, 0, 'DUP', '2023-03-01', '2023-04-03', 'A', 'R');
INSERT INTO TPRODUTO (CODEMPRESA, CODPRD, NOMEFANTASIA, PRECO1, INATIVO, NAOEXPORTARPALM, TIPOITEM) VALUES (1, 'abd', 'Produto abd', 2, 'F', 'F', '00');
INSERT INTO TPRODUTO (CODEMPRESA, CODPRD, NOMEFANTASIA, PRECO1, INATIVO, NAOEXPORTARPALM, TIPOITEM) VALUES (1, 'ABC', 'Produto ABC', 3, 'F', 'F', '00');
INSERT INTO TPRODUTO (CODEMPRESA, CODPRD, NOMEFANTASIA, PRECO1, INATIVO, NAOEXPORTARPALM, TIPOITEM) VALUES (1, 'Ação', 'Produto Ação', 4, 'F', 'F', '00');
INSERT INTO TPRODSALDO (CODEMPRESA, CODFILIAL, CODLOC, CODPRD, SALDOFISICO1) VALUES (1, 1, '001', 'abd', 1);
INSERT INTO TPRODSALDO (CODEMPRESA, CODFILIAL, CODLOC, CODPRD, SALDOFISICO1) VALUES (1, 1, '001', 'ABC', 2);
INSERT INTO TPRODSALDO (CODEMPRESA, CODFILIAL, CODLOC, CODPRD, SALDOFISICO1) VALUES (1, 1, '001', 'Ação', 3);
INSERT INTO TPRODFIL (CODEMPRESA, CODFILIAL, CODPRD, PRECO) VALUES (1, 1, 'Ação', 4.5);
INSERT INTO TPRODFIL (CODEMPRESA, CODFILIAL, CODPRD, PRECO) VALUES (1, 1, 'abd', 2.5);
INSERT INTO TREGRAPRECOQTD (CODEMPRESA, SEQUENCIAL, CODPRD, QUANTIDADEINICIAL, QUANTIDADEFINAL, PRECO1, TIPO) VALUES (1, 11, 'ABC', 5, NULL, 2.9, 'Q');
INSERT INTO TREGRAPRECOQTD (CODEMPRESA, SEQUENCIAL, CODPRD, QUANTIDADEINICIAL, QUANTIDADEFINAL, PRECO1, TIPO) VALUES (1, 12, 'abd', 5, NULL, 1.9, 'Q');
INSERT INTO TPRODSIMILAR (CODEMPRESA, CODPRD, CODPRDSIMILAR) VALUES (1, 'ABC', 'abd');
INSERT INTO TPRODSIMILAR (CODEMPRESA, CODPRD, CODPRDSIMILAR) VALUES (1, 'ABC', 'Ação');
INSERT INTO TPRODRELACIONADO (CODEMPRESA, CODPRD, CODPRDRELA) VALUES (1, 'Ação', 'ABC');
INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, TIPO, STATUS, VALORBRUTO, VALORLIQUIDO, CODCPG) VALUES (1, 9101, 1, '2.1.01', 'ABD', '009101', '2023-03-01', '1', 'A', 7, 7, '001');
INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, TIPO, STATUS, VALORBRUTO, VALORLIQUIDO, CODCPG) VALUES (1, 9102, 1, '2.1.01', 'abc', '009102', '2023-03-02', '1', 'A', 9, 9, '001');
INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, VALORTOTALITEM, VALORDESC) VALUES (1, 9101, 1, 'abd', 'UN', 1, 2, 2, 0);
INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, VALORTOTALITEM, VALORDESC) VALUES (1, 9101, 1, 'ABC', 'UN', 1, 3, 3, 0);
INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, VALORTOTALITEM, VALORDESC) VALUES (1, 9102, 1, 'Ação', 'UN', 1, 4, 4, 0);
)SQL";

// The outbound fixture (seed and program objects as the other outbound tests have them) on the
// byte-ordered schema, or on the schema whose code columns are collated WIN_PTBR.
fs::path Base(const fs::path& destino, bool ptbr) {
  // The outbound seed goes on top of the base seed in both variants.
  const fs::path seedSaida = testsupport::pastaFixturesErp() / "seed-outbound.sql";
  // The byte-ordered variant is the same base the other outbound tests use.
  if (!ptbr) return testsupport::copiaBaseAtualizada(destino, seedSaida);
  // The schema text with its code columns collated WIN_PTBR.
  const std::string schema = testsupport::schemaErpComColacao("WIN_PTBR");
  // The key hashes the schema, the programs' plans and the outbound seed, so a change in any one
  // of them gives a different key. The NUL separators keep two different splits of the same text
  // from hashing alike.
  const std::string chave =
      "ptbr-" + testsupport::hashTexto(schema + '\0' + server::textoDosPlanos() + '\0' + testsupport::leArquivo(seedSaida));
  // The builder receives the connection parameters of the database to prepare under that key.
  return testsupport::copiaBasePreparada(destino, chave, [&](const db::ConnectParams& p) {
    // Any earlier file at that path is removed before the database is created anew.
    fs::remove(p.database);  // the same rows, on the collated schema
    // WIN1252 is the database character set, so accented codes are stored as Windows-1252 text,
    // the same encoding the files are checked against below.
    db::Database::create(p, "WIN1252");
    db::Database db(p);
    // The schema comes first, so every row inserted afterwards lands in the collated columns.
    db.executeScript(schema);
    db.executeScript(testsupport::leArquivo(testsupport::pastaFixturesErp() / "seed.sql"));
    // The program's objects are created before the outbound seed, in the same order as the other
    // steps here.
    server::criaObjetosDoPrograma(db);
    db.executeScript(testsupport::leArquivo(seedSaida));
  });
}

}  // namespace

TEST(ColacaoTest, CaseAndAccentInsensitiveCodesGiveTheFilesOfByteOrderedCodes) {
  const fs::path raiz = testsupport::pastaTemporaria("outbound/ColacaoTest");
  // Clears what an earlier run left, so every database and file is made fresh.
  fs::remove_all(raiz);

  std::map<std::string, std::map<std::string, std::string>> arquivos;  // variant -> file -> bytes
  std::map<std::string, std::vector<std::string>> erros;
  // Both variants go through the same steps, so any difference between their files comes from the
  // collation alone.
  for (const bool ptbr : {false, true}) {
    const std::string variante = ptbr ? "WIN_PTBR" : "bytes";
    SCOPED_TRACE(variante);
    fs::create_directories(raiz / variante / "upload");
    // Each variant gets its own database and upload folder under the same root.
    db::Database db(testsupport::parametros(Base(raiz / variante / "erp.fdb", ptbr)));
    // The mixed codes go into both databases after their base is ready.
    db.executeScript(kCodigosMisturados);
    // The collation really ignores case there.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM FCFO WHERE CODCFO = 'ABC'")[0][0].asInt(), ptbr ? 1 : 0);
    // A single progress object serves both generators of the variant.
    sync::Progresso progresso;
    for (const auto& r : {sync::GeraArquivoClientes(db, 1, raiz / variante / "upload", progresso, {}),
                          sync::GeraArquivoProdutos(db, 1, raiz / variante / "upload", progresso)}) {
      EXPECT_TRUE(r.concluido);
      // The errors are collected per variant, so the comparison below also checks their order.
      erros[variante].insert(erros[variante].end(), r.erros.begin(), r.erros.end());
    }
    for (const char* nome : {"clientes.json", "produtos.json"})
      arquivos[variante][nome] = testsupport::leArquivo(raiz / variante / "upload" / nome);
  }
  EXPECT_EQ(erros["WIN_PTBR"], erros["bytes"]);  // the fixture's own line about a package of 0
  for (const char* nome : {"clientes.json", "produtos.json"}) {
    SCOPED_TRACE(nome);
    EXPECT_NE(arquivos["bytes"][nome].find("A\xE7\xE3o"), std::string::npos);  // the accented code is there
    // Byte for byte: the same rows give the same file under either ordering of codes.
    EXPECT_EQ(arquivos["WIN_PTBR"][nome], arquivos["bytes"][nome]);
  }
}
