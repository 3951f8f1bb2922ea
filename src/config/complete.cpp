/*
 * Adds to a user's settings text the top-level members it lacks, cut as text from the defaults so
 * that their comments come along. Parsing serves to learn which keys exist and where values end;
 * the result is then spliced from slices of both texts. An object's existing text stays byte for
 * byte, apart from a comma that may be added after its last member.
 */
#include "config/complete.h"

#include "config/edit.h"
#include "json5/json5.h"

#include <string>

namespace config {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int64_t skip_blanks(std::string_view t, int64_t p) {
  while (p < int64_t(t.size()) && blank(t[size_t(p)])) p++;
  return p;
}

bool same_line(std::string_view t, int64_t a, int64_t b) {
  for (int64_t i = a; i < b; i++)
    if (t[size_t(i)] == '\n')
      return false;
  return true;
}

// The member's chunk: from the line of the first non-blank character after `after` (past one
// comma) to the end of the member's value, so its comment lines come with it. A comment on the
// line of the comma still belongs to the member before.
std::string_view chunk(std::string_view t, int64_t after, int64_t value_end) {
  int64_t p = skip_blanks(t, after);
  if (p < value_end && t[size_t(p)] == ',') {
    int64_t comma = p;
    p = skip_blanks(t, p + 1);
    if (p < value_end && same_line(t, comma, p)) {
      size_t eol = t.find('\n', size_t(p));
      p = skip_blanks(t, eol == std::string_view::npos ? value_end : int64_t(eol));
    }
  }
  // Going back to the line's start keeps the indentation that the skipping above passed over.
  int64_t start = line_start(t, p);
  return t.substr(size_t(start), size_t(value_end - start));
}

// Dropping a '\r' before adding `newline` gives the copied lines the user's line endings,
// whichever the defaults use. The last line gets none, so the caller's comma lands right behind
// the value.
void append_lines(std::pmr::string &out, std::string_view text, std::string_view newline) {
  size_t i = 0;
  for (;;) {
    size_t j = text.find('\n', i);
    std::string_view line = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    out += line;
    if (j == std::string_view::npos)
      return;
    out += newline;
    i = j + 1;
  }
}

}  // namespace

Completed_Text add_missing_settings(std::string_view user, std::string_view defaults, std::pmr::memory_resource &mem) {
  json5::Json5_Document doc = json5::parse(user);
  if (doc.root.kind == json5::Json5_Kind::Invalid && skip_trivia_at(user, 0) >= int64_t(user.size()))
    return {true, new_user_settings(mem)};
  if (doc.root.kind != json5::Json5_Kind::Object)
    return {};
  json5::Json5_Document defs = json5::parse(defaults);
  std::string_view newline = user.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

  std::pmr::string addition(&mem);
  int64_t after = defs.root.start + 1;
  for (const json5::Json5_Member &m : defs.root.members()) {
    if (!json5::find_member(doc.root, m.key)) {
      addition += newline;
      append_lines(addition, chunk(defaults, after, m.value.end), newline);
      addition += ",";
      addition += newline;
    }
    // Moves on past members the user already has as well; otherwise the next chunk would drag them
    // along.
    after = m.value.end;
  }
  if (addition.empty())
    return {};

  base::List<json5::Json5_Member> members = doc.root.members();
  int64_t open = doc.root.start, close = doc.root.end - 1;
  int64_t at = close;
  bool at_brace = true;  // inserting right before the brace, on a line that holds more
  int64_t close_line = line_start(user, close);
  bool only_blanks = true;
  for (int64_t i = close_line; i < close; i++)
    only_blanks = only_blanks && (user[size_t(i)] == ' ' || user[size_t(i)] == '\t');
  // A closing brace alone on its line keeps that line, and the addition goes in above it.
  if (only_blanks && close_line > open) {
    at = close_line;
    at_brace = false;
  }

  std::pmr::string out(&mem);
  if (!members.empty()) {
    int64_t last_end = members[members.size() - 1].value.end;
    out += user.substr(0, size_t(last_end));
    int64_t next = skip_trivia_at(user, last_end);
    // The comma goes right behind the value, not at the insertion point, where a line comment
    // could swallow it: "a: 1 // note" becomes "a: 1, // note". A trailing comma already there is
    // not doubled.
    if (next >= int64_t(user.size()) || user[size_t(next)] != ',')
      out += ",";
    out += user.substr(size_t(last_end), size_t(at - last_end));
  } else {
    out += user.substr(0, size_t(at));
  }
  // Ends the line the brace shared; the newline that opens the addition then makes a blank line.
  if (at_brace)
    out += newline;
  out += addition;
  out += user.substr(size_t(at));
  // The buffer of `out` is given back on return, so the result needs its own copy in `mem`.
  return {true, base::copy_string(mem, out)};
}

}
