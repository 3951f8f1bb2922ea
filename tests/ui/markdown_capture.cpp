// A Markdown preview drawn the way a tab shows it, for looking at: headings, styled text, links
// with their icons (one hovered, wrapped over two rows and underlined in every piece), nested
// quotes and lists, task boxes, a table with aligned columns, fenced C, Python and JSON coloured
// through the document's injected grammars, a rule, a selection and find matches. Run it with
// tools/capture:
//   ORVEX_BIN=build/release/tests/ui_markdown_capture tools/capture OUTDIR
// It prints "capture: markdown-THEME-top" and "capture: markdown-THEME-end" (scrolled to the end)
// for Catppuccin Latte and Mocha.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../platform/gui_fixture.h"
#include "editor/editor.h"
#include "fonts/fonts.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "syntax/captures.h"
#include "syntax/syntax.h"
#include "text/buffer.h"
#include "theme/theme.h"
#include "ui/look_tables.h"
#include "ui/markdown_preview.h"
#include "ui/shaped.h"
#include "ui/widgets.h"

namespace {

// main() finds its places by searching for "Text can be", "both", "a link whose" and "Find
// matches", so these words must stay. As a raw string it keeps the \n in the C sample as two
// characters.
const char *DOC = R"(# Markdown preview

Text can be **bold**, *italic*, ***both***, ~~struck~~ or `inline code`, and links show where they
go: [the repository](https://github.com/orvex/orvex), [a merge request](https://gitlab.com/orvex/orvex/-/merge_requests/1),
[a page on the web](https://example.org/docs/page) and a bare <https://example.org>. The hovered one is [a link whose
text runs **over several pieces** and wraps onto the next row of the paragraph](https://example.org/long).

## Lists and quotes

- a bullet
  - a ring inside it
    - a square deeper still
- [ ] a task still open
- [x] a task done

1. first
2. second
10. tenth

> A quote, muted.
>
> > And a quote inside it.

### A table

| Left | Centre | Right |
|:-----|:------:|------:|
| a | b | 1.00 |
| longer cell text | `code` | 22.50 |

---

```c
#include <stdio.h>
int main(void) {
    printf("hello, %s\n", "world"); /* greet */
    return 0;
}
```

```python
def greet(name: str) -> str:
    # a comment
    return f"hello, {name}"
```

```json
{"name": "orvex", "version": 1, "tags": ["editor", true, null]}
```

Find matches are drawn over the word preview in this last paragraph: preview, preview.
)";

// Shared by main(), which fills it and changes it between captures, and frame(), which draws from
// it. The buffer and syntax pointers are released by main() at its end.
struct State {
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  ui::View view;
  syntax::Syntax *syntax = nullptr;
  ui::Markdown_Preview preview;
  ui::Markdown_Settings settings;
  std::vector<ui::Byte_Range> matches;
  int frames = 0;
} state;

void frame(platform::Platform_Window *p) {
  state.frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ui::shaped_begin_frame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  // Begin() reads the padding, so it is pushed before that call and popped after End(). With none,
  // the preview can cover the display from 0, 0.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  std::string link;
  // The pointer is null until main() has created the syntax state.
  if (state.syntax)
    syntax::update(state.syntax);
  ui::draw_markdown_preview(state.preview, state.view, state.settings, true, link, 0, 0, size.x, size.y);
  ImGui::End();
  ImGui::PopStyleVar();
  const theme::Palette &pal = ui::look().palette;
  const float clear[3] = {float((pal.base >> 16) & 0xff) / 255, float((pal.base >> 8) & 0xff) / 255,
                          float(pal.base & 0xff) / 255};
  platform::gui_render(p, clear);
  platform::present(p);
  p->wants_frame = true;
}

// Gives the index of the first text-bearing item that contains s, or -1. Wrapping and changes of
// style split a paragraph into several items, so s must lie within one piece.
int64_t item_with(std::string_view s) {
  for (size_t i = 0; i < state.preview.items.size(); i++)
    if (ui::text_bearing(state.preview.items[i]) && state.preview.items[i].text.find(s) != std::string_view::npos)
      return int64_t(i);
  return -1;
}

// Waits until a change made just before the call is fully on screen. The three new frames matter
// because the deferred and pending counts may still be zero from the picture before the change.
void settle() {
  const int start = state.frames;
  fixture::wait_until("every glyph drawn", [&] {
    return state.frames >= start + 3 && fonts::frame_stats().deferred == 0 && ui::shaped_stats().pending == 0;
  });
}

}

int main() {
  fixture::start();
  platform::Platform_Window *p = fixture::capture_window(frame);
  if (!p)
    return 1;
  p->titlebar_height = 0;
  state.buffer = text::buffer_from_string(DOC);
  editor::editor_init(state.ed, {state.buffer, {}});
  state.view.editor = &state.ed;
  ui::view_set_font(state.view, platform::gui_shared.mono, 14);
  state.settings.font_size = 15;
  state.settings.line_height = 1.6f;
  state.syntax = syntax::create(syntax::language_by_id("markdown"), state.buffer, nullptr, nullptr);
  state.view.syntax = state.syntax;
  // Comparing versions makes sure the layers and folds belong to the buffer's present text and not
  // to an earlier state of it.
  if (!fixture::wait_until("the document parsed with its injections", [] {
        return state.syntax->layers_ready && state.syntax->layers_version == state.buffer->version &&
               state.syntax->folds_ready && state.syntax->folds_version == state.buffer->version;
      }))
    return 1;
  for (const char *name : {"Catppuccin Latte", "Catppuccin Mocha"}) {
    const theme::Theme *t = theme::find(name);
    ui::set_look(*t);
    // The syntax styles are set apart from the look, so both calls are needed to change the theme
    // of the text and of the fenced code.
    syntax::set_syntax_styles(ui::syntax_theme, t->syntax);
    // The round before left the preview scrolled to its end. Settling afterwards also lays the
    // document out, which the item searches below depend on.
    state.preview.scroll = 0;
    settle();
    // A selection over the end of the styles line and the start of the next.
    const int64_t from = item_with("Text can be"), to = item_with("both");
    // A position is an item's index and an offset in its text. Offset 5 in "Text can be" lies
    // before "can" and offset 2 in "both" after "bo", so the selection crosses several styled
    // pieces.
    state.preview.anchor = {from, 5};
    state.preview.head = {to, 2};
    // The matches of "preview" in the plain text, the second the current one.
    const text::Buffer *plain = ui::markdown_preview_text(state.preview);
    const std::string text = text::to_string(plain->root);
    state.matches.clear();
    // Match offsets count in the plain text, which lacks the markup, not in DOC. Starting at "Find
    // matches" skips the heading's "preview" and leaves the three in the last paragraph; 7 is the
    // word's length.
    for (size_t at = text.find("preview", text.find("Find matches")); at != std::string::npos;
         at = text.find("preview", at + 1))
      state.matches.push_back({int64_t(at), int64_t(at + 7)});
    state.preview.matches = state.matches;
    state.preview.current_match = 1;
    // The pointer over the long link's first piece.
    const int64_t link = item_with("a link whose");
    const ui::Preview_Item &it = state.preview.items[size_t(link)];
    // The left edge of the centred text column, at least 32 px in. A layout 880 px wide would
    // start at (1280 - 14 - 880) / 2 = 193, while one of 1210 px gives 28 and is held at 32.
    const float ox = std::floor(std::max((1280 - 14 - state.preview.key.width) / 2, 32.0f));
    // Items are placed relative to the column, so its left edge and the 24 px above the text are
    // added. The scroll is 0 here and needs no term.
    fixture::xdo("mousemove " + std::to_string(int(ox + it.x0 + 30)) + " " +
                 std::to_string(int(24 + (it.y0 + it.y1) / 2)));
    fixture::wait_until("the link hovered", [] { return !state.preview.hovered_link.empty(); });
    settle();
    const std::string short_name = std::string(name).substr(std::string(name).find(' ') + 1);
    fixture::announce_capture(("markdown-" + short_name + "-top").c_str());
    // Moves the pointer away from the link so that the second picture is not drawn with it
    // hovered.
    fixture::xdo("mousemove 1270 790");
    // Far beyond the document's height; drawing clamps it to the last scroll position.
    state.preview.scroll = 1e6f;
    settle();
    fixture::announce_capture(("markdown-" + short_name + "-end").c_str());
  }
  // Taken down from the users to what they use: the view and the editor go before the buffer that
  // the editor was opened on.
  state.preview.matches = {};
  ui::preview_destroy(state.preview);
  syntax::destroy(state.syntax);
  ui::view_destroy(state.view);
  editor::editor_destroy(state.ed);
  text::buffer_destroy(state.buffer);
  return 0;
}
