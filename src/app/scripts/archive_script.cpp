// "archive": the archive view driven directly: a ZIP's tree, selection, flat filter, the password
// sheet with a wrong and the right password, conflicts kept both, entries dragged onto the
// explorer, a large tarball streaming, listed, extracting and cancelled, a hostile tarball, a
// damaged ZIP, and an entry opened from the archive. Each row's line is checked against what the
// row must show: the sheet it opens or closes, the selection, whether the listing is done, an error
// or a note only where one is due.
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/scripts/viewer_walk.h"
#include "app/settings/apply_settings.h"
#include "app/shell/title_bar.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "app/viewers/archive_extract.h"
#include "app/viewers/archive_tree.h"
#include "app/viewers/archive_view.h"
#include "platform/clock.h"
#include "theme/theme.h"

namespace app {

// In a namespace of its own: the scripts are compiled in batches, and their tables share names.
namespace archive_script {

enum class Act : uint8_t {
  None,
  Select_Images,
  Flat_Filter,
  Extract_All,
  Wrong_Password,
  Right_Password,
  Extract_Again,
  Keep_Both,
  Drag_Images,
  Extract_Big,
  Cancel,
  Extract_Hostile,
  Latte,
  Mocha_Open,
};
enum class Until : uint8_t {
  Nothing,
  Listed,
  Password_Sheet,
  Password_Wrong,
  Extracted,
  Conflicts_Sheet,
  Idle,
  Dropped,
  Streaming,
  Extracting,
  No_Job,
  Hostile_Done,
  Opened,
};

// What a row's line must say: -1 and null leave a field unchecked; `error` "" wants none and "!"
// wants one; `note` "!" wants one.
struct Archive_Expected {
  const char *sheet = nullptr;
  int64_t selected = -1;
  int listed = -1;
  const char *error = nullptr, *note = nullptr;
};

struct Archive_Row {
  const char *fixture;
  Act act;
  Until until;
  const char *capture;
  Archive_Expected expected = {};
};

const Archive_Row ROWS[] = {
    {"release-v2.4.zip", Act::None, Until::Listed, "zip-tree", {.sheet = "None", .listed = 1, .error = ""}},
    // The three pictures of the images folder.
    {nullptr, Act::Select_Images, Until::Nothing, "selection", {.selected = 3}},
    {nullptr, Act::Flat_Filter, Until::Nothing, "flat-filter"},
    {nullptr, Act::Extract_All, Until::Password_Sheet, "password", {.sheet = "Password"}},
    {nullptr, Act::Wrong_Password, Until::Password_Wrong, "password-wrong", {.sheet = "Password"}},
    {nullptr, Act::Right_Password, Until::Extracted, "extracted", {.sheet = "None", .error = ""}},
    {nullptr, Act::Extract_Again, Until::Conflicts_Sheet, "conflicts", {.sheet = "Conflicts"}},
    {nullptr, Act::Keep_Both, Until::Idle, "kept-both", {.sheet = "None", .error = ""}},
    {nullptr, Act::Drag_Images, Until::Dropped, "dropped", {.error = ""}},
    // Its rows come while the listing streams; the next row waits for its end.
    {"node_modules-snapshot.tar.xz", Act::None, Until::Streaming, "streaming", {.listed = 0}},
    {nullptr, Act::None, Until::Listed, "big-listed", {.listed = 1, .error = ""}},
    {nullptr, Act::Extract_Big, Until::Extracting, "extracting"},
    {nullptr, Act::Cancel, Until::No_Job, "cancelled"},
    {"hostile.tar", Act::Extract_Hostile, Until::Hostile_Done, "hostile", {.note = "!"}},
    {"damaged.zip", Act::None, Until::Listed, "damaged", {.error = "!"}},
    {"release-v2.4.zip", Act::Latte, Until::Nothing, "zip-latte"},
    {nullptr, Act::Mocha_Open, Until::Opened, "opened-entry"},
};

// The fixture's encrypted part opens with this password (tools/viewer-fixtures).
constexpr const char *FIXTURE_PASSWORD = "kettle";
constexpr const char *WRONG_PASSWORD = "wrong";
constexpr int64_t ARCHIVE_TIMEOUT_NS = 240'000'000'000;
constexpr const char *IMAGES = "release-v2.4/assets/images";

struct Archive_Script {
  Viewer_Walk walk{"archive", ARCHIVE_TIMEOUT_NS};
  bool acted = false;
  int64_t began = 0;
  Archive_View *view = nullptr;  // the view the row acted on
  int drag_phase = -1;
  float drag_from[2] = {}, drag_to[2] = {};
  std::string base;  // "orvex-archive-script-*" in TMPDIR, made on the first extraction
  bool cleaned = false;
  int64_t cancelled_at = -1;  // files the big extraction had written when the script cancelled it
};

// Regular files below a folder.
int64_t files_below(const std::string &folder) {
  int64_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec))
      n++;
  return n;
}

const char *sheet_name(Arc_Sheet s) {
  switch (s) {
  case Arc_Sheet::None: return "None";
  case Arc_Sheet::Password: return "Password";
  case Arc_Sheet::Conflicts: return "Conflicts";
  }
  return "None";
}

void remove_base(Archive_Script &s) {
  if (s.cleaned || s.base.empty())
    return;
  std::error_code ec;
  std::filesystem::remove_all(s.base, ec);
  s.cleaned = true;
}

// A folder X under the script's temporary base, made with its parents; the base once per run.
std::string folder_for(Archive_Script &s, const char *name) {
  if (s.base.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-archive-script-XXXXXX";
    if (mkdtemp(pattern.data()))
      s.base = pattern;
  }
  const std::string folder = s.base + "/" + name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void extract_into(Archive_Script &s, Archive_View &v, const char *name) {
  if (!arc_idle(v))
    return;
  arc_request_clear(v.request);
  v.request.target = folder_for(s, name);
  arc_request_start(v);
}

// The release's images selected in the tree, the last one current.
void select_images(Archive_View &v) {
  for (const char *folder : {"release-v2.4/assets", IMAGES})
    if (const int32_t node = arc_find(v.tree, folder); node >= 0)
      v.expanded[node] = true;
  v.selection.clear();
  for (const char *name : {"hero@2x.png", "og-card.png", "logo.svg"})
    if (const int32_t node = arc_find(v.tree, std::string(IMAGES) + "/" + name); node >= 0) {
      v.selection[node] = true;
      v.cursor = v.anchor = node;
    }
  arc_rebuild(v);
}

int64_t selected(const Archive_View &v) {
  int64_t n = 0;
  for (const auto &[node, on] : v.selection) n += on;
  return n;
}

// One phase a frame: to the hero row, press, ten moves to the explorer, release.
void drag_step(Archive_Script &s) {
  ImGuiIO &io = ImGui::GetIO();
  Archive_View &v = *s.view;
  const int p = s.drag_phase;
  if (p == 0) {
    const int64_t row = arc_row_of(v, arc_find(v.tree, std::string(IMAGES) + "/hero@2x.png"));
    s.drag_from[0] = v.list_left + 200;
    s.drag_from[1] = float(arc_row_top(v.list_top, 0, row < 0 ? 0 : row)) + ARC_ROW * 0.5f;
    s.drag_to[0] = 80;
    s.drag_to[1] = TITLE_BAR_HEIGHT + 68;
    io.AddMousePosEvent(s.drag_from[0], s.drag_from[1]);
  } else if (p == 1) {
    io.AddMouseButtonEvent(0, true);
  } else if (p >= 2 && p <= 11) {
    const float f = float(p - 1) / 10;
    io.AddMousePosEvent(s.drag_from[0] + (s.drag_to[0] - s.drag_from[0]) * f,
                        s.drag_from[1] + (s.drag_to[1] - s.drag_from[1]) * f);
  } else if (p == 13) {
    io.AddMouseButtonEvent(0, false);
  }
  if (p < 16)
    s.drag_phase++;
}

void act(Archive_Script &s, App_Window *w, Archive_View &v, Act a) {
  switch (a) {
  case Act::None: break;
  case Act::Select_Images: select_images(v); break;
  case Act::Flat_Filter:
    v.flat = true;
    std::strcpy(v.filter_buf, "*.png");
    v.rows_dirty = true;
    break;
  case Act::Extract_All:
    v.flat = false;
    v.rows_dirty = true;
    v.filter_buf[0] = 0;
    extract_into(s, v, "all");
    break;
  case Act::Wrong_Password:
  case Act::Right_Password:
    v.sheet = Arc_Sheet::None;
    v.password = a == Act::Wrong_Password ? WRONG_PASSWORD : FIXTURE_PASSWORD;
    arc_request_start(v);
    break;
  case Act::Extract_Again: extract_into(s, v, "all"); break;
  case Act::Keep_Both:
    v.sheet = Arc_Sheet::None;
    v.request.answer = archive::Conflict_Answer::Keep_Both;
    v.request.answered = true;
    arc_request_start(v);
    break;
  case Act::Drag_Images:
    select_images(v);
    s.drag_phase = 0;
    break;
  case Act::Extract_Big: extract_into(s, v, "big"); break;
  // The big extraction was cancelled where the extracting row saw it under way.
  case Act::Cancel: break;
  case Act::Extract_Hostile: extract_into(s, v, "hostile"); break;
  case Act::Latte:
    apply_color_theme(w, "Catppuccin Latte");
    select_images(v);
    break;
  case Act::Mocha_Open:
    apply_color_theme(w, "Catppuccin Mocha");
    if (const int32_t node = arc_find(v.tree, "release-v2.4/README.md"); node >= 0)
      v.cursor = v.anchor = node;
    run_command(w, "orvex.archive.open");
    break;
  }
}

bool holds(Archive_Script &s, Archive_View &v, Until u) {
  switch (u) {
  case Until::Nothing: return true;
  case Until::Listed: return v.listing_done;
  case Until::Password_Sheet: return v.sheet == Arc_Sheet::Password;
  case Until::Password_Wrong: return v.sheet == Arc_Sheet::Password && v.wrong_password;
  case Until::Extracted: return !v.extract_job && !v.note.empty();
  case Until::Conflicts_Sheet: return v.sheet == Arc_Sheet::Conflicts;
  case Until::Idle: return !v.extract_job && v.sheet == Arc_Sheet::None;
  case Until::Dropped: return s.drag_phase >= 16 && arc_idle(v);
  case Until::Streaming: return v.taken > 2000;
  // Cancelled in the frame that sees it past 3000 files, so that it stops part way; one that ended
  // before holds too, and the cancelled row says what it left.
  case Until::Extracting:
    if (v.extract_job && v.extract_job->x.files_done.load() > 3000 && s.cancelled_at < 0) {
      s.cancelled_at = v.extract_job->x.files_done.load();
      v.extract_job->x.cancel.store(true);
    }
    return !v.extract_job || s.cancelled_at >= 0;
  case Until::No_Job: return !v.extract_job;
  case Until::Hostile_Done: return v.listing_done && !v.extract_job && !v.note.empty();
  case Until::Opened: return !v.extract_job;
  }
  return true;
}

// The row's line against what it must say: false, the script ended, when they differ.
bool as_expected(const Archive_Row &row, const Archive_View &v) {
  const Archive_Expected &e = row.expected;
  const std::string what = std::string("the ") + row.capture + " row's ";
  // "" wants the text empty, "!" wants some.
  auto text = [&](const char *name, const char *want, const std::string &seen) {
    if (!want || (*want == '!') != seen.empty())
      return true;
    return script_expect("archive", what + name, *want == '!' ? "one" : "none",
                         seen.empty() ? "none" : theme::quote(seen));
  };
  return (!e.sheet || script_expect("archive", what + "sheet", e.sheet, sheet_name(v.sheet))) &&
         (e.selected < 0 ||
          script_expect("archive", what + "selection", std::to_string(e.selected), std::to_string(selected(v)))) &&
         (e.listed < 0 ||
          script_expect("archive", what + "listing done", script_bool(e.listed == 1), script_bool(v.listing_done))) &&
         text("error", e.error, v.error) && text("note", e.note, v.note);
}

void step(App_Window *w, int64_t frame) {
  static Archive_Script s;
  const int64_t step_before = s.walk.step;
  if (!walk_row(s.walk, w, frame, std::size(ROWS), walk_fixture(s.walk, ROWS))) {
    if (s.walk.step < 0)
      remove_base(s);
    if (s.walk.step != step_before)
      s.acted = false;
    return;
  }
  const Archive_Row &row = ROWS[s.walk.step];
  if (!s.acted) {
    Tab *tab = active_tab(w);
    if (!tab || !tab->archive)
      return;
    s.view = tab->archive.get();
    s.began = platform::monotonic_ns();
    s.acted = true;
    act(s, w, *s.view, row.act);
    return;
  }
  Archive_View &v = *s.view;
  if (s.drag_phase >= 0 && s.drag_phase < 16)
    drag_step(s);
  if (!holds(s, v, row.until))
    return;
  const double ms = script_ms(platform::monotonic_ns() - s.began);
  if (row.until == Until::Opened) {
    const Tab *tab = active_tab(w);
    script_printf("%s: tab %s", row.capture, tab ? tab_path(tab).c_str() : "");
  } else if (row.act == Act::Cancel) {
    // A cancel keeps the files written whole before it (the one being written goes): more than
    // there were when it was asked for, fewer than the archive holds, and the note says so.
    const int64_t left = files_below(s.base + "/big");
    script_printf("%s: note %s, %lld of %lld files left, %lld written when cancelled", row.capture,
                  theme::quote(v.note).c_str(), (long long)left, (long long)v.tree.files, (long long)s.cancelled_at);
    if (s.cancelled_at < 0 || v.note != "Extraction cancelled" || left < s.cancelled_at || left >= v.tree.files) {
      script_printf(
          "archive script: expected an extraction cancelled part way (note \"Extraction cancelled\", "
          "at least %lld and fewer than %lld files left), saw note %s and %lld files",
          (long long)std::max<int64_t>(s.cancelled_at, 1), (long long)v.tree.files, theme::quote(v.note).c_str(),
          (long long)left);
      script_quit(1);
      s.walk.step = -1;
      return;
    }
  } else {
    script_printf("%s: %lld files, %lld folders, listed %s, err %s, selected %lld, sheet %s, note %s, %.0f ms",
                  row.capture, (long long)v.tree.files, (long long)v.tree.folders, script_bool(v.listing_done),
                  theme::quote(v.error).c_str(), (long long)selected(v), sheet_name(v.sheet),
                  theme::quote(v.note).c_str(), ms);
    if (!as_expected(row, v)) {
      s.walk.step = -1;
      return;
    }
  }
  s.acted = false;
  s.drag_phase = -1;
  walk_captured(s.walk, row.capture);
}

}

void archive_script_step(App_Window *w, int64_t frame) { archive_script::step(w, frame); }

}
