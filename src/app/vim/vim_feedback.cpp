// What the view shows of the modal state: the status text, the caret shape and carets, the prompt
// row and the matches of the last search.
#include "app/vim/vim_mode.h"

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "base/utf8.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "text/buffer.h"
#include "ui/prompt_row.h"
#include "ui/view.h"
#include "vim/parse.h"
#include "vim/visual.h"

#include <imgui.h>

namespace app {

namespace {

// A nanosecond short of six seconds: with the `<=` in `vim_status`, a message is gone once a full
// six have passed.
constexpr int64_t MESSAGE_SHOWN_NS = 5999999999;

bool visual_mode(vim::Mode m) {
  return m == vim::Mode::Visual || m == vim::Mode::Visual_Line || m == vim::Mode::Visual_Block;
}

// Normal mode with an operator waiting for its motion or object.
bool operator_pending(const vim::State &st) {
  if (st.mode != vim::Mode::Normal || st.pending.empty())
    return false;
  vim::Command parsed;
  // The keys typed so far are parsed again: the command must be incomplete and yet already have
  // its operator. A count alone, such as "2", has none, so the caret stays a block.
  return vim::parse(st.pending, false, parsed) == vim::Needs_More && parsed.op != vim::Operator::None;
}

// Plain Normal mode gives an empty label, so that `vim_status` can add "-- NORMAL --" when there
// is nothing else to show.
const char *mode_label(const vim::State &st) {
  switch (st.mode) {
  case vim::Mode::Insert: return st.one_command ? "-- (insert) --" : "-- INSERT --";
  case vim::Mode::Replace: return "-- REPLACE --";
  case vim::Mode::Visual: return "-- VISUAL --";
  case vim::Mode::Visual_Line: return "-- VISUAL LINE --";
  case vim::Mode::Visual_Block: return "-- VISUAL BLOCK --";
  case vim::Mode::Normal:
  case vim::Mode::Command_Line:
  case vim::Mode::Search: return st.one_command ? "-- (insert) --" : "";
  }
  return "";
}

ui::Cursor_Shape shape_of(const vim::State &st) {
  switch (st.mode) {
  case vim::Mode::Insert:
  case vim::Mode::Command_Line:
  case vim::Mode::Search: return ui::Cursor_Shape::Bar;
  case vim::Mode::Replace: return ui::Cursor_Shape::Underline;
  case vim::Mode::Normal: return operator_pending(st) ? ui::Cursor_Shape::Underline : ui::Cursor_Shape::Block;
  default: return ui::Cursor_Shape::Block;
  }
}

}

std::string vim_status(App_Window *w) {
  Tab *tab = editor_tab(w);
  if (!tab || !tab->vim_active)
    return {};
  // A recent message replaces the whole status, mode and pending keys included.
  if (!w->vim_message.empty() && platform::now_ns() - w->vim_message_time <= MESSAGE_SHOWN_NS)
    return w->vim_message;
  const vim::State &st = tab->vim;
  std::string text = mode_label(st);
  if (st.recording) {
    text += "recording @";
    base::append_utf8(text, char32_t(st.recording));
  }
  if (!st.pending.empty())
    text = text + "  " + vim::keys_to_string(st.pending);
  // Reached with empty text only when nothing is recorded or pending. Normal mode recording into
  // register a with "d" typed shows "recording @a  d", without the mode.
  if (text.empty())
    text = "-- NORMAL --";
  return text;
}

// Caret shape and positions are set for every modal tab, but search matches only for the focused
// one. The cached hits live in the tab and are searched again just where they are missing.
void vim_view(App_Window *w, Tab *tab, bool focused) {
  if (!tab->vim_active)
    return;
  const vim::State &st = tab->vim;
  ui::View &v = tab->view;
  Vim_Hits &cache = tab->vim_hits;
  v.cursor_shape = shape_of(st);

  // The carets, indexed as the editor's selections: the Visual selections' heads are the modal
  // cursors on their last characters.
  cache.carets.clear();
  // The Visual selections count only while their recorded version is the editor's. After a change
  // they may point at old positions, so the editor's own selections serve until `vim_after_draw`
  // has synced the state.
  if (visual_mode(st.mode) && !st.visual_selections.empty() && st.selection_version == tab->editor.version)
    for (const editor::Selection &s : st.visual_selections) cache.carets.push_back(s.head);
  else
    for (const editor::Selection &s : tab->editor.selections) cache.carets.push_back(s.head);
  v.modal_carets = cache.carets;

  // With the find bar open, the view's matches are left as they are.
  if (!focused || w->find_open)
    return;
  const vim::Shared &sh = w->vim;
  const text::Buffer *b = tab->editor.buffer;
  if (!sh.hlsearch || !sh.search_query || v.rows.empty() || !b) {
    // Matches are cleared unless the find bar's target is this tab, as they may then be its own.
    if (w->find.target != tab) {
      v.find_matches = {};
      v.find_current = -1;
    }
    cache.published = false;
    return;
  }
  // Hits hold for one buffer, one version and one search. `vim_hits_follow` can carry them over an
  // edit by moving the version on, so typing need not empty the cache here.
  if (cache.buffer_id != b->id || cache.version != b->version || cache.generation != sh.search_generation) {
    cache.lines.clear();
    cache.buffer_id = b->id;
    cache.version = b->version;
    cache.generation = sh.search_generation;
    cache.multiline = sh.search_multiline;
  }
  const std::vector<ui::Byte_Range> ranges = ui::shown_ranges(v);
  vim_hits_collect(cache, sh.search_query.get(), b->root, ranges, cache.shown);
  v.find_matches = cache.shown;
  // No match is marked as the current one.
  v.find_current = -1;
  cache.published = true;
}

// Equal versions mean the modal state already knows the selections. Otherwise it is synced first
// and the version recorded after, so the next call returns early and `vim_view` accepts the Visual
// selections again.
void vim_after_draw(Tab *tab) {
  if (!tab->vim_active || tab->editor.version == tab->vim.selection_version)
    return;
  vim::Ctx ctx{&tab->vim, nullptr, &tab->editor, nullptr};
  vim::sync_external(ctx);
  tab->vim.selection_version = tab->editor.version;
}

void draw_vim_prompt(App_Window *w, float x, float y, float width, float height) {
  if (w->vim_prompt.empty())
    return;
  ImFont *font = w->workspace.font ? w->workspace.font : platform::gui_shared.mono;
  // A workspace without a font or a positive size falls back to the shared mono font and 14.
  const float size = w->workspace.font_size > 0 ? w->workspace.font_size : 14;
  ui::draw_prompt_row(ImGui::GetWindowDrawList(), font, size, w->vim_prompt, x, y, width, height);
}

}
