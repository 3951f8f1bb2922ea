/*
 * Converts the list of open windows to JSON and back, and stores it through the session writer's
 * atomic file replacement. windows_write builds the text with windows_text, and windows_read hands
 * the file's bytes to windows_parse, so both conversions work without touching the disk.
 * windows_key condenses a list into one string for comparing lists.
 */
#include "session/windows_file.h"

#include "json5/json5.h"
#include "session/files.h"
#include "session/writer.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace session {

std::string windows_key(const std::vector<Window_Entry> &entries) {
  std::string key;
  // Order counts, and the tag keeps kinds apart: project "a" gives "pa" and slot "a" gives "sa",
  // each before its NUL.
  for (const Window_Entry &e : entries) {
    key += e.project.empty() ? 's' : 'p';
    key += e.project.empty() ? e.slot : e.project;
    key += '\0';
  }
  return key;
}

std::string windows_text(const std::vector<Window_Entry> &entries) {
  rapidjson::StringBuffer out;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(out);
  w.SetIndent('\t', 1);
  w.StartArray();
  for (const Window_Entry &e : entries) {
    w.StartObject();
    w.Key("project");
    w.String(e.project.data(), rapidjson::SizeType(e.project.size()));
    w.Key("slot");
    w.String(e.slot.data(), rapidjson::SizeType(e.slot.size()));
    w.EndObject();
  }
  w.EndArray();
  std::string text(out.GetString(), out.GetSize());
  text += '\n';
  return text;
}

// One bad entry rejects the whole list, while an empty array is a valid empty list. Members other
// than the two are ignored.
std::optional<std::vector<Window_Entry>> windows_parse(std::string_view text) {
  json5::Json5_Document doc = json5::parse(text);
  if (doc.has_errors() || doc.root.kind != json5::Json5_Kind::Array)
    return std::nullopt;
  std::vector<Window_Entry> out;
  for (const json5::Json5_Value &v : doc.root.elements()) {
    if (v.kind != json5::Json5_Kind::Object)
      return std::nullopt;
    const json5::Json5_Member *project = json5::find_member(v, "project");
    const json5::Json5_Member *slot = json5::find_member(v, "slot");
    if (!project || !slot || project->value.kind != json5::Json5_Kind::String ||
        slot->value.kind != json5::Json5_Kind::String)
      return std::nullopt;
    // The strings are copied because the parsed document ends with this function.
    out.push_back({std::string(project->value.string()), std::string(slot->value.string())});
  }
  return out;
}

bool windows_write(const std::string &base, const std::vector<Window_Entry> &entries) {
  if (base.empty() || !make_folders(base))
    return false;
  // A null payload makes write_atomic write the given bytes.
  return write_atomic(base + "/" + std::string(WINDOWS_FILE), nullptr, nullptr, windows_text(entries)).ok;
}

std::optional<std::vector<Window_Entry>> windows_read(const std::string &base) {
  if (base.empty())
    return std::nullopt;
  std::optional<std::vector<char>> bytes = read_file(base + "/" + std::string(WINDOWS_FILE));
  if (!bytes)
    return std::nullopt;
  return windows_parse(std::string_view(bytes->data(), bytes->size()));
}

}
