/*
 * Returns freed heap memory to the system with glibc's malloc_trim.
 */
#include "base/free_memory.h"

#include <malloc.h>

namespace ombrel_cli {

void release_free_memory() { (void)malloc_trim(0); }

}  // namespace ombrel_cli
