#include "platform/memory.h"

#include <malloc.h>

namespace platform {

// glibc's trim walks every arena (the worker threads' too) and gives back the free pages inside
// them, not only the top of the main heap that it gives back on its own.
void give_back_free_memory() { malloc_trim(0); }

}
