// The window's language-server step: the table built on first use, documents attached to the
// client of their server and root, their changes sent after the pause, every client drained and
// its events acted on, the Output log collected and the marks of documents whose diagnostics
// changed rebuilt.
#include <algorithm>
#include <initializer_list>
#include <memory_resource>
#include <optional>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/workspace_edit.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/utf8.h"
#include "config/layers.h"
#include "config/schema.h"
#include "editor/clusters.h"
#include "lsp/dispatch.h"
#include "lsp/document.h"
#include "lsp/edits.h"
#include "lsp/incoming.h"
#include "lsp/json.h"
#include "lsp/send.h"
#include "lsp/stop.h"
#include "lsp/uri.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "session/writer.h"
#include "syntax/languages.h"
#include "text/buffer.h"

namespace app {

void (*lsp_client_options)(lsp::Client_Options &options) = nullptr;

namespace {

// Changes are sent this long after the first one not yet sent.
constexpr int64_t FLUSH_DELAY_NS = 40'000'000;
// The Output log keeps at least this many entries while it drops its oldest batches.
constexpr int64_t OUTPUT_KEEP = 1000;

void wake_window(void *data) { platform::wake(static_cast<App_Window *>(data)->platform); }

const Lsp_Client_Entry *entry_of(const Lsp_State &s, const lsp::Client *c) {
  for (const Lsp_Client_Entry &e : s.clients)
    if (e.client == c)
      return &e;
  return nullptr;
}

}

void lsp_output_append(Lsp_State &s, std::string_view server, std::span<lsp::Log_Entry> entries) {
  if (entries.empty())
    return;
  s.output.push_back({std::string(server), entries});
  s.output_total += int64_t(entries.size());
  s.output_changed = true;
  std::pmr::memory_resource *mem = std::pmr::get_default_resource();
  while (s.output.size() > 1 && s.output_total - int64_t(s.output.front().entries.size()) >= OUTPUT_KEEP) {
    s.output_total -= int64_t(s.output.front().entries.size());
    lsp::log_entries_destroy(s.output.front().entries, mem);
    s.output.pop_front();
  }
}

void lsp_output_notes(Lsp_State &s, std::string_view source, const std::vector<std::string> &notes) {
  if (notes.empty())
    return;
  lsp::Log log;
  lsp::log_init(log, int64_t(notes.size()), std::pmr::get_default_resource());
  for (const std::string &n : notes) {
    lsp::Log_Entry e;
    e.kind = lsp::Log_Kind::Info;
    e.text = n;
    lsp::log_add(log, e);
  }
  lsp_output_append(s, source, lsp::log_entries(log, 0, std::pmr::get_default_resource()));
}

namespace {

void log_update(Lsp_State &s, Lsp_Client_Entry &e) {
  const int64_t seq = lsp::log_seq(e.client->log);
  if (seq == e.log_seq)
    return;
  std::span<lsp::Log_Entry> entries = lsp::log_entries(e.client->log, e.log_seq, std::pmr::get_default_resource());
  e.log_seq = seq;
  lsp_output_append(s, e.server, entries);
}

// The answers kept in the window's session folder, one JSON array per line:
// ["allow" or "deny", folder, server, command line], followed by the settings and the
// initialization options when the project sets either.
std::string answers_path(const App_Window *w) {
  return w->session.folder.empty() ? std::string() : w->session.folder + "/language-server-commands";
}

// Each line of a file of the session folder that is a JSON array, handed to `take`.
template <typename Take> void read_json_lines(const std::string &path, Take take) {
  FILE *f = path.empty() ? nullptr : fopen(path.c_str(), "re");
  if (!f)
    return;
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) > 0) {
    rapidjson::Document doc;
    if (lsp::parse_json(doc, std::string_view(line, size_t(n))) && doc.IsArray())
      take(doc);
  }
  free(line);
  fclose(f);
}

// One line of such a file: the strings as a JSON array.
void append_json_line(lsp::Json_Buffer &text, std::initializer_list<std::string_view> strings) {
  text.push_back('[');
  for (std::string_view v : strings) {
    if (text.back() != '[')
      text.push_back(',');
    lsp::write_json_string(text, v);
  }
  text.append("]\n");
}

void read_answers(App_Window *w, Lsp_State &s) {
  if (s.answers_read)
    return;
  s.answers_read = true;
  read_json_lines(answers_path(w), [&](const rapidjson::Document &doc) {
    if (doc.Size() != 4 && doc.Size() != 6)
      return;
    Command_Answer a;
    a.allowed = lsp::json_string(&doc[0]) == "allow";
    a.folder = lsp::json_string(&doc[1]);
    a.server = lsp::json_string(&doc[2]);
    a.command_line = lsp::json_string(&doc[3]);
    if (doc.Size() == 6) {
      a.settings = lsp::json_string(&doc[4]);
      a.initialization_options = lsp::json_string(&doc[5]);
    }
    s.answers.push_back(std::move(a));
  });
}

void write_answers(App_Window *w, const Lsp_State &s) {
  const std::string path = answers_path(w);
  if (path.empty())
    return;
  lsp::Json_Buffer text;
  for (const Command_Answer &a : s.answers) {
    const std::string_view answer = a.allowed ? "allow" : "deny";
    if (a.settings.empty() && a.initialization_options.empty())
      append_json_line(text, {answer, a.folder, a.server, a.command_line});
    else
      append_json_line(text, {answer, a.folder, a.server, a.command_line, a.settings, a.initialization_options});
  }
  session::write_atomic(path, nullptr, nullptr, text);
}

template <typename T> bool same_request(const T &a, std::string_view folder, const lsp::Project_Server &r) {
  return a.folder == folder && a.server == r.server && a.command_line == r.command_line && a.settings == r.settings &&
         a.initialization_options == r.initialization_options;
}

// Whether the project's settings may set this server's command line, settings and
// initialization options: asked once per folder, server and these values, the answer kept with
// the window's session. Never asked here: the table is built inside a frame, often the window's
// first, and a question there would hold the window unseen. An unanswered request counts as not
// allowed for now and is asked by `lsp_ask_questions` once the window shows.
bool allow_project(void *data, const lsp::Project_Server &request) {
  auto *w = static_cast<App_Window *>(data);
  Lsp_State &s = lsp_state(w);
  read_answers(w, s);
  for (const Command_Answer &a : s.answers)
    if (same_request(a, w->folder, request))
      return a.allowed;
  for (const Command_Question &q : s.questions)
    if (same_request(q, w->folder, request))
      return false;
  Command_Question q{w->folder,
                     std::string(request.server),
                     request.command_line,
                     request.settings,
                     request.initialization_options,
                     std::string(request.command),
                     {}};
  for (const std::pmr::string &a : request.args) q.args.emplace_back(a);
  s.questions.push_back(std::move(q));
  return false;
}

// The files outside the folder that servers reached, kept in the window's session folder for its
// restore, one JSON array per line: [folder, path, server, root].
std::string reached_path(const App_Window *w) {
  return w->session.folder.empty() ? std::string() : w->session.folder + "/language-server-reached";
}

void read_reached(App_Window *w, Lsp_State &s) {
  if (s.reached_read && s.reached_session == w->session.folder)
    return;
  s.reached_read = true;
  s.reached_session = w->session.folder;
  s.reached.clear();
  read_json_lines(reached_path(w), [&](const rapidjson::Document &doc) {
    if (doc.Size() == 4)
      s.reached[std::string(lsp::json_string(&doc[1]))] = {std::string(lsp::json_string(&doc[0])),
                                                           std::string(lsp::json_string(&doc[2])),
                                                           std::string(lsp::json_string(&doc[3]))};
  });
}

// Whether a document of this language waits for the answer to a question about a server that
// serves it.
bool held_by_question(const Lsp_State &s, std::string_view folder, std::string_view language_id) {
  for (const Command_Question &q : s.questions) {
    if (q.folder != folder)
      continue;
    for (const lsp::Server_Config &r : s.table.rows)
      if (std::string_view(r.name) == q.server)
        for (const std::pmr::string &l : r.languages)
          if (l == language_id)
            return true;
  }
  return false;
}

// What a question is about, each value on a line of its own and quoted.
std::string question_details(const Command_Question &q) {
  std::string out = "Folder: " + visible_quoted(q.folder) + "\nServer: " + visible_quoted(q.server) +
                    (q.command_line.empty() ? "\nCommand (from your settings): " : "\nCommand: ") +
                    visible_quoted(q.command);
  for (size_t i = 0; i < q.args.size(); i++)
    out += "\nArgument " + std::to_string(i + 1) + ": " + visible_quoted(q.args[i]);
  if (!q.settings.empty())
    out += "\nSettings: " + visible_quoted(q.settings);
  if (!q.initialization_options.empty())
    out += "\nInitialization options: " + visible_quoted(q.initialization_options);
  return out;
}

std::string settings_key(const App_Window *w) {
  std::string key;
  const int slot = config::find_setting("lsp");
  for (const config::Settings_Layer *layer : w->workspace.layers) {
    if (layer && slot >= 0 && !layer->slots[size_t(slot)].string.empty())
      key.append(layer->slots[size_t(slot)].string);
    key.push_back('\0');
  }
  return key;
}

// The client of a server and root, made and launched when there is none.
lsp::Client *client_for(App_Window *w, Lsp_State &s, const lsp::Chosen_Server &chosen, const std::string &root) {
  for (const Lsp_Client_Entry &e : s.clients)
    if (e.server == std::string_view(chosen.config->name) && e.root == root)
      return e.client;
  lsp::Server_Config config(*chosen.config, std::pmr::get_default_resource());
  config.command = chosen.program;  // the absolute path found: it is started without a search
  lsp::Client_Options o;
  o.wake = wake_window;
  o.wake_data = w;
  if (lsp_client_options)
    lsp_client_options(o);
  lsp::Client *c = lsp::client_create(std::pmr::get_default_resource(), config, root, o);
  s.clients.push_back({std::string(chosen.config->name), root, c, 0});
  lsp::launch(*c);
  return c;
}

void try_attach(App_Window *w, Lsp_State &s, Document *doc) {
  Document_Lsp &l = doc->lsp;
  l.tried = true;
  l.attached_path = doc->path;
  l.language = doc->language;
  if (!doc->has_path || doc->path.empty() || !doc->language || doc->read_only)
    return;
  const std::string_view id = protocol_language_id(doc->language->id);
  if (held_by_question(s, w->folder, id)) {
    l.tried = false;
    l.held = true;  // tried again once the question is answered
    return;
  }
  const lsp::Chosen_Server chosen = lsp::config_server_for(s.table, id);
  if (!chosen.config)
    return;
  std::string root = real_path(lsp_root_for(w->folder, doc->path));
  read_reached(w, s);
  if (auto it = s.reached.find(real_path(doc->path));
      it != s.reached.end() && it->second.folder == w->folder && !path_under(root, real_path(w->folder)))
    root = it->second.root;  // the client that reached it, not a server rooted where it lies
  lsp::Client *c = client_for(w, s, chosen, root);
  l.path = real_path(doc->path);
  lsp_doc_attach(w, doc, c, id);
}

lsp::Document *sync_record(Document *doc) {
  auto it = doc->lsp.client->documents.find(std::string_view(doc->lsp.path));
  return it == doc->lsp.client->documents.end() ? nullptr : it->second;
}

void take_diagnostics(Lsp_State &s, lsp::Client *c, const lsp::Client_Event &e) {
  std::pmr::monotonic_buffer_resource mem;
  std::optional<std::pmr::string> path = e.diagnostics ? lsp::uri_to_path(e.diagnostics->uri, mem) : std::nullopt;
  if (!path) {
    lsp::message_destroy(e.message);
    return;
  }
  Lsp_Diagnostics &d = s.diagnostics[std::string(*path)];
  lsp::message_destroy(d.message);
  d = {e.diagnostics, e.message, c};
  s.diagnostics_generation++;
}

void set_message(App_Window *w, const lsp::Show_Message *show) {
  if (!show || show->type == lsp::Message_Type::Log || show->type == lsp::Message_Type::Debug)
    return;
  const std::string_view text = first_line_of(show->message);
  status_message(w, text);
}

void note(lsp::Client &c, std::string_view text) {
  lsp::Log_Entry e;
  e.kind = lsp::Log_Kind::Info;
  e.text = text;
  lsp::log_add(c.log, e);
}

// Answers a server's question; `asked` counts the questions of this client in this frame: a server
// that chains them gets one at a time, the others are answered null.
void answer_question(App_Window *w, lsp::Client &c, const lsp::Client_Event &e, int &asked) {
  const lsp::Show_Message *show = e.show;
  std::string result = "null";
  if (show && !show->actions.empty()) {
    if (asked++ > 0) {
      note(c, "another question of the server is open: answered null");
    } else {
      const std::string_view first = show->actions[0];
      if (platform::confirm(show->message, "", first, "Cancel", false)) {
        lsp::Json_Buffer title(R"({"title":)");
        lsp::write_json_string(title, first);
        title.push_back('}');
        result = title;
      }
    }
  } else {
    set_message(w, show);
  }
  lsp::Reply_Info reply;
  if (lsp::take_reply(c, e.reply, reply))
    lsp::send_response(c, reply.id, result);
}

// A server's own edit: applied (within the limits every server edit has) and answered.
void answer_edit(App_Window *w, lsp::Client &c, const lsp::Client_Event &e) {
  Edit_Outcome outcome{false, "no edit"};
  if (e.edit)
    outcome = apply_workspace_edit(w, e.edit->edit, &c);
  lsp::Json_Buffer result(outcome.ok ? R"({"applied":true)" : R"({"applied":false,"failureReason":)");
  if (!outcome.ok)
    lsp::write_json_string(result, outcome.message);
  result.push_back('}');
  if (!outcome.ok)
    note(c, "workspace/applyEdit not applied: " + outcome.message);
  lsp::Reply_Info reply;
  if (lsp::take_reply(c, e.reply, reply))
    lsp::send_response(c, reply.id, result);
}

void handle_events(App_Window *w, Lsp_State &s, Lsp_Client_Entry &entry) {
  lsp::Client &c = *entry.client;
  int asked = 0;
  // A dialog runs a loop of its own, but no frame: nothing adds events meanwhile.
  while (c.events_read < int64_t(c.events.size())) {
    const lsp::Client_Event e = c.events[size_t(c.events_read++)];
    switch (e.kind) {
    case lsp::Client_Event_Kind::State_Changed:
      if (e.state == lsp::Client_State::Failed)
        status_message(w, entry.server + " failed: " + std::string(c.failure));
      break;
    case lsp::Client_Event_Kind::Diagnostics: take_diagnostics(s, &c, e); continue;
    case lsp::Client_Event_Kind::Message: set_message(w, e.show); break;
    case lsp::Client_Event_Kind::Message_Request: answer_question(w, c, e, asked); break;
    case lsp::Client_Event_Kind::Edit_Request: answer_edit(w, c, e); break;
    case lsp::Client_Event_Kind::Capabilities_Changed:
    case lsp::Client_Event_Kind::Refresh_Inlay_Hints: inlays_stale(w, &c); break;
    }
    lsp::message_destroy(e.message);
  }
  c.events.clear();
  c.events_read = 0;
}

void build_marks(Lsp_State &s, Document *doc) {
  Document_Lsp &l = doc->lsp;
  l.diagnostics_seen = s.diagnostics_generation;
  l.marks.clear();
  l.messages.clear();
  l.marks_version++;
  auto it = s.diagnostics.find(l.path);
  if (it == s.diagnostics.end() || !it->second.published)
    return;
  const lsp::Encoding encoding = l.client->encoding;
  const text::Node *root = doc->buffer->root;
  for (const lsp::Diagnostic &d : it->second.published->diagnostics) {
    std::string text(d.message);
    if (!d.source.empty())
      text.append(" (").append(d.source).append(")");
    l.messages.push_back(std::move(text));
  }
  size_t i = 0;
  for (const lsp::Diagnostic &d : it->second.published->diagnostics) {
    ui::Diagnostic_Mark m;
    m.start = lsp::position_to_offset(root, d.range.start, encoding).value;
    m.end = std::max(m.start, lsp::position_to_offset(root, d.range.end, encoding).value);
    m.severity = mark_severity(d.severity);
    m.message = l.messages[i++];
    l.marks.push_back(m);
  }
}

// The servers end, and what they published goes with them (a document attached to another
// server next shows only what that one publishes).
void stop_clients(Lsp_State &s) {
  std::vector<lsp::Client *> clients;
  for (const Lsp_Client_Entry &e : s.clients) clients.push_back(e.client);
  lsp::clients_destroy(clients);
  s.clients.clear();
  for (auto it = s.diagnostics.begin(); it != s.diagnostics.end();) {
    if (std::find(clients.begin(), clients.end(), it->second.client) == clients.end()) {
      ++it;
      continue;
    }
    lsp::message_destroy(it->second.message);
    it = s.diagnostics.erase(it);
    s.diagnostics_generation++;
  }
}

void free_diagnostics(Lsp_State &s) {
  for (auto &[path, d] : s.diagnostics) lsp::message_destroy(d.message);
  s.diagnostics.clear();
  s.diagnostics_generation++;
}

}

Lsp_State &lsp_state(App_Window *w) {
  if (!w->lsp)
    w->lsp = new Lsp_State;
  return *w->lsp;
}

std::string_view protocol_language_id(std::string_view id) {
  if (id == "c_sharp")
    return "csharp";
  if (id == "bash")
    return "shellscript";
  if (id == "tsx")
    return "typescriptreact";
  return id;
}

std::string visible_quoted(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const base::Utf8_Char c = base::decode_utf8(text, i);
    const unsigned char b = static_cast<unsigned char>(text[i]);
    i += size_t(c.len);
    if (!c.well_formed || c.c < 0x20 || c.c == 0x7F) {
      switch (c.well_formed ? b : 0) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0x1B: out += "\\e"; break;
      default: out += {'\\', 'x', HEX[b >> 4], HEX[b & 15]};
      }
    } else if (c.c == '"' || c.c == '\\') {
      out += {'\\', char(c.c)};
    } else if (editor::labelled(c.c)) {
      out += fmt::format("\\u{{{:04X}}}", uint32_t(c.c));
    } else {
      out.append(text.substr(i - size_t(c.len), size_t(c.len)));
    }
  }
  out += '"';
  return out;
}

std::string lsp_root_for(std::string_view folder, std::string_view path) {
  // Inside the folder only when the path goes on with a "/" after it: "proj" does not hold
  // "proj2/x", and an empty folder holds nothing.
  if (!folder.empty()) {
    std::string_view f = folder;
    while (f.size() > 1 && f.back() == '/') f.remove_suffix(1);
    if (f == "/" || path_under(path, f))
      return std::string(f);
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

void lsp_reached(App_Window *w, std::string_view path, const lsp::Client *by) {
  if (!by || w->folder.empty())
    return;
  Lsp_State &s = lsp_state(w);
  const Lsp_Client_Entry *entry = entry_of(s, by);
  const std::string real = real_path(path);
  if (!entry || path_under(real, real_path(w->folder)))
    return;
  read_reached(w, s);
  s.reached[real] = {w->folder, entry->server, entry->root};
  // Only the files still open (and this one) are kept.
  for (auto it = s.reached.begin(); it != s.reached.end();) {
    bool open = it->first == real;
    for (const Document *d : w->workspace.documents) open = open || (d->has_path && real_path(d->path) == it->first);
    it = open ? std::next(it) : s.reached.erase(it);
  }
  const std::string file = reached_path(w);
  if (file.empty())
    return;
  lsp::Json_Buffer text;
  for (const auto &[p, r] : s.reached) append_json_line(text, {r.folder, p, r.server, r.root});
  session::write_atomic(file, nullptr, nullptr, text);
}

void lsp_settings_changed(App_Window *w) {
  Lsp_State &s = lsp_state(w);
  std::string key = settings_key(w);
  if (s.table_built && key == s.settings_key)
    return;
  s.settings_key = std::move(key);
  s.table_built = true;
  s.table.rows.clear();
  // The questions are those of the new texts, made again below; the documents held for the old
  // ones try again.
  s.questions.clear();
  for (Document *doc : w->workspace.documents) doc->lsp.held = false;
  lsp::config_init(s.table);
  const int slot = config::find_setting("lsp");
  std::vector<std::string> ignored;
  for (int i = 0; i < 2; i++) {
    const config::Settings_Layer *layer = w->workspace.layers[i];
    if (!layer || slot < 0 || layer->slots[size_t(slot)].string.empty())
      continue;
    lsp::config_apply(s.table, layer->slots[size_t(slot)].string, i == 1, allow_project, w, &ignored);
  }
  lsp_output_notes(s, "settings", ignored);  // values of the settings left out
  if (s.clients.empty())
    return;
  lsp_features_destroy(w);  // their requests and answers belong to the clients stopped here
  actions_reset(w);         // so are the code actions and hints
  inlays_destroy(w);
  for (Document *doc : w->workspace.documents) lsp_doc_detach(doc);
  stop_clients(s);
}

void lsp_frame(App_Window *w) {
  Lsp_State &s = lsp_state(w);
  if (!s.table_built)
    lsp_settings_changed(w);
  const int64_t now = platform::now_ns();
  for (Document *doc : std::vector<Document *>(w->workspace.documents)) {
    Document_Lsp &l = doc->lsp;
    // A document moved to another path or given another language is attached again.
    if (l.tried && (l.attached_path != doc->path || l.language != doc->language))
      lsp_doc_leave(w, doc);
    if (!l.tried && !l.held)
      try_attach(w, s, doc);
    if (!l.client || l.change_time == 0)
      continue;
    if (now - l.change_time < FLUSH_DELAY_NS) {
      w->platform->wants_frame = true;
      continue;
    }
    if (lsp::Document *d = sync_record(doc))
      lsp::flush(*l.client, *d);
    l.change_time = 0;
  }
  for (size_t i = 0; i < s.clients.size(); i++) {
    lsp::client_update(*s.clients[i].client);
    handle_events(w, s, s.clients[i]);
    log_update(s, s.clients[i]);
  }
  for (Document *doc : w->workspace.documents)
    if (doc->lsp.client && doc->conf.kind == Config_File::None && doc->lsp.diagnostics_seen != s.diagnostics_generation)
      build_marks(s, doc);
  lsp_features_frame(w);
  actions_frame(w);
  inlays_frame(w);
}

void lsp_ask_questions(App_Window *w) {
  if (!w->lsp || w->lsp->questions.empty() || w->lsp->asking || !w->platform || !w->platform->shown ||
      w->platform->closed || w->platform->dialog)
    return;
  Lsp_State &s = *w->lsp;
  s.asking = true;
  bool allowed_any = false;
  while (!s.questions.empty()) {
    const Command_Question q = s.questions.front();
    s.questions.erase(s.questions.begin());
    if (q.folder != w->folder)
      continue;  // the window has another folder now: its settings ask again
    platform::Alert a;
    a.message = "Run the language server the project's settings name?";
    a.informative = q.command_line.empty()
                        ? "The settings of this folder set what its language server is told (shown below). Until you "
                          "allow them, the server runs with your own settings alone. Allow them only if you trust "
                          "this folder."
                        : "The settings of this folder start a language server (shown below). Allow it only if you "
                          "trust this folder.";
    a.details = question_details(q);
    // The safe answer is the default: Return and Escape both keep the command from running.
    a.buttons = {"Don't Allow", "Allow"};
    a.escape_button = 0;
    a.caution = true;
    platform::current = w->platform;
    const int response = platform::run_alert(a);
    // A question ended by the window's close or by a signal was not answered: nothing is kept.
    if (w->platform->closed || platform::close_asked(w->platform) || platform::quit_signal_pending()) {
      s.questions.clear();
      break;
    }
    const bool allowed = response == platform::SECOND_BUTTON;
    s.answers.push_back({q.folder, q.server, q.command_line, q.settings, q.initialization_options, allowed});
    write_answers(w, s);
    allowed_any = allowed_any || allowed;
  }
  s.asking = false;
  // An allowed command line changes the table: it is built again, restarting the clients that
  // run. A refusal leaves the table as it was built.
  if (allowed_any) {
    s.settings_key.clear();
    s.table_built = false;
  }
  for (Document *doc : w->workspace.documents) doc->lsp.held = false;
  platform::stamp_activity(w->platform);
}

void lsp_destroy(App_Window *w) {
  if (!w->lsp)
    return;
  Lsp_State &s = *w->lsp;
  completion_close(w);
  snippet_end(w);
  lsp_features_destroy(w);
  actions_reset(w);
  inlays_destroy(w);
  for (Document *doc : w->workspace.documents) lsp_doc_detach(doc);
  stop_clients(s);
  free_diagnostics(s);
  for (Output_Batch &b : s.output) lsp::log_entries_destroy(b.entries, std::pmr::get_default_resource());
  delete w->lsp;
  w->lsp = nullptr;
}

std::string lsp_status_text(App_Window *w) {
  if (!w->lsp)
    return {};
  for (const Lsp_Client_Entry &e : w->lsp->clients) {
    const lsp::Client &c = *e.client;
    if (!c.progress.empty()) {
      const lsp::Progress_Entry &p = c.progress.front();
      std::string text = p.title;
      if (!p.message.empty())
        text += ": " + p.message;
      if (p.percentage >= 0)
        text += " " + std::to_string(p.percentage) + "%";
      return e.server + ": " + text;
    }
    switch (c.state) {
    case lsp::Client_State::Failed: return e.server + ": failed";
    case lsp::Client_State::Restarting: return e.server + ": restarting";
    case lsp::Client_State::Starting: return e.server + ": starting";
    default: break;
    }
  }
  return {};
}

ui::Severity mark_severity(lsp::Diagnostic_Severity s) {
  switch (s) {
  case lsp::Diagnostic_Severity::Warning: return ui::Severity::Warning;
  case lsp::Diagnostic_Severity::Information: return ui::Severity::Information;
  case lsp::Diagnostic_Severity::Hint: return ui::Severity::Hint;
  default: return ui::Severity::Error;
  }
}

}
