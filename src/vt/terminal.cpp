#include "vt/terminal.h"

#include "base/utf8.h"

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

namespace vt {

// What the layer knows of the screen's rows beside libvterm: the soft-wrap flag of each row and
// the link of each cell.
struct Grid {
  int rows = 0, cols = 0;
  std::vector<uint8_t> wrapped;
  std::vector<uint32_t> links;
  bool any_links = false;  // most output has none: moving rows then leaves `links` alone

  void reset(int r, int c) {
    rows = r;
    cols = c;
    wrapped.assign(size_t(r), 0);
    links.assign(size_t(r) * size_t(c), 0);
    any_links = false;
  }
  uint32_t *row_links(int r) { return links.data() + size_t(r) * size_t(cols); }
};

enum class Scan : uint8_t { Ground, Esc, Esc_Intermediate, Csi, Csi_Through, String, String_Esc, Drop, Drop_Esc };

namespace {

// Links live as long as the terminal (cells of the scrollback name them); their text is bounded.
constexpr size_t MAX_LINK_URI = 8192;
constexpr size_t MAX_LINK_BYTES = 4 << 20;
constexpr size_t MAX_CSI = 512;

int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}

struct Terminal_Impl {
  Terminal *t = nullptr;
  VTerm *vt = nullptr;
  VTermScreen *screen = nullptr;
  VTermState *state = nullptr;

  Scrollback sb;
  Grid main, alt;
  Grid *grid = &main;
  std::vector<uint8_t> dirty;
  bool all_dirty = true;
  size_t offset = 0;  // viewport rows scrolled back

  // The scanner in front of libvterm.
  Scan scan = Scan::Ground;
  char string_kind = 0;  // ']' OSC, 'P' DCS, '_' APC, '^' PM, 'X' SOS
  std::string seq;       // the escape, control sequence or string being gathered
  std::string through;   // bytes for libvterm not yet handed over
  bool title_changed = false;

  // Soft wraps: while libvterm prints text (no control but SGR in between), a glyph put at column
  // 0 after another one means printing ran on from the row above.
  bool tracking = true;
  bool keep_marks = false;  // a screen switch repaints every row: keep the flags and links
  bool glyph_valid = false;
  int glyph_row = 0, glyph_col = 0;

  uint32_t link = 0;  // the current OSC 8 link
  std::vector<std::string> link_uris;
  std::unordered_map<std::string, uint32_t> link_ids;
  size_t link_bytes = 0;

  int push_row = 0;  // the screen row libvterm's next push takes
  std::vector<Cell> push_cells;
  bool resizing = false;
  int resize_pushed = 0;
  std::vector<Line> resize_popped;

  Cursor cursor;
};

namespace {

Color color_of(const VTermColor &c, bool background) {
  Color out;
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
    return out;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = Color::Indexed;
    out.index = c.indexed.idx;
  } else {
    out.kind = Color::Rgb;
    out.r = c.rgb.red;
    out.g = c.rgb.green;
    out.b = c.rgb.blue;
  }
  return out;
}

VTermColor vterm_color_of(Terminal_Impl &m, const Color &c, bool background) {
  VTermColor out;
  if (c.kind == Color::Default) {
    VTermColor fg, bg;
    vterm_state_get_default_colors(m.state, &fg, &bg);
    return background ? bg : fg;
  }
  if (c.kind == Color::Indexed)
    vterm_color_indexed(&out, c.index);
  else
    vterm_color_rgb(&out, c.r, c.g, c.b);
  return out;
}

Cell cell_of(const VTermScreenCell &vc) {
  Cell c;
  if (vc.chars[0] == uint32_t(-1)) {
    c.width = 0;
  } else {
    static_assert(MAX_CHARS_PER_CELL == VTERM_MAX_CHARS_PER_CELL);
    std::memcpy(c.chars, vc.chars, sizeof c.chars);
    c.width = vc.width == 2 ? 2 : 1;
  }
  c.style.bold = vc.attrs.bold;
  c.style.italic = vc.attrs.italic;
  c.style.blink = vc.attrs.blink;
  c.style.reverse = vc.attrs.reverse;
  c.style.strike = vc.attrs.strike;
  c.style.underline = uint8_t(vc.attrs.underline);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&vc.fg))
    c.style.fg = color_of(vc.fg, false);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&vc.bg))
    c.style.bg = color_of(vc.bg, true);
  return c;
}

void screen_row_cells(const Terminal_Impl &m, int row, Cell *out, int cols) {
  VTermScreenCell vc;
  for (int col = 0; col < cols; col++) {
    if (!vterm_screen_get_cell(m.screen, VTermPos{row, col}, &vc)) {
      out[col] = Cell{};
      continue;
    }
    out[col] = cell_of(vc);
    if (row < m.grid->rows && col < m.grid->cols)
      out[col].link = m.grid->links[size_t(row) * size_t(m.grid->cols) + size_t(col)];
  }
}

void clear_marks(Terminal_Impl &m, VTermRect r) {
  Grid &g = *m.grid;
  for (int row = std::max(0, r.start_row); row < std::min(r.end_row, g.rows); row++) {
    uint32_t *links = g.row_links(row);
    for (int col = std::max(0, r.start_col); g.any_links && col < std::min(r.end_col, g.cols); col++)
      links[col] = 0;
    if (r.start_col <= 0 && r.end_col >= g.cols)
      g.wrapped[size_t(row)] = 0;
  }
}

int on_damage(VTermRect r, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  for (int row = std::max(0, r.start_row); row < std::min<int>(r.end_row, int(m.dirty.size())); row++)
    m.dirty[size_t(row)] = 1;
  Grid &g = *m.grid;
  const bool glyph = m.tracking && r.end_row - r.start_row == 1 && r.end_col - r.start_col <= 2 && g.cols > 2;
  if (!glyph) {
    if (!m.keep_marks)
      clear_marks(m, r);
    return 1;
  }
  if (r.start_row < 0 || r.start_row >= g.rows)
    return 1;
  if (r.start_col == 0 && m.glyph_valid && !(m.glyph_row == r.start_row && m.glyph_col == 0) && r.start_row > 0)
    g.wrapped[size_t(r.start_row - 1)] = 1;
  if (m.link != 0 || g.any_links) {
    uint32_t *links = g.row_links(r.start_row);
    for (int col = std::max(0, r.start_col); col < std::min(r.end_col, g.cols); col++)
      links[col] = m.link;
    g.any_links |= m.link != 0;
  }
  m.glyph_valid = true;
  m.glyph_row = r.start_row;
  m.glyph_col = r.start_col;
  return 1;
}

int on_moverect(VTermRect dest, VTermRect src, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  Grid &g = *m.grid;
  m.push_row = 0;
  const int rows = dest.end_row - dest.start_row, cols = dest.end_col - dest.start_col;
  if (rows <= 0 || cols <= 0 || dest.start_row < 0 || src.start_row < 0 || dest.end_row > g.rows ||
      src.end_row > g.rows || dest.start_col < 0 || src.start_col < 0 || dest.end_col > g.cols || src.end_col > g.cols)
    return 1;
  // Rows are taken in the order that reads each before it is overwritten.
  const bool up = dest.start_row <= src.start_row;
  for (int i = 0; i < rows; i++) {
    const int r = up ? i : rows - 1 - i;
    const int dr = dest.start_row + r, sr = src.start_row + r;
    if (dest.start_col == 0 && dest.end_col >= g.cols)
      g.wrapped[size_t(dr)] = g.wrapped[size_t(sr)];
    if (g.any_links)
      std::memmove(g.row_links(dr) + dest.start_col, g.row_links(sr) + src.start_col, size_t(cols) * sizeof(uint32_t));
    if (dr < int(m.dirty.size()))
      m.dirty[size_t(dr)] = 1;
  }
  return 1;
}

int on_movecursor(VTermPos pos, VTermPos old, int visible, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  m.cursor.row = pos.row;
  m.cursor.col = pos.col;
  m.cursor.visible = visible != 0;
  for (int row : {pos.row, old.row})
    if (row >= 0 && row < int(m.dirty.size()))
      m.dirty[size_t(row)] = 1;
  return 1;
}

int on_settermprop(VTermProp prop, VTermValue *val, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  switch (prop) {
  case VTERM_PROP_CURSORVISIBLE: m.cursor.visible = val->boolean != 0; break;
  case VTERM_PROP_CURSORBLINK: m.cursor.blink = val->boolean != 0; break;
  case VTERM_PROP_CURSORSHAPE:
    m.cursor.shape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? Cursor_Shape::Underline
                     : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? Cursor_Shape::Bar
                                                                      : Cursor_Shape::Block;
    break;
  case VTERM_PROP_ALTSCREEN: {
    const bool on = val->boolean != 0;
    if (on && m.grid != &m.alt)
      m.alt.reset(m.main.rows, m.main.cols);
    m.grid = on ? &m.alt : &m.main;
    m.t->modes.alt_screen = on;
    m.all_dirty = true;
    break;
  }
  default: break;  // the title and the mouse mode are read from the stream by the layer
  }
  return 1;
}

void queue_bell(Terminal &t) {
  if (!t.events.empty() && t.events.back().kind == Event_Kind::Bell)
    return;
  push_event(t, Event{Event_Kind::Bell});
}

int on_bell(void *user) {
  queue_bell(*static_cast<Terminal_Impl *>(user)->t);
  return 1;
}

bool blank_vterm_cell(const VTermScreenCell &c) {
  return (c.chars[0] == 0 || c.chars[0] == ' ') && c.width == 1 && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) &&
         !c.attrs.reverse && !c.attrs.underline && !c.attrs.strike;
}

int on_pushline(int cols, const VTermScreenCell *cells, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  const int r = m.push_row++;
  Grid &g = m.main;
  const uint32_t *links = g.any_links && r < g.rows ? g.row_links(r) : nullptr;
  int used = cols;
  while (used > 0 && blank_vterm_cell(cells[used - 1]) && !(links && used - 1 < g.cols && links[used - 1] != 0))
    used--;
  std::vector<Cell> &row = m.push_cells;
  row.resize(size_t(used));
  for (int c = 0; c < used; c++) {
    row[size_t(c)] = cell_of(cells[c]);
    if (links && c < g.cols)
      row[size_t(c)].link = links[c];
  }
  const bool wrapped = r < g.rows && g.wrapped[size_t(r)];
  sb_push(m.sb, pack_line(row.data(), used, wrapped));
  if (m.resizing)
    m.resize_pushed++;
  if (m.offset > 0) {
    m.offset = std::min(m.offset + 1, m.sb.count);
    m.all_dirty = true;
  }
  return 1;
}

int on_popline(int cols, VTermScreenCell *cells, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  if (m.sb.count == 0)
    return 0;
  Line line = sb_pop_newest(m.sb);
  std::vector<Cell> row(size_t(std::max(cols, 0)));
  unpack_line(line, row.data(), cols);
  for (int c = 0; c < cols; c++) {
    const Cell &in = row[size_t(c)];
    VTermScreenCell &out = cells[c];
    std::memset(&out, 0, sizeof out);
    if (in.width == 0) {
      out.chars[0] = uint32_t(-1);
      out.width = 1;
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && i < MAX_CHARS_PER_CELL; i++)
        out.chars[i] = in.chars[i];
      out.width = char(in.width);
    }
    out.attrs.bold = in.style.bold;
    out.attrs.italic = in.style.italic;
    out.attrs.blink = in.style.blink;
    out.attrs.reverse = in.style.reverse;
    out.attrs.strike = in.style.strike;
    out.attrs.underline = in.style.underline & 3;
    out.fg = vterm_color_of(m, in.style.fg, false);
    out.bg = vterm_color_of(m, in.style.bg, true);
  }
  if (m.offset > m.sb.count)
    m.offset = m.sb.count;
  if (m.resizing)
    m.resize_popped.push_back(std::move(line));
  return 1;
}

const VTermScreenCallbacks SCREEN_CALLBACKS = {on_damage,   on_moverect, on_movecursor, on_settermprop,
                                               on_bell,     nullptr,     on_pushline,   on_popline};

void on_output(const char *s, size_t len, void *user) {
  if (len > 0)
    emit(*static_cast<Terminal_Impl *>(user)->t, std::string_view(s, len));
}

// Hands the gathered bytes to libvterm.
void flush(Terminal_Impl &m) {
  if (m.through.empty())
    return;
  m.push_row = 0;
  vterm_input_write(m.vt, m.through.data(), m.through.size());
  m.through.clear();
}

// Bytes that move the cursor or change the screen other than by printing: they end a run of text.
void feed_control(Terminal_Impl &m, std::string_view bytes, bool keep_marks = false) {
  flush(m);
  m.tracking = false;
  m.keep_marks = keep_marks;
  m.push_row = 0;
  vterm_input_write(m.vt, bytes.data(), bytes.size());
  m.tracking = true;
  m.keep_marks = false;
  m.glyph_valid = false;
}

void apply_default_cursor(Terminal &t) {
  VTermValue shape, blink;
  shape.number = t.default_cursor_shape == Cursor_Shape::Bar         ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                 : t.default_cursor_shape == Cursor_Shape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                                                                     : VTERM_PROP_CURSORSHAPE_BLOCK;
  blink.boolean = t.default_cursor_blink;
  vterm_state_set_termprop(t.impl->state, VTERM_PROP_CURSORSHAPE, &shape);
  vterm_state_set_termprop(t.impl->state, VTERM_PROP_CURSORBLINK, &blink);
  t.impl->cursor.shape = t.default_cursor_shape;
  t.impl->cursor.blink = t.default_cursor_blink;
}

void set_private_mode(Terminal &t, int mode, bool on) {
  Modes &md = t.modes;
  switch (mode) {
  case 1: md.cursor_keys = on; break;
  case 9:
  case 1000:
  case 1002:
  case 1003:
    if (on)
      md.mouse = Mouse_Mode(mode);
    else if (md.mouse == Mouse_Mode(mode))
      md.mouse = Mouse_Mode::None;
    break;
  case 1005:
  case 1006:
  case 1015: {
    const Mouse_Format f = mode == 1005 ? Mouse_Format::Utf8 : mode == 1006 ? Mouse_Format::Sgr : Mouse_Format::Urxvt;
    if (on)
      md.mouse_format = f;
    else if (md.mouse_format == f)
      md.mouse_format = Mouse_Format::Default;
    break;
  }
  case 1004: md.focus_events = on; break;
  case 1007: md.alternate_scroll = on; break;
  case 2004: md.bracketed_paste = on; break;
  case 2026:
    md.synchronized = on;
    if (on && !t.render_held)
      t.held_since = monotonic_ns();
    t.render_held = on;
    break;
  default: break;
  }
}

std::vector<int> numbers_of(std::string_view params) {
  std::vector<int> out;
  int n = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      n = std::min(n * 10 + (c - '0'), 100000);
      any = true;
    } else if (c == ';') {
      out.push_back(any ? n : 0);
      n = 0;
      any = false;
    } else {
      return {};  // subparameters and others: not a sequence the layer reads
    }
  }
  out.push_back(any ? n : 0);
  return out;
}

// libvterm has no underline colour and reads the colour's arguments of "58;5;N" and "58;2;R;G;B"
// as styles of their own (5 blink, 1 bold, ...): the layer leaves them out.
std::string without_underline_colour(std::string_view params) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (size_t i = 0; i <= params.size(); i++) {
    if (i == params.size() || params[i] == ';') {
      parts.push_back(params.substr(from, i - from));
      from = i + 1;
    }
  }
  std::string out = "\x1b[";
  bool first = true;
  for (size_t i = 0; i < parts.size(); i++) {
    const bool colour = parts[i] == "38" || parts[i] == "48" || parts[i] == "58";
    const size_t args = !colour || i + 1 >= parts.size() ? 0 : parts[i + 1] == "5" ? 2 : parts[i + 1] == "2" ? 4 : 0;
    if (parts[i] == "58") {
      i += args;
      continue;
    }
    for (size_t j = i; j <= i + args && j < parts.size(); j++) {
      if (!first)
        out.push_back(';');
      out += parts[j];
      first = false;
    }
    i += args;
  }
  if (first)
    return {};  // nothing left: a bare "CSI m" would reset every style
  out.push_back('m');
  return out;
}

void answer(Terminal &t, std::string_view bytes) {
  flush(*t.impl);
  emit(t, bytes);
}

// A whole control sequence: the layer answers some, reads the modes of others; libvterm gets
// every one it does not answer.
void handle_csi(Terminal &t) {
  Terminal_Impl &m = *t.impl;
  const std::string &s = m.seq;
  const char final = s.back();
  size_t at = 2;
  char prefix = 0;
  if (at < s.size() - 1 && s[at] >= '<' && s[at] <= '?')
    prefix = s[at++];
  size_t end = at;
  while (end < s.size() - 1 && s[end] >= 0x30 && s[end] <= 0x3F)
    end++;
  const std::string_view params(s.data() + at, end - at);
  const std::string_view inter(s.data() + end, s.size() - 1 - end);
  const bool zero = params.empty() || params == "0";

  if (inter.empty() && final == 'c' && zero && prefix == 0)
    return answer(t, "\x1b[?62;22;52c");
  if (inter.empty() && final == 'c' && zero && prefix == '>')
    return answer(t, "\x1b[>1;10;0c");
  if (inter.empty() && final == 'q' && zero && prefix == '>')
    return answer(t, "\x1bP>|orvex\x1b\\");
  if (inter == " " && final == 'q' && zero && prefix == 0) {
    flush(m);
    apply_default_cursor(t);
    return;
  }
  if (inter.empty() && final == 't' && prefix == 0) {
    const std::vector<int> n = numbers_of(params);
    const int op = n.empty() ? -1 : n[0];
    char buf[64];
    if (op == 14) {
      snprintf(buf, sizeof buf, "\x1b[4;%u;%ut", unsigned(t.rows) * t.cell_height, unsigned(t.cols) * t.cell_width);
      return answer(t, buf);
    }
    if (op == 16) {
      snprintf(buf, sizeof buf, "\x1b[6;%u;%ut", t.cell_height, t.cell_width);
      return answer(t, buf);
    }
    if (op == 18) {
      snprintf(buf, sizeof buf, "\x1b[8;%u;%ut", unsigned(t.rows), unsigned(t.cols));
      return answer(t, buf);
    }
  }
  if (inter.empty() && final == 'n' && prefix == '?' && params == "996")
    return answer(t, t.dark ? "\x1b[?997;1n" : "\x1b[?997;2n");
  if (inter.empty() && (final == 'h' || final == 'l') && prefix == '?') {
    bool screen_switch = false;
    for (int mode : numbers_of(params)) {
      set_private_mode(t, mode, final == 'h');
      screen_switch |= mode == 47 || mode == 1047 || mode == 1049 || mode == 5;
    }
    feed_control(m, s, screen_switch);
    return;
  }
  if (inter.empty() && final == 'm' && prefix == 0) {
    if (params.find("58") != std::string_view::npos)
      m.through += without_underline_colour(params);
    else
      m.through += s;  // styles do not end a run of text
    return;
  }
  if (inter == " " && final == 'q') {
    m.through += s;
    return;
  }
  feed_control(m, s);
}

void set_link(Terminal_Impl &m, std::string_view body) {
  // "8;params;uri"
  const size_t semi = body.find(';', 2);
  const std::string_view uri = semi == std::string_view::npos ? std::string_view() : body.substr(semi + 1);
  if (uri.empty() || uri.size() > MAX_LINK_URI) {
    m.link = 0;
    return;
  }
  const std::string key(uri);
  auto it = m.link_ids.find(key);
  if (it != m.link_ids.end()) {
    m.link = it->second;
    return;
  }
  if (m.link_bytes + uri.size() > MAX_LINK_BYTES) {
    m.link = 0;
    return;
  }
  m.link_uris.push_back(key);
  m.link_bytes += uri.size();
  m.link = uint32_t(m.link_uris.size());
  m.link_ids.emplace(key, m.link);
}

// RFC 4648 base64; anything else (bad characters, bad padding) gives nothing.
std::string decode_base64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!in.empty() && in.back() == '=')
    in.remove_suffix(1);
  if (in.size() % 4 == 1)
    return {};
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    const int v = value(c);
    if (v < 0)
      return {};
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

void handle_clipboard(Terminal &t, std::string_view body) {
  // "52;Pc;Pd"
  const size_t semi = body.find(';', 3);
  if (semi == std::string_view::npos)
    return;
  const std::string_view where = body.substr(3, semi - 3);
  const std::string_view data = body.substr(semi + 1);
  Clipboard clipboard = Clipboard::Standard;
  if (!where.empty()) {
    if (where[0] == 'p')
      clipboard = Clipboard::Primary;
    else if (where[0] == 's' || (where[0] >= '0' && where[0] <= '7'))
      clipboard = Clipboard::Selection;
  }
  Event e;
  e.clipboard = clipboard;
  if (data == "?") {
    e.kind = Event_Kind::Clipboard_Read;  // reading is never allowed: nothing is answered
  } else {
    e.kind = Event_Kind::Clipboard_Write;
    e.text = decode_base64(data);
  }
  push_event(t, std::move(e));
}

void handle_string(Terminal &t) {
  Terminal_Impl &m = *t.impl;
  const std::string_view body = m.seq;
  if (m.string_kind == 'P') {
    // libvterm answers only the status requests (DECRQSS) and crashes on one holding a byte
    // past ASCII: it gets those, short and in ASCII, and nothing else.
    const bool request = body.size() <= 8 && body.starts_with("$q") &&
                         std::all_of(body.begin(), body.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (!request)
      return;
    flush(m);
    std::string whole = "\x1bP";
    whole += body;
    whole += "\x1b\\";
    vterm_input_write(m.vt, whole.data(), whole.size());
    return;
  }
  if (m.string_kind != ']')
    return;  // APC, PM and SOS: nothing here reads them
  int number = 0;
  size_t at = 0;
  while (at < body.size() && at < 6 && body[at] >= '0' && body[at] <= '9')
    number = number * 10 + (body[at++] - '0');
  const bool separated = at > 0 && at < body.size() && body[at] == ';';
  if (separated && (number == 0 || number == 2)) {
    t.title = std::string(base::utf8_prefix(body.substr(at + 1), MAX_TITLE));
    m.title_changed = true;
    return;
  }
  if (separated && number == 1)
    return;  // the icon name
  if (separated && number == 7) {
    const std::string_view uri = body.substr(at + 1);
    std::string path = uri.size() > 3 * MAX_PATH_TEXT ? std::string() : decode_file_uri(uri);
    if (path.size() > MAX_PATH_TEXT)
      path.clear();
    push_event(t, Event{Event_Kind::Pwd_Changed, std::move(path)});
    return;
  }
  if (separated && number == 8) {
    flush(m);  // the text before takes the link before it
    return set_link(m, body);
  }
  if (separated && number == 52)
    return handle_clipboard(t, body);
  // libvterm reads no other OSC
}

void hard_reset(Terminal &t) {
  Terminal_Impl &m = *t.impl;
  t.modes = Modes{};
  t.render_held = false;
  m.link = 0;
  feed_control(m, "\x1b" "c");
  m.main.reset(m.main.rows, m.main.cols);
  m.grid = &m.main;
  m.all_dirty = true;
  apply_default_cursor(t);
}

bool is_text(uint8_t b) { return b >= 0x20 && b != 0x7F; }

// C0 controls that neither move the cursor nor change the screen.
bool keeps_run(uint8_t b) { return b == 0x07 || b == 0x0E || b == 0x0F || b == 0x00 || b == 0x7F; }

void control(Terminal_Impl &m, uint8_t b) {
  if (keeps_run(b)) {
    m.through.push_back(char(b));
    return;
  }
  const char c = char(b);
  feed_control(m, std::string_view(&c, 1));
}

void scan(Terminal &t, std::string_view in) {
  Terminal_Impl &m = *t.impl;
  const auto *p = reinterpret_cast<const uint8_t *>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n; i++) {
    const uint8_t b = p[i];
    switch (m.scan) {
    case Scan::Ground: {
      if (is_text(b)) {
        size_t j = i + 1;
        while (j < n && is_text(p[j]))
          j++;
        m.through.append(reinterpret_cast<const char *>(p + i), j - i);
        i = j - 1;
      } else if (b == 0x1B) {
        m.scan = Scan::Esc;
      } else {
        control(m, b);
      }
      break;
    }
    case Scan::Esc:
      if (b == '[') {
        m.seq.assign("\x1b[");
        m.scan = Scan::Csi;
      } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
        m.string_kind = char(b);
        m.seq.clear();
        m.scan = Scan::String;
      } else if (b >= 0x20 && b <= 0x2F) {
        m.seq.assign("\x1b");
        m.seq.push_back(char(b));
        m.scan = Scan::Esc_Intermediate;
      } else if (b == 0x1B) {
        // a second ESC starts over
      } else if (b < 0x20) {
        control(m, b);
      } else if (b == 'c') {
        m.scan = Scan::Ground;
        hard_reset(t);
      } else if (b == '\\') {
        m.scan = Scan::Ground;  // a stray string terminator
      } else if (b > 0x7E) {
        m.scan = Scan::Ground;  // not an escape sequence: the byte is text
        i--;
      } else {
        m.scan = Scan::Ground;
        const char esc[2] = {'\x1b', char(b)};
        if (b == '=' || b == '>')
          m.through.append(esc, 2);  // keypad modes
        else
          feed_control(m, std::string_view(esc, 2));
      }
      break;
    case Scan::Esc_Intermediate:
      if (b < 0x20 && b != 0x1B) {
        control(m, b);
      } else if (b >= 0x20 && b <= 0x2F && m.seq.size() < 8) {
        m.seq.push_back(char(b));
      } else {
        m.scan = Scan::Ground;
        if (b == 0x1B) {
          m.scan = Scan::Esc;
          break;
        }
        if (b < 0x30 || b > 0x7E) {
          i--;  // not a final byte: the sequence is dropped, the byte read again
          break;
        }
        m.seq.push_back(char(b));
        if (std::strchr("()*+-./", m.seq[1]) != nullptr)
          m.through += m.seq;  // character sets do not end a run of text
        else
          feed_control(m, m.seq);
      }
      break;
    case Scan::Csi:
      if (b >= 0x40 && b <= 0x7E) {
        m.seq.push_back(char(b));
        m.scan = Scan::Ground;
        handle_csi(t);
      } else if (b >= 0x20 && b <= 0x3F) {
        m.seq.push_back(char(b));
        if (m.seq.size() > MAX_CSI) {
          flush(m);
          m.through = m.seq;
          m.scan = Scan::Csi_Through;
        }
      } else if (b == 0x1B) {
        m.scan = Scan::Esc;
      } else if (b == 0x18 || b == 0x1A) {
        m.scan = Scan::Ground;
      } else if (b < 0x20) {
        control(m, b);
      } else {
        m.scan = Scan::Ground;  // not a control sequence after all
        i--;
      }
      break;
    case Scan::Csi_Through:
      m.through.push_back(char(b));
      if ((b >= 0x40 && b <= 0x7E) || b == 0x18 || b == 0x1A || b == 0x1B) {
        m.scan = Scan::Ground;
        feed_control(m, {});
      }
      break;
    case Scan::String: {
      size_t j = i;
      while (j < n && p[j] != 0x1B && p[j] != 0x07 && p[j] != 0x18 && p[j] != 0x1A)
        j++;
      if (j > i) {
        if (m.seq.size() + (j - i) > MAX_STRING) {
          m.seq.clear();
          m.seq.shrink_to_fit();
          m.scan = Scan::Drop;
        } else {
          m.seq.append(reinterpret_cast<const char *>(p + i), j - i);
        }
        i = j - 1;
        break;
      }
      if (b == 0x1B) {
        m.scan = Scan::String_Esc;
      } else if (b == 0x07 && m.string_kind == ']') {
        m.scan = Scan::Ground;
        handle_string(t);
        m.seq.clear();
      } else if (b == 0x07) {
        if (m.seq.size() + 1 > MAX_STRING)
          m.scan = Scan::Drop;
        else
          m.seq.push_back(char(b));
      } else {
        m.scan = Scan::Ground;  // CAN and SUB cancel the string
        m.seq.clear();
      }
      break;
    }
    case Scan::String_Esc:
      if (b == '\\') {
        m.scan = Scan::Ground;
        handle_string(t);
        m.seq.clear();
      } else {
        // ESC ends the string unfinished and begins a new sequence
        m.seq.clear();
        m.scan = Scan::Esc;
        i--;
      }
      break;
    case Scan::Drop:
      if (b == 0x1B)
        m.scan = Scan::Drop_Esc;
      else if ((b == 0x07 && m.string_kind == ']') || b == 0x18 || b == 0x1A)
        m.scan = Scan::Ground;
      break;
    case Scan::Drop_Esc:
      if (b == '\\') {
        m.scan = Scan::Ground;
      } else {
        m.scan = Scan::Esc;
        i--;
      }
      break;
    }
  }
  flush(m);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int abs_row(const Terminal_Impl &m, int viewport_row) { return int(m.sb.count - m.offset) + viewport_row; }

}

Terminal::Terminal() = default;
Terminal::~Terminal() {
  if (impl && impl->vt)
    vterm_free(impl->vt);
}

std::unique_ptr<Terminal> create(size_t scrollback_lines) {
  auto t = std::make_unique<Terminal>();
  t->impl = std::make_unique<Terminal_Impl>();
  Terminal_Impl &m = *t->impl;
  m.t = t.get();
  m.vt = vterm_new(t->rows, t->cols);
  if (!m.vt)
    return nullptr;
  vterm_set_utf8(m.vt, 1);
  vterm_output_set_callback(m.vt, on_output, &m);
  m.screen = vterm_obtain_screen(m.vt);
  m.state = vterm_obtain_state(m.vt);
  m.main.reset(t->rows, t->cols);
  m.dirty.assign(t->rows, 1);
  vterm_screen_set_callbacks(m.screen, &SCREEN_CALLBACKS, &m);
  vterm_screen_set_damage_merge(m.screen, VTERM_DAMAGE_CELL);
  vterm_screen_enable_altscreen(m.screen, 1);
  vterm_screen_reset(m.screen, 1);
  set_scrollback_limit(*t, scrollback_lines);
  apply_default_cursor(*t);
  return t;
}

void destroy(std::unique_ptr<Terminal> &t) {
  if (!t)
    return;
  for (Event &e : t->events)
    event_destroy(e);
  t.reset();
}

void write(Terminal &t, std::string_view bytes) {
  if (bytes.empty())
    return;
  scan(t, bytes);
  if (t.impl->title_changed) {
    t.impl->title_changed = false;
    push_event(t, Event{Event_Kind::Title_Changed, t.title});
  }
}

void emit(Terminal &t, std::string_view bytes) {
  if (bytes.empty())
    return;
  if (t.write_pty)
    t.write_pty(t.write_pty_data, bytes);
  else
    t.pending.append(bytes);
}

void set_write_pty(Terminal &t, Write_Pty fn, void *data) {
  t.write_pty = fn;
  t.write_pty_data = data;
  if (fn && !t.pending.empty()) {
    std::string waiting = std::move(t.pending);
    t.pending.clear();
    fn(data, waiting);
  }
}

void push_event(Terminal &t, Event event) { t.events.push_back(std::move(event)); }

void event_destroy(Event &event) {
  std::string().swap(event.text);
  event.kind = Event_Kind::None;
}

void resize(Terminal &t, uint16_t cols, uint16_t rows, uint32_t cell_width, uint32_t cell_height) {
  Terminal_Impl &m = *t.impl;
  t.cell_width = cell_width;
  t.cell_height = cell_height;
  if (cols == 0 || rows == 0 || (cols == t.cols && rows == t.rows))
    return;
  flush(m);
  const Grid old = m.main;
  m.resizing = true;
  m.resize_pushed = 0;
  m.resize_popped.clear();
  m.push_row = 0;
  vterm_set_size(m.vt, rows, cols);
  m.resizing = false;
  // libvterm has no reflow: rows keep their cells; those pushed off the top went to the
  // scrollback, those popped back from it come in above.
  const int popped = int(m.resize_popped.size());
  const int shift = popped - m.resize_pushed;
  m.main.reset(rows, cols);
  for (int r = 0; r < rows; r++) {
    const int from = r - shift;
    if (from < 0 || from >= old.rows)
      continue;
    m.main.wrapped[size_t(r)] = old.wrapped[size_t(from)];
    for (int c = 0; c < std::min<int>(cols, old.cols); c++)
      m.main.links[size_t(r) * cols + size_t(c)] = old.links[size_t(from) * size_t(old.cols) + size_t(c)];
  }
  std::vector<Cell> cells(cols);
  for (int i = 0; i < popped; i++) {
    const int r = popped - 1 - i;
    if (r >= rows)
      continue;
    unpack_line(m.resize_popped[size_t(i)], cells.data(), cols);
    m.main.wrapped[size_t(r)] = line_wrapped(m.resize_popped[size_t(i)]);
    for (int c = 0; c < cols; c++)
      m.main.links[size_t(r) * cols + size_t(c)] = cells[size_t(c)].link;
  }
  m.resize_popped.clear();
  m.main.any_links = std::any_of(m.main.links.begin(), m.main.links.end(), [](uint32_t l) { return l != 0; });
  if (m.grid == &m.alt)
    m.alt.reset(rows, cols);
  m.dirty.assign(rows, 1);
  m.all_dirty = true;
  m.offset = std::min(m.offset, m.sb.count);
  t.cols = cols;
  t.rows = rows;
}

void set_scrollback_limit(Terminal &t, size_t lines) {
  sb_set_limit(t.impl->sb, lines == 0 ? DEFAULT_SCROLLBACK : lines);
  t.impl->offset = std::min(t.impl->offset, t.impl->sb.count);
}

void set_default_cursor(Terminal &t, Cursor_Shape shape, bool blink) {
  t.default_cursor_shape = shape;
  t.default_cursor_blink = blink;
  apply_default_cursor(t);
}

Cursor cursor(const Terminal &t) { return t.impl->cursor; }

size_t scrollback_size(const Terminal &t) { return t.impl->sb.count; }

void scroll_viewport(Terminal &t, int64_t delta) {
  Terminal_Impl &m = *t.impl;
  const int64_t next = std::clamp<int64_t>(int64_t(m.offset) - delta, 0, int64_t(m.sb.count));
  if (size_t(next) != m.offset)
    m.all_dirty = true;
  m.offset = size_t(next);
}

void scroll_viewport_to_bottom(Terminal &t) { scroll_viewport(t, int64_t(t.impl->offset)); }
void scroll_viewport_to_top(Terminal &t) { scroll_viewport(t, -int64_t(t.impl->sb.count)); }
size_t viewport_offset(const Terminal &t) { return t.impl->offset; }
bool viewport_active(const Terminal &t) { return t.impl->offset == 0; }

Scrollbar scrollbar(const Terminal &t) {
  const Terminal_Impl &m = *t.impl;
  return Scrollbar{m.sb.count + t.rows, m.sb.count - m.offset, t.rows};
}

void row_cells(const Terminal &t, int viewport_row, std::vector<Cell> &out) {
  const Terminal_Impl &m = *t.impl;
  out.resize(t.cols);
  const int row = abs_row(m, viewport_row);
  if (row < 0 || viewport_row >= t.rows) {
    std::fill(out.begin(), out.end(), Cell{});
    return;
  }
  if (size_t(row) < m.sb.count) {
    unpack_line(sb_at(m.sb, size_t(row)), out.data(), t.cols);
    return;
  }
  screen_row_cells(m, row - int(m.sb.count), out.data(), t.cols);
}

bool row_wrapped(const Terminal &t, int viewport_row) {
  const Terminal_Impl &m = *t.impl;
  const int row = abs_row(m, viewport_row);
  if (row < 0 || viewport_row >= t.rows)
    return false;
  if (size_t(row) < m.sb.count)
    return line_wrapped(sb_at(m.sb, size_t(row)));
  const int r = row - int(m.sb.count);
  return r < m.grid->rows && m.grid->wrapped[size_t(r)] != 0;
}

std::string row_text(const Terminal &t, int viewport_row) {
  std::vector<Cell> cells;
  row_cells(t, viewport_row, cells);
  std::string out;
  for (const Cell &c : cells) {
    if (c.width == 0)
      continue;
    if (c.chars[0] == 0) {
      out.push_back(' ');
      continue;
    }
    for (int i = 0; i < MAX_CHARS_PER_CELL && c.chars[i] != 0; i++)
      base::append_utf8(out, c.chars[i]);
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

std::string_view link_uri(const Terminal &t, uint32_t link) {
  const Terminal_Impl &m = *t.impl;
  if (link == 0 || link > m.link_uris.size())
    return {};
  return m.link_uris[link - 1];
}

std::vector<uint8_t> take_dirty_rows(Terminal &t) {
  Terminal_Impl &m = *t.impl;
  std::vector<uint8_t> out(t.rows, 0);
  if (m.all_dirty) {
    std::fill(out.begin(), out.end(), 1);
  } else {
    for (int v = 0; v < t.rows; v++) {
      const int r = v - int(m.offset);
      if (r >= 0 && r < int(m.dirty.size()))
        out[size_t(v)] = m.dirty[size_t(r)];
    }
  }
  m.all_dirty = false;
  std::fill(m.dirty.begin(), m.dirty.end(), 0);
  return out;
}

std::string decode_file_uri(std::string_view text) {
  size_t from = std::string_view::npos;
  if (text.size() > 6 && text.starts_with("file://"))
    from = 7;
  else if (text.size() > 17 && text.starts_with("kitty-shell-cwd://"))
    from = 18;
  else
    return text.find('\0') == std::string_view::npos ? std::string(text) : std::string();
  const size_t slash = text.find('/', from);
  if (slash == std::string_view::npos)
    return {};
  const std::string_view path = text.substr(slash);
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); i++) {
    if (path[i] == '%' && i + 2 < path.size() + 0 && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      out.push_back(char(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2])));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  // A NUL would make every C call that takes the path use a shorter one than the one reported.
  if (out.find('\0') != std::string::npos)
    return {};
  return out;
}

}
