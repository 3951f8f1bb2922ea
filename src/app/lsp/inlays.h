// Inlay hints of the active tab's document: asked for the whole document, again a quarter of a
// second after edits (never while a request is out), moved with the text between answers and
// handed to the editor view sorted by offset. Each document's list lives while the document does,
// so another tab's hints stay with their text until that tab is active again. Main thread only.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "lsp/client.h"
#include "text/edits.h"
#include "ui/view.h"

namespace app {

struct App_Window;
struct Document;

constexpr int64_t INLAY_DELAY_NS = 250'000'000;

// One document's hints, moved through its buffer's batches by a listener whose data is the record.
struct Doc_Inlays {
  App_Window *window = nullptr;
  Document *document = nullptr;
  lsp::Client *client = nullptr;      // the client asked
  std::vector<ui::Inlay_Item> items;  // sorted by offset, equal offsets in the server's order
  lsp::Request_Id request = 0;
  int64_t version = -1;  // the buffer version last asked for; -1 asks at once
  int64_t change_seen = 0;
};

// Once a frame after the clients were drained.
void inlays_frame(App_Window *window);
// A client's capabilities changed or it asked for fresh hints: its documents' hints are asked for
// again.
void inlays_stale(App_Window *window, const lsp::Client *client);
// The buffer listener: hints moved through one committed batch, those inside a replaced range
// dropped.
void inlays_on_change(void *data, std::span<const text::Change> changes);
// The record's listener removed and its request cancelled; the caller drops the map entry.
void inlays_free(Doc_Inlays *record);
void inlays_document_freed(App_Window *window, Document *doc);
// Every record, with the window's language state.
void inlays_destroy(App_Window *window);

}
