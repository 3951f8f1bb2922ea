// The scanner in front of libvterm: it gathers every OSC and DCS whole (libvterm keeps only 64
// bytes of a string split between two writes), answers the queries libvterm answers with other
// texts, reads the modes libvterm keeps to itself, and tells the screen callbacks which bytes print
// text (for the soft-wrap flags) and which link the text takes.
#include "base/ascii.h"
#include "base/utf8.h"
#include "vt/terminal_impl.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

namespace vt {

namespace {

// Links live as long as the terminal (cells of the scrollback name them); their text is bounded.
constexpr size_t MAX_LINK_URI = 8192;
constexpr size_t MAX_LINK_BYTES = 4 << 20;
constexpr size_t MAX_CSI = 512;

int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Hands the gathered bytes to libvterm.
}

void flush(Terminal_Impl &m) {
  m.after_broken_character = false;
  if (m.through.empty())
    return;
  vterm_input_write(m.vt, m.through.data(), m.through.size());
  m.through.clear();
}

namespace {

// libvterm may put its cursor back into the scroll region after telling of a move out of it (a
// cursor restored in origin mode, ending where it started): the view's cursor is libvterm's own.
void follow_cursor(Terminal_Impl &m) {
  VTermPos pos;
  vterm_state_get_cursorpos(m.state, &pos);
  if (pos.row == m.cursor.row && pos.col == m.cursor.col)
    return;
  for (int row : {pos.row, m.cursor.row})
    if (row >= 0 && row < int(m.dirty.size()))
      m.dirty[size_t(row)] = 1;
  m.cursor.row = pos.row;
  m.cursor.col = pos.col;
}

// Bytes that move the cursor or change the screen other than by printing: they end a run of text.
void feed_control(Terminal_Impl &m, std::string_view bytes, bool keep_marks = false) {
  flush(m);
  m.tracking = false;
  m.keep_marks = keep_marks;
  vterm_input_write(m.vt, bytes.data(), bytes.size());
  follow_cursor(m);
  m.tracking = true;
  m.keep_marks = false;
  m.glyph_valid = false;
}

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

namespace {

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

// The kitty keyboard protocol: CSI = flags ; how u sets (1), adds (2) or takes away (3) flags,
// CSI > flags u pushes the flags in force and sets new ones, CSI < n u pops n, CSI ? u asks.
// Each screen has its own flags and stack; the stack keeps at most 16 entries, dropping the oldest.
void kitty_keyboard(Terminal &t, char prefix, const std::vector<int> &n) {
  Terminal_Impl &m = *t.impl;
  const int screen = kitty_screen(m);
  uint8_t &flags = m.kitty[screen];
  std::vector<uint8_t> &stack = m.kitty_stack[screen];
  const int first = n.empty() ? 0 : n[0];
  const uint8_t given = uint8_t(first & 31);
  if (prefix == '?') {
    char buf[32];
    snprintf(buf, sizeof buf, "\x1b[?%uu", unsigned(flags));
    emit(t, buf);
  } else if (prefix == '=') {
    const int how = n.size() > 1 && n[1] != 0 ? n[1] : 1;
    flags = how == 2 ? uint8_t(flags | given) : how == 3 ? uint8_t(flags & ~given) : given;
  } else if (prefix == '>') {
    if (stack.size() >= 16)
      stack.erase(stack.begin());
    stack.push_back(flags);
    flags = given;
  } else {
    for (int i = 0; i < std::max(first, 1); i++) {
      if (stack.empty()) {
        flags = 0;
        break;
      }
      flags = stack.back();
      stack.pop_back();
    }
  }
}

// libvterm reads at most 16 arguments of a control sequence and writes past its array on more
// (arguments and subarguments alike).
constexpr size_t VTERM_MAX_ARGUMENTS = 16;

size_t argument_count(std::string_view params) {
  return 1 + size_t(std::count_if(params.begin(), params.end(), [](char c) { return c == ';' || c == ':'; }));
}

// A style sequence as libvterm can take it. libvterm has no underline colour and reads the colour's
// arguments of "58;5;N" and "58;2;R;G;B" as styles of their own (5 blink, 1 bold, ...): those are
// left out. A sequence of more arguments than libvterm reads is cut into several, a colour with its
// arguments staying in one; an argument with more subarguments than libvterm reads is dropped.
std::string styles_for_libvterm(std::string_view params) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (size_t i = 0; i <= params.size(); i++) {
    if (i == params.size() || params[i] == ';') {
      parts.push_back(params.substr(from, i - from));
      from = i + 1;
    }
  }
  std::string out;
  std::string one;
  size_t in_one = 0;
  auto close = [&] {
    if (in_one > 0)
      out += "\x1b[" + one + "m";
    one.clear();
    in_one = 0;
  };
  for (size_t i = 0; i < parts.size(); i++) {
    const bool colour = parts[i] == "38" || parts[i] == "48" || parts[i] == "58";
    const size_t args = !colour || i + 1 >= parts.size() ? 0 : parts[i + 1] == "5" ? 2 : parts[i + 1] == "2" ? 4 : 0;
    const size_t end = std::min(parts.size(), i + args + 1);
    if (parts[i] == "58" || argument_count(parts[i]) > VTERM_MAX_ARGUMENTS) {
      i = end - 1;
      continue;
    }
    if (in_one + (end - i) > VTERM_MAX_ARGUMENTS)
      close();
    for (size_t j = i; j < end; j++) {
      if (in_one > 0)
        one.push_back(';');
      one += parts[j];
      in_one++;
    }
    i = end - 1;
  }
  close();  // nothing left gives nothing: a bare "CSI m" would reset every style
  return out;
}

// Origin mode (6) set or reset by a list with subarguments: libvterm reads only its first mode
// (which ':' ends as ';' does).
void note_origin_mode(Terminal_Impl &m, std::string_view params, bool on) {
  std::string_view first = params.substr(0, params.find_first_of(";:"));
  while (first.size() > 1 && first[0] == '0') first.remove_prefix(1);
  if (first == "6")
    m.origin = on;
}

// A character set designated to G0-G3 (ESC ( F, ESC ) F, ESC * F, ESC + F): ASCII prints as it is
// in US ASCII; libvterm keeps the set for a final it does not know (and reads no 96-character set).
void note_charset(Terminal_Impl &m, std::string_view seq) {
  const char *sets = "()*+";
  const char *at = std::strchr(sets, seq[1]);
  if (!at)
    return;
  const int set = int(at - sets);
  if (seq.size() == 3 && seq[2] == 'B')
    m.plain_sets = uint8_t(m.plain_sets | (1 << set));
  else
    m.plain_sets = uint8_t(m.plain_sets & ~(1 << set));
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
  while (end < s.size() - 1 && s[end] >= 0x30 && s[end] <= 0x3F) end++;
  const std::string_view params(s.data() + at, end - at);
  const std::string_view inter(s.data() + end, s.size() - 1 - end);
  const bool zero = params.empty() || params == "0";
  const bool styles = inter.empty() && final == 'm' && prefix == 0;
  if (!styles && argument_count(params) > VTERM_MAX_ARGUMENTS)
    return;  // no sequence libvterm reads takes that many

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
  if (inter.empty() && final == 'u' && (prefix == '=' || prefix == '>' || prefix == '<' || prefix == '?')) {
    flush(m);
    return kitty_keyboard(t, prefix, numbers_of(params));
  }
  if (inter.empty() && final == 'n' && prefix == '?' && params == "996")
    return answer(t, t.dark ? "\x1b[?997;1n" : "\x1b[?997;2n");
  if (inter.empty() && (final == 'h' || final == 'l') && prefix == '?') {
    const bool on = final == 'h';
    const std::vector<int> modes = numbers_of(params);
    if (modes.empty()) {
      note_origin_mode(m, params, on);
      feed_control(m, s);
      return;
    }
    // Every mode of a list applies, as in xterm; libvterm applies only the first: it gets each
    // mode in a sequence of its own.
    for (int mode : modes) {
      set_private_mode(t, mode, on);
      if (mode == 6)
        m.origin = on;
      const bool screen_switch = mode == 47 || mode == 1047 || mode == 1049 || mode == 5;
      feed_control(m, "\x1b[?" + std::to_string(mode) + final, screen_switch);
    }
    return;
  }
  if (inter.empty() && final == 'm' && prefix == 0) {
    if (params.find("58") != std::string_view::npos || argument_count(params) > VTERM_MAX_ARGUMENTS)
      m.through += styles_for_libvterm(params);
    else
      m.through += s;  // styles do not end a run of text
    return;
  }
  if (inter == " " && final == 'q') {
    m.through += s;
    return;
  }
  if (inter.empty() && final == 'b' && prefix == 0 && !m.printed) {
    flush(m);  // the text before may be the first
    if (!m.printed)
      return;  // libvterm never ends repeating a character when none was printed yet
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
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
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
    // libvterm answers only the status requests (DECRQSS), and reads past its strings on any
    // selector it does not know: it gets the ones it knows, the layer answers the others as
    // invalid, and every other DCS string is dropped.
    if (!body.starts_with("$q"))
      return;
    const std::string_view selector = body.substr(2);
    if (selector != "m" && selector != "r" && selector != "s" && selector != " q" && selector != "\"q")
      return answer(t, "\x1bP0$r\x1b\\");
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
  while (at < body.size() && at < 6 && body[at] >= '0' && body[at] <= '9') number = number * 10 + (body[at++] - '0');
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
  for (int i = 0; i < 2; i++) {
    m.kitty[i] = 0;
    m.kitty_stack[i].clear();
  }
  m.link = 0;
  m.plain_sets = 0xF;
  m.gl_set = 0;
  m.origin = false;
  feed_control(m,
               "\x1b"
               "c");
  m.main.reset(m.main.rows, m.main.cols);
  m.grid = &m.main;
  m.all_dirty = true;
  apply_default_cursor(t);
}

bool is_text(uint8_t b) { return b >= 0x20 && b != 0x7F; }

bool is_ascii_text(char c) { return c >= 0x20 && c < 0x7F; }

// Runs of plain ASCII shorter than this go through libvterm whole.
constexpr size_t MIN_DIRECT_RUN = 8;

// How many characters after `last` may be written into the cells here now that libvterm has
// printed `last` (after `glyphs_before` glyphs): the columns from its cursor to the row's last one
// (left out); 0 when the cursor is in the last column (a wrap may be pending); -1 when libvterm
// must print them itself (`last` was not put as it is, insert mode, protection, a row of double
// width).
int direct_columns(const Terminal_Impl &m, char last, uint64_t glyphs_before) {
  const Screen &s = m.screen;
  const Screen_Glyph &g = s.glyph;
  if (s.glyph_count == glyphs_before || g.first != uint8_t(last) || !g.single || g.width != 1 || g.protected_cell ||
      g.shifted)
    return -1;
  VTermPos cursor;
  vterm_state_get_cursorpos(m.state, &cursor);
  if (cursor.row != g.pos.row || cursor.col != g.pos.col + 1)
    return 0;
  const VTermLineInfo *info = vterm_state_get_lineinfo(m.state, cursor.row);
  if (!info || info->doublewidth)
    return -1;
  return s.cols - 1 - cursor.col;
}

// Printable ASCII (n >= MIN_DIRECT_RUN) that libvterm's parser reads as text from its first byte
// on. libvterm prints the first character, and the one in each row's last column and the last one
// (so that its wrap flag, cursor and the character it combines with or repeats are its own); the
// cells between are written here and libvterm's cursor is moved over them.
void print_ascii(Terminal_Impl &m, const char *p, size_t n) {
  if (m.origin || !(m.plain_sets & (1 << m.gl_set))) {
    m.through.append(p, n);
    return;
  }
  size_t at = 0;
  bool at_last_column = false;
  while (n - at >= 3) {
    m.through.push_back(p[at]);
    const uint64_t before = m.screen.glyph_count;
    flush(m);
    at++;
    const int columns = direct_columns(m, p[at - 1], before);
    // Twice in the last column: the row does not wrap (autowrap off, or too narrow a screen).
    if (columns < 0 || (columns == 0 && at_last_column))
      break;
    at_last_column = columns == 0;
    if (at_last_column)
      continue;
    const int count = int(std::min(size_t(columns), n - at - 1));
    VTermPos cursor;
    vterm_state_get_cursorpos(m.state, &cursor);
    screen_put_text(m.screen, cursor.row, cursor.col, p + at, count);
    char forward[16] = "\x1b[";
    char *end = std::to_chars(forward + 2, forward + sizeof forward - 1, count).ptr;
    *end++ = 'C';
    vterm_input_write(m.vt, forward, size_t(end - forward));
    at += size_t(count);
  }
  m.through.append(p + at, n - at);
}

// A run of text bytes (no controls) for libvterm, which reads it with the character set of its first
// byte: runs of plain ASCII in a run that begins with one are printed by print_ascii.
void text(Terminal_Impl &m, const char *p, size_t n) {
  if (n < MIN_DIRECT_RUN || !is_ascii_text(p[0]) || !m.direct_text || m.after_broken_character) {
    m.through.append(p, n);
    return;
  }
  size_t at = 0;
  while (at < n) {
    size_t end = at;
    while (end < n && is_ascii_text(p[end])) end++;
    if (end - at >= MIN_DIRECT_RUN) {
      print_ascii(m, p + at, end - at);
    } else {
      m.through.append(p + at, end - at);
    }
    at = end;
    while (at < n && !is_ascii_text(p[at])) m.through.push_back(p[at++]);
  }
}

// C0 controls that neither move the cursor nor change the screen.
bool keeps_run(uint8_t b) { return b == 0x07 || b == 0x0E || b == 0x0F || b == 0x00 || b == 0x7F; }

void control(Terminal_Impl &m, uint8_t b) {
  if (b == 0x0E || b == 0x0F)
    m.gl_set = b == 0x0E ? 1 : 0;  // shift out, shift in
  if (keeps_run(b)) {
    m.through.push_back(char(b));
    return;
  }
  const char c = char(b);
  feed_control(m, std::string_view(&c, 1));
}

// The bytes libvterm's decoder takes for a character that begins with `lead` (1 for a byte that
// begins none of two to four bytes; libvterm makes U+FFFD of what is not well formed).
size_t lead_length(uint8_t lead) {
  return lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// How many bytes at the end of text bytes p[0..n) begin a character that they do not finish.
size_t cut_at_end(const uint8_t *p, size_t n) {
  size_t at = n;
  while (at > 0 && n - at < 3 && base::is_utf8_continuation(p[at - 1])) at--;
  if (at == 0 || lead_length(p[at - 1]) == 1)
    return 0;
  return lead_length(p[at - 1]) > n - (at - 1) ? n - (at - 1) : 0;
}

// The rest of a character cut off at the end of the last write: what `in` begins with. The
// character goes to libvterm whole, or, when `in` breaks it off, before what follows as in one
// write; false when `in` ended before it.
bool finish_cut_character(Terminal_Impl &m, std::string_view &in) {
  const size_t length = lead_length(uint8_t(m.cut_character[0]));
  size_t taken = 0;
  while (taken < in.size() && m.cut_character.size() < length && base::is_utf8_continuation(uint8_t(in[taken])))
    m.cut_character.push_back(in[taken++]);
  in.remove_prefix(taken);
  if (m.cut_character.size() < length && in.empty())
    return false;
  m.through += m.cut_character;
  const bool broken = m.cut_character.size() < length;
  m.cut_character.clear();
  if (broken)
    m.after_broken_character = true;
  else
    flush(m);
  return true;
}

}

void scan(Terminal &t, std::string_view in) {
  Terminal_Impl &m = *t.impl;
  if (!m.cut_character.empty() && !finish_cut_character(m, in))
    return;
  const auto *p = reinterpret_cast<const uint8_t *>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n; i++) {
    const uint8_t b = p[i];
    switch (m.scan) {
    case Scan::Ground: {
      if (is_text(b)) {
        size_t j = i + 1;
        while (j < n && is_text(p[j])) j++;
        const size_t cut = j == n ? cut_at_end(p + i, j - i) : 0;
        text(m, reinterpret_cast<const char *>(p + i), j - i - cut);
        m.cut_character.assign(reinterpret_cast<const char *>(p + j - cut), cut);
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
        if (b == 'n' || b == 'o')
          m.gl_set = b == 'n' ? 2 : 3;  // locking shifts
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
        if (std::strchr("[]P_^X", char(b)) != nullptr)
          break;  // libvterm would begin a control sequence or a string here: dropped
        m.seq.push_back(char(b));
        if (std::strchr("()*+-./", m.seq[1]) != nullptr) {
          note_charset(m, m.seq);
          m.through += m.seq;  // character sets do not end a run of text
        } else {
          feed_control(m, m.seq);
        }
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
          m.seq.clear();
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
      // a sequence too long to be one anything reads: dropped up to its end
      if ((b >= 0x40 && b <= 0x7E) || b == 0x18 || b == 0x1A)
        m.scan = Scan::Ground;
      else if (b == 0x1B)
        m.scan = Scan::Esc;
      break;
    case Scan::String: {
      size_t j = i;
      while (j < n && p[j] != 0x1B && p[j] != 0x07 && p[j] != 0x18 && p[j] != 0x1A) j++;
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
    if (path[i] == '%' && i + 2 < path.size() && base::hex_value(path[i + 1]) >= 0 &&
        base::hex_value(path[i + 2]) >= 0) {
      out.push_back(char(base::hex_value(path[i + 1]) * 16 + base::hex_value(path[i + 2])));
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
