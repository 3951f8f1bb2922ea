// A screenshot program for tools/capture (not a test): the Add Database dialog for each kind, its
// location list open, a refusal and an engine's message of several lines shown under the fields,
// and the credential form saying what it needs; the dialog's errors and the credential form also at
// a content scale of 2 (the window's 1280 × 800 pixels holding 640 × 400 points), and the credential
// form in a window 300 pixels high, its fields scrolled above its buttons.
//   ORVEX_BIN=build/release/tests/app_add_database_capture tools/capture OUTDIR
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/database/add_database.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/window.h"
#include <GLFW/glfw3.h>
#include "support/temp_dir.h"

namespace {

app::App_Window *shown = nullptr;
void (*fixture_turn)() = nullptr;
const char *form_capture = nullptr;
bool form_saved = false;

// Each turn of the credential form's loop: Save on the empty form, then the picture of the form
// saying what it needs, then Cancel.
void credential_turn() {
  fixture_turn();
  const platform::Alert *a = platform::running_alert;
  if (!a || !fixture::dialog_ready(shown->platform))
    return;
  if (a->informative.rfind("It needs", 0) != 0) {
    platform::dialog_answer_after(1, platform::FIRST_BUTTON);
  } else if (!form_saved) {
    form_saved = true;
    capture_steps::announce(form_capture, false);
    platform::dialog_answer_after(1, platform::SECOND_BUTTON);
  }
}

void credential_form(app::App_Window *w, const char *name) {
  shown = w;
  form_capture = name;
  form_saved = false;
  platform::current = w->platform;
  w->menu_argument = "s3";
  app::run_command(w, "database.newCredential");
}

}

int main() {
  test_support::Temp_Dir dir;
  app::db_shared.folder = dir / "database";
  setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(),
         1);
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  app::run_command(w, "database.addDatabase");
  const char *names[] = {"local", "url", "memory", "postgres", "mysql", "sqlite", "bigquery", "snowflake"};
  for (int k = 0; k < app::LOCATION_COUNT; k++) {
    w->add_database->kind = app::Db_Location(k);
    capture_steps::capture(w, (std::string("add-database-") + names[k]).c_str());
  }
  // The list, opened from the keyboard on the location field.
  app::Add_Database_Form &f = *w->add_database;
  f.kind = app::Db_Location::Local;
  fixture::focus(w->platform);
  capture_steps::settle(w);
  fixture::xdo("key Tab");
  capture_steps::settle(w);
  fixture::xdo("key space");
  capture_steps::capture(w, "add-database-list");
  fixture::xdo("key Escape");
  // A refusal: read-only with no file there.
  const std::string missing = dir / "nowhere/sales.duckdb";
  std::memcpy(f.path, missing.data(), missing.size());
  f.read_only = true;
  app::add_database_submit(w);
  capture_steps::capture(w, "add-database-error");
  platform::forced_content_scale = 2;
  capture_steps::capture(w, "add-database-error-scale2");
  platform::forced_content_scale = 0;
  // The engine's own message: a kind whose extension it may not load here.
  f.kind = app::Db_Location::Postgres;
  f.read_only = false;
  std::memset(f.path, 0, sizeof f.path);
  const std::string url = "postgresql://ann@db.example:5432/shop";
  std::memcpy(f.path, url.data(), url.size());
  app::add_database_submit(w);
  fixture::wait_until("the engine's answer", [&] {
    platform::stamp_activity(w->platform);
    app::db_tick();
    return !f.job && !f.error.empty();
  });
  capture_steps::capture(w, "add-database-engine-error");
  platform::forced_content_scale = 2;
  capture_steps::capture(w, "add-database-engine-error-scale2");
  platform::forced_content_scale = 0;
  app::add_database_reset(w);
  capture_steps::settle(w);
  // The credential form, saved empty.
  fixture_turn = platform::on_modal_turn;
  platform::on_modal_turn = credential_turn;
  credential_form(w, "credential-error");
  platform::forced_content_scale = 2;
  capture_steps::settle(w);
  credential_form(w, "credential-error-scale2");
  platform::forced_content_scale = 0;
  glfwSetWindowSize(w->platform->handle, 1280, 300);
  capture_steps::settle(w);
  capture_steps::settle(w);
  credential_form(w, "credential-error-short");
  platform::on_modal_turn = fixture_turn;
  app::window_close(w);
  app::db_store_destroy();
  return 0;
}
