// The user's key-bindings file ("keybindings.json"): a JSON5 array of objects, each adding a binding
// or, with a command written with a leading "-", removing built-in ones. Reading never fails: every
// problem is a diagnostic over its bytes and the entries that passed still bind. Adding and removing
// entries edit the text in place, leaving the rest of it byte for byte as the user wrote it.
//
// This lives beside the key map rather than with the settings reader because it reads chords and
// clauses, and the key map already builds on the settings package (through the search package).
#pragma once
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "base/arena.h"
#include "json5/diagnostic.h"
#include "keymap/keymap.h"

namespace keymap {

struct Keybinding {
  std::string_view key;        // as written: not trimmed, not lower-cased
  std::string_view command;    // without the leading "-"
  std::string_view when;       // as written
  std::string_view args;       // the source text of "args", empty when absent
  uint8_t remove = 0;          // the command was written with a leading "-"
  int64_t start = 0, end = 0;  // the entry's object in the file, braces included
};

// One read: the entries in file order and the diagnostics (the JSON5 reader's first). The arena
// owns every text and message.
struct Keybindings {
  std::vector<Keybinding> entries;
  std::vector<json5::Config_Diagnostic> diagnostics;
  std::unique_ptr<base::Arena> arena;
};

// Answers whether a command id exists; unknown commands only warn.
using Command_Test = bool (*)(std::string_view command);

Keybindings load_keybindings(std::string_view text, Command_Test known = nullptr);
void keybindings_destroy(Keybindings &file);

enum class Add_Result : uint8_t { Added = 0, Text_Has_Errors = 1, Not_An_Array = 2 };
struct Added_Text {
  Add_Result result = Add_Result::Added;
  std::string_view text;  // the whole new text (made in the given memory), for Added only
};
// Appends { "key": ..., "command": ..., "when": ... } as the last element, on its own line with the
// last element's indentation and the file's line breaks and trailing-comma style.
Added_Text add_keybinding(std::string_view text, std::string_view key, std::string_view command, std::string_view when,
                          std::pmr::memory_resource &mem);
// The text without the entry (read from this same text), with the comma that separated it and,
// when the entry stood alone on its line, that whole line.
std::pmr::string remove_keybinding(std::string_view text, const Keybinding &entry, std::pmr::memory_resource &mem);
// Appends `text` as a JSON string literal.
void write_json_string(std::pmr::string &buffer, std::string_view text);

// Applies the entries over a key map holding the built-in bindings: first every removal, in file
// order, drops the built-ins with its command (and its chord and clause when it names them); then
// every other entry is bound after them, so it wins over every built-in.
void apply_keybindings(Keymap &map, const Keybindings &file);

}
