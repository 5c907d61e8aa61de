#pragma once
// Memory for the compressors of replies made per request. Each brotli or zlib encoder asks for
// tables of a few hundred kilobytes to a megabyte; the allocator maps such blocks afresh, the
// kernel zeroes them page by page, and unmapping them interrupts every core the server's threads
// run on. Per reply that cost more than the compression itself, and more still when the cores
// were busy. So large blocks given back are kept, up to kKeptAtMost bytes (the oldest go first),
// and the next encoder that asks for a block of the same size takes one of them.
#include <cstddef>
#include <deque>
#include <mutex>

namespace qv::ui {

class EncoderMemory {
 public:
  static constexpr std::size_t kKeptFrom = 64 * 1024;         // smaller blocks come from the heap as they are
  static constexpr std::size_t kKeptAtMost = 16 * 1024 * 1024;  // about a dozen encoders' tables

  static EncoderMemory& Shared();

  void* Take(std::size_t size);
  void Give(void* block);

  struct Counts {
    std::size_t keptBytes = 0;  // held now for the next encoders
    std::size_t fresh = 0;      // large blocks the allocator had to make
    std::size_t reused = 0;     // large blocks taken from those kept
  };
  Counts Read() const;

  // The hooks of brotli's and zlib's encoders (`opaque` is the EncoderMemory).
  static void* BrotliAlloc(void* opaque, std::size_t size);
  static void BrotliFree(void* opaque, void* block);
  static void* ZlibAlloc(void* opaque, unsigned items, unsigned size);
  static void ZlibFree(void* opaque, void* block);

  ~EncoderMemory();

 private:
  struct Kept {
    std::size_t size;
    void* block;  // the block's start, its header included
  };
  mutable std::mutex mutex_;
  std::deque<Kept> kept_;  // oldest first
  Counts counts_;
};

}  // namespace qv::ui
