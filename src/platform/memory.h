// Memory the program has freed and the C library still keeps: after a large structure is let go
// (the results of a big search), its pages go back to the system instead of staying resident.
#pragma once

namespace platform {

// Returns every allocator arena's free pages to the system; takes a few milliseconds on a large
// heap, so it is called once something large was freed, not every frame.
void give_back_free_memory();

}
