/*
 * Turns a server's JSON into workspace edits and code actions, and writes an action back as JSON.
 * Both wire forms of an edit end up as one list of operations, each built by parse_change or
 * straight from an entry of the "changes" map. parse_code_action uses the same path for the edit
 * inside an action. Input that is not an object gives a default record instead of an error, and
 * the results point into the Memory passed in, so they must not outlive it.
 */
#include "lsp/workspace_edit.h"

#include "lsp/requests.h"

#include <algorithm>
#include <vector>

namespace lsp {

namespace {

std::string_view string_member(const Json *v, std::string_view key, Memory &memory) {
  return copy_json_string(get(v, key), memory);
}

base::List<Workspace_Edit_Op> op_list(Memory &memory, size_t n) {
  if (n == 0)
    return {};
  auto *items =
      static_cast<Workspace_Edit_Op *>(memory.allocate(n * sizeof(Workspace_Edit_Op), alignof(Workspace_Edit_Op)));
  // The allocation is raw memory, so each variant is constructed here before callers assign to it;
  // assigning to an unconstructed one would be undefined. Each starts as an empty Document_Edit,
  // the first alternative.
  for (size_t i = 0; i < n; i++) new (&items[i]) Workspace_Edit_Op{};
  return {items, int64_t(n)};
}

// Sets file_op for create, rename and delete but does not clear it, so one flag can gather the
// answer over a whole list.
Workspace_Edit_Op parse_change(const Json *e, Memory &memory, bool &file_op) {
  const std::string_view kind = json_string(get(e, "kind"));
  const Json *options = get(e, "options");
  if (kind == "create" || kind == "rename") {
    file_op = true;
    const bool overwrite = json_bool(get(options, "overwrite"));
    const bool ignore = json_bool(get(options, "ignoreIfExists"));
    if (kind == "create")
      return Create_File{string_member(e, "uri", memory), overwrite, ignore};
    return Rename_File{string_member(e, "oldUri", memory), string_member(e, "newUri", memory), overwrite, ignore};
  }
  if (kind == "delete") {
    file_op = true;
    return Delete_File{string_member(e, "uri", memory), json_bool(get(options, "recursive")),
                       json_bool(get(options, "ignoreIfNotExists"))};
  }
  // A missing or unknown kind lands here too, so every array element yields one operation and the
  // list has no gaps.
  Document_Edit d;
  const Json *document = get(e, "textDocument");
  d.uri = string_member(document, "uri", memory);
  if (const Json *version = get(document, "version"); present(version)) {
    // Kept apart from the number, since a version that is not an integer is stored as 0.
    d.has_version = true;
    d.version = json_integer(version).value_or(0);
  }
  d.edits = parse_text_edits(get(e, "edits"), memory);
  return d;
}

}

Workspace_Edit parse_workspace_edit(const Json *v, Memory &memory) {
  Workspace_Edit out;
  if (!v || !v->IsObject())
    return out;
  const Json *changes = get(v, "documentChanges");
  if (changes && changes->IsArray() && changes->Size() > 0) {
    out.ops = op_list(memory, changes->Size());
    int64_t i = 0;
    for (const Json &e : changes->GetArray()) out.ops[i++] = parse_change(&e, memory, out.has_file_ops);
    return out;
  }
  const Json *map = get(v, "changes");
  if (!map || !map->IsObject() || map->MemberCount() == 0)
    return out;
  // Pointers are sorted so that the parsed document keeps its order. The sort is stable: a key
  // that occurs twice gives two operations, in the server's order.
  std::vector<const Json::Member *> keys;
  for (const Json::Member &m : map->GetObject()) keys.push_back(&m);
  // Bytewise: a key that is a prefix of another comes first.
  std::stable_sort(keys.begin(), keys.end(), [](const Json::Member *a, const Json::Member *b) {
    return json_string(&a->name) < json_string(&b->name);
  });
  out.ops = op_list(memory, keys.size());
  int64_t i = 0;
  for (const Json::Member *m : keys) {
    // This form carries no versions and no file operations, so has_version and has_file_ops stay
    // false.
    Document_Edit d;
    d.uri = copy_json_string(&m->name, memory);
    d.edits = parse_text_edits(&m->value, memory);
    out.ops[i++] = d;
  }
  return out;
}

Code_Action parse_code_action(const Json *v, Memory &memory) {
  Code_Action a;
  if (!v || !v->IsObject())
    return a;
  // A string here marks a bare Command; in a code action "command" is an object. The test has to
  // come first, because the two shapes share member names, and v itself is then parsed as the
  // command.
  if (const Json *command = get(v, "command"); command && command->IsString()) {
    a.command = parse_command(v, memory);
    a.title = a.command.title;
    a.has_command = true;
    a.is_command = true;
    return a;
  }
  a.title = string_member(v, "title", memory);
  a.kind = string_member(v, "kind", memory);
  a.diagnostics = parse_diagnostics(get(v, "diagnostics"), memory);
  a.is_preferred = json_bool(get(v, "isPreferred"));
  if (const Json *data = get(v, "data"))
    a.data = json_text(data, memory);
  if (const Json *disabled = get(v, "disabled"); present(disabled)) {
    a.disabled = string_member(disabled, "reason", memory);
    // An empty string means enabled, so a disabled action without a reason still needs some text.
    if (a.disabled.empty())
      a.disabled = "disabled";
  }
  if (const Json *edit = get(v, "edit"); present(edit)) {
    a.edit = parse_workspace_edit(edit, memory);
    // Set even when the edit parses to no operations, so it tells that an edit was sent, not that
    // it changes something.
    a.has_edit = true;
  }
  if (const Json *command = get(v, "command"); present(command)) {
    a.command = parse_command(command, memory);
    a.has_command = true;
  }
  return a;
}

// The title is written unconditionally and first, so every later member can start with its comma.
// A bare Command comes out as an action with the command nested inside.
void write_code_action(Json_Buffer &out, const Code_Action &a) {
  out.append(R"({"title":)");
  write_json_string(out, a.title);
  if (!a.kind.empty()) {
    out.append(R"(,"kind":)");
    write_json_string(out, a.kind);
  }
  out.append(R"(,"diagnostics":)");
  write_diagnostics(out, {a.diagnostics.items, size_t(a.diagnostics.count)});
  if (a.is_preferred)
    out.append(R"(,"isPreferred":true)");
  if (a.has_command) {
    out.append(R"(,"command":)");
    write_command(out, a.command);
  }
  if (!a.data.empty()) {
    out.append(R"(,"data":)");
    // Already JSON text, so it goes in unquoted; write_json_string would turn an object into a
    // string and the server would not get its own value back.
    out.append(a.data);
  }
  out.push_back('}');
}

}
