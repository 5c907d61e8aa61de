#include "Memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's own headers

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::os {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#else
#error "ReturnFreedMemory: no way to give freed memory back with this C library"
#endif
}

void KeepLittleFreedMemory() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_ARENA_MAX, 8);
#endif
}

}  // namespace qv::os
