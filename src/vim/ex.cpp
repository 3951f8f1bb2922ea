/*
 * Reads a command line from left to right through one position kept in an Ex_Parser: the range
 * first, then the name, "!" and argument, after which run_ex takes the first branch whose name
 * matches. The range travels as an inclusive pair of zero-based lines, and run_ex checks it
 * against the document before a command gets it, so the helpers do not check it again. An address
 * that fails leaves its reason in the parser, and run_ex shows it and stops before any edit.
 * Addresses can search, which replaces the shared search pattern even if the command itself then
 * fails. ":normal" feeds keys back into dispatch, so one command line can run inside another.
 */
#include "vim/ex.h"

#include "editor/columns.h"
#include "editor/selection.h"
#include "vim/buffer.h"
#include "vim/find.h"
#include "vim/keys.h"
#include "vim/normal.h"
#include "vim/ops.h"
#include "vim/register.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vim {

namespace {

bool ex_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks_and_colons(Ex_Parser &p) {
  while (p.pos < p.text.size() && (ex_blank(p.text[p.pos]) || p.text[p.pos] == ':')) ++p.pos;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && ex_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && ex_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The line of the primary cursor; other cursors have no say in what an address means.
int64_t cursor_line(const Ctx &ctx) {
  const editor::Editor &ed = *ctx.editor;
  return vim::line_of(ed, ed.selections[size_t(ed.primary)].head);
}

// Whether `name` is a beginning of `full` at least `min` letters long.
bool prefix_of(std::string_view name, std::string_view full, size_t min = 1) {
  // `min` keeps abbreviations apart: ":noh" is accepted for nohlsearch with a minimum of 3, while
  // normal needs at least "norm". An empty name matches nothing as long as `min` is 1 or more.
  return name.size() >= min && name.size() <= full.size() && full.substr(0, name.size()) == name;
}

void fail(Ctx &ctx, std::string_view message) { set_message(ctx, message, true); }

// The only cursor, on the first non-blank of the line clamped to the addressable lines.
void cursor_to_line(Ctx &ctx, int64_t line) {
  editor::Editor &ed = *ctx.editor;
  line = std::clamp<int64_t>(line, 0, last_addressable_line(ed));
  int64_t at = first_nonblank(ed, line);
  editor::set_single(ed, at, at);
}

// Both ends are given as line starts; the linewise motion type is what makes the range cover the
// whole of the last line.
Range lines_range(const editor::Editor &ed, int64_t first, int64_t last, Operator op) {
  return to_range(ed, editor::line_start(ed, first), editor::line_start(ed, last), Motion_Type::Linewise, op);
}

// A single line is joined with the one below it, so ":5j" gives the span 4 to 5. On the last line
// there is nothing below, and the command is marked as failed without a message.
void ex_join(Ctx &ctx, int64_t first, int64_t last, bool bang) {
  int64_t end = std::max(last, first + 1);
  if (end > last_addressable_line(*ctx.editor)) {
    ctx.state->failed = true;
    return;
  }
  Join_Span span{first, end};
  if (!join_lines(ctx, {&span, 1}, bang))
    ctx.state->failed = true;
  cursor_to_line(ctx, first);
}

// Every further arrow in the argument adds a level: ":>>>" arrives as the name ">" with the
// argument ">>", which counts 2 and gives 3 levels.
void ex_shift(Ctx &ctx, char dir, std::string_view argument, int64_t first, int64_t last) {
  int64_t levels = 1 + int64_t(std::count(argument.begin(), argument.end(), dir));
  Range r = lines_range(*ctx.editor, first, last, Operator::None);
  op_shift(ctx, {&r, 1}, dir == '<', levels);
  cursor_to_line(ctx, last);
}

// The rest of an ":s" command: pattern, replacement and flags, or a repeat.
void ex_substitute(Ctx &ctx, std::string_view rest, bool bang, int64_t first, int64_t last) {
  Shared &sh = *ctx.shared;
  // run_ex has already taken a "!" after the name as the bang, but here it is the delimiter, as in
  // ":s!a!b!", so it is put back in front.
  std::string r = bang ? "!" + std::string(rest) : std::string(rest);
  if (r.empty()) {
    std::string pattern(sh.last_sub_pattern), replacement(sh.last_replacement);
    sub_run(ctx, pattern, replacement, "", first, last);
    return;
  }
  unsigned char c0 = static_cast<unsigned char>(r[0]);
  // A letter, "&" or blank cannot be a delimiter: what follows is flags for a repeat of the last
  // substitute. One leading "&" is dropped from them.
  if ((c0 < 0x80 && std::isalpha(c0)) || r[0] == '&' || r[0] == ' ') {
    std::string_view flags = r;
    if (flags[0] == '&')
      flags.remove_prefix(1);
    std::string pattern(sh.last_sub_pattern), replacement(sh.last_replacement);
    sub_run(ctx, pattern, replacement, trim_blanks(flags), first, last);
    return;
  }
  char delim = r[0];
  std::string fields[3];
  size_t field = 0;
  for (size_t i = 1; i < r.size() && field < 3; ++i) {
    // A backslash is copied together with the character after it, so an escaped delimiter does not
    // end the field: "/a\/b/c/g" splits into "a\/b", "c" and "g". From the third field on,
    // delimiters are ordinary text.
    if (r[i] == '\\' && i + 1 < r.size()) {
      fields[field] += r[i];
      fields[field] += r[++i];
    } else if (r[i] == delim && field < 2) {
      ++field;
    } else {
      fields[field] += r[i];
    }
  }
  std::string pattern = fields[0];
  // With a delimiter other than "/", the backslash that protected it is taken out of the pattern,
  // so "#a\#b#c#" searches for "a#b". The replacement keeps its backslashes, because its template
  // gives them a meaning of their own.
  if (delim != '/') {
    std::string bare;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == delim)
        ++i;
      bare += pattern[i];
    }
    pattern = bare;
  }
  // An empty pattern, as in ":s//x/", stands for the last search pattern, not the last
  // substitute's.
  if (pattern.empty())
    pattern = sh.last_pattern;
  sub_run(ctx, pattern, fields[1], trim_blanks(fields[2]), first, last);
}

}

int64_t last_addressable_line(const editor::Editor &ed) { return nlines(ed) - 1; }

// The current mode has to be stored before the mode changes, since it is the one to return to. The
// history index starts one past the newest entry, meaning that no entry is chosen yet.
void open_prompt(Ctx &ctx, uint32_t prompt_char, std::string_view initial) {
  State &s = *ctx.state;
  s.prompt_char = prompt_char;
  s.prompt_return_mode = s.mode;
  s.prompt_text.assign(initial);
  s.prompt_keys.clear();
  s.insert_register = false;
  s.history_index =
      int64_t(prompt_char == ':' ? ctx.shared->command_history.size() : ctx.shared->search_history.size());
  s.mode = prompt_char == ':' ? Mode::Command_Line : Mode::Search;
}

// Without a digit at the position it moves nothing and returns found as false, which lets callers
// tell a missing number from a typed 0.
Ex_Found ex_number(Ex_Parser &p) {
  Ex_Found f;
  constexpr int64_t MAX = std::numeric_limits<int64_t>::max() / 4;
  while (p.pos < p.text.size() && p.text[p.pos] >= '0' && p.text[p.pos] <= '9') {
    f.value = std::min(MAX, f.value * 10 + (p.text[p.pos] - '0'));
    f.found = true;
    ++p.pos;
  }
  return f;
}

// Reads one address with its trailing offsets and returns a zero-based line. There are two ways to
// return nothing found: with an error set the address was bad, with none there was no address
// here. The value is not limited to the document, so ":0" yields -1 and callers have to check the
// range.
Ex_Found ex_address(Ex_Parser &p) {
  Ctx &ctx = *p.ctx;
  const editor::Editor &ed = *ctx.editor;
  int64_t base = p.has_base ? p.base_line : cursor_line(ctx);
  skip_blanks_and_colons(p);
  if (p.pos >= p.text.size())
    return {};
  Ex_Found f;
  char c = p.text[p.pos];
  if (c == '$') {
    f = {last_addressable_line(ed), true};
    ++p.pos;
  } else if (c == '.') {
    f = {base, true};
    ++p.pos;
  } else if (c == '+' || c == '-') {
    // The sign is not consumed here: the loop at the end reads it as an offset from the base line.
    f = {base, true};
  } else if (c >= '0' && c <= '9') {
    f = ex_number(p);
    f.value -= 1;
  } else if (c == '\'') {
    ++p.pos;
    if (p.pos >= p.text.size()) {
      p.error = "E20: Mark not set";
      return {};
    }
    Got_Mark m = get_mark(*ctx.state, uint32_t(static_cast<unsigned char>(p.text[p.pos])));
    ++p.pos;
    if (!m.ok || m.offset < 0) {
      p.error = "E20: Mark not set";
      return {};
    }
    // A stored mark can lie past the end of the text by now, so its offset is clamped before it is
    // turned into a line.
    f = {vim::line_of(ed, std::clamp<int64_t>(m.offset, 0, editor::text_length(ed))), true};
  } else if (c == '/' || c == '?') {
    ++p.pos;
    std::string pattern;
    while (p.pos < p.text.size() && p.text[p.pos] != c) {
      // An escaped character is taken along with its backslash, so "\/" does not close the
      // pattern.
      if (p.text[p.pos] == '\\' && p.pos + 1 < p.text.size())
        pattern += p.text[p.pos++];
      pattern += p.text[p.pos++];
    }
    if (p.pos < p.text.size())
      ++p.pos;
    bool forward = c == '/';
    // An empty pattern, as in "//", skips this and searches again with the query already in place.
    if (!pattern.empty() && !set_search(ctx, pattern, forward)) {
      p.error = "E486: Pattern not found";
      return {};
    }
    // Starting at the base line's content end (or at its start when going backward) passes over
    // matches inside the base line itself, though a search that wraps can still come back to it.
    int64_t from = forward ? editor::content_end(ed, base) : editor::line_start(ed, base);
    Motion_Result r = search_from(ctx, from, 1, forward);
    if (!r.ok) {
      p.error = std::string(ctx.state->message);
      return {};
    }
    f = {vim::line_of(ed, r.pos), true};
  } else {
    return {};
  }
  // Offsets add up, and a sign without a number counts as 1: ".+3-" is the base line plus 2.
  while (p.pos < p.text.size() && (p.text[p.pos] == '+' || p.text[p.pos] == '-')) {
    bool plus = p.text[p.pos++] == '+';
    Ex_Found n = ex_number(p);
    int64_t by = n.found ? n.value : 1;
    f.value += plus ? by : -by;
  }
  return f;
}

bool ex_set(Ctx &ctx, std::string_view argument) {
  Shared &sh = *ctx.shared;
  struct Option {
    const char *short_name, *long_name;
    bool Shared::*field;
  };
  static const Option OPTIONS[] = {{"ic", "ignorecase", &Shared::ignorecase},
                                   {"scs", "smartcase", &Shared::smartcase},
                                   {"hls", "hlsearch", &Shared::hlsearch}};
  // The argument has to equal one of the names exactly. Anything else, such as "ic?", changes
  // nothing and returns false, and run_ex then passes the command on to the application.
  for (const Option &o : OPTIONS) {
    for (bool on : {true, false}) {
      std::string s = std::string(on ? "" : "no") + o.short_name, l = std::string(on ? "" : "no") + o.long_name;
      if (argument == s || argument == l) {
        sh.*o.field = on;
        return true;
      }
    }
  }
  return false;
}

void ex_lines_op(Ctx &ctx, Operator op, std::string_view argument, int64_t first, int64_t last) {
  const editor::Editor &ed = *ctx.editor;
  uint32_t reg = 0;
  std::string_view count_text = argument;
  // A first character that is not a digit names the register, and the rest may be a count: "a 3"
  // is register a with 3 lines.
  if (!argument.empty() && !(argument[0] >= '0' && argument[0] <= '9')) {
    reg = uint32_t(static_cast<unsigned char>(argument[0]));
    count_text = trim_blanks(argument.substr(1));
  }
  Ex_Parser p{&ctx, count_text};
  Ex_Found n = ex_number(p);
  if (n.found && p.pos == count_text.size() && n.value > 0) {
    first = last;
    last = std::min(last + n.value - 1, last_addressable_line(ed));
  }
  Range r = lines_range(ed, first, last, op);
  if (op == Operator::Delete)
    op_delete(ctx, {&r, 1}, reg);
  else
    op_yank(ctx, {&r, 1}, reg, false);
}

void move_lines(Ctx &ctx, int64_t first, int64_t last, int64_t dest, bool move) {
  editor::Editor &ed = *ctx.editor;
  // A destination inside the moved block has no meaning once the block is taken out. The block's
  // own last line is left to the next test, as moving there changes nothing.
  if (move && dest >= first && dest < last) {
    fail(ctx, "E134: Cannot move a range of lines into itself");
    return;
  }
  if (move && dest == last) {
    cursor_to_line(ctx, dest);
    return;
  }
  int64_t count = last - first + 1;
  std::string lines = lines_text(ed, first, last);
  int64_t length = editor::text_length(ed), at;
  // Below the document's last line there is no line start to insert at. The block then goes to the
  // end of the text with its line break moved from back to front: "b\n" becomes "\nb".
  if (dest + 1 < editor::line_count(ed)) {
    at = editor::line_start(ed, dest + 1);
  } else {
    at = length;
    lines = "\n" + lines.substr(0, lines.size() - 1);
  }
  // The block is put together with "\n" and gets the document's own line ending before it is
  // inserted.
  if (ed.newline != "\n") {
    std::string crlf;
    for (char c : lines) {
      if (c == '\n')
        crlf += ed.newline;
      else
        crlf += c;
    }
    lines = std::move(crlf);
  }
  std::vector<text::Replacement> edits;
  text::Replacement insert{at, at, lines};
  if (move) {
    int64_t from, to = length;
    if (last + 1 < editor::line_count(ed))
      from = editor::line_start(ed, first), to = editor::line_start(ed, last + 1);
    else if (first > 0)
      from = editor::content_end(ed, first - 1);
    else
      from = 0;
    text::Replacement removal{from, to, ""};
    if (removal.start < insert.start)
      edits = {removal, insert};
    else
      edits = {insert, removal};
  } else {
    edits = {insert};
  }
  int64_t cursor[] = {at};
  commit(ctx, std::move(edits), cursor, Cursor_Rule::Exact);
  cursor_to_line(ctx, move && dest > last ? dest : dest + count);
  clamp_cursors(ed);
}

void ex_normal(Ctx &ctx, std::string_view keys_text, int64_t first, int64_t last, bool has_range) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  // ":normal" that runs ":normal" again (through "@:", say) stops at the replays' depth limit.
  if (too_deep(ctx))
    return;
  while (!keys_text.empty() && ex_blank(keys_text.front())) keys_text.remove_prefix(1);
  Keys keys = parse_keys(keys_text, st.allocator);
  // Runs the keys once and leaves Normal mode behind, with no half-typed command pending. The
  // raised depth is what too_deep tests when these keys start another replay. Escape may have to
  // be sent twice, since the first one can end in a Visual mode.
  auto one_run = [&] {
    ++st.macro_depth;
    for (const Key &k : keys) dispatch(ctx, k);
    if (st.mode != Mode::Normal)
      dispatch(ctx, special(Special::Esc));
    if (st.mode == Mode::Visual || st.mode == Mode::Visual_Line || st.mode == Mode::Visual_Block)
      dispatch(ctx, special(Special::Esc));
    st.pending.clear();
    --st.macro_depth;
  };
  if (!has_range) {
    one_run();
    return;
  }
  std::vector<int64_t> starts;
  // All starts are taken before the first run, so the range means the lines as they were when the
  // command was given.
  for (int64_t line = first; line <= last; ++line) starts.push_back(editor::line_start(ed, line));
  const size_t previous = JUMP_MARK;
  int64_t saved = st.marks[previous];
  // Every later line moves by what each run changed the text's length by: one running sum.
  int64_t grew = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    int64_t start = starts[i] + grew;
    st.marks[previous] = start;
    // Earlier runs may have shortened the text so far that this start lies past its end.
    int64_t at = std::min(start, editor::text_length(ed));
    editor::set_single(ed, at, at);
    int64_t before = editor::text_length(ed);
    one_run();
    grew += editor::text_length(ed) - before;
  }
  st.marks[previous] = saved;
}

// Hands over the parsed parts together with the whole line, so the application can use the split
// or parse the line itself. The request's strings are copies and do not depend on the caller's
// views.
void pass_through(Ctx &ctx, std::string_view name, bool bang, std::string_view argument, bool has_range, int64_t first,
                  int64_t last, std::string_view line) {
  State &s = *ctx.state;
  s.ex_request_text.clear();
  s.ex_request_text.append(line);
  s.ex_request_text.append(name);
  s.ex_request_text.append(argument);
  Ex_Request &r = s.out.request;
  r.text = std::string(line);
  r.name = std::string(name);
  r.argument = std::string(argument);
  r.bang = bang;
  r.has_range = has_range;
  r.first_line = first;
  r.last_line = last;
  s.out.request_kind = 1;
}

void run_ex(Ctx &ctx, std::string_view line) {
  Shared &sh = *ctx.shared;
  editor::Editor &ed = *ctx.editor;
  add_history(sh, sh.command_history, line);
  // `line` may be a view of last_command itself; skipping the assignment for equal text leaves
  // that storage untouched while the line is parsed.
  if (sh.last_command != line)
    sh.last_command.assign(line);

  Ex_Parser p{&ctx, line};
  int64_t here = cursor_line(ctx), last_line = last_addressable_line(ed);
  int64_t first = here, last = here;
  bool has_range = false;
  skip_blanks_and_colons(p);
  if (p.pos < line.size() && line[p.pos] == '%') {
    ++p.pos;
    first = 0, last = last_line, has_range = true;
  } else if (Ex_Found a = ex_address(p);
             a.found || (p.error.empty() && p.pos < line.size() && (line[p.pos] == ',' || line[p.pos] == ';'))) {
    // A separator without a first address starts at the cursor's line.
    if (!a.found)
      a.value = here;
    has_range = true;
    first = last = a.value;
    skip_blanks_and_colons(p);
    if (p.pos < line.size() && (line[p.pos] == ',' || line[p.pos] == ';')) {
      // After ";" the second address counts from the first one: ":5;+2" sets the base to 4 and
      // ends at 6. After "," it still counts from the cursor's line.
      if (line[p.pos] == ';')
        p.base_line = a.value, p.has_base = true;
      ++p.pos;
      Ex_Found b = ex_address(p);
      last = b.found ? b.value : here;
    }
  }
  if (!p.error.empty()) {
    fail(ctx, p.error);
    return;
  }
  // A reversed range such as ":5,2" is put in order without asking.
  if (first > last)
    std::swap(first, last);

  skip_blanks_and_colons(p);
  size_t name_start = p.pos;
  if (p.pos < line.size() && std::string_view("!<=>~").find(line[p.pos]) != std::string_view::npos) {
    ++p.pos;
  } else if (p.pos < line.size() && line[p.pos] == '&') {
    ++p.pos;
    if (p.pos < line.size() && line[p.pos] == '&')
      ++p.pos;
  } else {
    while (p.pos < line.size() && static_cast<unsigned char>(line[p.pos]) < 0x80 &&
           std::isalpha(static_cast<unsigned char>(line[p.pos])))
      ++p.pos;
  }
  std::string_view name = line.substr(name_start, p.pos - name_start);
  bool bang = false;
  // The name "!" is a command of its own, so a second "!" after it belongs to its argument.
  if (name != "!" && p.pos < line.size() && line[p.pos] == '!')
    bang = true, ++p.pos;
  std::string_view rest = line.substr(p.pos);
  std::string_view argument = trim_blanks(rest);

  // A range alone is a jump to its last line. This comes before the range check, and
  // cursor_to_line clamps, so ":0" lands on the first line and a number that is too large on the
  // last.
  if (name.empty()) {
    if (!has_range)
      return;
    push_jump(ctx, ed.selections[size_t(ed.primary)].head);
    cursor_to_line(ctx, last);
    return;
  }
  if (first < 0 || last > last_line) {
    fail(ctx, "E16: Invalid range");
    return;
  }
  // "&&" passes the last substitute's flags again, while "&" and "~" run it without flags. The
  // pattern and replacement go in as copies, not as views of the shared strings.
  auto repeat_last = [&](bool with_flags) {
    if (sh.last_sub_pattern.empty()) {
      fail(ctx, "E35: No previous regular expression");
      return;
    }
    std::string pattern(sh.last_sub_pattern), replacement(sh.last_replacement);
    std::string flags = with_flags ? std::string(sh.last_sub_flags) : std::string();
    sub_run(ctx, pattern, replacement, flags, first, last);
  };
  if (prefix_of(name, "substitute")) {
    ex_substitute(ctx, rest, bang, first, last);
  } else if (name == "&&") {
    repeat_last(true);
  } else if (prefix_of(name, "nohlsearch", 3)) {
    sh.hlsearch = false;
  } else if (name == "&" || name == "~") {
    repeat_last(false);
  } else if (prefix_of(name, "delete")) {
    ex_lines_op(ctx, Operator::Delete, argument, first, last);
  } else if (prefix_of(name, "yank")) {
    ex_lines_op(ctx, Operator::Yank, argument, first, last);
  } else if (prefix_of(name, "join")) {
    ex_join(ctx, first, last, bang);
  } else if (name == ">" || name == "<") {
    ex_shift(ctx, name[0], argument, first, last);
  } else if (prefix_of(name, "move") || name == "t" || prefix_of(name, "copy", 2)) {
    int64_t dest = -1;
    if (argument != "0") {
      Ex_Parser dp{&ctx, argument};
      Ex_Found d = ex_address(dp);
      // -1 is allowed here, unlike in a range: it puts the lines above the first one.
      if (!d.found || d.value < -1 || d.value > last_line) {
        fail(ctx, "E14: Invalid address");
        return;
      }
      dest = d.value;
    }
    move_lines(ctx, first, last, dest, prefix_of(name, "move"));
  } else if (prefix_of(name, "normal", 4)) {
    // The keys run as typed: trailing blanks are keys too (":normal I# ").
    ex_normal(ctx, rest, first, last, has_range);
  } else if (prefix_of(name, "undo")) {
    // The number of cursors before the step is taken first, because undoing may change the
    // selections and after_history needs the old count.
    int64_t before = int64_t(ed.selections.size());
    editor::undo(ed);
    after_history(ctx, before);
  } else if (prefix_of(name, "redo", 3)) {
    int64_t before = int64_t(ed.selections.size());
    editor::redo(ed);
    after_history(ctx, before);
  } else if (prefix_of(name, "set", 2) && ex_set(ctx, argument)) {
  } else {
    pass_through(ctx, name, bang, argument, has_range, first, last, line);
  }
}

}
