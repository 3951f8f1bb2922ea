/*
 * Turns the user's key bindings text into checked entries, edits that text in place, and applies
 * the entries to a key map. Loading keeps the entries that pass and reports the rest as
 * diagnostics with byte spans. Adding and removing build a new text around those spans and copy
 * the other bytes through, so comments and layout elsewhere survive. The spans fit only the text
 * they were read from, so after an edit the new text must be loaded again before another entry is
 * removed.
 */
#include "keymap/keybindings_file.h"

#include "json5/json5.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace keymap {
namespace {

struct File_Reader {
  Keybindings &out;

  void add(int64_t start, int64_t end, std::string_view message, json5::Severity severity = json5::Severity::Error) {
    out.diagnostics.push_back({severity, start, end, base::copy_string(*out.arena, message)});
  }

  // An error found inside a string: over those bytes when the literal has no escapes (its source
  // bytes are its text), else over the whole string.
  void add_inner(const json5::Json5_Value &v, std::string_view source, const Parse_Error &e, std::string_view what) {
    std::string message = fmt::format("{}: {}", what, e.message);
    // Cuts off the two quotes. With the string at byte 40 and an error at 2 to 5 inside it, the
    // span reported below is 43 to 46.
    std::string_view raw = source.substr(size_t(v.start + 1), size_t(v.end - v.start - 2));
    if (v.end - v.start >= 2 && raw == v.string())
      add(v.start + 1 + e.start, v.start + 1 + e.end, message);
    else
      add(v.start, v.end, message);
  }
};

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }

}

Keybindings load_keybindings(std::string_view text, Command_Test known) {
  Keybindings out;
  out.arena = base::make_arena();
  json5::Json5_Document doc = json5::parse(text);
  File_Reader r{out};
  // The messages belong to the arena of `doc`, which is destroyed on return, so they are copied
  // into the arena of the result.
  for (const json5::Config_Diagnostic &d : doc.diagnostics)
    out.diagnostics.push_back({d.severity, d.start, d.end, base::copy_string(*out.arena, d.message)});
  const json5::Json5_Value &root = doc.root;
  if (root.kind == json5::Json5_Kind::Invalid)
    return out;
  if (root.kind != json5::Json5_Kind::Array) {
    r.add(root.start, root.end, "keybindings must be an array");
    return out;
  }
  for (const json5::Json5_Value &element : root.elements()) {
    // The parser's diagnostics were taken over above, so an Invalid value is passed over here
    // without a second message.
    if (element.kind == json5::Json5_Kind::Invalid)
      continue;
    if (element.kind != json5::Json5_Kind::Object) {
      r.add(element.start, element.end, "expected an object");
      continue;
    }
    Keybinding entry;
    entry.start = element.start;
    entry.end = element.end;
    bool ok = true;

    const json5::Json5_Member *command = json5::find_member(element, "command");
    if (!command) {
      r.add(element.start, element.end, "missing \"command\"");
      ok = false;
    } else if (command->value.kind == json5::Json5_Kind::String) {
      std::string_view id = command->value.string();
      // A leading '-' marks a removal: "-copy" gives remove = 1 and the command "copy", while "-"
      // alone is reported as empty.
      if (!id.empty() && id[0] == '-') {
        entry.remove = 1;
        id.remove_prefix(1);
      }
      if (id.empty()) {
        r.add(command->value.start, command->value.end, "empty command");
        ok = false;
      } else if (known && !known(id)) {
        // Only a warning: `ok` stays true and the entry is kept.
        r.add(command->value.start, command->value.end, fmt::format("unknown command '{}'", id),
              json5::Severity::Warning);
      }
      entry.command = id;
    } else {
      if (command->value.kind != json5::Json5_Kind::Invalid)
        r.add(command->value.start, command->value.end, "expected a string");
      ok = false;
    }

    const json5::Json5_Member *key = json5::find_member(element, "key");
    if (!key) {
      // A removal may leave out the key; apply_keybindings then matches the command on whatever
      // chord it has.
      if (!entry.remove) {
        r.add(element.start, element.end, "missing \"key\"");
        ok = false;
      }
    } else if (key->value.kind == json5::Json5_Kind::String) {
      entry.key = key->value.string();
      Key_Stroke strokes[2];
      int64_t count;
      Parse_Error e;
      // Parsed only to validate. The strokes are dropped and the entry keeps the text as written,
      // which apply_keybindings parses again.
      if (!parse_keys(lower_case(entry.key), strokes, &count, &e)) {
        r.add_inner(key->value, text, e, "invalid key");
        ok = false;
      }
    } else {
      if (key->value.kind != json5::Json5_Kind::Invalid)
        r.add(key->value.start, key->value.end, "expected a string");
      ok = false;
    }

    const json5::Json5_Member *when = json5::find_member(element, "when");
    if (when && when->value.kind == json5::Json5_Kind::String) {
      entry.when = when->value.string();
      std::vector<When_Node> nodes;
      Parse_Error e;
      if (!parse_when(entry.when, &nodes, &e)) {
        r.add_inner(when->value, text, e, "invalid when clause");
        ok = false;
      }
    } else if (when) {
      if (when->value.kind != json5::Json5_Kind::Invalid)
        r.add(when->value.start, when->value.end, "expected a string");
      ok = false;
    }

    if (const json5::Json5_Member *args = json5::find_member(element, "args"))
      entry.args = text.substr(size_t(args->value.start), size_t(args->value.end - args->value.start));

    if (!ok)
      continue;
    // Until here the views point into `doc` or the caller's text, neither of which has to outlive
    // the result. Rejected entries never get this far and take no arena space.
    entry.key = base::copy_string(*out.arena, entry.key);
    entry.command = base::copy_string(*out.arena, entry.command);
    entry.when = base::copy_string(*out.arena, entry.when);
    entry.args = base::copy_string(*out.arena, entry.args);
    out.entries.push_back(entry);
  }
  return out;
}

void keybindings_destroy(Keybindings &file) {
  // The entries and messages are views into the arena, so they go before it does.
  file.entries.clear();
  file.diagnostics.clear();
  file.arena.reset();
}

void write_json_string(std::pmr::string &buffer, std::string_view text) {
  buffer += '"';
  for (char c : text) {
    // A raw carriage return would end the string for the reader and leave a file every later edit
    // refuses, so it is escaped like the line feed.
    if (c == '\n')
      buffer += "\\n";
    else if (c == '\r')
      buffer += "\\r";
    else if (c == '\\' || c == '"')
      (buffer += '\\') += c;
    else
      buffer += c;
  }
  buffer += '"';
}

Added_Text add_keybinding(std::string_view text, std::string_view key, std::string_view command, std::string_view when,
                          std::pmr::memory_resource &mem) {
  json5::Json5_Document doc = json5::parse(text);
  // The edits below rely on the spans of the root and its elements, so a text with errors is
  // refused; warnings do not stop the edit.
  for (const json5::Config_Diagnostic &d : doc.diagnostics)
    if (d.severity == json5::Severity::Error)
      return {Add_Result::Text_Has_Errors, {}};
  const std::string_view line_break = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

  std::pmr::string entry(&mem);
  entry += "{ \"key\": ";
  write_json_string(entry, key);
  entry += ", \"command\": ";
  write_json_string(entry, command);
  if (!when.empty()) {
    entry += ", \"when\": ";
    write_json_string(entry, when);
  }
  entry += " }";

  std::pmr::string out(&mem);
  const json5::Json5_Value &root = doc.root;
  if (root.kind == json5::Json5_Kind::Invalid) {
    // Text of nothing but white space is replaced by the new array; other text without a value is
    // kept in front of it.
    bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (!blank) {
      out += text;
      if (text.back() != '\n')
        out += line_break;
    }
    ((((out += "[") += line_break) += "\t") += entry) += line_break;
    (out += "]") += line_break;
  } else if (root.kind != json5::Json5_Kind::Array) {
    return {Add_Result::Not_An_Array, {}};
  } else if (root.elements().empty()) {
    // root.end is just past the ']', so `close` is the bracket itself. For "[  ]" close is 3 and
    // keep is 1, and the entry goes on a line of its own between the brackets.
    size_t close = size_t(root.end - 1);
    size_t keep = close;
    while (keep > 0 && std::string_view(" \t\r\n").find(text[keep - 1]) != std::string_view::npos) keep--;
    out += text.substr(0, keep);
    (((out += line_break) += "\t") += entry) += line_break;
    out += text.substr(close);
  } else {
    const json5::Json5_Value &last = root.elements()[root.elements().size() - 1];
    // The new entry copies the indentation of the last one when that begins its line; otherwise,
    // as in "[{...}]", it gets a tab.
    size_t line = text.rfind('\n', size_t(last.start));
    std::string_view indent = "\t";
    if (line != std::string_view::npos) {
      std::string_view lead = text.substr(line + 1, size_t(last.start) - line - 1);
      if (lead.find_first_not_of(" \t\r") == std::string_view::npos)
        indent = lead;
    }
    size_t after = size_t(last.end);
    while (after + 1 < size_t(root.end) && blank_or_tab(text[after])) after++;
    if (after < size_t(root.end) - 1 && text[after] == ',') {
      // The list already ends in a comma, so the entry goes after it and brings its own, keeping
      // that style.
      out += text.substr(0, after + 1);
      (((out += line_break) += indent) += entry) += ",";
      out += text.substr(after + 1);
    } else {
      // The entry goes directly behind the last element. A comma further on, past a line break or
      // a comment, then follows the new entry and is a valid trailing comma.
      out += text.substr(0, size_t(last.end));
      ((out += ",") += line_break) += indent;
      out += entry;
      out += text.substr(size_t(last.end));
    }
  }
  // `out` gives its buffer back on return, so the returned view needs an allocation of its own,
  // which nothing here frees.
  auto *copy = static_cast<char *>(mem.allocate(out.size() ? out.size() : 1, 1));
  std::copy(out.begin(), out.end(), copy);
  return {Add_Result::Added, std::string_view(copy, out.size())};
}

std::pmr::string remove_keybinding(std::string_view text, const Keybinding &entry, std::pmr::memory_resource &mem) {
  size_t from = size_t(entry.start), to = size_t(entry.end);
  size_t after = to;
  while (after < text.size() && blank_or_tab(text[after])) after++;
  // One separator leaves with the entry: the comma after it or, for a last entry, the one before.
  // Removing B from "[A, B]" cuts from the comma and leaves "[A]".
  if (after < text.size() && text[after] == ',') {
    to = after + 1;
  } else {
    size_t before = from;
    while (before > 0 && std::string_view(" \t\r\n").find(text[before - 1]) != std::string_view::npos) before--;
    if (before > 0 && text[before - 1] == ',')
      from = before - 1;
  }
  // An entry alone on its line takes the whole line with it.
  size_t line_begin = 0;
  // Guards from - 1 against wrapping round at the start of the text.
  if (from > 0) {
    size_t nl = text.rfind('\n', from - 1);
    if (nl != std::string_view::npos)
      line_begin = nl + 1;
  }
  // When `from` moved back to a comma, the previous entry usually stands before it on that line,
  // so the line is kept and only the cut span goes.
  bool alone_before = text.substr(line_begin, from - line_begin).find_first_not_of(" \t\r\n") == std::string_view::npos;
  size_t end = to;
  while (end < text.size() && blank_or_tab(text[end])) end++;
  bool alone_after = end == text.size() || text[end] == '\n' || text.substr(end, 2) == "\r\n";
  if (alone_before && alone_after) {
    from = line_begin;
    to = end;
    if (text.substr(end, 2) == "\r\n")
      to = end + 2;
    else if (text.substr(end, 1) == "\n")
      to = end + 1;
  }
  std::pmr::string out(&mem);
  out += text.substr(0, from);
  out += text.substr(to);
  return out;
}

void apply_keybindings(Keymap &map, const Keybindings &file) {
  // Removals all run before the first bind, so an entry cannot remove a binding that the same file
  // adds, whatever their order.
  for (const Keybinding &e : file.entries) {
    if (!e.remove)
      continue;
    std::string key = lower_case(e.key);
    Key_Stroke strokes[2];
    int64_t count = 0;
    bool has_key = key.find_first_not_of(" \t\r\n") != std::string::npos;
    if (has_key && !parse_keys(key, strokes, &count, nullptr))
      continue;
    std::vector<When_Node> nodes;
    if (!parse_when(e.when, &nodes, nullptr))
      continue;
    std::erase_if(map.bindings, [&](const Key_Binding &b) {
      if (b.command != e.command)
        return false;
      // The second stroke is compared only for a count of 2, since parsing a single stroke need
      // not fill it.
      if (has_key &&
          (b.stroke_count != count || !(b.strokes[0] == strokes[0]) || (count == 2 && !(b.strokes[1] == strokes[1]))))
        return false;
      // A removal without a clause matches any clause; one with a clause needs an equal tree and
      // spares bindings that have none.
      if (!nodes.empty() && (b.nodes.empty() || !same(b.nodes, b.nodes.size() - 1, nodes, nodes.size() - 1)))
        return false;
      return true;
    });
    changed(map);
  }
  for (const Keybinding &e : file.entries)
    if (!e.remove)
      bind(map, e.key, e.command, e.when);
}

}
