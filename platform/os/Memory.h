#pragma once
// Memory the allocator keeps after a large piece of work.

namespace qv::os {

// Gives the memory freed in this process back to the system. The allocator otherwise keeps
// freed heap pages (of every thread's arena) for later use, so a short peak of large buffers
// stays in the resident size for as long as the process runs. It walks the whole heap: call it
// after a large piece of work, not at every free.
void ReturnFreedMemory();

}  // namespace qv::os
