#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class INIReader;

namespace qv::os {

// Read-only ini file. A missing or unreadable file reads as empty, so every
// key gives its default; section and key names are matched without regard to case.
class IniFile {
 public:
  explicit IniFile(const std::filesystem::path& path);
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  // Whether the file was there to be read.
  bool exists() const { return exists_; }
  // The value as text (blanks around it trimmed); defaultValue when the key is missing.
  std::string read(std::string_view section, std::string_view key, std::string_view defaultValue) const;

 private:
  std::unique_ptr<INIReader> reader_;
  bool exists_ = false;
};

}  // namespace qv::os
