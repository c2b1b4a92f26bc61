// Handing freed memory back to the system. The allocator keeps what a
// process frees for its next allocations; after work that needed much
// memory for a while (a large diff computed, its structures freed), a
// process that goes on to wait, for instance for a remote answer, gives it
// back first, so that it does not hold the memory of a step it has done.
#pragma once

namespace ombrel_cli {

void release_free_memory();

}  // namespace ombrel_cli
