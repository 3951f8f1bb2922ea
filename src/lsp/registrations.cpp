/*
 * Keeps each dynamic registration as an owned record and works out the effective capabilities from
 * scratch after each batch, so a removal needs no undo step. apply_registrations edits the records
 * in item order, then rebuild_capabilities copies the server's own capabilities and runs apply_one
 * over the records. Trigger lists in the result are views into those records, so the records must
 * not change without a rebuild. Progress entries form a separate list, matched by token.
 */
#include "lsp/registrations.h"

#include <algorithm>

namespace lsp {

namespace {

// Owned copies, so a Registration does not depend on the memory behind the params.
std::vector<std::string> copies(const Strings &list) {
  std::vector<std::string> out;
  for (std::string_view s : list) out.emplace_back(s);
  return out;
}

// Points `views` at the strings and returns a list over `views`, copying no text: the list is
// usable only while both vectors live unchanged. Triggers and retriggers need a view vector each,
// since filling one again would overwrite the list already handed out.
Strings view_list(std::vector<std::string_view> &views, const std::vector<std::string> &strings) {
  views.assign(strings.begin(), strings.end());
  Strings out;
  out.items = views.data();
  out.count = int64_t(views.size());
  return out;
}

void apply_one(Server_Capabilities &c, Registration &r) {
  const std::string_view m = r.method;
  if (m == "textDocument/completion") {
    c.completion = true;
    // A registration without triggers keeps the list set before it; one with triggers replaces
    // that list and does not add to it. A server's own "." followed by a registration of ":"
    // leaves only ":".
    if (!r.triggers.empty())
      c.completion_triggers = view_list(r.trigger_views, r.triggers);
  } else if (m == "textDocument/hover") {
    c.hover = true;
  } else if (m == "textDocument/signatureHelp") {
    c.signature_help = true;
    if (!r.triggers.empty())
      c.signature_triggers = view_list(r.trigger_views, r.triggers);
    if (!r.retriggers.empty())
      c.signature_retriggers = view_list(r.retrigger_views, r.retriggers);
  } else if (m == "textDocument/definition") {
    c.definition = true;
  } else if (m == "textDocument/typeDefinition") {
    c.type_definition = true;
  } else if (m == "textDocument/implementation") {
    c.implementation = true;
  } else if (m == "textDocument/references") {
    c.references = true;
  } else if (m == "textDocument/rename") {
    c.rename = true;
  } else if (m == "textDocument/formatting") {
    c.formatting = true;
  } else if (m == "textDocument/rangeFormatting") {
    c.range_formatting = true;
  } else if (m == "textDocument/codeAction") {
    c.code_action = true;
  } else if (m == "workspace/executeCommand") {
    c.execute_command = true;
  } else if (m == "textDocument/documentSymbol") {
    c.document_symbol = true;
  } else if (m == "workspace/symbol") {
    c.workspace_symbol = true;
  } else if (m == "textDocument/inlayHint") {
    c.inlay_hint = true;
  }
}

}

// Starting from the server's own set is what makes an unregistration take effect, as apply_one
// cannot clear a flag. With two completion registrations and one removed, the other still switches
// completion on.
void rebuild_capabilities(Client &client) {
  client.capabilities = client.server_capabilities;
  for (Registration &r : client.registrations) apply_one(client.capabilities, r);
}

void apply_registrations(Client &client, const Registration_Params &params) {
  for (const Registration_Item &item : params.items) {
    if (params.unregister) {
      auto it = std::find_if(client.registrations.begin(), client.registrations.end(),
                             [&](const Registration &r) { return r.id == item.id; });
      if (it != client.registrations.end())
        client.registrations.erase(it);
    } else {
      Registration r;
      r.id = item.id;
      r.method = item.method;
      r.triggers = copies(item.triggers);
      r.retriggers = copies(item.retriggers);
      client.registrations.push_back(std::move(r));
    }
  }
  rebuild_capabilities(client);
}

void update_progress(Client &client, const Progress_Params &report) {
  auto it = std::find_if(client.progress.begin(), client.progress.end(),
                         [&](const Progress_Entry &e) { return e.token == report.token; });
  if (report.kind == "begin") {
    if (it == client.progress.end()) {
      Progress_Entry e;
      e.token = report.token;
      e.percentage = 0;
      client.progress.push_back(std::move(e));
      // The push may have moved the entries and so invalidated the old iterator; the new entry is
      // the last one.
      it = client.progress.end() - 1;
    }
    // A "begin" goes on to the assignments below, so its message, percentage and cancellable flag
    // are taken too.
    it->title = report.title;
  } else if (report.kind == "end") {
    if (it != client.progress.end())
      client.progress.erase(it);
    return;
  } else if (report.kind != "report") {
    return;
  }
  if (it == client.progress.end())
    return;
  if (!report.message.empty())
    it->message = report.message;
  it->percentage = report.percentage;
  it->cancellable = report.cancellable;
}

void clear_progress(Client &client) { client.progress.clear(); }

}
