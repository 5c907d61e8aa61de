/*
 * Tests MemTable columns and typed cells. Column names match without regard to case, and new rows
 * start null. set converts the given value to the column's type or throws MemValueError, leaving
 * the cell unchanged. appendRowsByName copies the columns shared with another table, all rows or
 * none. SmallTable provides text, Int32, Double and Int16 columns for most cases.
 */
#include "MemTable.h"

#include <gtest/gtest.h>

using namespace qv::db;

namespace {

MemTable SmallTable() {
  MemTable t("tbConfig");
  t.addColumn({"SERVIDOR", MemDataType::AnsiString, 60});
  t.addColumn({"TEMPOEXP", MemDataType::Int32});
  t.addColumn({"LATITUDEPADRAO", MemDataType::Double});
  t.addColumn({"NIVEL", MemDataType::Int16});
  return t;
}

}  // namespace

// findColumn answers with an empty optional, while columnIndex throws std::out_of_range. A new
// column whose name differs only in case is refused.
TEST(MemTable, FindsColumnsWithoutRegardToCase) {
  MemTable t = SmallTable();
  EXPECT_EQ(t.findColumn("servidor"), 0u);
  EXPECT_EQ(t.findColumn("TempoExp"), 1u);
  EXPECT_FALSE(t.findColumn("SERVIDORX").has_value());
  EXPECT_THROW(t.columnIndex("nada"), std::out_of_range);
  EXPECT_THROW(t.addColumn({"servidor", MemDataType::AnsiString, 10}), MemValueError);
}

TEST(MemTable, NewRowIsNullAndValuesTakeTheColumnType) {
  MemTable t = SmallTable();
  const auto row = t.appendRow();
  EXPECT_TRUE(t.isNull(row, "SERVIDOR"));
  // A null cell reads as "" and 0 through the as* getters while isNull stays true.
  EXPECT_EQ(t.asString(row, "SERVIDOR"), "");
  EXPECT_EQ(t.asInteger(row, "TEMPOEXP"), 0);

  // The text " 45 " is trimmed into the Int32 45. The integer -14 becomes the Double -14.0, and
  // 127 becomes the text "127".
  t.set(row, "tempoexp", std::string(" 45 "));
  t.set(row, "LATITUDEPADRAO", std::int64_t{-14});
  t.set(row, "SERVIDOR", std::int64_t{127});
  EXPECT_EQ(t.value(row, "TEMPOEXP"), MemValue(std::int64_t{45}));
  EXPECT_EQ(t.value(row, "LATITUDEPADRAO"), MemValue(-14.0));
  EXPECT_EQ(t.asString(row, "SERVIDOR"), "127");
  EXPECT_EQ(t.asString(row, "TEMPOEXP"), "45");

  t.setNull(row, "TEMPOEXP");
  EXPECT_TRUE(t.isNull(row, "TEMPOEXP"));
}

// Refused: text that is no number, 2^40 beyond Int32, 1.5 with a fraction, 40000 beyond Int16, and
// "nan" for a Double. After every refusal the cell is still null.
TEST(MemTable, RefusesValuesThatDoNotFit) {
  MemTable t = SmallTable();
  const auto row = t.appendRow();
  EXPECT_THROW(t.set(row, "TEMPOEXP", std::string("abc")), MemValueError);
  EXPECT_THROW(t.set(row, "TEMPOEXP", std::int64_t{1} << 40), MemValueError);
  EXPECT_THROW(t.set(row, "TEMPOEXP", 1.5), MemValueError);
  EXPECT_THROW(t.set(row, "NIVEL", std::int64_t{40000}), MemValueError);
  EXPECT_THROW(t.set(row, "LATITUDEPADRAO", std::string("nan")), MemValueError);
  EXPECT_TRUE(t.isNull(row, "TEMPOEXP"));
}

// Column names match regardless of case. OBSOLETA has no match and is dropped, "60" is converted
// to the Int32 60, and unmatched target columns stay null.
TEST(MemTable, AppendRowsByNameCopiesSharedColumnsOnly) {
  MemTable old("old");
  old.addColumn({"servidor", MemDataType::AnsiString, 30});
  old.addColumn({"OBSOLETA", MemDataType::AnsiString, 10});
  old.addColumn({"TEMPOEXP", MemDataType::AnsiString, 10});
  const auto r = old.appendRow();
  old.set(r, "servidor", std::string("srv01"));
  old.set(r, "OBSOLETA", std::string("x"));
  old.set(r, "TEMPOEXP", std::string("60"));

  MemTable current = SmallTable();
  current.appendRowsByName(old);
  ASSERT_EQ(current.rowCount(), 1u);
  EXPECT_EQ(current.asString(0, "SERVIDOR"), "srv01");
  EXPECT_EQ(current.value(0, "TEMPOEXP"), MemValue(std::int64_t{60}));
  EXPECT_TRUE(current.isNull(0, "LATITUDEPADRAO"));

  old.set(r, "TEMPOEXP", std::string("sessenta"));
  // "sessenta" does not convert, so the whole append throws and the row count stays 1.
  EXPECT_THROW(current.appendRowsByName(old), MemValueError);
  EXPECT_EQ(current.rowCount(), 1u);  // nothing half-added
}
