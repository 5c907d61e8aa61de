#pragma once
// Inside the client-dataset reader: a data packet as stored (every record version
// with its status, the change log), before the change log is applied. The binary
// and XML readers both produce it; ClientDataset turns it into current rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ClientDataset.h"

namespace qv::db::cds_detail {

// Record status bits, the same in both forms of the file.
inline constexpr std::uint8_t kStatusOriginal = 0x01;  // an older version, replaced by a later record
inline constexpr std::uint8_t kStatusDeleted = 0x02;
inline constexpr std::uint8_t kStatusInserted = 0x04;
inline constexpr std::uint8_t kStatusModified = 0x08;
inline constexpr std::uint8_t kStatusUnused = 0x20;

// "Unchanged" marks a field that a modification left as it was: its value is the
// one of the record it modifies (null when there is none).
enum class CellState { Value, Null, Unchanged };

struct Cell {
  CellState state = CellState::Unchanged;
  Value value;
};

struct Record {
  std::uint8_t status = 0;
  std::vector<Cell> cells;
};

struct Packet {
  std::vector<CdsField> fields;
  std::vector<Record> records;
  // Triples (record number, number of the record it changes or 0, status bits);
  // record numbers count from 1 in file order.
  std::vector<std::int64_t> changeLog;
};

Packet readBinaryPacket(std::string_view bytes);
Packet readXmlPacket(std::string_view bytes);

[[noreturn]] void fail(const std::string& message);

// Guards memory against a small file that claims a huge table.
void checkCellBudget(std::size_t fieldCount, std::size_t recordCount);

// Text conversions to UTF-8.
std::string utf16leToUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

}  // namespace qv::db::cds_detail
