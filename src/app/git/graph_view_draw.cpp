// The commit graph as drawn below the changes: the GRAPH header with the ref chooser and its
// buttons, then the visible rows with their lanes, nodes, badges, subject and author.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/commands/commands.h"
#include "app/git/commit_card.h"
#include "app/git/commit_tab.h"
#include "app/git/graph_view.h"
#include "app/git/scm_view.h"
#include "app/shell/window.h"
#include "git/commit.h"
#include "git/job.h"
#include "git/ops.h"
#include "git/status.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "base/utf8.h"
#include "ui/glyphs.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr float GRAPH_HEADER = 22;
constexpr float LANE_PITCH = 11;
constexpr uint32_t GLYPH_HEAD = 0xEBF8, GLYPH_FETCH = 0xEAC2, GLYPH_PULL = 0xEB40, GLYPH_PUSH = 0xEB41,
                   GLYPH_BRANCH = 0xEC6F, GLYPH_REMOTE = 0xEBAA, GLYPH_TAG = 0xEA66;

const theme::Palette &graph_pal() { return ui::look().palette; }

// Colour index → palette colour: the upstream's, HEAD's, then the five rotating ones.
uint32_t lane_rgb(uint8_t index) {
  // Callers pass the index the layout gave a lane. Indices past the two fixed colours wrap round:
  // 2 is yellow, 3 red, 4 green. GRAPH_ROTATING must not exceed the five entries of `rotating`, or
  // the lookup reads past its end.
  const theme::Palette &p = graph_pal();
  if (index == GRAPH_UPSTREAM_COLOUR)
    return p.mauve;
  if (index == GRAPH_HEAD_COLOUR)
    return p.blue;
  const uint32_t rotating[] = {p.yellow, p.red, p.green, p.mauve, p.teal};
  return rotating[(index - 2) % GRAPH_ROTATING];
}

// The centre of a lane, not its left edge: with x at 0, lane 0 lies at 15.5 and lane 1 at 26.5.
// draw_graph also passes a lane count here to find where a row's text starts.
float lane_x(float x, int lane) { return x + 10 + (float(lane) + 0.5f) * LANE_PITCH; }

// True for a detached HEAD as well as for the branch HEAD is on. draw_node uses it for the ring
// and draw_graph for the bold subject, so the two agree.
bool carries_head(const git::History_Row &row) {
  for (const git::Ref &r : row.refs)
    if (r.kind == git::Ref_Kind::Head || r.kind == git::Ref_Kind::Head_Branch)
      return true;
  return false;
}

// One segment of a row whose top is `top`; lanes beyond the drawn ones are left out.
void draw_segment(ImDrawList *dl, const Segment &s, const Row_Layout &l, float x, float top) {
  // A negative `from` or `to` means the segment has no end at the row's top or bottom edge, so it
  // passes this test.
  if (s.from >= GRAPH_DRAWN_LANES || s.to >= GRAPH_DRAWN_LANES)
    return;
  const uint32_t c = ui::gui_color(lane_rgb(s.colour));
  const float ny = top + GRAPH_ROW / 2, nx = lane_x(x, l.node), bottom = top + GRAPH_ROW;
  constexpr float PI = std::numbers::pi_v<float>;
  // With both ends set the line passes the node by, so one stroke over the row's full height is
  // enough.
  if (s.from >= 0 && s.to >= 0) {
    dl->AddLine(ImVec2(lane_x(x, s.from), top), ImVec2(lane_x(x, s.from), bottom), c, 1);
    return;
  }
  // Here one end is the node: a set `from` comes down from the row above and stops at it, a set
  // `to` leaves it for the row below.
  const int lane = s.from >= 0 ? s.from : s.to;
  const float lx = lane_x(x, lane);
  // In the node's own lane the line is half a row high. The radius below would be 0 here, so this
  // case is handled before any curve is built.
  if (lane == l.node) {
    if (s.from >= 0)
      dl->AddLine(ImVec2(lx, top), ImVec2(lx, ny), c, 1);
    else
      dl->AddLine(ImVec2(lx, ny), ImVec2(lx, bottom), c, 1);
    return;
  }
  // Neighbouring lanes are 11 apart, so the quarter turn alone joins them. From lane 2 to a node
  // in lane 0 the distance is 22: the turn takes 11 and a level line the other 11. As 11 is also
  // half of GRAPH_ROW, the turn begins or ends at the row's edge and meets the next row's line
  // there.
  const float r = std::min(std::abs(lx - nx), LANE_PITCH);
  const float toward = lx > nx ? -1.0f : 1.0f;  // from the lane towards the node
  if (s.from >= 0) {
    // Down the lane, a quarter turn towards the node, level with it to the node.
    dl->PathLineTo(ImVec2(lx, top));
    dl->PathLineTo(ImVec2(lx, ny - r));
    // Angles grow clockwise on the screen, with 0 to the right and PI / 2 down. A lane right of
    // the node starts at 0 and a lane left of it at PI; both end at PI / 2, the lowest point of
    // the circle, level with the node. For lane 2, node 0 and x at 0, the lane is at 37.5, the
    // centre at 26.5, and the last line runs on to 15.5.
    const float a0 = lx > nx ? 0 : PI;
    dl->PathArcTo(ImVec2(lx + toward * r, ny - r), r, a0, PI / 2, 8);
    dl->PathLineTo(ImVec2(nx, ny));
  } else {
    dl->PathLineTo(ImVec2(nx, ny));
    dl->PathLineTo(ImVec2(lx + toward * r, ny));
    // The turn starts at the circle's top, -PI / 2, and ends on the lane's side. The left side is
    // written -PI, not PI, so that the sweep stays a quarter turn; PI would go three quarters of
    // the way round.
    const float a1 = lx > nx ? 0 : -PI;
    dl->PathArcTo(ImVec2(lx + toward * r, ny + r), r, -PI / 2, a1, 8);
    dl->PathLineTo(ImVec2(lx, bottom));
  }
  // Flags of 0 leave the path open. The stroke also clears the path, so the next segment starts
  // from an empty one.
  dl->PathStroke(c, 0, 1);
}

// Must run after the row's segments: the mantle disc under each ring hides the line ends that meet
// at the centre. HEAD is tested before the parent count, so a merge commit that carries HEAD gets
// the HEAD ring and not the ring with a dot.
void draw_node(ImDrawList *dl, const git::History_Row &row, const Row_Layout &l, float x, float top) {
  if (l.node >= GRAPH_DRAWN_LANES)
    return;
  const ImVec2 at(lane_x(x, l.node), top + GRAPH_ROW / 2);
  const uint32_t c = ui::gui_color(lane_rgb(l.colour)), mantle = ui::gui_color(graph_pal().mantle);
  if (carries_head(row)) {
    dl->AddCircleFilled(at, 5.5f, mantle, 16);
    dl->AddCircle(at, 4.75f, c, 16, 1.5f);
  } else if (row.parents.size() >= 2) {
    dl->AddCircleFilled(at, 4.5f, mantle, 16);
    dl->AddCircle(at, 4, c, 16, 1);
    dl->AddCircleFilled(at, 1.75f, c, 8);
  } else {
    dl->AddCircleFilled(at, 3.5f, c, 12);
  }
}

struct Badge_Look {
  uint32_t glyph;
  uint32_t fill;
};

// HEAD and local branches take the colour of the commit's node, which ties the badge to its lane;
// remotes and tags have fixed colours. `fill` is a palette colour that still has to go through
// gui_color.
Badge_Look badge_look(git::Ref_Kind kind, uint8_t node_colour) {
  switch (kind) {
  case git::Ref_Kind::Head:
  case git::Ref_Kind::Head_Branch: return {GLYPH_HEAD, lane_rgb(node_colour)};
  case git::Ref_Kind::Remote: return {GLYPH_REMOTE, graph_pal().mauve};
  case git::Ref_Kind::Tag: return {GLYPH_TAG, graph_pal().overlay1};
  case git::Ref_Kind::Branch: break;
  }
  return {GLYPH_BRANCH, lane_rgb(node_colour)};
}

}

// The decorations as badges from the right edge leftwards, HEAD's first; answers the left edge of
// the leftmost badge.
float draw_ref_badges(App_Window *w, ImDrawList *dl, const git::History_Row &row, uint8_t node_colour, float right,
                      float top) {
  // A copy, because the order is changed below and the row belongs to the graph.
  std::vector<git::Ref> refs = row.refs;
  auto head = std::find_if(refs.begin(), refs.end(), [](const git::Ref &r) {
    return r.kind == git::Ref_Kind::Head || r.kind == git::Ref_Kind::Head_Branch;
  });
  // Rotating moves HEAD's ref to the front and keeps the order of the rest: A, B, HEAD, C becomes
  // HEAD, A, B, C. Without a HEAD ref the first one stays in front and is the one drawn with its
  // name.
  if (head != refs.end())
    std::rotate(refs.begin(), head, head + 1);
  float edge = std::round(right);
  const float y0 = top + 2, y1 = top + GRAPH_ROW - 2, h = y1 - y0;
  const uint32_t ink = ui::gui_color(graph_pal().crust);
  // Counts down, so the last ref sits at the right edge and index 0 ends up leftmost, next to the
  // subject. The test decrements after comparing, which keeps the unsigned index from wrapping at
  // 0.
  for (size_t i = refs.size(); i-- > 0;) {
    const Badge_Look look = badge_look(refs[i].kind, node_colour);
    const std::string glyph = base::utf8_of(look.glyph);
    std::string text = glyph;
    // The height is 22 - 4 = 18, so a badge without a name is 18 wide and, with the gap of 3,
    // takes 21.
    float wide = h;
    if (i == 0) {
      text += ' ';
      text += refs[i].name;
      wide = ui::glyph_text_width(text) + 14;
    }
    const float x0 = edge - wide;
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(edge, y1), ui::gui_color(look.fill), h / 2);
    if (i == 0) {
      ui::draw_glyph_text(dl, x0 + 7, ui::text_top(y0, h), ink, text);
    } else {
      ui::draw_line_glyph(dl, look.glyph, ink, x0 + h / 2, y0 + h / 2, 12);
      glyph_tip(w, refs[i].name, {}, x0, y0, wide, h);
    }
    edge = x0 - 3;
  }
  // Takes back the gap left after the last badge. This is a badge's edge only when the row has
  // refs, which draw_graph checks before calling.
  return edge + 3;
}

namespace {

void draw_graph_header(App_Window *w, ImDrawList *dl, bool hovered, float x, float y, float width) {
  Graph_View &g = graph_of(w);
  float title_end = x + width;
  if (hovered) {
    struct Button {
      uint32_t glyph;
      const char *tip, *command;
    };
    // The null command marks the first button, which is handled here by scrolling; the other four
    // run their command. The loop below relies on these positions: 0 is the scroll and 4 the
    // refresh.
    static constexpr Button BUTTONS[] = {{GLYPH_HEAD, "Go to Current History Item", nullptr},
                                         {GLYPH_FETCH, "Fetch", "git.fetch"},
                                         {GLYPH_PULL, "Pull", "git.pull"},
                                         {GLYPH_PUSH, "Push", "git.push"},
                                         {0xEB37, "Refresh", "git.refresh"}};
    // Five buttons at steps of 22 take 110, which leaves 8 free at the right edge.
    const float first = x + width - 118;
    for (int k = 0; k < 5; k++) {
      const Button &b = BUTTONS[k];
      // The buttons share one label, so the pushed index is what gives each its own ImGui ID.
      ImGui::PushID(k);
      const bool clicked = glyph_hit(w, dl, "##graph-button", b.glyph, b.tip, first + 22 * float(k), y + 1);
      ImGui::PopID();
      if (!clicked)
        continue;
      if (k == 0) {
        float scroll = 0;
        // The scroll is taken over only when a loaded row carries HEAD; otherwise the view stays
        // where it is.
        if (graph_head_scroll(g, scroll))
          g.scroll = scroll;
      } else {
        // The reset also empties the key, so the next graph_load starts from the first page even
        // if the refresh finds the same status.
        if (k == 4)
          graph_reset(g);
        run_command(w, b.command);
      }
    }
    // The chooser: glyph and mode, or the glyph alone when that does not fit.
    const float right = first - 4;
    std::string label = base::utf8_of(GLYPH_BRANCH) + " " + std::string(GRAPH_MODE_NAMES[int(g.mode)]);
    float bw = ui::glyph_text_width(label) + 12;
    // The mode's name is dropped when the chooser would come closer than 22 to the left edge,
    // where the title starts.
    if (right - bw < x + 22) {
      label = base::utf8_of(GLYPH_BRANCH);
      bw = ui::glyph_text_width(label) + 12;
    }
    const float bx = right - bw;
    ImGui::SetCursorScreenPos(ImVec2(bx, y + 1));
    if (ImGui::InvisibleButton("##graph-chooser", ImVec2(bw, 20))) {
      ImGui::OpenPopup("##graph-refs");
      // Each opening lists the branches anew, so the previous listing's job is ended first.
      git::job_destroy(g.branches);
      g.branches = w->git.repo ? git::list_branches(w->git.repo, w->workspace.wake, w->workspace.wake_data) : nullptr;
    }
    // Refers to the item submitted last, so it has to follow the chooser's button directly. The
    // fill goes in before the label, which would otherwise be covered.
    if (ImGui::IsItemHovered())
      dl->AddRectFilled(ImVec2(bx, y + 1), ImVec2(bx + bw, y + 21), ui::gui_color(graph_pal().surface0), 4);
    glyph_tip(w, "Select Branches to Show", {}, bx, y + 1, bw, 20);
    ui::draw_glyph_text(dl, bx + 6, ui::text_top(y + 1, 20), ui::gui_color(graph_pal().lavender), label);
    title_end = bx;
  }
  // The folding button ends where the chooser begins, so a click on the chooser or a button does
  // not fold the section too. The width is kept at 1 or more because ImGui refuses an invisible
  // button of zero size.
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (ImGui::InvisibleButton("##graph-header", ImVec2(std::max(1.0f, title_end - x), GRAPH_HEADER)))
    g.collapsed = !g.collapsed;
  ui::draw_chevron(dl, !g.collapsed, ui::gui_color(graph_pal().text), x + 12, y + 11, 16);
  bold_text(dl, bold_ellipsized("GRAPH", title_end - 8 - (x + 22)), x + 22, y, GRAPH_HEADER);

  // Stands outside the `hovered` block, so the menu is still drawn after the pointer has left the
  // header and its buttons are gone.
  if (begin_popup_at("##graph-refs", x + width - 8, y + GRAPH_HEADER)) {
    if (ImGui::MenuItem("Auto", nullptr, g.mode == Graph_Mode::Auto))
      graph_choose(g, Graph_Mode::Auto);
    if (ImGui::MenuItem("All", nullptr, g.mode == Graph_Mode::All))
      graph_choose(g, Graph_Mode::All);
    ImGui::Separator();
    // The job runs on its own; its state and branches are read only once `done` has been seen with
    // acquire ordering. A listing that failed leaves just Auto and All to choose from.
    if (!g.branches || !g.branches->done.load(std::memory_order_acquire)) {
      ImGui::TextDisabled("Loading\u2026");
    } else if (g.branches->state == git::Job_State::Ok && g.branches->branches) {
      for (const git::Branch &b : *g.branches->branches) {
        const std::string name(b.name);
        const bool chosen = std::find(g.chosen.begin(), g.chosen.end(), name) != g.chosen.end();
        if (ImGui::MenuItem(name.c_str(), nullptr, chosen))
          graph_toggle(g, name);
      }
    }
    ImGui::EndPopup();
  }
}

}

void draw_graph(App_Window *w, ImDrawList *dl, bool hovered, float x, float y, float width, float height) {
  Graph_View &g = graph_of(w);
  draw_graph_header(w, dl, hovered, x, y, width);
  const float top = y + GRAPH_HEADER, area_h = std::max(0.0f, height - GRAPH_HEADER);
  // Comes before anything reads `rows`, since it may empty or extend them. It runs while the
  // section is folded too.
  graph_load(w, area_h);
  g.area[0] = x;
  g.area[1] = top;
  g.area[2] = width;
  g.area[3] = g.collapsed ? 0 : area_h;
  if (g.collapsed || area_h < 1) {
    // Forgetting the row makes the next hover count as a change, which ends any card job left from
    // before and restarts the wait.
    g.hovered = -1;
    return;
  }
  const ImGuiIO &io = ImGui::GetIO();
  const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && io.MousePos.x >= x &&
                    io.MousePos.x < x + width && io.MousePos.y >= top && io.MousePos.y < top + area_h;
  if (over && io.MouseWheel != 0)
    g.scroll -= io.MouseWheel * 3 * GRAPH_ROW;
  // Runs every frame, so it also corrects a scroll left too large by a reset or a resize. With 50
  // rows and an area of 300 the limit is 1100 - 300 = 800; rows that all fit give 0, which keeps
  // the upper bound from falling below the lower one.
  g.scroll = std::clamp(g.scroll, 0.0f, std::max(float(g.rows.size()) * GRAPH_ROW - area_h, 0.0f));
  dl->PushClipRect(ImVec2(x, top), ImVec2(x + width, top + area_h), true);
  if (g.rows.empty()) {
    ui::text_at(dl, x + 16, top + 6, graph_pal().overlay1, graph_empty_text(g, w->git.status));
  }
  int64_t hovered_row = -1;
  if (over) {
    // With a scroll of 30 and the pointer 20 below the top, 50 / 22 gives row 2. Below the last
    // row there is none.
    const int64_t r = int64_t(std::floor((io.MousePos.y - top + g.scroll) / GRAPH_ROW));
    if (r >= 0 && r < int64_t(g.rows.size()))
      hovered_row = r;
  }
  const int64_t first = int64_t(std::floor(g.scroll / GRAPH_ROW));
  // The 2 extra cover the rows cut by the top and bottom edges: an area of 100 scrolled by 30
  // gives first 1 and last 7, so rows 1 to 6 are drawn.
  const int64_t last = std::min<int64_t>(int64_t(g.rows.size()), first + int64_t(std::floor(area_h / GRAPH_ROW)) + 2);
  const float right = x + width;
  ImFont *bold = platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : ImGui::GetFont();
  for (int64_t r = std::max<int64_t>(first, 0); r < last; r++) {
    const git::History_Row &row = g.rows[size_t(r)];
    const Row_Layout &l = g.layout.layouts[size_t(r)];
    const float ry = std::round(top + GRAPH_ROW * float(r) - g.scroll);
    if (r == hovered_row)
      dl->AddRectFilled(ImVec2(x, ry), ImVec2(right, ry + GRAPH_ROW), ui::gui_color(graph_pal().surface0, 96 / 255.0f));
    // All rows share one segment array; `first` and `count` mark this row's part of it.
    for (int32_t i = 0; i < l.count; i++) draw_segment(dl, g.layout.segments[size_t(l.first + i)], l, x, ry);
    draw_node(dl, row, l, x, ry);
    float text_end = right - 8;
    if (!row.refs.empty())
      text_end = draw_ref_badges(w, dl, row, l.colour, right - 8, ry) - 6;
    const float tx = lane_x(x, graph_text_lanes(g.layout, size_t(r)));
    const bool head = carries_head(row);
    // A font is pushed for every row, bold or not, so that the pop below always has its match;
    // size 0 keeps the current size.
    ImGui::PushFont(head ? bold : ImGui::GetFont(), 0.0f);
    const std::string subject = ui::ellipsize(row.subject, std::max(0.0f, text_end - tx));
    const float ty = ui::text_top(ry, GRAPH_ROW);
    ui::text_at(dl, tx, ty, graph_pal().text, subject);
    // Measured before the pop, while the font the subject was drawn in is still current; the
    // author's position depends on it.
    const float subject_w = ui::text_width(subject);
    ImGui::PopFont();
    // An equal length is taken to mean the subject was not shortened. Only then is there room to
    // try the author, itself cut to what is left before the badges.
    if (subject.size() == row.subject.size()) {
      const float ax = tx + subject_w + 8;
      const std::string author = ui::ellipsize(row.author, std::max(0.0f, text_end - ax));
      ui::text_at(dl, ax, ty, graph_pal().overlay1, author);
    }
  }
  dl->PopClipRect();

  // The row under the pointer: a click opens its commit (kept on a double click).
  if (hovered_row != g.hovered) {
    // The job loaded the previous row's commit, so it has to go before the card is drawn for the
    // new row, and the wait starts again.
    git::job_destroy(g.card_job);
    g.card_job = nullptr;
    g.hovered = hovered_row;
    g.hover_start = platform::now_ns();
  }
  // The commit card: the commit loads once the row has been hovered for a while.
  if (hovered_row >= 0) {
    const git::History_Row &row = g.rows[size_t(hovered_row)];
    if (!g.card_job && w->git.repo) {
      // Until 0.2 s have passed another frame is asked for, so the wait is checked again even if
      // the pointer rests. Once the job exists the outer test keeps it from being started every
      // frame.
      if (platform::now_ns() - g.hover_start < GRAPH_CARD_LOAD_NS) {
        if (w->platform)
          w->platform->wants_frame = true;
      } else {
        g.card_job = git::commit_start(w->git.repo, row.hash, nullptr, w->workspace.wake, w->workspace.wake_data);
      }
    }
    const float ry = std::round(top + GRAPH_ROW * float(hovered_row) - g.scroll);
    commit_card_hover(w, row.hash, g.card_job ? g.card_job->params.commit : nullptr, 1, x, ry, right, ry + GRAPH_ROW);
  }
  if (hovered_row >= 0 && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    // The second press of a double click also counts as a click, so the commit is opened twice:
    // first as a preview, then with false to keep it.
    open_commit_in(w->workspace, w->workspace.active, g.rows[size_t(hovered_row)].hash,
                   !ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left));
    w->focus = Focus::Editor;
  }
}

}
