// The Output tab of the bottom panel: the message logs of the window's language servers, one line
// per entry, in batches copied from the clients' logs (so drawing needs no lock), newest last.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "lsp/log.h"

namespace ui {

struct Lsp_Output_Batch {
  std::string_view server;
  std::span<const lsp::Log_Entry> entries;
};

// One entry as the tab shows it: notes, server messages and standard error by their text, a reply
// as "→ METHOD #ID  N.N ms" (then its error), a notification sent as "→ METHOD", a message
// received as "← METHOD".
std::string lsp_log_line(const lsp::Log_Entry &entry);

// The whole line: "HH:MM:SS [SERVER] TEXT" with the entry's time of day in UTC.
std::string lsp_output_line(std::string_view server, const lsp::Log_Entry &entry);
// Its colour (0xRRGGBB): errors red, standard error peach, messages received dimmer than the rest.
uint32_t lsp_output_colour(const lsp::Log_Entry &entry);

// Draws the tab's body into the current window (a child region "##lsp-output" of the given
// size). `scroll`: entries came since the tab last drew; the view follows them when it was at
// the end.
void draw_lsp_output(std::span<const Lsp_Output_Batch> batches, bool &scroll, float width, float height);

}
