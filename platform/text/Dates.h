#pragma once
// Dates as the program writes them: "dd/mm/yyyy" on screen and in the app's
// files, "dd.mm.yyyy" inside SQL texts, "yyyy-mm-dd" in JSON members.
#include <optional>
#include <string>
#include <string_view>

namespace qv::text {

struct CivilDate {
  int y = 0, m = 0, d = 0;
  bool operator==(const CivilDate&) const = default;
};

struct CivilDateTime {
  CivilDate date;
  int h = 0, mi = 0, s = 0;
  bool operator==(const CivilDateTime&) const = default;
};

bool IsValidDate(const CivilDate& date);

std::string FormatDateBR(const CivilDate& date);     // "01/05/2023"
std::string FormatDateSQL(const CivilDate& date);    // "01.05.2023"
std::string FormatDateISO(const CivilDate& date);    // "2023-05-01"
std::string FormatDateTimeBR(const CivilDateTime& t);  // "01/05/2023 08:04:09"

// "d/m/yyyy" or "dd/mm/yyyy" (anything after the date, such as a time, is
// ignored); an impossible date gives nothing.
std::optional<CivilDate> TryParseDateBR(std::string_view text);
// "yyyy-mm-dd", optionally followed by a time.
std::optional<CivilDate> TryParseDateISO(std::string_view text);

// The local wall-clock time of this machine.
CivilDateTime LocalNow();

}  // namespace qv::text
