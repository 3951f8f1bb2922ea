#include "app/database/add_database.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/database/connection_string.h"
#include "app/database/database_attach.h"
#include "app/database/database_edit.h"
#include "app/documents/editor_status.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "db/db.h"
#include "icons/icons.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/keyring.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace app {

const Location_Row LOCATIONS[LOCATION_COUNT] = {
    {"Local DuckDB Database", "Attach an existing or create a new database on your file system.", "Path",
     "~/data/analytics.duckdb"},
    {"DuckDB Database via URL",
     "Attach a read-only database file from an HTTP(S) URL or object storage path (e.g. S3, Azure).", "URL",
     "https://example.com/data/sales.duckdb or s3://bucket/data/sales.duckdb"},
    {"In-Memory DuckDB Database", "Create an in-memory database, which is emptied when Orvex quits.", "", ""},
    {"PostgreSQL", "Attach a PostgreSQL database by its connection string.", "Connection string",
     "postgresql://user:password@localhost:5432/shop"},
    {"MySQL", "Attach a MySQL database by its connection string.", "Connection string",
     "mysql://user:password@localhost:3306/shop"},
    {"SQLite", "Attach an existing or create a new SQLite database on your file system.", "Path",
     "~/data/notes.sqlite"},
    {"BigQuery", "Attach a BigQuery project with the credentials from gcloud auth application-default login.",
     "Project ID", "my-project-123456"},
    {"Snowflake",
     "Attach a read-only Snowflake database by its connection string; it needs the ADBC driver from dbc install "
     "snowflake.",
     "Connection string", "account=xy12345 user=ann password=secret warehouse=compute_wh database=sales"},
};

const std::vector<int> LOCAL_FIELDS = {0, 1, 2, 3, 4, 5, 6};
const std::vector<int> MEMORY_FIELDS = {0, 1, 5, 6};
const std::vector<int> OTHER_FIELDS = {0, 1, 2, 5, 6};

const std::vector<int> &focus_order(Db_Location kind) {
  switch (kind) {
  case Db_Location::Local:
  case Db_Location::Sqlite: return LOCAL_FIELDS;
  case Db_Location::Memory: return MEMORY_FIELDS;
  default: return OTHER_FIELDS;
  }
}

New_Database::~New_Database() { platform::zero_secret(password); }

New_Database::New_Database(New_Database &&other) noexcept
    : error(std::move(other.error)), record(std::move(other.record)), password(other.password) {
  platform::zero_secret(other.password);
}

namespace {

namespace fs = std::filesystem;

std::string stem_of(std::string_view path) {
  std::string name = fs::path(std::string(path)).filename().string();
  // A leading dot starts the name, not an extension.
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.resize(dot);
  return name;
}

std::string expand_home(std::string_view field) {
  if (field.substr(0, 2) != "~/")
    return std::string(field);
  const char *home = std::getenv("HOME");
  std::string out = home ? home : "";
  if (out.empty())
    return std::string(field.substr(1)).insert(0, "~");  // no home to expand: refused as relative
  if (out.back() != '/')
    out += '/';
  out += field.substr(2);
  return out;
}

}  // namespace

New_Database new_database(Db_Location kind, std::string_view name_in, std::string_view field_in, bool read_only,
                          const std::vector<std::string> &taken) {
  New_Database out;
  const std::string_view name = base::trim_ascii_space(name_in), field = base::trim_ascii_space(field_in);
  Db_Saved &r = out.record;
  std::string default_name;
  auto fail = [&](std::string error) {
    platform::zero_secret(out.password);
    out.password.clear();
    out.record = Db_Saved();
    out.error = std::move(error);
  };
  switch (kind) {
  case Db_Location::Local:
  case Db_Location::Sqlite: {
    if (field.empty()) {
      fail("It needs the path of a database file.");
      return out;
    }
    std::string path = expand_home(field);
    if (path.empty() || path[0] != '/') {
      fail("Give the full path, or one starting with ~.");
      return out;
    }
    struct stat st;
    if (read_only && ::stat(path.c_str(), &st) != 0) {
      fail("There's no database at " + path + " to open read-only.");
      return out;
    }
    r.type = kind == Db_Location::Sqlite ? "sqlite" : "duckdb";
    r.path = path;
    r.read_only = read_only;
    default_name = stem_of(path);
    break;
  }
  case Db_Location::Url: {
    size_t scheme = field.find("://");
    if (scheme == std::string_view::npos || scheme == 0 || scheme + 3 >= field.size()) {
      fail("It needs a URL, such as https://\u2026 or s3://\u2026.");
      return out;
    }
    r.type = "duckdb";
    r.path = std::string(field);
    r.read_only = true;
    std::string_view rest = field.substr(scheme + 3);
    default_name = stem_of(rest.substr(0, rest.find('?')));
    break;
  }
  case Db_Location::Memory:
    r.type = "duckdb";
    default_name = "memory";
    break;
  case Db_Location::Postgres:
  case Db_Location::Mysql: {
    if (field.empty()) {
      fail("It needs a connection string.");
      return out;
    }
    Connection_Fields f = parse_connection_string(field);
    if (f.host.empty() || f.database.empty()) {
      fail("Its connection string needs a host and a database.");
      return out;
    }
    r.type = kind == Db_Location::Postgres ? "postgres" : "mysql";
    r.host = f.host;
    r.port = f.port;
    r.database = f.database;
    r.user = f.user;
    out.password = f.password;
    default_name = f.database;
    break;
  }
  case Db_Location::Bigquery:
    if (field.empty()) {
      fail("It needs a project ID.");
      return out;
    }
    r.type = "bigquery";
    r.path = "project=" + std::string(field);
    default_name = std::string(field);
    break;
  case Db_Location::Snowflake: {
    if (field.empty()) {
      fail("It needs a connection string.");
      return out;
    }
    Connection_Fields f = parse_connection_string(field);
    if (f.account.empty() || f.user.empty() || f.database.empty()) {
      fail("Its connection string needs an account, a user and a database.");
      return out;
    }
    r.type = "snowflake";
    r.database = f.database;
    r.user = f.user;
    r.account = f.account;
    r.warehouse = f.warehouse;
    r.role = f.role;
    r.read_only = true;
    out.password = f.password;
    default_name = f.database;
    break;
  }
  }
  if (name.empty()) {
    r.name = unique_connection_name(taken, default_name.empty() ? "database" : default_name);
  } else if (unique_connection_name(taken, name) != name) {
    fail("'" + std::string(name) + "' is taken by another database.");
    return out;
  } else {
    r.name = std::string(name);
  }
  return out;
}

namespace {

// Greedy wrapping of one line without line breaks: at blanks, and a word wider than the width
// within itself at the last character that fits (one character at least per line).
void wrap_line(std::string_view rest, float width, float (*measure)(std::string_view),
               std::vector<std::string_view> &lines) {
  while (!rest.empty() && measure(rest) > width) {
    size_t cut = std::string_view::npos;
    for (size_t i = 1; i < rest.size(); i++)
      if (rest[i] == ' ' && rest[i - 1] != ' ') {
        if (measure(rest.substr(0, i)) <= width)
          cut = i;
        else
          break;
      }
    if (cut == std::string_view::npos) {
      // No blank gives a prefix that fits: the word is broken.
      cut = size_t(base::decode_utf8(rest, 0).len);
      for (size_t i = cut; i < rest.size() && rest[i] != ' ';) {
        const size_t next = i + size_t(base::decode_utf8(rest, i).len);
        if (measure(rest.substr(0, next)) > width)
          break;
        cut = i = next;
      }
    }
    lines.push_back(rest.substr(0, cut));
    size_t next = cut;
    while (next < rest.size() && rest[next] == ' ') next++;
    rest = rest.substr(next);
  }
  if (!rest.empty())
    lines.push_back(rest);
}

}  // namespace

std::vector<std::string_view> wrapped(std::string_view text, float width, float (*measure)(std::string_view)) {
  std::vector<std::string_view> lines;
  for (;;) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    const size_t before = lines.size();
    wrap_line(line, width, measure, lines);
    if (lines.size() == before)
      lines.push_back(line);  // an empty line keeps its place
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (text.empty())
      break;  // a line break at the end starts no line
  }
  return lines;
}

namespace {

const theme::Palette &dialog_pal() { return ui::look().palette; }
float measure_text(std::string_view s) { return ui::text_width(s); }

void clear_pending(Add_Database_Form &f) {
  f.pending = Db_Saved();
  f.has_pending = false;
  platform::zero_secret(f.pending_password);
  f.pending_password.clear();
}

// Zeroes the whole of a text buffer that may have held a password, and the GUI library's copies
// of it when its field was the last one edited.
void zero_path(Add_Database_Form &f) { std::memset(f.path, 0, sizeof f.path); }

void forget_field_copies() {
  ImGuiContext *g = ImGui::GetCurrentContext();
  if (!g)
    return;
  ImGuiInputTextState &s = g->InputTextState;
  std::fill(s.TextA.begin(), s.TextA.end(), '\0');
  std::fill(s.TextToRevertTo.begin(), s.TextToRevertTo.end(), '\0');
  std::fill(s.CallbackTextBackup.begin(), s.CallbackTextBackup.end(), '\0');
  s.ID = 0;
  ImGui::ClearActiveID();
}

constexpr const char *DIALOG_NAME = "Add Database##add-database";

// A dialog closed between frames leaves its popup open in the GUI: it is closed on the next frame.
void close_stale_popup() {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  const ImGuiID id = ImGui::GetID(DIALOG_NAME);
  for (int i = 0; i < g.OpenPopupStack.Size; i++)
    if (g.OpenPopupStack[i].PopupId == id) {
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
}

}  // namespace

void add_database_reset(App_Window *w) {
  Add_Database_Form *f = w->add_database;
  w->add_database_open = false;
  if (!f)
    return;
  if (f->job) {
    // The attach may be blocked in an open that no interrupt ends: it goes on without the dialog,
    // on its own session, and what it attached is detached when it is done.
    db_abandon(f->job, f->session, f->pending.name);
    f->job = nullptr;
    f->session = nullptr;
  }
  clear_pending(*f);
  f->error.clear();
  f->popup_opened = false;
  f->list_open = false;
  zero_path(*f);
  if (w->gui && ImGui::GetCurrentContext() == w->gui)
    forget_field_copies();
}

void add_database_destroy(App_Window *w) {
  add_database_reset(w);
  if (Add_Database_Form *f = w->add_database) {
    db::session_destroy(f->session);
    delete f;
    w->add_database = nullptr;
  }
}

void add_database_show(App_Window *w) {
  if (!w->add_database)
    w->add_database = new Add_Database_Form;
  add_database_reset(w);
  Add_Database_Form &f = *w->add_database;
  f.kind = Db_Location::Local;
  std::memset(f.alias, 0, sizeof f.alias);
  f.read_only = false;
  f.focus = Alias_Field;
  f.highlight = 0;
  f.height = 0;
  f.body_height = 0;
  f.error_drawn.clear();
  f.reveal_error = f.reveal_focus = false;
  w->add_database_open = true;
  f.focus_request = true;
  db_open();
}

void add_database_submit(App_Window *w) {
  Add_Database_Form *f = w->add_database;
  if (!f || f->job)
    return;
  New_Database made = new_database(f->kind, f->alias, f->path, f->read_only, taken_names());
  clear_pending(*f);
  f->error.clear();
  if (!made.error.empty()) {
    f->error = made.error;
    f->focus_request = true;
    return;
  }
  f->pending = made.record;
  f->pending_password = made.password;
  f->has_pending = true;
  if (!f->session)
    f->session = db::session_make(db_instance());
  f->job = db::exec(f->session, attach_sql(f->pending, f->pending_password), db_wake);
}

void add_database_poll(App_Window *w) {
  Add_Database_Form *f = w->add_database;
  if (!f || !f->job || !f->job->done.load(std::memory_order_acquire))
    return;
  std::string error = redact_secrets(db::short_error(f->job->error));
  db::job_destroy(f->job);
  f->job = nullptr;
  if (error.empty())
    error = db_adopt_attached(f->pending, f->pending_password);
  if (!error.empty()) {
    clear_pending(*f);
    f->error = error;
    f->focus_request = true;
    return;
  }
  const std::string key = "c/" + f->pending.name;
  clear_pending(*f);
  add_database_reset(w);
  db_reveal(w, key);
}

namespace {

constexpr float FIELD_HEIGHT = 26;
constexpr float TEXT_INSET = 7;

struct Box {
  float x, y, w, h;
  bool contains(ImVec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
};

bool is_text_element(int e) { return e == Alias_Field || e == Path_Field; }

}  // namespace

// One single-line text field of the dialog: a frame highlighted while it is active, the text
// inset, the hint while it is empty, read-only while `disabled`. True when Enter was pressed in it.
bool add_field(App_Window *w, int element, const char *id, const char *hint, char *buffer, size_t capacity,
               bool disabled, float x, float y, float width) {
  Add_Database_Form &f = *w->add_database;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImGuiID gid = ImGui::GetID(id);
  const bool was_active = ImGui::GetActiveID() == gid;
  ui::draw_field_frame(dl, was_active, x, y, width, FIELD_HEIGHT);
  const float text_y = ui::text_top(y, FIELD_HEIGHT);
  ui::draw_selection(dl, buffer, capacity, gid, x + TEXT_INSET, text_y, x, y, x + width, y + FIELD_HEIGHT,
                     FIELD_HEIGHT);
  if (buffer[0] == 0 && hint && *hint) {
    dl->PushClipRect(ImVec2(x, y), ImVec2(x + width - TEXT_INSET, y + FIELD_HEIGHT), true);
    ui::text_at(dl, x + TEXT_INSET, text_y, dialog_pal().overlay1, hint);
    dl->PopClipRect();
  }
  if (f.focus_request && f.focus == element)
    ImGui::SetKeyboardFocusHere();
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::SetNextItemWidth(width);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(TEXT_INSET, text_y - y));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(dialog_pal().text));
  ui::push_input_colors();
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
  if (disabled)
    flags |= ImGuiInputTextFlags_ReadOnly;
  bool enter = ImGui::InputText(id, buffer, capacity, flags);
  ui::pop_input_colors();
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar();
  // A click makes the field the focused element; a field that takes the keyboard otherwise (a focus
  // asked for before the focus moved on) gives it back.
  if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    f.focus = element;
  else if (ImGui::IsItemActive() && f.focus != element)
    ImGui::ClearActiveID();
  if (ImGui::IsItemActive()) {
    f.focus_request = false;
    float t = ui::draw_caret(dl, buffer, capacity, x + TEXT_INSET, text_y, y, FIELD_HEIGHT);
    wake_for_caret(w, t);
  }
  return enter && !disabled;
}

// A button of the dialog: style 2 primary, 1 secondary, 0 plain. True when clicked and enabled.
bool dialog_button(ImDrawList *dl, const char *id, const char *label, int style, bool disabled, bool focused, float x,
                   float y, float width, float height) {
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  bool clicked = ImGui::InvisibleButton(id, ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  const theme::Palette &p = dialog_pal();
  const ImVec2 a(x, y), b(x + width, y + height);
  uint32_t ink = ui::gui_color(disabled ? p.overlay1 : p.text);
  if (style == 2) {
    int alpha = disabled ? 128 : hovered ? 216 : 255;
    dl->AddRectFilled(a, b, ui::gui_color(p.lavender, float(alpha) / 255.0f), 6);
    ink = ui::gui_color(p.base);
  } else if (style == 1) {
    dl->AddRectFilled(a, b, ui::gui_color(hovered && !disabled ? p.surface0 : p.surface1), 6);
  } else if (hovered && !disabled) {
    dl->AddRectFilled(a, b, ui::gui_color(p.surface0), 6);
  }
  if (focused)
    dl->AddRect(ImVec2(x - 1, y - 1), ImVec2(b.x + 1, b.y + 1), ui::gui_color(p.mauve), 7, 0, 1.5f);
  dl->AddText(ImVec2(std::round(x + (width - ui::text_width(label)) / 2), ui::text_top(y, height)), ink, label);
  return clicked && !disabled;
}

// A kind's title in `text` at y, then each description line in `overlay1`.
void draw_location_text(ImDrawList *dl, std::string_view title, const std::vector<std::string_view> &lines, float x,
                        float y) {
  const float pitch = ImGui::GetTextLineHeight() + 4;
  ui::text_at(dl, x, y, dialog_pal().text, title);
  for (size_t i = 0; i < lines.size(); i++)
    ui::text_at(dl, x, y + pitch * float(i + 1), dialog_pal().overlay1, lines[i]);
}

namespace {

void draw_chevron_lines(ImDrawList *dl, float cx, float cy, bool up) {
  const float s = 4, d = up ? -2 : 2;
  const uint32_t c = ui::gui_color(dialog_pal().text);
  dl->AddLine(ImVec2(cx - s, cy - d), ImVec2(cx, cy + d), c, 1.5f);
  dl->AddLine(ImVec2(cx, cy + d), ImVec2(cx + s, cy - d), c, 1.5f);
}

void draw_check(ImDrawList *dl, float x, float y, float size, uint32_t color, float thickness) {
  dl->AddLine(ImVec2(x + size * 0.2f, y + size * 0.52f), ImVec2(x + size * 0.42f, y + size * 0.74f), color, thickness);
  dl->AddLine(ImVec2(x + size * 0.42f, y + size * 0.74f), ImVec2(x + size * 0.8f, y + size * 0.28f), color, thickness);
}

void change_kind(Add_Database_Form &f, int step) {
  f.kind = Db_Location((int(f.kind) + step + LOCATION_COUNT) % LOCATION_COUNT);
}

void activate(App_Window *w, int element);

void browse(App_Window *w) {
  Add_Database_Form &f = *w->add_database;
  platform::Panel_Result r = platform::open_panel(true, false);
  if (!r.ok || !w->add_database_open)
    return;
  // Cut to the buffer at a character's boundary.
  size_t n = std::min(r.path.size(), PATH_CAPACITY - 1);
  while (n > 0 && n < r.path.size() && base::is_utf8_continuation((unsigned char)r.path[n])) n--;
  zero_path(f);
  std::memcpy(f.path, r.path.data(), n);
}

void activate(App_Window *w, int element) {
  Add_Database_Form &f = *w->add_database;
  switch (element) {
  case Location_Field:
    f.list_open = true;
    f.list_fresh = true;
    f.highlight = int(f.kind);
    ImGui::OpenPopup("##location");
    break;
  case Browse_Button: browse(w); break;
  case Read_Only_Box: f.read_only = !f.read_only; break;
  case Cancel_Button: add_database_reset(w); break;
  case Add_Button: add_database_submit(w); break;
  default: break;
  }
}

bool pressed_activate() {
  return ImGui::IsKeyPressed(ImGuiKey_Space, false) || ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
         ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
}

void dialog_keys(App_Window *w, bool text_active) {
  Add_Database_Form &f = *w->add_database;
  const bool busy = f.job != nullptr;
  if (f.list_open)
    return;
  const std::vector<int> &order = focus_order(f.kind);
  if (ImGui::IsKeyPressed(ImGuiKey_Tab, true)) {
    auto at = std::find(order.begin(), order.end(), f.focus);
    int i = at == order.end() ? 0 : int(at - order.begin());
    int n = int(order.size());
    i = ImGui::GetIO().KeyShift ? (i + n - 1) % n : (i + 1) % n;
    f.focus = order[size_t(i)];
    f.focus_request = true;
    f.reveal_focus = true;
    if (!is_text_element(f.focus))
      ImGui::ClearActiveID();
    return;
  }
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    add_database_reset(w);
    return;
  }
  if (f.focus == Location_Field && !busy) {
    if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, true))
      change_kind(f, 1);
    else if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, true))
      change_kind(f, -1);
  }
  if (is_text_element(f.focus)) {
    // Enter while a text field is focused but not typing in (its own Enter is handled by it).
    if (!text_active &&
        (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)))
      add_database_submit(w);
    return;
  }
  if (!busy && pressed_activate())
    activate(w, f.focus);
}

void location_list(App_Window *w, const Box &field) {
  Add_Database_Form &f = *w->add_database;
  const theme::Palette &p = dialog_pal();
  const float th = ImGui::GetTextLineHeight();
  ImGui::SetNextWindowPos(ImVec2(field.x, field.y + field.h));
  // At most 600 high, and kept on the window (it scrolls then).
  const float room = ImGui::GetIO().DisplaySize.y - (field.y + field.h) - 8;
  ImGui::SetNextWindowSizeConstraints(ImVec2(field.w, 0), ImVec2(field.w, std::max(60.0f, std::min(600.0f, room))));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ui::gui_color(p.mantle));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::gui_color(p.surface1));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const bool shown = ImGui::BeginPopup("##location", ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(2);
  if (!shown) {
    f.list_open = false;
    return;
  }
  f.list_open = true;
  const bool keys = !f.list_fresh;
  f.list_fresh = false;
  bool close = false, moved = false;
  if (keys) {
    if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, true))
      f.highlight = (f.highlight + 1) % LOCATION_COUNT, moved = true;
    if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, true))
      f.highlight = (f.highlight + LOCATION_COUNT - 1) % LOCATION_COUNT, moved = true;
    if (pressed_activate()) {
      f.kind = Db_Location(f.highlight);
      close = true;
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false))
      close = true;
  }
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  f.drawn_rows.clear();
  for (int k = 0; k < LOCATION_COUNT && !close; k++) {
    const Location_Row &row = LOCATIONS[k];
    std::vector<std::string_view> lines = wrapped(row.description, field.w - 52, measure_text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = 14 + th * float(lines.size() + 1);
    ImGui::PushID(k);
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(field.w, h));
    ImGui::PopID();
    if (moved && k == f.highlight)
      ImGui::SetScrollHereY(0.5f);
    const Box box{at.x, at.y, field.w, h};
    f.drawn_rows.push_back({box.x, box.y, box.w, box.h});
    if (ImGui::IsWindowHovered() && box.contains(mouse) &&
        ImGui::GetIO().MouseDelta.x * ImGui::GetIO().MouseDelta.x +
                ImGui::GetIO().MouseDelta.y * ImGui::GetIO().MouseDelta.y >
            0)
      f.highlight = k;
    if (k == f.highlight)
      dl->AddRectFilled(ImVec2(box.x, box.y), ImVec2(box.x + box.w, box.y + box.h),
                        ui::gui_color(p.surface0, 160.0f / 255.0f));
    if (k == int(f.kind))
      draw_check(dl, box.x + 12, box.y + 7, 14, ui::gui_color(p.text), 1.6f);
    draw_location_text(dl, row.title, lines, box.x + 36, box.y + 7);
    if (clicked) {
      f.kind = Db_Location(k);
      close = true;
    }
  }
  if (close) {
    f.list_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

void add_database_frame(App_Window *w) {
  Add_Database_Form *fp = w->add_database;
  if (!fp)
    return;
  add_database_poll(w);
  if (!w->add_database_open) {
    close_stale_popup();
    return;
  }
  Add_Database_Form &f = *fp;
  const theme::Palette &p = dialog_pal();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float width = std::min(520.0f, display.x - 40);
  // A dialog taller than the room under its place moves up, to a margin of 8.
  float top = std::max(40.0f, std::round((display.y - 440) / 2));
  if (f.height > 0)
    top = std::max(8.0f, std::min(top, std::floor(display.y - 8 - f.height)));
  const char *const NAME = DIALOG_NAME;
  if (!f.popup_opened) {
    ImGui::OpenPopup(NAME);
    f.popup_opened = true;
  }
  // The rest of the window dimmed: a window of its own kept just behind the dialog (the library
  // would dim behind the workspace window the dialog is begun in, where it does not show).
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(display);
  ImGui::Begin("##add-database-dim", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoBackground);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), display, ui::gui_color(p.crust, 176.0f / 255.0f));
  ImGuiWindow *dim = ImGui::GetCurrentWindow();
  ImGui::End();
  ImGui::SetNextWindowPos(ImVec2(std::round((display.x - width) / 2), top));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, std::max(display.y - top - 8, 100.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 20));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ui::gui_color(p.base));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::gui_color(p.surface1));
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, 0);
  const bool shown = ImGui::BeginPopupModal(NAME, nullptr,
                                            ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                                ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(4);
  if (!shown)
    return;
  ImGui::BringWindowToDisplayBehind(dim, ImGui::GetCurrentWindow());
  ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
  for (Drawn_Box &b : f.drawn) b = {};
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const bool busy = f.job != nullptr;
  const std::vector<int> &order = focus_order(f.kind);
  if (std::find(order.begin(), order.end(), f.focus) == order.end())
    f.focus = Location_Field;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x = origin.x, cw = width - 48, th = ImGui::GetTextLineHeight();
  float y = origin.y;
  const bool text_active_before =
      ImGui::GetActiveID() == ImGui::GetID("##alias") || ImGui::GetActiveID() == ImGui::GetID("##path");
  // Keys are read before the elements are drawn, so the frame shows what they did.
  dialog_keys(w, text_active_before);
  if (!w->add_database_open) {
    ImGui::PopItemFlag();
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  // The heading and the close button.
  ImGui::PushFont(nullptr, ImGui::GetFontSize() * 1.35f);
  const float heading_h = ImGui::GetTextLineHeight();
  ui::text_at(dl, x, y, p.text, "Add Database");
  ImGui::PopFont();
  {
    const float bx = x + cw - 20, by = y + std::round((heading_h - 20) / 2);
    ImGui::SetCursorScreenPos(ImVec2(bx, by));
    bool close = ImGui::InvisibleButton("##close", ImVec2(20, 20));
    if (ImGui::IsItemHovered())
      dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 20, by + 20), ui::gui_color(p.surface0), 4);
    icons::draw(dl, 681, ui::gui_color(p.text), bx + 2, by + 2, 16, ui::density());
    f.drawn[7] = {bx, by, 20, 20};
    if (close) {
      add_database_reset(w);
      ImGui::PopItemFlag();
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
      return;
    }
  }
  y += heading_h + 16;
  // The fields and the error scroll in an area of their own above Cancel and Add when the window
  // is too short for them (as the last frame laid them out): the buttons stay on the window.
  const float body_top = y;
  const float body_room = std::max(th + 4, std::floor(display.y - 16 - 2 * 20 - (body_top - origin.y) - 18 - 30));
  const bool body_scrolls = f.body_height > body_room;
  ImDrawList *const dialog_dl = dl;
  float shift = 0;  // how far the area is scrolled: where the layout would put what is drawn at y
  if (body_scrolls) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Its scroll bar in the dialog's right margin, beside the fields.
    ImGui::BeginChild("##body", ImVec2(cw + ImGui::GetStyle().ScrollbarSize + 1, body_room), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    dl = ImGui::GetWindowDrawList();
    shift = ImGui::GetScrollY();
    y = ImGui::GetCursorScreenPos().y;
  }
  f.body_scroll = shift;
  const float body_start = y;
  bool submit = false;
  // Alias, hinted with the name an empty alias gives.
  ui::text_at(dl, x, y, p.text, "Alias");
  y += th + 6;
  {
    New_Database named = new_database(f.kind, "", f.path, f.read_only, taken_names());
    f.hint = named.error.empty() ? named.record.name : "Named after the database";
  }
  const std::string hint = f.hint;
  f.drawn[Alias_Field] = {x, y, cw, FIELD_HEIGHT};
  submit |= add_field(w, Alias_Field, "##alias", hint.c_str(), f.alias, sizeof f.alias, busy, x, y, cw);
  y += 40;
  // Location: the chosen kind, its list below it.
  ui::text_at(dl, x, y, p.text, "Location");
  y += th + 6;
  const Location_Row &kind = LOCATIONS[int(f.kind)];
  const Box loc{x, y, cw, 2 * (th + 4) + 14};
  f.drawn[Location_Field] = {loc.x, loc.y, loc.w, loc.h};
  ImGui::SetCursorScreenPos(ImVec2(loc.x, loc.y));
  if (ImGui::InvisibleButton("##location-field", ImVec2(loc.w, loc.h)) && !busy)
    activate(w, Location_Field);
  ui::draw_field_frame(dl, f.focus == Location_Field, loc.x, loc.y, loc.w, loc.h);
  {
    const std::string cut = ui::ellipsize(kind.description, loc.w - 40);
    const std::vector<std::string_view> line = {cut};
    draw_location_text(dl, kind.title, line, loc.x + TEXT_INSET, loc.y + TEXT_INSET);
    draw_chevron_lines(dl, loc.x + loc.w - 18, loc.y + loc.h / 2, f.list_open);
  }
  if (f.list_open || ImGui::IsPopupOpen("##location"))
    location_list(w, loc);
  y += loc.h;
  if (*kind.label) {
    y += 14;
    ui::text_at(dl, x, y, p.text, kind.label);
    y += th + 6;
    const bool local = f.kind == Db_Location::Local || f.kind == Db_Location::Sqlite;
    const float fw = local ? cw - 98 : cw;
    f.drawn[Path_Field] = {x, y, fw, FIELD_HEIGHT};
    submit |= add_field(w, Path_Field, "##path", kind.placeholder, f.path, sizeof f.path, busy, x, y, fw);
    if (local) {
      f.drawn[Browse_Button] = {x + cw - 90, y, 90, FIELD_HEIGHT};
      if (dialog_button(dl, "##browse", "Browse\u2026", 1, false, f.focus == Browse_Button, x + cw - 90, y, 90,
                        FIELD_HEIGHT) &&
          !busy)
        browse(w);
      y += 38;
      // The Read-only check box.
      const float bx = x, by = y;
      ImGui::SetCursorScreenPos(ImVec2(bx, by));
      const float label_w = ui::text_width("Read-only");
      const bool clicked = ImGui::InvisibleButton("##read-only", ImVec2(16 + 8 + label_w, 16));
      const bool hovered = ImGui::IsItemHovered();
      if (clicked && !busy) {
        f.focus = Read_Only_Box;
        f.read_only = !f.read_only;
      }
      f.drawn[Read_Only_Box] = {bx, by, 16 + 8 + label_w, 16};
      uint32_t fill = f.read_only ? p.mauve : hovered && !busy ? p.surface1 : p.surface0;
      dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 16, by + 16), ui::gui_color(fill), 4);
      if (f.read_only)
        draw_check(dl, bx, by, 16, ui::gui_color(p.base), 1.8f);
      if (f.focus == Read_Only_Box)
        dl->AddRect(ImVec2(bx - 2, by - 2), ImVec2(bx + 18, by + 18), ui::gui_color(p.mauve), 5, 0, 1.5f);
      ui::text_at(dl, bx + 24, ui::text_top(by, 16), p.text, "Read-only");
      y += 16;
    } else {
      y += FIELD_HEIGHT;
    }
  }
  f.drawn_error = {};
  f.error_scroll = f.error_scroll_max = 0;
  if (!f.error.empty()) {
    y += 12;
    // The dialog keeps to the window, 8 from its edges: an error taller than the room that the
    // elements above it, the buttons under it and the padding leave scrolls in an area of whole
    // lines (at least two), and Cancel and Add stay under it.
    const float line_h = th + 4;
    const float shown =
        std::max(2.0f, std::floor((display.y - 16 - 2 * 20 - (y + shift - origin.y) - 22 - 30 - th) / line_h) + 1);
    const float room = (shown - 1) * line_h + th;
    std::vector<std::string_view> lines = wrapped(f.error, cw, measure_text);
    if (float(lines.size()) <= shown) {
      const float ey = y;
      for (std::string_view line : lines) {
        ui::text_at(dl, x, y, p.red, line);
        y += line_h;
      }
      y -= 4;
      f.drawn_error = {x, ey, cw, y - ey};
    } else {
      const float bar = ImGui::GetStyle().ScrollbarSize;
      lines = wrapped(f.error, cw - bar - 6, measure_text);
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      // A message not shown before starts at its first line.
      if (f.error != f.error_drawn)
        ImGui::SetNextWindowScroll(ImVec2(0, 0));
      // Its lines' ink reaches below the line height: the area holds the last one's whole.
      const ImFontBaked *baked = ImGui::GetFontBaked();
      const float ink = std::max(th, std::ceil(baked->Ascent - baked->Descent));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::BeginChild("##error", ImVec2(cw, room - th + ink), ImGuiChildFlags_None,
                        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground);
      ImDrawList *el = ImGui::GetWindowDrawList();
      const ImVec2 at = ImGui::GetCursorScreenPos();
      for (size_t i = 0; i < lines.size(); i++) ui::text_at(el, at.x, at.y + float(i) * line_h, p.red, lines[i]);
      ImGui::Dummy(ImVec2(cw - bar - 6, float(lines.size() - 1) * line_h + ink));
      f.error_scroll = ImGui::GetScrollY();
      f.error_scroll_max = ImGui::GetScrollMaxY();
      ImGui::EndChild();
      ImGui::PopStyleVar();
      f.drawn_error = {x, y, cw, room};
      y += room;
    }
  }
  if (f.error != f.error_drawn)
    f.reveal_error = !f.error.empty();
  f.error_drawn = f.error;
  // The ink of the last line reaches below its line.
  y += 4;
  f.body_height = y - body_start;
  if (body_scrolls) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::Dummy(ImVec2(cw, 0));
    // An error not shown before, and the element Tab moved to, are scrolled into view: the
    // error ends the area, so its end is shown (its ink with it), or its top when it is taller.
    // The error waits for a field given the keyboard with it, whose scroll into view comes first.
    const bool error_now = f.reveal_error && !(f.focus_request && is_text_element(f.focus));
    const Drawn_Box &b = error_now ? f.drawn_error : f.drawn[f.focus];
    const float end = error_now ? f.body_height : b.y + b.h - body_start;
    if ((error_now || f.reveal_focus) && b.h > 0) {
      if (b.y < body_top || end - (b.y - body_start) > body_room)
        ImGui::SetScrollY(b.y - body_start);
      else if (body_start + end > body_top + body_room)
        ImGui::SetScrollY(end - body_room);
    }
    // An area drawn for the first time has no extent to scroll in yet: asked again next frame.
    if (error_now && !ImGui::GetCurrentWindow()->Appearing)
      f.reveal_error = false;
    f.body_scroll_max = ImGui::GetScrollMaxY();
    ImGui::EndChild();
    dl = dialog_dl;
    y = body_top + body_room;
  } else {
    f.body_scroll_max = 0;
    // Shown whole, unless it is what makes the fields scroll from the next frame on.
    if (f.body_height <= body_room)
      f.reveal_error = false;
  }
  f.drawn_body = {x, body_top, cw, y - body_top};
  f.reveal_focus = false;
  y += 18;
  {
    const char *add_label = busy ? "Adding\u2026" : "Add";
    const float add_w = std::max(80.0f, ui::text_width(add_label) + 36);
    const float cancel_w = ui::text_width("Cancel") + 28;
    const float ax = x + cw - add_w, cx = ax - 8 - cancel_w;
    f.drawn[Cancel_Button] = {cx, y, cancel_w, 30};
    f.drawn[Add_Button] = {ax, y, add_w, 30};
    if (dialog_button(dl, "##cancel", "Cancel", 0, false, f.focus == Cancel_Button, cx, y, cancel_w, 30)) {
      add_database_reset(w);
    } else if (dialog_button(dl, "##add", add_label, 2, busy, f.focus == Add_Button, ax, y, add_w, 30)) {
      submit = true;
    }
    y += 30;
  }
  if (submit && w->add_database_open)
    add_database_submit(w);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::Dummy(ImVec2(cw, 0));
  f.height = y - origin.y + 2 * 20;  // its elements and the window's padding
  ImGui::PopItemFlag();
  if (!w->add_database_open)
    ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  f.frames++;
}

}  // namespace app
