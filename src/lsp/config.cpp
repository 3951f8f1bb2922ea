/*
 * Builds the table of language servers from built-in rows and settings layers, and picks the
 * server to start for a document's language. config_init has to run first because it empties the
 * table; each config_apply call then lays one layer over the rows, so the last call wins where two
 * set the same value. Row order is priority: config_server_for takes the first enabled row that
 * fits. Options and settings stay in a row as JSON text, which merge_json parses, merges and
 * writes out again for each layer.
 */
#include "lsp/config.h"

#include "lsp/json.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace lsp {

// Order matters where two rows share a language: for "python", pyright is tried first and pylsp is
// reached when pyright-langserver is not found or its row is disabled.
const Default_Server DEFAULT_SERVERS[8] = {
    {"ols", "ols", {}, {"odin"}},
    {"gopls", "gopls", {}, {"go"}},
    {"rust-analyzer", "rust-analyzer", {}, {"rust"}},
    {"clangd", "clangd", {}, {"c", "cpp"}},
    // Documents ask by protocol id: TSX files are "typescriptreact".
    {"typescript-language-server",
     "typescript-language-server",
     {"--stdio"},
     {"typescript", "javascript", "typescriptreact"}},
    {"pyright", "pyright-langserver", {"--stdio"}, {"python"}},
    {"pylsp", "pylsp", {}, {"python"}},
    {"zls", "zls", {}, {"zig"}},
};

namespace {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

Value to_json(const json5::Json5_Value &v, Allocator &a) {
  switch (v.kind) {
  case json5::Json5_Kind::Bool: return Value(v.boolean());
  case json5::Json5_Kind::Number: {
    const double d = v.number();
    // Whole numbers become integers, so 3.0 is stored as 3 while 2.5 stays a double. The bound
    // lies just under 2^63 (about 9.223e18), since converting a larger double to int64_t is
    // undefined.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
      return Value(int64_t(d));
    // JSON cannot spell infinity or NaN, so these become null.
    return std::isfinite(d) ? Value(d) : Value();
  }
  case json5::Json5_Kind::String: {
    Value s;
    s.SetString(v.string().data(), rapidjson::SizeType(v.string().size()), a);
    return s;
  }
  case json5::Json5_Kind::Array: {
    Value out(rapidjson::kArrayType);
    for (const json5::Json5_Value &e : v.elements()) out.PushBack(to_json(e, a), a);
    return out;
  }
  case json5::Json5_Kind::Object: {
    Value out(rapidjson::kObjectType);
    for (const json5::Json5_Member &m : v.members()) {
      Value key;
      key.SetString(m.key.data(), rapidjson::SizeType(m.key.size()), a);
      out.AddMember(key, to_json(m.value, a), a);
    }
    return out;
  }
  default: return Value();
  }
}

// `into` takes every member of `from`, objects merged member by member.
void merge_into(Value &into, Value &from, Allocator &a) {
  // Only two objects are merged; arrays are replaced whole. {"a":{"x":1}} with {"a":{"y":2}} gives
  // {"a":{"x":1,"y":2}}, but [1,2] with [3] gives [3]. RapidJSON assignment moves, so `from` is
  // used up by the merge.
  if (!into.IsObject() || !from.IsObject()) {
    into = from;
    return;
  }
  for (auto &m : from.GetObject()) {
    auto found = into.FindMember(m.name);
    if (found == into.MemberEnd())
      into.AddMember(Value(m.name, a), m.value, a);
    else
      merge_into(found->value, m.value, a);
  }
}

// An array of strings, or nothing when the value is not one.
std::optional<std::pmr::vector<std::pmr::string>> strings_of(const json5::Json5_Value &v,
                                                             std::pmr::memory_resource *allocator) {
  if (v.kind != json5::Json5_Kind::Array)
    return std::nullopt;
  std::pmr::vector<std::pmr::string> out(allocator);
  for (const json5::Json5_Value &e : v.elements()) {
    // One element of another type rejects the whole array, so a list is never applied in part. An
    // empty array is still a value and can clear a row's list.
    if (e.kind != json5::Json5_Kind::String)
      return std::nullopt;
    out.emplace_back(e.string());
  }
  return out;
}

// Finds the row or appends an empty one. Appending may move the rows, so the returned reference
// holds only until the next row is added.
Server_Config &row_named(Server_Table &table, std::string_view name) {
  for (Server_Config &r : table.rows)
    if (r.name == name)
      return r;
  Server_Config &r = table.rows.emplace_back(table.rows.get_allocator().resource());
  r.name = name;
  return r;
}

std::string command_line(std::string_view command, const std::pmr::vector<std::pmr::string> &args) {
  std::string line(command);
  for (const std::pmr::string &a : args) line.append(" ").append(a);
  return line;
}

}

void config_init(Server_Table &table) {
  std::pmr::memory_resource *mem = table.rows.get_allocator().resource();
  table.rows.clear();
  for (const Default_Server &d : DEFAULT_SERVERS) {
    // Server_Config declares no allocator_type, so the vector does not hand its memory resource on
    // to new rows; it has to be passed explicitly.
    Server_Config &r = table.rows.emplace_back(mem);
    r.name = d.name;
    r.command = d.command;
    for (std::string_view a : d.args) r.args.emplace_back(a);
    for (std::string_view l : d.languages) r.languages.emplace_back(l);
    r.built_in = true;
  }
}

void config_apply(Server_Table &table, std::string_view lsp_text, bool project, Allow_Project allow, void *allow_data,
                  std::vector<std::string> *ignored) {
  const json5::Json5_Document doc = json5::parse(lsp_text);
  if (doc.root.kind != json5::Json5_Kind::Object)
    return;
  std::pmr::memory_resource *mem = table.rows.get_allocator().resource();
  for (const json5::Json5_Member &server : doc.root.members()) {
    if (server.value.kind != json5::Json5_Kind::Object)
      continue;
    // The row exists from here on, even if the project's values are refused below. A new row then
    // keeps an empty command, and config_server_for skips it.
    Server_Config &row = row_named(table, server.key);
    const json5::Json5_Member *command = json5::find_member(server.value, "command");
    const json5::Json5_Member *args = json5::find_member(server.value, "args");
    const json5::Json5_Member *options = json5::find_member(server.value, "initializationOptions");
    const json5::Json5_Member *settings = json5::find_member(server.value, "settings");
    std::optional<std::pmr::string> new_command;
    if (command && command->value.kind == json5::Json5_Kind::String)
      new_command.emplace(command->value.string(), mem);
    std::optional<std::pmr::vector<std::pmr::string>> new_args;
    if (args)
      new_args = strings_of(args->value, mem);
    // "languages" and "enabled" do not lead to a question; they are applied below whatever the
    // answer.
    if (project && (new_command || new_args || options || settings)) {
      Project_Server request;
      request.server = row.name;
      // The request shows what would result: with only "args" given, the row's present command is
      // paired with the new arguments. These are views into the row and the local values, so they
      // are good only during the call to `allow`.
      request.command = new_command ? std::string_view(*new_command) : std::string_view(row.command);
      request.args =
          new_args ? std::span<const std::pmr::string>(*new_args) : std::span<const std::pmr::string>(row.args);
      request.names_command_line = new_command || new_args;
      if (request.names_command_line)
        request.command_line = command_line(request.command, new_args ? *new_args : row.args);
      // Merging into empty text yields the project's own values, without those the row already
      // has.
      if (settings)
        request.settings = std::string_view(merge_json("", settings->value, mem));
      if (options)
        request.initialization_options = std::string_view(merge_json("", options->value, mem));
      // A missing callback counts as a refusal.
      if (!allow || !allow(allow_data, request)) {
        if (ignored)
          ignored->push_back("the project's settings for " + std::string(row.name) +
                             (request.names_command_line ? " name a command line (" + request.command_line + ")"
                                                         : std::string(" set its settings")) +
                             "; they are not used until you allow them for this folder");
        // Clearing all four makes the steps below skip them, so the row keeps what earlier layers
        // set.
        new_command.reset();
        new_args.reset();
        options = nullptr;
        settings = nullptr;
      }
    }
    // Naming a command ends the built-in status, even if it is the same command. From then on the
    // row is chosen whether or not its program is found.
    if (new_command) {
      row.command = *new_command;
      row.built_in = false;
    }
    if (new_args)
      row.args = *new_args;
    if (const json5::Json5_Member *m = json5::find_member(server.value, "languages"))
      if (auto languages = strings_of(m->value, mem))
        row.languages = *languages;
    if (const json5::Json5_Member *m = json5::find_member(server.value, "enabled"))
      if (m->value.kind == json5::Json5_Kind::Bool)
        row.enabled = m->value.boolean();
    if (options)
      row.initialization_options = merge_json(row.initialization_options, options->value, mem);
    if (settings)
      row.settings = merge_json(row.settings, settings->value, mem);
  }
}

// The result points into the table, so it must not be used after rows are added or config_init is
// called again.
Chosen_Server config_server_for(const Server_Table &table, std::string_view language_id) {
  const char *path = std::getenv("PATH");
  const std::string_view path_variable = path ? path : "";
  for (const Server_Config &r : table.rows) {
    if (!r.enabled || r.command.empty())
      continue;
    bool serves = false;
    for (const std::pmr::string &l : r.languages) serves = serves || l == language_id;
    if (!serves)
      continue;
    std::optional<std::string> found = find_executable(r.command, path_variable);
    // A built-in row without its program gives way to the next match. A row whose command was set
    // is returned with that command as written, so the choice does not silently fall to another
    // server.
    if (r.built_in && !found)
      continue;
    return {&r, found ? *found : std::string(r.command)};
  }
  return {};
}

bool is_executable(const std::string &path) {
  // The file type is checked too because directories usually carry execute permission as well.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_executable(std::string_view command, std::string_view path_variable) {
  if (command.empty())
    return std::nullopt;
  // Such a command is returned unchanged, so a relative path stays relative.
  if (command.find('/') != std::string_view::npos) {
    const std::string path(command);
    return is_executable(path) ? std::optional(path) : std::nullopt;
  }
  while (true) {
    // For "/usr/bin:/bin" the colon is at 8, the entry is "/usr/bin", and dropping 9 characters
    // leaves "/bin".
    const size_t colon = path_variable.find(':');
    const std::string_view entry = path_variable.substr(0, colon);
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate(entry);
      if (candidate.back() != '/')
        candidate.push_back('/');
      candidate.append(command);
      if (is_executable(candidate))
        return candidate;
    }
    // Must come before the removal: npos + 1 wraps to 0, which would drop nothing and loop forever
    // on the last entry.
    if (colon == std::string_view::npos)
      return std::nullopt;
    path_variable.remove_prefix(colon + 1);
  }
}

std::pmr::string merge_json(std::string_view old_text, const json5::Json5_Value &value,
                            std::pmr::memory_resource *allocator) {
  rapidjson::Document doc;
  rapidjson::Document old;
  Value merged;
  // Everything merged is allocated from `doc`, because RapidJSON moves values between trees
  // without copying, and both sides must then share one allocator. `old` has its own, hence the
  // deep copy below.
  Value incoming = to_json(value, doc.GetAllocator());
  if (!old_text.empty() && parse_json(old, old_text)) {
    merged.CopyFrom(old, doc.GetAllocator());
    merge_into(merged, incoming, doc.GetAllocator());
  } else {
    merged = incoming;
  }
  std::pmr::string out(allocator);
  // Without this an invalid value would be written as null instead of leaving the text empty.
  if (value.kind == json5::Json5_Kind::Invalid && old_text.empty())
    return out;
  write_value(out, &merged);
  return out;
}

}
