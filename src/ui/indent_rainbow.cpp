/*
 * Works out how far a line is indented and whether its whitespace is suspicious, then paints that
 * as coloured level bands, one warning bar, or thin guide lines. draw_indent_rainbow settles the
 * language and the switches first, asks indent_shown for a width and kind, and maps columns to
 * pixels with column_x. indent_shown relies on line_indent_measure and, for a blank line, on the
 * lines around it. The drawing reads the process-wide indent_rainbow_style, so the wanted style
 * must be current before the call.
 */
#include "ui/indent_rainbow.h"

#include "editor/columns.h"
#include "search/regex.h"
#include "syntax/languages.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>

namespace ui {

namespace {

constexpr int64_t MEASURE_BYTES = 512;
// How far a blank line looks up and down for a line with content; a side that finds none counts as
// width 0.
constexpr int64_t CONTEXT_LINES = 200;

// Any negative result counts as no match. The match data belongs to this call and is freed before
// returning.
bool matches(const search::Regex *re, std::string_view text) {
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(re->code, nullptr);
  const int rc = search::regex_exec(*re, text, 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  return rc >= 0;
}

}

// Clearing comes first because the patterns below are appended, so a second call would otherwise
// double them.
void indent_rainbow_style_defaults(Indent_Rainbow_Style &style) {
  indent_rainbow_style_clear(style);
  // rgba(255,255,64,0.07) and its three companions; alpha 0.07 is 18 of 255.
  style.colors = {IM_COL32(255, 255, 64, 18), IM_COL32(127, 255, 127, 18), IM_COL32(255, 127, 255, 18),
                  IM_COL32(79, 236, 236, 18)};
  style.error_color = IM_COL32(128, 32, 32, 153);
  style.tabmix_color = IM_COL32(128, 32, 96, 153);
  style.excluded_languages = {"plaintext"};
  style.ignore_error_languages = {"markdown"};
  for (std::string_view body : {std::string_view("[ \\t]* [*]"), std::string_view("[ \\t]+[/]{2}")})
    if (search::Regex *re = search::regex_new(body))
      style.ignore_line_patterns.emplace_back(re, search::regex_destroy);
}

bool indent_rainbow_listed(std::span<const std::string> list, std::string_view language) {
  for (const std::string &s : list)
    if (s == "*" || s == language)
      return true;
  return false;
}

Line_Indent line_indent_measure(const editor::Editor &ed, int64_t line, int64_t tab_size) {
  Line_Indent out;
  const editor::Line_Span span = editor::line_span(ed, line);
  out.text = editor::read_text(ed, span.start, std::min(span.end, span.start + MEASURE_BYTES));
  const int64_t tab = std::max<int64_t>(1, tab_size);
  size_t i = 0;
  for (; i < out.text.size(); i++) {
    const char c = out.text[i];
    if (c == '\t') {
      // A tab moves to the next multiple of the tab size: with size 4, width 5 gives (5 / 4 + 1) *
      // 4 = 8, and width 4 gives 8 too.
      out.width = (out.width / tab + 1) * tab;
      out.has_tab = true;
    } else if (c == ' ') {
      out.width++;
      out.has_space = true;
    } else if (c != '\r') {
      break;
    }
  }
  // Carriage returns are skipped above, so a line holding just "\r" is still blank.
  out.blank = i >= out.text.size();
  return out;
}

Indent_Shown indent_shown(const editor::Editor &ed, const Indent_Rainbow_Style &style, int64_t line, int64_t tab_size) {
  const int64_t step = std::max<int64_t>(1, tab_size);
  const Line_Indent li = line_indent_measure(ed, line, step);
  if (li.blank) {
    int64_t above = 0, below = 0;
    for (int64_t l = line - 1; l >= 0 && l >= line - CONTEXT_LINES; l--) {
      Line_Indent o = line_indent_measure(ed, l, step);
      if (!o.blank) {
        above = o.width;
        break;
      }
    }
    const int64_t lines = editor::line_count(ed);
    for (int64_t l = line + 1; l < lines && l <= line + CONTEXT_LINES; l++) {
      Line_Indent o = line_indent_measure(ed, l, step);
      if (!o.blank) {
        below = o.width;
        break;
      }
    }
    // The deeper neighbour wins and is cut to whole levels: above 6, below 4 and step 4 give 6 / 4
    // * 4 = 4.
    return {std::max(above, below) / step * step, Indent_Kind::Normal};
  }
  // Tested before the ignore patterns, so those excuse an uneven width but not a mix of tabs and
  // spaces.
  if (li.has_tab && li.has_space)
    return {li.width, Indent_Kind::Tab_Mix};
  if (li.width % step != 0) {
    for (const auto &re : style.ignore_line_patterns)
      if (matches(re.get(), li.text))
        return {li.width, Indent_Kind::Normal};
    return {li.width, Indent_Kind::Error};
  }
  return {li.width, Indent_Kind::Normal};
}

std::string_view view_language(const View &view) {
  if (view.syntax && view.syntax->lang)
    return view.syntax->lang->id;
  if (!view.language_id.empty())
    return view.language_id;
  return "plaintext";
}

void draw_indent_rainbow(View &view, ImDrawList *dl, const View_Row &row) {
  const Indent_Rainbow_Style &style = indent_rainbow_style;
  const editor::Editor &ed = *view.editor;
  const std::string_view lang = view_language(view);
  const bool rainbow = ed.settings.indent_rainbow && !style.colors.empty() &&
                       !indent_rainbow_listed(style.excluded_languages, lang) &&
                       (style.included_languages.empty() || indent_rainbow_listed(style.included_languages, lang));
  const bool guides = ed.settings.indent_guides;
  if (!rainbow && !guides)
    return;
  const bool ignore_errors = indent_rainbow_listed(style.ignore_error_languages, lang);
  const int64_t step = std::max<int64_t>(1, ed.settings.tab_size);
  const Indent_Shown shown = indent_shown(ed, style, row.line, step);
  const float top = row.y, bottom = row.y + view.row_height;
  auto x = [&](int64_t c) { return column_x(view, double(c)); };
  if (rainbow) {
    const uint32_t bad = shown.kind == Indent_Kind::Error     ? style.error_color
                         : shown.kind == Indent_Kind::Tab_Mix ? style.tabmix_color
                                                              : 0;
    // A warning colour of 0 means off, and the line then gets its ordinary bands.
    if (shown.kind != Indent_Kind::Normal && !ignore_errors && bad != 0) {
      dl->AddRectFilled(ImVec2(x(0), top), ImVec2(x(shown.width), bottom), bad);
    } else {
      // With width 6 and step 4, the white-space-only setting ends the last band at column 6;
      // otherwise it is rounded up to column 8.
      const int64_t extent = style.color_on_white_space_only ? shown.width : (shown.width + step - 1) / step * step;
      for (int64_t k = 0; k < extent; k += step) {
        const uint32_t c = style.colors[size_t((k / step) % int64_t(style.colors.size()))];
        if (style.light)
          dl->AddLine(ImVec2(x(k) + 0.5f, top), ImVec2(x(k) + 0.5f, bottom), c, style.light_width);
        else
          dl->AddRectFilled(ImVec2(x(k), top), ImVec2(x(std::min(k + step, extent)), bottom), c);
      }
    }
  }
  if (guides) {
    const uint32_t c = gui_color(look().palette.surface1);
    // Guides stand at the start of complete levels: width 6 with step 4 gives one, at column 0.
    for (int64_t j = 0; j < shown.width / step; j++) {
      const float gx = x(j * step) + 0.5f;
      dl->AddRectFilled(ImVec2(gx - 0.5f, top), ImVec2(gx + 0.5f, bottom), c);
    }
  }
}

}
