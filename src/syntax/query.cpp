// Compiling a row's query texts once, on the first worker that needs them.
#include "syntax/query.h"

#include "syntax/captures.h"
#include "syntax/predicates.h"

#include <cstdio>
#include <map>
#include <set>

namespace syntax {

namespace {

void stderr_sink(Log_Level level, std::string_view message) {
  // A string_view need not end in a null byte, so the length is passed along explicitly.
  std::fprintf(stderr, "%s%.*s\n", level == Log_Level::Error ? "error: " : "warning: ", int(message.size()),
               message.data());
}

// Guards the set below. Rows compile under their own compile_lock, so two workers can report
// rejections at the same time.
std::mutex rejected_lock;
std::set<std::string, std::less<>> rejected;  // predicate names already reported

std::string_view query_error_name(TSQueryError e) {
  switch (e) {
  case TSQueryErrorSyntax: return "Syntax";
  case TSQueryErrorNodeType: return "Node_Type";
  case TSQueryErrorField: return "Field";
  case TSQueryErrorCapture: return "Capture";
  case TSQueryErrorStructure: return "Structure";
  case TSQueryErrorLanguage: return "Language";
  default: return "None";
  }
}

bool capture_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// Whether the pattern's source text names one of the symbol captures as a whole capture name.
bool names_symbol_capture(std::string_view source) {
  for (std::string_view name : SYMBOL_CAPTURES) {
    size_t at = 0;
    while ((at = source.find(name, at)) != std::string_view::npos) {
      // The character after the name decides. "local.definition.type" followed by ")" or the end
      // of the text is a whole name, while in "local.definition.typedef" the d continues it and
      // the search moves on.
      size_t end = at + name.size();
      if (end >= source.size() || !capture_char(source[end]))
        return true;
      at = end;
    }
  }
  return false;
}

// The names some grammar packages' indents queries still use, from before the convention took
// its dotted names, and the "outdent" of another editor's convention (a node that moves the line
// it starts on one level back, as a branch does).
constexpr std::pair<std::string_view, Indent_Kind> OLDER_INDENT_CAPTURES[] = {
    {"indent", Indent_Kind::Begin},  {"indent_end", Indent_Kind::End},       {"dedent", Indent_Kind::Dedent},
    {"branch", Indent_Kind::Branch}, {"outdent", Indent_Kind::Branch},       {"ignore", Indent_Kind::Ignore},
    {"auto", Indent_Kind::Auto},     {"aligned_indent", Indent_Kind::Align}, {"zero_indent", Indent_Kind::Zero},
};

}  // namespace

// A plain pointer without synchronisation, so a replacement should be installed before any worker
// starts compiling.
void (*log_sink)(Log_Level level, std::string_view message) = stderr_sink;

// The index of a name is its bit in indent_flags, and the older names set the bit
// int(Indent_Kind). The order here must therefore follow that enumeration.
const std::string_view INDENT_CAPTURES[8] = {"indent.begin",  "indent.end",  "indent.dedent", "indent.branch",
                                             "indent.ignore", "indent.auto", "indent.align",  "indent.zero"};
// The index is cast straight to Symbol_Kind, so a new entry must take the same position in both.
const std::string_view SYMBOL_CAPTURES[9] = {
    "local.definition.function", "local.definition.method",    "local.definition.type",
    "local.definition.enum",     "local.definition.field",     "local.definition.constant",
    "local.definition.macro",    "local.definition.namespace", "local.definition.heading"};

std::string_view compile_error_name(Compile_Error e) {
  switch (e) {
  case Compile_Error::Unknown_Predicate: return "Unknown_Predicate";
  case Compile_Error::Invalid_Arguments: return "Invalid_Arguments";
  default: return "None";
  }
}

// Accepts null, which is what compile_query returns for a query that does not parse. Frees the
// regexes, then the tree-sitter query, then the object.
void compiled_query_destroy(Compiled_Query *q) {
  if (!q)
    return;
  for (Pattern_Info &p : q->patterns) pattern_free(p);
  if (q->query)
    ts_query_delete(q->query);
  delete q;
}

// Compiles one query text and returns an object the caller owns, or null after logging a parse
// error. A pattern with a bad predicate does not fail the query: it is marked rejected, and the
// last loop disables it. Patterns and captures keep their tree-sitter indices throughout, so the
// vectors can be indexed by them directly.
Compiled_Query *compile_query(std::string_view row_id, Query_Kind kind, const TSLanguage *language,
                              std::string_view text) {
  uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  TSQuery *query = ts_query_new(language, text.data(), uint32_t(text.size()), &error_offset, &error);
  if (!query) {
    log_sink(Log_Level::Error, "syntax: " + std::string(row_id) + " " + std::string(query_kind_name(kind)) +
                                   " query: " + std::string(query_error_name(error)) + " at byte " +
                                   std::to_string(error_offset));
    return nullptr;
  }
  auto *q = new Compiled_Query;
  q->query = query;
  uint32_t patterns = ts_query_pattern_count(query);
  uint32_t captures = ts_query_capture_count(query);
  q->patterns.resize(patterns);
  q->text_captures.resize(patterns);
  std::map<std::string, Compile_Error> rejections;
  for (uint32_t i = 0; i < patterns; i++) {
    std::string name;
    Compile_Error e = parse_pattern_steps(query, i, q->patterns[i], name);
    if (e != Compile_Error::None) {
      q->patterns[i].rejected = true;
      // Several patterns may fail on the same name; the first error is kept and reported once for
      // this query.
      rejections.try_emplace(name, e);
    }
  }
  for (auto &[name, e] : rejections) {
    // The sink is called with this lock held, so it must not compile a query itself: the mutex is
    // not recursive. The set spans all rows, so a name is logged once per process.
    std::lock_guard lock(rejected_lock);
    if (rejected.insert(name).second)
      log_sink(Log_Level::Warning, "syntax: predicate #" + name + " rejected (" + std::string(compile_error_name(e)) +
                                       "); its patterns are disabled");
  }

  // -1 marks a capture that does not highlight. The two vectors below are sized only for their own
  // kind and stay empty otherwise.
  q->highlight_ids.assign(captures, -1);
  if (kind == Query_Kind::Indents)
    q->indent_flags.assign(captures, 0);
  if (kind == Query_Kind::Locals)
    q->symbol_kinds.assign(captures, {});
  for (uint32_t c = 0; c < captures; c++) {
    uint32_t len = 0;
    const char *chars = ts_query_capture_name_for_id(query, c, &len);
    std::string_view name(chars, len);
    if (name == "fold") {
      q->fold_capture = c;
    } else if (name == "injection.language") {
      q->language_capture = c;
    } else if (name == "injection.content") {
      q->content_capture = c;
    } else if (kind == Query_Kind::Highlights) {
      if (is_highlight_capture(name))
        q->highlight_ids[c] = int16_t(capture_id(name));
    } else if (kind == Query_Kind::Indents) {
      for (int k = 0; k < 8; k++)
        if (name == INDENT_CAPTURES[k])
          q->indent_flags[c] = uint8_t(1u << k);
      for (const auto &[older, k] : OLDER_INDENT_CAPTURES)
        if (name == older)
          q->indent_flags[c] = uint8_t(1u << int(k));
    } else if (kind == Query_Kind::Locals) {
      for (int k = 0; k < 9; k++)
        if (name == SYMBOL_CAPTURES[k])
          q->symbol_kinds[c] = {Symbol_Kind(k), true};
    }
  }
  // These captures carry no colour. Disabling them keeps them out of the matches, while the ids of
  // the other captures stay as they are.
  if (kind == Query_Kind::Highlights)
    for (std::string_view name : {"spell", "nospell", "conceal", "conceal_lines"})
      ts_query_disable_capture(query, name.data(), uint32_t(name.size()));

  for (uint32_t i = 0; i < patterns; i++) {
    Pattern_Info &p = q->patterns[i];
    if (p.rejected)
      continue;
    // An injection into a fixed language that is not known could not be parsed, so its pattern is
    // dropped. Patterns that inject their own language need no lookup by name.
    if (kind == Query_Kind::Injections && !p.injection_language.empty() && !p.own_language &&
        !language_by_name(p.injection_language))
      p.rejected = true;
    if (kind == Query_Kind::Locals) {
      // The pattern's own slice of the text is searched, because only patterns that define symbols
      // are of use here; scopes and references would cost matching time for nothing.
      uint32_t start = ts_query_start_byte_for_pattern(query, i), end = ts_query_end_byte_for_pattern(query, i);
      if (!names_symbol_capture(text.substr(start, end - start)))
        p.rejected = true;
    }
  }
  // Runs after all the checks above, since disabling a pattern in tree-sitter cannot be undone.
  // enabled ends up true if at least one pattern is left.
  for (uint32_t i = 0; i < patterns; i++) {
    Pattern_Info &p = q->patterns[i];
    if (p.rejected) {
      ts_query_disable_pattern(query, i);
      continue;
    }
    q->enabled = true;
    if (!p.needs_text)
      continue;
    for (const Predicate &pr : p.predicates) {
      if (pr.op == Predicate_Op::Has_Parent || pr.op == Predicate_Op::Has_Ancestor || pr.op == Predicate_Op::Kind_Eq)
        continue;
      // The same capture may be added more than once; match_passes only searches the list, so
      // repeats change nothing.
      q->text_captures[i].push_back(pr.capture);
      if (pr.capture2_is_capture)
        q->text_captures[i].push_back(pr.capture2);
    }
  }
  return q;
}

namespace {

// The kinds every parse uses (highlighting, injected languages, folds); indentation and symbols
// compile on their first use, so opening a file waits for fewer queries.
constexpr unsigned PARSE_KINDS =
    1u << int(Query_Kind::Highlights) | 1u << int(Query_Kind::Injections) | 1u << int(Query_Kind::Folds);

// Compiles the kinds of `wanted` not compiled yet. The first call freezes the row's texts: from
// then on an extension's query waits for a restart (see override_query).
void compile_kinds(Language *row, unsigned wanted) {
  // The usual path, taken without a lock. The acquire pairs with the release store below: whoever
  // sees a kind's bit also sees its compiled pointer.
  if ((row->compiled_kinds.load(std::memory_order_acquire) & wanted) == wanted)
    return;
  std::lock_guard lock(row->compile_lock);
  // Another worker may have compiled the kinds while this one waited. The lock already orders the
  // two, so a relaxed load is enough.
  unsigned have = row->compiled_kinds.load(std::memory_order_relaxed);
  if ((have & wanted) == wanted)
    return;
  // Set before any text is copied below, so no text is read while the flag is still false.
  row->compiled_ready.store(true, std::memory_order_release);
  const TSLanguage *language = row->grammar ? row->grammar() : nullptr;
  for (int k = 0; k < QUERY_KINDS; k++) {
    if (!(wanted & 1u << k) || (have & 1u << k))
      continue;
    std::string text;
    {
      // The text is copied so that sources_lock is not held during the slow compilation. It is
      // taken inside compile_lock, and code that needs both must keep that order.
      std::lock_guard sources(sources_lock);
      text = row->queries[k];
    }
    if (language && !text.empty())
      row->compiled[k] = compile_query(row->id, Query_Kind(k), language, text);
    // The bit is set even when there is no grammar, no text or a failed compilation, so the kind
    // is not tried again and its pointer must be checked before use.
    have |= 1u << k;
    // Published after each kind, so a thread that needs only this one can go on while the rest
    // compile. The pointer must be stored before the bit.
    row->compiled_kinds.store(have, std::memory_order_release);
  }
}

}

// Returns once all the parse kinds have been tried, waiting if another thread is compiling this
// row.
void ensure_queries(Language *row) { compile_kinds(row, PARSE_KINDS); }

// The kind's number is its bit in the mask, the same numbering that indexes row->compiled.
void ensure_query(Language *row, Query_Kind kind) { compile_kinds(row, 1u << int(kind)); }

}
