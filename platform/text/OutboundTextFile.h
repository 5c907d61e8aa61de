#pragma once
// Writer of the text files sent to the mobile app: Windows-1252 bytes, every
// line ended by CR LF, no byte-order mark. The file is built under a temporary
// name and takes its real name only on commit(), so the app never downloads a
// half-written file and a failed run leaves the previous file in place.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicFile.h"

namespace qv::text {

class OutboundTextFile {
 public:
  explicit OutboundTextFile(const std::filesystem::path& target);  // throws std::system_error

  // One line (UTF-8 text, may be empty) followed by CR LF.
  void writeLine(std::string_view utf8 = {});
  // Lines assembled elsewhere, e.g. one JSON object whose members stand one per line.
  void writeLines(const std::vector<std::string>& lines);
  // The bytes waiting to be written: a writer that builds its lines itself appends them here,
  // already in Windows-1252 with their line ends, and calls flush once it has put enough.
  std::string& pending() { return buffer_; }
  void flush();
  // Writes what is buffered and gives the file its name; without commit the
  // temporary file is removed when the writer goes.
  void commit();

 private:
  os::AtomicFile file_;
  std::string buffer_;
};

}  // namespace qv::text
