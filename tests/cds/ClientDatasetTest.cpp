/*
 * Tests that ClientDataset reads binary and XML client-dataset packets through fromFile and
 * fromBytes. Binary packets are built with PacketWriter, so each field type, field state and
 * change-log shape can be written exactly, while fixture files cover real and hand-written data.
 * Results are compared by flattening the dataset into rows of strings with table, where null shows
 * as a marker text. Damaged input, whether built case by case, cut at every length or altered byte
 * by byte, must only ever fail with ClientDatasetError, and for listed cases the message must
 * contain a given fragment.
 */
#include "platform/db/ClientDataset.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "PacketWriter.h"
#include "platform/os/Files.h"

namespace qv::db {
namespace {

using namespace qv::db::test;
namespace fs = std::filesystem;

// Marker for null cells, so an expected table can tell a null apart from empty text, as in the
// second XML row, whose server is "" while its later fields are null.
const std::string kNullText = "<null>";

std::string cellText(const Value& v) { return v.isNull() ? kNullText : v.asString(); }

// Flattens the dataset into rows of cell texts in stored field order, so one EXPECT_EQ compares
// every value and the order of rows and fields at once.
std::vector<std::vector<std::string>> table(const ClientDataset& ds) {
  std::vector<std::vector<std::string>> out;
  for (const CdsRow& row : ds.rows()) {
    out.emplace_back();
    for (const Value& v : row) out.back().push_back(cellText(v));
  }
  return out;
}

std::vector<std::string> fieldNames(const ClientDataset& ds) {
  std::vector<std::string> names;
  for (const auto& f : ds.fields()) names.push_back(f.name);
  return names;
}

// A customers file the ERP itself wrote, kept with the tests.
fs::path realCustomersFile() { return fs::path(QV_CDS_FIXTURES) / "Clientes.cds"; }

// A file that cannot be read comes back as empty bytes rather than an error.
std::string readBytes(const fs::path& p) {
  return qv::os::ReadFile(p).value_or("");
}

// Passes only when fromBytes throws ClientDatasetError whose message contains expectedFragment.
// Acceptance is reported under label. Any other exception type is not caught here, so it leaves
// the test and gtest records it as a failure.
void expectRejected(std::string_view bytes, const std::string& expectedFragment, const std::string& label) {
  try {
    ClientDataset::fromBytes(bytes);
    ADD_FAILURE() << label << ": accepted";
  } catch (const ClientDatasetError& e) {
    EXPECT_NE(std::string(e.what()).find(expectedFragment), std::string::npos) << label << ": " << e.what();
  }
}

// ---- the ERP's own file -------------------------------------------------------

TEST(ClientDatasetRealFile, AppliesTheChangeLogToGiveTheCurrentRows) {
  // The fixture holds rows plus a change log, so this checks the applied result rather than the
  // raw stored records.
  const auto ds = ClientDataset::fromFile(realCustomersFile());
  EXPECT_EQ(fieldNames(ds), (std::vector<std::string>{"Codigo", "Nome", "Endereco", "Cidade", "Estado", "Fone"}));
  // Inserted rows edited several times appear once, with their latest values, in the
  // order they were added; fields no edit touched stay null.
  const std::string N = kNullText;
  const std::vector<std::vector<std::string>> expected = {
      {"1", "Carlos Maçaranduba", "Rua do Levanta Peso", "Marombeira", "SP", "(999)999-9999"},
      {"2", "Maria Bernadete", "Rua J", "Franca", "MG", N},
      {"3", "Jose Pedreira", "Rua das Flores", "Franca", "SP", N},
      {"4", "Rosi", "Rua Benedito Barbosa", "Franca", "SP", N},
      {"5", "Bryan", "Rua Noventa e Dois", "Ribeirão Preto", "MG", N},
      {"6", "Pedro Parente", "Rua dos Desaparecidos", "Ibiraci", "SP", N},
      {"7", N, N, N, "MG", N},
  };
  EXPECT_EQ(table(ds), expected);
}

TEST(ClientDatasetRealFile, DescribesFieldsAndFindsThemIgnoringCase) {
  const auto ds = ClientDataset::fromFile(realCustomersFile());
  // The upper-case lookup must find the field declared as "Codigo", which shows that names are
  // matched without regard to case.
  const CdsField& codigo = ds.field("CODIGO");
  EXPECT_EQ(codigo.type, CdsFieldType::Integer);
  EXPECT_EQ(codigo.subtype, "Autoinc");
  // An auto-increment key is expected to be read-only yet not required, so these two flags are
  // read separately.
  EXPECT_TRUE(codigo.readOnly());
  EXPECT_FALSE(codigo.required());
  const std::vector<std::pair<std::string, int>> widths = {
      {"nome", 50}, {"ENDERECO", 80}, {"Cidade", 40}, {"estado", 2}, {"Fone", 15}};
  for (const auto& [name, width] : widths) {
    EXPECT_EQ(ds.field(name).type, CdsFieldType::Text) << name;
    EXPECT_EQ(ds.field(name).size, width) << name;
  }
  EXPECT_EQ(ds.value(4, "cidade").asString(), "Ribeirão Preto");
  EXPECT_EQ(ds.value(0, "codigo").kind(), Value::Kind::Int);
  // fieldIndex reports an unknown name as an empty optional, while value on the same name throws.
  EXPECT_FALSE(ds.fieldIndex("Bairro").has_value());
  EXPECT_THROW(ds.value(0, "Bairro"), ClientDatasetError);
}

// ---- the database list, binary ------------------------------------------------

// The database list with its fields in the ERP's order.
PacketWriter databaseListFields() {
  // Fifteen fields. databaseRow and onlyFirstCell must supply cells in this order and count,
  // because a record has one cell per field.
  PacketWriter w;
  w.field("Descricao", kText1, 30).field("CAMINHO", kText1, 100).field("Servidor", kText1, 30)
      .field("PATH", kText1, 100).field("PATHEXE", kText1, 100).field("TIPOCONEXAO", kText1, 1)
      .field("ServidorLinux", kBool2).field("ServidorAplicacao", kText1, 30).field("EMPRESA", kInt4)
      .field("FILIAL", kInt4).field("BASEDADOS", kText1, 20).field("EDITAEMPRESA", kBool2)
      .field("USAALIAS", kBool2).field("FBUSERNAME", kText1, 50).field("FBPASSWORD", kText1, 40);
  return w;
}

// Only descricao, caminho, servidor, basedados, the Linux flag and empresa vary. Servidor is a
// whole CellBytes, so a test can pass kNull or empty text.
std::vector<CellBytes> databaseRow(std::string_view descricao, std::string_view caminho, CellBytes servidor,
                                   std::string_view basedados, bool linux, std::int32_t empresa) {
  return {text(descricao), text(caminho), std::move(servidor), text("C:\\ZYN\\"), text("C:\\ZYN\\ZYN.exe"),
          text("T"),       boolean(linux), text(""),           i32(empresa),      i32(1),
          text(basedados), boolean(true), boolean(false),      text("SYSDBA"),   text("masterkey")};
}

// Marks every cell but the first as unchanged (state 2), which is how an edit record leaves the
// other fields as they were.
std::vector<CellBytes> onlyFirstCell(CellBytes first, std::size_t fieldCount) {
  std::vector<CellBytes> cells(fieldCount, kSame);
  cells[0] = std::move(first);
  return cells;
}

TEST(ClientDatasetDatabaseList, ReadsTheListFieldsAfterEditsDeletionsAndInserts) {
  auto w = databaseListFields();
  // The change log holds triples. Record 3, stored with status 0x02, must drop out. Record 4, with
  // status 0x08, edits record 1, changing only Descricao. Record 5, with status 0x04, is added at
  // the end. Record 2 stays as stored. So three rows remain: Matriz São Paulo, Filial Centro,
  // Filial Norte.
  w.record(0x01, databaseRow("Matriz", "C:\\ZYN\\Dados\\", text("srv01"), "ZYN.FDB", false, 1))
      .record(0x00, databaseRow("Filial Centro", "D:\\Bases\\", kNull, "CENTRO.FDB", true, 2))
      .record(0x02, databaseRow("Base antiga", "C:\\Velha\\", text("srv02"), "VELHA.FDB", false, 9))
      .record(0x08, onlyFirstCell(text("Matriz S\xE3o Paulo"), 15))
      .record(0x04, databaseRow("Filial Norte", "E:\\ZYN\\", text(""), "NORTE.FDB", false, 3))
      .changeLog({3, 0, 2, 4, 1, 8, 5, 0, 4});
  const auto ds = ClientDataset::fromBytes(w.bytes());

  ASSERT_EQ(ds.rowCount(), 3u);
  // The edit wrote "S\xE3o" as single-byte code-page text, and it must come back as UTF-8 "São".
  EXPECT_EQ(ds.value(0, "Descricao").asString(), "Matriz São Paulo");
  EXPECT_EQ(ds.value(0, "CAMINHO").asString(), "C:\\ZYN\\Dados\\");  // unchanged by the edit
  EXPECT_EQ(ds.value(0, "BASEDADOS").asString(), "ZYN.FDB");
  EXPECT_EQ(ds.value(0, "Servidor").asString(), "srv01");
  EXPECT_EQ(ds.value(1, "Descricao").asString(), "Filial Centro");
  EXPECT_TRUE(ds.value(1, "Servidor").isNull());
  EXPECT_TRUE(ds.value(1, "ServidorLinux").asBool());
  EXPECT_EQ(ds.value(2, "Descricao").asString(), "Filial Norte");
  // Text of length zero must keep the Text kind, unlike the null server in row 1.
  EXPECT_EQ(ds.value(2, "Servidor").kind(), Value::Kind::Text);  // empty text, not null
  EXPECT_EQ(ds.value(2, "EMPRESA").asInt(), 3);
  EXPECT_EQ(ds.value(2, "FBUSERNAME").asString(), "SYSDBA");
  EXPECT_EQ(ds.value(2, "FBPASSWORD").asString(), "masterkey");
  EXPECT_FALSE(ds.value(2, "USAALIAS").asBool());
  EXPECT_EQ(ds.field("servidorlinux").type, CdsFieldType::Boolean);
  EXPECT_EQ(ds.field("FBPASSWORD").size, 40);
}

// With no CHANGE_LOG parameter, both status-0 records appear in stored order.
TEST(ClientDatasetDatabaseList, WithoutChangeLogShowsTheRowsAsStored) {
  auto w = databaseListFields();
  w.record(0x00, databaseRow("Um", "C:\\A\\", text("a"), "A.FDB", false, 1))
      .record(0x00, databaseRow("Dois", "C:\\B\\", text("b"), "B.FDB", false, 2));
  const auto ds = ClientDataset::fromBytes(w.bytes());
  ASSERT_EQ(ds.rowCount(), 2u);
  EXPECT_EQ(ds.value(1, "descricao").asString(), "Dois");
}

TEST(ClientDatasetBinaryValues, DecodesEachStoredType) {
  // Six bytes, two per character, low byte first. The 2-byte length prefix below counts bytes, not
  // characters.
  const std::string wide("N\0\xE3\0o\0", 6);  // "Não" in UTF-16
  PacketWriter w;
  w.field("D", kDouble).field("Q", kBcd).field("Data", kDate).field("Hora", kTime).field("Quando", kTimestamp)
      .field("W", kWideText2).field("Memo", kBlob4, 0, 0, "Text").field("Bin", kBlob4).field("Neg", kInt4);
  // 34 bytes in all, matching the storage size 0x22 in kBcd: one byte of 5, the byte 0x82, the
  // packed digits 1 2 3 4 5 and 29 zero bytes of padding. The expected text is -123.45.
  std::string bcd = le(5, 1) + le(0x82, 1) + "\x12\x34\x50" + std::string(29, '\0');  // -123.45
  // A timestamp in milliseconds as a double: day 738535, which the expected text reads as
  // 2023-01-15, plus 12 hours plus 250 ms. The 250 ms must come back as a fraction of 2500.
  const std::uint64_t noon = 738'535ull * 86'400'000 + 12 * 3'600'000 + 250;
  // The time cell is 13h 45m 30s in milliseconds, which is 49,530,000, expected as "13:45:30".
  w.record(0, {raw(le(std::bit_cast<std::uint64_t>(2.5), 8)), raw(bcd), raw(le(738'535, 4)),
               raw(le(13 * 3'600'000 + 45 * 60'000 + 30'000, 4)), raw(le(std::bit_cast<std::uint64_t>(double(noon)), 8)),
               raw(prefixed(wide, 2)), raw(prefixed("Linha\xE7", 4)), raw(prefixed(std::string("\0\x01", 2), 4)),
               i32(-7)});
  const auto ds = ClientDataset::fromBytes(w.bytes());
  const std::vector<std::string> expected = {
      "2.5", "-123.45", "2023-01-15", "13:45:30", "2023-01-15 12:00:00", "Não", "Linhaç", std::string("\0\x01", 2),
      "-7"};
  EXPECT_EQ(table(ds), (std::vector<std::vector<std::string>>{expected}));
  EXPECT_EQ(ds.value(0, "Quando").asTimestamp().time.fraction, 2500);
  // Both blobs share kBlob4. Only the "Text" subtype turns Memo into a memo, whose bytes are
  // decoded as code-page text ("Linhaç"). Bin keeps its raw bytes, the NUL included.
  EXPECT_EQ(ds.field("Memo").type, CdsFieldType::Memo);
  EXPECT_EQ(ds.field("Bin").type, CdsFieldType::Binary);
  EXPECT_EQ(ds.field("Q").type, CdsFieldType::Decimal);
}

TEST(ClientDatasetBinaryValues, FixedWidthTextEndsAtItsTerminatorInEitherEncoding) {
  // Fixed-width text: type code and storage size, no length prefix; the writer pads with zeros.
  constexpr std::uint32_t kFixedText = 0x0009'0000, kFixedWide = 0x000A'0000;
  struct Case { const char* name; std::uint32_t type; std::string stored; std::string expected; };
  // Each stored string has exactly the storage size given in the type word's low 16 bits, for
  // example 12 bytes for kFixedWide | 12.
  const std::vector<Case> cases = {
      {"single byte, padded", kFixedText | 8, std::string("S\xE3o\0\0\0\0\0", 8), "São"},
      {"UTF-16, padded", kFixedWide | 12, std::string("N\0\xE3\0o\0\0\0\0\0\0\0", 12), "Não"},
      {"UTF-16, full width", kFixedWide | 4, std::string("O\0K\0", 4), "OK"},
      // A zero high byte followed by a zero low byte across two characters is no terminator.
      {"UTF-16, zeros across characters", kFixedWide | 8, std::string("A\0\0\x01\0\0\0\0", 8), "A\xC4\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketWriter w;
    w.field("T", c.type);
    w.record(0, {raw(c.stored)});
    const auto ds = ClientDataset::fromBytes(w.bytes());
    EXPECT_EQ(ds.value(0, "T").asString(), c.expected);
  }
}

// ---- XML ----------------------------------------------------------------------

TEST(ClientDatasetXml, ReadsTheHandWrittenListWithRowStatesAndChangeLog) {
  // Hand-written fixture with row states and a change log. Rows 2 and 3 expect null for their last
  // four fields, so attributes missing from a row must read as null.
  const auto ds = ClientDataset::fromFile(fs::path(QV_CDS_FIXTURES) / "Bases.xml");
  const std::string N = kNullText;
  const std::vector<std::vector<std::string>> expected = {
      {"Matriz São Paulo", "C:\\ZYN\\Dados\\", "srv01", "F", "1", "ZYN.FDB", "2023-01-15", "2023-01-15 08:30:15",
       "-1234.50", "Observação\r\nLinha 2"},
      {"Filial A&B \"Centro\"", "D:\\Bases\\", "", N, "2", "CENTRO.FDB", N, N, N, N},
      {"Filial Norte – Manaus", "E:\\ZYN\\", "norte", "T", "3", "NORTE.FDB", N, N, N, N},
  };
  EXPECT_EQ(table(ds), expected);
  EXPECT_EQ(ds.value(0, "ALTERADA").asTimestamp().time.fraction, 2500);
  EXPECT_TRUE(ds.field("empresa").required());
  EXPECT_EQ(ds.field("Descricao").size, 30);
  EXPECT_EQ(ds.field("LIMITE").decimals, 2);
  EXPECT_EQ(ds.field("OBS").type, CdsFieldType::Memo);
}

// The row attribute is inserted without escaping, so raw bytes, entities and control characters
// reach the decoder as the test case gives them.
std::string xmlPacket(std::string_view declaration, std::string_view nome) {
  return std::string(declaration) +
         "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Nome\" fieldtype=\"string\" WIDTH=\"20\"/>"
         "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Nome=\"" + std::string(nome) + "\"/></ROWDATA></DATAPACKET>";
}

TEST(ClientDatasetXml, DecodesTextInEitherEncodingAndEntities) {
  const std::string plain = "<?xml version=\"1.0\" standalone=\"yes\"?>";
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::string ansi = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
  struct Case { std::string label, declaration, nome, expected; };
  // Without a declaration, code-page bytes and UTF-8 bytes must both give the same text. A
  // declared code page forces single-byte reading, so the UTF-8 pair C3 A7 becomes two characters.
  // Numeric references from 128 to 159 are read as code-page characters, not as those Unicode code
  // points.
  const std::vector<Case> cases = {
      {"code page without declaration", plain, "Concei\xE7\xE3o", "Conceição"},
      {"UTF-8 without declaration", plain, "Concei\xC3\xA7\xC3\xA3o", "Conceição"},
      {"declared UTF-8", utf8, "Concei\xC3\xA7\xC3\xA3o", "Conceição"},
      {"declared code page", ansi, "\xC3\xA7", "Ã§"},
      {"byte-order mark", "\xEF\xBB\xBF" + utf8, "\xC3\xA7", "ç"},
      {"named entities", plain, "&lt;a&gt; &amp; &apos;b&apos; &quot;c&quot;", "<a> & 'b' \"c\""},
      {"character references", plain, "&#231;&#xE3;&#x1F600;", "çã\xF0\x9F\x98\x80"},
      {"code-page references", plain, "&#150;&#128;", "–€"},
      {"line breaks read as spaces", plain, "a\r\nb\tc", "a b c"},
  };
  for (const auto& c : cases) {
    const auto ds = ClientDataset::fromBytes(xmlPacket(c.declaration, c.nome));
    ASSERT_EQ(ds.rowCount(), 1u) << c.label;
    EXPECT_EQ(ds.value(0, "nome").asString(), c.expected) << c.label;
  }
}

// ---- damaged files --------------------------------------------------------------

std::string patched(std::string bytes, std::size_t offset, const std::string& with) {
  // Overwrites in place, so the length stays the same and only the header field at offset changes.
  bytes.replace(offset, with.size(), with);
  return bytes;
}

// A single text field of width 10 and one record, a valid base that cases vary one part of.
std::string oneTextField(const std::vector<CellBytes>& cells, std::uint8_t status = 0) {
  return PacketWriter().field("Nome", kText1, 10).record(status, cells).bytes();
}

TEST(ClientDatasetDamaged, BinaryFilesThatCannotBeReadGiveAClearError) {
  const std::string good = oneTextField({text("Ana")});
  // Record 1 has status 0 and record 2 has status 8, so each log below is the only thing wrong.
  auto withLog = [](std::vector<std::uint32_t> log) {
    return PacketWriter().field("Nome", kText1).record(0, {text("a")}).record(8, {text("b")}).changeLog(log).bytes();
  };
  struct Case { std::string label, bytes, fragment; };
  // Header offsets follow PacketWriter::bytes: 4 signature bytes, two 4-byte words, the 2-byte
  // field count at 12 and the 4-byte record count at 14. Offset 3 alters the last signature byte.
  // "\xFF" "Ana" claims 255 bytes of text where 3 follow. Field state 3 is beyond the 0, 1, 2
  // states. The type words pair a known or unknown code with a size the reader must refuse.
  const std::vector<Case> cases = {
      {"empty file", "", "assinatura"},
      {"wrong signature", patched(good, 3, "\xBE"), "assinatura"},
      {"signature only", good.substr(0, 4), "truncado"},
      {"record count beyond the file", patched(good, 14, le(0x7FFF'FFFF, 4)), "excede"},
      {"field count beyond the file", patched(good, 12, le(0xFFFF, 2)), "excede"},
      {"text longer than the file", oneTextField({raw("\xFF" "Ana")}), "truncado"},
      {"field state 3", oneTextField({CellBytes{3, {}}}), "estado de campo"},
      {"unknown field type", PacketWriter().field("X", 0x001F'0004).bytes(), "não suportado"},
      {"array field", PacketWriter().field("X", 0x0081'0004).bytes(), "não suportado"},
      {"integer of 3 bytes", PacketWriter().field("X", 0x0001'0003).bytes(), "não suportado"},
      {"text with a 3-byte length", PacketWriter().field("X", 0x0049'0003).bytes(), "não suportado"},
      {"date before year 1", PacketWriter().field("D", kDate).record(0, {raw(le(0, 4))}).bytes(), "Data inválida"},
      {"time past midnight", PacketWriter().field("T", kTime).record(0, {raw(le(86'400'000, 4))}).bytes(),
       "Hora inválida"},
      {"decimal with a bad digit",
       PacketWriter().field("Q", kBcd).record(0, {raw(le(2, 1) + le(0, 1) + "\xA0" + std::string(31, '\0'))}).bytes(),
       "decimal inválido"},
      {"array count beyond the file",
       PacketWriter().field("Nome", kText1).param("CHANGE_LOG", kUInt4Array, le(0xFFFF'FFFF, 4)).bytes(), "excede"},
      {"change log not in triples", withLog({1, 0}), "incompleto"},
      {"change log names a missing record", withLog({9, 0, 4}), "inexistente"},
      {"change log points forward", withLog({1, 2, 8}), "substitui"},
  };
  for (const auto& c : cases) expectRejected(c.bytes, c.fragment, c.label);
}

// Records 2 and 3 both name record 1 as the one they replace, so one record would have two
// successors.
TEST(ClientDatasetDamaged, RecordReplacedByTwoVersionsIsRejected) {
  const auto bytes = PacketWriter().field("Nome", kText1).record(1, {text("a")}).record(8, {text("b")})
                         .record(8, {text("c")}).changeLog({2, 1, 8, 3, 1, 8}).bytes();
  expectRejected(bytes, "mais de uma vez", "two successors");
}

TEST(ClientDatasetDamaged, EveryTruncationOfTheRealFileIsAnError) {
  // Every prefix, from empty up to one byte short, must throw. None may be read as a shorter valid
  // packet.
  const std::string bytes = readBytes(realCustomersFile());
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(ClientDataset::fromBytes(std::string_view(bytes).substr(0, n)), ClientDatasetError) << n;
}

TEST(ClientDatasetDamaged, CorruptedBytesNeverEscapeAsAnythingButTheReadError) {
  const std::string original = readBytes(realCustomersFile());
  // Each byte is set to four values in turn. Either outcome of fromBytes is accepted, but any
  // exception other than ClientDatasetError, or a crash, fails the test.
  for (std::size_t i = 0; i < original.size(); ++i) {
    for (unsigned char v : {0x00, 0x03, 0x7F, 0xFF}) {
      std::string bytes = original;
      bytes[i] = static_cast<char>(v);
      try {
        ClientDataset::fromBytes(bytes);
      } catch (const ClientDatasetError&) {
      }
    }
  }
}

std::string repeated(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

TEST(ClientDatasetDamaged, XmlFilesThatCannotBeReadGiveAClearError) {
  const std::string head = "<DATAPACKET><METADATA><FIELDS>";
  auto withField = [&](const std::string& field, const std::string& row) {
    return head + field + "</FIELDS></METADATA><ROWDATA>" + row + "</ROWDATA></DATAPACKET>";
  };
  const std::string nome = "<FIELD attrname=\"N\" fieldtype=\"i4\"/>";
  struct Case { std::string label, bytes, fragment; };
  const std::vector<Case> cases = {
      {"other root", "<html></html>", "DATAPACKET"},
      {"no metadata", "<DATAPACKET></DATAPACKET>", "METADATA"},
      {"unclosed root", head + "</FIELDS></METADATA>", "truncado"},
      {"crossed tags", head + "</METADATA></FIELDS></DATAPACKET>", "inesperado"},
      {"unterminated attribute", withField("<FIELD attrname=\"N", ""), "truncado"},
      {"unquoted attribute", withField("<FIELD attrname=N/>", ""), "aspas"},
      {"unknown entity", withField(nome, "<ROW N=\"&foo;\"/>"), "entidade"},
      {"empty entity", withField(nome, "<ROW N=\"&;\"/>"), "entidade"},
      {"DOCTYPE", "<!DOCTYPE x [<!ENTITY a \"b\">]><DATAPACKET/>", "DOCTYPE"},
      {"nested table", withField("<FIELD attrname=\"T\" fieldtype=\"nested\"/>", ""), "não suportado"},
      {"field without type", withField("<FIELD attrname=\"T\"/>", ""), "sem tipo"},
      {"bad integer", withField(nome, "<ROW N=\"12a\"/>"), "Valor inválido"},
      {"integer out of range", withField(nome, "<ROW N=\"99999999999999999999\"/>"), "Valor inválido"},
      {"impossible date", withField("<FIELD attrname=\"N\" fieldtype=\"date\"/>", "<ROW N=\"20230230\"/>"),
       "Valor inválido"},
      {"bad boolean", withField("<FIELD attrname=\"N\" fieldtype=\"boolean\"/>", "<ROW N=\"sim\"/>"),
       "Valor inválido"},
      {"bad blob", withField("<FIELD attrname=\"N\" fieldtype=\"bin.hex\"/>", "<ROW N=\"@@@\"/>"), "Valor inválido"},
      {"bad RowState", withField(nome, "<ROW RowState=\"x\"/>"), "RowState"},
      {"change log names a missing record",
       head + nome + "</FIELDS><PARAMS CHANGE_LOG=\"5 0 4\"/></METADATA></DATAPACKET>", "inexistente"},
      {"deep nesting", head + repeated("<a>", 200), "aninhado"},
      {"invalid UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + withField("", "") + "\xFF",
       "UTF-8"},
      {"unsupported encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><DATAPACKET/>", "codificação"},
  };
  for (const auto& c : cases) expectRejected(c.bytes, c.fragment, c.label);
}

TEST(ClientDatasetDamaged, EveryTruncationOfTheXmlFileIsAnError) {
  const std::string bytes = readBytes(fs::path(QV_CDS_FIXTURES) / "Bases.xml");
  // Only prefixes shorter than the end of the closing root tag are cut, so bytes after it do not
  // need to make a prefix invalid.
  const std::size_t end = bytes.find("</DATAPACKET>") + std::string_view("</DATAPACKET>").size();
  for (std::size_t n = 0; n < end; ++n)
    EXPECT_THROW(ClientDataset::fromBytes(std::string_view(bytes).substr(0, n)), ClientDatasetError) << n;
}

TEST(ClientDatasetDamaged, MissingFileIsAnError) {
  // A missing file must throw ClientDatasetError like damaged content does.
  EXPECT_THROW(ClientDataset::fromFile("/nonexistent/ZYNBASE.CDS"), ClientDatasetError);
}

}  // namespace
}  // namespace qv::db
