// Signature help: asked when a trigger character is typed (or by command), asked again whenever
// the text changes while it is shown, closed when its tab is no longer the active one or an answer
// has no signature.
#include "app/lsp/completion.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "lsp/requests.h"
#include "lsp/send.h"
#include "text/buffer.h"
#include "ui/signature.h"
#include "ui/view.h"

namespace app {

// Holds one pending request and one answer in a Signature_State that the functions here share, and
// paints the answer at the caret. signature_request cancels what is pending, notes the tab, client
// and buffer version, then sends. signature_frame polls that request, swaps in the new answer and
// asks again once the buffer version has moved on, leaving the old answer drawn meanwhile.
// signature_close cancels, frees and resets everything.
lsp::Request_Id signature_request(App_Window *w, Tab *tab, Signature_Trigger kind, std::string_view character,
                                  bool retrigger) {
  if (!tab || !tab->document || !tab->editor.buffer)
    return 0;
  lsp::Client *c = tab->document->lsp.client;
  if (!c || c->state != lsp::Client_State::Running || !c->capabilities.signature_help)
    return 0;
  Signature_State &s = lsp_state(w).features.signature;
  if (s.client && s.request)
    lsp::request_cancel(*s.client, s.request);
  s.request = 0;
  // Another client's answer would not be this one's to keep.
  if (s.client && s.client != c && s.response) {
    lsp::response_destroy(s.response);
    s.response = nullptr;
  }
  s.tab = tab;
  s.client = c;
  // Noted before the step that can fail: if no document record is found below, signature_frame
  // does not ask again until the next edit.
  s.version = tab->editor.buffer->version;
  const editor::Editor &ed = tab->editor;
  const int64_t head = ed.selections.empty() ? 0 : ed.selections[size_t(ed.primary)].head;
  const lsp::Position p = lsp::offset_to_position(ed.buffer->root, base::Byte_Offset(head), c->encoding);
  lsp::Document *d = lsp::doc_request(*c, tab->document->lsp.path, true);
  if (!d)
    return 0;
  lsp::Json_Buffer params(c->allocator);
  lsp::write_document_params(params, *d);
  params.append(R"(,"position":)");
  lsp::write_position(params, p);
  params.append(R"(,"context":{"triggerKind":)");
  lsp::write_integer(params, int64_t(kind));
  if (kind == Signature_Trigger::Trigger_Character) {
    params.append(R"(,"triggerCharacter":)");
    lsp::write_json_string(params, character);
  }
  // The first brace ends the context object, the second the params object that
  // write_document_params left open.
  params.append(retrigger ? R"(,"isRetrigger":true}})" : R"(,"isRetrigger":false}})");
  s.request = lsp::send_request_raw(*c, lsp::Request_Kind::Signature_Help, params, d->uri, d->version);
  return s.request;
}

void signature_close(App_Window *w) {
  if (!w->lsp)
    return;
  Signature_State &s = w->lsp->features.signature;
  if (s.client && s.request)
    lsp::request_cancel(*s.client, s.request);
  lsp::response_destroy(s.response);
  ui::info_box_destroy(s.info_box);
  s = Signature_State{};
  w->signature_help_shown = false;
}

void signature_frame(App_Window *w) {
  Signature_State &s = w->lsp->features.signature;
  if (!s.tab) {
    w->signature_help_shown = false;
    return;
  }
  Tab *tab = active_tab(w);
  if (tab != s.tab || !tab->editor.buffer) {
    signature_close(w);
    return;
  }
  if (s.request) {
    if (lsp::Response *r = lsp::response_poll(*s.client, s.request)) {
      s.request = 0;
      const auto *help = std::get_if<lsp::Signature_Help>(&r->result);
      if (r->error != 0 || !help || help->signatures.empty()) {
        // This answer is not in the state yet, so signature_close would not free it; it is
        // destroyed here first.
        lsp::response_destroy(r);
        signature_close(w);
        return;
      }
      lsp::response_destroy(s.response);
      s.response = r;
    }
  }
  // Edits made while a request is pending lead to one follow-up: sent at version 7 and typed on to
  // 9, the answer for 7 is taken and one request goes out for 9.
  if (s.response && !s.request && tab->editor.buffer->version != s.version)
    signature_request(w, tab, Signature_Trigger::Content_Change, {}, true);
  w->signature_help_shown = s.response != nullptr;
  if (!s.response)
    return;
  ui::View &view = tab->view;
  const editor::Editor &ed = tab->editor;
  const ui::Point_Answer at = ui::view_offset_pos(view, ed.selections[size_t(ed.primary)].head);
  if (!at.ok)
    return;
  // std::get cannot throw here, as signature_frame stores only answers that hold a Signature_Help.
  ui::draw_signature(s.info_box, std::get<lsp::Signature_Help>(s.response->result), at.x, at.y, view.row_height,
                     ui::info_context(view, w->workspace.wake, w->workspace.wake_data));
}

}
