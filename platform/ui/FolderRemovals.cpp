/*
 * Removes session folders and keeps those that fail. Remove tries once, then logs the failure and
 * keeps the path. Retry takes every kept path out, tries each again and puts back the failures.
 * The lock is held only around kept_ and removal_, never during a removal.
 */
#include "FolderRemovals.h"

#include <iostream>

namespace qv::ui {

bool FolderRemovals::Removed(const std::filesystem::path& folder, std::error_code& error) {
  Removal removal;
  {
    std::lock_guard lock(mutex_);
    // A copy, so the removal runs without the lock and SetRemoval can change it meanwhile.
    removal = removal_;
  }
  if (removal)
    removal(folder, error);
  else
    std::filesystem::remove_all(folder, error);
  return !error;
}

void FolderRemovals::Remove(const std::filesystem::path& folder) {
  std::error_code error;
  if (Removed(folder, error)) return;
  std::cerr << "[sessões] Pasta temporária de sessão não removida (" << error.message() << "): " << folder.string()
            << "; nova tentativa mais tarde" << std::endl;
  std::lock_guard lock(mutex_);
  kept_.push_back(folder);
}

std::size_t FolderRemovals::Retry() {
  std::vector<std::filesystem::path> trying;
  {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) return 0;
    // Empties kept_, so folders that Remove fails on during the retry land there and stay
    // alongside those put back below.
    trying.swap(kept_);
  }
  std::vector<std::filesystem::path> staying;
  for (auto& folder : trying) {
    std::error_code error;
    if (Removed(folder, error))
      std::cerr << "[sessões] Pasta temporária de sessão removida na nova tentativa: " << folder.string() << std::endl;
    else
      staying.push_back(std::move(folder));
  }
  std::lock_guard lock(mutex_);
  kept_.insert(kept_.end(), staying.begin(), staying.end());
  // The count includes folders that Remove kept during the retry.
  return kept_.size();
}

void FolderRemovals::SetRemoval(Removal removal) {
  std::lock_guard lock(mutex_);
  removal_ = std::move(removal);
}

}  // namespace qv::ui
