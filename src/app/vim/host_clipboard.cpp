/*
 * Carries register text between the modal engine and the system. The name '*' selects the primary
 * selection and any other name the clipboard. Without a host or window, reading gives empty text
 * and writing does nothing.
 */
#include "app/vim/host_clipboard.h"

#include "app/shell/window.h"
#include "platform/clipboard.h"

namespace app {

std::pmr::string vim_clipboard_get(const vim::Host *host, uint32_t name, std::pmr::memory_resource *mem) {
  const auto *w = host ? static_cast<const App_Window *>(host->window) : nullptr;
  if (!w)
    return std::pmr::string(mem);
  if (name == '*')
    return std::pmr::string(platform::primary_selection_get(), mem);
  return std::pmr::string(platform::clipboard_get(w->platform), mem);
}

void vim_clipboard_set(const vim::Host *host, uint32_t name, std::string_view text) {
  const auto *w = host ? static_cast<const App_Window *>(host->window) : nullptr;
  if (!w)
    return;
  if (name == '*')
    platform::primary_selection_set(text);
  else
    platform::clipboard_set(w->platform, text);
}

}
