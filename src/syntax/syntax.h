// A document's parsing state. The parse worker (worker.cpp) owns the trees it edits and parses: it
// takes the newest snapshot with the edits since its last pass and publishes layer sets (with the
// text they were parsed from) and folds. The main thread adopts them in update and never edits a
// tree: the adopted layers stay in the coordinates of their own text, and the edits made since
// lead from it to the buffer's text (highlights are mapped through them; a consumer that needs a
// tree of the text as it is now asks current_tree). Folds are shifted with every edit. The two
// threads share only the hand-over fields, under `lock`.
#pragma once
#include "syntax/languages.h"
#include "syntax/query.h"

#include "text/buffer.h"
#include "text/edits.h"

#include <tree_sitter/api.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace syntax {

// A foldable range of lines, zero-based, start_line < end_line.
struct Fold {
  int64_t start_line = 0;
  int64_t end_line = 0;
  friend bool operator==(const Fold &, const Fold &) = default;
};

constexpr int64_t LAYER_END = INT64_MAX;

struct Layer {
  Language *lang = nullptr;
  TSTree *tree = nullptr;       // null when the layer's parse failed
  std::vector<TSRange> ranges;  // sorted by start byte; empty for the root layer
  int64_t start = 0;
  int64_t end = LAYER_END;
  int64_t depth = 0;
  bool dirty = false;
  std::vector<Fold> fold_lines;  // only in the worker's copy
  bool refresh_folds = false;
};

// The layers of a set by byte range, made with the set on the worker: their positions sorted by
// start, over which an implicit balanced tree (each range's middle its root) holds in `max_end`
// the largest end of the layers below each node, so that the layers over a range are found
// without looking at the others. Positions without a tree are left out.
struct Layer_Index {
  std::vector<uint32_t> order;
  std::vector<int64_t> max_end;
};
Layer_Index index_layers(std::span<const Layer> layers);
// Into `out` (cleared): the positions, from `first` on, of the layers with a tree that lie over
// [a, b) (start < b and end > a), in the set's order.
void layers_over(std::span<const Layer> layers, const Layer_Index &index, int64_t a, int64_t b, size_t first,
                 std::vector<uint32_t> &out);

struct Logged_Edit {
  TSInputEdit edit;
  uint64_t version;  // buffer version after the batch that made the edit
  bool blank;        // a pure insertion of at most 4096 bytes of spaces, tabs, CR and LF
};

struct Highlight_Span {
  int64_t start;
  int64_t end;       // exclusive
  uint16_t capture;  // id in the capture table
  friend bool operator==(const Highlight_Span &, const Highlight_Span &) = default;
};

// Texts longer than this are not parsed.
constexpr int64_t PARSE_SIZE_LIMIT = 33554432;
// Texts longer than DENSE_PARSE_BYTES whose lines are on average longer than DENSE_LINE_AVERAGE
// (minified code: one line of megabytes) are parsed only up to DENSE_PARSE_BYTES: their syntax
// tree costs some 90 bytes a byte, 870 MB for 10 MB of minified JavaScript.
constexpr int64_t DENSE_PARSE_BYTES = 1048576;
constexpr int64_t DENSE_LINE_AVERAGE = 4096;
// Injections are searched in layers up to this depth.
constexpr int64_t INJECTION_DEPTH_MAX = 3;
constexpr size_t HIGHLIGHT_CACHE_REQUESTS = 256;
// Builds instrumented by the thread or the address sanitizer run the parser and the queries up to
// this many times slower (a megabyte of minified JavaScript: 80 s under the thread sanitizer); the
// time bounds below stretch by it there.
#if defined(__SANITIZE_THREAD__)
constexpr int64_t INSTRUMENTED_SLOWDOWN = 200;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int64_t INSTRUMENTED_SLOWDOWN = 20;
#else
constexpr int64_t INSTRUMENTED_SLOWDOWN = 1;
#endif
// A parse is given up, its text left plain, once it has taken more of its thread's processor time
// than PARSE_TIME_BASE_NS plus PARSE_TIME_PER_BYTE_NS for each byte it reads: real files parse at
// 30 to 2,500 ns a byte, while error recovery over deep nesting goes quadratic (30,000 nested HTML
// elements, 330 KB, took 26 s).
constexpr int64_t PARSE_TIME_BASE_NS = 1000000000;
// An edit cancels a cancellable parse only within its first PARSE_CANCEL_NS of processor time: a
// parse that takes longer (of a long text) runs on to be published, else typing would keep a long
// text's parse from ever finishing; the edits since go into the next one.
constexpr int64_t PARSE_CANCEL_NS = 30000000;
constexpr int64_t PARSE_TIME_PER_BYTE_NS = 10000;
// A parse whose scanner state outgrew its bound (bounded_scanner.h) is taken again over the text
// before the line where it stopped, on try i PARSE_PREFIX_BACK[i] lines further back (the state
// that outgrew it may have grown over the lines before); after the last try the text stays plain.
constexpr int64_t PARSE_PREFIX_BACK[] = {0, 4, 64};
// Highlight patterns start only at nodes up to this depth of a layer's tree: the query's pending
// matches grow with the depth, and each node visited tests them all (a 60 KB line of 10,000 nested
// Markdown images took 53 s to highlight; 40 ms with this bound).
constexpr uint32_t HIGHLIGHT_DEPTH_MAX = 256;
// One highlights() request stops after this much of the main thread's processor time; the range
// is coloured up to where it stopped. It is walked in pieces of HIGHLIGHT_PIECE_BYTES: captures
// come in order of their start only once no pending match can come before them, which over a deep
// tree is near the end of the walk.
constexpr int64_t HIGHLIGHT_TIME_NS = 16000000;
constexpr int64_t HIGHLIGHT_PIECE_BYTES = 4096;
constexpr int64_t BLANK_EDIT_MAX = 4096;

struct Syntax {
  Language *lang;
  text::Buffer *buffer;
  void (*wake)(void *data);
  void *wake_data;
  std::pmr::memory_resource *allocator;

  // Adopted results; main thread only. The layers' trees and ranges are in the coordinates of
  // `layers_root` (retained), the text of version layers_version; `edits` are those made since,
  // in the order they were made.
  std::vector<Layer> layers;
  Layer_Index layer_index;
  text::Node *layers_root = nullptr;
  text::Storage *layers_storage = nullptr;
  std::vector<Fold> folds;
  std::vector<Logged_Edit> edits;
  // The edits since the adoption as maps of offsets, from the adopted text to the buffer's and
  // back; made again once the buffer's version moved (edit_maps).
  text::Offset_Map to_buffer, to_adopted;
  uint64_t maps_version = UINT64_MAX;
  uint64_t maps_generation = 0;
  bool layers_ready = false;
  uint64_t layers_version = 0;
  bool folds_ready = false;
  uint64_t folds_version = 0;
  uint64_t generation = 0;
  TSQueryCursor *cursor = nullptr;
  // Trees of the adopted layers brought up to the buffer's text on the main thread, for a
  // consumer that cannot wait for the worker (null where not parsed yet), each with the count of
  // logged edits applied to it; dropped on adoption.
  TSParser *main_parser = nullptr;
  std::vector<TSTree *> current_trees;
  std::vector<size_t> current_edits;
  uint64_t current_version = 0;
  // The last window_tree, of buffer version window_version over [window_start, window_end).
  TSTree *window = nullptr;
  uint64_t window_version = 0;
  int64_t window_start = 0, window_end = 0;
  int64_t last_edit_row = -1;  // the row where the newest edit's text ends

  // Highlight cache (highlight.cpp); main thread only.
  int64_t cache_version = -1;
  uint64_t cache_generation = 0;
  struct Cached_Request {
    size_t first = 0, last = 0;              // of cache_spans
    size_t plain_first = 0, plain_last = 0;  // of cache_plain
  };
  std::map<std::pair<int64_t, int64_t>, Cached_Request> cache;
  std::vector<Highlight_Span> cache_spans;
  std::vector<std::pair<int64_t, int64_t>> cache_plain;
  std::vector<uint32_t> painted_layers;
  uint64_t layer_visits = 0;  // layers looked at for a piece of highlights or a line's indentation, in all
  std::vector<int16_t> paint_ids;
  std::vector<int32_t> paint_priorities;
  std::vector<Capture_Text> capture_texts;
  int64_t highlight_time_ns = HIGHLIGHT_TIME_NS * INSTRUMENTED_SLOWDOWN;  // tests change it

  // Hand-over fields, under `lock`.
  std::mutex lock;
  std::condition_variable signal;
  std::atomic<bool> quit{false};
  bool snapshot_pending = false;
  text::Node *snapshot_root = nullptr;
  text::Storage *snapshot_storage = nullptr;
  uint64_t snapshot_version = 0;
  std::vector<TSInputEdit> pending_edits;
  bool new_layers_ready = false;
  uint64_t new_layers_version = 0;
  std::vector<Layer> new_layers;
  Layer_Index new_layer_index;            // of new_layers; made on adoption where missing
  text::Node *new_layers_root = nullptr;  // the text they were parsed from, retained
  text::Storage *new_layers_storage = nullptr;
  bool new_folds_ready = false;
  uint64_t new_folds_version = 0;
  std::vector<Fold> new_folds;
  // Adopted sets that a newer one replaced, with their text, for the worker to free: a hundred
  // thousand layers take the thread that frees them tens of milliseconds.
  struct Retired_Set {
    std::vector<Layer> layers;
    text::Node *root = nullptr;
    text::Storage *storage = nullptr;
  };
  std::vector<Retired_Set> retired;
  std::atomic<uint64_t> edit_count{0};
  std::atomic<uint64_t> layer_edits{0};  // the worker's, in all
  // Scales the parse time bound above (tests shorten it); read at the start of every parse.
  std::atomic<double> parse_time_scale{1.0};

  std::thread worker;
};

Syntax *create(Language *lang, text::Buffer *buffer, void (*wake)(void *), void *wake_data,
               std::pmr::memory_resource *allocator = std::pmr::new_delete_resource());
void destroy(Syntax *syntax);
// While held, parse workers wait before their first parse (the grammar's queries are compiled
// then): a program starting up holds them until its first frame is on screen, so that they do
// not take the processor from it. Releasing lets every waiting worker go.
void hold_first_parses(bool held);
// Adopts what the worker published. Once per frame, before consumers read the results.
void update(Syntax *syntax);
// The buffer listener installed by create.
void on_change(void *syntax, std::span<const text::Change> changes);

TSInputEdit input_edit(const text::Change &change);
// The edits of a batch (each in the text the ones before it left) as one: the text from the
// earliest start to the end of what they changed, before the batch, became that from the same
// start to the end after it. Text past it moves by it as by each edit in turn.
TSInputEdit joined_edit(std::span<const TSInputEdit> edits);
void layer_edit(Layer &layer, const TSInputEdit &edit);
void range_edit(TSRange &range, const TSInputEdit &edit);
void shift_folds(std::vector<Fold> &folds, const TSInputEdit &edit);
void layers_destroy(std::vector<Layer> &layers);

// The tree of adopted layer `layer` for the buffer's text as it is now: the adopted tree when no
// edit came after its parse, else one parsed on the main thread from a copy of it (incrementally,
// and kept until the worker's result is adopted). Nil when the layer has no tree or the parse
// fails. Costs a parse: for commands, not for every frame.
TSTree *current_tree(Syntax *syntax, size_t layer);

// A window parse is taken over at most this many bytes.
constexpr int64_t WINDOW_PARSE_MAX = 262144;
// A tree of the root layer's language for the buffer's text as it is now, over a window only: the
// top-level nodes of the adopted root tree around [from, to) of the buffer's text, with what the
// edits since the adoption made of them. Its nodes are at their places in the whole text. Where the
// text's top-level nodes do not depend on what comes before them (C, Python, JSON...) a line there
// gets what a parse of the whole text gives it, for the cost of a parse of those nodes. Nil
// without an adopted root tree, or when the window would exceed WINDOW_PARSE_MAX; kept until the
// text changes.
TSTree *window_tree(Syntax *syntax, int64_t from, int64_t to);

// An offset of the buffer's text in the adopted layers' text, and back: through the edits made
// since the adoption. An offset inside text that an edit replaced goes to the start of what
// replaced it (`inside`, when given, says so); at a pure insertion, `bias` decides.
struct Mapped {
  int64_t offset;
  bool inside;
};
Mapped adopted_offset(Syntax *syntax, int64_t offset, text::Bias bias);
Mapped buffer_offset(Syntax *syntax, int64_t offset, text::Bias bias);
// Brings to_buffer and to_adopted up to the buffer's version.
void edit_maps(Syntax *syntax);
// Whether an edit of `map` (to_buffer or to_adopted) replaced any byte of [from, to) of the text
// it maps from, or inserted text inside it.
bool edited_within(const text::Offset_Map &map, int64_t from, int64_t to);

// Paints one run of the range being computed (positions relative to its start).
void paint_bytes(Syntax *syntax, int16_t capture, int32_t priority, int64_t from, int64_t to);
// Fills `out` with the highlight spans of [start, end) (highlight.cpp). `plain`, when given, gets
// the parts of the range left plain for want of colours, in order: all of it before a parse is
// adopted, what lies past the point where the request's time ran out, and text put there by edits
// since the adoption that no parse has read yet. Elsewhere text without a span is plain because
// the grammar colours nothing there (a paragraph in Markdown).
void highlights(Syntax *syntax, int64_t start, int64_t end, std::vector<Highlight_Span> &out,
                std::vector<std::pair<int64_t, int64_t>> *plain = nullptr);

// The processor time of the calling thread, in nanoseconds.
int64_t thread_time_ns();

// What a bounded parse watches (the progress callback parse_watch reads it), and why it stopped.
enum class Parse_Stop : uint8_t { None, Cancelled, Scanner_State, Time };
struct Parse_Watch {
  Syntax *syntax = nullptr;
  uint64_t edit_count = 0;
  bool cancellable = false;  // an edit after edit_count cancels the parse (while it is young)
  int64_t started_ns = 0;    // of thread_time_ns
  int64_t deadline_ns = 0;   // of thread_time_ns
  Parse_Stop stop = Parse_Stop::None;
  uint32_t stopped_at = 0;  // the byte the parser had reached
};
bool parse_watch(TSParseState *state);
// Parses with `parser` (language and included ranges set) under the watch, whose deadline it sets
// for `bytes` bytes; null with the watch's reason when it stopped.
TSTree *bounded_parse(TSParser *parser, TSTree *old, TSInput input, int64_t bytes, Parse_Watch &watch);

// The worker procedure (worker.cpp).
void worker_main(Syntax *syntax);
// Wakes the workers waiting while first parses are held, so that one told to quit ends.
void wake_held_workers();

// Parser input over a snapshot: the read callback hands out the pieces' bytes in place, or a copy
// in `chunk` where a character runs across two pieces.
struct Snapshot_Input {
  const text::Node *root;
  int64_t length;
  std::vector<char> chunk;
};
TSInput snapshot_input(Snapshot_Input &input);

}
