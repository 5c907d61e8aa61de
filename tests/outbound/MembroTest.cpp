// Members of column values as the files hold them: the writer's own builder, straight into
// Windows-1252, against the shared member helper's text converted line by line.
#include <gtest/gtest.h>

#include <climits>

#include "platform/os/Files.h"
#include "platform/text/Cp1252.h"
#include "platform/text/JsonMember.h"
#include "server/Funcoes.h"
#include "sync/ArquivoComum.h"
#include "tests/support/ScratchFolder.h"

using qv::db::Column;
using qv::db::Currency;
using qv::db::SqlType;
using qv::db::Value;
using qv::text::Utf8ToCp1252;

namespace {

// Texts of every kind of character: ASCII, Latin-1, the page's own 0x80..0x9F, C1 controls
// with and without a byte, characters outside the page (two, three and four bytes), U+FFFD
// itself, the unsafe ones, and malformed UTF-8 (cut, lone continuation, overlong, surrogate,
// and bytes the unsafe characters between them would join).
const std::vector<std::string> kTextos{
    "Pão \"quente\" {x} `y` D'Ávila\\ \x7F fim",
    "linha\r\nquebra\ttab\x01\x1F",
    "ÛNICO Ûu û",
    "€ ‚ƒ„…†‡ˆ‰Š‹ŒŽ ‘’“”•–—˜™š›œžŸ",
    "\xC2\x80 \xC2\x81 \xC2\x8D \xC2\x8F \xC2\x90 \xC2\x9D \xC2\x9F \xC2\xA0 ÿ",
    "日本 Ω Ā ‱ 😀 \xEF\xBF\xBD",
    "a fairly long ASCII run, longer than a word or two, to cross the eight-byte steps: 0123456789",
    std::string("malformado \xC3 \xE2\x82 \xFF \xC3\x9B"),
    std::string("junta \xC3\"\xA9 e \xE2{\x82}\xAC e \xC3\x5C\x9B"),
    std::string("\x80 solta \xC0\x80 longa \xED\xA0\x80 metade \xF4\x90\x80\x80 fora"),
    std::string("nulo \0 no meio", 14),
    "",
};

// Builds the member for key "chave" from the column and value, using the writer's own functions.
std::string Membro(const Column& coluna, const Value& valor) {
  std::string out;
  qv::sync::AcrescentaMembro(out, qv::sync::AberturaDoMembro("chave"), coluna, valor);
  return out;
}

}  // namespace

// Every case must give the writer's Windows-1252 bytes equal to the shared helper's UTF-8 output
// converted afterwards.
TEST(MembroDaColunaTest, SameBytesAsTheSharedHelper) {
  Value nuloComTextoAntigo("antigo");  // a reused row value that turned NULL
  // After setNull the value still holds the old text, and the member must still come out as null.
  nuloComTextoAntigo.setNull();
  std::vector<std::pair<SqlType, Value>> casos{
      {SqlType::VarChar, nuloComTextoAntigo},
      {SqlType::Char, Value("T")},
      {SqlType::Blob, Value(std::string("\x89PNG\0\x01", 6))},
      {SqlType::Boolean, Value::boolean(true)},
      {SqlType::Time, Value(qv::db::Time{13, 5, 9, 0})},
      {SqlType::SmallInt, Value(-7)},
      {SqlType::Integer, Value(2147483647)},
      {SqlType::BigInt, Value(static_cast<long long>(-9007199254740993LL))},
      {SqlType::BigInt, Value(static_cast<long long>(LLONG_MIN))},
      {SqlType::Integer, Value()},
      {SqlType::Integer, Value("12")},
      {SqlType::Numeric, Value(Currency::fromRaw(-5))},
      {SqlType::Numeric, Value(Currency::fromRaw(0))},
      {SqlType::Numeric, Value(Currency::fromRaw(-10000))},
      {SqlType::Numeric, Value(Currency::fromRaw(123456789012345678LL))},
      {SqlType::Numeric, Value(Currency::fromRaw(LLONG_MAX))},
      {SqlType::Numeric, Value(Currency::fromRaw(LLONG_MIN + 1))},
      {SqlType::Numeric, Value::scaled(12345, -2)},
      {SqlType::Numeric, Value::scaled(-123456789, -8)},
      {SqlType::Numeric, Value::scaled(5, -5)},
      {SqlType::Numeric, Value::scaled(-5, -5)},
      {SqlType::Numeric, Value::scaled(0, -4)},
      {SqlType::Numeric, Value()},
      {SqlType::Double, Value(-46.633333)},
      {SqlType::Double, Value(0.1 + 0.2)},
      {SqlType::Float, Value(2.5)},
      {SqlType::Date, Value(qv::db::Date{2023, 4, 1})},
      {SqlType::Date, Value(qv::db::Date{999, 12, 31})},
      {SqlType::Date, Value(qv::db::Date{1, 1, 1})},
      {SqlType::Date, Value(qv::db::Date{9999, 12, 31})},
      {SqlType::Timestamp, Value(qv::db::Timestamp{{2023, 6, 5}, {23, 59, 59, 0}})},
      {SqlType::Timestamp, Value(qv::db::Timestamp{{1900, 2, 28}, {0, 0, 0, 0}})},
      {SqlType::Date, Value()},
  };
  // Each text is also tried as VarChar, Char and TextBlob.
  for (const std::string& t : kTextos)
    for (SqlType tipo : {SqlType::VarChar, SqlType::Char, SqlType::TextBlob}) casos.push_back({tipo, Value(t)});
  for (const auto& [tipo, valor] : casos) {
    // The column is named X while the key is "chave", so the member's key comes from the opening,
    // not from the column name.
    Column coluna{"X", tipo, 0, 0};
    EXPECT_EQ(Membro(coluna, valor), Utf8ToCp1252(qv::server::TFuncoes::GJson(coluna, "chave", true, valor)))
        << static_cast<int>(tipo) << " " << valor.asString();
  }
}

TEST(MembroDaColunaTest, WritersOwnMembersAsTheSharedHelperMakesThem) {
  using qv::text::FieldKind;
  const std::string abertura = qv::sync::AberturaDoMembro("chave");
  // Includes both ends of int64_t, and compares against the helper's integer member built from
  // std::to_string.
  for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{123456}, int64_t{LLONG_MAX}, int64_t{LLONG_MIN}}) {
    std::string out;
    qv::sync::AcrescentaMembroInteiro(out, abertura, n);
    EXPECT_EQ(out, qv::text::GJson(FieldKind::Integer, "chave", true, std::to_string(n)));
  }
  // A null value, scaled and plain numbers, and the text "3,5" with a comma.
  const std::vector<Value> numeros{Value(),
                                   Value(Currency::fromRaw(-5)),
                                   Value(Currency::fromRaw(0)),
                                   Value(Currency::fromRaw(987654321)),
                                   Value(Currency::fromRaw(LLONG_MIN + 1)),
                                   Value::scaled(-123456789, -8),
                                   Value(7),
                                   Value(2.125),
                                   Value("3,5")};
  for (const Value& v : numeros) {
    std::string out;
    qv::sync::AcrescentaMembroDecimal(out, abertura, v);
    // A null becomes the helper's null number. A scaled value is written through
    // asCurrency().toString(), and any other kind through asString().
    EXPECT_EQ(out, v.isNull() ? qv::text::GJsonNullNumber("chave", true)
                              : qv::text::GJson(FieldKind::Float, "chave", true,
                                                v.kind() == Value::Kind::Scaled ? v.asCurrency().toString()
                                                                                : v.asString()))
        << v.asString();
  }
  // Non-text values in a text member are written as their asString() text.
  std::vector<Value> textos{Value(), Value(42), Value(Currency::fromRaw(15000)), Value(qv::db::Date{2024, 2, 29})};
  for (const std::string& t : kTextos) textos.emplace_back(t);
  for (const Value& v : textos) {
    std::string out;
    qv::sync::AcrescentaMembroTexto(out, abertura, v);
    EXPECT_EQ(out, Utf8ToCp1252(qv::text::GJson(FieldKind::String, "chave", true, v.asString()))) << v.asString();
  }
}

// Rows of two statements, one after the other, whose columns may take the same address: each
// row's members carry its own columns' lower-case names.
TEST(EscritorJsonTest, EachStatementsRowsKeyedByTheirOwnColumns) {
  const qv::testsupport::ScratchFolder pasta("qv-escritor-json");
  const auto arquivo = pasta.Path() / "x.json";
  qv::sync::EscritorJson saida(arquivo);
  // Each call gives the row a fresh column list, with values 0, 1 in column order.
  const auto linha = [](std::vector<std::string> nomes) {
    auto colunas = std::make_shared<qv::db::Columns>();
    for (auto& n : nomes) colunas->push_back(Column{std::move(n), SqlType::Integer, 0, 0});
    qv::db::Row r(colunas);
    for (size_t i = 0; i < r.size(); ++i) r.at(i) = Value(static_cast<int>(i));
    return r;
  };
  // Names are written in lower case, and "Preço_1" comes out with ç as its Windows-1252 byte.
  for (const auto& nomes : {std::vector<std::string>{"CODPRD", "Preço_1"}, {"IDMOV", "NSEQ"}, {"A", "b"}}) {
    saida.Linha("{");
    saida.MembrosDaLinha(linha(nomes));
    // Ends the last member's line without a comma. The expected text shows no closing brace
    // written here.
    saida.FechaMembros();
  }
  saida.Linha("{");
  const qv::db::Row ultima = linha({"X", "Y"});
  // Membro writes column 1 (Y) first. The call after it adds X alone, so the pair reads y, then x.
  saida.Membro(ultima, 1);
  saida.MembrosDaLinha(ultima, 0, 1);
  saida.Linha("}");  // ends the open member first
  // The file is read only after Conclui.
  saida.Conclui();
  // Every line ends in CRLF, and members are joined by ", " before the line break.
  EXPECT_EQ(qv::os::ReadFile(arquivo).value_or(""),
            "{\r\n\"codprd\":0, \r\n\"pre\xE7o_1\":1\r\n"
            "{\r\n\"idmov\":0, \r\n\"nseq\":1\r\n"
            "{\r\n\"a\":0, \r\n\"b\":1\r\n"
            "{\r\n\"y\":1, \r\n\"x\":0\r\n}\r\n");
}
