/*
 * Tests loading and saving a one-table MemTable in the JSON layout kept under
 * FDBS.Manager.TableList, the layout of an existing installation's Config.json. Each test gets its
 * own empty temporary folder. In it, write puts exact bytes, read gets them back, and loadFailure
 * turns a failed LoadJsonStorage into its JsonStorageError reason. The cases cover reading a real
 * file and a save that keeps the same table layout. They also cover tolerant reading of sparse or
 * changed rows, and rejection of bad or over-deep files without touching them. The rest check memo
 * text round trips, tables without rows, and saves that fail without replacing the old file.
 */
#include "JsonStorage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include "platform/os/Files.h"
#include "tests/support/JsonProfundo.h"

using namespace qv::db;
namespace fs = std::filesystem;

namespace {

// Config.json of an existing installation: byte-order mark, the full column
// attributes, indentation, and members this program does not use.
const char* const kInstalledConfig = "\xEF\xBB\xBF"
R"({
  "FDBS": {
    "Version": 15,
    "Manager": {
      "UpdatesRegistry": true,
      "TableList": [
        {
          "class": "Table", "Name": "tbConfig", "SourceName": "tbConfig", "SourceID": 1, "TabID": 0,
          "EnforceConstraints": false, "MinimumCapacity": 50, "CheckNotNull": false,
          "ColumnList": [
            {"class": "Column", "Name": "CAMINHOBASE", "SourceName": "CAMINHOBASE", "SourceID": 1, "DataType": "AnsiString", "Size": 500, "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "CAMINHOBASE", "SourceSize": 500},
            {"class": "Column", "Name": "SERVIDOR", "SourceName": "SERVIDOR", "SourceID": 2, "DataType": "AnsiString", "Size": 60, "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "SERVIDOR", "SourceSize": 60},
            {"class": "Column", "Name": "TIPOCONEXAO", "SourceName": "TIPOCONEXAO", "SourceID": 3, "DataType": "Int32", "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "TIPOCONEXAO"},
            {"class": "Column", "Name": "FBUSER", "SourceName": "FBUSER", "SourceID": 4, "DataType": "AnsiString", "Size": 30, "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "FBUSER", "SourceSize": 30},
            {"class": "Column", "Name": "FBPASS", "SourceName": "FBPASS", "SourceID": 5, "DataType": "AnsiString", "Size": 30, "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "FBPASS", "SourceSize": 30},
            {"class": "Column", "Name": "TEMPOEXP", "SourceName": "TEMPOEXP", "SourceID": 6, "DataType": "Int32", "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "TEMPOEXP"},
            {"class": "Column", "Name": "TEMPOIMP", "SourceName": "TEMPOIMP", "SourceID": 7, "DataType": "Int32", "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "TEMPOIMP"},
            {"class": "Column", "Name": "STATUSENVIO", "SourceName": "STATUSENVIO", "SourceID": 8, "DataType": "AnsiString", "Size": 80, "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "STATUSENVIO", "SourceSize": 80},
            {"class": "Column", "Name": "LATITUDEPADRAO", "SourceName": "LATITUDEPADRAO", "SourceID": 9, "DataType": "Double", "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "LATITUDEPADRAO", "SourcePrecision": 15},
            {"class": "Column", "Name": "LONGITUDEPADRAO", "SourceName": "LONGITUDEPADRAO", "SourceID": 10, "DataType": "Double", "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "LONGITUDEPADRAO", "SourcePrecision": 15},
            {"class": "Column", "Name": "VERSAOBD", "SourceName": "VERSAOBD", "SourceID": 11, "DataType": "Int32", "Searchable": true, "AllowNull": true, "Base": true, "OAllowNull": true, "OInUpdate": true, "OInWhere": true, "OriginColName": "VERSAOBD"}
          ],
          "ConstraintList": [],
          "ViewList": [],
          "RowList": [
            {"RowID": 0, "Original": {"CAMINHOBASE": "C:\\ZYN\\Dados\\BASE.FDB", "SERVIDOR": "localhost", "TIPOCONEXAO": 1, "FBUSER": "SYSDBA", "TEMPOEXP": 60, "TEMPOIMP": 45, "STATUSENVIO": "F", "LATITUDEPADRAO": -14.6279, "LONGITUDEPADRAO": -57.507, "VERSAOBD": 230501}}
          ]
        }
      ],
      "RelationList": [],
      "UpdatesJournal": {"Changes": []}
    }
  }
})";

class JsonStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the test name and the process id, so two processes running the same
    // test never share a folder.
    dir_ = fs::temp_directory_path() /
           ("qv_memtable_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    // Clearing first means a test never starts with files left in a folder of the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned. Binary mode keeps the byte-order mark and any \r\n
    // exactly as given.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  static std::string read(const fs::path& p) {
    // A file that cannot be read comes back as an empty string.
    return qv::os::ReadFile(p).value_or("");
  }
  // Returns the reason of the JsonStorageError thrown by the load. If the load succeeds, the test
  // is marked failed and Invalid is returned only so the caller has a value. Exceptions of other
  // types pass through.
  static JsonStorageError::Reason loadFailure(const fs::path& p) {
    try {
      LoadJsonStorage(p);
    } catch (const JsonStorageError& e) {
      return e.reason();
    }
    ADD_FAILURE() << "loaded " << p;
    return JsonStorageError::Reason::Invalid;
  }

  fs::path dir_;
};

// Two WideMemo columns and no rows; the save tests fill it or save it empty.
MemTable SqlTable() {
  MemTable t("tbSQLs");
  t.addColumn({"sqlclientes", MemDataType::WideMemo});
  t.addColumn({"sqlprodutos", MemDataType::WideMemo});
  return t;
}

}  // namespace

// Columns keep file order: index 2 is TIPOCONEXAO (Int32) and 8 is LATITUDEPADRAO (Double). FBPASS
// has no member in the row's Original object, so it loads as null.
TEST_F(JsonStorageTest, LoadsTheFileOfAnExistingInstallation) {
  const MemTable t = LoadJsonStorage(write("Config.json", kInstalledConfig));
  EXPECT_EQ(t.name(), "tbConfig");
  ASSERT_EQ(t.columns().size(), 11u);
  EXPECT_EQ(t.columns()[0].name, "CAMINHOBASE");
  EXPECT_EQ(t.columns()[0].size, 500);
  EXPECT_EQ(t.columns()[2].type, MemDataType::Int32);
  EXPECT_EQ(t.columns()[8].type, MemDataType::Double);
  ASSERT_EQ(t.rowCount(), 1u);
  // The lowercase name finds CAMINHOBASE, since column lookup ignores case.
  EXPECT_EQ(t.asString(0, "caminhobase"), "C:\\ZYN\\Dados\\BASE.FDB");
  EXPECT_EQ(t.asInteger(0, "TEMPOEXP"), 60);
  EXPECT_DOUBLE_EQ(t.asFloat(0, "LATITUDEPADRAO"), -14.6279);
  EXPECT_EQ(t.asInteger(0, "VERSAOBD"), 230501);
  EXPECT_TRUE(t.isNull(0, "FBPASS"));
}

TEST_F(JsonStorageTest, RoundTripKeepsColumnsValuesAndLayout) {
  const auto file = write("Config.json", kInstalledConfig);
  const MemTable loaded = LoadJsonStorage(file);
  SaveJsonStorage(loaded, file);
  const std::string bytes = read(file);
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // The 22 characters after the mark are the compact start of the document. The save writes no
  // indentation even though the installed file had it, so the checks below compare parsed JSON
  // rather than text.
  EXPECT_EQ(bytes.substr(3, 22), R"({"FDBS":{"Version":15,)");

  // The saved document carries the same layout as the installed one.
  const auto saved = nlohmann::json::parse(bytes.substr(3));
  const auto installed = nlohmann::json::parse(std::string(kInstalledConfig).substr(3));
  auto table = saved["FDBS"]["Manager"]["TableList"][0];
  auto original = installed["FDBS"]["Manager"]["TableList"][0];
  // The saved table must equal the installed one member for member, except CheckNotNull, which the
  // save does not write. Unused attributes such as SourceID or OInWhere come back unchanged.
  original.erase("CheckNotNull");
  EXPECT_EQ(table, original);
  EXPECT_EQ(saved["FDBS"]["Manager"]["UpdatesJournal"], installed["FDBS"]["Manager"]["UpdatesJournal"]);

  // Reloading the saved file gives the same value in every column of row 0; the streamed column
  // name identifies a mismatch.
  const MemTable again = LoadJsonStorage(file);
  for (std::size_t c = 0; c < loaded.columns().size(); ++c) {
    EXPECT_EQ(again.value(0, c), loaded.value(0, c)) << loaded.columns()[c].name;
  }
}

// Row 0 has RowState Modified, so its Current values win: SERVIDOR is "novo", not "velho".
// TEMPOEXP given as the text "30" becomes the Int32 30. SUMIU, which names no column, and the
// extra column member Novo are ignored. Row 1 has only Original. Row 2 is an empty object and
// loads as an all-null row.
TEST_F(JsonStorageTest, ReadsTolerantly) {
  // No byte-order mark, few attributes, a changed row kept as "Current", an unknown type and extra members.
  const MemTable t = LoadJsonStorage(write("Config.json", R"({"FDBS":{"Version":15,"Manager":{"TableList":[{
      "Name":"tbConfig","ColumnList":[{"Name":"SERVIDOR","DataType":"AnsiString"},
                                      {"Name":"TEMPOEXP","DataType":"Int32","Novo":1},
                                      {"Name":"DATA","DataType":"Date"}],
      "RowList":[{"RowID":0,"RowState":"Modified","Original":{"SERVIDOR":"velho"},
                  "Current":{"SERVIDOR":"novo","TEMPOEXP":"30","DATA":"20230501","SUMIU":1}},
                 {"Original":{"SERVIDOR":"segundo"}},
                 {}]}]}}})"));
  ASSERT_EQ(t.rowCount(), 3u);
  EXPECT_EQ(t.asString(0, "SERVIDOR"), "novo");
  EXPECT_EQ(t.asInteger(0, "TEMPOEXP"), 30);
  EXPECT_EQ(t.asString(1, "SERVIDOR"), "segundo");
  EXPECT_TRUE(t.isNull(2, "SERVIDOR"));

  // The unknown type is written back under its own name, its value as read.
  const auto copy = dir_ / "copia.json";
  // The unknown "Date" type survives a save and reload as MemDataType::Other with typeName "Date",
  // its value kept as the text read.
  SaveJsonStorage(t, copy);
  const MemTable again = LoadJsonStorage(copy);
  EXPECT_EQ(again.columns()[2].type, MemDataType::Other);
  EXPECT_EQ(again.columns()[2].typeName, "Date");
  EXPECT_EQ(again.asString(0, "DATA"), "20230501");
}

// Each case must fail with Invalid, and the file must still hold exactly the bytes written, so a
// failed load never rewrites the file. The last case fails because "N" and "n" differ only by
// case.
TEST_F(JsonStorageTest, BadFilesAreErrorsAndStayAsTheyWere) {
  // Cutting at 900 bytes stops well before the end of the document, so the JSON never closes.
  const std::string truncated = std::string(kInstalledConfig).substr(0, 900);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncado.json", truncated},
      {"vazio.json", ""},
      {"so-bom.json", "\xEF\xBB\xBF  \r\n"},
      {"sem-tabela.json", R"({"FDBS":{"Version":15,"Manager":{"TableList":[]}}})"},
      {"sem-fdbs.json", R"({"outra":1})"},
      {"lista.json", "[1,2]"},
      {"sem-colunas.json", R"({"FDBS":{"Manager":{"TableList":[{"Name":"t"}]}}})"},
      {"valor-errado.json",
       R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"N","DataType":"Int32"}],"RowList":[{"Original":{"N":"abc"}}]}]}}})"},
      {"coluna-repetida.json",
       R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"N","DataType":"Int32"},{"Name":"n","DataType":"Int32"}]}]}}})"},
  };
  for (const auto& c : cases) {
    const auto file = write(c.name, c.bytes);
    EXPECT_EQ(loadFailure(file), JsonStorageError::Reason::Invalid) << c.name;
    EXPECT_EQ(read(file), c.bytes) << c.name;
  }
  // A missing file gives Unreadable, a reason distinct from the Invalid of every bad file above.
  EXPECT_EQ(loadFailure(dir_ / "nao-existe.json"), JsonStorageError::Reason::Unreadable);
}

// A file nested past the limit of outside JSON is an invalid file like any other, read without
// running out of stack.
TEST_F(JsonStorageTest, DeepFilesAreInvalidFiles) {
  for (const auto& forma : qv::testes::FormasProfundas("FDBS")) {
    const auto file = write("Config.json", forma.json);
    try {
      LoadJsonStorage(file);
      ADD_FAILURE() << "loaded " << forma.nome;
    } catch (const JsonStorageError& e) {
      EXPECT_EQ(e.reason(), JsonStorageError::Reason::Invalid) << forma.nome;
      // For every shape, what() must be exactly the file path followed by this fixed message.
      EXPECT_EQ(std::string(e.what()), file.string() + ": Arquivo de configuração inválido: JSON aninhado em mais de "
                                                        "128 níveis") << forma.nome;
    }
  }
}

TEST_F(JsonStorageTest, MemoKeepsLineBreaksQuotesAndAccents) {
  MemTable t = SqlTable();
  // The text holds \r\n, \n, a tab, double quotes, a backslash and non-ASCII UTF-8 letters. All of
  // these must survive JSON escaping unchanged.
  const std::string query = "SELECT F.CODCFO,\r\n  REPLACE(F.NOME, '\"', '') AS \"RAZÃO\"\n\tFROM FCFO F -- \\ fim";
  const auto row = t.appendRow();
  t.set(row, "sqlclientes", query);
  const auto file = dir_ / "ConfigSQL.json";
  SaveJsonStorage(t, file);
  const MemTable loaded = LoadJsonStorage(file);
  ASSERT_EQ(loaded.rowCount(), 1u);
  // Reading back under the uppercase name shows lookup ignores case. The column never set stays
  // null after the round trip.
  EXPECT_EQ(loaded.asString(0, "SQLCLIENTES"), query);
  EXPECT_TRUE(loaded.isNull(0, "sqlprodutos"));
}

// Columns without rows must still be written, so the reload finds both columns with their WideMemo
// type.
TEST_F(JsonStorageTest, NewTableWithoutRowsSavesAndLoads) {
  const auto file = dir_ / "ConfigSQL.json";
  SaveJsonStorage(SqlTable(), file);
  const MemTable loaded = LoadJsonStorage(file);
  EXPECT_EQ(loaded.columns().size(), 2u);
  EXPECT_EQ(loaded.rowCount(), 0u);
  EXPECT_EQ(loaded.columns()[0].type, MemDataType::WideMemo);
}

TEST_F(JsonStorageTest, FailedSaveLeavesTheOldFile) {
  const auto file = write("ConfigSQL.json", "conteudo anterior");
  MemTable t = SqlTable();
  // The byte 0xFF cannot start a UTF-8 character, so the save must throw JsonStorageError.
  t.set(t.appendRow(), "sqlclientes", std::string("SELECT \xFF"));  // not UTF-8
  EXPECT_THROW(SaveJsonStorage(t, file), JsonStorageError);
  // The failed save leaves the earlier content byte for byte.
  EXPECT_EQ(read(file), "conteudo anterior");
  // A target in a folder that does not exist throws std::system_error, not JsonStorageError.
  EXPECT_THROW(SaveJsonStorage(SqlTable(), dir_ / "nao-existe" / "ConfigSQL.json"), std::system_error);
}
