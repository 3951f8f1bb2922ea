// The system's selections as the modal engine's registers see them: "+" is the clipboard and "*"
// the X11 primary selection, as vim users on X11 expect. For `vim::Host` of a window.
#pragma once
#include "vim/vim.h"

#include <cstdint>
#include <memory_resource>
#include <string_view>

namespace app {

// `host->window` is the App_Window; empty text when it is null or the selection holds no text.
std::pmr::string vim_clipboard_get(const vim::Host *host, uint32_t name, std::pmr::memory_resource *mem);
void vim_clipboard_set(const vim::Host *host, uint32_t name, std::string_view text);

}
