// A screenshot program for tools/capture (not a test): the hex and certificate views.
//   ORVEX_BIN=build/release/tests/app_viewers_capture tools/capture OUTDIR
// It prints "capture: hex-dark" and "capture: hex-light" (a 100 MiB file scrolled to the end of
// its first 64 MiB: text, control and high bytes in the last rows, a selection over two rows and
// the truncation note), then "capture: cert-dark" and "capture: cert-light" (a bundle of three
// certificates: one that expired in 1969, a self-signed root and a leaf it issued), in Catppuccin Mocha and
// Latte.
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/documents/open.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "app/viewers/cert_view.h"
#include "app/viewers/hex_view.h"
#include "support/temp_dir.h"

namespace {

void use_theme(app::App_Window *w, const char *name) {
  app::set_user_setting(w, "workbench.colorTheme", std::string("\"") + name + "\"");
  fixture::wait_until("the theme applied", [&] {
    platform::stamp_activity(w->platform);
    return w->conf.active_theme == name;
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

  // 100 MiB, its last rows before the bound holding text, control and high bytes.
  const std::string big = dir.write("firmware.img", "");
  if (truncate(big.c_str(), 104857600) != 0)
    return 1;
  std::string tail = "Orvex hex view: the last rows of the first 64 MiB.\n";
  for (int i = 0; i < 96; i++) tail += char(i * 37 + 11);
  tail += "\x7f\x80\xff \t\r\n~ OK";
  while (tail.size() < 256) tail += char(tail.size());
  const int fd = open(big.c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, tail.data(), tail.size(), off_t(app::HEX_LIMIT) - off_t(tail.size())) < 0)
    return 1;
  close(fd);
  app::Tab *hex = app::open_hex_in(w->workspace, w->workspace.active, big, false);
  hex->hex->scroll = 1e18;  // the frame clamps it to the end
  hex->hex->anchor = app::HEX_LIMIT - 200;
  hex->hex->cursor = app::HEX_LIMIT - 170;
  capture_steps::capture(w, "hex-dark");
  use_theme(w, "Catppuccin Latte");
  capture_steps::capture(w, "hex-light");

  // A certificate that expired in 1969, a self-signed root and a leaf it issued.
  const std::string d = dir.path.string();
  const std::string make = std::string("/usr/bin/python3 ") + ORVEX_SOURCE_DIR + "/tests/app/viewers/make_certs.py '" +
                           d + "' && cd '" + d + "' && cat dates-old.pem rsa2048.pem leaf.pem > bundle.pem";
  if (fixture::sh(make) != 0)
    return 1;
  app::open_cert_in(w->workspace, w->workspace.active, d + "/bundle.pem", false);
  use_theme(w, "Catppuccin Mocha");
  capture_steps::capture(w, "cert-dark");
  use_theme(w, "Catppuccin Latte");
  capture_steps::capture(w, "cert-light");
  app::window_close(w);
  return 0;
}
