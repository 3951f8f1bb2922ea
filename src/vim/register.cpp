/*
 * Stores and fetches register text, and keeps marks and the jump list in step with edits. Names
 * are mapped to slots in fixed arrays, and a negative slot means there is no such name. Storing
 * picks a slot from the name and the kind of operation, then mirrors the text into the unnamed
 * register. Fetching returns a copy, taken from a slot, the host's clipboard or the last insert,
 * pattern or command. Marks and jumps are plain offsets, negative when unset, which the buffer's
 * change callback moves along with the text.
 */
#include "vim/register.h"

#include "vim/buffer.h"

#include <algorithm>

namespace vim {

namespace {

// The slots follow one another without gaps: 0 unnamed, 1 for "0", 2 to 10 for "1" to "9", 11 to
// 36 for the letters, 37 for small deletes.
constexpr size_t UNNAMED = 0, YANK_SLOT = 1, FIRST_NUMBERED = 2, FIRST_LETTER = 11, SMALL_DELETE = 37;

bool is_clipboard(uint32_t name) { return name == '*' || name == '+'; }

// Linewise pieces are run together as they are, so they must bring their own line feeds. For other
// kinds "ab" and "cd" give "ab\ncd".
std::pmr::string joined(std::span<const std::string_view> pieces, Range_Kind kind, std::pmr::memory_resource *mem) {
  std::pmr::string out(mem);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && kind != Range_Kind::Linewise)
      out += '\n';
    out += pieces[i];
  }
  return out;
}

void copy_register(Shared &shared, size_t to, size_t from) {
  Register &d = shared.registers[to];
  const Register &s = shared.registers[from];
  d.text = s.text;
  d.kind = s.kind;
  d.pieces.assign(s.pieces.begin(), s.pieces.end());
}

void append_to_letter(Shared &shared, size_t slot, std::string_view text, Range_Kind kind) {
  Register &r = shared.registers[slot];
  std::pmr::string result(r.text, shared.allocator);
  Range_Kind result_kind = kind;
  // If either side is linewise the result is too, with line feeds put in where missing: "ab"
  // followed by a linewise "cd" gives "ab\ncd\n".
  if (r.kind == Range_Kind::Linewise || kind == Range_Kind::Linewise) {
    if (!result.empty() && result.back() != '\n')
      result += '\n';
    result += text;
    if (result.empty() || result.back() != '\n')
      result += '\n';
    result_kind = Range_Kind::Linewise;
  } else {
    result += text;
  }
  // Works from a finished copy, and the unnamed register receives the whole accumulated text, not
  // just the added part. Separate pieces are not kept.
  register_set(shared, slot, result, result_kind);
  register_set(shared, UNNAMED, result, result_kind);
}

}

int64_t register_slot(uint32_t name) {
  if (name == 0 || name == '"')
    return UNNAMED;
  if (name >= '0' && name <= '9')
    return int64_t(YANK_SLOT + (name - '0'));
  if (name >= 'a' && name <= 'z')
    return int64_t(FIRST_LETTER + (name - 'a'));
  // Shares the slot of the lower-case letter; that upper case means appending is decided in
  // reg_store().
  if (name >= 'A' && name <= 'Z')
    return int64_t(FIRST_LETTER + (name - 'A'));
  if (name == '-')
    return SMALL_DELETE;
  return -1;
}

// Ignores a slot out of range. The old pieces are cleared before the new ones are copied, so the
// views passed in must not point into this register's own pieces.
void register_set(Shared &shared, size_t slot, std::string_view text, Range_Kind kind,
                  std::span<const std::string_view> pieces) {
  if (slot >= REGISTER_COUNT)
    return;
  Register &r = shared.registers[slot];
  r.text.assign(text);
  r.kind = kind;
  r.pieces.clear();
  // A single piece would only repeat the text, so none is stored.
  if (pieces.size() >= 2)
    for (std::string_view p : pieces) r.pieces.emplace_back(p);
}

void reg_store(Ctx &ctx, uint32_t name, std::span<const std::string_view> pieces, Range_Kind kind, Store_Mode mode) {
  if (name == '_')
    return;
  Shared &sh = *ctx.shared;
  std::pmr::string text = joined(pieces, kind, sh.allocator);
  if (name >= 'A' && name <= 'Z') {
    append_to_letter(sh, size_t(register_slot(name)), text, kind);
    return;
  }
  if (is_clipboard(name)) {
    // The host receives text only. Kind and pieces stay in the unnamed register, where reg_get()
    // can find them again.
    if (ctx.host && ctx.host->set_clipboard)
      ctx.host->set_clipboard(ctx.host, name, text);
    register_set(sh, UNNAMED, text, kind, pieces);
    return;
  }
  int64_t slot = register_slot(name);
  if (slot < 0)
    return;
  // Only an unnamed store is routed further: a yank goes to "0", a charwise delete within one line
  // to "-", and the rest to "1".
  if (slot == int64_t(UNNAMED)) {
    bool small = mode == Store_Mode::Delete && kind == Range_Kind::Charwise && text.find('\n') == std::string::npos;
    if (mode == Store_Mode::Yank) {
      slot = YANK_SLOT;
    } else if (small) {
      slot = SMALL_DELETE;
    } else {
      // Shifts from the top down, 9 into 10 first and 2 into 3 last, so no slot is overwritten
      // before it is copied. The former content of "9" is lost.
      for (size_t s = FIRST_NUMBERED + 8; s > FIRST_NUMBERED; --s) copy_register(sh, s, s - 1);
      slot = FIRST_NUMBERED;
    }
  }
  register_set(sh, size_t(slot), text, kind, pieces);
  if (slot != int64_t(UNNAMED))
    register_set(sh, UNNAMED, text, kind, pieces);
}

// The result is a copy built with mem. ok is false for empty or unknown registers, yet true for
// "_", which is empty by definition.
Got_Register reg_get(Ctx &ctx, uint32_t name, std::pmr::memory_resource *mem) {
  Got_Register got{Register(mem), false};
  const Shared &sh = *ctx.shared;
  auto copy = [&](const Register &r) {
    got.reg.text = r.text;
    got.reg.kind = r.kind;
    got.reg.pieces.assign(r.pieces.begin(), r.pieces.end());
    got.ok = !got.reg.text.empty();
  };
  auto charwise = [&](std::string_view text) {
    got.reg.text = text;
    got.reg.kind = Range_Kind::Charwise;
    got.ok = !text.empty();
  };
  if (is_clipboard(name)) {
    if (!ctx.host || !ctx.host->get_clipboard)
      return got;
    std::pmr::string raw = ctx.host->get_clipboard(ctx.host, name, mem);
    std::pmr::string text(mem);
    text.reserve(raw.size());
    // Drops a carriage return only before a line feed; a lone one stays.
    for (size_t i = 0; i < raw.size(); ++i)
      if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
        text += raw[i];
    const Register &unnamed = sh.registers[UNNAMED];
    // Equal text suggests the clipboard still holds what was stored last, so the register's kind
    // and pieces are used, which plain text cannot carry. Otherwise a final line feed decides
    // between linewise and charwise.
    if (text == std::string_view(unnamed.text)) {
      copy(unnamed);
      return got;
    }
    got.reg.kind = !text.empty() && text.back() == '\n' ? Range_Kind::Linewise : Range_Kind::Charwise;
    got.reg.text = std::move(text);
    got.ok = !got.reg.text.empty();
    return got;
  }
  switch (name) {
  case '.': charwise(sh.last_insert); return got;
  case '/': charwise(sh.last_pattern); return got;
  case ':': charwise(sh.last_command); return got;
  case '_': got.ok = true; return got;
  default: break;
  }
  int64_t slot = register_slot(name);
  if (slot >= 0)
    copy(sh.registers[size_t(slot)]);
  return got;
}

// Upper-case and lower-case letters share slots 0 to 25.
int64_t mark_slot(uint32_t name) {
  if (name >= 'a' && name <= 'z')
    return name - 'a';
  if (name >= 'A' && name <= 'Z')
    return name - 'A';
  switch (name) {
  case '<': return 26;
  case '>': return 27;
  case '[': return 28;
  case ']': return 29;
  case '.': return 30;
  case '^': return 31;
  case '\'':
  case '`': return int64_t(JUMP_MARK);
  default: return -1;
  }
}

bool set_mark(State &state, uint32_t name, int64_t offset) {
  int64_t slot = mark_slot(name);
  if (slot < 0)
    return false;
  // A negative offset unsets the mark, as get_mark() treats it as missing.
  state.marks[size_t(slot)] = offset;
  return true;
}

Got_Mark get_mark(const State &state, uint32_t name) {
  int64_t slot = mark_slot(name);
  if (slot < 0 || state.marks[size_t(slot)] < 0)
    return {};
  return {state.marks[size_t(slot)], true};
}

void push_jump(Ctx &ctx, int64_t offset) {
  State &st = *ctx.state;
  st.marks[JUMP_MARK] = offset;
  if (ctx.editor) {
    int64_t length = editor::text_length(*ctx.editor), line = vim::line_of(*ctx.editor, offset);
    // Keeps one jump per line. Going backwards means an erase does not shift entries still to be
    // visited, and the range test comes first so that line_of() gets only offsets inside the text.
    for (size_t i = st.jumps.size(); i-- > 0;) {
      int64_t j = st.jumps[i];
      if (j >= 0 && j <= length && vim::line_of(*ctx.editor, j) == line)
        st.jumps.erase(st.jumps.begin() + int64_t(i));
    }
  }
  if (st.jumps.size() >= JUMP_MAX)
    st.jumps.erase(st.jumps.begin());
  st.jumps.push_back(offset);
  // One past the newest entry.
  st.jump_index = int64_t(st.jumps.size());
}

// data must point to the State whose offsets belong to this buffer.
void on_buffer_change(void *data, std::span<const text::Change> changes) {
  State &st = *static_cast<State *>(data);
  if (changes.empty())
    return;
  text::Offset_Map map = text::offset_map(changes);
  auto follow = [&](int64_t &offset) {
    // Unset offsets stay negative.
    if (offset < 0)
      return;
    text::Placed p = text::map_offset(map, offset, text::Bias::After);
    offset = p.index >= 0 ? text::new_start(map, p.index) : p.offset;
  };
  for (int64_t &m : st.marks) follow(m);
  for (int64_t &j : st.jumps) follow(j);
  follow(st.insert_start);
  follow(st.last_visual.selection.anchor);
  follow(st.last_visual.selection.head);
}

}
