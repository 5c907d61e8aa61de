/*
 * Recycles large blocks for the compressors. Take puts a header holding the size in front of each
 * block, and Give reads that header back. Give frees the block, or keeps it in a deque for a later
 * Take of exactly the same size. Only blocks from kKeptFrom to kKeptAtMost bytes are kept, and one
 * mutex guards the deque and the counters. The brotli and zlib hooks reach Take and Give through
 * `opaque`.
 */
#include "EncoderMemory.h"

#include <cstdlib>
#include <new>

namespace qv::ui {

namespace {

// Each block starts with its size, so that a block given back is known without the encoder's help.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// kHeader is a multiple of max_align_t's alignment, so the payload stays aligned as well as
// malloc's result.
void* Payload(void* block) { return static_cast<char*>(block) + kHeader; }
void* BlockOf(void* payload) { return static_cast<char*>(payload) - kHeader; }
std::size_t SizeOf(void* block) { return *static_cast<std::size_t*>(block); }

}  // namespace

EncoderMemory& EncoderMemory::Shared() {
  static EncoderMemory memory;
  return memory;
}

EncoderMemory::~EncoderMemory() {
  for (const Kept& k : kept_) std::free(k.block);
}

void* EncoderMemory::Take(std::size_t size) {
  if (size >= kKeptFrom) {
    std::lock_guard lock(mutex_);
    // The newest first: its pages are the likeliest still in a cache.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
      if (it->size == size) {
        void* block = it->block;
        counts_.keptBytes -= size;
        // std::next(it).base() is the forward iterator to the same element that the reverse
        // iterator `it` points at.
        kept_.erase(std::next(it).base());
        ++counts_.reused;
        return Payload(block);
      }
    ++counts_.fresh;
  }
  // Small blocks and large misses both come here. The header keeps the requested size for Give,
  // and a failed malloc returns null without writing it.
  void* block = std::malloc(kHeader + size);
  if (!block) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  return Payload(block);
}

void EncoderMemory::Give(void* payload) {
  if (!payload) return;
  void* block = BlockOf(payload);
  const std::size_t size = SizeOf(block);
  // A block larger than the whole budget could never stay within it.
  if (size < kKeptFrom || size > kKeptAtMost) return std::free(block);
  std::deque<Kept> dropped;
  {
    std::lock_guard lock(mutex_);
    kept_.push_back({size, block});
    counts_.keptBytes += size;
    // Drops the oldest until the total fits. For example, with 16 MiB held, giving back a 1 MiB
    // block drops blocks from the front until at most 16 MiB remain.
    while (counts_.keptBytes > kKeptAtMost) {
      counts_.keptBytes -= kept_.front().size;
      dropped.push_back(kept_.front());
      kept_.pop_front();
    }
  }
  // Freed after the lock is released, so other threads do not wait on free.
  for (const Kept& k : dropped) std::free(k.block);
}

EncoderMemory::Counts EncoderMemory::Read() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void* EncoderMemory::BrotliAlloc(void* opaque, std::size_t size) { return static_cast<EncoderMemory*>(opaque)->Take(size); }

void EncoderMemory::BrotliFree(void* opaque, void* block) { static_cast<EncoderMemory*>(opaque)->Give(block); }

void* EncoderMemory::ZlibAlloc(void* opaque, unsigned items, unsigned size) {
  // Widened before multiplying, so the product is not cut to unsigned.
  return static_cast<EncoderMemory*>(opaque)->Take(static_cast<std::size_t>(items) * size);
}

void EncoderMemory::ZlibFree(void* opaque, void* block) { static_cast<EncoderMemory*>(opaque)->Give(block); }

}  // namespace qv::ui
