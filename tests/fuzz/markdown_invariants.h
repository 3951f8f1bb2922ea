// What every Markdown parse must satisfy, whatever the input: shared by the parser's tests and its
// fuzzer. Returns the first broken rule, or an empty string.
#pragma once
#include <memory_resource>
#include <string>
#include <string_view>

#include "markdown/markdown.h"

namespace markdown_invariants {

// Walks a parse result from blocks down to runs. The source is parsed into blocks, each block's
// own fields are tested against its kind, and the run rules are then applied to its inlines and to
// every table cell. The first non-empty message passes up unchanged and ends the walk, so an empty
// string has to keep meaning success.
inline std::string check_runs(const markdown::Inlines &runs) {
  for (size_t i = 0; i < runs.size(); i++) {
    if (runs[i].text.empty())
      return "an empty run";
    if (!(runs[i].style & markdown::Link) && !runs[i].target.empty())
      return "a target on a run that is no link";
    // Runs are maximal: "a" and "b" with equal style and target must arrive as one run "ab".
    if (i > 0 && runs[i].style == runs[i - 1].style && runs[i].target == runs[i - 1].target)
      return "two neighbouring runs share style and target";
  }
  return {};
}

inline std::string check_blocks(std::string_view source, const std::pmr::vector<markdown::Block> &blocks) {
  using markdown::Block_Kind;
  using markdown::List_Kind;
  for (size_t b = 0; b < blocks.size(); b++) {
    const markdown::Block &block = blocks[b];
    if (b == 0 && block.blank_before)
      return "blank_before on the first block";
    // The signs are tested apart from the sum, because -1 and MAX_NESTING + 1 add up to an allowed
    // MAX_NESTING.
    if (block.quote_depth < 0 || block.list_depth < 0 || block.quote_depth + block.list_depth > markdown::MAX_NESTING)
      return "a depth out of range";
    if (block.list != List_Kind::None && block.list_depth == 0)
      return "a list marker outside any item";
    // One direction only: an ordered item numbered 0 passes.
    if (block.number != 0 && block.list != List_Kind::Ordered)
      return "a number on a block that starts no ordered item";
    if (block.task != markdown::Task::None && block.list == List_Kind::None)
      return "a task on a block that starts no item";
    if ((block.level != 0) != (block.kind == Block_Kind::Heading) || block.level > 6)
      return "a level on no heading";
    if (block.kind != Block_Kind::Code && !block.lines.empty())
      return "lines on no code block";
    for (const markdown::Line &line : block.lines) {
      // The sign test comes first because the cast would turn a negative offset into a huge size.
      // Comparing pointers demands a view into the source itself, so a copy with equal bytes
      // fails.
      if (line.offset < 0 || size_t(line.offset) + line.text.size() > source.size() ||
          line.text.data() != source.data() + line.offset)
        return "a code line that is not the source slice at its offset";
    }
    if (std::string broken = check_runs(block.inlines); !broken.empty())
      return broken;
    if (block.kind != Block_Kind::Table && (!block.rows.empty() || !block.aligns.empty()))
      return "rows on no table";
    if (block.kind == Block_Kind::Table && (block.rows.empty() || block.aligns.empty()))
      return "a table without header";
    for (const auto &row : block.rows) {
      if (row.size() != block.aligns.size())
        return "a table row with a cell count other than its aligns";
      for (const auto &cell : row) {
        if (std::string broken = check_runs(cell); !broken.empty())
          return broken;
      }
    }
  }
  return {};
}

inline std::string check(std::string_view source, markdown::Options options = {}) {
  std::pmr::monotonic_buffer_resource arena;
  // The returned string owns its text, so it outlives the arena that is freed here.
  return check_blocks(source, markdown::parse(source, options, &arena));
}

}
