// What an accepted in-place edit must satisfy: the new text reads without errors, its root holds the
// key with exactly the value's bytes, and every other root member is still there with the same bytes.
// Answers the first broken rule, or an empty text.
#pragma once
#include <string>
#include <string_view>

#include "config/edit.h"
#include "json5/json5.h"

namespace set_value_check {

inline std::string_view source(std::string_view text, const json5::Json5_Value &v) {
  return text.substr(size_t(v.start), size_t(v.end - v.start));
}

inline std::string check(std::string_view before, std::string_view key, std::string_view value,
                         const config::Edited_Text &edited) {
  json5::Json5_Document value_doc = json5::parse(value);
  json5::Json5_Document old_doc = json5::parse(before);
  bool value_ok = value_doc.root.kind != json5::Json5_Kind::Invalid && !value_doc.has_errors();
  bool text_ok = !old_doc.has_errors() &&
                 (old_doc.root.kind == json5::Json5_Kind::Object || old_doc.root.kind == json5::Json5_Kind::Invalid);
  if ((edited.result == config::Set_Result::Ok) != (value_ok && text_ok))
    return "accepted or refused wrongly";
  if (edited.result != config::Set_Result::Ok)
    return edited.text.empty() ? "" : "text returned with a refusal";
  json5::Json5_Document d = json5::parse(edited.text);
  if (d.has_errors())
    return "the edited text has errors";
  if (d.root.kind != json5::Json5_Kind::Object)
    return "the edited text is not an object";
  const json5::Json5_Member *m = json5::find_member(d.root, key);
  if (!m)
    return "the key is not set";
  if (source(edited.text, m->value) != source(value, value_doc.root))
    return "the key holds another value";
  for (const json5::Json5_Member &old : old_doc.root.members()) {
    if (old.key == key)
      continue;
    const json5::Json5_Member *now = json5::find_member(d.root, old.key);
    if (!now || source(edited.text, now->value) != source(before, old.value))
      return "another member changed";
  }
  if (d.root.members().size() != old_doc.root.members().size() + (json5::find_member(old_doc.root, key) ? 0 : 1))
    return "members were added or lost";
  return {};
}

}
