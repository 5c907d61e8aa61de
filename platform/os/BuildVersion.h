#pragma once
#include <string>
#include <string_view>

namespace qv::os {

// "%d.%d.%d.%d" of a version text such as "23.5.1.0"; missing parts count 0.
std::string FormatBuildVersion(std::string_view version);

// This build's version.
std::string BuildVersion();

}  // namespace qv::os
