// "lsp": the language server's features on the history source, one after another, each step
// waiting for the server's answer and printing how long it took: start, diagnostics of a saved
// type error, completion after a member access and its filtering, signature help, hover, go to
// definition, references, rename with its preview, workspace symbols and formatting on save.
// Each answer is checked against the fixture's files: the type error's line, the members of the
// struct completed (history.h), the member's signature, the uses of the function renamed, the
// symbols holding the query's letters, the formatted text; an answer that differs exits 1 with what
// was expected against what was seen.
// It saves, renames and reformats files of the open folder: only in a fixture project.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/completion.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/rename.h"
#include "app/quick_open/quick_open.h"
#include "app/quick_open/quick_rows.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/ascii.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "editor/editor.h"
#include "editor/indent.h"
#include "editor/typing.h"
#include "lsp/client.h"
#include "lsp/dispatch.h"
#include "platform/clock.h"
#include "theme/theme.h"

namespace app {

namespace {

constexpr int64_t LSP_TIMEOUT_NS = 25'000'000'000;
constexpr double SETTLED_MS = 300;

// The texts typed into the history source, in the source's language: a function whose declaration
// has a type error, a member access for completion and the prefix that filters it, the call that
// asks for signature help; the call of the function that hover, definition, references and rename
// work on and its definition; the badly spaced function that formatting on save rewrites.
constexpr std::string_view PROBE = "\nvoid lsp_probe(void) {\n\tstruct history x = \"s\";\n";
constexpr std::string_view PROBE_START = "\nvoid lsp_probe";
constexpr std::string_view MEMBER_ACCESS = "\thistory_ops.";
constexpr std::string_view PREFIX = "un";
constexpr std::string_view CALL = "history_push(h, ";
constexpr std::string_view DEFINITION = "int history_push(";
constexpr std::string_view NEW_NAME = "history_add";
constexpr std::string_view SYMBOL_QUERY = "#history";
constexpr std::string_view BADLY_SPACED = "\nvoid lsp_fmt(  ){\n}\n";
constexpr std::string_view FORMATTED_FROM = "lsp_fmt";
// The line of the probe that holds the type error, the struct whose members complete, the header
// that declares it, the name renamed and the function as the fixture's style formats it.
constexpr std::string_view TYPE_ERROR = "struct history x";
constexpr std::string_view MEMBERS_OF = "struct history_ops {";
constexpr const char *HEADER = "src/app/history.h";
constexpr std::string_view OLD_NAME = "history_push";
constexpr std::string_view FORMATTED = "lsp_fmt() {}\n";

// What each step waits for, as its time-out tells it.
constexpr const char *STEP_WAITS[] = {
    "the first frames",
    "clangd to run",
    "the type error's diagnostics",
    "the diagnostics to settle",
    "the completion list after the member access",
    "the completion list to settle",
    "the filtered completion list",
    "the signature help box",
    "the signature help to settle",
    "the hover box",
    "the hover to settle",
    "the caret on the definition",
    "the references",
    "the references to settle",
    "the rename box",
    "the rename box to settle",
    "the rename preview",
    "the rename preview to settle",
    "the workspace symbols",
    "the symbols to settle",
    "the formatted file saved",
};

struct Lsp_Script {
  int64_t step = 0, step_at = 0, since = 0, waited = 0;
  int uses = 0;        // the uses of OLD_NAME in the tab when the references came
  std::string member;  // the member the completion accepted
  Tab *tab = nullptr;
  int64_t keystroke = 0;  // when the member access's last character was typed
  bool refused = false;   // not a fixture folder: nothing runs
  double latency = -1;    // the step's milliseconds when its answer came, while its box is not shown yet
};

int64_t offset_of(const Tab *tab, std::string_view text) {
  const size_t at = script_tab_text(tab).find(text);
  return at == std::string::npos ? -1 : int64_t(at);
}

void next_step(Lsp_Script &s) {
  s.step++;
  s.step_at = platform::monotonic_ns();
  s.latency = -1;
}

// Whether the GUI window of this name was drawn, and not hidden, in the frame last shown: a box
// that opens is drawn a frame after its answer came, once its size is known.
bool on_screen(const char *window) {
  const ImGuiWindow *win = ImGui::FindWindowByName(window);
  return win && win->Active && !win->Hidden;
}

// A step whose answer `holds` and whose picture wants the box `window`: the milliseconds are the
// answer's latency, taken when it came; the step goes on once the box is on the screen.
bool box_shown(Lsp_Script &s, bool holds, const char *window, double e) {
  if (s.latency < 0 && holds)
    s.latency = e;
  return s.latency >= 0 && on_screen(window);
}

// Types each scalar as the keyboard would: a line feed as the editor's new line, anything else as
// its text, then the language-server typing hook.
void type_as_keyboard(App_Window *w, Tab *tab, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const base::Utf8_Char c = base::decode_utf8(text, i);
    w->workspace.target = tab;
    if (c.c == '\n')
      editor::newline(tab->editor);
    else
      editor::type_text(tab->editor, text.substr(i, size_t(c.len)));
    w->workspace.target = nullptr;
    lsp_on_typed(w, tab, uint32_t(c.c));
    i += size_t(c.len);
  }
}

bool server_running(const Tab *tab) {
  const lsp::Client *c = tab->document ? tab->document->lsp.client : nullptr;
  return c && c->state == lsp::Client_State::Running;
}

const Lsp_Diagnostics *published_for(App_Window *w, const Tab *tab) {
  const Lsp_State &st = lsp_state(w);
  auto it = st.diagnostics.find(tab->document->lsp.path);
  return it != st.diagnostics.end() && it->second.published ? &it->second : nullptr;
}

bool has_error(App_Window *w, const Tab *tab) {
  if (const Lsp_Diagnostics *d = published_for(w, tab))
    for (const lsp::Diagnostic &x : d->published->diagnostics)
      if (x.severity == lsp::Diagnostic_Severity::Error)
        return true;
  return false;
}

const char *severity_name(lsp::Diagnostic_Severity s) {
  switch (s) {
  case lsp::Diagnostic_Severity::Error: return "Error";
  case lsp::Diagnostic_Severity::Warning: return "Warning";
  case lsp::Diagnostic_Severity::Information: return "Information";
  case lsp::Diagnostic_Severity::Hint: return "Hint";
  default: return "None";
  }
}

const lsp::Signature_Help *signature_answer(App_Window *w) {
  const Signature_State &sig = lsp_state(w).features.signature;
  if (!sig.response)
    return nullptr;
  const auto *help = std::get_if<lsp::Signature_Help>(&sig.response->result);
  return help && help->signatures.count > 0 ? help : nullptr;
}

// A member of a struct of function pointers as its header declares it: "int (*undo)(struct history
// *history);" is undo, returning int and taking "struct history *".
struct Member {
  std::string name, returns, parameters;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The parameter types of a declaration's list: each parameter without its trailing name.
std::string parameter_types(std::string_view list) {
  std::string out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view p = trimmed(list.substr(0, comma));
    size_t name = p.size();
    while (name > 0 && (std::isalnum((unsigned char)p[name - 1]) || p[name - 1] == '_')) name--;
    if (trimmed(p.substr(0, name)).size() > 0)
      p = trimmed(p.substr(0, name));
    out += (out.empty() ? "" : ", ") + std::string(p);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return out;
}

// The members of the struct whose opening line is `opening` in `text`, in their order.
std::vector<Member> members_of(std::string_view text, std::string_view opening) {
  std::vector<Member> members;
  const size_t from = text.find(opening);
  if (from == std::string_view::npos)
    return members;
  const std::string_view body = text.substr(from, text.find("};", from) - from);
  for (size_t at = body.find("(*"); at != std::string_view::npos; at = body.find("(*", at + 2)) {
    const size_t line = body.rfind('\n', at) + 1, close = body.find(")(", at), end = body.find(");", at);
    if (close == std::string_view::npos || end == std::string_view::npos)
      break;
    members.push_back({std::string(body.substr(at + 2, close - at - 2)),
                       std::string(trimmed(body.substr(line, at - line))),
                       parameter_types(body.substr(close + 2, end - close - 2))});
  }
  return members;
}

// A completion row's label without the marks clangd puts before it (a space, or "•" where it would
// insert an include).
std::string_view bare_label(std::string_view label) {
  while (label.starts_with(" ") || label.starts_with("\u2022")) label.remove_prefix(label.starts_with(" ") ? 1 : 3);
  return label;
}

// Whether the letters of `query` appear in `name` in order, ignoring case: what a workspace symbol
// that answers it holds.
bool holds_letters(std::string_view name, std::string_view query) {
  const std::string n = base::ascii_lower(name), q = base::ascii_lower(query);
  size_t at = 0;
  for (char c : q) {
    at = n.find(c, at);
    if (at == std::string::npos)
      return false;
    at++;
  }
  return true;
}

// The places of a References list in the file `path`, and those whose highlighted text is not
// `word` (the old name for references, the new text for a rename's changes).
struct Places {
  int here = 0, other = 0;
};
Places places_in(const Reference_List &list, const std::string &path, std::string_view word, bool rename) {
  Places p;
  for (const Reference_Item &item : list.items) {
    if (item.path != path)
      continue;
    if (!rename && (item.highlight_start < 0 || size_t(item.highlight_start) > item.preview.size())) {
      p.other++;
      continue;
    }
    const std::string_view shown =
        rename ? std::string_view(item.new_text)
               : std::string_view(item.preview)
                     .substr(size_t(item.highlight_start), size_t(item.highlight_end - item.highlight_start));
    (shown == word ? p.here : p.other)++;
  }
  return p;
}

std::string places_text(const Places &p) {
  return std::to_string(p.here) + " places, " + std::to_string(p.other) + " others";
}

int64_t inlay_count(App_Window *w, const Tab *tab) {
  const Lsp_State &st = lsp_state(w);
  auto it = st.inlays.find(tab->document);
  return it == st.inlays.end() || !it->second ? 0 : int64_t(it->second->items.size());
}

}

void lsp_script_step(App_Window *w, int64_t frame) {
  static Lsp_Script s;
  const int64_t now = platform::monotonic_ns();
  if (frame == 0) {
    s.since = now;
    s.refused = !script_fixture_ok(w, "lsp");
  }
  if (s.refused || script_timed_out("lsp", s.since, LSP_TIMEOUT_NS, s.step))
    return;
  script_waiting(size_t(s.step) < std::size(STEP_WAITS) ? STEP_WAITS[s.step] : "the end");
  const double e = script_ms(now - s.step_at);
  const bool settled = e >= SETTLED_MS;
  Tab *tab = s.tab;
  // The tab it works on went away: the steps wait for the time-out.
  if (s.step > 0 && (!tab || active_tab(w) != tab || !tab->editor.buffer))
    return;
  Lsp_State &st = lsp_state(w);
  // An answer that differs from what the files say ends the script (status 1).
  auto expect = [&](std::string_view what, std::string_view expected, std::string_view seen) {
    s.refused = !script_expect("lsp", what, expected, seen);
    return !s.refused;
  };
  switch (s.step) {
  case 0:
    if (frame >= 20) {
      open_path(w, fixture_path(w, "src/app/history.c"), false, {});
      s.tab = active_tab(w);
      next_step(s);
    }
    break;
  case 1:
    // Without a server for C there is nothing to wait for: the script says so and cannot run.
    if (const Document *doc = tab->document; doc && doc->lsp.tried && !doc->lsp.held && !doc->lsp.client) {
      script_print("lsp script: no language server for C: clangd is not on PATH");
      script_quit(2);
      s.refused = true;
      break;
    }
    if (const lsp::Client *c = tab->document ? tab->document->lsp.client : nullptr;
        c && c->state == lsp::Client_State::Failed) {
      script_printf("lsp script: clangd failed: %s", c->failure.c_str());
      script_quit(3);
      s.refused = true;
      break;
    }
    if (server_running(tab)) {
      script_printf("clangd running after %.0f ms", e);
      const int64_t end = editor::text_length(tab->editor);
      editor::set_single(tab->editor, end, end);
      type_as_keyboard(w, tab, PROBE);
      save(w, tab);
      next_step(s);
    }
    break;
  case 2:
    if (has_error(w, tab)) {
      // An error on the probe's line (one of an earlier parse may stand beside it). The server
      // may first publish what it found in the text while it was being typed (an error a line
      // above, on the half-typed probe): those are waited past, and should the error never come
      // on its line, the step's time-out fails the script saying what it waited for.
      const int64_t line = editor::line_of(tab->editor, offset_of(tab, TYPE_ERROR));
      const std::string expected = "line " + std::to_string(line + 1);
      std::string seen;
      for (const lsp::Diagnostic &d : published_for(w, tab)->published->diagnostics)
        if (d.severity == lsp::Diagnostic_Severity::Error && seen != expected)
          seen = "line " + std::to_string(d.range.start.line + 1);
      if (seen != expected)
        break;
      script_printf("diagnostics after %.0f ms:", e);
      for (const lsp::Diagnostic &d : published_for(w, tab)->published->diagnostics)
        script_printf("  %s: %.*s", severity_name(d.severity), int(d.message.size()), d.message.data());
      script_capture("diagnostics");
      next_step(s);
    }
    break;
  case 3:
    if (settled) {
      type_as_keyboard(w, tab, MEMBER_ACCESS);
      s.keystroke = platform::monotonic_ns();
      next_step(s);
    }
    break;
  case 4: {
    const Completion_State &cs = st.completion;
    if (cs.tab == tab && cs.response && !cs.rows.empty()) {
      script_printf("completion: %d items, shown %.1f ms after the keystroke (server %.1f ms)",
                    int(completion_items(cs).size()), script_ms(now - s.keystroke), script_ms(cs.response->duration));
      std::string header;
      base::read_file(fixture_path(w, HEADER), header);
      std::vector<std::string> expected, seen;
      for (const Member &m : members_of(header, MEMBERS_OF)) expected.push_back(m.name);
      for (const lsp::Completion_Item &item : completion_items(cs)) seen.emplace_back(bare_label(item.label));
      std::sort(expected.begin(), expected.end());
      std::sort(seen.begin(), seen.end());
      auto words = [](const std::vector<std::string> &v) {
        std::string out;
        for (const std::string &x : v) out += (out.empty() ? "" : " ") + x;
        return out;
      };
      if (!expect(std::string("the completions after the member access, beside the members in ") + HEADER,
                  words(expected), words(seen)))
        break;
      script_capture("completion");
      next_step(s);
    }
    break;
  }
  case 5:
    if (settled) {
      type_as_keyboard(w, tab, PREFIX);
      next_step(s);
    }
    break;
  case 6: {
    const Completion_State &cs = st.completion;
    if (settled && cs.tab == tab && cs.response && !cs.rows.empty()) {
      const std::span<const lsp::Completion_Item> items = completion_items(cs);
      const size_t first =
          size_t(cs.rows[size_t(std::min<int64_t>(cs.first_visible, int64_t(cs.rows.size()) - 1))].index);
      script_printf("filtered: %d shown, first %s", int(cs.rows.size()), theme::quote(items[first].label).c_str());
      std::string header, expected;
      base::read_file(fixture_path(w, HEADER), header);
      int starting = 0;
      for (const Member &m : members_of(header, MEMBERS_OF))
        if (std::string_view(m.name).starts_with(PREFIX) && starting++ == 0)
          expected = m.name;
      if (!expect("the completions left by the prefix " + theme::quote(PREFIX),
                  std::to_string(starting) + " shown, first " + theme::quote(expected),
                  std::to_string(cs.rows.size()) + " shown, first " + theme::quote(bare_label(items[first].label))))
        break;
      s.member = expected;
      script_capture("filtered");
      completion_accept(w);
      type_as_keyboard(w, tab, "(");
      next_step(s);
    }
    break;
  }
  case 7: {
    const lsp::Signature_Help *help = signature_answer(w);
    if (box_shown(s, help, "##signature", e) && help) {
      const std::string_view label = help->signatures.items[0].label;
      script_printf("signature after %.0f ms: %.*s", s.latency, int(label.size()), label.data());
      std::string header, expected = "no member " + s.member;
      base::read_file(fixture_path(w, HEADER), header);
      for (const Member &m : members_of(header, MEMBERS_OF))
        if (m.name == s.member)
          expected = "(" + m.parameters + ") -> " + m.returns;
      if (!expect("the signature of " + s.member + " beside " + HEADER, expected, label))
        break;
      script_capture("signature");
      next_step(s);
    }
    break;
  }
  case 8:
    if (settled) {
      signature_close(w);
      const int64_t call = offset_of(tab, CALL);
      if (call >= 0) {
        editor::set_single(tab->editor, call + 2, call + 2);
        tab->view.reveal = true;
      }
      run_command(w, "editor.action.showHover");
      next_step(s);
    }
    break;
  case 9:
    if (box_shown(s, st.features.hover.reply && st.features.hover.tab == tab, "##hover", e)) {
      script_printf("hover after %.0f ms", s.latency);
      const auto *hover = std::get_if<lsp::Hover>(&st.features.hover.reply->result);
      const std::string_view text = hover ? hover->contents.value : std::string_view();
      if (!expect("the hover over the call", "one naming " + std::string(OLD_NAME),
                  text.find(OLD_NAME) != std::string_view::npos ? "one naming " + std::string(OLD_NAME)
                                                                : theme::quote(text.substr(0, text.find('\n')))))
        break;
      script_capture("hover");
      next_step(s);
    }
    break;
  case 10:
    if (settled) {
      hover_close(w);
      run_command(w, "editor.action.revealDefinition");
      next_step(s);
    }
    break;
  case 11: {
    const int64_t definition = offset_of(tab, DEFINITION);
    const editor::Editor &ed = tab->editor;
    const int64_t caret_line = editor::line_of(ed, ed.selections[size_t(ed.primary)].head);
    if (definition >= 0 && caret_line == editor::line_of(ed, definition)) {
      script_printf("definition: line %d after %.0f ms", int(caret_line + 1), e);
      run_command(w, "editor.action.goToReferences");
      next_step(s);
    }
    break;
  }
  case 12:
    if (!st.references.title.empty()) {
      script_printf("references after %.0f ms: %s", e, st.references.title.c_str());
      script_printf("inlay hints shown: %d", int(inlay_count(w, tab)));
      // In this file, one place for every use of the name and nothing else.
      s.uses = script_count(script_tab_text(tab), OLD_NAME);
      if (!expect("the references in history.c beside the uses of " + std::string(OLD_NAME),
                  std::to_string(s.uses) + " places, 0 others",
                  places_text(places_in(st.references, tab->document->path, OLD_NAME, false))))
        break;
      script_capture("references");
      next_step(s);
    }
    break;
  case 13:
    if (settled) {
      run_command(w, "editor.action.rename");
      next_step(s);
    }
    break;
  case 14:
    if (box_shown(s, st.rename.box_open, "##rename", e) && st.rename.box_open) {
      script_printf("rename box after %.0f ms: %s", s.latency, theme::quote(st.rename.input).c_str());
      if (!expect("the rename box's name", theme::quote(OLD_NAME), theme::quote(st.rename.input)))
        break;
      script_capture("renamebox");
      next_step(s);
    }
    break;
  case 15:
    if (settled) {
      rename_submit(w, NEW_NAME, true);
      next_step(s);
    }
    break;
  case 16:
    if (st.rename.preview_shown) {
      script_printf("rename preview after %.0f ms: %s", e, st.references.title.c_str());
      if (!expect("the rename's changes in history.c beside the uses of " + std::string(OLD_NAME),
                  std::to_string(s.uses) + " places, 0 others",
                  places_text(places_in(st.references, tab->document->path, NEW_NAME, true))))
        break;
      script_capture("renamepreview");
      next_step(s);
    }
    break;
  case 17:
    if (settled) {
      rename_apply_preview(w);
      const std::string text = script_tab_text(tab);
      script_printf("after rename: %d uses of %.*s", script_count(text, NEW_NAME), int(NEW_NAME.size()),
                    NEW_NAME.data());
      if (!expect(
              "the uses of " + std::string(NEW_NAME) + " and " + std::string(OLD_NAME) + " after the rename",
              std::to_string(s.uses) + " and 0",
              std::to_string(script_count(text, NEW_NAME)) + " and " + std::to_string(script_count(text, OLD_NAME))))
        break;
      show_quick(w, SYMBOL_QUERY);
      next_step(s);
    }
    break;
  case 18: {
    const Workspace_Symbol_Search &ws = st.features.workspace_symbols;
    const std::string_view query = SYMBOL_QUERY.substr(1);
    if (ws.response && ws.answered == query && w->quick.open && quick_query(w->quick.text).query == query) {
      const auto *symbols = std::get_if<lsp::Workspace_Symbols>(&ws.response->result);
      script_printf("workspace symbols after %.0f ms: %d", e, symbols ? int(symbols->items.count) : 0);
      std::string seen = symbols && symbols->items.count > 0 ? "some, each holding its letters" : "none";
      if (symbols)
        for (const lsp::Workspace_Symbol &sym : symbols->items)
          if (!holds_letters(sym.name, query))
            seen = theme::quote(sym.name);
      if (!expect("the workspace symbols for " + theme::quote(query), "some, each holding its letters", seen))
        break;
      script_capture("workspacesymbols");
      next_step(s);
    }
    break;
  }
  case 19:
    if (settled) {
      w->quick.open = false;
      const int64_t from = offset_of(tab, PROBE_START);
      if (from >= 0) {
        w->workspace.target = tab;
        editor::replace_ranges(tab->editor, {{from, editor::text_length(tab->editor), std::string(BADLY_SPACED)}},
                               nullptr, 0);
        w->workspace.target = nullptr;
      }
      run_command(w, "workbench.action.files.save");
      next_step(s);
    }
    break;
  case 20:
    if (!document_modified(tab->document) && !tab->document->save_job && !st.features.format.request) {
      std::string disk;
      base::read_file(tab->document->path, disk);
      const size_t at = disk.find(FORMATTED_FROM);
      const std::string shown =
          at == std::string::npos ? std::string() : std::string(base::utf8_prefix(disk.substr(at), 24));
      script_printf("saved after %.0f ms; on disk: %s", e, theme::quote(shown).c_str());
      script_printf("slowest frame %.2f ms", script_ms(script_frame_max));
      if (!expect("the function formatted on save in the fixture's style", theme::quote(FORMATTED),
                  theme::quote(shown)))
        break;
      script_capture("formatted");
      next_step(s);
    }
    break;
  default:
    if (++s.waited > 39)
      script_quit();
    break;
  }
}

}
