#include "platform/menu.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dialog_session.h"
#include "platform/input.h"
#include "platform/modal.h"
#include "platform/window.h"

namespace platform {

Menu_Tracking tracked;

namespace {

constexpr int CHOSEN = 1;
constexpr int CLOSED = 0;

bool selectable(const Menu_Row &r) {
  return r.enabled &&
         (r.kind == Menu_Row_Kind::Command || r.kind == Menu_Row_Kind::Native || r.kind == Menu_Row_Kind::Submenu);
}

// One open level: the menu itself, or the submenu of row `parent` of the level before it.
struct Level {
  const std::vector<Menu_Row> *rows = nullptr;
  int cursor = -1;  // the highlighted row, -1 for none
  int parent = -1;
  // Placed by each frame.
  ImVec2 pos, size;
  std::vector<float> tops;  // each row's top, and the bottom of the last
  // A level taller than the window shows the window's height of it; its rows scroll by `scroll`.
  float scroll = 0, scroll_max = 0;
  bool reveal = false;  // the keyboard moved: the next layout scrolls its row into view

  // A row's top on the screen.
  float row_top(size_t i) const { return pos.y + tops[i] - scroll; }
};

// Sizes of a menu's parts, from the font of the frame.
struct Metrics {
  float row, separator, pad_x, pad_y, check, gap, arrow, min_width;
};
Metrics metrics() {
  float fs = ImGui::GetFontSize();
  return {std::floor(fs + 9), 9, 10, 5, std::floor(fs + 4), 32, std::floor(fs), 160};
}

float row_height(const Menu_Row &r, const Metrics &m) {
  if (r.kind == Menu_Row_Kind::Services)
    return 0;
  return r.kind == Menu_Row_Kind::Separator ? m.separator : m.row;
}

struct Menu_Modal : Modal {
  std::vector<Menu_Row> own;  // the rows of a menu moved to
  float x = 0, y = 0;
  Menu_Bar_Titles *titles = nullptr;
  std::vector<Level> levels;
  int focus = 0;  // the level the keyboard is in; only a submenu the pointer opened lies deeper
  Menu_Choice choice;
  bool styled = false;
  bool left_down = false;  // the left button went down while the menu was open

  void start(const std::vector<Menu_Row> *rows) {
    levels.assign(1, Level{rows});
    focus = 0;
    publish();
  }

  // Another title's menu, in this same loop.
  void switch_to(int index) {
    titles->active = index;
    own = titles->build(index);
    const float *r = titles->rects[index];
    x = r[0], y = r[1] + r[3] + 2;
    left_down = false;
    start(&own);
  }

  void publish() {
    tracked.rows = levels[0].rows;
    tracked.title = titles ? titles->active : -1;
    tracked.levels = int(levels.size());
    tracked.depth = focus;
    const Level &l = levels[size_t(focus)];
    tracked.row = l.cursor >= 0 ? (*l.rows)[size_t(l.cursor)].title : std::string();
  }

  // The keyboard's row in level k: the next row that can be chosen after `from` in the step's
  // direction, wrapping; -1 when the level has none.
  static int next_row(const Level &l, int from, int step) {
    int n = int(l.rows->size());
    for (int k = 0, i = from; k < n; k++) {
      i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
      if (selectable((*l.rows)[size_t(i)]))
        return i;
    }
    return -1;
  }

  void close_deeper(int k) { levels.resize(size_t(k) + 1); }

  void open_submenu(int k, int row) {
    close_deeper(k);
    Level sub;
    sub.rows = &(*levels[size_t(k)].rows)[size_t(row)].children;
    sub.parent = row;
    levels.push_back(std::move(sub));
  }

  // The keyboard goes into the submenu of the keyboard's row, on its first row.
  void enter_submenu() {
    Level &l = levels[size_t(focus)];
    bool open = levels.size() > size_t(focus) + 1 && levels[size_t(focus) + 1].parent == l.cursor;
    if (!open)
      open_submenu(focus, l.cursor);
    focus++;
    Level &sub = levels[size_t(focus)];
    sub.cursor = next_row(sub, -1, 1);
    sub.reveal = true;
  }

  void move_along_bar(int step) {
    if (titles && titles->build && titles->count > 0)
      switch_to((titles->active + step + titles->count) % titles->count);
  }

  const Menu_Row *cursor_row() const {
    const Level &l = levels[size_t(focus)];
    return l.cursor >= 0 ? &(*l.rows)[size_t(l.cursor)] : nullptr;
  }

  void choose(const Menu_Row &row) {
    if (row.kind == Menu_Row_Kind::Command)
      choice.tag = row.tag;
    else
      choice.selector = row.selector;
    response = CHOSEN;
  }

  // Every key belongs to the menu while it is open.
  bool key(int key, int action, int) override {
    if (action == GLFW_RELEASE || response >= 0)
      return true;
    bool press = action == GLFW_PRESS;
    Level &l = levels[size_t(focus)];
    const Menu_Row *row = cursor_row();
    bool on_submenu = row && row->kind == Menu_Row_Kind::Submenu;
    switch (key) {
    case GLFW_KEY_DOWN:
    case GLFW_KEY_UP:
      close_deeper(focus);
      if (int i = next_row(l, l.cursor, key == GLFW_KEY_DOWN ? 1 : -1); i >= 0)
        l.cursor = i;
      l.reveal = true;
      break;
    case GLFW_KEY_HOME:
    case GLFW_KEY_END:
      close_deeper(focus);
      if (int i = next_row(l, -1, key == GLFW_KEY_HOME ? 1 : -1); i >= 0)
        l.cursor = i;
      l.reveal = true;
      break;
    case GLFW_KEY_RIGHT:
      if (on_submenu)
        enter_submenu();
      else
        move_along_bar(1);
      break;
    case GLFW_KEY_LEFT:
      if (focus > 0) {
        close_deeper(focus - 1);
        focus--;
      } else {
        move_along_bar(-1);
      }
      break;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
    case GLFW_KEY_SPACE:
      if (press && on_submenu)
        enter_submenu();
      else if (press && row)
        choose(*row);
      break;
    case GLFW_KEY_ESCAPE:
      if (!press)
        break;
      if (levels.size() > size_t(focus) + 1) {
        close_deeper(focus);
      } else if (focus > 0) {
        close_deeper(focus - 1);
        focus--;
      } else {
        response = CLOSED;
      }
      break;
    case GLFW_KEY_F10:
      if (press)
        response = CLOSED;
      break;
    default: break;
    }
    if (response < 0)
      publish();
    return true;
  }

  // Sizes and places every level, keeping each inside the window.
  void layout(const Metrics &m) {
    ImVec2 display = ImGui::GetIO().DisplaySize;
    for (size_t k = 0; k < levels.size(); k++) {
      Level &l = levels[k];
      float title_w = 0, key_w = 0, h = m.pad_y;
      l.tops.clear();
      for (const Menu_Row &r : *l.rows) {
        l.tops.push_back(h);
        h += row_height(r, m);
        if (r.kind == Menu_Row_Kind::Separator || r.kind == Menu_Row_Kind::Services)
          continue;
        title_w = std::max(title_w, ImGui::CalcTextSize(r.title.c_str()).x);
        if (!r.key.empty())
          key_w = std::max(key_w, ImGui::CalcTextSize(r.key.c_str()).x);
      }
      l.tops.push_back(h);
      h += m.pad_y;
      float w = m.pad_x + m.check + title_w + (key_w > 0 ? m.gap + key_w : 0) + m.arrow + m.pad_x;
      l.size = ImVec2(std::ceil(std::max(w, m.min_width)), h);
      // Taller than the window: as high as the window, from its top, and the rows scroll.
      l.scroll_max = std::max(0.0f, h - display.y);
      if (l.scroll_max > 0) {
        h = display.y;
        l.size.y = h;
      }
      if (l.reveal && l.cursor >= 0) {
        float top = l.tops[size_t(l.cursor)], bottom = l.tops[size_t(l.cursor) + 1];
        if (top - m.pad_y < l.scroll)
          l.scroll = top - m.pad_y;
        else if (bottom + m.pad_y > l.scroll + h)
          l.scroll = bottom + m.pad_y - h;
      }
      l.reveal = false;
      l.scroll = std::clamp(l.scroll, 0.0f, l.scroll_max);
      ImVec2 at;
      if (k == 0) {
        at = ImVec2(x, y);
        if (at.y + h > display.y)
          at.y = !titles && y - h >= 0 ? y - h : display.y - h;  // a popup opens upwards
      } else {
        const Level &p = levels[k - 1];
        at = ImVec2(p.pos.x + p.size.x - 2, p.row_top(size_t(l.parent)) - m.pad_y);
        if (at.x + l.size.x > display.x)
          at.x = p.pos.x - l.size.x + 2;  // no room on the right: on the left of its menu
        if (at.y + h > display.y)
          at.y = display.y - h;
      }
      at.x = std::max(0.0f, std::min(at.x, display.x - l.size.x));
      at.y = std::max(0.0f, at.y);
      l.pos = ImVec2(std::floor(at.x), std::floor(at.y));
    }
  }

  // The level and row under the point, deepest level first; row -1 on a level's edge.
  bool hit(ImVec2 p, int *level, int *row) const {
    for (int k = int(levels.size()) - 1; k >= 0; k--) {
      const Level &l = levels[size_t(k)];
      if (p.x < l.pos.x || p.x >= l.pos.x + l.size.x || p.y < l.pos.y || p.y >= l.pos.y + l.size.y)
        continue;
      *level = k;
      *row = -1;
      for (size_t i = 0; i < l.rows->size(); i++)
        if (p.y >= l.row_top(i) && p.y < l.row_top(i + 1))
          *row = int(i);
      return true;
    }
    return false;
  }

  int title_at(ImVec2 p) const {
    if (!titles)
      return -1;
    for (int i = 0; i < titles->count; i++) {
      const float *r = titles->rects[i];
      if (p.x >= r[0] && p.x < r[0] + r[2] && p.y >= r[1] && p.y < r[1] + r[3])
        return i;
    }
    return -1;
  }

  // The pointer moved onto row i of level k: the keyboard follows it there.
  void hover(int k, int i) {
    focus = k;
    if (i < 0)
      return;
    Level &l = levels[size_t(k)];
    const Menu_Row &row = (*l.rows)[size_t(i)];
    l.cursor = selectable(row) ? i : -1;
    bool open = levels.size() > size_t(k) + 1 && levels[size_t(k) + 1].parent == i;
    if (!open) {
      close_deeper(k);
      if (row.kind == Menu_Row_Kind::Submenu && row.enabled)
        open_submenu(k, i);
    }
  }

  void mouse() {
    ImGuiIO &io = ImGui::GetIO();
    ImVec2 p = io.MousePos;
    int k = -1, i = -1;
    bool inside = hit(p, &k, &i);
    int title = title_at(p);
    bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
    if (inside && io.MouseWheel != 0 && levels[size_t(k)].scroll_max > 0) {
      // The wheel scrolls the level under the pointer; the row now under it is the highlighted one.
      Level &l = levels[size_t(k)];
      l.scroll = std::clamp(l.scroll - io.MouseWheel * 3 * metrics().row, 0.0f, l.scroll_max);
      hit(p, &k, &i);
      moved = true;
    }
    if (moved && inside)
      hover(k, i);
    else if (moved && title >= 0 && title != titles->active && titles->build)
      switch_to(title);
    if (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1)) {
      if (inside) {
        left_down = left_down || ImGui::IsMouseClicked(0);
      } else if (title >= 0 && title != titles->active && titles->build) {
        switch_to(title);
      } else {
        response = CLOSED;  // a click elsewhere, or on the open menu's own title
        return;
      }
    }
    if (ImGui::IsMouseReleased(0) && left_down) {
      left_down = false;
      if (inside && i >= 0) {
        const Menu_Row &row = (*levels[size_t(k)].rows)[size_t(i)];
        if (selectable(row) && row.kind != Menu_Row_Kind::Submenu)
          choose(row);
        else if (selectable(row))
          hover(k, i);
      }
    }
    if (response < 0)
      publish();
  }

  void draw_level(ImDrawList *dl, size_t k, const Metrics &m) {
    const Level &l = levels[k];
    const ImGuiStyle &style = ImGui::GetStyle();
    ImU32 text = ImGui::GetColorU32(ImGuiCol_Text), dim = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    ImVec2 a = l.pos, b = ImVec2(l.pos.x + l.size.x, l.pos.y + l.size.y);
    float rounding = style.PopupRounding;
    dl->AddRectFilled(ImVec2(a.x + 1, a.y + 2), ImVec2(b.x + 1, b.y + 2), IM_COL32(0, 0, 0, 60), rounding);
    dl->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_PopupBg), rounding);
    dl->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border), rounding);
    float fs = ImGui::GetFontSize();
    const bool scrolls = l.scroll_max > 0;
    if (scrolls)
      dl->PushClipRect(ImVec2(a.x, a.y + 1), ImVec2(b.x, b.y - 1), true);
    for (size_t i = 0; i < l.rows->size(); i++) {
      const Menu_Row &r = (*l.rows)[i];
      float top = l.row_top(i), h = l.tops[i + 1] - l.tops[i];
      if (r.kind == Menu_Row_Kind::Services)
        continue;
      if (scrolls && (top + h <= a.y || top >= b.y))
        continue;
      if (r.kind == Menu_Row_Kind::Separator) {
        float mid = std::floor(top + h / 2);
        dl->AddLine(ImVec2(a.x + m.pad_x - 4, mid), ImVec2(b.x - m.pad_x + 4, mid),
                    ImGui::GetColorU32(ImGuiCol_Separator));
        continue;
      }
      {
        float shown_top = std::max(top, a.y), shown_bottom = std::min(top + h, b.y);
        tracked.places.push_back({r.title, int(k), {a.x, shown_top, l.size.x, shown_bottom - shown_top}});
      }
      if (int(i) == l.cursor)
        dl->AddRectFilled(ImVec2(a.x + 4, top), ImVec2(b.x - 4, top + h), ImGui::GetColorU32(ImGuiCol_HeaderHovered),
                          4);
      bool enabled = r.enabled || r.kind == Menu_Row_Kind::Header;
      ImU32 col = r.kind != Menu_Row_Kind::Header && enabled ? text : dim;
      float ty = top + (h - fs) / 2;
      if (r.checked)
        ImGui::RenderCheckMark(dl, ImVec2(a.x + m.pad_x, top + (h - fs * 0.8f) / 2), col, fs * 0.8f);
      dl->AddText(ImVec2(a.x + m.pad_x + m.check, ty), col, r.title.c_str());
      if (!r.key.empty()) {
        float kw = ImGui::CalcTextSize(r.key.c_str()).x;
        dl->AddText(ImVec2(b.x - m.pad_x - m.arrow - kw, ty), dim, r.key.c_str());
      }
      if (r.kind == Menu_Row_Kind::Submenu)
        ImGui::RenderArrow(dl, ImVec2(b.x - m.pad_x - fs * 0.7f, ty), col, ImGuiDir_Right, 0.7f);
    }
    if (scrolls)
      dl->PopClipRect();
  }

  void draw(Dialog_Session &s) override {
    // The window's own look: its GUI context holds the colours of its theme.
    if (!styled && s.owner && s.owner->gui) {
      ImGui::GetStyle() = s.owner->gui->Style;
      styled = true;
    }
    if (titles && titles->active >= 0 && titles->active < titles->count) {
      const float *r = titles->rects[titles->active];
      const char *title_text = titles->names ? titles->names[titles->active] : "";
      ImDrawList *bg = ImGui::GetBackgroundDrawList();
      bg->AddRectFilled(ImVec2(r[0], r[1]), ImVec2(r[0] + r[2], r[1] + r[3]),
                        ImGui::GetColorU32(ImGuiCol_HeaderHovered), 4);
      bg->AddText(
          ImVec2(r[0] + (r[2] - ImGui::CalcTextSize(title_text).x) / 2, r[1] + (r[3] - ImGui::GetFontSize()) / 2),
          ImGui::GetColorU32(ImGuiCol_Text), title_text);
    }
    Metrics m = metrics();
    layout(m);
    mouse();
    if (response >= 0)
      return;
    layout(m);  // the pointer may have opened a submenu or moved to another menu
    tracked.places.clear();
    ImDrawList *dl = ImGui::GetForegroundDrawList();
    for (size_t k = 0; k < levels.size(); k++) draw_level(dl, k, m);
  }
  void accept() override {}
  void cancel() override { response = CLOSED; }
  // Placed for the window's old size, over its old picture: it closes, and the window is drawn at
  // its new size.
  void resized() override { response = CLOSED; }
  void answer(int) override { response = CLOSED; }
  int abandoned() override { return CLOSED; }
};

void dump_rows(std::string &out, const std::vector<Menu_Row> &rows, int depth) {
  for (const Menu_Row &row : rows) {
    if (row.kind == Menu_Row_Kind::Services)
      continue;
    out.append(size_t(2 * depth), ' ');
    if (row.kind == Menu_Row_Kind::Separator) {
      out += "----\n";
      continue;
    }
    out += row.title;
    if (!row.key.empty())
      out += "  [" + row.key + "]";
    if (!row.enabled)
      out += "  (disabled)";
    if (row.checked)
      out += "  (checked)";
    out += '\n';
    if (row.kind == Menu_Row_Kind::Submenu)
      dump_rows(out, row.children, depth + 1);
  }
}

// Keys posted by scripts: a press and a release each, due at their time.
struct Posted_Key {
  int key = 0;
  int action = GLFW_PRESS;
};
std::mutex posted_lock;
std::deque<Posted_Key> posted;

Platform_Window *keyboard_window() {
  for (Platform_Window *w : windows)
    if (!w->closed && w->handle && glfwGetWindowAttrib(w->handle, GLFW_FOCUSED))
      return w;
  if (last_main && !last_main->closed && last_main->handle)
    return last_main;
  return nullptr;
}

}

Menu_Choice menu_track(const std::vector<Menu_Row> &rows, float x, float y, Menu_Bar_Titles *titles) {
  Menu_Modal m;
  m.dim = false;
  m.x = x;
  m.y = y;
  m.titles = titles;
  Menu_Tracking outer = std::move(tracked);
  tracked = {};
  m.start(&rows);
  run_modal(m);
  tracked = std::move(outer);
  if (titles)
    m.choice.index = titles->active;
  return m.choice;
}

void menu_dump(std::string &out, const char *title, const std::vector<Menu_Row> &rows) {
  out += "# ";
  out += title;
  out += '\n';
  dump_rows(out, rows, 1);
}

static_assert(POSTED_KEY_ESCAPE == GLFW_KEY_ESCAPE && POSTED_KEY_RETURN == GLFW_KEY_ENTER &&
              POSTED_KEY_UP == GLFW_KEY_UP);

void post_keys_after(int64_t delay_ns, const std::vector<int> &keys) {
  std::vector<int> own(keys.begin(), keys.begin() + ptrdiff_t(std::min<size_t>(keys.size(), 32)));
  std::thread([delay_ns, own = std::move(own)] {
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(delay_ns, 0)));
    for (int key : own) {
      {
        std::lock_guard<std::mutex> g(posted_lock);
        posted.push_back({key, GLFW_PRESS});
        posted.push_back({key, GLFW_RELEASE});
      }
      post_empty_event();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }).detach();
}

void deliver_posted_keys() {
  for (;;) {
    Posted_Key k;
    {
      std::lock_guard<std::mutex> g(posted_lock);
      if (posted.empty())
        return;
      k = posted.front();
      posted.pop_front();
    }
    // As the window system would deliver it; a dialog or menu over the window takes it there.
    if (Platform_Window *w = keyboard_window())
      ime_key_gate(w->handle, k.key, 0, k.action, 0);
  }
}

}
