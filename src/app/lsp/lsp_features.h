// The per-frame language features that ask a server and show its answer: hover (the pointer at
// rest over a word, or the command at the caret), signature help while a call is typed, the wait
// for a formatting answer (and the save that follows it), each document's symbols with the
// caret's breadcrumb, and the workspace-symbol search of quick open. Each keeps one record in the
// window's language state and at most one request in flight; the frame looks for its answer,
// acts on it, asks again after the feature's delay and draws its box. Main thread only; nothing
// is computed while a feature is idle.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lsp/client.h"
#include "lsp/dispatch.h"
#include "lsp/symbols.h"
#include "ui/markdown_preview.h"

namespace app {

struct App_Window;
struct Document;
struct Tab;
struct Quick_Rows;

// A pointer resting this long over a word asks for its hover.
constexpr int64_t HOVER_REST_NS = 350'000'000;
// Document symbols are asked again this long after the first change seen.
constexpr int64_t SYMBOLS_DELAY_NS = 300'000'000;
// A save waiting for formatting gives up after this long.
constexpr int64_t FORMAT_WAIT_NS = 1'500'000'000;
constexpr int64_t WORKSPACE_SYMBOL_ROWS = 100;

// The features' clock (the platform's by default); tests put their own in.
extern int64_t (*features_clock)();

struct Hover_State {
  Tab *tab = nullptr;
  lsp::Client *client = nullptr;
  lsp::Request_Id request = 0;
  lsp::Response *reply = nullptr;        // the shown Hover; owned
  int64_t offset = -1;                   // asked for; -1 when idle
  int64_t word_start = 0, word_end = 0;  // the pointer keeps the hover inside this range
  float last_x = -1, last_y = -1;
  int64_t rest_start = 0;  // when the pointer last moved; 0 while no rest is timed
  bool from_keyboard = false;
  ui::Info_Box box;  // outlives the other fields
};

struct Signature_State {
  Tab *tab = nullptr;
  lsp::Client *client = nullptr;
  lsp::Request_Id request = 0;
  lsp::Response *response = nullptr;  // the shown Signature_Help; owned
  uint64_t version = 0;               // the buffer's when the request was sent
  ui::Info_Box info_box;
};

struct Format_State {
  Tab *tab = nullptr;
  lsp::Client *client = nullptr;
  lsp::Request_Id request = 0;
  bool save_after = false;
  int64_t sent = 0;
};

struct Doc_Symbols_Entry {
  lsp::Response *reply = nullptr;  // holding Document_Symbols; owned
  lsp::Request_Id request = 0;
  uint64_t reply_version = 0, request_version = 0;
  int64_t change_seen = 0;
};

struct Workspace_Symbol_Search {
  lsp::Client *client = nullptr;
  lsp::Request_Id request = 0;
  std::string query;                  // last sent
  std::string answered;               // the query of `response`
  lsp::Response *response = nullptr;  // owned
};

struct Lsp_Features {
  Hover_State hover;
  Signature_State signature;
  Format_State format;
  std::unordered_map<const Document *, Doc_Symbols_Entry> symbols;
  Workspace_Symbol_Search workspace_symbols;
};

// One element of the caret's breadcrumb.
struct Caret_Symbol {
  std::string_view name;  // borrowed from the reply
  uint16_t icon = 0;
  uint32_t colour = 0;  // packed, opaque
};

// The features of one frame, after the clients were drained: completion, signature help, hover,
// the formatting answer and the active tab's document symbols.
void lsp_features_frame(App_Window *window);
// "editor.action.showHover", "editor.action.formatDocument", "editor.action.formatSelection".
void register_feature_commands();
// Every request cancelled, every answer and box freed.
void lsp_features_destroy(App_Window *window);
// A tab or a document is about to be freed.
void features_tab_freed(App_Window *window, Tab *tab);
void features_document_freed(App_Window *window, const Document *doc);

void hover_request(App_Window *window, Tab *tab, int64_t offset, bool from_keyboard);
void hover_close(App_Window *window);
void hover_frame(App_Window *window);

// Trigger kind 1 invoked, 2 a trigger character, 3 a change of the text. Returns the request's
// id, 0 when none was sent.
enum class Signature_Trigger : uint8_t { Invoked = 1, Trigger_Character = 2, Content_Change = 3 };
lsp::Request_Id signature_request(App_Window *window, Tab *tab, Signature_Trigger kind,
                                  std::string_view trigger_character, bool retrigger);
void signature_close(App_Window *window);
void signature_frame(App_Window *window);

// Whether a request was sent; then the wait is recorded (the previous one cancelled).
bool format_request(App_Window *window, Tab *tab, bool selection_only, bool save_after);
void format_frame(App_Window *window);

void symbols_frame(App_Window *window);
// The shown symbols of the tab's document (top level, children inside); empty without them. Owned
// by the answer: not to be kept across frames.
std::span<const lsp::Document_Symbol> lsp_document_symbols(App_Window *window, Tab *tab);
// The symbols that hold the primary caret, outermost first.
std::vector<Caret_Symbol> caret_symbols(App_Window *window, Tab *tab);

// The icon and colour of a symbol kind.
struct Symbol_Look {
  uint16_t icon;
  uint32_t colour;  // packed
};
Symbol_Look symbol_look(lsp::Symbol_Kind kind);

// The quick-open rows of document symbols matching the query, each followed by its descendants'
// rows (with its name as their detail); one target offset per row, the start of the name.
void lsp_symbol_rows(App_Window *window, Tab *tab, std::span<const lsp::Document_Symbol> symbols,
                     std::string_view query, Quick_Rows &out);

// Quick open's "#" mode is `workspace_symbol_rows` (quick_rows.h): the one workspace-symbol
// request managed, then the rows of the last answer (at most 100). A chosen row opens its file at
// the symbol's position. `by` is the client whose answer named the place (see `lsp_reached`).
void goto_location_path(App_Window *window, std::string_view path, lsp::Position position, lsp::Encoding encoding,
                        const lsp::Client *by);
// The text shown where a workspace symbol lies: its path relative to the folder, else its name.
std::string symbol_location_text(std::string_view folder, std::string_view path);

}
