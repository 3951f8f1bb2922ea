#include "fonts/runs.h"

#include "base/utf8.h"
#include "editor/unicode.h"
#include "fonts/faces.h"
#include "fonts/fonts.h"

#include <unicode/ubidi.h>

namespace fonts {

namespace {

// The face that draws a character: the line's face, else the symbols font, else fontconfig's.
const Face *face_for(const Face *face, char32_t c) {
  if (glyph_index(face, c))
    return face;
  const Face *sym = find_face(SYMBOLS_FAMILY, false, false, false);
  if (sym && sym->family == SYMBOLS_FAMILY && glyph_index(sym, c))
    return sym;
  const Face *fb = fallback_face(c);
  return fb ? fb : face;
}

// Characters that belong to the cluster before them and so take its face.
bool joins_previous(char32_t c) {
  return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || editor::ucd::props(c).mark();
}

bool shared_script(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

struct Level_Run {
  size_t start, end;
  bool rtl;
};

// The level runs of the line in visual order, from ICU's bidirectional algorithm over the whole
// line as one paragraph.
std::vector<Level_Run> level_runs(std::string_view text, bool rtl) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  // Nothing in ASCII runs right to left or changes the direction.
  if (ascii && !rtl)
    return {{0, text.size(), false}};
  const base::Utf16_Text u16 = base::utf16_of(text);
  const int32_t n = int32_t(u16.units.size());
  std::vector<Level_Run> out;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi *bidi = ubidi_openSized(n, 0, &status);
  if (U_SUCCESS(status))
    ubidi_setPara(bidi, reinterpret_cast<const UChar *>(u16.units.data()), n, rtl ? 1 : UBIDI_DEFAULT_LTR, nullptr,
                  &status);
  const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
  for (int32_t i = 0; U_SUCCESS(status) && i < count; i++) {
    int32_t start = 0, length = 0;
    const UBiDiDirection d = ubidi_getVisualRun(bidi, i, &start, &length);
    if (length <= 0)
      continue;
    const size_t end = start + length < n ? size_t(u16.byte_of[size_t(start + length)]) : text.size();
    out.push_back({size_t(u16.byte_of[size_t(start)]), end, d == UBIDI_RTL});
  }
  if (bidi)
    ubidi_close(bidi);
  // Without levels the line is laid out in its base direction, as one run.
  if (U_FAILURE(status) || out.empty())
    return {{0, text.size(), rtl}};
  return out;
}

}

std::vector<Text_Run> text_runs(const Face *face, std::string_view text, bool rtl) {
  std::vector<Text_Run> out;
  if (!face || text.empty())
    return out;
  hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
  std::vector<Text_Run> pieces;
  for (const Level_Run &level : level_runs(text, rtl)) {
    // Script and face runs in logical order. Characters shared by every script (spaces, digits,
    // punctuation, marks) take the script of the run they are in, and stay in its face when it
    // has them, so that a sentence is not cut at every space.
    pieces.clear();
    for (size_t at = level.start; at < level.end;) {
      const base::Utf8_Char ch = base::decode_utf8(text, at);
      const char32_t c = ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER;
      const hb_script_t script = hb_unicode_script(unicode, c);
      const bool shared = shared_script(script);
      Text_Run *last = pieces.empty() ? nullptr : &pieces.back();
      const Face *f =
          last && (joins_previous(c) || (shared && glyph_index(last->face, c))) ? last->face : face_for(face, c);
      if (last && last->face == f && (shared || shared_script(last->script) || last->script == script)) {
        last->end = at + size_t(ch.len);
        if (!shared)
          last->script = script;
      } else {
        pieces.push_back({f, at, at + size_t(ch.len), level.rtl, script});
      }
      at += size_t(ch.len);
    }
    // A right-to-left level run shows its pieces from the last to the first.
    if (level.rtl)
      out.insert(out.end(), pieces.rbegin(), pieces.rend());
    else
      out.insert(out.end(), pieces.begin(), pieces.end());
  }
  return out;
}

}
