// The look of real windows: each window draws in the colour theme its own settings name, the
// process-wide tables follow the window whose frame runs, and a theme an extension reloads is
// rebuilt although its name stayed the same.
#include "app/settings/apply_settings.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "support/png.h"
#include "support/temp_dir.h"
#include "fonts/fonts.h"
#include "icons/icons.h"
#include "theme/theme.h"
#include "ui/font_layer.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <utime.h>

#include <cmath>

namespace {

using test_support::Temp_Dir;

// The window's clear colour and its GUI context's window background, as 0xRRGGBB.
uint32_t clear_of(const app::App_Window *w) {
  // Rounds to the nearest step instead of truncating: a channel held as n / 255 in a float can
  // come back slightly under n when multiplied by 255, and truncation would then give n - 1.
  auto byte = [](float f) { return uint32_t(std::lround(f * 255)); };
  return byte(w->clear[0]) << 16 | byte(w->clear[1]) << 8 | byte(w->clear[2]);
}
uint32_t window_bg_of(app::App_Window *w) {
  // GetStyle reads whichever context is current, so w's must be selected first. It stays current
  // after the return.
  ImGui::SetCurrentContext(w->gui);
  ImVec4 c = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  auto byte = [](float f) { return uint32_t(std::lround(f * 255)); };
  return byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
}
// The name has to be one theme::find knows, since its result is dereferenced unchecked.
uint32_t base_of(std::string_view theme) { return theme::find(theme)->palette.base; }

// Makes a theme file from a built-in theme's text, changing only its name and its base colour.
// `base` must be seven characters long, as in "#102030", because it overwrites exactly that many.
std::string theme_text(std::string_view name, std::string_view base) {
  std::string t = theme::builtin_text(3);
  // 16 is the length of "Catppuccin Mocha". If the built-in text did not hold that name, find
  // would give npos and replace would throw.
  t.replace(t.find("Catppuccin Mocha"), 16, name);
  // Searched only after the name is replaced, as a name of another length shifts everything behind
  // it. q is the quote that opens the value of base.
  size_t q = t.find('"', t.find("base:"));
  return t.replace(q + 1, 7, base);
}

TEST(Look, EachWindowDrawsInItsOwnThemeAndExtensionThemesAreRebuilt) {
  ui::use_font_layer();
  // && stops at the first failure, so each step runs only once the one before it has succeeded.
  ASSERT_TRUE(glfwInit() && platform::init() && platform::gui_init());
  Temp_Dir dir;
  app::shared.conf.config_dir = dir / "config";
  dir.write("config/extensions/x/extension.json",
            R"({ name: "x", version: "1", contributes: { themes: ["t.json"] } })");
  dir.write("config/extensions/x/t.json", theme_text("Ext Theme", "#102030"));
  dir.write(
      "config/extensions/y/extension.json",
      R"({ name: "y", version: "1", contributes: { iconThemes: [{ name: "Ext Icons", atlas: "a.png", manifest: "m.json" }] } })");
  dir.write("config/extensions/y/m.json", R"({ icons: [{ name: "_file", x: 0, y: 0 }] })");
  std::vector<uint8_t> atlas = test_support::make_png(64, 64);
  dir.write("config/extensions/y/a.png", std::string(atlas.begin(), atlas.end()));
  // Comes after config_dir is set and the extension files are written, so that they are there to
  // be loaded.
  app::load_extensions();

  app::App_Window *a = app::window_open();
  app::App_Window *b = app::window_open();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->conf.active_theme, "Catppuccin Mocha") << "before any settings name one";
  std::string latte = R"({ "workbench.colorTheme": "Catppuccin Latte" })";
  std::string frappe = R"({ "workbench.colorTheme": "Catppuccin Frappé" })";
  app::config_set_project(a, dir / "a", &latte);
  app::config_set_project(b, dir / "b", &frappe);

  // The second round matters: a draws again right after b's frame, so its colours and the shared
  // tables have to change back from Frappé to Latte.
  for (int round = 0; round < 2; round++) {
    platform::display_link(a->platform);
    EXPECT_EQ(clear_of(a), base_of("Catppuccin Latte")) << round;
    EXPECT_EQ(ui::look().palette.base, base_of("Catppuccin Latte")) << "the tables follow the frame's window";
    platform::display_link(b->platform);
    EXPECT_EQ(clear_of(b), base_of("Catppuccin Frappé")) << round;
    EXPECT_EQ(ui::look().palette.base, base_of("Catppuccin Frappé"));
  }
  // Both contexts are read after b drew last, so a's style must have outlived b's frame.
  EXPECT_EQ(window_bg_of(a), base_of("Catppuccin Latte"));
  EXPECT_EQ(window_bg_of(b), base_of("Catppuccin Frappé"));

  std::string ext = R"({ "workbench.colorTheme": "Ext Theme" })";
  app::config_set_project(a, dir / "a", &ext);
  platform::display_link(a->platform);
  EXPECT_EQ(clear_of(a), 0x102030u);
  dir.write("config/extensions/x/t.json", theme_text("Ext Theme", "#405060"));
  // Both versions of the file have the same length and may be written within one clock tick. An
  // explicit modification time far ahead makes the second differ from the first in any case.
  utimbuf t{2000000000, 2000000000};
  utime((dir / "config/extensions/x/t.json").c_str(), &t);
  // No settings are applied again here: a still names "Ext Theme", so the new colour can only come
  // from the reload.
  app::config_folder_changed();
  platform::display_link(a->platform);
  EXPECT_EQ(clear_of(a), 0x405060u) << "the same name, rebuilt from the reloaded theme";
  EXPECT_EQ(window_bg_of(a), 0x405060u);

  // The icon theme follows the frame's window too.
  std::string icons_ext = R"({ "workbench.iconTheme": "ext icons" })";
  // The setting is in lower case while the extension contributes "Ext Icons": the lookup ignores
  // case, and the active theme keeps the contributed spelling.
  app::config_set_project(b, dir / "b", &icons_ext);
  platform::display_link(b->platform);
  ASSERT_NE(icons::active_theme(), nullptr);
  EXPECT_EQ(icons::active_theme()->name, "Ext Icons");
  platform::display_link(a->platform);
  EXPECT_EQ(icons::active_theme(), nullptr) << "the other window shows the built-in set";

  // The editor font: an installed monospaced family is used; "" falls back to the built-in one.
  ASSERT_TRUE(app::is_monospaced_family(b, "DejaVu Sans Mono"));
  std::string dejavu = R"({ "editor.fontFamily": "DejaVu Sans Mono" })";
  app::config_set_project(b, dir / "b", &dejavu);
  EXPECT_EQ(b->conf.font_family, "DejaVu Sans Mono");
  EXPECT_NE(b->workspace.font, platform::gui_shared.mono);
  // Needed beside the check above, which a null font would also pass.
  EXPECT_NE(b->workspace.font, nullptr);
  std::string empty = R"({ "editor.fontFamily": "" })";
  app::config_set_project(b, dir / "b", &empty);
  EXPECT_EQ(b->conf.font_family, "JetBrains Mono");
  EXPECT_EQ(b->workspace.font, platform::gui_shared.mono);
  // A settings file written when the built-in family had another name still gets that family,
  // shown under its own name.
  app::config_set_project(b, dir / "b", &dejavu);
  std::string former = R"({ "editor.fontFamily": "zivudAzuz Ezud Aduz" })";
  EXPECT_TRUE(app::is_monospaced_family(b, "zivudAzuz Ezud Aduz"));
  // b was just put back on DejaVu Sans Mono, so finding the built-in font afterwards shows that
  // this call chose it.
  app::config_set_project(b, dir / "b", &former);
  EXPECT_EQ(b->conf.font_family, "JetBrains Mono");
  EXPECT_EQ(b->workspace.font, platform::gui_shared.mono);

  app::window_close(b);
  app::window_close(a);
  // Has to run before shared.conf is reset, which drops the extension list passed here. The
  // windows are already closed, so none draws with an unloaded theme.
  extensions::unload_all(app::shared.conf.extensions);
  app::shared.conf = {};
  platform::gui_shutdown();
  platform::shutdown();
  glfwTerminate();
}

}
