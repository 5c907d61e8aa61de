/*
 * Loads a client-dataset file into a table of fields and rows. The bytes are read whole and sent,
 * by their first bytes, to the binary or the XML packet reader. The resulting Packet's records and
 * change log are then reduced to the current version of each row: readHistory links each record to
 * the one it replaces, currentRows keeps the versions that were neither replaced nor deleted, and
 * resolveCell fills unchanged cells from earlier versions. Field lookups fold the case of both
 * names and throw ClientDatasetError when no field matches; the packet readers also use the
 * cds_detail helpers.
 */
#include "ClientDataset.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <system_error>

#include "ClientDatasetPacket.h"
#include "platform/text/Utf8.h"

namespace qv::db {

namespace cds_detail {

// Every reading error goes through here, and it always throws, so callers never continue after it.
void fail(const std::string& message) { throw ClientDatasetError(message); }

void checkCellBudget(std::size_t fieldCount, std::size_t recordCount) {
  constexpr std::size_t kMaxCells = 20'000'000;
  // Caps fields times records at 20 million cells. Dividing instead of multiplying keeps a huge
  // record count from overflowing: 40 fields allow at most 500,000 records. Zero fields never
  // fail.
  if (fieldCount != 0 && recordCount > kMaxCells / fieldCount)
    fail("Dataset grande demais: " + std::to_string(recordCount) + " registros de " + std::to_string(fieldCount) +
         " campos.");
}

// Decodes little-endian UTF-16 into UTF-8. A trailing odd byte is ignored, a surrogate pair
// becomes one code point, and a lone high or low surrogate becomes U+FFFD.
std::string utf16leToUtf8(std::string_view bytes) {
  constexpr char32_t kReplacement = 0xFFFD;
  auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8);
  };
  std::string out;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t cp = unit(2 * i);
    const bool high = cp >= 0xD800 && cp < 0xDC00, low = cp >= 0xDC00 && cp < 0xE000;
    if (high && i + 1 < units && unit(2 * i + 2) >= 0xDC00 && unit(2 * i + 2) < 0xE000) {
      // Example: the units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(2 * i + 2) - 0xDC00);
      // The low unit was consumed together with the high one.
      ++i;
    } else if (high || low) {
      cp = kReplacement;
    }
    qv::text::AppendUtf8(out, cp);
  }
  return out;
}

// Strict UTF-8 check that rejects bad lead bytes, truncated sequences, bytes that are not
// continuations, overlong forms, surrogates and code points above U+10FFFF.
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    // Takes the sequence length from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
    // gives 3 and 11110xxx gives 4. Continuation bytes and bytes from F8 up give 0 and fail.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // Keeps the payload bits of the lead byte. The mask 0x7F >> len is 0x1F for 2 bytes, 0x0F for
    // 3 and 0x07 for 4.
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<std::uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Holds the smallest code point each length may encode, so C0 80, which decodes to 0, is
    // rejected as overlong.
    static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += len;
  }
  return true;
}

}  // namespace cds_detail

namespace {

using namespace cds_detail;

// Marks "no link" in the History vectors.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// 64 MiB, that is 67,108,864 bytes.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// Who replaced whom, from the change log: each change is a new record that points at
// the version it replaces, so a chain ends at the current version of a row.
struct History {
  std::vector<std::size_t> origin;     // the version a record replaces
  std::vector<std::size_t> successor;  // the version that replaced it
  std::vector<bool> deleted;
};

// Reads the change log as triples of record, original and status, with 1-based record numbers and
// 0 meaning "replaces nothing". Each record may replace one version and be replaced once. A repeat
// of the same link is accepted; a conflicting one throws.
History readHistory(const Packet& packet) {
  const std::size_t n = packet.records.size();
  History h{std::vector<std::size_t>(n, kNone), std::vector<std::size_t>(n, kNone), std::vector<bool>(n)};
  const auto& log = packet.changeLog;
  if (log.size() % 3 != 0) fail("Registro de alterações (CHANGE_LOG) incompleto.");
  for (std::size_t i = 0; i < log.size(); i += 3) {
    const std::int64_t record = log[i], original = log[i + 1], status = log[i + 2];
    if (record < 1 || static_cast<std::uint64_t>(record) > n)
      fail("Registro de alterações aponta para o registro inexistente " + std::to_string(record) + ".");
    // A change is always appended after the version it replaces, so chains cannot loop.
    if (original < 0 || original >= record)
      fail("Registro de alterações inválido: o registro " + std::to_string(record) + " substitui o " +
           std::to_string(original) + ".");
    // Indexes become zero-based here. Since original was checked to be below record, o < r < n.
    const auto r = static_cast<std::size_t>(record - 1);
    if (original > 0) {
      const auto o = static_cast<std::size_t>(original - 1);
      if ((h.origin[r] != kNone && h.origin[r] != o) || (h.successor[o] != kNone && h.successor[o] != r))
        fail("Registro de alterações inválido: o registro " + std::to_string(original) +
             " foi substituído mais de uma vez.");
      h.origin[r] = o;
      h.successor[o] = r;
    }
    // The deleted flag comes from the log status and is kept apart from the record's own status
    // byte.
    if (status & kStatusDeleted) h.deleted[r] = true;
  }
  return h;
}

// A record shows as a row only when nothing replaced it, the log did not delete it, and its status
// has none of the original, deleted or unused bits.
bool isCurrent(const Packet& packet, const History& h, std::size_t i) {
  constexpr std::uint8_t kHidden = kStatusOriginal | kStatusDeleted | kStatusUnused;
  return h.successor[i] == kNone && !h.deleted[i] && !(packet.records[i].status & kHidden);
}

std::size_t firstVersion(const History& h, std::size_t i) {
  while (h.origin[i] != kNone) i = h.origin[i];
  return i;
}

// A field a modification left unchanged takes its value from the versions before it.
Value resolveCell(const Packet& packet, const History& h, std::size_t record, std::size_t field) {
  // Walks from the current version back through the older ones. The first stored value wins, an
  // explicit null stops the search, and an unchanged cell moves on to the previous version; when
  // no value is found the cell is null.
  for (std::size_t i = record; i != kNone; i = h.origin[i]) {
    const Cell& cell = packet.records[i].cells[field];
    if (cell.state == CellState::Value) return cell.value;
    if (cell.state == CellState::Null) break;
  }
  return Value{};
}

// The rows as the dataset shows them: current versions only, each in the place of the
// row's first version (records in file order, inserted ones where they were added).
std::vector<CdsRow> currentRows(const Packet& packet) {
  const History history = readHistory(packet);
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (first version, current version)
  for (std::size_t i = 0; i < packet.records.size(); ++i)
    if (isCurrent(packet, history, i)) order.emplace_back(firstVersion(history, i), i);
  // Sorting by first version puts each row where its original record sat. Because a version is
  // replaced at most once, no two current versions share a first version.
  std::sort(order.begin(), order.end());

  std::vector<CdsRow> rows;
  rows.reserve(order.size());
  for (const auto& [first, record] : order) {
    CdsRow row;
    row.reserve(packet.fields.size());
    for (std::size_t f = 0; f < packet.fields.size(); ++f) row.push_back(resolveCell(packet, history, record, f));
    rows.push_back(std::move(row));
  }
  return rows;
}

bool startsWithBinaryMagic(std::string_view bytes) {
  // Shorter input simply fails the comparison.
  return bytes.substr(0, 4) == std::string_view("\x96\x19\xE0\xBD", 4);
}

bool looksLikeXml(std::string_view bytes) {
  // Skips a UTF-8 byte order mark, then requires the first non-blank character to be '<'. Empty or
  // all-blank input is not XML.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const auto start = bytes.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && bytes[start] == '<';
}

// A failed size query, a file over the cap or a short read each throw ClientDatasetError.
std::string readWholeFile(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) fail("Não foi possível ler o arquivo " + file.string() + ": " + ec.message());
  if (size > kMaxFileBytes) fail("Arquivo grande demais para um dataset: " + file.string());
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    fail("Não foi possível ler o arquivo " + file.string());
  return bytes;
}

// Case folding for field names: ASCII and the accented Latin-1 capitals (À..Þ).
std::string foldName(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(out[i]);
    // In UTF-8 those capitals are C3 80..C3 9E, and adding 32 to the second byte gives the small
    // letter: C3 89 becomes C3 A9. C3 97 is the multiplication sign and stays as it is.
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      const auto next = static_cast<std::uint8_t>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 32);
      // The byte after C3 is always consumed together with it.
      ++i;
    }
  }
  return out;
}

}  // namespace

ClientDataset ClientDataset::fromFile(const std::filesystem::path& file) { return fromBytes(readWholeFile(file)); }

ClientDataset ClientDataset::fromBytes(std::string_view bytes) {
  Packet packet;
  // The binary signature is tested first. Anything else must look like XML, or it is rejected
  // before any parsing.
  if (startsWithBinaryMagic(bytes))
    packet = readBinaryPacket(bytes);
  else if (looksLikeXml(bytes))
    packet = readXmlPacket(bytes);
  else
    fail("O arquivo não é um dataset (assinatura inválida).");
  // Rows are built before the fields are moved out, because currentRows reads packet.fields.
  auto rows = currentRows(packet);
  return ClientDataset(std::move(packet.fields), std::move(rows));
}

std::optional<std::size_t> ClientDataset::fieldIndex(std::string_view name) const {
  const std::string wanted = foldName(name);
  // Folds every stored name on each call. When two names fold alike, the first one wins.
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (foldName(fields_[i].name) == wanted) return i;
  return std::nullopt;
}

std::size_t ClientDataset::requireField(std::string_view name) const {
  if (auto index = fieldIndex(name)) return *index;
  // fail always throws, so control never falls off the end.
  fail("Campo não encontrado no dataset: " + std::string(name));
}

const CdsField& ClientDataset::field(std::string_view name) const { return fields_[requireField(name)]; }

const Value& ClientDataset::value(std::size_t row, std::string_view fieldName) const {
  const std::size_t f = requireField(fieldName);
  // A row index out of range throws std::out_of_range from at(), not ClientDatasetError.
  return rows_.at(row)[f];
}

}  // namespace qv::db
