/*
 * Takes a rename from the name box to edited files. rename_start asks the server what can be
 * renamed, or opens the box on the word at the caret; rename_frame then polls for answers and
 * draws the box. Submitting sends the request, and its answer is either applied at once or laid
 * out in the References list, where rename_apply_preview or rename_discard_preview ends it. The
 * steps share one Rename_State, in which a request id of 0 means nothing is awaited.
 */
#include "app/lsp/rename.h"

#include <fmt/format.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory_resource>

#include "app/lsp/completion.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/references.h"
#include "app/lsp/workspace_edit.h"
#include "app/shell/input.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "base/utf8.h"
#include "lsp/requests.h"
#include "lsp/send.h"
#include "lsp/uri.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/view.h"
#include "ui/widgets.h"

namespace app {

namespace {

// The result is a view into `s`, so it lives no longer than that text. " foo " gives a = 1 and a
// last index of 3, so 3 bytes; a blank name gives an empty view, which rename_submit refuses to
// send.
std::string_view trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos)
    return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

// The ids are left set, so the caller has to replace the state afterwards, as rename_reset does.
void cancel_requests(Rename_State &r) {
  if (!r.client)
    return;
  if (r.prepare_request)
    lsp::request_cancel(*r.client, r.prepare_request);
  if (r.rename_request)
    lsp::request_cancel(*r.client, r.rename_request);
}

// `offset` serves twice: the box is drawn under it, and rename_submit sends it as the position to
// rename. Later caret moves don't affect either.
void open_box(Rename_State &r, int64_t offset, std::string_view text) {
  r.offset = offset;
  rename_fill(r, text);
  r.box_open = true;
  r.focus = true;
  r.input_generation++;
}

int64_t caret_of(const Tab *tab) {
  const editor::Editor &ed = tab->editor;
  return ed.selections.empty() ? 0 : ed.selections[size_t(ed.primary)].head;
}

// Whether the file a preview's entries were computed from is still as it was then.
bool source_holds(App_Window *w, const Reference_Source &src) {
  // Four cases: the file was open then, is open only now, could not be read then, or is closed
  // both times.
  const Document *doc = lsp_document(w, src.path);
  // Closing the document since counts as a change too, as there is no buffer left whose version
  // could be compared.
  if (src.open)
    return doc && doc->buffer && doc->buffer->version == src.version;
  // Opened since the preview was read from disk: the buffer must have no unsaved edits, which the
  // same root as the saved one shows, and must come from a file with the same stamp.
  if (doc && doc->buffer)
    return doc->buffer->root == doc->saved_root && doc->stamp == src.stamp;
  if (!src.stamp.exists)
    return true;  // unreadable then: the edit finds out
  struct stat st;
  return ::stat(src.path.c_str(), &st) == 0 && text::stamp_of(st) == src.stamp;
}

void draw_box(App_Window *w, Rename_State &r) {
  Tab *tab = r.tab;
  // With another tab in front the rename is kept, not cancelled: the box gives up the keyboard and
  // is drawn again when its tab returns.
  if (!tab || tab != active_tab(w) || !tab->editor.buffer) {
    hold_keyboard(w, Keyboard_Field::Rename, false);
    return;
  }
  const ui::Point_Answer at = ui::view_offset_pos(tab->view, r.offset);
  if (!at.ok)
    return;
  hold_keyboard(w, Keyboard_Field::Rename, true);
  const theme::Palette &p = ui::look().palette;
  ImGui::SetNextWindowPos(ImVec2(at.x - 6, at.y + tab->view.row_height + 2));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui_color(p.mantle));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::gui_color(p.surface1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  // The outcome is only noted inside the window and acted on after End and the pops. Submitting
  // and cancelling can replace the state the box is drawn from, and ImGui's begin and push calls
  // must be balanced first.
  bool submit = false, cancel = false;
  if (ImGui::Begin("##rename", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoCollapse)) {
    // Focus is taken once per opening. Asking for it on every frame would pull it back from
    // wherever the user moved it.
    if (r.focus) {
      ImGui::SetWindowFocus();
      ImGui::SetKeyboardFocusHere();
      r.focus = false;
    }
    ImGui::PushID(r.input_generation);
    ImGui::SetNextItemWidth(280);
    submit = ImGui::InputText("##rename-input", r.input, sizeof r.input,
                              ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopID();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.overlay1));
    ImGui::TextUnformatted("Enter to Rename, Shift+Enter to Preview");
    ImGui::PopStyleColor();
    // Enter wins over Escape or an outside click that arrives in the same frame.
    if (!submit && ImGui::IsKeyPressed(ImGuiKey_Escape, false))
      cancel = true;
    // The active text field would otherwise block the hover test, and a click inside the box would
    // count as one outside it.
    if (!submit && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
      cancel = true;
  }
  // ImGui wants End called even when Begin returns false.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  if (submit) {
    hold_keyboard(w, Keyboard_Field::Rename, false);
    // The name passed on is a view of r.input, so rename_submit must be done with it before it
    // resets the state. Shift held with Enter asks for a preview.
    rename_submit(w, trimmed(r.input), ImGui::GetIO().KeyShift);
  } else if (cancel) {
    hold_keyboard(w, Keyboard_Field::Rename, false);
    rename_reset(w);
  }
  if (w->platform)
    w->platform->wants_frame = true;
}

}

void rename_fill(Rename_State &r, std::string_view text) {
  // Zeroed first because the copy below brings no terminator, and the field's text ends at the
  // first zero byte.
  std::memset(r.input, 0, sizeof r.input);
  // Cut at a character boundary: the name goes to the server as a JSON string.
  const std::string_view cut = base::utf8_prefix(text, size_t(RENAME_INPUT_MAX));
  std::memcpy(r.input, cut.data(), cut.size());
}

void rename_reset(App_Window *w) {
  if (!w->lsp)
    return;
  Rename_State &r = w->lsp->rename;
  // Cancelled before the state is overwritten, as the client and the ids needed for it are gone
  // afterwards. The assignment replaces the contents in place, so references to the state held by
  // callers stay valid. The References list is not touched.
  cancel_requests(r);
  r = Rename_State{};
  hold_keyboard(w, Keyboard_Field::Rename, false);
}

void rename_start(App_Window *w, Tab *tab) {
  if (!tab || !tab->document || !tab->editor.buffer)
    return;
  // These checks come before the reset: a call that can't start a rename leaves one already under
  // way as it was.
  lsp::Client *c = tab->document->lsp.client;
  if (!c || c->state != lsp::Client_State::Running || !c->capabilities.rename)
    return;
  rename_reset(w);
  Rename_State &r = lsp_state(w).rename;
  r.tab = tab;
  r.client = c;
  const text::Node *root = tab->editor.buffer->root;
  const int64_t caret = caret_of(tab);
  // Such a server decides what is renamed and the box waits for its answer in
  // rename_prepare_answer. Without that ability the word at the caret is used at once, and no word
  // means no box.
  if (c->capabilities.prepare_rename) {
    const lsp::Position p = lsp::offset_to_position(root, base::Byte_Offset(caret), c->encoding);
    r.prepare_request = lsp::position_request(*c, lsp::Request_Kind::Prepare_Rename, tab->document->lsp.path, p.line,
                                              p.character, true);
    return;
  }
  const Word_Range word = word_at(root, caret);
  if (word.end == word.start)
    return;
  open_box(r, word.start, text::slice_string(root, word.start, word.end));
}

void rename_prepare_answer(App_Window *w, lsp::Response *reply) {
  Rename_State &r = lsp_state(w).rename;
  const auto *p = std::get_if<lsp::Prepare_Rename>(&reply->result);
  // The tab is needed besides a good answer, because the range is turned into offsets in its
  // buffer.
  if (reply->error != 0 || !p || !r.tab || !r.tab->editor.buffer) {
    lsp::response_destroy(reply);
    status_message(w, "The element can't be renamed.");
    rename_reset(w);
    return;
  }
  const text::Node *root = r.tab->editor.buffer->root;
  int64_t start, end;
  if (p->has_range) {
    start = lsp::position_to_offset(root, p->range.start, r.client->encoding).value;
    // A reversed range becomes an empty one at `start`, so the slice below never gets an end
    // before its start.
    end = std::max(start, lsp::position_to_offset(root, p->range.end, r.client->encoding).value);
  } else {
    // An answer without a range leaves the choice to the editor: the word at the caret as it is
    // now, not as it was when the request was sent.
    const Word_Range word = word_at(root, caret_of(r.tab));
    start = word.start, end = word.end;
  }
  // Copied into a string of its own, since the placeholder belongs to the reply destroyed on the
  // next line.
  const std::string text = p->placeholder.empty() ? text::slice_string(root, start, end) : std::string(p->placeholder);
  lsp::response_destroy(reply);
  open_box(r, start, text);
}

// Returns the request's id, or 0 when nothing was sent, in which case the rename is over and its
// state reset.
lsp::Request_Id rename_submit(App_Window *w, std::string_view name, bool preview) {
  Rename_State &r = lsp_state(w).rename;
  r.box_open = false;
  hold_keyboard(w, Keyboard_Field::Rename, false);
  Tab *tab = r.tab;
  // Read anew from the document and compared with the client that began the rename: the document
  // may have been given another one while the box was open.
  lsp::Client *c = tab && tab->document && tab->editor.buffer ? tab->document->lsp.client : nullptr;
  lsp::Request_Id id = 0;
  if (c && c == r.client && c->state == lsp::Client_State::Running && !name.empty()) {
    r.preview_requested = preview;
    // Worked out from the buffer as it is at submit time.
    const lsp::Position p = lsp::offset_to_position(tab->editor.buffer->root, base::Byte_Offset(r.offset), c->encoding);
    if (lsp::Document *d = lsp::doc_request(*c, tab->document->lsp.path, true)) {
      // Builds {"textDocument":{"uri":...},"position":...,"newName":...} piece by piece. The uri
      // and the name go through write_json_string, so a quote or backslash in them can't break the
      // JSON.
      lsp::Json_Buffer params(c->allocator);
      params.append(R"({"textDocument":{"uri":)");
      lsp::write_json_string(params, d->uri);
      params.append(R"(},"position":)");
      lsp::write_position(params, p);
      params.append(R"(,"newName":)");
      lsp::write_json_string(params, name);
      params.push_back('}');
      id = lsp::send_request_raw(*c, lsp::Request_Kind::Rename, params, d->uri, d->version);
    }
    r.rename_request = id;
  }
  // The reset comes last because `name` may point into the state's input buffer.
  if (id == 0)
    rename_reset(w);
  return id;
}

void rename_answer(App_Window *w, lsp::Response *reply) {
  Lsp_State &l = lsp_state(w);
  Rename_State &r = l.rename;
  // The answer has been taken, so the id is dropped first; otherwise the resets below would cancel
  // a finished request.
  r.rename_request = 0;
  // `edit` points into the reply, so each path below destroys the reply only after its last use of
  // it or of the error text.
  const auto *edit = std::get_if<lsp::Workspace_Edit>(&reply->result);
  if (reply->error != 0 || !edit) {
    status_message(w, fmt::format("Rename failed: {}", reply->error_message));
    lsp::response_destroy(reply);
    rename_reset(w);
    return;
  }
  if (r.preview_requested) {
    std::vector<Reference_Hit> hits;
    // Holds the converted paths until the preview is built; the hits take copies of them.
    std::pmr::monotonic_buffer_resource memory;
    for (const lsp::Workspace_Edit_Op &op : edit->ops) {
      // Rows come from text edits alone; other operations and uris that give no path add none.
      const auto *d = std::get_if<lsp::Document_Edit>(&op);
      if (!d)
        continue;
      const std::optional<std::pmr::string> path = lsp::uri_to_path(d->uri, memory);
      if (!path)
        continue;
      for (const lsp::Text_Edit &e : d->edits) hits.push_back({std::string(*path), e.range, std::string(e.new_text)});
    }
    Reference_List &list = l.references;
    // Set before the fill, which carries the list's client over.
    list.client = r.client;
    references_fill(w, list, std::move(hits), r.client ? r.client->encoding : lsp::Encoding::UTF16, true);
    // Counted after the fill, since splitting changes the number: one edit replacing a whole file
    // can become several rows, or none.
    list.title = fmt::format("Rename: {} changes", list.items.size());
    w->panel.visible = true;
    w->panel.tab = Panel_Tab::References;
    lsp::response_destroy(reply);
    // The box is finished with, but the client stays set. `preview_shown` gives the list its check
    // boxes and its Apply and Discard buttons.
    r.tab = nullptr;
    r.box_open = false;
    r.preview_shown = true;
    return;
  }
  const Edit_Outcome o = apply_workspace_edit(w, *edit, r.client);
  lsp::response_destroy(reply);
  rename_reset(w);
  if (!o.ok)
    platform::alert("Rename failed", o.message);
}

void rename_frame(App_Window *w) {
  Rename_State &r = w->lsp->rename;
  if (!r.client) {
    hold_keyboard(w, Keyboard_Field::Rename, false);
    return;
  }
  // The id is cleared before the answer is handled, as the response can be taken just once. A box
  // opened by that answer is drawn in this same frame.
  if (r.tab && r.prepare_request) {
    if (lsp::Response *reply = lsp::response_poll(*r.client, r.prepare_request)) {
      r.prepare_request = 0;
      rename_prepare_answer(w, reply);
    }
  }
  if (r.box_open)
    draw_box(w, r);
  else
    hold_keyboard(w, Keyboard_Field::Rename, false);
  // The client is tested again because draw_box may have reset the rename. A request it has just
  // sent is polled here already.
  if (r.client && r.rename_request) {
    if (lsp::Response *reply = lsp::response_poll(*r.client, r.rename_request))
      rename_answer(w, reply);
  }
}

void rename_apply_preview(App_Window *w) {
  Lsp_State &l = lsp_state(w);
  Reference_List &list = l.references;
  std::vector<std::string> failures;
  // The list is sorted by path, so each file's rows are together, in row order.
  size_t source = 0;
  for (size_t i = 0; i < list.items.size();) {
    size_t end = i;
    while (end < list.items.size() && list.items[end].path == list.items[i].path) end++;
    // A file's kept changes go out in one call: their positions all refer to the text before any
    // of them, and applying one by one would shift the later ones.
    std::vector<lsp::Text_Edit> edits;
    for (size_t k = i; k < end; k++) {
      const Reference_Item &it = list.items[k];
      if (it.keep)
        edits.push_back({{{it.line, it.character}, {it.end_line, it.end_character}}, it.new_text});
    }
    const std::string &path = list.items[i].path;
    while (source < list.sources.size() && list.sources[source].path != path) source++;
    // A file with every row unchecked is neither compared nor edited. A file that fails is noted
    // and the others still go ahead, so a rename can end up applied in part.
    if (!edits.empty()) {
      std::string reason;
      if (source < list.sources.size() && !source_holds(w, list.sources[source]))
        failures.push_back(fmt::format("could not edit {}: it changed since the preview", path));
      else if (!apply_document_edits(w, path, edits, Edit_Source{list.client, std::nullopt}, &reason))
        failures.push_back(fmt::format("could not edit {}: {}", path, reason));
    }
    i = end;
  }
  // Cleared after the loop, as `path` refers into the items. The failure messages are strings of
  // their own and outlast it.
  references_clear(list);
  Rename_State &r = l.rename;
  // Nothing to cancel here: the rename's request was answered before the preview was shown.
  r = Rename_State{};
  for (const std::string &f : failures) platform::alert("Rename failed", f);
}

void rename_discard_preview(App_Window *w) {
  Lsp_State &l = lsp_state(w);
  references_clear(l.references);
  // Taking the flag down is enough to end the preview; the next rename_start resets the rest of
  // the state.
  l.rename.preview_shown = false;
}

}
