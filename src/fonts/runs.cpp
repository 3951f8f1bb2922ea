#include "fonts/runs.h"

#include "base/utf8.h"
#include "editor/unicode.h"
#include "fonts/faces.h"
#include "fonts/fonts.h"

#include <unicode/ubidi.h>

#include <string>

namespace fonts {

namespace {

// The face that draws every one of the characters: the line's face, else the symbols font, else
// fontconfig's; null when none has them all.
const Face *face_with(const Face *face, std::u32string_view chars) {
  if (has_glyphs(face, chars))
    return face;
  const Face *sym = find_face(SYMBOLS_FAMILY, false, false, false);
  if (sym && sym->family == SYMBOLS_FAMILY && has_glyphs(sym, chars))
    return sym;
  return fallback_face(chars);
}

// The face that draws a character; the line's face (its missing-glyph box) when none has it.
const Face *face_for(const Face *face, char32_t c) {
  const Face *f = face_with(face, std::u32string_view(&c, 1));
  return f ? f : face;
}

// Characters that belong to the cluster before them and so take its face.
bool joins_previous(char32_t c) {
  return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || editor::ucd::props(c).mark();
}

char32_t char_at(std::string_view text, size_t at, int *len) {
  const base::Utf8_Char ch = base::decode_utf8(text, at);
  *len = ch.len;
  return ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER;
}

// The end of the cluster whose joining characters go on at `at`, within `end`.
size_t cluster_end(std::string_view text, size_t at, size_t end) {
  while (at < end) {
    int len = 0;
    if (!joins_previous(char_at(text, at, &len)))
      break;
    at += size_t(len);
  }
  return at;
}

// The characters of a cluster a face must have to draw it: the letter and its marks (joiners,
// variation selectors and tags draw nothing and are not asked for).
std::u32string drawn_chars(std::string_view cluster) {
  std::u32string out;
  for (size_t at = 0; at < cluster.size();) {
    int len = 0;
    const char32_t c = char_at(cluster, at, &len);
    if (at == 0 || editor::ucd::props(c).mark())
      out.push_back(c);
    at += size_t(len);
  }
  return out;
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
    //
    // A mark the face of its letter lacks takes the whole cluster to a face that has the letter
    // and all its marks, so that the face's own mark positioning puts them over the letter; when
    // no face has them all, the mark alone comes from a face that has it.
    pieces.clear();
    size_t cluster = level.start;  // where the cluster of the character at hand starts
    bool own_face = false;         // the last piece is one cluster in a face found for it
    for (size_t at = level.start; at < level.end;) {
      int len = 0;
      const char32_t c = char_at(text, at, &len);
      const hb_script_t script = hb_unicode_script(unicode, c);
      const bool shared = shared_script(script);
      const bool joins = joins_previous(c);
      if (!joins)
        cluster = at;
      Text_Run *last = pieces.empty() ? nullptr : &pieces.back();
      const bool missing_mark = last && joins && editor::ucd::props(c).mark() && !glyph_index(last->face, c);
      if (missing_mark && cluster >= last->start) {
        const size_t end = cluster_end(text, at, level.end);
        if (const Face *f = face_with(face, drawn_chars(text.substr(cluster, end - cluster)))) {
          if (last->start < cluster) {
            last->end = cluster;
            pieces.push_back({f, cluster, end, level.rtl, last->script});
          } else {
            last->face = f;
            last->end = end;
            // Joined to a cluster before it in that face.
            if (pieces.size() > 1 && pieces[pieces.size() - 2].face == f &&
                pieces[pieces.size() - 2].script == last->script) {
              pieces[pieces.size() - 2].end = end;
              pieces.pop_back();
            }
          }
          own_face = true;
          at = end;
          continue;
        }
      }
      const bool stays = last && !missing_mark && (joins || (shared && !own_face && glyph_index(last->face, c)));
      const Face *f = stays ? last->face : face_for(face, c);
      if (last && last->face == f && (shared || shared_script(last->script) || last->script == script)) {
        last->end = at + size_t(len);
        if (!shared)
          last->script = script;
      } else {
        pieces.push_back({f, at, at + size_t(len), level.rtl, script});
      }
      own_face = false;
      at += size_t(len);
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
