/*
 * Reads and writes one MemTable as the nested "FDBS" JSON document. Saving builds the document
 * with TableJson, ColumnJson, RowJson and ValueJson, adds the byte-order mark and writes it
 * atomically. Loading strips the mark, parses, and walks FDBS, Manager and TableList to the first
 * table; columns come first because row members are matched to them by name. Every shape or value
 * problem ends in JsonStorageError with Reason::Invalid; a file that cannot be read gives
 * Reason::Unreadable.
 */
#include "JsonStorage.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/os/AtomicFile.h"
#include "platform/os/Files.h"
#include "platform/text/JsonFromOutside.h"

namespace qv::db {

namespace {

using Json = nlohmann::ordered_json;

// Put in front of every saved document, and removed, when present, before parsing.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr int kStorageVersion = 15;

// Every parse failure passes through here, so callers see one reason, Invalid, with the cause
// appended to a common prefix.
[[noreturn]] void Invalid(const std::string& why) {
  throw JsonStorageError(JsonStorageError::Reason::Invalid, "Arquivo de configuração inválido: " + why);
}

// Only the two string types record a size, both when writing it and when reading it back.
bool HasSize(MemDataType type) {
  switch (type) {
    case MemDataType::AnsiString:
    case MemDataType::WideString: return true;
    default: return false;
  }
}

// Digits of precision the layout records for number columns (0: none).
int PrecisionOf(MemDataType type) {
  switch (type) {
    case MemDataType::Double: return 15;
    case MemDataType::Currency: return 19;
    default: return 0;
  }
}

// The name is repeated in Name, SourceName and OriginColName. SourceID counts from one, so index 2
// gives 3. An Other column writes its saved typeName back, so a type this code does not know
// survives a load and a save.
Json ColumnJson(const MemColumn& column, std::size_t index) {
  Json j;
  j["class"] = "Column";
  j["Name"] = column.name;
  j["SourceName"] = column.name;
  j["SourceID"] = index + 1;
  j["DataType"] = column.type == MemDataType::Other ? column.typeName : std::string(MemDataTypeName(column.type));
  if (HasSize(column.type) && column.size > 0) j["Size"] = column.size;
  j["Searchable"] = true;
  j["AllowNull"] = true;
  j["Base"] = true;
  j["OAllowNull"] = true;
  j["OInUpdate"] = true;
  j["OInWhere"] = true;
  j["OriginColName"] = column.name;
  if (PrecisionOf(column.type) > 0) j["SourcePrecision"] = PrecisionOf(column.type);
  if (HasSize(column.type) && column.size > 0) j["SourceSize"] = column.size;
  return j;
}

// Each MemValue alternative maps to the JSON kind of the same nature; the empty alternative
// becomes JSON null.
Json ValueJson(const MemValue& value) {
  struct {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(std::int64_t i) const { return i; }
    Json operator()(double d) const { return d; }
    Json operator()(bool b) const { return b; }
  } convert;
  return std::visit(convert, value);
}

// A NULL value is left out of its row.
Json RowJson(const MemTable& table, std::size_t row) {
  Json values = Json::object();
  for (std::size_t c = 0; c < table.columns().size(); ++c) {
    const MemValue& v = table.value(row, c);
    if (!std::holds_alternative<std::monostate>(v)) values[table.columns()[c].name] = ValueJson(v);
  }
  Json j;
  // RowID is the row's position in the table. Values go under "Original", which RowValues reads
  // when a row has no "Current".
  j["RowID"] = row;
  j["Original"] = std::move(values);
  return j;
}

// One table with its columns and rows in table order. The remaining members are fixed values, the
// same in every saved file.
Json TableJson(const MemTable& table) {
  Json columns = Json::array();
  for (std::size_t c = 0; c < table.columns().size(); ++c) columns.push_back(ColumnJson(table.columns()[c], c));
  Json rows = Json::array();
  for (std::size_t r = 0; r < table.rowCount(); ++r) rows.push_back(RowJson(table, r));
  Json j;
  j["class"] = "Table";
  j["Name"] = table.name();
  j["SourceName"] = table.name();
  j["SourceID"] = 1;
  j["TabID"] = 0;
  j["EnforceConstraints"] = false;
  j["MinimumCapacity"] = 50;
  j["ColumnList"] = std::move(columns);
  j["ConstraintList"] = Json::array();
  j["ViewList"] = Json::array();
  j["RowList"] = std::move(rows);
  return j;
}

// The member must exist and have exactly the given JSON type; otherwise parsing stops with a
// message naming the key.
const Json& Member(const Json& object, const char* key, Json::value_t type) {
  const auto it = object.find(key);
  if (it == object.end()) Invalid(std::string("falta \"") + key + "\"");
  if (it->type() != type) Invalid(std::string("\"") + key + "\" de tipo inesperado");
  return *it;
}

// A missing or non-string member quietly gives the fallback instead of failing.
std::string TextMember(const Json& object, const char* key, const std::string& fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Name and DataType are required strings. Size is taken only when it is an integer and is ignored
// otherwise.
MemColumn ColumnFromJson(const Json& j) {
  if (!j.is_object()) Invalid("coluna não é um objeto");
  MemColumn column;
  column.name = Member(j, "Name", Json::value_t::string).get<std::string>();
  const std::string typeName = Member(j, "DataType", Json::value_t::string).get<std::string>();
  column.type = MemDataTypeFromName(typeName);
  if (column.type == MemDataType::Other) column.typeName = typeName;
  const auto size = j.find("Size");
  if (size != j.end() && size->is_number_integer()) column.size = size->get<int>();
  return column;
}

// nlohmann stores non-negative whole numbers as number_unsigned, so most counts land in that case.
// Only values up to the int64 maximum are accepted: 18446744073709551615 is refused. Arrays and
// objects are refused too.
MemValue ValueFromJson(const Json& j, const std::string& column) {
  switch (j.type()) {
    case Json::value_t::null: return {};
    case Json::value_t::string: return j.get<std::string>();
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer: return j.get<std::int64_t>();
    case Json::value_t::number_float: return j.get<double>();
    case Json::value_t::number_unsigned:
      if (j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return j.get<std::int64_t>();
      }
      break;
    default: break;
  }
  Invalid("valor inadequado na coluna " + column);
}

// A row's current values: "Current" when the row was changed after loading, else "Original".
const Json* RowValues(const Json& row) {
  for (const char* key : {"Current", "Original"}) {
    const auto it = row.find(key);
    if (it != row.end() && it->is_object()) return &*it;
  }
  return nullptr;
}

// The row is appended before its values are read, so a row with neither "Current" nor "Original"
// still counts, with its values as appendRow made them. Keys are matched to columns
// case-insensitively. A value its column refuses becomes an Invalid error.
void AddRowFromJson(MemTable& table, const Json& row) {
  if (!row.is_object()) Invalid("linha não é um objeto");
  const std::size_t index = table.appendRow();
  const Json* values = RowValues(row);
  if (!values) return;
  for (const auto& [key, value] : values->items()) {
    const auto column = table.findColumn(key);
    if (!column) continue;  // a column the table no longer describes
    try {
      table.set(index, *column, ValueFromJson(value, key));
    } catch (const MemValueError& e) {
      Invalid(e.what());
    }
  }
}

// Columns that repeat a name, ignoring case, make addColumn throw, which becomes Invalid. A
// missing Name gives an empty table name, and a missing or non-array RowList gives a table with no
// rows.
MemTable TableFromJson(const Json& table) {
  MemTable result(TextMember(table, "Name", ""));
  for (const auto& column : Member(table, "ColumnList", Json::value_t::array)) {
    try {
      result.addColumn(ColumnFromJson(column));
    } catch (const MemValueError& e) {
      Invalid(e.what());
    }
  }
  const auto rows = table.find("RowList");
  if (rows != table.end() && rows->is_array()) {
    for (const auto& row : *rows) AddRowFromJson(result, row);
  }
  return result;
}

std::string_view WithoutBom(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  return bytes;
}

}  // namespace

// The mark is removed first, so a file holding only the mark and whitespace counts as empty. Only
// the first table of TableList is loaded; any others are ignored.
MemTable ParseJsonStorage(std::string_view bytes) {
  bytes = WithoutBom(bytes);
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) Invalid("arquivo vazio");
  const Json document = text::ParseJsonFromOutside<Json>(bytes);
  // A discarded result means the parse failed: the message says the document is too deep when
  // JsonNestsDeeper finds that, and says "not JSON" otherwise.
  if (document.is_discarded()) Invalid(text::JsonNestsDeeper(bytes) ? text::JsonTooDeepText() : "não é JSON");
  if (!document.is_object()) Invalid("não é um objeto");
  const Json& manager = Member(Member(document, "FDBS", Json::value_t::object), "Manager", Json::value_t::object);
  const Json& tables = Member(manager, "TableList", Json::value_t::array);
  if (tables.empty()) Invalid("nenhuma tabela");
  if (!tables.front().is_object()) Invalid("tabela não é um objeto");
  return TableFromJson(tables.front());
}

// ordered_json keeps members in insertion order, so the file lists them as built here. dump is
// compact, and by default it throws type_error for a string that is not valid UTF-8, which this
// function reports as Invalid.
std::string SerializeJsonStorage(const MemTable& table) {
  Json manager;
  manager["UpdatesRegistry"] = true;
  manager["TableList"] = Json::array({TableJson(table)});
  manager["RelationList"] = Json::array();
  manager["UpdatesJournal"] = Json{{"Changes", Json::array()}};
  Json fdbs;
  fdbs["Version"] = kStorageVersion;
  fdbs["Manager"] = std::move(manager);
  Json document;
  document["FDBS"] = std::move(fdbs);
  try {
    return std::string(kBom) + document.dump();
  } catch (const Json::type_error&) {
    throw JsonStorageError(JsonStorageError::Reason::Invalid, "Texto inválido na tabela " + table.name());
  }
}

// An empty result from ReadFile is reported as Unreadable. Parse errors are rethrown with the same
// reason and the path prefixed to the message.
MemTable LoadJsonStorage(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = qv::os::ReadFile(file);
  if (!bytes) throw JsonStorageError(JsonStorageError::Reason::Unreadable, "Não foi possível ler " + file.string());
  try {
    return ParseJsonStorage(*bytes);
  } catch (const JsonStorageError& e) {
    throw JsonStorageError(e.reason(), file.string() + ": " + e.what());
  }
}

void SaveJsonStorage(const MemTable& table, const std::filesystem::path& file) {
  os::WriteFileAtomic(file, SerializeJsonStorage(table), os::Access::Private);  // Config.json holds the password
}

}  // namespace qv::db
