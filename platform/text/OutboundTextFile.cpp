#include "OutboundTextFile.h"

#include "Cp1252.h"

namespace qv::text {

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
}

// The app's files hold the sellers' cloud passwords and the company's data: only the server reads them.
OutboundTextFile::OutboundTextFile(const std::filesystem::path& target) : file_(target, os::Access::Private) {}

void OutboundTextFile::writeLine(std::string_view utf8) {
  AppendCp1252(buffer_, utf8);
  buffer_ += "\r\n";
  if (buffer_.size() >= kFlushAt) flush();
}

void OutboundTextFile::writeLines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) writeLine(line);
}

void OutboundTextFile::flush() {
  file_.write(buffer_);
  buffer_.clear();
}

void OutboundTextFile::commit() {
  flush();
  file_.commit();
}

}  // namespace qv::text
