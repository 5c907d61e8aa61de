#include "Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::os {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace qv::os
