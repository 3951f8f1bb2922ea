// A compact text form of parse results, so that a table row states a whole expected outcome.
#pragma once
#include <memory_resource>
#include <string>

#include "fuzz/markdown_invariants.h"
#include "markdown/markdown.h"
#include "support/counting_memory.h"

namespace markdown_test {

// Runs as `text` for plain text, with style letters before it (b i s c l) and "->target" after.
inline std::string describe(const markdown::Inlines &runs) {
  std::string out;
  for (const markdown::Inline &r : runs) {
    if (!out.empty())
      out += ' ';
    if (r.style & markdown::Bold)
      out += 'b';
    if (r.style & markdown::Italic)
      out += 'i';
    if (r.style & markdown::Strike)
      out += 's';
    if (r.style & markdown::Code)
      out += 'c';
    if (r.style & markdown::Link)
      out += 'l';
    out += '`' + std::string(r.text) + '`';
    if (!r.target.empty())
      out += "->" + std::string(r.target);
  }
  return out;
}

inline std::string plain(const markdown::Inlines &runs) {
  std::string out;
  for (const markdown::Inline &r : runs) out += r.text;
  return out;
}

// One line per block: kind (P, H<level>, C, R, T), then q<quote depth>, l<list depth>, the item's
// marker (* or #number), its task ([ ] or [x]), ^ for blank_before, and the content.
inline std::string describe(const markdown::Block &b) {
  using markdown::Block_Kind;
  std::string out;
  switch (b.kind) {
  case Block_Kind::Paragraph: out = "P"; break;
  case Block_Kind::Heading: out = "H" + std::to_string(b.level); break;
  case Block_Kind::Code: out = "C"; break;
  case Block_Kind::Rule: out = "R"; break;
  case Block_Kind::Table: out = "T"; break;
  }
  if (b.quote_depth)
    out += " q" + std::to_string(b.quote_depth);
  if (b.list_depth)
    out += " l" + std::to_string(b.list_depth);
  if (b.list == markdown::List_Kind::Bullet)
    out += " *";
  if (b.list == markdown::List_Kind::Ordered)
    out += " #" + std::to_string(b.number);
  if (b.task == markdown::Task::Open)
    out += " [ ]";
  if (b.task == markdown::Task::Done)
    out += " [x]";
  if (b.blank_before)
    out += " ^";
  if (b.kind == Block_Kind::Paragraph || b.kind == Block_Kind::Heading)
    out += " \"" + plain(b.inlines) + "\"";
  if (b.kind == Block_Kind::Code) {
    out += " (" + std::string(b.language) + ")";
    for (const markdown::Line &l : b.lines) out += " |" + std::string(l.text);
  }
  if (b.kind == Block_Kind::Table) {
    out += " [";
    for (markdown::Align a : b.aligns) out += "NLCR"[int(a)];
    out += "]";
    for (const auto &row : b.rows) {
      out += " {";
      for (size_t c = 0; c < row.size(); c++) out += (c ? "|" : "") + plain(row[c]);
      out += "}";
    }
  }
  return out;
}

// Parses with an arena drawn from a counting resource, checks the invariants, and describes the
// blocks one per line.
struct Parsed {
  std::string text;
  std::string broken;
  size_t allocations = 0;
};

inline Parsed parse(std::string_view source, markdown::Options options = {}) {
  test_support::Counting_Memory counting;
  Parsed p;
  {
    std::pmr::monotonic_buffer_resource arena(&counting);
    auto blocks = markdown::parse(source, options, &arena);
    p.broken = markdown_invariants::check_blocks(source, blocks);
    for (const markdown::Block &b : blocks) p.text += (p.text.empty() ? "" : "\n") + describe(b);
  }
  p.allocations = counting.allocations;
  return p;
}

}
