#include "platform/menu.h"

#include <imgui.h>

#include <algorithm>

#include "platform/modal.h"

namespace platform {

const std::vector<Menu_Row> *tracked_menu = nullptr;
int tracked_title = -1;

namespace {

constexpr int CHOSEN = 1;
constexpr int CLOSED = 0;

struct Menu_Modal : Modal {
  const std::vector<Menu_Row> *rows = nullptr;
  std::vector<Menu_Row> own;  // the rows of a menu moved to
  float x = 0, y = 0;
  Menu_Bar_Titles *titles = nullptr;

  // Another title's menu, in this same loop.
  void switch_to(int index) {
    titles->active = index;
    tracked_title = index;
    own = titles->build(index);
    rows = &own;
    tracked_menu = rows;
    const float *r = titles->rects[index];
    x = r[0], y = r[1] + r[3] + 2;
    cursor = -1;
    highlighted = nullptr;
    opened = false;
    moving = true;
  }
  bool moving = false;
  Menu_Choice choice;
  const Menu_Row *highlighted = nullptr;  // the row under the pointer or the keyboard, this frame
  int cursor = -1;                        // the top-level row the keyboard is on
  bool opened = false;

  static bool selectable(const Menu_Row &r) {
    return r.enabled &&
           (r.kind == Menu_Row_Kind::Command || r.kind == Menu_Row_Kind::Native || r.kind == Menu_Row_Kind::Submenu);
  }
  // Up and Down move the keyboard's row at the top level, skipping what cannot be chosen.
  void move_cursor(int step) {
    int n = int(rows->size());
    for (int k = 0, i = cursor; k < n; k++) {
      i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
      if (selectable((*rows)[size_t(i)])) {
        cursor = i;
        return;
      }
    }
  }

  void choose(const Menu_Row &row) {
    if (row.kind == Menu_Row_Kind::Command)
      choice.tag = row.tag;
    else
      choice.selector = row.selector;
    response = CHOSEN;
  }

  // Draws the rows of one level; true when a submenu of this level is open.
  bool draw_rows(const std::vector<Menu_Row> &level) {
    bool submenu_open = false;
    bool top = &level == rows;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (top)
      dl->ChannelsSplit(2);
    for (size_t i = 0; i < level.size(); i++) {
      const Menu_Row &row = level[i];
      ImGui::PushID(int(i));
      if (top)
        dl->ChannelsSetCurrent(1);
      switch (row.kind) {
      case Menu_Row_Kind::Separator: ImGui::Separator(); break;
      case Menu_Row_Kind::Header: ImGui::TextDisabled("%s", row.title.c_str()); break;
      case Menu_Row_Kind::Services: break;
      case Menu_Row_Kind::Submenu:
        if (ImGui::BeginMenu(row.title.c_str(), row.enabled)) {
          submenu_open = true;
          draw_rows(row.children);
          ImGui::EndMenu();
        }
        break;
      case Menu_Row_Kind::Command:
      case Menu_Row_Kind::Native:
        if (ImGui::MenuItem(row.title.c_str(), row.key.empty() ? nullptr : row.key.c_str(), row.checked, row.enabled) &&
            response < 0)
          choose(row);
        if (ImGui::IsItemHovered() && top)
          cursor = int(i);
        if (ImGui::IsItemHovered() || (top && cursor == int(i)))
          highlighted = &row;
        break;
      }
      if (top && cursor == int(i)) {
        dl->ChannelsSetCurrent(0);
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x;
        dl->AddRectFilled(a, ImVec2(std::max(b.x, right), b.y), ImGui::GetColorU32(ImGuiCol_HeaderHovered));
      }
      ImGui::PopID();
    }
    if (top)
      dl->ChannelsMerge();
    return submenu_open;
  }

  int title_at(ImVec2 pos) const {
    if (!titles)
      return -1;
    for (int i = 0; i < titles->count; i++) {
      const float *r = titles->rects[i];
      if (pos.x >= r[0] && pos.x < r[0] + r[2] && pos.y >= r[1] && pos.y < r[1] + r[3])
        return i;
    }
    return -1;
  }

  void draw(Dialog_Session &) override {
    if (titles && titles->active >= 0 && titles->active < titles->count) {
      const float *r = titles->rects[titles->active];
      const char *title_text = titles->names ? titles->names[titles->active] : "";
      ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(r[0], r[1]), ImVec2(r[0] + r[2], r[1] + r[3]),
                                                    ImGui::GetColorU32(ImGuiCol_HeaderHovered), 4);
      ImGui::GetBackgroundDrawList()->AddText(
          ImVec2(r[0] + (r[2] - ImGui::CalcTextSize(title_text).x) / 2, r[1] + (r[3] - ImGui::GetFontSize()) / 2),
          ImGui::GetColorU32(ImGuiCol_Text), title_text);
    }
    if (!opened) {
      ImGui::OpenPopup("##menu");
      opened = true;
      moving = false;
    }
    highlighted = nullptr;
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Appearing);
    if (ImGui::BeginPopup("##menu", ImGuiWindowFlags_NoNav)) {
      if (ImGui::IsKeyPressed(ImGuiKey_DownArrow))
        move_cursor(1);
      if (ImGui::IsKeyPressed(ImGuiKey_UpArrow))
        move_cursor(-1);
      bool submenu_open = draw_rows(*rows);
      // Left and Right at the top level move along the menu bar.
      if (titles && !submenu_open && response < 0) {
        bool on_submenu = cursor >= 0 && (*rows)[size_t(cursor)].kind == Menu_Row_Kind::Submenu;
        int move = 0;
        if (ImGui::IsKeyPressed(ImGuiKey_RightArrow) && !on_submenu)
          move = 1;
        if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow))
          move = -1;
        if (move != 0 && titles->build) {
          ImGui::CloseCurrentPopup();
          switch_to((titles->active + move + titles->count) % titles->count);
        }
      }
      ImGui::EndPopup();
    } else if (response < 0 && !moving) {
      // Closed by a click elsewhere (or the library's own Escape): on another title, its menu.
      int at = title_at(ImGui::GetIO().MousePos);
      if (titles && at >= 0 && at != titles->active && titles->build)
        switch_to(at);
      else
        response = CLOSED;
    }
  }
  void accept() override {
    if (highlighted && highlighted->enabled)
      choose(*highlighted);
  }
  void cancel() override { response = CLOSED; }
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

}

Menu_Choice menu_track(const std::vector<Menu_Row> &rows, float x, float y, Menu_Bar_Titles *titles) {
  Menu_Modal m;
  m.dim = false;
  m.rows = &rows;
  m.x = x;
  m.y = y;
  m.titles = titles;
  const std::vector<Menu_Row> *outer = tracked_menu;
  int outer_title = tracked_title;
  tracked_menu = &rows;
  tracked_title = titles ? titles->active : -1;
  run_modal(m);
  tracked_menu = outer;
  tracked_title = outer_title;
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

}
