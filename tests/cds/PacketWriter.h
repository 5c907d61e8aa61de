#pragma once
// Writes binary client-dataset packets for tests: fields with their type words,
// optional parameters (the change log among them) and records with their status
// and field states. Values are handed in already encoded, so a test can also
// write what a well-behaved writer never would.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::db::test {

// Type words: storage size in the low 16 bits, type code and flags above.
inline constexpr std::uint32_t kText1 = 0x0049'0001;    // text, 1-byte length prefix
inline constexpr std::uint32_t kInt4 = 0x0001'0004;
inline constexpr std::uint32_t kUInt2 = 0x0002'0002;
inline constexpr std::uint32_t kUInt4Array = 0x0082'0004;
inline constexpr std::uint32_t kBool2 = 0x0003'0002;
inline constexpr std::uint32_t kDouble = 0x0004'0008;
inline constexpr std::uint32_t kBcd = 0x0005'0022;
inline constexpr std::uint32_t kDate = 0x0006'0004;
inline constexpr std::uint32_t kTime = 0x0007'0004;
inline constexpr std::uint32_t kTimestamp = 0x0008'0008;
inline constexpr std::uint32_t kWideText2 = 0x004A'0002;  // UTF-16 text, 2-byte length prefix
inline constexpr std::uint32_t kBlob4 = 0x004B'0004;      // bytes, 4-byte length prefix
inline constexpr std::uint32_t kTextProp = 0x0049'0002;

inline std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

inline std::string prefixed(std::string_view s, int prefixBytes) { return le(s.size(), prefixBytes) + std::string(s); }

struct CellBytes {
  int state = 0;  // 0 value, 1 null, 2 unchanged
  std::string bytes;
};

inline const CellBytes kNull{1, {}};
inline const CellBytes kSame{2, {}};
inline CellBytes raw(std::string bytes) { return {0, std::move(bytes)}; }
inline CellBytes text(std::string_view s) { return raw(prefixed(s, 1)); }
inline CellBytes i32(std::int32_t v) { return raw(le(static_cast<std::uint32_t>(v), 4)); }
inline CellBytes boolean(bool b) { return raw(le(b ? 1 : 0, 2)); }

class PacketWriter {
 public:
  PacketWriter& field(std::string name, std::uint32_t type, int width = 0, std::uint16_t attributes = 0,
                      std::string subtype = {}) {
    std::string d = prefixed(name, 1) + le(type, 4) + le(attributes, 2);
    int properties = 0;
    std::string props;
    if (width > 0) {
      props += prefixed("WIDTH", 1) + le(kUInt2, 4) + le(width, 2);
      ++properties;
    }
    if (!subtype.empty()) {
      props += prefixed("SUBTYPE", 1) + le(kTextProp, 4) + prefixed(subtype + '\0', 2);
      ++properties;
    }
    fields_ += d + le(properties, 2) + props;
    ++fieldCount_;
    return *this;
  }

  PacketWriter& param(std::string_view name, std::uint32_t type, const std::string& valueBytes) {
    params_ += prefixed(name, 1) + le(type, 4) + valueBytes;
    ++paramCount_;
    return *this;
  }

  PacketWriter& changeLog(const std::vector<std::uint32_t>& triples) {
    std::string items = le(triples.size(), 4);
    for (auto v : triples) items += le(v, 4);
    return param("CHANGE_LOG", kUInt4Array, items);
  }

  PacketWriter& record(std::uint8_t status, const std::vector<CellBytes>& cells) {
    std::string bitmap((cells.size() * 2 + 7) / 8, '\0');
    std::string values;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      bitmap[i / 4] = static_cast<char>(bitmap[i / 4] | (cells[i].state << (2 * (i % 4))));
      values += cells[i].bytes;
    }
    records_ += static_cast<char>(status) + bitmap + values;
    ++recordCount_;
    return *this;
  }

  std::string bytes() const {
    const std::string metadata = fields_ + le(paramCount_, 2) + params_;
    std::string out("\x96\x19\xE0\xBD", 4);
    out += le(1, 4) + le(24, 4) + le(fieldCount_, 2) + le(recordCount_, 4) + le(3, 4);
    out += le(24 + metadata.size(), 2);
    return out + metadata + records_;
  }

 private:
  std::string fields_, params_, records_;
  int fieldCount_ = 0, paramCount_ = 0, recordCount_ = 0;
};

}  // namespace qv::db::test
