// A window's terminals: made with the user's settings, their events, closing, fonts and cursors.
#include "app/documents/open.h"
#include "app/project/explorer_tree.h"
#include "app/settings/apply_settings.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "app/workspace/workspace.h"
#include "base/utf8.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "ui/terminal_rows.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory_resource>

namespace app {

vt::Create_Thread terminal_create_thread = nullptr;

namespace {

// The GUI's device scale; 1 without a GUI (tests).
float device_scale() { return ImGui::GetCurrentContext() ? ui::density() : 1; }

void wake_window(void *data) { platform::wake(static_cast<platform::Platform_Window *>(data)); }

std::string error_name(int error) {
  if (const char *name = strerrorname_np(error))
    return name;
  return "E" + std::to_string(error);
}

vt::Cursor_Shape cursor_shape(uint8_t style) {
  // The setting's values in its order: "block", "line", "underline".
  switch (style) {
  case 1: return vt::Cursor_Shape::Bar;
  case 2: return vt::Cursor_Shape::Underline;
  default: return vt::Cursor_Shape::Block;
  }
}

void copy_view_settings(ui::Terminal_View &view, const config::Settings &s) {
  view.bold_is_bright = s.terminal_integrated_draw_bold_text_in_bright_colors;
  view.cursor_blinking = s.terminal_integrated_cursor_blinking;
  view.option_as_meta = s.terminal_integrated_mac_option_is_meta ? 1 : 0;
}

}

std::string clipboard_preview(std::string_view text) {
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); characters++) {
    const int n = base::utf8_sequence_length(text, at);
    at += n > 0 ? size_t(n) : 1;
  }
  size_t cut = 0;
  for (int n = 0; n < 80 && cut < text.size(); n++) {
    const int len = base::utf8_sequence_length(text, cut);
    cut += len > 0 ? size_t(len) : 1;
  }
  return std::to_string(characters) + " characters: " + std::string(text.substr(0, cut));
}

void terminal_cursor(Terminal &term, const config::Settings &s) {
  vt::Terminal &t = *term.session->terminal;
  vt::set_default_cursor(t, cursor_shape(s.terminal_integrated_cursor_style), s.terminal_integrated_cursor_blinking);
  vt::write(t, "\x1b[0 q");
}

void terminal_apply_font(App_Window *w) {
  std::pmr::monotonic_buffer_resource mem;
  const config::Settings s = workspace_settings(w->workspace, mem);
  const std::string_view family = s.terminal_integrated_font_family;
  ImFont *font = w->workspace.font;
  if (!family.empty() && family != w->conf.font_family)
    if (ImFont *named = family_font(family, 14))
      font = named;
  const float size = s.terminal_integrated_font_size > 0 ? s.terminal_integrated_font_size : w->workspace.font_size;
  w->terminal_editor_font = w->workspace.font;
  w->terminal_editor_font_size = w->workspace.font_size;
  if (font == w->terminal_font && size == w->terminal_font_size)
    return;
  w->terminal_font = font;
  w->terminal_font_size = size;
  for (Terminal *term : w->terminals) ui::terminal_view_set_font(term->view, font, size, device_scale());
}

void terminals_apply_settings(App_Window *w) {
  terminal_apply_font(w);
  std::pmr::monotonic_buffer_resource mem;
  const config::Settings s = workspace_settings(w->workspace, mem);
  w->terminal_copy_on_selection = s.terminal_integrated_copy_on_selection;
  for (Terminal *term : w->terminals) {
    copy_view_settings(term->view, s);
    vt::Terminal_Lock lock(*term->session);
    terminal_cursor(*term, s);
  }
}

namespace {

// Starts a session on the emulator in the folder, from the shell `first_shell` of the login shells
// on; null after telling the user why not.
vt::Session *start_session(App_Window *w, std::unique_ptr<vt::Terminal> emulator, std::string_view folder,
                           size_t first_shell) {
  int error = ENOMEM;  // what a failure inside the emulator's library comes to
  vt::Session *session = nullptr;
  if (emulator) {
    vt::Start start;
    start.folder = std::string(folder);
    start.root = w->folder;
    start.wake = w->platform ? wake_window : nullptr;
    start.wake_data = w->platform;
    start.create_thread = terminal_create_thread;
    start.first_shell = first_shell;
    session = vt::session_start(std::move(emulator), start, error);
  }
  if (!session)
    platform::alert("Could not start a terminal", error_name(error));
  return session;
}

// How long the output of a shell that exited at once is waited for.
constexpr int64_t OUTPUT_WAIT_NS = 250'000'000;

// A shell that exited at once, before anything was sent to it: the reason goes on the terminal,
// and the next login shell starts on the same screen. False when the exit was an ordinary one, or
// the next shell could not be started either (the terminal has no session then).
bool restart_after_quick_exit(App_Window *w, Terminal *term, int64_t code) {
  vt::Session *s = term->session;
  if (term->ended || s->bytes_written > 0 || platform::now_ns() - term->started_at > SHELL_AT_ONCE_NS)
    return false;
  // What it printed goes on the screen first (its output may still be on its way).
  const int64_t exited = platform::now_ns();
  while (!vt::session_output_done(*s) && platform::now_ns() - exited < OUTPUT_WAIT_NS) {
    const timespec pause = {0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  const size_t next = s->shell_index + 1;
  std::string told = "\r\n" + s->shell + " exited at once with code " + std::to_string(code) + "\r\n";
  if (next < s->shells.size())
    told += "starting " + s->shells[next] + " instead\r\n";
  {
    vt::Terminal_Lock lock(*s);
    vt::write(*s->terminal, told);
  }
  term->view.rebuild = true;
  if (next >= s->shells.size()) {
    term->ended = true;
    return true;
  }
  term->session = nullptr;
  term->session = start_session(w, vt::session_end(s), term->folder, next);
  if (!term->session)
    return false;
  term->title = std::string(last_element(term->session->shell));
  term->started_at = platform::now_ns();
  // The new shell's terminal gets the view's size at the next fit.
  term->view.grid_cols = term->view.grid_rows = 0;
  return true;
}

}

Terminal *terminal_new(App_Window *w, std::string_view folder) {
  std::pmr::monotonic_buffer_resource mem;
  const config::Settings s = workspace_settings(w->workspace, mem);
  vt::Session *session =
      start_session(w, vt::create(size_t(std::max<int64_t>(s.terminal_integrated_scrollback, 0))), folder, 0);
  if (!session)
    return nullptr;
  auto *term = new Terminal;
  term->id = ++w->terminal_counter;
  term->session = session;
  term->folder = std::string(folder);
  term->started_at = platform::now_ns();
  // The program started: SHELL, else the account's shell, else /bin/sh.
  term->title = std::string(last_element(session->shell));
  terminal_apply_font(w);
  if (w->terminal_font)
    ui::terminal_view_set_font(term->view, w->terminal_font, w->terminal_font_size, device_scale());
  copy_view_settings(term->view, s);
  w->terminal_copy_on_selection = s.terminal_integrated_copy_on_selection;
  term->view.last_input = platform::now_ns();
  {
    vt::Terminal_Lock lock(*session);
    terminal_cursor(*term, s);
  }
  w->terminals.push_back(term);
  w->active_terminal = int(w->terminals.size()) - 1;
  return term;
}

void terminal_free(Terminal *term) {
  if (!term)
    return;
  if (term->session)
    vt::session_close(term->session);
  delete term;
}

void terminal_close(App_Window *w, int index) {
  if (index < 0 || index >= int(w->terminals.size()))
    return;
  Terminal *term = w->terminals[size_t(index)];
  w->terminals.erase(w->terminals.begin() + index);
  terminal_free(term);
  const int count = int(w->terminals.size());
  w->active_terminal = count == 0 ? 0 : std::min(std::max(w->active_terminal, 0), count - 1);
  if (count > 0)
    return;
  terminal_hide_find(w);
  if (w->focus == Focus::Terminal)
    w->focus = Focus::Editor;
  if (w->panel.visible && w->panel.tab == Panel_Tab::Terminal)
    w->panel.visible = false;
}

void terminals_destroy(App_Window *w) {
  std::vector<Terminal *> list = std::move(w->terminals);
  w->terminals.clear();
  w->active_terminal = 0;
  for (Terminal *term : list) terminal_free(term);
}

bool terminal_event(App_Window *w, int index, const vt::Event &e) {
  if (index < 0 || index >= int(w->terminals.size()))
    return false;
  Terminal *term = w->terminals[size_t(index)];
  switch (e.kind) {
  case vt::Event_Kind::Title_Changed: term->title = e.text; break;
  case vt::Event_Kind::Pwd_Changed: term->cwd = e.text; break;
  case vt::Event_Kind::Clipboard_Write:
    // What a program may do is refused on Return and Escape: allowing takes the second button.
    if (platform::confirm_destructive("A program in the terminal wants to copy to the clipboard.",
                                      clipboard_preview(e.text), "Allow", false))
      platform::clipboard_set(w->platform, e.text);
    break;
  case vt::Event_Kind::Clipboard_Read:
    status_message(w, "A terminal program asked to read the clipboard; Orvex doesn't allow that");
    break;
  case vt::Event_Kind::Exited: {
    if (restart_after_quick_exit(w, term, e.code))
      return false;
    if (e.code != 0 && term->session)
      status_message(w, "The terminal process exited with code " + std::to_string(e.code));
    // The question above may have run frames that closed terminals: close this one by identity.
    const auto it = std::find(w->terminals.begin(), w->terminals.end(), term);
    if (it != w->terminals.end())
      terminal_close(w, int(it - w->terminals.begin()));
    return true;
  }
  case vt::Event_Kind::Bell:
  case vt::Event_Kind::None: break;
  }
  return false;
}

void terminals_frame(App_Window *w, const Terminal *drawn) {
  if (w->terminal_editor_font != w->workspace.font || w->terminal_editor_font_size != w->workspace.font_size)
    terminal_apply_font(w);
  for (int i = int(w->terminals.size()) - 1; i >= 0; i--) {
    if (i >= int(w->terminals.size()))
      continue;
    Terminal *term = w->terminals[size_t(i)];
    // Before anything of the terminal is read this frame (its panel draws later in the frame).
    vt::session_wake_taken(*term->session);
    if (term == drawn)
      continue;
    for (;;) {
      vt::Event e;
      {
        vt::Terminal_Lock lock(*term->session);
        std::vector<vt::Event> &queue = term->session->terminal->events;
        if (queue.empty())
          break;
        e = std::move(queue.front());
        queue.erase(queue.begin());
      }
      // A question may run frames that change the list: find the terminal again.
      const auto it = std::find(w->terminals.begin(), w->terminals.end(), term);
      const bool closed = it == w->terminals.end() || terminal_event(w, int(it - w->terminals.begin()), e);
      vt::event_destroy(e);
      if (closed)
        break;
    }
  }
}

void terminals_restore(App_Window *w, const std::vector<session::Terminal> &saved, int64_t active) {
  if (saved.empty())
    return;
  const size_t before = w->terminals.size();
  for (const session::Terminal &entry : saved)
    if (Terminal *term = terminal_new(w, entry.cwd))
      term->title = entry.title;
  const int64_t opened = int64_t(w->terminals.size() - before);
  if (opened > 0)
    w->active_terminal = int(before + size_t(std::clamp<int64_t>(active, 0, opened - 1)));
}

const Terminal *drawn_terminal(const App_Window *w) {
  if (!w->panel.visible || w->panel.tab != Panel_Tab::Terminal || w->terminals.empty())
    return nullptr;
  return w->terminals[size_t(std::clamp(w->active_terminal, 0, int(w->terminals.size()) - 1))];
}

void terminal_open_link(App_Window *w, std::string_view url) {
  auto starts = [&](std::string_view prefix) { return url.substr(0, prefix.size()) == prefix; };
  if (starts("http://") || starts("https://") || starts("mailto:")) {
    if (!platform::open_url(url))
      status_message(w, "Not opened: " + std::string(url));
    return;
  }
  if (starts("file://")) {
    // A file link from a program's output is opened here: the desktop's opener would run an
    // executable or a launcher entry it names.
    const std::string path = vt::decode_file_uri(url);
    struct stat st {};
    if (!path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        w->sidebar_visible = true;
        w->sidebar_view = Sidebar_View::Explorer;
        reveal_path(w->sidebar, path);
        return;
      }
      if (S_ISREG(st.st_mode) && open_path(w, path, false, {}))
        return;
    }
  }
  status_message(w, "Not opened: " + std::string(url));
}

}
