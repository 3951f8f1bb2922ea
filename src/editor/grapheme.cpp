#include "editor/grapheme.h"

#include "editor/unicode.h"

#include "base/utf8.h"

namespace editor {

using ucd::Gcb;
using ucd::Incb;

namespace {

// What the rules that look further back than one code point need to know of the cluster so far.
struct Cluster_Run {
  Gcb prev;
  int regional = 0;  // regional indicators ending the run, for GB12 and GB13
  int emoji = 0;     // 1: Extended_Pictographic Extend*, 2: the same followed by ZWJ (GB11)
  int conjunct = 0;  // 1: Consonant [Extend Linker]*, 2: the same holding a Linker (GB9c)

  void take(ucd::Props p) {
    Gcb g = p.gcb();
    regional = g == Gcb::Regional_Indicator ? regional + 1 : 0;
    if (p.extended_pictographic())
      emoji = 1;
    else if (emoji == 1 && g == Gcb::Extend)
      emoji = 1;
    else if (emoji == 1 && g == Gcb::ZWJ)
      emoji = 2;
    else
      emoji = 0;
    Incb i = p.incb();
    if (i == Incb::Consonant)
      conjunct = 1;
    else if (conjunct && i == Incb::Linker)
      conjunct = 2;
    else if (!(conjunct && i == Incb::Extend))
      conjunct = 0;
    prev = g;
  }
};

bool control_like(Gcb g) { return g == Gcb::Control || g == Gcb::CR || g == Gcb::LF; }

// Whether the rules keep the next code point in the cluster.
bool joins(const Cluster_Run &run, ucd::Props next) {
  Gcb a = run.prev, b = next.gcb();
  if (a == Gcb::CR && b == Gcb::LF)
    return true;  // GB3
  if (control_like(a) || control_like(b))
    return false;  // GB4, GB5
  if (a == Gcb::L && (b == Gcb::L || b == Gcb::V || b == Gcb::LV || b == Gcb::LVT))
    return true;  // GB6
  if ((a == Gcb::LV || a == Gcb::V) && (b == Gcb::V || b == Gcb::T))
    return true;  // GB7
  if ((a == Gcb::LVT || a == Gcb::T) && b == Gcb::T)
    return true;  // GB8
  if (b == Gcb::Extend || b == Gcb::ZWJ || b == Gcb::SpacingMark)
    return true;  // GB9, GB9a
  if (a == Gcb::Prepend)
    return true;  // GB9b
  if (run.conjunct == 2 && next.incb() == Incb::Consonant)
    return true;  // GB9c
  if (a == Gcb::ZWJ && run.emoji == 2 && next.extended_pictographic())
    return true;                                                     // GB11
  if (a == Gcb::Regional_Indicator && b == Gcb::Regional_Indicator)  // GB12, GB13
    return run.regional % 2 == 1;
  return false;  // GB999
}

}

size_t cluster_end(std::string_view text, size_t at) {
  const char *s = text.data();
  size_t n = text.size();
  base::Utf8_Char d = base::decode_utf8(text, at);
  size_t pos = at + d.len;
  // Printable ASCII followed by ASCII (other than CR before LF) is always a cluster of its own.
  if (d.c >= 0x20 && d.c < 0x7F && (pos == n || static_cast<unsigned char>(s[pos]) < 0x80))
    return pos;
  // Nothing joins a control character, before or after (GB4, GB5): a line of NUL bytes is measured
  // as fast as one of letters. CR LF is one cluster (GB3).
  if (d.c < 0x20 || d.c == 0x7F)
    return d.c == '\r' && pos < n && s[pos] == '\n' ? pos + 1 : pos;
  Cluster_Run run{Gcb::Other};
  run.take(ucd::props(d.c));
  while (pos < n) {
    d = base::decode_utf8(text, pos);
    ucd::Props p = ucd::props(d.c);
    if (!joins(run, p))
      break;
    run.take(p);
    pos += d.len;
  }
  return pos;
}

}
