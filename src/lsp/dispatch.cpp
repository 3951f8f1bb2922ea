/*
 * Turns one JSON message from a language server into a typed record and queues it for the client.
 * handle_body parses the text and splits on "method": with one, the message is a notification or
 * request and becomes a Message; without one, it is a reply, matched by id with the client's
 * pending requests, and becomes a Response. The parsed JSON lasts only for that call, so whatever
 * a record keeps is copied into the arena inside the record. The pending table is shared and is
 * touched only under its lock.
 */
#include "lsp/dispatch.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <ctime>

namespace lsp {

// Indexed by Request_Kind, so the order must follow the enum exactly. A new kind needs its name at
// the same position; one left out at the end would give an empty name.
const std::string_view METHODS[size_t(Request_Kind::Count)] = {
    "initialize",
    "shutdown",
    "textDocument/completion",
    "completionItem/resolve",
    "textDocument/hover",
    "textDocument/signatureHelp",
    "textDocument/definition",
    "textDocument/typeDefinition",
    "textDocument/implementation",
    "textDocument/references",
    "textDocument/prepareRename",
    "textDocument/rename",
    "textDocument/formatting",
    "textDocument/rangeFormatting",
    "textDocument/codeAction",
    "codeAction/resolve",
    "workspace/executeCommand",
    "textDocument/documentSymbol",
    "workspace/symbol",
    "textDocument/inlayHint",
    "clangd/inlayHints",
};

// Both ends of a duration must come from this clock, as its zero point is arbitrary. 2 s and 5 ns
// give 2,000,000,005.
int64_t monotonic_raw_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

// A record whose arena lives inside it, made and released on the client's allocator.
template <class T> T *record_new(std::pmr::memory_resource *allocator) {
  // The allocator serves twice: it supplies the record's own block and becomes the upstream of the
  // arena inside it.
  return new (allocator->allocate(sizeof(T), alignof(T))) T(allocator);
}
template <class T> void record_destroy(T *r) {
  if (!r)
    return;
  // Read before the destructor runs, because the arena that knows the allocator is part of the
  // record being destroyed.
  std::pmr::memory_resource *upstream = r->arena.upstream_resource();
  r->~T();
  upstream->deallocate(r, sizeof(T), alignof(T));
}

}

Response *response_new(std::pmr::memory_resource *allocator) { return record_new<Response>(allocator); }
void response_destroy(Response *r) { record_destroy(r); }
Message *message_new(std::pmr::memory_resource *allocator) { return record_new<Message>(allocator); }
void message_destroy(Message *m) { record_destroy(m); }

namespace {

// One record per element of an array value; nothing for any other value.
template <class T, class F> base::List<T> each_element(const Json *v, Memory &memory, F &&one) {
  if (!v || !v->IsArray() || v->Size() == 0)
    return {};
  // The elements' destructors are not run here; their storage goes when the arena is released.
  // Each result keeps the index of its source element, which matters for
  // "workspace/configuration", whose answers are matched to the items by position.
  T *items = static_cast<T *>(memory.allocate(sizeof(T) * v->Size(), alignof(T)));
  int64_t n = 0;
  for (const Json &e : v->GetArray()) new (&items[n++]) T(one(&e));
  return {items, n};
}

std::string_view string_member(const Json *v, std::string_view key, Memory &memory) {
  return copy_json_string(get(v, key), memory);
}

// "tooltip" and the like: a string or markup content.
std::string_view text_of(const Json *v, Memory &memory) {
  if (!present(v))
    return {};
  return parse_markup(v, memory).value;
}

// An integer member clamped to lo .. hi; missing (or not a number) is lo.
int64_t clamped(const Json *v, int64_t lo, int64_t hi) {
  const std::optional<int64_t> n = json_integer(v);
  // Keeps the casts to enums within range: with 0 .. 5, a 9 becomes 5 and a -3 becomes 0.
  return n ? std::clamp(*n, lo, hi) : lo;
}

Registration_Item parse_registration(const Json *v, Memory &memory) {
  Registration_Item r;
  r.id = string_member(v, "id", memory);
  r.method = string_member(v, "method", memory);
  const Json *options = get(v, "registerOptions");
  r.triggers = parse_strings(get(options, "triggerCharacters"), memory);
  r.retriggers = parse_strings(get(options, "retriggerCharacters"), memory);
  r.resolve = json_bool(get(options, "resolveProvider"));
  r.include_text = json_bool(get(options, "includeText"));
  r.prepare_rename = json_bool(get(options, "prepareProvider"));
  const Json *sync = get(options, "syncKind");
  // The flag tells an explicit 0 from a missing member, since both leave `change` at zero.
  if (present(sync)) {
    r.has_sync_kind = true;
    r.change = Text_Sync_Kind(clamped(sync, 0, 2));
  }
  return r;
}

// The kind of the request decides the type, as a reply does not name its method. Readers of a
// Response can therefore expect one alternative per kind, or the empty one when there was no
// result.
Result parse_result(Request_Kind kind, const Json *v, Encoding encoding, Memory &memory) {
  switch (kind) {
  case Request_Kind::Initialize: return parse_capabilities(get(v, "capabilities"), memory);
  case Request_Kind::Shutdown:
  case Request_Kind::Execute_Command: return Raw_Result{json_text(v, memory)};
  case Request_Kind::Completion: return parse_completion_list(v, memory);
  case Request_Kind::Completion_Resolve: return parse_completion_item(v, {}, memory);
  case Request_Kind::Hover: return parse_hover(v, memory);
  case Request_Kind::Signature_Help: return parse_signature_help(v, encoding, memory);
  case Request_Kind::Document_Symbol: return Document_Symbols{parse_document_symbols(v, memory)};
  case Request_Kind::Workspace_Symbol: return Workspace_Symbols{parse_workspace_symbols(v, memory)};
  case Request_Kind::Definition:
  case Request_Kind::Type_Definition:
  case Request_Kind::Implementation:
  // These four share one shape: a single location or a list of them.
  case Request_Kind::References: return parse_locations(v, memory);
  case Request_Kind::Formatting:
  case Request_Kind::Range_Formatting: return Text_Edits{parse_text_edits(v, memory)};
  case Request_Kind::Prepare_Rename: return parse_prepare_rename(v, memory);
  case Request_Kind::Rename: return parse_workspace_edit(v, memory);
  case Request_Kind::Code_Action:
    return Code_Actions{
        each_element<Code_Action>(v, memory, [&](const Json *e) { return parse_code_action(e, memory); })};
  case Request_Kind::Code_Action_Resolve: return parse_code_action(v, memory);
  case Request_Kind::Inlay_Hint:
  case Request_Kind::Clangd_Inlay_Hints:
    return Inlay_Hints{each_element<Inlay_Hint>(v, memory, [&](const Json *e) { return parse_inlay_hint(e, memory); })};
  default: return {};
  }
}

void handle_reply(Transport *t, const Json *top) {
  Client *c = t->client;
  // A body that is not an object, or has no integer id, looks up -1.
  Request_Id id = -1;
  if (top->IsObject())
    id = json_integer(get(top, "id")).value_or(-1);
  Pending_Request pending;
  {
    // The lock covers just the lookup and removal, so other threads are not held up by parsing.
    // Removing the entry also means a second reply with the same id is dropped.
    std::lock_guard lock(c->pending_lock);
    auto it = c->pending.find(id);
    if (it == c->pending.end())
      return;
    pending = std::move(it->second);
    c->pending.erase(it);
  }
  // Taken before the result is converted, so that work is not counted in the round trip.
  const int64_t duration = monotonic_raw_ns() - pending.sent_at;
  // An out-of-range kind would index past METHODS; it is handled as Shutdown, which keeps the
  // result as raw JSON.
  const Request_Kind kind =
      pending.kind < uint8_t(Request_Kind::Count) ? Request_Kind(pending.kind) : Request_Kind::Shutdown;
  Log_Entry entry;
  entry.kind = Log_Kind::Request;
  entry.method = METHODS[size_t(kind)];
  entry.id = id;
  entry.duration = duration;
  // A cancelled request is logged with its time, but no Response is made, so the client sees
  // nothing of it.
  if (pending.cancelled) {
    entry.note = "cancelled";
    log_add(c->log, entry);
    return;
  }
  Response *r = response_new(c->allocator);
  r->id = id;
  r->kind = kind;
  r->uri = base::copy_string(r->arena, pending.uri);
  r->version = pending.version;
  r->duration = duration;
  const Json *error = get(top, "error");
  // An error takes precedence, and a result beside it is not parsed. With neither, the Response
  // has error 0 and an empty result, which is how a request that found nothing appears.
  if (present(error)) {
    r->error = 1;
    r->error_code = json_integer(get(error, "code")).value_or(0);
    r->error_message = string_member(error, "message", r->arena);
    entry.note = r->error_message;
  } else if (const Json *result = get(top, "result"); present(result)) {
    r->result = parse_result(kind, result, pending.encoding, r->arena);
  }
  // Logged before queueing: the note comes from the Response's arena, and once pushed the Response
  // may be used and released by the receiving side.
  log_add(c->log, entry);
  Incoming_Message m;
  m.kind = Incoming_Kind::Reply;
  m.response = r;
  push_incoming(t, m);
}

void handle_server_message(Transport *t, const Json *top, std::string_view method) {
  Message *m = message_new(t->client->allocator);
  m->method = base::copy_string(m->arena, method);
  if (const Json *id = get(top, "id"); present(id))
    m->id = json_text(id, m->arena);
  // An unknown method leaves the parameters empty, yet the Message is still queued, so the
  // receiver can answer a request it does not support.
  m->params = parse_server_params(method, get(top, "params"), m->arena);
  Incoming_Message in;
  in.kind = Incoming_Kind::Server_Message;
  in.message = m;
  push_incoming(t, in);
}

}

Locations parse_locations(const Json *v, Memory &memory) {
  // A single object becomes a list of one, so callers handle one shape.
  if (v && v->IsObject()) {
    auto *one = static_cast<Location *>(memory.allocate(sizeof(Location), alignof(Location)));
    *one = parse_location(v, memory);
    return {{one, 1}};
  }
  return {each_element<Location>(v, memory, [&](const Json *e) { return parse_location(e, memory); })};
}

Prepare_Rename parse_prepare_rename(const Json *v, Memory &memory) {
  Prepare_Rename p;
  if (!v || !v->IsObject())
    return p;
  // The three forms are told apart by their members, in this order.
  // {"range":R,"placeholder":"foo"} has its range one level down, while a bare range is recognised
  // by its own "start".
  if (const Json *b = get(v, "defaultBehavior"); present(b)) {
    p.default_behavior = json_bool(b);
  } else if (const Json *r = get(v, "range"); present(r)) {
    p.range = parse_range(r);
    p.placeholder = string_member(v, "placeholder", memory);
    p.has_range = true;
  } else if (present(get(v, "start"))) {
    p.range = parse_range(v);
    p.has_range = true;
  }
  return p;
}

Inlay_Hint parse_inlay_hint(const Json *v, Memory &memory) {
  Inlay_Hint h;
  h.position = parse_position(get(v, "position"));
  const Json *label = get(v, "label");
  if (label && label->IsArray()) {
    h.parts = each_element<Inlay_Hint_Part>(label, memory, [&](const Json *e) {
      Inlay_Hint_Part p;
      p.value = string_member(e, "value", memory);
      p.tooltip = text_of(get(e, "tooltip"), memory);
      if (const Json *loc = get(e, "location"); present(loc)) {
        p.location = parse_location(loc, memory);
        p.has_location = true;
      }
      return p;
    });
    // Parts "x", ": " and "int" give the label "x: int", so code that ignores the parts can still
    // show the hint.
    Json_Buffer joined(&memory);
    for (const Inlay_Hint_Part &p : h.parts) joined.append(p.value);
    h.label = base::copy_string(memory, joined);
  } else {
    h.label = copy_json_string(label, memory);
  }
  // A number, or clangd's own names ("type", "parameter").
  const Json *kind_value = get(v, "kind");
  const std::string_view kind_name = json_string(kind_value);
  // Names are mapped to the protocol's numbers first, so "type" and 1 both end as Type. Numbers
  // other than 1 and 2 become None.
  const int64_t kind = kind_name == "type" ? 1 : kind_name == "parameter" ? 2 : json_integer(kind_value).value_or(0);
  h.kind = kind == 1 ? Inlay_Hint_Kind::Type : kind == 2 ? Inlay_Hint_Kind::Parameter : Inlay_Hint_Kind::None;
  h.tooltip = text_of(get(v, "tooltip"), memory);
  h.padding_left = json_bool(get(v, "paddingLeft"));
  h.padding_right = json_bool(get(v, "paddingRight"));
  return h;
}

Server_Params parse_server_params(std::string_view method, const Json *p, Memory &memory) {
  if (method == "textDocument/publishDiagnostics") {
    Publish_Diagnostics d;
    d.uri = string_member(p, "uri", memory);
    d.diagnostics = parse_diagnostics(get(p, "diagnostics"), memory);
    // The flag is needed because 0 can be a real document version.
    if (const Json *version = get(p, "version"); present(version)) {
      d.has_version = true;
      d.version = json_integer(version).value_or(0);
    }
    return d;
  }
  if (method == "window/showMessage" || method == "window/logMessage" || method == "window/showMessageRequest") {
    Show_Message s;
    s.type = Message_Type(clamped(get(p, "type"), 0, 5));
    s.message = string_member(p, "message", memory);
    s.actions = each_element<std::string_view>(get(p, "actions"), memory,
                                               [&](const Json *e) { return string_member(e, "title", memory); });
    return s;
  }
  if (method == "workspace/applyEdit")
    return Apply_Edit{string_member(p, "label", memory), parse_workspace_edit(get(p, "edit"), memory)};
  if (method == "$/progress") {
    Progress_Params g;
    // Must be written the same way as the token of "window/workDoneProgress/create" below, so that
    // progress can be matched to it by comparing text.
    g.token = json_text(get(p, "token"), memory);
    const Json *value = get(p, "value");
    g.kind = string_member(value, "kind", memory);
    g.title = string_member(value, "title", memory);
    g.message = string_member(value, "message", memory);
    // -1 stands for no percentage, as 0 is a valid one.
    g.percentage = json_integer(get(value, "percentage")).value_or(-1);
    g.cancellable = json_bool(get(value, "cancellable"));
    return g;
  }
  if (method == "workspace/configuration")
    return Configuration_Params{each_element<std::string_view>(
        get(p, "items"), memory, [&](const Json *e) { return string_member(e, "section", memory); })};
  if (method == "client/registerCapability" || method == "client/unregisterCapability") {
    Registration_Params r;
    r.unregister = method == "client/unregisterCapability";
    // The protocol's own spelling of the second list.
    r.items = each_element<Registration_Item>(get(p, r.unregister ? "unregisterations" : "registrations"), memory,
                                              [&](const Json *e) { return parse_registration(e, memory); });
    return r;
  }
  if (method == "window/workDoneProgress/create")
    return Work_Done_Create{json_text(get(p, "token"), memory)};
  return {};
}

void handle_body(Transport *t, std::string_view body, Parse_Arena &arena) {
  {
    // The in-place parse overwrites its input and leaves the document's strings pointing into it,
    // so it works on a copy that must stay unchanged while `doc` is in use.
    arena.text.assign(body);
    rapidjson::Document doc(&arena.values);
    if (!parse_json_in_place(doc, arena.text)) {
      Log_Entry e;
      e.kind = Log_Kind::Received;
      e.note = "invalid JSON from the server";
      // The log gets `body`, because the failed parse may already have altered the copy.
      e.text = body;
      log_add(t->client->log, e);
    } else {
      const std::string_view method = doc.IsObject() ? json_string(get(&doc, "method")) : std::string_view();
      // Tested before the id, because a server's request carries both a method and an id and must
      // not be taken for a reply.
      if (!method.empty())
        handle_server_message(t, &doc, method);
      else
        handle_reply(t, &doc);
    }
  }
  // The block above ends first so that `doc` is gone before the allocator it uses is cleared.
  arena.values.Clear();
  // Like the values' blocks, the copy of a large body is not kept for the next message.
  if (arena.text.capacity() > PARSE_TEXT_KEPT)
    std::string().swap(arena.text);
}

}
