#pragma once
// Removal of the sessions' folders that does not give up at the first failure: a folder that
// cannot go when its session ends (the server short of descriptors, say) is kept, said once in
// the server's log and tried again later, so customers' prints never stay until the server stops.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

namespace qv::ui {

class FolderRemovals {
 public:
  // How a folder is removed with all it holds, the error set on failure.
  using Removal = std::function<void(const std::filesystem::path&, std::error_code&)>;

  // Removes `folder`; what cannot go now is kept for Retry, and logged.
  void Remove(const std::filesystem::path& folder);
  // Tries the kept folders again; returns how many still stay.
  std::size_t Retry();
  // In place of std::filesystem::remove_all (tests make it fail); empty: remove_all again.
  void SetRemoval(Removal removal);

 private:
  bool Removed(const std::filesystem::path& folder, std::error_code& error);

  std::mutex mutex_;
  std::vector<std::filesystem::path> kept_;
  Removal removal_;
};

}  // namespace qv::ui
