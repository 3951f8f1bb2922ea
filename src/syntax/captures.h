// The process-wide table of highlight capture names (ids are indexes into it, stable for the
// process) and the styles a theme gives them.
#pragma once
#include "theme/theme.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace syntax {

struct Capture_Table {
  std::vector<std::string> names;  // sorted in byte order
  std::unordered_map<std::string_view, uint16_t> ids;
};

// The table, built once from the highlights texts of every row on first use.
const Capture_Table &table();
// Id of a capture name, or -1 when the table lacks it.
int32_t capture_id(std::string_view name);
// False for "", names beginning "_", and "spell", "nospell", "conceal", "conceal_lines".
bool is_highlight_capture(std::string_view name);

enum class Font_Style : uint8_t { Regular, Italic, Bold, Bold_Italic };

struct Capture_Style {
  uint32_t colour = 0;  // drawing colour: red in the least significant byte
  Font_Style font_style = Font_Style::Regular;
  friend bool operator==(const Capture_Style &, const Capture_Style &) = default;
};

// The active theme's syntax styles sorted by name, and the styles resolved per capture id.
struct Syntax_Styles {
  bool applied = false;
  std::vector<theme::Syntax_Style> styles;
  std::vector<Capture_Style> cache;
};

// Replaces the styles (a different theme became current): copied, sorted, cache emptied.
void set_syntax_styles(Syntax_Styles &s, std::span<const theme::Syntax_Style> styles);
// The style of a capture id: the theme's style of its name or its longest dotted prefix
// (theme::style_for); empty when none.
Capture_Style capture_style(Syntax_Styles &s, uint16_t id);

}
