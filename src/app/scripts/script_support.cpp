/*
 * Helpers the scripts share for preparing files, reading text, driving the find bar and asking for
 * pictures. Output goes through script_print, so each line is out before the script goes on.
 * script_capture may hold the frame while a picture is saved; it adds that time to
 * script_capture_wait_ns, which script_frame_end subtracts and clears.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/documents/find.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "platform/clock.h"

namespace app {

int64_t script_capture_wait_ns = 0;

std::string fixture_path(const App_Window *w, std::string_view rel) { return w->folder + "/" + std::string(rel); }

void write_user_settings(const App_Window *w, std::string_view text) {
  write_config(w, Config_File::User_Settings, text);
}

void write_config(const App_Window *w, Config_File kind, std::string_view text) {
  std::string path = config_path(w, kind);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  // A write may take only part of the text, so the loop goes on from where the last one stopped.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      break;
    done += size_t(n);
  }
  close(fd);
}

std::string script_tab_text(const Tab *tab) {
  return editor::read_text(tab->editor, 0, editor::text_length(tab->editor));
}

// Matches may overlap, since the search moves on by one character: "aa" is found twice in "aaa".
int script_count(std::string_view text, std::string_view word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) n++;
  return n;
}

void script_find(App_Window *w, const char *query) {
  find_show(w, false);
  // An active ImGui text field keeps its own copy of the text and could put it back over the query
  // set below.
  ImGui::ClearActiveID();
  std::snprintf(w->find_bar.query, sizeof w->find_bar.query, "%s", query);
  w->find_bar.focus_request = ui::Find_Field::Query;
  find_refresh(w);
}

void script_printf(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  script_print(line);
}

void script_capture(std::string_view name) {
  // Under tools/capture (which names its folder here) the screen is grabbed when the line is read:
  // the frame waits until the picture is saved, so that what it shows is the frame before this
  // step's changes. The wait is left out of the frame's measured time.
  const char *dir = std::getenv("ORVEX_CAPTURE_DIR");
  std::string file;
  if (dir && *dir) {
    std::string base(name);
    // A slash would name a subfolder: "a/b" is saved as a_b.png, while the printed marker keeps
    // "a/b".
    std::replace(base.begin(), base.end(), '/', '_');
    file = std::string(dir) + "/" + base + ".png";
    // A picture left by an earlier run would end the wait at once.
    unlink(file.c_str());
  }
  script_print("capture: " + std::string(name));
  if (file.empty())
    return;
  const int64_t start = platform::monotonic_ns();
  struct stat st;
  // The size is checked too, because a file just created and still empty is no picture yet. After
  // CAPTURE_WAIT_NS the script goes on without one.
  while (!(stat(file.c_str(), &st) == 0 && st.st_size > 0) && platform::monotonic_ns() - start < CAPTURE_WAIT_NS)
    usleep(1000);
  script_capture_wait_ns += platform::monotonic_ns() - start;
}

}
