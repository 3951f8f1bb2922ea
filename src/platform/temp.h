// The temporary allocator: everything made for one frame or one loop turn. It is reset after
// each frame and each loop turn, except while a dialog runs, because the code below the dialog
// still holds temporary memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

void *temp_alloc(size_t size, size_t align = alignof(std::max_align_t));
// A NUL-terminated copy in temporary memory.
char *temp_string(std::string_view text);
// Frees everything in the temporary allocator unless `modal_depth` is above zero.
void free_temp();
// Counts the resets, so that callers can tell whether memory they hold is still valid.
uint64_t temp_generation();
size_t temp_bytes_in_use();

}
