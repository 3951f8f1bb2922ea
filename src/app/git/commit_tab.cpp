/*
 * Draws a commit as a scrolling list of file sections, each a header over a side-by-side diff. A
 * git job fills the commit in steps: first its details, which end the status message, then its
 * files in order, counted by `loaded`. Each frame starts the job if needed, folds the newly loaded
 * files into runs, adds up the section heights for scrolling and draws the sections in view. The
 * two inner editor tabs of a section are made when its body is first drawn, and they belong to the
 * section, so they have to be freed through the workspace before the commit state goes.
 */
#include "app/git/commit_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/documents/open.h"
#include "app/git/git_state.h"
#include "app/git/scm_ops.h"
#include "app/git/scm_view.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/commit.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/glyphs.h"
#include "ui/paint.h"
#include "ui/widgets.h"

namespace app {

namespace {

const theme::Palette &commit_pal() { return ui::look().palette; }

git::Commit *commit_of(const Commit_Tab &ct) { return ct.job ? ct.job->params.commit : nullptr; }

int64_t old_line_count(std::string_view text) { return int64_t(git::line_starts(text).size()) - 1; }

uint32_t commit_status_colour(git::Change status) {
  const theme::Editor_Colors &e = ui::look().editor;
  switch (status) {
  case git::Change::Added: return ui::gui_rgba(e.git_added);
  case git::Change::Deleted: return ui::gui_rgba(e.git_deleted);
  default: return ui::gui_rgba(e.git_modified);
  }
}

// Both inner tabs go back to the workspace, and the runs are marked as not computed. The collapsed
// flag is left as it is.
void free_commit_section(Workspace &ws, Commit_Section &s) {
  if (s.left)
    tab_free(ws, s.left);
  if (s.right)
    tab_free(ws, s.right);
  s.left = s.right = nullptr;
  diff_layout_destroy(s.layout);
  s.runs.clear();
  s.expanded.clear();
  s.runs_ready = false;
}

// Has to run again after `expanded` changes, since the runs hold the folding already decided.
void compute_section_runs(Commit_Section &s, const git::Commit_File &f) {
  diff_runs(f.hunks, old_line_count(f.old_text), s.expanded, s.runs);
  s.runs_ready = true;
}

// The returned tab belongs to the caller's section and is given back by free_commit_section.
Tab *commit_inner_tab(Workspace &ws, std::string_view name, std::string_view text) {
  Document *doc = document_read_only(ws, name);
  document_set_text(doc, text);
  Tab *tab = tab_new(ws);
  tab_bind(tab, doc);
  return tab;
}

// What one draw_commit call hands down to its helpers. `took_focus` and `met_unloaded` carry
// results back up; the references make it valid for that one call only.
struct Commit_Frame {
  App_Window *w;
  Tab *tab;
  Commit_Tab &ct;
  const git::Commit &commit;
  ImDrawList *dl;
  float x, y, width, height;
  float rh;  // the tab's editor row height
  ImVec2 mouse;
  bool hovered;  // the pointer is over the tab and nothing covers it
  bool focused;
  bool took_focus = false;
  bool met_unloaded = false;
};

// The rectangle of a half scrolled section can reach beyond the tab, so the pointer also has to be
// within the tab's own height; otherwise a click above or below the tab could hit a clipped
// header.
bool commit_mouse_over(const Commit_Frame &f, float x0, float y0, float x1, float y1) {
  return f.hovered && f.mouse.x >= x0 && f.mouse.x < x1 && f.mouse.y >= y0 && f.mouse.y < y1 && f.mouse.y >= f.y &&
         f.mouse.y < f.y + f.height;
}

bool commit_clicked_in(const Commit_Frame &f, float x0, float y0, float x1, float y1) {
  return commit_mouse_over(f, x0, y0, x1, y1) && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

// Where the right end of a header goes: the status letter 12 pixels from the edge, then for text
// files the deleted count 12 pixels further left and the added count 8 further.
struct Header_Right {
  // `left` is where the free space for the name ends: the added count's start, or the letter's for
  // a binary file.
  float letter = 0, deleted = 0, added = 0, left = 0;
  std::string deleted_text, added_text;
};
// Laid out from the right inwards. With the edge at 500 and widths of 8, 20 and 16 for letter,
// deleted and added, they start at 480, 448 and 424, and `left` is 424.
Header_Right header_right(const git::Commit_File &file, float right) {
  Header_Right r;
  // The status value indexes CHANGE_LETTERS, so that table has to follow the order of git::Change.
  r.letter = right - 12 - ui::text_width(CHANGE_LETTERS[int(file.status)]);
  r.left = r.letter;
  if (!file.binary) {
    r.deleted_text = fmt::format("\u2212{}", file.deleted);
    r.added_text = fmt::format("+{}", file.added);
    r.deleted = r.letter - 12 - ui::text_width(r.deleted_text);
    r.added = r.deleted - 8 - ui::text_width(r.added_text);
    r.left = r.added;
  }
  return r;
}

void draw_section_header(Commit_Frame &f, Commit_Section &s, const git::Commit_File &file, float top) {
  ImDrawList *dl = f.dl;
  const float x = f.x, right = f.x + f.width;
  dl->AddRectFilled(ImVec2(x, top), ImVec2(right, top + COMMIT_HEADER_HEIGHT), ui::gui_color(commit_pal().mantle));
  dl->AddRectFilled(ImVec2(x, top + COMMIT_HEADER_HEIGHT - 1), ImVec2(right, top + COMMIT_HEADER_HEIGHT),
                    ui::gui_color(commit_pal().crust));
  ui::draw_chevron(dl, !s.collapsed, ui::gui_color(commit_pal().text), x + 14, top + 14, 16);

  std::string_view path = file.path;
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  ui::draw_file_icon(dl, name.empty() ? std::string_view(".") : name, ui::snap(x + 26), ui::snap(top + 6));
  const uint32_t colour = commit_status_colour(file.status);
  const float ty = ui::text_top(top, COMMIT_HEADER_HEIGHT);

  // The right end first: the name and folder take what is left.
  const Header_Right r = header_right(file, right);
  const std::string_view letter = CHANGE_LETTERS[int(file.status)];
  dl->AddText(ImVec2(ui::snap(r.letter), ty), colour, letter.data(), letter.data() + letter.size());
  if (!file.binary) {
    dl->AddText(ImVec2(ui::snap(r.deleted), ty), ui::gui_rgba(ui::look().editor.git_deleted), r.deleted_text.c_str());
    dl->AddText(ImVec2(ui::snap(r.added), ty), ui::gui_rgba(ui::look().editor.git_added), r.added_text.c_str());
  }
  const float left_end = r.left;

  const std::string shown = ui::ellipsize(name, std::max(0.0f, left_end - 8 - (x + 48)));
  dl->AddText(ImVec2(ui::snap(x + 48), ty), colour, shown.data(), shown.data() + shown.size());
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  std::string where = file.status == git::Change::Renamed || file.status == git::Change::Copied
                          ? fmt::format("{} \u2190 {}", folder, file.old_path)
                          : std::string(folder);
  // The folder appears only after a name shown in full; a shortened name has already used up the
  // room.
  if (shown == name && !where.empty()) {
    const float fx = x + 48 + ui::text_width(shown) + 8;
    ui::text_at(dl, ui::snap(fx), ty, commit_pal().overlay1, ui::ellipsize(where, std::max(0.0f, left_end - 8 - fx)));
  }

  const bool over = commit_mouse_over(f, x, top, right, top + COMMIT_HEADER_HEIGHT);
  bool on_button = false;
  // A file the commit deleted gets no open button. For the others it shows only while the pointer
  // is on the header.
  if (over && file.status != git::Change::Deleted) {
    const float bx = commit_open_button_x(file, right), by = top + 4;
    on_button = commit_mouse_over(f, bx, by, bx + 20, by + 20);
    if (on_button)
      dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 20, by + 20), ui::gui_color(commit_pal().surface1), 4);
    ui::draw_line_glyph(dl, GLYPH_OPEN, ui::gui_color(commit_pal().text), bx + 10, by + 10, 16);
    if (on_button && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && f.w->git.repo)
      open_path(f.w, git::repo_path(*f.w->git.repo, file.path), false, {});
  }
  // The button lies inside the header, so a click on it is kept from folding the section as well.
  if (!on_button && commit_clicked_in(f, x, top, right, top + COMMIT_HEADER_HEIGHT))
    s.collapsed = !s.collapsed;
}

// One inner view over display rows [first_row, …) of its side, from screen y `top`.
void draw_section_side(Commit_Frame &f, Tab *side, std::span<const ui::Filler> pads,
                       std::span<const ui::Line_Band> bands, std::span<const ui::Range_Mark> spans, int64_t first_row,
                       float vx, float top, float vw, float vh) {
  // The inner views follow the font and size of the commit tab, whose row height the whole layout
  // is computed with.
  ui::View &v = side->view;
  if (v.font != f.tab->view.font || v.size != f.tab->view.size)
    ui::view_set_font(v, f.tab->view.font, f.tab->view.size);
  if (side->document->syntax)
    syntax::update(side->document->syntax);
  v.syntax = side->document->syntax;
  v.language_id = side->document->language ? std::string(side->document->language->id) : std::string();
  v.embedded = true;
  // Display rows include padding rows that the document lacks, so the first row is translated into
  // a document line and the number of pads to draw above it.
  const Row_Place place = row_place(pads, first_row);
  v.scroll = {place.line, 0, 0};
  v.fillers = pads;
  v.fillers_above = place.pads_above;
  v.line_bands = bands;
  v.filled_ranges = spans;
  v.focused = f.focused && f.tab->inner == side;
  ui::draw_editor(v, f.w->platform, vx, top, vw, vh);
  // The spans point into the section's layout and are lent for this one draw; clearing them keeps
  // the view from holding them after the layout is destroyed.
  v.fillers = {};
  v.line_bands = {};
  v.filled_ranges = {};
  // Either mouse button makes this side the tab's inner view. The view was drawn above with the
  // earlier choice, so its focused look follows in the next frame.
  if (commit_clicked_in(f, vx, top, vx + vw, top + vh) ||
      (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && commit_mouse_over(f, vx, top, vx + vw, top + vh))) {
    f.tab->inner = side;
    f.took_focus = true;
  }
}

// The body below a section's header; false when its file is not loaded yet.
void draw_section_body(Commit_Frame &f, Commit_Section &s, const git::Commit_File &file, bool loaded, float top) {
  ImDrawList *dl = f.dl;
  if (!loaded) {
    ui::text_at(dl, ui::snap(f.x + 24), ui::text_top(top, f.rh), commit_pal().overlay1, "Loading\u2026");
    return;
  }
  if (file.binary) {
    draw_binary_note(dl, f.x, top, f.rh);
    return;
  }
  Workspace &ws = f.w->workspace;
  // Made on the first draw of the body, so sections that are not scrolled to or stay collapsed
  // cost no editor tabs. The left side is tested for both, as the two are made and freed together.
  if (!s.left) {
    s.left = commit_inner_tab(ws, file.old_path, file.old_text);
    s.right = commit_inner_tab(ws, file.path, file.new_text);
    diff_layout_build(s.layout, file.hunks, file.old_text, file.new_text);
  }
  // One pixel goes to the divider and the right side takes the remainder: a width of 800 gives
  // 399, 1 and 400.
  const float lw = std::floor((f.width - 1) / 2);
  bool refold = false;
  float run_top = top;
  for (const Diff_Run &run : s.runs) {
    const float h = run.folded ? f.rh : f.rh * float(run.count);
    const float run_bottom = run_top + h;
    // Runs outside the tab still move `run_top` on, but are not drawn; the first one past the
    // bottom ends the loop.
    if (run_bottom <= f.y || run_top >= f.y + f.height) {
      run_top = run_bottom;
      if (run_top >= f.y + f.height)
        break;
      continue;
    }
    if (run.folded) {
      const bool over = commit_mouse_over(f, f.x, run_top, f.x + f.width, run_bottom);
      dl->AddRectFilled(ImVec2(f.x, run_top), ImVec2(f.x + f.width, run_bottom),
                        ui::gui_color(commit_pal().surface0, float(over ? 0xA0 : 0x60) / 255.0f));
      const std::string label = fmt::format("\uEB73  {} hidden lines", run.count);
      ui::draw_glyph_text(dl, ui::snap(f.x + 24), ui::text_top(run_top, f.rh), ui::gui_color(commit_pal().subtext0),
                          label);
      if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // The start row is what diff_runs looks up in `expanded`. It stays the same when the runs
        // are computed again, because the hunks do not change.
        s.expanded.push_back(run.start);
        refold = true;
      }
    } else {
      // Rows clipped off the top are not drawn: the views start at the first visible row.
      const int64_t clipped = run_top < f.y ? std::min<int64_t>(int64_t((f.y - run_top) / f.rh), run.count - 1) : 0;
      const float vy = run_top + f.rh * float(clipped);
      const float vh = std::min(run_bottom, f.y + f.height) - vy;
      const int64_t first = run.start + clipped;
      draw_section_side(f, s.left, s.layout.left_pads, s.layout.left_bands, s.layout.left_spans, first, f.x, vy, lw,
                        vh);
      dl->AddRectFilled(ImVec2(f.x + lw, vy), ImVec2(f.x + lw + 1, vy + vh), ui::gui_color(commit_pal().surface0));
      draw_section_side(f, s.right, s.layout.right_pads, s.layout.right_bands, s.layout.right_spans, first,
                        f.x + lw + 1, vy, f.width - lw - 1, vh);
    }
    run_top = run_bottom;
  }
  // Done after the loop, because computing the runs replaces the very vector the loop walks
  // through.
  if (refold)
    compute_section_runs(s, file);
}

void draw_commit_message(ImDrawList *dl, float x, float y, std::string_view text) {
  ui::text_at(dl, ui::snap(x + 16), ui::snap(y + 12), commit_pal().overlay1, text);
}

}

// Measures the header again with the same right edge, so the result agrees with where the counts
// are drawn. The button is 20 wide, which leaves 10 pixels before them.
float commit_open_button_x(const git::Commit_File &file, float right) { return header_right(file, right).left - 30; }

// Called in every frame and does nothing once a job exists. A tab drawn before the repository and
// its blob reader are there gets its job in a later frame.
void commit_tab_start(App_Window *w, Commit_Tab &ct) {
  if (!ct.job && w->git.repo && w->git.blob_reader)
    ct.job = git::commit_start(w->git.repo, ct.revision, w->git.blob_reader, w->workspace.wake, w->workspace.wake_data);
}

// An empty result means the commit can be drawn. `ready` is tested before failure, so a commit
// whose details arrived stays on screen even if the job ends in an error afterwards.
std::string commit_tab_status(const Commit_Tab &ct) {
  if (!ct.job)
    return "No git repository.";
  if (ct.job->params.commit->ready.load(std::memory_order_acquire))
    return {};
  if (ct.job->done.load() && ct.job->state != git::Job_State::Ok)
    return fmt::format("Could not read {}: {}", ct.revision, ct.job->error);
  return "Loading\u2026";
}

// Has to agree with what draw_section_body paints, or the sections would overlap. With rows of 20,
// runs of 5 shown, 30 folded and 7 shown rows add 100 + 20 + 140 to the header; a loading or
// binary file adds a single row.
float commit_section_height(const Commit_Section &s, bool loaded, bool binary, float rh) {
  float h = COMMIT_HEADER_HEIGHT;
  if (s.collapsed)
    return h;
  if (!loaded || binary)
    return h + rh;
  for (const Diff_Run &r : s.runs) h += r.folded ? rh : rh * float(r.count);
  return h;
}

Tab *open_commit_in(Workspace &ws, Split_Node *leaf, std::string_view revision, bool preview) {
  Tab *tab = open_viewer_in(ws, leaf, Viewer::Commit, revision, preview);
  // A tab that already has commit state keeps it, along with its scroll position, its job and the
  // time it was opened.
  if (tab && !tab->commit) {
    tab->commit.reset(new Commit_Tab);
    tab->commit->revision = std::string(revision);
    tab->commit->opened_at = platform::now_ns();
  }
  return tab;
}

// Returns whether a click went into one of the inner views in this frame. Nothing but the status
// message is drawn until the commit's details are ready.
bool draw_commit(App_Window *w, Tab *tab, bool focused, float x, float y, float width, float height) {
  Commit_Tab &ct = *tab->commit;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(commit_pal().base));
  commit_tab_start(w, ct);
  const std::string status = commit_tab_status(ct);
  if (!status.empty()) {
    draw_commit_message(dl, x, y, status);
    return false;
  }
  git::Commit &commit = *ct.job->params.commit;

  if (!tab->view.font)
    ui::view_set_font(tab->view, w->workspace.font ? w->workspace.font : platform::gui_shared.mono,
                      w->workspace.font_size > 0 ? w->workspace.font_size : 14);
  const float rh = tab->view.row_height;
  // Read once, so that heights, runs and bodies agree within the frame even if more files arrive
  // meanwhile. Files with an index below it may be read.
  const int64_t loaded = commit.loaded.load(std::memory_order_acquire);
  if (ct.sections.size() != commit.files.size())
    ct.sections.resize(commit.files.size());
  // Runs are needed for all loaded text files, including those out of view, because the total
  // height depends on them.
  for (size_t k = 0; k < ct.sections.size(); k++)
    if (!ct.sections[k].runs_ready && int64_t(k) < loaded && !commit.files[k].binary)
      compute_section_runs(ct.sections[k], commit.files[k]);

  float total = 0;
  for (size_t k = 0; k < ct.sections.size(); k++)
    total += commit_section_height(ct.sections[k], int64_t(k) < loaded, commit.files[k].binary, rh);

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool hovered =
      ImGui::IsWindowHovered() && mouse.x >= x && mouse.x < x + width && mouse.y >= y && mouse.y < y + height;
  if (hovered && ImGui::GetIO().MouseWheel != 0)
    ct.scroll -= 3 * ImGui::GetIO().MouseWheel * rh;
  // The end allows one row of space below the last section: a total of 1000 in a height of 600
  // with rows of 20 scrolls up to 420. Content that fits with that row to spare does not scroll.
  ct.scroll = std::clamp(ct.scroll, 0.0f, std::max(rh + total - height, 0.0f));

  Commit_Frame f{w, tab, ct, commit, dl, x, y, width, height, rh, mouse, hovered, focused};
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
  float top = y - ct.scroll;
  for (size_t k = 0; k < ct.sections.size(); k++) {
    Commit_Section &s = ct.sections[k];
    const git::Commit_File &file = commit.files[k];
    const bool file_loaded = int64_t(k) < loaded;
    // Taken before drawing, since a click handled there can collapse the section or open a fold;
    // the next section keeps its place until the next frame.
    const float h = commit_section_height(s, file_loaded, file.binary, rh);
    if (top >= y + height)
      break;
    if (top + h <= y) {
      top += h;
      continue;
    }
    ImGui::PushID(int(k));
    // The header may toggle the flag while being drawn. The body goes by the earlier value, which
    // `h` was computed from.
    const bool was_collapsed = s.collapsed;
    draw_section_header(f, s, file, top);
    if (!was_collapsed)
      draw_section_body(f, s, file, file_loaded, top + COMMIT_HEADER_HEIGHT);
    ImGui::PopID();
    top += h;
    // Drawing stops at the first open section in view that is still loading, so nothing below it
    // appears and then jumps when its real height is known.
    if (!was_collapsed && !file_loaded) {
      f.met_unloaded = true;
      break;
    }
  }
  dl->PopClipRect();
  // Records once how long it took from opening until no section in view was waiting for its file.
  // The minimum of 1 keeps a measured time apart from 0, which stands for not measured yet.
  if (!f.met_unloaded && ct.loaded_after == 0)
    ct.loaded_after = std::max<int64_t>(platform::now_ns() - ct.opened_at, 1);
  return f.took_focus;
}

// The revision and scroll position stay, so the next draw_commit starts a new job for the same
// commit. `inner` is cleared because it may point at one of the side tabs just freed.
void commit_tab_reset(Workspace &ws, Tab *tab) {
  Commit_Tab &ct = *tab->commit;
  git::job_destroy(ct.job);
  ct.job = nullptr;
  for (Commit_Section &s : ct.sections) free_commit_section(ws, s);
  ct.sections.clear();
  tab->inner = nullptr;
}

// Resets the commit tabs in all leaves of the split tree; without a root there is no tree to walk.
void commit_tabs_reset(App_Window *w) {
  if (!w->workspace.root)
    return;
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *tab : leaf->group->tabs)
      if (tab->commit)
        commit_tab_reset(w->workspace, tab);
}

// The reset has to come first: freeing the inner tabs needs the workspace, which the deleter of
// the commit state does not have.
void commit_tab_destroy(Workspace &ws, Tab *tab) {
  if (!tab->commit)
    return;
  commit_tab_reset(ws, tab);
  tab->commit.reset();
}

// Frees the state object itself; commit_tab_destroy has by then released its job and inner tabs.
void Tab_Free::operator()(Commit_Tab *commit) const { delete commit; }

// The name grows with what is known: seven characters of the viewer path or the revision at first,
// then for example "1a2b3c4 - Fix folding (2 files)" once the details are ready. The subject is
// the message up to its first newline, or all of it without one.
std::string commit_tab_name(const Tab *tab) {
  const Commit_Tab *ct = tab->commit.get();
  if (!ct)
    return std::string(std::string_view(tab->viewer_path).substr(0, 7));
  const git::Commit *c = commit_of(*ct);
  if (!c || !c->ready.load(std::memory_order_acquire))
    return std::string(std::string_view(ct->revision).substr(0, 7));
  const std::string_view subject = c->message.substr(0, c->message.find('\n'));
  const size_t n = c->files.size();
  return fmt::format("{} - {} ({} file{})", c->hash.substr(0, 7), subject, n, n == 1 ? "" : "s");
}

}
