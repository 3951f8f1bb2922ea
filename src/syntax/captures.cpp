/*
 * Collects the highlight capture names used by the registered languages' queries, numbers them,
 * and turns a number into a theme's colour and font style. The table is built once under a
 * once-flag and is only read afterwards, so ids stay valid across theme changes. Styles live in a
 * caller-owned Syntax_Styles whose cache is indexed by those ids: setting a theme empties it, and
 * the next lookup fills it again.
 */
#include "syntax/captures.h"

#include "syntax/languages.h"

#include <algorithm>
#include <mutex>

namespace syntax {

namespace {

std::once_flag table_once;
Capture_Table the_table;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Every capture name of a query text: strings and comments are skipped.
void scan_captures(std::string_view text, std::vector<std::string> &out) {
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      // A backslash skips the byte after it, so an escaped quote does not end the string. An
      // unterminated string can leave `i` past the end, which the loop conditions allow for.
      for (i++; i < text.size() && text[i] != '"'; i++)
        if (text[i] == '\\')
          i++;
      i++;
    } else if (c == ';') {
      while (i < text.size() && text[i] != '\n') i++;
    } else if (c == '@') {
      size_t start = ++i;
      while (i < text.size() && name_char(text[i])) i++;
      std::string_view name = text.substr(start, i - start);
      if (is_highlight_capture(name))
        out.emplace_back(name);
    } else {
      i++;
    }
  }
}

void build_table() {
  std::vector<std::string> names;
  std::span<Language *const> rows = all_languages();
  {
    // The lock covers only the reading of query texts; `names` holds copies, so sorting can go on
    // without it.
    std::lock_guard lock(sources_lock);
    for (Language *row : rows) scan_captures(row->queries[int(Query_Kind::Highlights)], names);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  the_table.names = std::move(names);
  // The map's keys are views into `the_table.names`, so it is filled after the move, and the
  // vector must not change afterwards.
  for (size_t i = 0; i < the_table.names.size(); i++) the_table.ids.emplace(the_table.names[i], uint16_t(i));
}

Capture_Style resolve(const Syntax_Styles &s, std::string_view name) {
  const theme::Syntax_Style *style = theme::style_for(s.styles, name);
  if (!style)
    return {};
  uint32_t c = style->color;
  // Reverses the byte order, moving red from the top byte to the lowest: 0x11223344 becomes
  // 0x44332211.
  uint32_t reversed = (c >> 24) | ((c >> 8) & 0xFF00u) | ((c << 8) & 0xFF0000u) | (c << 24);
  Font_Style f = style->bold ? (style->italic ? Font_Style::Bold_Italic : Font_Style::Bold)
                             : (style->italic ? Font_Style::Italic : Font_Style::Regular);
  return {reversed, f};
}

}  // namespace

const Capture_Table &table() {
  std::call_once(table_once, build_table);
  return the_table;
}

int32_t capture_id(std::string_view name) {
  const Capture_Table &t = table();
  auto it = t.ids.find(name);
  return it == t.ids.end() ? -1 : it->second;
}

bool is_highlight_capture(std::string_view name) {
  return !name.empty() && name[0] != '_' && name != "spell" && name != "nospell" && name != "conceal" &&
         name != "conceal_lines";
}

void set_syntax_styles(Syntax_Styles &s, std::span<const theme::Syntax_Style> styles) {
  s.applied = true;
  s.styles.assign(styles.begin(), styles.end());
  std::sort(s.styles.begin(), s.styles.end(),
            [](const theme::Syntax_Style &a, const theme::Syntax_Style &b) { return a.name < b.name; });
  s.cache.clear();
}

Capture_Style capture_style(Syntax_Styles &s, uint16_t id) {
  if (!s.applied)
    return {};
  // The cache's size is the next id to resolve, so the first lookup after a theme change resolves
  // the whole table in id order. This writes to `s` without a lock.
  const Capture_Table &t = table();
  while (s.cache.size() < t.names.size()) s.cache.push_back(resolve(s, t.names[s.cache.size()]));
  return id < s.cache.size() ? s.cache[id] : Capture_Style{};
}

}
