#include "IniFile.h"

#include <INIReader.h>

namespace qv::os {

namespace {
constexpr int kCannotOpen = -1;  // INIReader's ParseError() for a file it could not open
}

IniFile::IniFile(const std::filesystem::path& path) {
  auto reader = std::make_unique<INIReader>(path.string());
  // A syntax error on some line still leaves the lines before and after it read.
  exists_ = reader->ParseError() != kCannotOpen;
  if (exists_) reader_ = std::move(reader);
}

IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

std::string IniFile::read(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  if (!reader_) return std::string(defaultValue);
  return reader_->Get(std::string(section), std::string(key), std::string(defaultValue));
}

}  // namespace qv::os
