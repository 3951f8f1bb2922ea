/*
 * Keeps the file history in step with the active tab and draws it as a scrolling list.
 * `timeline_update` runs first each frame: it takes over the active document's path, moves a
 * finished job from `running` to `loaded`, and starts a new one when HEAD differs from the commit
 * recorded in `head`. `draw_timeline` then reads only `loaded`, so old rows stay visible while a
 * newer history is being read. `timeline_message` decides between rows and a line of text, and its
 * null result is what makes the row list valid to read.
 */
#include "app/git/timeline.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <imgui.h>

#include "app/git/diff_tab.h"
#include "app/shell/window.h"
#include "git/history.h"
#include "git/job.h"
#include "git/status.h"
#include "ui/format.h"
#include "ui/widgets.h"

#include <fmt/format.h>

namespace app {

namespace {

const theme::Palette &timeline_pal() { return ui::look().palette; }

void drop_jobs(Timeline &t) {
  git::job_destroy(t.loaded);
  git::job_destroy(t.running);
  t.loaded = t.running = nullptr;
}

// "3 days ago" without its " ago".
std::string short_age(std::string age) {
  constexpr std::string_view AGO = " ago";
  // "3 days ago" has 10 characters, so the last 4 are compared and the string is cut to 6, "3
  // days". Text without the suffix comes back whole.
  if (age.size() >= AGO.size() && std::string_view(age).substr(age.size() - AGO.size()) == AGO)
    age.resize(age.size() - AGO.size());
  return age;
}

void empty_line(ImDrawList *dl, const char *text, float x, float y) {
  dl->AddText(ImVec2(x + 22, ui::text_top(y, TIMELINE_ROW)), ui::gui_color(timeline_pal().overlay1), text);
}

}

Timeline &timeline_of(App_Window *w) {
  if (!w->timeline)
    w->timeline = new Timeline;
  return *w->timeline;
}

void timeline_set_path(Timeline &t, std::string_view path) {
  if (t.path == path)
    return;
  t.path = std::string(path);
  drop_jobs(t);
  t.scroll = 0;
}

void timeline_update(App_Window *w) {
  Timeline &t = timeline_of(w);
  const Tab *tab = active_tab(w);
  const Document *doc = tab ? tab->document : nullptr;
  // Tabs without an existing file on disk leave the last file's history in place. Comparing
  // document numbers means a path set by another caller stays until a different document becomes
  // active.
  if (doc && doc->has_path && doc->stamp.exists && doc->number != t.document) {
    t.document = doc->number;
    timeline_set_path(t, doc->path);
  }
  if (t.running && t.running->done.load(std::memory_order_acquire)) {
    git::job_destroy(t.loaded);
    t.loaded = t.running;
    t.running = nullptr;
  }
  const Git_State &g = w->git;
  if (!w->sidebar.timeline_open || t.path.empty() || !g.repo || !g.status || t.running)
    return;
  // A failed job counts as loaded too, so an error is not retried every frame, only once HEAD or
  // the path changes.
  if (t.loaded && g.status->oid == t.head)
    return;
  const std::string_view relative = git::repo_relative(*g.repo, t.path);
  if (relative.empty())
    return;
  // Recorded at the start, not on arrival: if HEAD moves while the job runs, the commits still
  // differ after it is adopted and another job follows.
  t.head = std::string(g.status->oid);
  t.running = git::file_history_start(g.repo, relative, w->workspace.wake, w->workspace.wake_data);
}

const char *timeline_message(App_Window *w) {
  Timeline &t = timeline_of(w);
  const char *message = nullptr;
  if (t.path.empty())
    message = "Open a file to see its history.";
  else if (!w->git.repo)
    message = "The folder is not a git repository.";
  else if (!t.loaded)
    message = "Loading\u2026";
  else if (t.loaded->state != git::Job_State::Ok || !t.loaded->file_history)
    message = "Could not read the file's history.";
  else if (t.loaded->file_history->versions.empty())
    message = "No commits changed this file.";
  return message;
}

void draw_timeline(App_Window *w, float x, float y, float width, float height) {
  Timeline &t = timeline_of(w);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (height <= 0)
    return;
  if (const char *message = timeline_message(w)) {
    empty_line(dl, message, x, y);
    return;
  }
  // Safe to dereference here because a null message implies a loaded job with a non-empty
  // `file_history`.
  const std::vector<git::File_Version> &rows = t.loaded->file_history->versions;
  const ImGuiIO &io = ImGui::GetIO();
  const bool hovered_area = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                            io.MousePos.x >= x && io.MousePos.x < x + width && io.MousePos.y >= y &&
                            io.MousePos.y < y + height;
  const float total = TIMELINE_ROW * float(rows.size());
  if (hovered_area && io.MouseWheel != 0)
    t.scroll -= io.MouseWheel * 3 * TIMELINE_ROW;
  // Ten rows are 220 pixels, so a height of 100 allows scrolling up to 120. The inner max keeps
  // the upper bound at 0 when the rows fit.
  t.scroll = std::clamp(t.scroll, 0.0f, std::max(0.0f, total - height));

  dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
  const int64_t now = int64_t(std::time(nullptr));
  // A scroll of 50 starts at row 2, whose top lies 6 pixels above the area; the clip rectangle
  // cuts that part off.
  const int64_t first = int64_t(std::floor(t.scroll / TIMELINE_ROW));
  const git::File_Version *clicked = nullptr;
  for (int64_t i = std::max<int64_t>(first, 0); i < int64_t(rows.size()); i++) {
    const float ry = y + TIMELINE_ROW * float(i) - t.scroll;
    if (ry >= y + height)
      break;
    const git::File_Version &v = rows[size_t(i)];
    // A commit time ahead of the local clock would give a negative age, so it counts as 0.
    const std::string age = ui::relative_time(std::max<int64_t>(now - v.time, 0));
    const std::string shown_age = short_age(age);
    const bool over = hovered_area && io.MousePos.y >= ry && io.MousePos.y < ry + TIMELINE_ROW;
    if (over) {
      dl->AddRectFilled(ImVec2(x, ry), ImVec2(x + width, ry + TIMELINE_ROW),
                        ui::gui_color(timeline_pal().surface0, 96 / 255.0f));
      const std::string tip =
          fmt::format("{}, {} ({})\n{}", v.author, age, ui::local_date(v.time), v.hash.substr(0, 8));
      if (ui::tooltip(tip, x, ry, x + width, ry + TIMELINE_ROW) && w->platform)
        w->platform->wants_frame = true;
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        clicked = &v;
    }
    const float age_w = ui::text_width(shown_age);
    const float age_x = x + width - 10 - age_w;
    const float ty = ui::text_top(ry, TIMELINE_ROW);
    dl->AddText(ImVec2(age_x, ty), ui::gui_color(timeline_pal().overlay1), shown_age.c_str());
    // With x 0, width 200 and an age 40 wide, the age starts at 150 and the subject gets 110
    // pixels, clipped at 132, which leaves an 18 pixel gap.
    const float subject_w = std::max(0.0f, age_x - 18 - (x + 22));
    dl->PushClipRect(ImVec2(x, ry), ImVec2(x + 22 + subject_w, ry + TIMELINE_ROW), true);
    dl->AddText(ImVec2(x + 22, ty), ui::gui_color(timeline_pal().text), v.subject.data(),
                v.subject.data() + v.subject.size());
    dl->PopClipRect();
  }
  dl->PopClipRect();
  if (clicked) {
    // The path first: opening the tab may change the active document and with it the timeline.
    const std::string path = t.path;
    const git::File_Version entry = *clicked;
    open_revision_diff(w, path, entry);
  }
}

void timeline_destroy(App_Window *w) {
  // Tests the pointer itself, since `timeline_of` would create a timeline just to delete it.
  if (!w->timeline)
    return;
  drop_jobs(*w->timeline);
  delete w->timeline;
  w->timeline = nullptr;
}

}
