// Members of column values: the writer's own builder against the shared member helper.
#include <gtest/gtest.h>

#include "server/Funcoes.h"
#include "sync/ArquivoComum.h"

using qv::db::Column;
using qv::db::Currency;
using qv::db::SqlType;
using qv::db::Value;

TEST(MembroDaColunaTest, SameTextAsTheSharedHelper) {
  Value nuloComTextoAntigo("antigo");  // a reused row value that turned NULL
  nuloComTextoAntigo.setNull();
  const std::vector<std::pair<SqlType, Value>> casos{
      {SqlType::VarChar, Value("Pão \"quente\" {x} `y` D'Ávila\\ \x7F fim")},
      {SqlType::VarChar, Value("linha\r\nquebra\ttab")},
      {SqlType::VarChar, Value("ÛNICO Ûu û")},
      {SqlType::VarChar, Value(std::string("malformado \xC3 \xE2\x82 \xFF \xC3\x9B"))},
      {SqlType::VarChar, Value("")},
      {SqlType::VarChar, nuloComTextoAntigo},
      {SqlType::Char, Value("T")},
      {SqlType::TextBlob, Value("memo € ç")},
      {SqlType::Blob, Value(std::string("\x89PNG\0\x01", 6))},
      {SqlType::Boolean, Value::boolean(true)},
      {SqlType::Time, Value(qv::db::Time{13, 5, 9, 0})},
      {SqlType::SmallInt, Value(-7)},
      {SqlType::Integer, Value(2147483647)},
      {SqlType::BigInt, Value(static_cast<long long>(-9007199254740993LL))},
      {SqlType::Integer, Value()},
      {SqlType::Numeric, Value(Currency::fromRaw(-5))},
      {SqlType::Numeric, Value(Currency::fromRaw(123456789012345678LL))},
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
      {SqlType::Timestamp, Value(qv::db::Timestamp{{2023, 6, 5}, {23, 59, 59, 0}})},
      {SqlType::Date, Value()},
  };
  for (const auto& [tipo, valor] : casos) {
    Column coluna{"X", tipo, 0, 0};
    EXPECT_EQ(qv::sync::MembroDaColuna("chave", coluna, valor),
              qv::server::TFuncoes::GJson(coluna, "chave", true, valor))
        << static_cast<int>(tipo) << " " << valor.asString();
  }
}
