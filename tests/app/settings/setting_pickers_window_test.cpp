// The colour theme picker in a real application window under Xvfb, driven by real keys: Down
// previews the next theme, Escape puts the configured one back without writing, Enter writes the
// highlighted one into the user's settings, whose reload shows it.
#include "../app_window.h"

#include "app/commands/commands.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "json5/json5.h"
#include "platform/window.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct Theme_Picker_Window : app_window::Window_Test {
  void SetUp() override {
    fixture::start();
    dir.write("config/settings.json", "{\n  // mine\n  \"workbench.colorTheme\": \"Catppuccin Mocha\",\n}\n");
    app::shared.conf.config_dir = dir / "config";
    app::register_commands();
    app::register_config_commands();
    open_main();
  }
  bool wait(const char *what, const std::function<bool()> &done) {
    return Window_Test::wait(what, done, [&] {
      return "open " + std::to_string(w->quick.open) + ", selected " + std::to_string(w->quick.selected) + ", theme " +
             w->conf.active_theme;
    });
  }
  std::string settings() { return test_support::read_all(dir / "config/settings.json"); }
};

TEST_F(Theme_Picker_Window, DownPreviewsEscapeRestoresEnterWrites) {
  ASSERT_TRUE(wait("the configured theme", [&] { return w->conf.configured_theme == "Catppuccin Mocha"; }));
  const std::string before = settings();
  app::run_command(w, "workbench.action.selectTheme");
  ASSERT_TRUE(wait("the picker's field ready", [&] { return w->quick.open && !w->quick.focus_pending; }));
  const int64_t current = w->quick.selected;
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Mocha") << "opening previews nothing";

  ASSERT_TRUE(fixture::xdo("key Down"));
  ASSERT_TRUE(wait("the next theme previewed", [&] { return w->conf.active_theme != "Catppuccin Mocha"; }));
  EXPECT_NE(w->quick.selected, current);
  ASSERT_TRUE(fixture::xdo("key Escape"));
  ASSERT_TRUE(wait("the picker closed", [&] { return !w->quick.open; }));
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Mocha");
  EXPECT_EQ(settings(), before);

  // Typed to one theme, then Enter: written as a quoted name, the user's comment kept.
  app::run_command(w, "workbench.action.selectTheme");
  ASSERT_TRUE(wait("the picker's field ready", [&] { return w->quick.open && !w->quick.focus_pending; }));
  ASSERT_TRUE(fixture::xdo("type latte"));
  ASSERT_TRUE(wait("Latte previewed", [&] { return w->conf.active_theme == "Catppuccin Latte"; }));
  ASSERT_TRUE(fixture::xdo("key Return"));
  ASSERT_TRUE(
      wait("the choice applied", [&] { return !w->quick.open && w->conf.configured_theme == "Catppuccin Latte"; }));
  const std::string after = settings();
  EXPECT_NE(after.find("// mine"), std::string::npos) << after;
  EXPECT_NE(after.find("\"workbench.colorTheme\": \"Catppuccin Latte\""), std::string::npos) << after;
  EXPECT_FALSE(json5::parse(after).has_errors());
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Latte");
}

}
