/*
 * Turns the JSON values of a language server's messages into plain records, with their lists and
 * texts built in the caller's Memory. Reading is lenient: a missing member or one of the wrong
 * kind gives empty text, zero or an empty list, and no function here reports an error. That works
 * because the JSON getters accept a null pointer, so lookups chain without checks. Larger parsers
 * are composed of the smaller ones through parse_each, and values whose shape is left open are
 * kept as JSON text.
 */
#include "lsp/parse.h"

#include <algorithm>
#include <charconv>

namespace lsp {

namespace {

template <class T> base::List<T> make_list(Memory &memory, size_t n) {
  if (n == 0)
    return {};
  T *items = static_cast<T *>(memory.allocate(n * sizeof(T), alignof(T)));
  // The memory is raw, so each element is constructed before parse_each assigns to it.
  for (size_t i = 0; i < n; i++) new (&items[i]) T{};
  return {items, int64_t(n)};
}

// One record per element of an array, none for any other value.
template <class T, class F> base::List<T> parse_each(const Json *v, Memory &memory, F &&parse_one) {
  if (!v || !v->IsArray())
    return {};
  auto list = make_list<T>(memory, v->Size());
  int64_t i = 0;
  // An element of an unexpected kind still gets a record, filled with defaults, so the list has
  // the array's length and order.
  for (const Json &e : v->GetArray()) list[i++] = parse_one(&e);
  return list;
}

std::string_view copy_of(Memory &memory, std::string_view s) { return base::copy_string(memory, s); }

std::string_view member_string(const Json *v, std::string_view key, Memory &memory) {
  return copy_json_string(get(v, key), memory);
}

// A present string member, else `fallback` (a present value of another kind gives empty text).
std::string_view string_or(const Json *v, std::string_view key, std::string_view fallback, Memory &memory) {
  const Json *m = get(v, key);
  return present(m) ? copy_json_string(m, memory) : fallback;
}

bool array_holds(const Json *v, int64_t value) {
  if (!v || !v->IsArray())
    return false;
  for (const Json &e : v->GetArray()) {
    // An element that is no number gives an empty optional, which equals no value; a float is
    // truncated first, so 1.0 matches 1.
    if (json_integer(&e) == value)
      return true;
  }
  return false;
}

std::string_view concat(Memory &memory, std::initializer_list<std::string_view> parts) {
  // Sizes are summed first so that the result takes one allocation of exactly n bytes, with no NUL
  // after it.
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  if (n == 0)
    return {};
  char *out = static_cast<char *>(memory.allocate(n, 1)), *at = out;
  for (std::string_view p : parts) at = std::copy(p.begin(), p.end(), at);
  return {out, n};
}

Parameter parse_parameter(const Json *v, std::string_view signature_label, Encoding encoding, Memory &memory) {
  Parameter p;
  p.documentation = parse_markup(get(v, "documentation"), memory);
  const Json *label = get(v, "label");
  // A label is either a pair of offsets into the signature's label or a text to be found there.
  // For "f(int a)" and offsets that map to bytes 2 and 7, the pair gives "int a".
  if (label && label->IsArray() && label->Size() == 2) {
    std::optional<int64_t> a = json_integer(&(*label)[0]), b = json_integer(&(*label)[1]);
    if (a && b) {
      const int64_t start = units_to_byte(signature_label, *a, encoding).value;
      // An end before its start cannot be cut from the label: the parameter is empty there.
      const int64_t end = std::max(start, units_to_byte(signature_label, *b, encoding).value);
      p.label = copy_of(memory, signature_label.substr(size_t(start), size_t(end - start)));
      p.start = start, p.end = end;
    }
    // A pair with an element that is no integer leaves the label empty and the offsets at their
    // defaults.
    return p;
  }
  if (label && label->IsString()) {
    p.label = copy_json_string(label, memory);
    // Empty text is kept out of the search because find would report it at 0. A label that is not
    // found keeps its text, with the offsets at their defaults.
    const size_t at = p.label.empty() ? std::string_view::npos : signature_label.find(json_string(label));
    if (at != std::string_view::npos)
      p.start = int64_t(at), p.end = int64_t(at + p.label.size());
  }
  return p;
}

}

std::string_view json_text(const Json *v, Memory &memory) {
  Json_Buffer text(&memory);
  write_value(text, v);
  // The buffer releases its storage on return, so the result must be a copy and not a view of it.
  return copy_of(memory, text);
}

std::string_view copy_json_string(const Json *v, Memory &memory) { return copy_of(memory, json_string(v)); }

Position parse_position(const Json *v) {
  // Missing, non-numeric and negative values all become 0: a line of -1 with a character of "x"
  // gives 0, 0.
  return {std::max<int64_t>(json_integer(get(v, "line")).value_or(0), 0),
          std::max<int64_t>(json_integer(get(v, "character")).value_or(0), 0)};
}

Range parse_range(const Json *v) {
  if (!v || !v->IsObject())
    return {};
  return {parse_position(get(v, "start")), parse_position(get(v, "end"))};
}

Location parse_location(const Json *v, Memory &memory) {
  Location l;
  const Json *target = get(v, "targetUri");
  // A targetUri marks the link form, which has a full range and perhaps a narrower selection;
  // without a selection, the full range serves as both. The plain form has one range, stored in
  // both fields.
  if (present(target)) {
    l.uri = copy_json_string(target, memory);
    l.full_range = parse_range(get(v, "targetRange"));
    const Json *selection = get(v, "targetSelectionRange");
    l.range = present(selection) ? parse_range(selection) : l.full_range;
    return l;
  }
  l.uri = member_string(v, "uri", memory);
  l.range = l.full_range = parse_range(get(v, "range"));
  return l;
}

base::List<Text_Edit> parse_text_edits(const Json *v, Memory &memory) {
  return parse_each<Text_Edit>(v, memory, [&](const Json *e) {
    return Text_Edit{parse_range(get(e, "range")), member_string(e, "newText", memory)};
  });
}

Command parse_command(const Json *v, Memory &memory) {
  Command c;
  c.title = member_string(v, "title", memory);
  c.command = member_string(v, "command", memory);
  // Only a missing member leaves this empty; an explicit null is kept as the text "null".
  if (const Json *arguments = get(v, "arguments"))
    c.arguments = json_text(arguments, memory);
  return c;
}

// A bare string is returned as it is. Anything else is read as a language and value pair and
// becomes a fenced code block, so a value with neither member gives an empty block.
std::string_view marked_string(const Json *v, Memory &memory) {
  if (v && v->IsString())
    return copy_json_string(v, memory);
  return concat(memory, {"```", json_string(get(v, "language")), "\n", json_string(get(v, "value")), "\n```"});
}

// Four shapes are accepted: a string is plain text, an array is joined into one Markdown text with
// a rule between its parts, an object with a kind states its own format, and an object without one
// is a language and value pair. Null, a number or a missing value gives an empty Markup.
Markup parse_markup(const Json *v, Memory &memory) {
  switch (json_kind(v)) {
  case Json_Kind::String: return {Markup_Kind::Plain, copy_json_string(v, memory)};
  case Json_Kind::Array: {
    Json_Buffer joined(&memory);
    bool first = true;
    for (const Json &e : v->GetArray()) {
      if (!first)
        joined.append("\n\n---\n\n");
      first = false;
      joined.append(marked_string(&e, memory));
    }
    return {Markup_Kind::Markdown, copy_of(memory, joined)};
  }
  case Json_Kind::Object: {
    const Json *kind = get(v, "kind");
    // Any kind other than "markdown" counts as plain text.
    if (present(kind))
      return {json_string(kind) == "markdown" ? Markup_Kind::Markdown : Markup_Kind::Plain,
              member_string(v, "value", memory)};
    return {Markup_Kind::Markdown, marked_string(v, memory)};
  }
  default: return {};
  }
}

Hover parse_hover(const Json *v, Memory &memory) {
  Hover h;
  h.contents = parse_markup(get(v, "contents"), memory);
  const Json *range = get(v, "range");
  if (present(range)) {
    h.range = parse_range(range);
    // Tells a range that was sent from a missing one, as a sent range may itself be all zeros.
    h.has_range = true;
  }
  return h;
}

base::List<Diagnostic> parse_diagnostics(const Json *v, Memory &memory) {
  return parse_each<Diagnostic>(v, memory, [&](const Json *e) {
    Diagnostic d;
    d.range = parse_range(get(e, "range"));
    d.source = member_string(e, "source", memory);
    d.message = member_string(e, "message", memory);
    // Clamped so that the cast stays within 0 to 4: a missing severity is 0, and 9 becomes 4.
    d.severity = Diagnostic_Severity(std::clamp<int64_t>(json_integer(get(e, "severity")).value_or(0), 0, 4));
    const Json *code = get(e, "code");
    // A numeric code is stored as decimal text with a flag, so that 12 and "12" remain
    // distinguishable. A number outside the 64-bit integers leaves the code empty and the flag
    // unset.
    if (code && code->IsNumber()) {
      if (std::optional<int64_t> n = json_integer(code)) {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, *n);
        d.code = copy_of(memory, {digits, size_t(r.ptr - digits)});
        d.code_is_number = true;
      }
    } else {
      d.code = copy_json_string(code, memory);
    }
    d.code_description = member_string(get(e, "codeDescription"), "href", memory);
    if (const Json *tags = get(e, "tags"); tags && tags->IsArray()) {
      for (const Json &t : tags->GetArray()) {
        std::optional<int64_t> n = json_integer(&t);
        // Tags combine as bits; an unknown or non-integer tag adds nothing.
        d.tags |= n == 1 ? Unnecessary : n == 2 ? Deprecated : 0;
      }
    }
    d.related = parse_each<Diagnostic_Related>(get(e, "relatedInformation"), memory, [&](const Json *r) {
      return Diagnostic_Related{parse_location(get(r, "location"), memory), member_string(r, "message", memory)};
    });
    if (const Json *data = get(e, "data"))
      d.data = json_text(data, memory);
    return d;
  });
}

Strings parse_strings(const Json *v, Memory &memory) {
  return parse_each<std::string_view>(v, memory, [&](const Json *e) { return copy_json_string(e, memory); });
}

Completion_List parse_completion_list(const Json *v, Memory &memory) {
  Completion_List list;
  Completion_Defaults defaults;
  // The reply is either the array of items itself or an object that holds it. For null or any
  // other kind, items is no array and the list comes out empty.
  const Json *items = v;
  if (v && v->IsObject()) {
    list.is_incomplete = json_bool(get(v, "isIncomplete"));
    items = get(v, "items");
    if (const Json *d = get(v, "itemDefaults"); d && d->IsObject()) {
      // These point into the parsed reply and are not copied, so they are good only while v is.
      // They are collected before the items are parsed, since each item falls back on them.
      defaults.commit_characters = get(d, "commitCharacters");
      defaults.edit_range = get(d, "editRange");
      defaults.insert_text_format = get(d, "insertTextFormat");
      defaults.data = get(d, "data");
    }
  }
  list.items = parse_each<Completion_Item>(items, memory,
                                           [&](const Json *e) { return parse_completion_item(e, defaults, memory); });
  return list;
}

Completion_Item parse_completion_item(const Json *v, const Completion_Defaults &defaults, Memory &memory) {
  Completion_Item item;
  // Read first, because the sort, filter and insert texts below fall back to it. A fallback shares
  // the label's bytes and is not copied again.
  item.label = member_string(v, "label", memory);
  const Json *details = get(v, "labelDetails");
  item.label_detail = member_string(details, "detail", memory);
  item.label_description = member_string(details, "description", memory);
  const int64_t kind = json_integer(get(v, "kind")).value_or(0);
  // Numbers outside 1 to 25 become None, so the cast makes no value beyond that range.
  item.kind = kind >= 1 && kind <= 25 ? Completion_Item_Kind(kind) : Completion_Item_Kind::None;
  item.detail = member_string(v, "detail", memory);
  item.documentation = parse_markup(get(v, "documentation"), memory);
  // Either the older boolean or tag 1 marks the item.
  item.deprecated = json_bool(get(v, "deprecated")) || array_holds(get(v, "tags"), 1);
  item.preselect = json_bool(get(v, "preselect"));
  item.sort_text = string_or(v, "sortText", item.label, memory);
  item.filter_text = string_or(v, "filterText", item.label, memory);

  const Json *format = get(v, "insertTextFormat");
  if (!present(format))
    format = defaults.insert_text_format;
  // format may still be null here, when neither the item nor the list gives one; that reads as
  // Plain.
  item.insert_text_format = json_integer(format) == 2 ? Insert_Text_Format::Snippet : Insert_Text_Format::Plain;

  Completion_Edit &edit = item.edit;
  // The item's own edit wins over the list's default range. An edit with an "insert" member has
  // separate insert and replace ranges; otherwise one range serves for both.
  if (const Json *te = get(v, "textEdit"); present(te)) {
    edit.new_text = member_string(te, "newText", memory);
    if (present(get(te, "insert"))) {
      edit.insert = parse_range(get(te, "insert"));
      edit.replace = parse_range(get(te, "replace"));
    } else {
      edit.insert = edit.replace = parse_range(get(te, "range"));
    }
    edit.present = true;
  } else if (present(defaults.edit_range)) {
    const Json *edit_text = get(v, "textEditText");
    // A default range carries no text, so the text comes from textEditText, then insertText, then
    // the label. An item "foo" with only the insertText "foo()" gets "foo()".
    edit.new_text =
        present(edit_text) ? copy_json_string(edit_text, memory) : string_or(v, "insertText", item.label, memory);
    const Json *range = defaults.edit_range;
    // The default is either a bare range or an insert and replace pair, told apart by the "insert"
    // member.
    if (range->IsObject() && present(get(range, "insert"))) {
      edit.insert = parse_range(get(range, "insert"));
      edit.replace = parse_range(get(range, "replace"));
    } else {
      edit.insert = edit.replace = parse_range(range);
    }
    edit.present = true;
  }
  // The label stands in only when there is no edit. For an item "foo" without insertText this is
  // "foo", or empty when an edit already holds the text.
  item.insert_text = string_or(v, "insertText", edit.present ? std::string_view() : item.label, memory);

  item.additional_text_edits = parse_text_edits(get(v, "additionalTextEdits"), memory);
  const Json *commit = get(v, "commitCharacters");
  // An empty array counts as present, so an item can switch the default characters off; null or a
  // missing member takes the default.
  item.commit_characters = parse_strings(present(commit) ? commit : defaults.commit_characters, memory);
  if (const Json *command = get(v, "command"); present(command)) {
    item.command = parse_command(command, memory);
    item.has_command = true;
  }
  // Unlike a diagnostic's data, a null here counts as missing and gives way to the list's default.
  if (const Json *data = get(v, "data"); present(data))
    item.data = json_text(data, memory);
  else if (defaults.data)
    item.data = json_text(defaults.data, memory);
  return item;
}

Signature_Help parse_signature_help(const Json *v, Encoding encoding, Memory &memory) {
  Signature_Help help;
  // Both indexes are kept as sent, without a check against the lists, so they can be negative or
  // past the end.
  help.active_signature = json_integer(get(v, "activeSignature")).value_or(0);
  help.active_parameter = json_integer(get(v, "activeParameter")).value_or(0);
  help.signatures = parse_each<Signature>(get(v, "signatures"), memory, [&](const Json *s) {
    Signature sig;
    sig.label = member_string(s, "label", memory);
    sig.documentation = parse_markup(get(s, "documentation"), memory);
    // -1 means that the signature names no active parameter of its own, as 0 is a valid index.
    sig.active_parameter = json_integer(get(s, "activeParameter")).value_or(-1);
    // The label must be set before this, because parameter offsets are resolved against it.
    sig.parameters = parse_each<Parameter>(
        get(s, "parameters"), memory, [&](const Json *p) { return parse_parameter(p, sig.label, encoding, memory); });
    return sig;
  });
  return help;
}

}
