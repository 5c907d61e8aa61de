/*
 * Tests the Firebird database layer: attachment strings, the SQL text helpers and Currency
 * parsing. Against a database file created fresh for each test, it also covers typed parameters
 * and results, nulls, errors and the user messages made from them, transactions, RETURNING,
 * cursors, the connection pool under threads, and long or accented paths. DbTest creates the file
 * in SetUp and deletes it in TearDown after destroying the Database. Rows are read by column name,
 * in either case ("b" and "I" both work), or by position. DbServer.QueriesOverTcp runs only when
 * the environment names a server and its folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/db/Database.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace qv::db;

namespace {

// A fresh database file per test, created with the ERP's single-byte character set.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // QV_TEST_TMP chooses the base folder, otherwise the system temp folder. Each test gets a
    // subfolder named after it, removed first so leftovers from an earlier run cannot interfere.
    const char* base = std::getenv("QV_TEST_TMP");
    dir_ = fs::path(base ? base : fs::temp_directory_path().string()) / "db" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    params_.database = (dir_ / "t.fdb").string();
    // create makes the database file, and the Database object is then opened on it.
    Database::create(params_);
    db_ = std::make_unique<Database>(params_);
  }
  void TearDown() override {
    // The Database is destroyed before the folder is removed, so the file is deleted only once
    // nothing here uses it.
    db_.reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  ConnectParams params_;
  std::unique_ptr<Database> db_;
};

}  // namespace

TEST(ConnectionRule, AttachmentStrings) {
  struct Case { std::string protocol, server, database, expected; };
  // Local gives the bare path, and TCPIP puts "server:" in front. A "server/port" form is kept
  // whole before the colon, and a Windows path passes unchanged after it.
  for (const auto& c : std::vector<Case>{{"Local", "localhost", "/data/erp.fdb", "/data/erp.fdb"},
                                         {"TCPIP", "erp-srv", "/data/erp.fdb", "erp-srv:/data/erp.fdb"},
                                         {"TCPIP", "erp-srv/3051", "C:\\ERP\\E.FDB", "erp-srv/3051:C:\\ERP\\E.FDB"}}) {
    ConnectParams p{c.database, c.server, c.protocol};
    EXPECT_EQ(attachmentString(p), c.expected) << c.protocol << " " << c.server;
  }
  // NetBEUI becomes a UNC-style path on Windows; elsewhere it must fall back to the TCP/IP form.
  ConnectParams netbeui{"C:\\ERP\\E.FDB", "srv", "NetBEUI"};
#ifdef _WIN32
  EXPECT_EQ(attachmentString(netbeui), "\\\\srv\\C:\\ERP\\E.FDB");
#else
  EXPECT_EQ(attachmentString(netbeui), "srv:C:\\ERP\\E.FDB");  // TCP/IP to the same server and path
#endif
}

TEST(SqlText, NamedParametersIgnoreQuotesAndComments) {
  const ParsedSql p = parseNamedParams(
      "select ':NOT', \"A:B\" from T where X = :x and Y = :Y_2 -- :c\n and Z = :x /* :d */");
  EXPECT_EQ(p.sql, "select ':NOT', \"A:B\" from T where X = ? and Y = ? -- :c\n and Z = ? /* :d */");
  EXPECT_EQ(p.names, (std::vector<std::string>{"X", "Y_2", "X"}));
}

TEST(SqlText, ExecuteBlockBodyKeepsItsVariables) {
  // Only the EXECUTE BLOCK parameter list gets a placeholder; the :n inside the body refers to a
  // block variable and must stay as written.
  const ParsedSql p = parseNamedParams("execute block (n integer = :n) as declare i integer = 0; begin i = :n; end");
  EXPECT_EQ(p.sql, "execute block (n integer = ?) as declare i integer = 0; begin i = :n; end");
  EXPECT_EQ(p.names, (std::vector<std::string>{"N"}));
}

TEST(SqlText, ScriptSplitsOutsideQuotes) {
  // The semicolons inside the quoted default and inside 'it''s;' do not split statements. The
  // comment line stays with the statement that follows it, and the trailing blank lines give no
  // empty statement.
  const auto stmts = splitScript("create table a (x varchar(5) default ';');\n-- note;\ninsert into a values ('it''s;');\n\n");
  ASSERT_EQ(stmts.size(), 2u);
  EXPECT_EQ(stmts[0], "create table a (x varchar(5) default ';')");
  EXPECT_EQ(stmts[1], "-- note;\ninsert into a values ('it''s;')");
}

TEST(CurrencyValue, ParsesAndFormatsFourDecimals) {
  struct Case { const char* text; const char* expected; };
  // Either '.' or ',' works as the decimal mark. When both appear, '.' groups thousands and ','
  // marks decimals. 0.00005 rounds up to 0.0001, and output always has four decimals.
  for (const auto& c : std::vector<Case>{{"1234.5", "1234.5000"}, {"1234,5", "1234.5000"},
                                         {"1.234,56", "1234.5600"}, {"-0,0001", "-0.0001"},
                                         {"0.00005", "0.0001"}, {"12", "12.0000"}}) {
    auto v = Currency::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->toString(), c.expected) << c.text;
  }
  EXPECT_FALSE(Currency::parse(""));
  EXPECT_FALSE(Currency::parse("12a"));
  // fromScaled(12345, -2) is 12345 × 10^-2 = 123.45.
  EXPECT_EQ(Currency::fromScaled(12345, -2).toString(), "123.4500");
}

TEST_F(DbTest, TypedRoundTripThroughParameters) {
  db_->executeScript(R"(
    create table t (i integer, s smallint, b bigint, n2 numeric(15,2), n4 numeric(18,4), d double precision,
                     c char(5), v varchar(40), m blob sub_type text, dt date, ts timestamp);)");
  const Timestamp ts{{2023, 5, 1}, {13, 45, 7, 0}};
  // One row with a value for every column type. The text blob gets 70000 characters plus accents,
  // well over 64 KB, and the date is the leap day 2024-02-29.
  db_->execute("insert into t values (:i, :s, :b, :n2, :n4, :d, :c, :v, :m, :dt, :ts)",
               {{"i", 42}, {"s", 7}, {"b", 9000000000LL}, {"n2", *Currency::parse("10,5")},
                {"n4", Currency::fromRaw(12345678)}, {"d", -14.6279}, {"c", "ab"},
                {"v", "Pão d'Açúcar <b>"}, {"m", std::string(70000, 'x') + "ção"},
                {"dt", Date{2024, 2, 29}}, {"ts", ts}});
  const Rows rows = db_->query("select * from t");
  ASSERT_EQ(rows.size(), 1u);
  const Row& r = rows[0];
  EXPECT_EQ(r["I"].asInt(), 42);
  EXPECT_EQ(r["b"].asInt(), 9000000000LL);
  // A numeric(15,2) column reads as a Currency with four decimals, but as text it keeps the
  // column's own scale, "10.50".
  EXPECT_EQ(r["N2"].asCurrency().toString(), "10.5000");
  EXPECT_EQ(r["N2"].asString(), "10.50");
  EXPECT_EQ(r["N4"].asCurrency().raw(), 12345678);
  EXPECT_DOUBLE_EQ(r["D"].asDouble(), -14.6279);
  EXPECT_EQ(r["C"].asString(), "ab");  // CHAR padding is not part of the value
  EXPECT_EQ(r["V"].asString(), "Pão d'Açúcar <b>");
  EXPECT_EQ(r["M"].asString().size(), 70000u + std::string("ção").size());
  EXPECT_EQ(r["DT"].asDate(), (Date{2024, 2, 29}));
  EXPECT_EQ(r["TS"].asTimestamp(), ts);
  // Column positions are zero-based: 3 is n2, 6 is c and 8 is m.
  EXPECT_EQ(r.column(3).type, SqlType::Numeric);
  EXPECT_EQ(r.column(6).type, SqlType::Char);
  EXPECT_EQ(r.column(8).type, SqlType::TextBlob);
}

TEST_F(DbTest, NullsAndTextConversions) {
  db_->executeScript("create table t (i integer, v varchar(10));");
  // nullptr binds SQL NULL; the varchar "9" is stored to show text converting to a number below.
  db_->execute("insert into t values (:i, :v)", {{"i", nullptr}, {"v", "9"}});
  const Row r = db_->query("select i, v, cast(null as varchar(5)) as z from t")[0];
  EXPECT_TRUE(r["I"].isNull());
  // Reading a null as an int throws, while asIntOr returns the fallback. A null varchar reads as
  // "", and asking for a column the query lacks throws.
  EXPECT_THROW(r["I"].asInt(), Error);
  EXPECT_EQ(r["I"].asIntOr(0), 0);
  EXPECT_EQ(r["V"].asInt(), 9);  // a numeric text converts
  EXPECT_EQ(r["Z"].asString(), "");
  EXPECT_THROW(r["nope"], Error);
}

TEST_F(DbTest, ErrorsCarryEngineCodes) {
  db_->executeScript("create table t (i integer not null primary key);");
  try {
    // Creating t a second time must raise an error recognised as already-exists, with a non-zero
    // sqlcode.
    db_->execute("create table t (i integer)");
    FAIL() << "created twice";
  } catch (const Error& e) {
    EXPECT_TRUE(e.isAlreadyExists()) << e.what();
    EXPECT_NE(e.sqlcode(), 0);
  }
  try {
    db_->query("select nope from t");
    FAIL();
  } catch (const Error& e) {
    EXPECT_FALSE(e.isAlreadyExists());
    // The engine's text names the unknown column in upper case.
    EXPECT_NE(std::string(e.what()).find("NOPE"), std::string::npos) << e.what();
  }
  // The statement names :i but no parameters are given, which must throw rather than bind a null.
  EXPECT_THROW(db_->execute("insert into t values (:i)", {}), Error);  // parameter not given
}

// What users are told of the engine's refusals: Portuguese, never the engine's own text.
TEST_F(DbTest, UsersAreToldEngineFailuresInTheirOwnWords) {
  // m has a ten-character varchar, a smallint, a date and the check n <> 7, and f references m.
  // One row in each makes the duplicate insert and the delete collide, and the exception has its
  // own default text.
  db_->executeScript(
      "create table m (k integer not null primary key, nome varchar(10), n smallint, d date, "
      "constraint ck_n check (n <> 7));"
      "create table f (k integer, mk integer references m (k));"
      "insert into m (k) values (1); insert into f values (1, 1);"
      "create exception ex_regra 'Regra do ERP';");
  db_->execute(
      "create trigger tr_f for f before update as begin "
      "if (new.k = 5) then exception ex_regra 'Cliente bloqueado pelo financeiro.'; "
      "if (new.k = 6) then exception ex_regra; end");
  struct Caso {
    const char* sql;
    Params params;
    const char* campo;
    const char* mensagem;
  };
  // Each case gives the statement, its parameters, the field name passed to UserMessage and the
  // expected line. With "NOME" the too-long message names the field; with "" it speaks of one of
  // the fields. 70000 overflows the smallint, "nao-e-data" is no date, n = 7 breaks the check, and
  // k = 1 repeats the key. Deleting from m breaks f's reference, 99 has no row in m, and an
  // unknown column falls to the generic line.
  const Caso casos[] = {
      {"update m set nome = :v", {{"v", std::string(11, 'x')}}, "NOME",
       "Valor muito longo para o campo NOME (máximo 10 caracteres)."},
      {"update m set nome = :v", {{"v", std::string(12, 'x')}}, "", "Valor muito longo para um dos campos (máximo 10 caracteres)."},
      {"update m set n = 70000", {}, "N", "Valor fora do limite para o campo N."},
      {"update m set d = :v", {{"v", std::string("nao-e-data")}}, "D", "Valor inválido para o campo D."},
      {"update m set n = 7", {}, "N", "Valor inválido para o campo N."},
      {"insert into m (k) values (1)", {}, "", "Registro já cadastrado."},
      {"delete from m", {}, "", "Registro em uso em outros cadastros, não pode ser excluído."},
      {"insert into f values (2, 99)", {}, "", "Registro relacionado não encontrado, verifique."},
      {"update m set nope = 1", {}, "", "Não foi possível gravar, tente novamente."},
      // The ERP's own rules speak to its users: their message is shown as it is.
      {"update f set k = 5", {}, "", "Cliente bloqueado pelo financeiro."},
      {"update f set k = 6", {}, "", "Regra do ERP"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.sql);
    try {
      db_->execute(c.sql, c.params);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // The field name comes from the caller, and the expected line cannot be taken from e.what(),
      // which only goes to the failure output.
      EXPECT_EQ(UserMessage(e, c.campo, kFalhaGravacao), c.mensagem) << e.what();
    }
  }
  try {
    // A file that cannot be opened gives the connection line, whereas a plain runtime_error's own
    // text passes through unchanged.
    Database(ConnectParams{(dir_ / "nope.fdb").string()}).connect();
    ADD_FAILURE() << "connected";
  } catch (const std::exception& e) {
    EXPECT_EQ(UserMessage(e), "Falha ao conectar, verifique seus parâmetros de configuração do banco de dados.");
  }
  EXPECT_EQ(UserMessage(std::runtime_error("Movimento não encontrado.")), "Movimento não encontrado.");
}

TEST_F(DbTest, TransactionRollsBackWhenWorkThrows) {
  db_->executeScript("create table t (i integer);");
  // The second insert fails converting 'x', so the first insert must be undone and the error
  // passed on to the caller.
  EXPECT_THROW(db_->transaction([](Transaction& tx) {
    tx.execute("insert into t values (1)");
    tx.execute("insert into t values ('x')");
  }), Error);
  EXPECT_EQ(db_->query("select count(*) from t")[0][0].asInt(), 0);
  // A transaction whose work returns normally commits, leaving one row.
  db_->transaction([](Transaction& tx) { tx.execute("insert into t values (2)"); });
  EXPECT_EQ(db_->query("select count(*) from t")[0][0].asInt(), 1);
}

TEST_F(DbTest, ReturningGivesTheRowAndCountsRows) {
  db_->executeScript("create table t (k integer, v integer); insert into t values (1, 41); insert into t values (2, 5);");
  const Row r = db_->transaction([](Transaction& tx) {
    // The Row returned by executeReturning outlives the transaction: 41 + 1 = 42. A plain execute
    // returns the number of rows it changed, here 2.
    return tx.executeReturning("update t set v = v + 1 where k = :k returning v", {{"k", 1}});
  });
  EXPECT_EQ(r[0].asInt(), 42);
  EXPECT_EQ(db_->execute("update t set v = 0"), 2);
}

TEST_F(DbTest, CursorHandsEachRowWhenAskedAndItsValuesToWhoTakesThem) {
  db_->executeScript("create table t (k integer, v varchar(20));");
  for (int k = 1; k <= 5; ++k)
    db_->execute("insert into t values (:k, :v)", {{"k", k}, {"v", "valor " + std::to_string(k)}});
  // Parameter de = 2 selects rows 2 to 5 in key order.
  Cursor c = db_->cursor("select k, v from t where k >= :de order by k", {{"de", 2}});
  Row guardada;  // takes the values of row 2, and hands the cursor its buffers for row 3
  std::vector<std::string> lidas;
  while (Row* r = c.next()) {
    lidas.push_back((*r)["V"].asString());
    // After this move the next call must still work. At k = 3 the swap leaves guardada holding row
    // 3 and gives the cursor the Row that guardada held.
    if ((*r)["K"].asInt() == 2) guardada = std::move(*r);  // the cursor builds its row again
    else if ((*r)["K"].asInt() == 3) std::swap(guardada, *r);
  }
  EXPECT_EQ(lidas, (std::vector<std::string>{"valor 2", "valor 3", "valor 4", "valor 5"}));
  EXPECT_EQ(guardada["V"].asString(), "valor 3");
  EXPECT_EQ(c.next(), nullptr);  // still the end
  // Read to its end, the cursor gave its attachment back: the next query takes it.
  EXPECT_EQ(db_->query("select count(*) from mon$attachments where mon$system_flag = 0")[0][0].asInt(), 1);
}

TEST_F(DbTest, CursorFailuresEndItAndLeaveThePoolWorking) {
  db_->executeScript("create table t (v varchar(5)); insert into t values ('1'); insert into t values ('2');"
                     "insert into t values ('x'); insert into t values ('4');");
  // A statement that fails to prepare throws from cursor() itself, and so does a statement that is
  // not a query.
  EXPECT_THROW(db_->cursor("select nada from tabela_que_nao_existe"), Error);
  EXPECT_THROW(db_->cursor("insert into t values ('5')"), Error);  // not a query
  // Ordered as text, 'x' sorts after '4', so three rows convert before the fourth one throws.
  Cursor c = db_->cursor("select cast(v as integer) as n from t order by v");
  for (int n : {1, 2, 4}) ASSERT_EQ((*c.next())["N"].asInt(), n);
  EXPECT_THROW(c.next(), Error);  // 'x' is no number
  // After a fetch error the cursor counts as finished, and next returns nullptr.
  EXPECT_EQ(c.next(), nullptr);
  {
    Cursor deixado = db_->cursor("select v from t");
    ASSERT_NE(deixado.next(), nullptr);
  }  // left before its last row
  // A cursor dropped before its last row must not stop the pool; the query after it must still
  // run.
  EXPECT_EQ(db_->query("select count(*) from t")[0][0].asInt(), 4);
}

TEST_F(DbTest, ParallelWorkOnThePool) {
  db_->executeScript("create table t (n integer);");
  std::vector<std::thread> threads;
  // 8 threads each insert 20 values t*100+i. With i < 100 all 160 values differ, so the count of
  // distinct values shows that every insert landed exactly once.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 20; ++i) db_->execute("insert into t values (:n)", {{"n", t * 100 + i}});
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(db_->query("select count(distinct n) from t")[0][0].asInt(), 160);
}

TEST_F(DbTest, MissingDatabaseFileIsAClearError) {
  // Constructing does not connect, so only connect throws. reconnect with params_ then points the
  // same object at the existing file.
  Database missing(ConnectParams{(dir_ / "nope.fdb").string()});
  EXPECT_THROW(missing.connect(), Error);
  EXPECT_FALSE(missing.connected());
  missing.reconnect(params_);
  EXPECT_NO_THROW(missing.connect());
  EXPECT_TRUE(missing.connected());
}

// The engine's text names the path it could not open; long and odd paths come back whole and
// end where the text ends (a text longer than the first buffer once read past it).
TEST_F(DbTest, LongOrOddPathsGiveTheWholeEngineText) {
  struct Caso {
    const char* nome;
    std::string arquivo;
  };
  // Paths of 2,000 to 20,000 characters, accents, printf-style directives, and spaces with quotes,
  // each expected back intact in the engine's error text.
  for (const auto& c : std::vector<Caso>{{"2,000 letters", std::string(2000, 'a')},
                                         {"3,000 letters", std::string(3000, 'b')},
                                         {"accents", std::string(1500, 'c') + "ação" + std::string(1500, 'd')},
                                         {"format marks", std::string(2100, 'e') + "%s%n%x%%"},
                                         {"spaces and quotes", std::string(2500, ' ') + "\"'`"},
                                         {"20,000 letters", std::string(20000, 'f')}}) {
    SCOPED_TRACE(c.nome);
    const std::string caminho = (dir_ / (c.arquivo + ".fdb")).string();
    try {
      Database(ConnectParams{caminho}).connect();
      FAIL() << "connected to a missing file";
    } catch (const Error& e) {
      const std::string texto = e.what();
      // The string's length must equal strlen of what(), so the text has no embedded NUL, and the
      // whole file name must appear in it.
      EXPECT_EQ(texto.size(), std::strlen(e.what()));
      EXPECT_NE(texto.find(c.arquivo), std::string::npos) << texto.size() << " characters";
      EXPECT_FALSE(texto.empty());
      EXPECT_EQ(texto.find('\0'), std::string::npos);
    }
  }
}

// File names reach the engine as UTF-8: a database under a folder with accents is created,
// opened and tested like any other.
TEST_F(DbTest, CaminhoComAcentosAbre) {
  // Folder and file names with accents and spaces.
  const fs::path pasta = dir_ / "Distribuição" / "Ação Comercial";
  fs::create_directories(pasta);
  ConnectParams p = params_;
  p.database = (pasta / "Base Única.fdb").string();
  Database::create(p);
  Database db(p);
  db.executeScript("create table t (v varchar(20)); insert into t values ('ação');");
  EXPECT_EQ(db.query("select v from t")[0][0].asString(), "ação");
  EXPECT_TRUE(fs::exists(pasta / "Base Única.fdb"));
}

// Over TCP to the Firebird server that the test command starts on loopback.
TEST(DbServer, QueriesOverTcp) {
  const char* server = std::getenv("QV_TEST_FB_SERVER");
  const char* dir = std::getenv("QV_TEST_FB_DIR");
  // Without both variables the test is skipped, not failed.
  if (!server || !dir) GTEST_SKIP() << "no Firebird server for this run";
  // A folder of this run's own in the server's folder, where the server's own user creates the files.
  const qv::testsupport::ScratchFolder run("qv-db-tcp", dir);
  fs::permissions(run.Path(), fs::perms::all);
  // The connection goes over TCPIP as SYSDBA, taking the password from QV_FB_PASSWORD when that
  // variable is set.
  ConnectParams p{(run.Path() / "tcp-test.fdb").string(), server, "TCPIP", "SYSDBA",
                  std::getenv("QV_FB_PASSWORD") ? std::getenv("QV_FB_PASSWORD") : "quillbrom"};
  Database::create(p);
  Database db(p);
  db.executeScript("create table t (v varchar(20)); insert into t values ('ação');");
  EXPECT_EQ(db.query("select v from t")[0][0].asString(), "ação");
#ifndef _WIN32
  // An installation configured for named pipes reaches the same server and path.
  ConnectParams namedPipes = p;
  namedPipes.protocol = "NetBEUI";
  EXPECT_EQ(Database(namedPipes).query("select v from t")[0][0].asString(), "ação");
#endif
  ConnectParams wrong = p;
  // Only the password changes, so the failing connect shows that credentials are checked.
  wrong.password = "wrong";
  EXPECT_THROW(Database(wrong).connect(), Error);

  // A folder with accents, as the server reads it.
  const fs::path pasta = run.Path() / "Distribuição";
  fs::create_directories(pasta);
  // The accented subfolder gets the same open permissions as the run folder so the server can
  // create its file there.
  fs::permissions(pasta, fs::perms::all);
  ConnectParams acentos = p;
  acentos.database = (pasta / "Ação.fdb").string();
  Database::create(acentos);
  Database(acentos).executeScript("create table t (v varchar(20)); insert into t values ('ação');");
  EXPECT_EQ(Database(acentos).query("select v from t")[0][0].asString(), "ação");
}
