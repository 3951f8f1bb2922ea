/*
 * Parses the quick-open text and builds the rows of the command, line and symbol modes. The
 * builders append a row and its target in step, so one index fits both, and leave a message in
 * empty_text for when there is no row. Rows only view their texts and positions, so strings made
 * here are stored in the Quick_Rows, and whatever else they view must outlive the drawing. Symbols
 * from the syntax engine take several frames: a job is started and polled, then ranked once per
 * query, and it is replaced when the tab or the buffer's version changes.
 */
#include "app/quick_open/quick_rows.h"

#include <algorithm>
#include <limits>

#include "app/lsp/lsp_features.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include <fmt/format.h>
#include "fuzzy/pattern.h"
#include "fuzzy/rank.h"
#include "fuzzy/score.h"
#include "keymap/keymap.h"
#include "text/buffer.h"
#include "syntax/symbols.h"
#include "syntax/syntax.h"
#include "text/piece_tree.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr size_t RECENT_COMMANDS = 10;
constexpr int32_t RECENT_BONUS = 16;

// Titles in byte order; a title that is a prefix of another comes first (std::string_view's order).
std::vector<const Command_Title *> titles_in_byte_order() {
  std::vector<const Command_Title *> out;
  for (const Command_Title &t : COMMAND_TITLES) out.push_back(&t);
  std::sort(out.begin(), out.end(), [](const Command_Title *a, const Command_Title *b) { return a->title < b->title; });
  return out;
}

const Command_Title *command_row_of(std::string_view id) {
  for (const Command_Title &t : COMMAND_TITLES)
    if (t.id == id)
      return &t;
  return nullptr;
}

// The tint names a palette member, not a colour, so the row takes it from the palette in force
// when it is built.
struct Kind_Look {
  uint16_t icon;
  uint32_t theme::Palette::*tint;
};
Kind_Look kind_look(syntax::Symbol_Kind kind) {
  using K = syntax::Symbol_Kind;
  switch (kind) {
  case K::Function:
  case K::Method: return {652, &theme::Palette::mauve};
  case K::Type: return {653, &theme::Palette::peach};
  case K::Enum: return {654, &theme::Palette::peach};
  case K::Field: return {655, &theme::Palette::blue};
  case K::Constant: return {656, &theme::Palette::sapphire};
  case K::Macro: return {659, &theme::Palette::teal};
  case K::Namespace: return {657, &theme::Palette::subtext1};
  case K::Heading: return {658, &theme::Palette::subtext1};
  }
  return {659, &theme::Palette::subtext1};
}

}

// The view points into the stored string, so out.texts must not move its strings as it grows: a
// short string may hold its bytes within itself.
std::string_view keep_row_text(Quick_Rows &out, std::string text) { return out.texts.emplace_back(std::move(text)); }

Quick_Query quick_query(std::string_view text) {
  // Starts in files mode, where the whole text is the query: "main.cpp" stays whole, ":42" gives
  // line mode with "42", and a lone ">" gives command mode with an empty query.
  Quick_Query q;
  if (!text.empty()) {
    switch (text.front()) {
    case '>': q.mode = Quick_Mode::Commands; break;
    case ':': q.mode = Quick_Mode::Line; break;
    case '@': q.mode = Quick_Mode::Symbols; break;
    case '#': q.mode = Quick_Mode::Workspace_Symbols; break;
    default: break;
    }
    if (q.mode != Quick_Mode::Files)
      text.remove_prefix(1);
  }
  q.query = base::trim_ascii_space(text);
  return q;
}

// Reads an optional sign, an optional base prefix and digits that may be parted by "_": "1_000" is
// 1000, "-0b101" is -5 and "0z10" is 12. Gives nothing for no digits, a digit outside the base or
// a value beyond 64 bits signed.
std::optional<int64_t> parse_line_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0') {
    switch (s[1]) {
    case 'b': base = 2; break;
    case 'o': base = 8; break;
    case 'd': base = 10; break;
    case 'z': base = 12; break;
    case 'x': base = 16; break;
    // 0 marks an unknown prefix: "012" keeps its zero and is read in base 10 as 12.
    default: base = 0; break;
    }
    if (base)
      s.remove_prefix(2);
    else
      base = 10;
  }
  // The magnitude, up to that of the most negative value.
  const uint64_t limit =
      negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  bool digits = false;
  for (char c : s) {
    if (c == '_')
      continue;
    const int d = base::digit_value(c);
    if (d >= base)
      return std::nullopt;
    // Checked before multiplying, so value never overflows. With the positive limit
    // 9223372036854775807 and next digit 8 in base 10, the bound is 922337203685477579, so
    // 922337203685477580 is turned down.
    if (value > (limit - uint64_t(d)) / uint64_t(base))
      return std::nullopt;
    value = value * uint64_t(base) + uint64_t(d);
    digits = true;
  }
  if (!digits)
    return std::nullopt;
  // The magnitude of the lowest value does not fit int64_t, so that value is returned directly
  // instead of being negated.
  if (negative)
    return value == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                      : -int64_t(value);
  return int64_t(value);
}

Line_Row line_row(const text::Buffer *buffer, int64_t caret, std::string_view query) {
  Line_Row r;
  const text::Node *root = buffer->root;
  const int64_t length = text::length(buffer);
  // Lines count from 0 in the tree, so the line of the text's end plus 1 is their number; an empty
  // text has one.
  const int64_t n = text::line_of(root, length) + 1;
  caret = std::clamp<int64_t>(caret, 0, length);
  const int64_t caret_line = text::line_of(root, caret);
  const int64_t caret_column = caret - text::line_start(root, caret_line);

  size_t split = query.find(':');
  if (split == std::string_view::npos)
    split = query.find(',');
  const std::string_view line_part = query.substr(0, split);
  const std::optional<int64_t> k = parse_line_number(base::trim_ascii_space(line_part));
  if (!k) {
    r.help = fmt::format("Current Line: {}, Character: {}. Type a line number between 1 and {} to navigate to.",
                         caret_line + 1, caret_column + 1, n);
    return r;
  }
  int64_t column = 1;
  if (split != std::string_view::npos)
    column = parse_line_number(base::trim_ascii_space(query.substr(split + 1))).value_or(1);
  // Before the line's start there is only the line above: a column below 1 counts as 1.
  column = std::max<int64_t>(column, 1);
  const int64_t line = std::clamp<int64_t>(*k > 0 ? *k : *k + n + 1, 1, n);

  const int64_t start = text::line_start(root, line - 1);
  int64_t end = line < n ? text::line_start(root, line) - 1 : length;
  if (line < n && end > start && text::slice_string(root, end - 1, end) == "\r")
    end--;  // a CRLF break begins at its carriage return
  r.found = true;
  // The label keeps the typed column though the offset stops at the line's end: column 50 on a
  // line of 5 bytes still says 50 and lands after the fifth.
  r.label = column > 1 ? fmt::format("Go to line {}, character {}", line, column) : fmt::format("Go to line {}", line);
  // Compared before adding: a huge column stops at the line's end instead of overflowing.
  r.offset = column - 1 >= end - start ? end : start + column - 1;
  return r;
}

void remember_command(ui::Quick_Open_State &s, std::string_view id) {
  std::vector<std::string_view> &recent = s.recent_commands;
  // Removed before being put in front, so an id is listed once and running it again only moves it
  // up.
  recent.erase(std::remove(recent.begin(), recent.end(), id), recent.end());
  if (const Command_Title *t = command_row_of(id))
    id = t->id;  // the table's own string, which lives as long as the program
  recent.insert(recent.begin(), id);
  if (recent.size() > RECENT_COMMANDS)
    recent.pop_back();
}

void command_rows(App_Window *w, std::string_view query, Quick_Rows &out) {
  static const std::vector<const Command_Title *> by_name = titles_in_byte_order();
  std::vector<const Command_Title *> candidates;
  for (std::string_view id : w->quick.recent_commands)
    if (const Command_Title *t = command_row_of(id))
      candidates.push_back(t);
  // Candidates below this index are the remembered commands, newest first; the rest follow by
  // title. The bonus and the notes go by this boundary.
  const size_t recent = candidates.size();
  for (const Command_Title *t : by_name)
    if (std::find(w->quick.recent_commands.begin(), w->quick.recent_commands.end(), t->id) ==
        w->quick.recent_commands.end())
      candidates.push_back(t);

  // Bindings as they apply in the editor once the popup has closed.
  keymap::Context context = key_context(w);
  context["editorTextFocus"] = w->focus == Focus::Editor && active_tab(w) != nullptr;
  context["inQuickOpen"] = false;

  fuzzy::Pattern pattern = fuzzy::pattern_make(query);
  std::vector<size_t> order;
  if (query.empty()) {
    for (size_t i = 0; i < candidates.size(); i++) order.push_back(i);
  } else {
    std::vector<std::string_view> titles;
    std::vector<int32_t> values;
    for (size_t i = 0; i < candidates.size(); i++) {
      titles.push_back(candidates[i]->title);
      values.push_back(i < recent ? RECENT_BONUS : 0);
    }
    for (const fuzzy::Result &r : fuzzy::rank(pattern, titles, values)) order.push_back(size_t(r.index));
  }
  for (size_t i : order) {
    const Command_Title *t = candidates[i];
    ui::Quick_Row row;
    row.label = t->title;
    row.label_positions = out.positions.emplace_back(fuzzy::positions(pattern, t->title, false));
    if (const keymap::Key_Binding *b = keymap::binding_for(w->keymap, t->id, context))
      row.keys = keep_row_text(out, std::string(keymap::label(*b)));
    // Ranking mixes the two groups, so the headings appear only for an empty query, where i is
    // also the row's place.
    if (query.empty() && recent > 0) {
      if (i == 0)
        row.note = "recently used";
      else if (i == recent)
        row.note = "other commands";
    }
    out.rows.push_back(row);
    Quick_Target target;
    target.kind = Quick_Target::Kind::Command;
    target.command = *t;
    out.targets.push_back(std::move(target));
  }
  fuzzy::pattern_destroy(pattern);
  out.empty_text = "No matching commands";
}

void line_rows(App_Window *w, std::string_view query, Quick_Rows &out) {
  Tab *tab = active_tab(w);
  if (!tab || !tab->document || !tab->document->buffer) {
    out.empty_text = "Open a text editor first to go to a line.";
    return;
  }
  const editor::Editor &ed = tab->editor;
  const int64_t caret = ed.selections.empty() ? 0 : ed.selections[size_t(ed.primary)].head;
  Line_Row r = line_row(tab->document->buffer, caret, query);
  if (!r.found) {
    out.empty_text = std::move(r.help);
    return;
  }
  ui::Quick_Row row;
  row.label = keep_row_text(out, std::move(r.label));
  out.rows.push_back(row);
  Quick_Target target;
  target.kind = Quick_Target::Kind::Offset;
  target.offset = r.offset;
  out.targets.push_back(std::move(target));
}

void end_symbols_job(ui::Quick_Open_State &s) {
  syntax::symbols_destroy(s.symbols_job);
  // symbols_version may stay as it is: a null job alone makes symbol_rows start a new one.
  s.symbols_job = nullptr;
  s.symbols_tab = nullptr;
  s.symbols_ranked = false;
  s.symbols_query.clear();
  s.symbols_order.clear();
  s.symbols_positions.clear();
}

void symbol_rows(App_Window *w, std::string_view query, Quick_Rows &out) {
  Tab *tab = active_tab(w);
  if (!tab || !tab->document || !tab->document->buffer) {
    out.empty_text = "Open a text editor first to go to a symbol.";
    return;
  }
  // The language server's symbols when it has sent them, else the syntax engine's.
  if (std::span<const lsp::Document_Symbol> lsp_symbols = lsp_document_symbols(w, tab); !lsp_symbols.empty()) {
    lsp_symbol_rows(w, tab, lsp_symbols, query, out);
    out.empty_text = "No matching symbols.";
    return;
  }
  Document *doc = tab->document;
  syntax::Syntax *sx = doc->syntax;
  if (!sx) {
    out.empty_text = "No symbols: this file has no language.";
    return;
  }
  ui::Quick_Open_State &s = w->quick;
  const uint64_t version = doc->buffer->version;
  if (!s.symbols_job || s.symbols_tab != tab || s.symbols_version != version) {
    syntax::Symbols_Job *job = syntax::symbols_start(sx);
    if (!job) {
      // No job came. If the layers and folds are both ready for this version, parsing is over and
      // the language has no query; otherwise a later frame tries again.
      const bool worker_done =
          sx->layers_ready && sx->layers_version == version && sx->folds_ready && sx->folds_version == version;
      out.empty_text = worker_done ? "No symbols: the language has no definitions query." : "Parsing...";
      return;
    }
    // Called before the new job is stored, since it clears these same fields, and with them the
    // order that indexes the old job's symbols.
    end_symbols_job(s);
    s.symbols_job = job;
    s.symbols_tab = tab;
    s.symbols_version = version;
  }
  const syntax::Symbols_Job *job = s.symbols_job;
  // job->symbols may be read only once done is seen true; the acquire load keeps those reads after
  // it.
  if (!job->done.load(std::memory_order_acquire)) {
    out.empty_text = "Loading symbols...";
    return;
  }
  if (job->symbols.empty()) {
    out.empty_text = "No symbols found.";
    return;
  }
  // Ranked once per job and query: a large file's names are not scored again every frame.
  if (!s.symbols_ranked || s.symbols_query != query) {
    s.symbols_order.clear();
    s.symbols_positions.clear();
    fuzzy::Pattern pattern = fuzzy::pattern_make(query);
    if (query.empty()) {
      // The job's own order, with no positions: symbols_positions stays empty, which the size
      // check on it below allows for.
      for (size_t i = 0; i < job->symbols.size(); i++) s.symbols_order.push_back(int64_t(i));
    } else {
      std::vector<std::string_view> names;
      for (const syntax::Symbol &sym : job->symbols) names.emplace_back(sym.name);
      for (const fuzzy::Result &r : fuzzy::rank(pattern, names)) {
        s.symbols_order.push_back(r.index);
        s.symbols_positions.push_back(fuzzy::positions(pattern, names[size_t(r.index)], false));
      }
    }
    fuzzy::pattern_destroy(pattern);
    s.symbols_query = std::string(query);
    s.symbols_ranked = true;
  }
  const theme::Palette &pal = ui::look().palette;
  out.rows.reserve(s.symbols_order.size());
  out.targets.reserve(s.symbols_order.size());
  for (size_t k = 0; k < s.symbols_order.size(); k++) {
    const syntax::Symbol &sym = job->symbols[size_t(s.symbols_order[k])];
    ui::Quick_Row row;
    // Views into the job's names, so the job must not end before these rows are drawn.
    row.label = sym.name;
    if (k < s.symbols_positions.size())
      row.label_positions = s.symbols_positions[k];
    if (sym.parent >= 0 && size_t(sym.parent) < job->symbols.size())
      row.detail = job->symbols[size_t(sym.parent)].name;
    const Kind_Look look = kind_look(sym.kind);
    row.icon = look.icon;
    row.has_icon = 1;
    row.icon_tint = ui::gui_color(pal.*look.tint);
    // The first row carries the count of all symbols, not of the matches: 3 matches among 40 still
    // read "symbols (40)".
    if (out.rows.empty())
      row.note = keep_row_text(out, fmt::format("symbols ({})", job->symbols.size()));
    out.rows.push_back(row);
    Quick_Target target;
    target.kind = Quick_Target::Kind::Offset;
    target.offset = sym.start;
    out.targets.push_back(std::move(target));
  }
  out.empty_text = "No matching symbols.";
}

}
