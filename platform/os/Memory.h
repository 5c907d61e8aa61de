#pragma once
// Memory the allocator keeps after a large piece of work.

namespace qv::os {

// Gives the memory freed in this process back to the system. The allocator otherwise keeps
// freed heap pages (of every thread's arena) for later use, so a short peak of large buffers
// stays in the resident size for as long as the process runs. It walks the whole heap: call it
// after a large piece of work, not at every free.
void ReturnFreedMemory();

// From now on, blocks of 128 KB and more are taken from the system apart and go back to it as
// soon as they are freed, and threads share at most 8 heaps. The allocator otherwise raises that
// size after a few such blocks and keeps them in its heaps, where a flood of large buffers leaves
// hundreds of MB held; and it gives each of up to 64 busy threads a heap of its own, each keeping
// the top of its heap after a flood (about 9 MB for the server's 64 workers).
void KeepLittleFreedMemory();

}  // namespace qv::os
