/*
 * Gathers what the status bar shows and paints it along the window's bottom edge. status_record
 * fills a Status_Info from the active tab, the problem counts, git and the running jobs;
 * draw_status_bar lays it out, the left part growing rightwards and the right part leftwards. The
 * record's texts are mostly views into temporary memory, so it has to be drawn in the turn that
 * built it. Clicks found while drawing become commands at the very end.
 */
#include "app/shell/status_bar.h"

#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/git/git_clone.h"
#include "app/commands/commands.h"
#include "app/git/scm_ops.h"
#include "app/lsp/lsp_state.h"
#include "app/viewers/archive_view.h"
#include "app/viewers/video_view.h"
#include "app/viewers/image_commands.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "git/status.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "ui/chrome.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr uint16_t BRANCH_ICON = 649;

using ui::snap;

// Gives a view that outlasts the local string it was made from, until loop_turn calls
// platform::free_temp. Without it, views of strings local to status_record would dangle once that
// returns.
std::string_view temp(std::string_view s) { return {platform::temp_string(s), s.size()}; }

using ui::text_at;

// Whether the tab's viewer gives the bar a cursor and the text facts.
bool shows_text_status(const Tab *tab) {
  // The viewers listed never show text facts; any other does only once its load is over.
  switch (tab->viewer) {
  case Viewer::Commit:
  case Viewer::Hex:
  case Viewer::Certificate:
  case Viewer::Loading:
  case Viewer::Image:
  case Viewer::Video:
  case Viewer::Archive: return false;
  default: return tab->loading == nullptr;
  }
}

}

std::string branch_text(std::string_view branch, int64_t behind, int64_t ahead) {
  // One count above zero brings out both: "main" with 0 behind and 2 ahead reads "main  0↓ 2↑".
  // With neither, the name stands alone.
  if (behind >= 1 || ahead >= 1)
    return fmt::format("{}  {}\u2193 {}\u2191", branch, behind, ahead);
  return std::string(branch);
}

std::string position_text(const Status_Info &s) {
  std::string t = fmt::format("Ln {}, Col {}", s.line, s.column);
  // Several selections win over the selected amount: 3 selections with 40 selected show "(3
  // selections)", while a single one with 5 selected shows "(5 selected)".
  if (s.selections >= 2)
    return fmt::format("{}  ({} selections)", t, s.selections);
  if (s.selected >= 1)
    return fmt::format("{}  ({} selected)", t, s.selected);
  return t;
}

std::string colour_text(uint32_t rgba) {
  // The colour sits in the upper 24 bits and alpha in the lowest 8, so 0xFF800080 gives "#FF8000".
  // Its alpha of 128 is 50.2 percent, which rounds to "50%"; full alpha adds nothing.
  std::string t = fmt::format("#{:06X}", rgba >> 8);
  uint32_t alpha = rgba & 0xFF;
  if (alpha != 255)
    return fmt::format("{}  {}%", t, int(double(alpha) / 255.0 * 100.0 + 0.5));
  return t;
}

void status_message(App_Window *w, std::string_view text) {
  w->status_message = std::string(text);
  // The time decides when status_record stops showing the message, so the `now` passed there must
  // come from the same clock. A later message replaces this one and starts the time afresh.
  w->status_message_time = platform::now_ns();
}

Status_Info status_record(App_Window *w, int64_t now) {
  Status_Info s;
  // Hex, certificate, commit and loading tabs give the bar nothing; an image view (or a text tab's
  // preview), an archive and a video their own items, an image the colour under the mouse.
  Tab *tab = active_tab(w);
  if (!tab || !shows_text_status(tab))
    status_let_go();
  // This goes before the text test because a text tab showing a preview passes both, and the
  // image's items are wanted then. The tab may still be null at this point.
  if (const Image_View *image = image_view_of(tab)) {
    Image_Status is = image_status(*image);
    for (const std::string &segment : is.segments) s.items.push_back(temp(segment));
    if (is.has_probe) {
      s.has_colour = true;
      s.colour = is.probe_rgba;
      s.colour_label = temp(is.probe_label);
    }
  } else if (tab && shows_text_status(tab)) {
    // Replaces the whole record, so whatever is not the tab's own (modal text, problems, branch,
    // job) has to be filled in after it.
    s = status(tab);
  } else if (tab && tab->viewer == Viewer::Archive && tab->archive) {
    for (const std::string &item : archive_status(*tab->archive)) s.items.push_back(temp(item));
  } else if (tab && tab->viewer == Viewer::Video && tab->video) {
    for (const std::string &item : video_status(*tab->video)) s.items.push_back(temp(item));
  }
  const std::string modal = vim_status(w);
  s.modal_text = temp(modal);
  // The window's problems (counted again only when they changed), and those of the configuration
  // files open in the window, so that a setting that cannot apply never fails silently.
  problem_counts(w, s.errors, s.warnings);
  // Adds to the counters that problem_counts was just given; any severity other than Error counts
  // as a warning.
  for (const Document *doc : w->workspace.documents)
    if (doc->conf.kind != Config_File::None)
      for (const json5::Config_Diagnostic &d : doc->conf.diagnostics)
        (d.severity == json5::Severity::Error ? s.errors : s.warnings)++;
  // Without a git status the branch stays as it was and, when empty, is not drawn. A detached head
  // shows the first 8 characters of its commit id.
  if (const git::Status *g = w->git.status) {
    s.branch = g->detached ? temp(g->oid.substr(0, 8)) : temp(g->head);
    s.behind = g->behind;
    s.ahead = g->ahead;
    if (!w->git.rebasing.empty()) {
      s.branch = temp(fmt::format("Rebasing '{}'", w->git.rebasing));
      // Zero counts keep branch_text from putting arrows after the rebase notice.
      s.behind = s.ahead = 0;
    }
  }
  // The git operation, else the clone, else the transient message, else what a language server
  // is doing.
  if (w->git.operation)
    s.job_text = temp(job_label(OP_BUSY_LABELS[size_t(w->git.operation_kind)], w->git.operation));
  else if (std::string clone = clone_status_text(w); !clone.empty())
    s.job_text = temp(clone);
  else if (!w->status_message.empty() && now - w->status_message_time < STATUS_MESSAGE_NS)
    s.job_text = temp(w->status_message);
  else if (std::string lsp = lsp_status_text(w); !lsp.empty())
    s.job_text = temp(lsp);
  return s;
}

void draw_status_bar(App_Window *w, const Status_Info &s) {
  const theme::Palette &p = ui::look().palette;
  const ui::Chrome_Colours colours = ui::chrome_colours(p);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 display = ImGui::GetIO().DisplaySize;
  float W = display.x, y0 = display.y - STATUS_BAR_HEIGHT;
  float ty = ui::text_top(y0, STATUS_BAR_HEIGHT);
  float icon_y = snap(y0 + 5);
  float d = ui::density();
  dl->AddRectFilled(ImVec2(0, y0), ImVec2(W, display.y), ui::gui_color(colours.status_bar));

  float x = 12;
  if (!s.branch.empty()) {
    icons::draw(dl, BRANCH_ICON, ui::gui_color(colours.status_ink), snap(12), icon_y, 14, d);
    std::string t = branch_text(s.branch, s.behind, s.ahead);
    text_at(dl, 30, ty, colours.status_ink, t);
    // The text starts at 30, which is the icon's 12 plus its width of 14 and a gap of 4; another
    // 20 separates it from the problem counts.
    x = 30 + ui::text_width(t) + 20;
  }

  float problems_start = x;
  std::string errors = fmt::format("{}", s.errors), warnings = fmt::format("{}", s.warnings);
  icons::draw(dl, icons::ERROR_MARK, ui::gui_color(colours.status_ink), snap(x), icon_y, 14, d);
  text_at(dl, x + 17, ty, colours.status_ink, errors);
  // 17 is the icon's 14 and a gap of 3, and 8 is the space after the number.
  x += 17 + 8 + ui::text_width(errors);
  icons::draw(dl, icons::WARNING_MARK, ui::gui_color(colours.status_ink), snap(x), icon_y, 14, d);
  text_at(dl, x + 17, ty, colours.status_ink, warnings);
  x += 17 + 8 + ui::text_width(warnings);
  bool run_problems = false;
  {
    ImVec2 m = ImGui::GetIO().MousePos;
    // x already includes the 8 after the last number, so x - 4 leaves the clickable area 4 wider
    // than the counts on both sides. The flag keeps the hover working while another item is held
    // active.
    bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && m.x >= problems_start - 4 &&
                m.x < x - 4 && m.y >= y0 && m.y < display.y;
    if (over) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      run_problems = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    }
  }

  x += 12;
  if (!s.modal_text.empty()) {
    text_at(dl, x, ty, colours.status_strong, s.modal_text);
    x += ui::text_width(s.modal_text) + 20;
  }
  if (!s.job_text.empty()) {
    text_at(dl, x, ty, colours.status_ink, s.job_text);
    x += ui::text_width(s.job_text) + 20;
  }
  // A line below 1 means there is no cursor to show. x does not move on, because status_record
  // sets a colour only for images, where it takes no cursor from status(tab).
  if (s.line >= 1)
    text_at(dl, x, ty, colours.status_ink, position_text(s));
  if (s.has_colour) {
    float sx = snap(x), sy = snap(y0 + 6);
    // White with two grey quarters makes a checkerboard, and the colour is laid over it so that
    // its transparency can be seen.
    dl->AddRectFilled(ImVec2(sx, sy), ImVec2(sx + 12, sy + 12), IM_COL32_WHITE, 2);
    dl->AddRectFilled(ImVec2(sx, sy), ImVec2(sx + 6, sy + 6), ui::gui_color(0xCCCCCC));
    dl->AddRectFilled(ImVec2(sx + 6, sy + 6), ImVec2(sx + 12, sy + 12), ui::gui_color(0xCCCCCC));
    dl->AddRectFilled(ImVec2(sx, sy), ImVec2(sx + 12, sy + 12), ui::gui_rgba(s.colour), 2);
    dl->AddRect(ImVec2(sx, sy), ImVec2(sx + 12, sy + 12), ui::gui_color(p.overlay0), 2, 0, 1);
    text_at(dl, x + 18, ty, colours.status_ink, fmt::format("{}   {}", s.colour_label, colour_text(s.colour)));
  }

  // Right side, from the right edge leftwards.
  bool text_items = s.items.empty();
  std::string_view four[4] = {s.indentation, s.encoding, s.line_ending, s.language};
  std::span<const std::string_view> items = text_items ? std::span<const std::string_view>(four) : s.items;
  bool run_language = false;
  x = W - 12;
  // Runs from the last item to the first, so the first ends up leftmost. An empty item takes no
  // room, not even the gap of 20.
  for (size_t i = items.size(); i-- > 0;) {
    std::string_view item = items[i];
    if (item.empty())
      continue;
    float iw = ui::text_width(item);
    x -= iw;
    text_at(dl, x, ty, colours.status_ink, item);
    // Index 3 is the language only in the array of four; an image's fourth item must not become a
    // button.
    if (text_items && i == 3) {
      ImGui::SetCursorScreenPos(ImVec2(x - 4, y0));
      if (ImGui::InvisibleButton("##status-language", ImVec2(iw + 8, STATUS_BAR_HEIGHT)))
        run_language = true;
      if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Another frame is requested whenever the tooltip call returns true, since the loop draws
        // only the windows that are due.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal) &&
            ui::tooltip("Select Language Mode", x - 4, y0, x + iw + 4, display.y))
          w->platform->wants_frame = true;
      }
    }
    x -= 20;
  }
  if (s.wrap) {
    float ww = ui::text_width("Wrap");
    text_at(dl, x - ww, ty, colours.status_ink, "Wrap");
  }

  // Commands run once the bar is complete, so nothing they change can affect a bar that is half
  // drawn.
  if (run_problems)
    run_command(w, "workbench.actions.view.problems");
  if (run_language)
    run_command(w, "workbench.action.editor.changeLanguageMode");
}

}
