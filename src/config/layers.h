// Settings layers: one parsed settings file whose valid keys fill slots, with its per-language
// blocks and its diagnostics, and the resolution of a stack of layers into one Settings record.
//
// Layers resolve in the order: built-in defaults, the user's file, the project's file, then the
// matching language blocks of the defaults, the user's and the project's file. A document's editor
// settings (editor::Doc_Settings) start from config::resolve for the document's language; its
// detected indentation and then its .editorconfig properties (editorconfig::resolve and
// editorconfig::apply_properties) go on top of that, in the per-document settings step.
#pragma once
#include <array>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "base/arena.h"
#include "json5/diagnostic.h"
#include "config/schema.h"

namespace config {

// What one layer holds for one setting: nothing (not set here), a bool, a number or a string.
struct Setting_Value {
  enum class Kind : uint8_t { None = 0, Bool, Number, String };
  Kind kind = Kind::None;
  bool boolean = false;
  double number = 0;
  std::string_view string;  // String, Enum (the table's own value), Object and lists (the value's source text)
};

using Setting_Slots = std::array<Setting_Value, SETTING_COUNT>;

struct Language_Block {
  std::string_view name;  // as written, without the brackets of the "[name]" form
  Setting_Slots slots;
};

// The identifying names of one language; all empty means no language.
struct Language_Names {
  std::string_view id;
  std::string_view display_name;
  std::span<const std::string_view> aliases;

  bool empty() const { return id.empty() && display_name.empty() && aliases.empty(); }
};

struct Settings_Layer {
  std::unique_ptr<base::Arena> arena;  // owns every string, block and message of the layer
  Setting_Slots slots{};
  std::vector<Language_Block> blocks;                 // in file order
  std::vector<json5::Config_Diagnostic> diagnostics;  // the reader's, then validation's in member order
};

// Reads a settings text into a new layer. With a list of languages, language names in the file
// are checked against it; the text is not kept.
Settings_Layer load(std::string_view text, std::span<const Language_Names> languages = {});

// The layer of the built-in defaults text, made once at start-up by load_defaults and never freed.
extern Settings_Layer default_layer;
void load_defaults();

// Stacks the defaults, the given layers (null entries are skipped) and the blocks that match the
// language into one record whose strings are copies made in `mem`.
Settings resolve(std::span<const Settings_Layer *const> layers, const Language_Names &language,
                 std::pmr::memory_resource &mem);

// Whether a language name written in a settings file names this language (id, display name or
// alias, ignoring case).
bool language_matches(std::string_view name, const Language_Names &language);

}
