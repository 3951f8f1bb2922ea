/*
 * Draws the floating commit card and the delayed tooltips of icon buttons. An anchor's hover call
 * names the commit, stores the anchor's rectangle and copies the details once they are ready; the
 * frame call, which has to come later in the same frame, uses up that request and decides whether
 * to wait, draw or reset. The card's state lives in the window, and the rectangle drawn in one
 * frame decides in the next whether the pointer still holds the card open. The remaining functions
 * turn a commit's URL, time and counts into the card's texts.
 */
#include "app/git/commit_card.h"

#include <imgui.h>
#include <imgui_internal.h>  // the card window's last size and its draw list

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "base/utf8.h"
#include "git/commit.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "ui/format.h"
#include "ui/glyphs.h"
#include "ui/widgets.h"

namespace app {

// Rest is measured per rectangle corner and frame number, so the caller has to call this in every
// frame and with a steady position; a button that moves, as in a scrolled list, starts its delay
// again.
void glyph_tip(App_Window *w, std::string_view text, std::string_view command, float x, float y, float width,
               float height) {
  // The flags let the tip show while an item is held active and when the pointer is over a child
  // window of the current one.
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows))
    return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  if (m.x < x || m.x >= x + width || m.y < y || m.y >= y + height)
    return;
  // One resting place for the whole program: the same button hovered in consecutive frames
  // continues the rest, anything else starts it again.
  static struct {
    // Frame -2 is neither the current nor the previous frame number even at count 0, so the first
    // hover starts a new rest.
    float x = -1, y = -1;
    double since = 0;
    int frame = -2;
  } rest;
  const int frame = ImGui::GetFrameCount();
  if (rest.x != x || rest.y != y || (rest.frame != frame - 1 && rest.frame != frame)) {
    rest.x = x;
    rest.y = y;
    rest.since = ImGui::GetTime();
  }
  rest.frame = frame;
  // A resting pointer brings no input, so another frame is asked for; without it the delay could
  // run out with nothing drawn.
  if (w->platform)
    w->platform->wants_frame = true;
  if (ImGui::GetTime() - rest.since < double(ImGui::GetStyle().HoverDelayNormal))
    return;
  ui::tooltip(command.empty() ? text : command_tip(w, text, command), x, y, x + width, y + height);
}

}

namespace app {

namespace {

constexpr uint32_t GLYPH_ACCOUNT = 0xEB99, GLYPH_CLOCK = 0xEA82, GLYPH_COPY = 0xEBCC, GLYPH_HOST = 0xEA84;
constexpr float CARD_WRAP = 520, CARD_GAP = 11, CARD_MARGIN = 4;

const theme::Palette &card_pal() { return ui::look().palette; }

// The casts matter: std::isspace is undefined for negative values, which the bytes of non-ASCII
// UTF-8 text are where char is signed.
std::string_view trim_space(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string counted(int64_t n, std::string_view noun) { return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s"); }

// A one-pixel rule across the card below the current line, then two pixels of space.
void card_rule() {
  // The cursor already stands one item spacing below the last line, so half of that is taken back
  // to put the rule into the gap: with a spacing of 6 and the cursor at 100, the rule lies at 98.
  ImGuiWindow *win = ImGui::GetCurrentWindow();
  const float y = std::round(ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y / 2) + 1;
  win->DrawList->AddLine(ImVec2(win->Pos.x + 1, y), ImVec2(win->Pos.x + win->Size.x - 1, y),
                         ui::gui_color(card_pal().surface1));
  ImGui::Dummy(ImVec2(0, 2));
}

// A line glyph taking one font size on the current line.
void card_glyph(uint32_t code, uint32_t rgb) {
  // The position is taken before Dummy moves the cursor on; Dummy reserves the space, and the
  // glyph is then painted centred in it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float size = ImGui::GetFontSize();
  ImGui::Dummy(ImVec2(size, ImGui::GetTextLineHeight()));
  ui::draw_line_glyph(ImGui::GetWindowDrawList(), code, ui::gui_color(rgb), at.x + size / 2,
                      at.y + ImGui::GetTextLineHeight() / 2, size);
}

}

std::string commit_web_link(std::string_view url, std::string_view hash) {
  if (hash.empty())
    return {};
  size_t at = 0;
  for (;;) {
    at = url.find(CODE_HOST, at);
    if (at == std::string_view::npos)
      return {};
    const size_t after = at + CODE_HOST.size();
    // The host counts only with ':' or '/' right after it, the scp and https forms. A longer host
    // name that merely begins the same is passed over and the search goes on behind it.
    if (after < url.size() && (url[after] == ':' || url[after] == '/')) {
      at = after + 1;
      break;
    }
    at = after;
  }
  // Slashes go before the suffix, so "own/tool.git/" also ends as "own/tool". A third path part,
  // as in "own/tool/x", gives no link.
  std::string_view path = url.substr(at);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.ends_with(".git"))
    path.remove_suffix(4);
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos)
    return {};
  const std::string_view owner = path.substr(0, slash), repo = path.substr(slash + 1);
  if (owner.empty() || repo.empty() || repo.find('/') != std::string_view::npos)
    return {};
  return fmt::format("https://{}/{}/{}/commit/{}", CODE_HOST, owner, repo, hash);
}

std::string card_date(int64_t unix_seconds) {
  static constexpr const char *MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
  const time_t t = time_t(unix_seconds);
  struct tm local;
  // The month is checked because it indexes MONTHS.
  if (!localtime_r(&t, &local) || local.tm_mon < 0 || local.tm_mon > 11)
    return {};
  // Hours 0 and 12 both leave a remainder of 0 and show as 12, told apart by AM and PM; 13 shows
  // as 1 PM.
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  return fmt::format("{} {}, {} at {}:{:02} {}", MONTHS[local.tm_mon], local.tm_mday, local.tm_year + 1900, hour,
                     local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
}

std::string card_files_text(int64_t files) { return counted(files, "file") + " changed, "; }
std::string card_insertions_text(int64_t n) { return counted(n, "insertion") + "(+)"; }
std::string card_deletions_text(int64_t n) { return counted(n, "deletion") + "(-)"; }

Commit_Card &commit_card_of(App_Window *w) {
  if (!w->card)
    w->card = new Commit_Card;
  return *w->card;
}

void commit_card_destroy(App_Window *w) {
  delete w->card;
  w->card = nullptr;
}

// Assigning a fresh card also zeroes `rect`, so the pointer no longer counts as being on a card
// that is gone.
void commit_card_reset(Commit_Card &card) { card = Commit_Card{}; }

void commit_card_hover(App_Window *w, std::string_view key, const git::Commit *commit, int side, float x0, float y0,
                       float x1, float y1) {
  Commit_Card &c = commit_card_of(w);
  if (c.key != key) {
    commit_card_reset(c);
    c.key = std::string(key);
    c.since = platform::now_ns();
  }
  c.requested = true;
  c.anchor[0] = x0, c.anchor[1] = y0, c.anchor[2] = x1, c.anchor[3] = y1;
  c.side = side;
  // A filled hash means the details are already copied; going on would add the files' counts to
  // the sums again in every frame. `ready` is loaded with acquire before the commit's other fields
  // are read.
  if (!c.hash.empty() || !commit || !commit->ready.load(std::memory_order_acquire))
    return;
  // The texts are copied, so the card can outlive the commit it was filled from while the pointer
  // stays on it.
  c.hash = std::string(commit->hash);
  c.author = std::string(commit->author);
  c.message = std::string(commit->message);
  c.time = commit->time;
  c.files = int64_t(commit->files.size());
  // A binary file counts in `files` but adds no lines to the sums.
  for (const git::Commit_File &f : commit->files)
    if (!f.binary) {
      c.insertions += f.added;
      c.deletions += f.deleted;
    }
  c.link = commit_web_link(commit->url, commit->hash);
}

// The invisible button takes the space and the click, and the text is painted over it through the
// draw list. Painting submits no item, so the hover test below, and a caller asking for the last
// item's rectangle, still refer to the button. Its width is at least 1 because ImGui rejects a
// button of zero size.
bool card_link(std::string_view text) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size(ui::glyph_text_width(text), ImGui::GetTextLineHeight());
  ImGui::PushID(text.data(), text.data() + text.size());
  const bool clicked = ImGui::InvisibleButton("##card-link", ImVec2(std::max(size.x, 1.0f), size.y));
  ImGui::PopID();
  const uint32_t blue = ui::gui_color(card_pal().blue);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ui::draw_glyph_text(dl, at.x, at.y, blue, text);
  if (ImGui::IsItemHovered()) {
    dl->AddLine(ImVec2(at.x, at.y + size.y - 0.5f), ImVec2(at.x + size.x, at.y + size.y - 0.5f), blue, 1);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked;
}

// The request is cleared here and has to be renewed by the anchor in the next frame. With neither
// a request nor the pointer on the card, the state is reset, so a later hover waits the full delay
// again.
void commit_card_frame(App_Window *w) {
  if (!w->card)
    return;
  Commit_Card &c = *w->card;
  const ImVec2 m = ImGui::GetIO().MousePos;
  const bool on_card =
      (c.rect[2] > c.rect[0]) && m.x >= c.rect[0] && m.x < c.rect[2] && m.y >= c.rect[1] && m.y < c.rect[3];
  if (!c.requested && !on_card) {
    if (!c.key.empty())
      commit_card_reset(c);
    return;
  }
  c.requested = false;
  // While the delay runs or the details are missing, frames are kept coming so the card can appear
  // without the pointer moving.
  if (platform::now_ns() - c.since < CARD_DELAY_NS || c.hash.empty()) {
    if (w->platform)
      w->platform->wants_frame = true;
    return;
  }
  // The card's size is the one drawn last frame.
  ImVec2 size(0, 0);
  if (ImGuiWindow *last = ImGui::FindWindowByName("##commit-card"))
    size = last->Size;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float ax0 = c.anchor[0], ay0 = c.anchor[1], ax1 = c.anchor[2], ay1 = c.anchor[3];
  ImVec2 pos;
  if (c.side == 0) {
    // The card is moved left where it would leave the display: 540 wide on a display of 1000 with
    // the anchor at 700, it starts at 456. The outer max wins on a display too narrow for it,
    // keeping the left margin.
    pos.x = std::max(CARD_MARGIN, std::min(ax0, display.x - size.x - CARD_MARGIN));
    pos.y = ay1 + CARD_GAP;
  } else {
    pos.x = ax1 + CARD_GAP;
    const float centre = (ay0 + ay1) / 2 - size.y / 2;
    pos.y = std::max(CARD_MARGIN, std::min(centre, display.y - size.y - CARD_MARGIN));
  }
  ImGui::SetNextWindowPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
  const bool open = ImGui::Begin("##commit-card", nullptr, FLAGS);
  // The styles are popped before the early return below, so both paths leave the style stack
  // balanced.
  ImGui::PopStyleVar(3);
  if (!open) {
    ImGui::End();
    return;
  }
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // The bubble needs the window's size but belongs under the content. Content is therefore painted
  // into channel 1 first, the bubble into channel 0 afterwards, and the merge puts channel 0
  // below.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CARD_WRAP);
  const theme::Palette &p = card_pal();
  card_glyph(GLYPH_ACCOUNT, p.text);
  ImGui::SameLine(0, 5);
  ImGui::PushFont(platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : ImGui::GetFont(), 0.0f);
  ImGui::TextColored(ImColor(ui::gui_color(p.mauve)), "%s", c.author.c_str());
  ImGui::PopFont();
  ImGui::SameLine(0, 0);
  ImGui::TextUnformatted(",");
  ImGui::SameLine(0, 8);
  card_glyph(GLYPH_CLOCK, p.text);
  ImGui::SameLine(0, 5);
  // A commit dated ahead of this machine's clock counts as age 0 instead of a negative one.
  const int64_t age = std::max<int64_t>(0, int64_t(std::time(nullptr)) - c.time);
  const std::string when = fmt::format("{} ({})", ui::relative_time(age), card_date(c.time));
  ImGui::TextUnformatted(when.c_str());
  const size_t newline = c.message.find('\n');
  const std::string first = c.message.substr(0, newline);
  // The message goes through "%s" so that a percent sign in it is not taken for a format. Without
  // a newline, `first` is the whole message.
  ImGui::TextWrapped("%s", first.c_str());
  if (newline != std::string::npos) {
    // This part begins with the newline itself; trimming removes it along with the blank line that
    // usually follows a subject.
    const std::string rest(trim_space(std::string_view(c.message).substr(newline)));
    if (!rest.empty())
      ImGui::TextWrapped("%s", rest.c_str());
  }
  card_rule();
  ImGui::TextUnformatted(card_files_text(c.files).c_str());
  ImGui::SameLine(0, 0);
  ImGui::TextColored(ImColor(ui::gui_color(p.green)), "%s", card_insertions_text(c.insertions).c_str());
  ImGui::SameLine(0, 0);
  ImGui::TextUnformatted(", ");
  ImGui::SameLine(0, 0);
  ImGui::TextColored(ImColor(ui::gui_color(p.red)), "%s", card_deletions_text(c.deletions).c_str());
  card_rule();
  // Seven characters are shown, but a click copies the whole hash.
  const std::string copy = base::utf8_of(GLYPH_COPY) + " " + c.hash.substr(0, 7);
  if (card_link(copy) && w->platform)
    platform::clipboard_set(w->platform, c.hash);
  {
    // These rectangles belong to the last item submitted, so this block has to stay directly
    // behind the copy link.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    glyph_tip(w, "Copy Commit Hash", {}, a.x, a.y, b.x - a.x, b.y - a.y);
  }
  if (!c.link.empty()) {
    ImGui::SameLine(0, 16);
    if (card_link(base::utf8_of(GLYPH_HOST) + " Open on GitHub"))
      platform::open_url(c.link);
  }
  ImGui::PopTextWrapPos();
  // The bubble behind the content, pointing at the anchor.
  dl->ChannelsSetCurrent(0);
  ImGuiWindow *win = ImGui::GetCurrentWindow();
  const float x0 = win->Pos.x, y0 = win->Pos.y, x1 = x0 + win->Size.x, y1 = y0 + win->Size.y;
  ui::draw_bubble(dl, c.side == 0 ? 0 : 2, x0, y0, x1, y1, c.side == 0 ? (ax0 + ax1) / 2 : (ay0 + ay1) / 2, 1);
  dl->ChannelsMerge();
  // The side facing the anchor is stretched to the anchor's edge, so the pointer can cross the gap
  // of 11 pixels without the card closing.
  c.rect[0] = c.side == 1 ? ax1 : x0;
  c.rect[1] = c.side == 0 ? ay1 : y0;
  c.rect[2] = x1;
  c.rect[3] = y1;
  ImGui::End();
}

}
