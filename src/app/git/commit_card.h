// The commit card: a floating card with one commit's author, age and date, message, change counts,
// a link that copies the hash and, for repositories on the supported code host, a link to the
// commit's web page. An anchor (a graph row, a commit tab's header) asks for it each frame while
// the pointer rests on it; the window's frame shows it 400 ms after the hover began, once the
// commit's details arrived, and keeps it while the pointer is on the anchor or the card. Also the
// delayed tooltip of the views' icon buttons. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace git {
struct Commit;
}

namespace app {

struct App_Window;

// The host whose remotes get a web link, and where the link goes.
inline constexpr std::string_view CODE_HOST = "github.com";
// The card shows this long after its anchor was first hovered.
inline constexpr int64_t CARD_DELAY_NS = 400'000'000;

struct Commit_Card {
  std::string key;    // what is hovered (a graph row's commit, a commit tab); empty when no card
  int64_t since = 0;  // monotonic ns when the key was first hovered
  bool requested = false;
  float anchor[4] = {};  // x0, y0, x1, y1
  int side = 0;          // 0 below the anchor, 1 right of it
  float rect[4] = {};    // the card as last drawn, reaching back to the anchor; all 0 before
  std::string hash, author, message, link;
  int64_t time = 0;  // author time, seconds since the epoch
  int64_t files = 0, insertions = 0, deletions = 0;
};

// The commit's web page when its remote URL is on the code host in scp or https form with a
// single owner/repository path; empty otherwise.
std::string commit_web_link(std::string_view url, std::string_view hash);
// "%s %d, %d at %d:%02d %s" of the local time: the month's English name, day, year, the hour on a
// 12-hour clock (0 as 12), minutes and AM or PM; empty when the local time cannot be computed.
std::string card_date(int64_t unix_seconds);
// "%d file%s changed, ", "%d insertion%s(+)" and "%d deletion%s(-)", singular for 1.
std::string card_files_text(int64_t files);
std::string card_insertions_text(int64_t insertions);
std::string card_deletions_text(int64_t deletions);

// Called each frame by an anchor under the pointer: a new key replaces the card and restarts its
// delay; the commit's details are copied once its `ready` is set.
void commit_card_hover(App_Window *w, std::string_view key, const git::Commit *commit, int side, float x0, float y0,
                       float x1, float y1);
void commit_card_reset(Commit_Card &card);
// The window's card, made on first use; freed when the window closes.
Commit_Card &commit_card_of(App_Window *w);
void commit_card_destroy(App_Window *w);
// The window's frame, after the sidebar and tabs: shows, keeps or ends the card.
void commit_card_frame(App_Window *w);
// A link text in `blue`, underlined with the hand cursor while hovered; whether it was clicked.
bool card_link(std::string_view text);

// The tooltip of an icon button's rectangle, once the pointer has rested on it for the normal
// hover delay (with the command's key binding when a command id is given).
void glyph_tip(App_Window *w, std::string_view text, std::string_view command, float x, float y, float width,
               float height);

}
