// The language features' commands that have no other home: the inlay-hint switch and the restart
// of a document's language server.
#include <memory_resource>

#include "app/lsp/lsp_state.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "config/layers.h"
#include "config/schema.h"
#include "lsp/client.h"
#include "syntax/languages.h"

namespace app {

void toggle_inlay_hints(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab) {
    set_user_setting(w, "editor.inlayHints.enabled", "\"off\"");
    return;
  }
  // As the active document's language sees it; the user's file gets the other value, even where a
  // language block overrides it.
  if (!config::default_layer.arena)
    config::load_defaults();
  config::Language_Names names;
  if (const syntax::Language *lang = tab->document ? tab->document->language : nullptr)
    names = {lang->id, lang->name, lang->aliases};
  std::pmr::monotonic_buffer_resource mem;
  const config::Settings_Layer *layers[2] = {w->workspace.layers[0], w->workspace.layers[1]};
  config::Settings s = config::resolve(layers, names, mem);
  set_user_setting(w, "editor.inlayHints.enabled", s.editor_inlay_hints_enabled == 0 ? "\"off\"" : "\"on\"");
}

void restart_language_server(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab || !tab->document || !tab->document->lsp.client)
    return;
  lsp::client_restart(*tab->document->lsp.client);
}

}
