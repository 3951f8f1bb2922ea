// A screenshot program for tools/capture (not a test): the archive browser.
//   ORVEX_BIN=build/release/tests/app_archive_capture tools/capture OUTDIR
// It prints "capture: archive-header" (a gzip-compressed tar of code, pictures, fonts and
// documents: the header's figures and content bar, a folder open, two rows selected and the
// selection's pill), "capture: archive-password" and "capture: archive-conflicts" (the two sheets
// over the list) and "capture: archive-progress" (the pill of an extraction under way).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <cstdlib>
#include <string>

#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/viewers/archive_view.h"
#include "archive/archive_fixtures.h"
#include "support/temp_dir.h"

namespace {

bool drawn(app::App_Window *w, int frames = 3) {
  const uint64_t start = w->platform->frames;
  return fixture::wait_until("frames drawn", [&] {
    platform::stamp_activity(w->platform);
    return w->platform->frames > start + uint64_t(frames);
  });
}

}

int main() {
  test_support::Temp_Dir dir;
  dir.write("config/settings.json", "{}\n");
  setenv("ORVEX_CONFIG_DIR", (dir / "config").c_str(), 1);
  app::shared.conf.config_dir = dir / "config";
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  const std::string src = dir / "site";
  const std::string script =
      "mkdir -p site/src/util site/assets/img site/fonts site/docs && "
      "head -c 42000 /dev/urandom > site/assets/img/hero.png && head -c 9100 /dev/urandom > site/assets/img/logo.svg "
      "&& "
      "head -c 120000 /dev/urandom > site/fonts/Inter.woff2 && head -c 30000 /dev/urandom > site/docs/guide.pdf && "
      "for f in main.cpp app.cpp view.cpp; do seq 1 3000 > site/src/$f; done && seq 1 900 > site/src/util/strings.h && "
      "printf 'notes\\n' > site/README.md && ln -s README.md site/READ-ME && "
      "bsdtar -czf site.tar.gz site";
  archive_test::sh(script, dir.path.string());
  app::Tab *tab =
      app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Archive, (dir / "site.tar.gz"), false);
  app::Archive_View &v = *tab->archive;
  fixture::wait_until("the listing done", [&] {
    platform::stamp_activity(w->platform);
    return v.listing_done && !v.rows.empty();
  });
  const int32_t src_dir = app::arc_find(v.tree, "site/src");
  v.expanded[src_dir] = true;
  v.rows_dirty = true;
  drawn(w);
  v.selection[app::arc_find(v.tree, "site/src/main.cpp")] = true;
  v.selection[app::arc_find(v.tree, "site/src/app.cpp")] = true;
  v.cursor = v.anchor = app::arc_find(v.tree, "site/src/app.cpp");
  capture_steps::capture(w, "archive-header");

  v.selection.clear();
  v.sheet = app::Arc_Sheet::Password;
  v.wrong_password = true;
  capture_steps::capture(w, "archive-password");

  v.sheet = app::Arc_Sheet::Conflicts;
  v.request.target = dir / "out";
  v.conflicts = {"site/README.md", "site/src/main.cpp", "site/src/app.cpp", "site/docs/guide.pdf", "site/fonts"};
  capture_steps::capture(w, "archive-conflicts");
  v.sheet = app::Arc_Sheet::None;
  v.conflicts.clear();

  // An extraction under way: a job the worker never runs, its counters set by hand.
  auto *job = new app::Arc_Extract_Job;
  job->total_files = 1234;
  job->total_bytes = 52'400'000;
  job->x.files_done = 517;
  job->x.bytes_done = 21'900'000;
  v.extract_job = job;
  drawn(w);
  capture_steps::announce("archive-progress", true);
  v.extract_job = nullptr;
  delete job;
  app::window_close(w);
  return 0;
}
