// Completion in a window: started from typed characters, trigger characters or the command, the
// server's items filtered and ranked against the word typed so far each time the document
// changes, the popup list with its documentation box, and accepting a row: its text, edits and
// snippet put in as one step, after which snippet mode walks the snippet's stops with Tab while
// they follow the typing. One completion and one snippet mode at a time per window; all of it on
// the main thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/client.h"
#include "lsp/edits.h"
#include "lsp/parse.h"
#include "lsp/requests.h"
#include "lsp/snippet.h"
#include "text/edits.h"
#include "ui/markdown_preview.h"

namespace text {
struct Node;
}

namespace app {

struct App_Window;
struct Tab;

// One row of the popup.
struct Shown_Item {
  int64_t index = 0;     // into the list's items
  int32_t score = 0;     // the sum of the query terms' scores
  std::string_view key;  // the item's sort text, else its label; points into the reply
};

struct Completion_State {
  Tab *tab = nullptr;  // none: closed
  lsp::Client *client = nullptr;
  lsp::Request_Id request = 0;        // the outstanding completion request
  lsp::Response *response = nullptr;  // whose Completion_List is shown; owned
  int64_t word_start = 0;             // where the completed word starts
  std::string request_query;          // start to caret when the last request was sent
  std::vector<Shown_Item> rows;
  int64_t filter_version = -1;  // the buffer version the rows were made for; -1 forces a filtering
  int64_t selected = 0;
  int64_t first_visible = 0;
  ui::Info_Box documentation;
  lsp::Request_Id resolve_request = 0;  // the outstanding "completionItem/resolve" request
  int64_t resolving_index = -1;         // the item that request asks about
  lsp::Response *resolved = nullptr;    // the last resolve reply that arrived; owned
  int64_t resolved_index = -1;          // the item that reply answers
  int64_t request_time = 0;             // raw monotonic ns when completion started
  // From the request to the first frame that drew the popup; only the window's first completion
  // sets it (closing keeps it).
  int64_t first_draw_latency = 0;
};

// Tab stops of an accepted snippet, followed through the document's changes by a buffer listener
// whose data is this record (so the record stays in place while the mode lasts).
struct Snippet_Mode {
  Tab *tab = nullptr;                  // none: not in snippet mode
  std::vector<lsp::Snip_Range> stops;  // document offsets, in walking order
  int64_t current = 0;
};

constexpr int COMPLETION_VISIBLE_ROWS = 12;
constexpr int COMPLETION_PAGE_ROWS = 11;

// The identifier around an offset, within its line: `_`, ASCII letters and digits and every byte
// of 0x80 and above. May be empty (start = end = offset).
struct Word_Range {
  int64_t start = 0, end = 0;
};
Word_Range word_at(const text::Node *root, int64_t offset);
bool identifier_byte(uint8_t byte);

// After a character was typed into the tab's editor.
void lsp_on_typed(App_Window *window, Tab *tab, uint32_t code_point);
void completion_start(App_Window *window, Tab *tab, lsp::Completion_Trigger trigger,
                      std::string_view trigger_character = {});
// Once a frame, after the clients were drained: the checks that keep completion open, the reply,
// the filtering, a new request for an incomplete list, and the popup.
void completion_frame(App_Window *window);
// The rows of the items that match every term of the query, best first, and the selection.
void completion_filter(Completion_State &state, std::span<const lsp::Completion_Item> items, std::string_view query);
// Whether row a goes before row b: higher score, then smaller key (bytewise), then server order.
bool row_before(const Shown_Item &a, const Shown_Item &b);
void draw_completion_popup(App_Window *window, Completion_State &state, std::span<const lsp::Completion_Item> items);
// The selection clamped to the rows and kept inside the window of visible rows.
void completion_scroll(Completion_State &state);
// Where the popup goes for the word's screen position (x, and the top of its row) on a display.
struct Popup_Box {
  float x = 0, y = 0, width = 0, height = 0;
};
Popup_Box completion_geometry(float start_x, float top, float row_height, int64_t rows, float display_width,
                              float display_height);
// The documentation box: right of the popup, else left of it, else under it.
struct Docs_Place {
  float x = 0, y = 0;
};
Docs_Place docs_position(const Popup_Box &popup, float docs_width, float display_width);
void completion_close(App_Window *window);
// The shown list's items, empty when none.
std::span<const lsp::Completion_Item> completion_items(const Completion_State &state);
// The item acceptance and the documentation use: the resolved one when it belongs to the row.
const lsp::Completion_Item *completion_item(const Completion_State &state, int64_t row);

// Accepting a row, planned on the text before it.
struct Acceptance {
  std::vector<std::string> texts;        // the replacements' texts
  std::vector<text::Replacement> edits;  // sorted; their texts point into `texts`
  int64_t base = 0;                      // where the main text starts after the edits
  int64_t main_length = 0;
  bool snippet = false;
  std::vector<lsp::Snippet_Stop> stops;  // offsets in the main text
};
Acceptance plan_acceptance(const lsp::Completion_Item &item, const text::Node *root, int64_t caret, int64_t word_start,
                           lsp::Encoding encoding);
void completion_accept(App_Window *window);

// Moves the stops through one committed batch (the buffer listener's procedure; data is the
// record).
void snippet_on_change(void *data, std::span<const text::Change> changes);
void snippet_end(App_Window *window);
// One offset of a stop through one change: before it unchanged, after it moved, inside it to the
// change's start. An empty stop at an insertion grows.
void snippet_move_stop(lsp::Snip_Range &stop, const text::Change &change);

// The window forgets a tab that is freed or rebound.
void completion_tab_freed(App_Window *window, Tab *tab);

}
