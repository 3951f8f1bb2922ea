/*
 * Shows two versions of a text side by side, with the tab itself as the right pane and its inner
 * tab as the left. Each draw first brings texts and layout up to date from the source its kind
 * uses: the document's unstaged diff, a direct comparison of two files, or a background job. Both
 * panes are then placed from one shared scroll offset, and a pane that moved while drawing writes
 * its position back for the next frame. The diff state owns its jobs, and the views borrow the
 * layout's arrays only during the draw.
 */
#include "app/git/diff_tab.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/conflicts.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "editor/selection.h"
#include "git/diff_job.h"
#include "git/history.h"
#include "git/repo.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "syntax/syntax.h"
#include "text/file_read.h"
#include "text/piece_tree.h"
#include "ui/paint.h"
#include "ui/scrollbar.h"
#include "ui/widgets.h"

#include <fmt/format.h>

namespace app {

namespace {

constexpr float OVERVIEW_WIDTH = 14;
constexpr int64_t WHEEL_AXIS_NS = 150000000;

const theme::Palette &diff_pal() { return ui::look().palette; }

std::string_view job_text(const std::pmr::string &s) { return {s.data(), s.size()}; }

void set_side_text(Tab *side, std::string_view text) {
  Document *doc = side->document;
  // Tested before the new text goes in, since afterwards the length no longer tells whether this
  // is the first fill. An empty text leaves the next one counting as first too.
  const bool first = doc->read_only && text::length(doc->buffer) == 0;
  document_set_text(doc, text);
  if (first) {
    // The diff's own documents are made empty: their indentation is looked for in the first text.
    doc->indent_detected_once = false;
    editor::Doc_Settings settings = document_settings(*side->workspace, doc);
    if (settings.tab_size <= 0)
      settings.tab_size = 4;
    side->editor.settings = settings;
  }
  // A text put in by the diff is no caret move of the user's: the view keeps its place.
  side->view.caret_stamp = side->editor.version;
  side->view.reveal = false;
}

// The left text of a Files comparison and the encoding its file is stored in: the other file's
// open document, else the file on disk (nothing when it cannot be read).
struct Other_File {
  std::string text;
  text::Encoding encoding = text::Encoding::UTF8;
};
Other_File other_file_text(App_Window *w, const std::string &path) {
  // The open document is preferred, so that its unsaved edits are compared too.
  if (Document *doc = find_document(w->workspace, path))
    return {text::to_string(doc->buffer->root), doc->encoding};
  text::Opened o = text::open_file(path, text::Open_Options{});
  if (!o.buffer)
    return {};
  Other_File out{text::to_string(o.buffer->root), o.info.encoding};
  text::buffer_destroy(o.buffer);
  return out;
}

// A binary file's diff shows neither side: its bytes are no text to pair line by line.
void adopt_sides(Tab *tab, std::span<const git::Hunk> hunks, bool binary, std::string_view old_text,
                 std::string_view new_text, bool set_right) {
  Diff_Tab &d = *tab->diff;
  d.binary = binary;
  if (binary)
    old_text = new_text = {};
  // The right side is replaced only on request, because in a working-tree diff it is the user's
  // own document.
  set_side_text(tab->inner, old_text);
  if (set_right)
    set_side_text(tab, new_text);
  // The hunks are dropped together with the texts, or the layout would tint and pad lines that an
  // emptied side does not have.
  diff_layout_build(d.layout, binary ? std::span<const git::Hunk>() : hunks, old_text, new_text);
}

// Takes over the document's own unstaged diff when its serial is new, and starts nothing itself.
// Until then the old layout stays, and the adopted version lets diff_spans_current tell whether
// the text has moved on.
void update_working_tree(App_Window *, Tab *tab) {
  Diff_Tab &d = *tab->diff;
  const Doc_Git &g = tab->document->git;
  if (!g.unstaged || g.unstaged_serial == d.adopted_serial)
    return;
  d.adopted_serial = g.unstaged_serial;
  d.adopted_version = g.unstaged->version;
  adopt_sides(tab, g.unstaged->hunks, g.unstaged->binary, job_text(g.unstaged->old_text),
              job_text(g.unstaged->new_text), false);
}

void update_files(App_Window *w, Tab *tab) {
  Diff_Tab &d = *tab->diff;
  Document *left = tab->inner->document;
  // Read once, with the flag set beforehand, so a file that cannot be read is not tried again each
  // frame; it compares as empty text.
  if (!d.left_read) {
    d.left_read = true;
    Other_File other = other_file_text(w, d.other_path);
    set_side_text(tab->inner, other.text);
    left->encoding = other.encoding;
  }
  const text::Buffer *right = tab->document->buffer;
  // Only the right text is watched: the comparison runs again when its version changes, not in
  // every frame.
  if (d.compared && d.compared_version == right->version)
    return;
  d.compared = true;
  d.compared_version = right->version;
  d.binary =
      git::binary_text(left->buffer->root, left->encoding) || git::binary_text(right->root, tab->document->encoding);
  if (d.binary) {
    diff_layout_build(d.layout, {}, {}, {});
    return;
  }
  const std::string_view old_text = buffer_temp_text(left->buffer);
  const std::string_view new_text = buffer_temp_text(right);
  std::pmr::vector<git::Hunk> hunks = git::diff_lines(old_text, new_text, platform::temp_resource());
  diff_layout_build(d.layout, hunks, old_text, new_text);
}

void update_from_jobs(App_Window *w, Tab *tab) {
  Diff_Tab &d = *tab->diff;
  // The acquire load keeps the reads of the job's hunks and texts below from being moved ahead of
  // this check.
  if (d.pending && d.pending->done.load(std::memory_order_acquire)) {
    git::diff_destroy(d.current);
    d.current = d.pending;
    d.pending = nullptr;
    adopt_sides(tab, d.current->hunks, d.current->binary, job_text(d.current->old_text), job_text(d.current->new_text),
                true);
  }
  Git_State &g = w->git;
  if (!g.blob_reader || d.pending)
    return;
  if (d.kind == Diff_Kind::Revision) {
    if (!d.revision_started) {
      d.revision_started = true;
      d.pending =
          git::specs_diff_start(g.blob_reader, d.left_spec, d.right_spec, w->workspace.wake, w->workspace.wake_data);
    }
    return;
  }
  if (d.current && d.status_generation == g.status_generation)
    return;
  const std::string_view relative = g.repo ? git::repo_relative(*g.repo, d.path) : std::string_view();
  // The generation is not recorded yet, so the next frame tries again.
  if (relative.empty())
    return;
  // Recorded when the job starts, not when it ends: if the generation moves from 7 to 8 during the
  // run, the check above finds them different afterwards and starts another job.
  d.status_generation = g.status_generation;
  d.pending = git::staged_diff_start(g.blob_reader, relative, w->workspace.wake, w->workspace.wake_data);
}

void bring_up_to_date(Tab *side) {
  Document *doc = side->document;
  // Listed documents are parsed by the frame; the diff's own read-only ones here.
  if (doc->read_only && doc->syntax)
    syntax::update(doc->syntax);
  side->view.syntax = doc->syntax;
  side->view.language_id = doc->language ? std::string(doc->language->id) : std::string();
}

// The view's first shown position from the shared offset: its top line, the padding rows still
// above that line and the part of a row scrolled off.
void place_view(ui::View &v, std::span<const ui::Filler> pads, float scroll) {
  const float rh = v.row_height;
  const int64_t row = rh > 0 ? int64_t(std::floor(scroll / rh)) : 0;
  const Row_Place p = row_place(pads, row);
  v.scroll = {p.line, 0, rh > 0 ? scroll - float(row) * rh : 0};
  v.fillers = pads;
  v.fillers_above = p.pads_above;
}

bool mouse_over(float x0, float y0, float x1, float y1) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  return m.x >= x0 && m.x < x1 && m.y >= y0 && m.y < y1 &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows);
}

}

void diff_attach(Workspace &ws, Tab *tab, Diff_Kind kind, std::string_view path, std::string_view other_path) {
  tab->viewer = Viewer::Diff;
  tab->viewer_path = std::string(path);
  auto *d = new Diff_Tab;
  d->kind = kind;
  d->path = std::string(path);
  d->other_path = std::string(other_path);
  tab->diff.reset(d);
  tab->inner = tab_new(ws);
  tab_bind(tab->inner, document_read_only(ws, kind == Diff_Kind::Files ? other_path : path));
  tab->diff_shows_inner = false;
}

Tab *open_diff_in(Workspace &ws, Split_Node *leaf, Document *doc, Diff_Kind kind, std::string_view path, bool preview,
                  std::string_view other_path) {
  std::vector<Tab *> &tabs = leaf->group->tabs;
  for (size_t i = 0; i < tabs.size(); i++) {
    const Diff_Tab *d = tabs[i]->diff.get();
    // For a revision the other path is the commit hash, so diffs of one file from different
    // commits get separate tabs.
    if (d && d->kind == kind && d->path == path && d->other_path == other_path) {
      // The reused tab already has a document, so one passed in that no tab shows would be left
      // over; a document with tabs must stay.
      if (doc->tab_count == 0)
        document_free(ws, doc);
      return reuse_tab(ws, leaf, int64_t(i), preview);
    }
  }
  Tab *tab = tab_new(ws);
  tab_bind(tab, doc);
  diff_attach(ws, tab, kind, path, other_path);
  place_tab(ws, leaf, tab, preview);
  return tab;
}

Tab *open_diff(App_Window *w, std::string_view path, Diff_Kind kind, bool preview) {
  Workspace &ws = w->workspace;
  Document *doc = nullptr;
  if (kind == Diff_Kind::Working_Tree) {
    doc = find_document(ws, path);
    if (!doc)
      doc = document_open(ws, path).document;
  } else {
    doc = document_read_only(ws, path);
  }
  if (!doc)
    return nullptr;
  Tab *tab = open_diff_in(ws, ws.active, doc, kind, path, preview, "");
  w->focus = Focus::Editor;
  return tab;
}

Tab *open_revision_diff(App_Window *w, std::string_view path, const git::File_Version &entry) {
  Workspace &ws = w->workspace;
  Tab *tab = open_diff_in(ws, ws.active, document_read_only(ws, path), Diff_Kind::Revision, path, true, entry.hash);
  Diff_Tab &d = *tab->diff;
  // A right spec that is already set means an existing tab was reused, and its load is left as it
  // is.
  if (d.right_spec.empty()) {
    // A commit without a parent keeps an empty left spec. Otherwise the parent is paired with the
    // old path, which may differ from the new one.
    if (!entry.parent.empty())
      d.left_spec = fmt::format("{}:{}", entry.parent, entry.old_path);
    d.right_spec = fmt::format("{}:{}", entry.hash, entry.path);
  }
  w->focus = Focus::Editor;
  return tab;
}

void diff_update(App_Window *w, Tab *tab) {
  switch (tab->diff->kind) {
  case Diff_Kind::Working_Tree: update_working_tree(w, tab); break;
  case Diff_Kind::Files: update_files(w, tab); break;
  case Diff_Kind::Index:
  case Diff_Kind::Revision: update_from_jobs(w, tab); break;
  }
}

// Word marks are byte ranges, so typing in a working-tree diff shifts the text under them until
// the next diff is adopted. The other kinds compare again on a new version or show read-only text.
bool diff_spans_current(const Tab *tab) {
  const Diff_Tab &d = *tab->diff;
  return d.kind != Diff_Kind::Working_Tree || d.adopted_version == tab->document->buffer->version;
}

// The update comes first, because the scroll limit, the panes and the overview all read the layout
// it may rebuild. The panes are drawn before the overview, so a drag there moves them from the
// next frame on.
bool draw_diff(App_Window *w, Tab *tab, bool focused, float x, float y, float width, float height) {
  Diff_Tab &d = *tab->diff;
  Tab *left = tab->inner;
  diff_update(w, tab);
  ui::View &rv = tab->view, &lv = left->view;
  if (!rv.font)
    ui::view_set_font(rv, w->workspace.font ? w->workspace.font : platform::gui_shared.mono,
                      w->workspace.font_size > 0 ? w->workspace.font_size : 14);
  // Both panes need the same row height, since a single pixel offset places them both.
  if (lv.font != rv.font || lv.size != rv.size)
    ui::view_set_font(lv, rv.font, rv.size);
  bring_up_to_date(tab);
  bring_up_to_date(left);
  const float rh = rv.row_height;
  if (d.binary) {
    // No pane takes the keyboard: keys typed here must not edit bytes nobody sees.
    left->view_focused = tab->view_focused = false;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(diff_pal().base));
    draw_binary_note(dl, x, y, rh);
    return false;
  }
  const Diff_Layout &l = d.layout;
  // The flag stays unset while there are no hunks, so a diff that arrives late still gets its
  // jump. A first change at row 40 puts row 37 at the top, leaving 3 rows of context.
  if (!d.initial_scroll_done && !l.hunks.empty()) {
    d.initial_scroll_done = true;
    d.scroll = float(std::max<int64_t>(display_row(l.right_pads, l.hunks[0].new_start) - 3, 0)) * rh;
  }

  // Geometry: the overview bar at the right, the two panes with a one-pixel divider between them.
  const float panes_w = std::max(0.0f, width - OVERVIEW_WIDTH);
  const float left_w = std::floor((panes_w - 1) / 2);
  const float right_x = x + left_w + 1, right_w = std::max(0.0f, panes_w - left_w - 1);
  const ImGuiIO &io = ImGui::GetIO();
  const bool over = mouse_over(x, y, x + width, y + height);
  if (over && (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)))
    tab->diff_shows_inner = io.MousePos.x < x + left_w;

  // The wheel moves one axis at a time, chosen afresh after a pause or when a gesture begins.
  const int64_t now = platform::now_ns();
  const bool gesture = w->platform && w->platform->scroll_touching;
  if (over && (io.MouseWheel != 0 || io.MouseWheelH != 0)) {
    ui::View &under = io.MousePos.x < x + left_w ? lv : rv;
    const bool sideways = io.KeyShift && io.MouseWheelH == 0 && !(w->platform && w->platform->scroll_precise);
    const float wheel = sideways ? 0 : io.MouseWheel, wheel_h = sideways ? io.MouseWheel : io.MouseWheelH;
    float dy = -3 * wheel * rh, dx = -3 * wheel_h * under.cell_width;
    d.redecide = gesture && !d.gesture_before;
    // Events at most 150 ms apart keep the axis unless a gesture begins, so a slanted swipe does
    // not drift; a new choice takes the larger movement.
    if (now - d.wheel_last > WHEEL_AXIS_NS || d.redecide)
      d.wheel_horizontal = std::fabs(dx) > std::fabs(dy);
    d.wheel_last = now;
    if (d.wheel_horizontal)
      dy = 0;
    else
      dx = 0;
    // The vertical step moves the offset shared by both panes, the horizontal one only the pane
    // under the pointer.
    d.scroll += dy;
    under.scroll_x = std::max(0.0f, under.scroll_x + dx);
  }
  d.gesture_before = gesture;

  const int64_t rows = std::max(display_rows(l.left_pads, editor::line_count(left->editor)),
                                display_rows(l.right_pads, editor::line_count(tab->editor)));
  // The last row may reach the top: 100 rows of 20 pixels allow an offset of up to 1980.
  d.scroll = std::clamp(d.scroll, 0.0f, rh * float(std::max<int64_t>(rows - 1, 0)));

  // The panes: padding, bands and word spans of their side, the top from the shared offset.
  const bool spans = diff_spans_current(tab);
  left->view_focused = focused && tab->diff_shows_inner;
  tab->view_focused = focused && !tab->diff_shows_inner;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  struct Pane {
    Tab *side;
    std::span<const ui::Filler> pads;
    std::span<const ui::Line_Band> bands;
    std::span<const ui::Range_Mark> spans;
    float x, w;
  } panes[2] = {{left, l.left_pads, l.left_bands, l.left_spans, x, left_w},
                {tab, l.right_pads, l.right_bands, l.right_spans, right_x, right_w}};
  bool moved = false;
  float moved_to = d.scroll;
  bool clicked = false;
  for (const Pane &p : panes) {
    ui::View &v = p.side->view;
    v.embedded = true;
    place_view(v, p.pads, d.scroll);
    v.line_bands = p.bands;
    v.filled_ranges = spans ? p.spans : std::span<const ui::Range_Mark>();
    v.focused = p.side->view_focused && keyboard_owner(w) == Keyboard_Owner::Editor;
    const ui::Scroll before = v.scroll;
    const bool was_focused = v.focused;
    // Each pane takes part in modal editing; the search's matches show in the one with the keys.
    vim_view(w, p.side, tab == active_tab(w) && (p.side == left) == tab->diff_shows_inner);
    ui::draw_editor(v, w->platform, p.x, y, p.w, height);
    vim_after_draw(p.side);
    // Gaining focus during the draw is how a pane shows that it took the keyboard, which becomes
    // the return value.
    if (v.focused && !was_focused)
      clicked = true;
    if (!moved && !(v.scroll == before)) {
      moved = true;
      moved_to = float(display_row(p.pads, v.scroll.line)) * rh + v.scroll.pixel;
    }
    // The spans point into layout vectors that a later rebuild can reallocate, so the view must
    // not keep them past its draw.
    v.fillers = {};
    v.fillers_above = 0;
    v.line_bands = {};
    v.filled_ranges = {};
  }
  dl->AddLine(ImVec2(x + left_w + 0.5f, y), ImVec2(x + left_w + 0.5f, y + height), ui::gui_color(diff_pal().surface0));
  if (moved) {
    // The panes are already drawn from the old offset, so one more frame is needed to bring them
    // level.
    d.scroll = moved_to;
    if (w->platform)
      w->platform->wants_frame = true;
  }

  // The overview bar: a mark per hunk and side, the focused pane's cursor line; dragging it moves
  // the shared position.
  std::vector<ui::Scroll_Mark> marks;
  const uint32_t deleted = ui::gui_rgba(ui::look().editor.git_deleted);
  const uint32_t added = ui::gui_rgba(ui::look().editor.git_added);
  for (const git::Hunk &h : l.hunks) {
    if (h.old_count > 0) {
      const float r = float(display_row(l.left_pads, h.old_start));
      marks.push_back({r, r + float(h.old_count), 0, deleted});
    }
    if (h.new_count > 0) {
      const float r = float(display_row(l.right_pads, h.new_start));
      marks.push_back({r, r + float(h.new_count), 2, added});
    }
  }
  Tab *side = tab->diff_shows_inner ? left : tab;
  const float cursor_row = float(display_row(tab->diff_shows_inner ? l.left_pads : l.right_pads, primary_line(side)));
  marks.push_back({cursor_row, cursor_row + 1, 3, ui::gui_color(diff_pal().text, 0xB0 / 255.0f)});
  const float viewport = rh > 0 ? height / rh : 0;
  // A length of rows + viewport - 1 makes the bar end where the clamp does: 100 rows with 30
  // visible give 129, and 129 - 30 = 99 is the last row that can be at the top.
  ui::Scrollbar_Result bar =
      ui::draw_scrollbar(d.overview, dl, marks.data(), int64_t(marks.size()), 0, x + width - OVERVIEW_WIDTH, y,
                         OVERVIEW_WIDTH, height, rh > 0 ? d.scroll / rh : 0, viewport, float(rows) + viewport - 1);
  if (bar.changed)
    d.scroll = bar.position * rh;
  if (d.overview.dragging && w->platform)
    w->platform->wants_frame = true;
  return clicked;
}

const char *draw_diff_toolbar(App_Window *, float x, float y, float width, float) {
  static constexpr struct {
    const char *glyph, *command;
  } BUTTONS[] = {{"\uEA94", "git.openFile"},
                 {"\uEAA1", "workbench.action.compareEditor.previousChange"},
                 {"\uEA9A", "workbench.action.compareEditor.nextChange"}};
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const char *run = nullptr;
  for (int i = 0; i < 3; i++)
    if (ui::glyph_button(dl, BUTTONS[i].glyph, x + width - 74 + 22 * float(i), y + 5))
      run = BUTTONS[i].command;
  return run;
}

void diff_go_to_change(App_Window *w, bool next) {
  Tab *tab = active_tab(w);
  if (!tab || !tab->diff || tab->diff->layout.hunks.empty())
    return;
  const bool left = tab->diff_shows_inner;
  Tab *side = left ? tab->inner : tab;
  const std::vector<git::Hunk> &hunks = tab->diff->layout.hunks;
  const int64_t cursor = primary_line(side);
  const int64_t last = std::max<int64_t>(editor::line_count(side->editor) - 1, 0);
  // A hunk at the end of the text can start past this side's last line and is brought back to it,
  // so the caret has a line to go to.
  auto line_of = [&](const git::Hunk &h) { return std::min(left ? h.old_start : h.new_start, last); };
  const git::Hunk *to = nullptr;
  if (next) {
    // The strict comparison skips a hunk that starts on the caret's line; after the last hunk the
    // search goes round to the first.
    auto it = std::find_if(hunks.begin(), hunks.end(), [&](const git::Hunk &h) { return line_of(h) > cursor; });
    to = it != hunks.end() ? &*it : &hunks.front();
  } else {
    auto it = std::find_if(hunks.rbegin(), hunks.rend(), [&](const git::Hunk &h) { return line_of(h) < cursor; });
    to = it != hunks.rend() ? &*it : &hunks.back();
  }
  const int64_t offset = text::line_start(side->document->buffer->root, line_of(*to));
  editor::select_range(side->editor, offset, offset);
  side->view.reveal = true;
  side->view.reveal_centred = true;
}

// Drops both jobs and the records that hold back a new load. Of the layout only the hunk list
// goes, so padding and tints stay until the next build.
void diff_reset_jobs(Diff_Tab &d) {
  git::diff_destroy(d.current);
  git::diff_destroy(d.pending);
  d.current = d.pending = nullptr;
  d.revision_started = false;
  d.adopted_serial = 0;
  d.layout.hunks.clear();
}

void diff_destroy(Workspace &ws, Tab *tab) {
  if (!tab->diff)
    return;
  if (tab->inner) {
    tab_free(ws, tab->inner);
    tab->inner = nullptr;
  }
  tab->diff.reset();
}

// The jobs are held by raw pointers, so they have to be released by hand before the state is
// deleted.
void Tab_Free::operator()(Diff_Tab *d) const {
  git::diff_destroy(d->current);
  git::diff_destroy(d->pending);
  diff_layout_destroy(d->layout);
  delete d;
}

std::string diff_tab_name(const Tab *tab) {
  const Diff_Tab &d = *tab->diff;
  switch (d.kind) {
  case Diff_Kind::Revision:
    // The other path holds the commit hash here, cut to 7 characters: 1a2b3c4d5e shows as 1a2b3c4.
    return fmt::format("{} ({})", element_or_dot(d.path), std::string_view(d.other_path).substr(0, 7));
  case Diff_Kind::Files: return fmt::format("{} \u2194 {}", last_element(d.other_path), last_element(d.path));
  default: return fmt::format("{} ({})", last_element(d.path), DIFF_TITLES[size_t(d.kind)]);
  }
}

}
