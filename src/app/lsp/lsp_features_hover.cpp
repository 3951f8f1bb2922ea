// Hover: asked when the pointer has rested over a word for 350 ms (or by command at the caret),
// shown over the word while the pointer stays in it or on the box.
#include <imgui.h>

#include <cfloat>

#include "app/lsp/completion.h"
#include "app/markdown/markdown_view.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "lsp/requests.h"
#include "lsp/send.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "ui/view.h"

namespace app {

namespace {

// Takes a hover from the resting pointer or the command through request, answer and box, all in
// one Hover_State of the window. Each frame takes a reply, draws the box, then decides from the
// caret or the pointer whether the hover stays and whether a rest has lasted long enough for a new
// one. The offset stays set from hover_request to hover_close, even after a blank or failed
// answer, so a word is not asked for again until the pointer has left it.
std::string_view trimmed_blank(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos)
    return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

// Zeroes the record but its box.
void hover_reset(Hover_State &h) {
  ui::Info_Box box = std::move(h.box);
  // The pointer's last place and rest time survive too: with -1 put back, the next frame would
  // take a still pointer for a moved one and time the rest anew.
  const float x = h.last_x, y = h.last_y;
  const int64_t rest = h.rest_start;
  h = Hover_State{};
  h.box = std::move(box);
  h.last_x = x, h.last_y = y, h.rest_start = rest;
}

}

void hover_request(App_Window *w, Tab *tab, int64_t offset, bool from_keyboard) {
  if (!tab || !tab->document || !tab->editor.buffer)
    return;
  lsp::Client *c = tab->document->lsp.client;
  if (!c || c->state != lsp::Client_State::Running || !c->capabilities.hover)
    return;
  // Comes after the checks, so a refused request leaves the present hover alone, and before the
  // fields are filled, as it cancels the old request and frees the old reply.
  hover_close(w);
  Hover_State &h = lsp_state(w).features.hover;
  h.tab = tab;
  h.client = c;
  h.offset = offset;
  h.from_keyboard = from_keyboard;
  // The word found in the buffer bounds the hover until the answer brings a range of its own.
  const Word_Range word = word_at(tab->editor.buffer->root, offset);
  h.word_start = word.start, h.word_end = word.end;
  const lsp::Position p = lsp::offset_to_position(tab->editor.buffer->root, base::Byte_Offset(offset), c->encoding);
  h.request = lsp::position_request(*c, lsp::Request_Kind::Hover, tab->document->lsp.path, p.line, p.character, true);
}

void hover_close(App_Window *w) {
  if (!w->lsp)
    return;
  Hover_State &h = w->lsp->features.hover;
  if (h.client && h.request)
    lsp::request_cancel(*h.client, h.request);
  lsp::response_destroy(h.reply);
  hover_reset(h);
}

void hover_frame(App_Window *w) {
  Hover_State &h = w->lsp->features.hover;
  Tab *tab = active_tab(w);
  const lsp::Client *c = tab && tab->viewer == Viewer::Text && tab->editor.buffer ? tab->document->lsp.client : nullptr;
  // Without a server that hovers nothing is measured.
  const bool served = c && c->state == lsp::Client_State::Running && c->capabilities.hover;
  if (!served || w->completion_count > 0 || w->quick.open) {
    if (h.offset >= 0 || h.tab)
      hover_close(w);
    return;
  }
  if (h.request) {
    if (lsp::Response *r = lsp::response_poll(*h.client, h.request)) {
      h.request = 0;
      const auto *hover = std::get_if<lsp::Hover>(&r->result);
      if (r->error == 0 && hover && !trimmed_blank(hover->contents.value).empty() && h.tab && h.tab->editor.buffer) {
        h.reply = r;
        if (hover->has_range) {
          const lsp::Offsets o = lsp::range_to_offsets(h.tab->editor.buffer->root, hover->range, h.client->encoding);
          // The server's range is taken only if it holds the offset asked for, its end excluded:
          // for offset 12 a range of 10 to 15 replaces the word, one of 20 to 25 does not.
          if (h.offset >= o.start.value && h.offset < o.end.value)
            h.word_start = o.start.value, h.word_end = o.end.value;
        }
      } else {
        lsp::response_destroy(r);
      }
    }
  }
  bool over_box = false;
  if (h.reply && tab == h.tab && h.tab->editor.buffer) {
    ui::View &view = tab->view;
    // Placed by the start of the word, so the box does not follow the pointer. When that offset
    // has no position in the view, no box is drawn this frame.
    const ui::Point_Answer at = ui::view_offset_pos(view, h.word_start);
    if (at.ok) {
      const ui::Info_Context context = ui::info_context(view, w->workspace.wake, w->workspace.wake_data);
      const std::string link = ui::draw_info_box(h.box, "##hover", std::get<lsp::Hover>(h.reply->result).contents.value,
                                                 context, false, &over_box, at.x, at.y, view.row_height);
      if (!link.empty())
        open_markdown_link(w, tab, link);
    }
  }
  if (h.from_keyboard) {
    const editor::Editor &ed = h.tab->editor;
    if (tab != h.tab || ed.selections.empty() || ed.selections[size_t(ed.primary)].head != h.offset)
      hover_close(w);
  }
  const ImGuiIO &io = ImGui::GetIO();
  const float mx = io.MousePos.x, my = io.MousePos.y;
  // ImGui reports a missing mouse as -FLT_MAX, hence the test against half of it.
  const bool on_window = mx > -FLT_MAX / 2 && my > -FLT_MAX / 2 && (!w->platform || !w->platform->closed);
  const ui::Offset_Answer under = on_window ? ui::view_offset_at(tab->view, mx, my) : ui::Offset_Answer{};
  // A held left button does not count as resting, so a press in the word closes a pointer hover,
  // while a press on the box does not.
  const bool resting = under.ok && !io.MouseDown[ImGuiMouseButton_Left];
  const bool in_word = resting && tab == h.tab && under.offset >= h.word_start && under.offset < h.word_end;
  // A hover asked at the caret is not the pointer's: only the caret closes it.
  if (h.offset >= 0 && !h.from_keyboard && !in_word && !over_box)
    hover_close(w);
  const int64_t now = features_clock();
  if (mx != h.last_x || my != h.last_y) {
    h.last_x = mx, h.last_y = my;
    h.rest_start = now;
  } else if (resting && h.offset < 0 && h.rest_start != 0) {
    // With the last move at 0 ms, a frame at 340 ms only asks for another frame, since a still
    // pointer brings no input; the first at 350 ms or later asks the server.
    if (now - h.rest_start >= HOVER_REST_NS) {
      const Word_Range word = word_at(tab->editor.buffer->root, under.offset);
      if (word.end > word.start)
        hover_request(w, tab, under.offset, false);
      // One try for each rest, also over blank space: the timer starts again only when the pointer
      // moves.
      h.rest_start = 0;
    } else if (w->platform) {
      w->platform->wants_frame = true;
    }
  }
}

}
