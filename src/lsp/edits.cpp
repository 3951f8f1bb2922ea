#include "lsp/edits.h"

#include "base/utf8.h"
#include "text/source.h"

#include <algorithm>

namespace lsp {

namespace {

int64_t newline_count(const text::Node *root) { return int64_t(text::tree_metrics(root).newlines); }

// The offset of the line's line feed, or the text length for the last line and lines past it.
int64_t line_end(const text::Node *root, int64_t line) {
  if (line + 1 <= newline_count(root))
    return text::line_start(root, line + 1) - 1;
  return text::tree_length(root);
}

unsigned char byte_at(const text::Node *root, int64_t offset) {
  text::Piece_At at = text::piece_at(root, offset);
  return static_cast<unsigned char>(text::piece_bytes(*at.piece)[size_t(offset - at.start)]);
}

// Units the byte rule of the text metrics gives one byte: continuation bytes nothing, lead bytes
// of four-byte sequences two, every other byte one.
int utf16_units_of_byte(unsigned char b) { return base::is_utf8_continuation(b) ? 0 : b >= 0xF0 ? 2 : 1; }

// The first byte after which more than `target` UTF-16 units lie before it: the start of the
// character that holds unit number `target`, or the text length when the text has no more units.
int64_t utf16_unit_offset(const text::Node *root, uint64_t target) {
  int64_t base = 0;
  for (const text::Node *n = root; n;) {
    uint64_t left = n->left ? n->left->sum.utf16 : 0;
    if (n->left && target < left) {
      n = n->left;
      continue;
    }
    target -= left;
    base += n->left ? int64_t(n->left->sum.bytes) : 0;
    const text::Piece &p = n->piece;
    if (target < p.m.utf16) {
      // Counted in the source's own coordinates from the last checkpoint that does not pass the
      // target (or from the piece's start when that checkpoint lies before it).
      const text::Source *src = p.src;
      const int64_t end = p.start + text::piece_len(p);
      const uint64_t want = text::source_prefix(src, p.start).utf16 + target;
      auto cps = src->checkpoints.subspan(0, size_t(end / text::CHECKPOINT_BLOCK + 1));
      auto it = std::upper_bound(cps.begin(), cps.end(), want,
                                 [](uint64_t v, const text::Metrics &m) { return v < m.utf16; });
      const int64_t k = int64_t(it - cps.begin()) - 1;
      int64_t at = p.start;
      uint64_t count = want - target;
      if (k >= 0 && k * text::CHECKPOINT_BLOCK > p.start) {
        at = k * text::CHECKPOINT_BLOCK;
        count = cps[size_t(k)].utf16;
      }
      const auto *bytes = reinterpret_cast<const unsigned char *>(src->data.data());
      for (; at < end; at++) {
        count += uint64_t(utf16_units_of_byte(bytes[at]));
        if (count > want)
          return base + (at - p.start);
      }
      // The piece's sums promised the unit; bytes changed under a mapped source do not keep that.
      return base + text::piece_len(p);
    }
    target -= p.m.utf16;
    base += text::piece_len(p);
    n = n->right;
  }
  return text::tree_length(root);
}

}

Position offset_to_position(const text::Node *root, base::Byte_Offset offset, Encoding encoding) {
  const int64_t at = std::clamp<int64_t>(offset.value, 0, text::tree_length(root));
  const text::Metrics before = text::prefix_metrics(root, at);
  const int64_t line = int64_t(before.newlines);
  const int64_t start = text::line_start(root, line);
  if (encoding == Encoding::UTF8)
    return {line, at - start};
  return {line, int64_t(before.utf16 - text::prefix_metrics(root, start).utf16)};
}

base::Byte_Offset position_to_offset(const text::Node *root, int64_t line, int64_t character, Encoding encoding) {
  if (line < 0)
    return base::Byte_Offset(0);
  character = std::max<int64_t>(character, 0);
  const int64_t start = text::line_start(root, line);
  const int64_t end = line_end(root, line);
  int64_t at;
  if (encoding == Encoding::UTF8) {
    at = start + std::min(character, end - start);
    const int64_t length = text::tree_length(root);
    // Back over at most three continuation bytes, never past the line's start (a stray one there
    // is a character of its own).
    for (int back = 0; back < 3 && at > start && at < length && base::is_utf8_continuation(byte_at(root, at)); back++)
      at--;
  } else {
    const uint64_t before = text::prefix_metrics(root, start).utf16;
    const uint64_t total = text::tree_metrics(root).utf16;
    // Columns past the text's last unit all land at its end; capping first keeps the sum in range.
    const uint64_t target = before + std::min<uint64_t>(uint64_t(character), total - before);
    at = utf16_unit_offset(root, target);
  }
  return base::Byte_Offset(std::min(at, end));
}

Offsets range_to_offsets(const text::Node *root, Range range, Encoding encoding) {
  base::Byte_Offset start = position_to_offset(root, range.start, encoding);
  base::Byte_Offset end = position_to_offset(root, range.end, encoding);
  return {start, std::max(start, end)};
}

base::Byte_Offset units_to_byte(std::string_view s, int64_t units, Encoding encoding) {
  if (units <= 0)
    return base::Byte_Offset(0);
  if (encoding == Encoding::UTF8) {
    size_t at = size_t(std::min<int64_t>(units, int64_t(s.size())));
    while (at > 0 && at < s.size() && base::is_utf8_continuation(static_cast<unsigned char>(s[at]))) at--;
    return base::Byte_Offset(int64_t(at));
  }
  int64_t counted = 0;
  for (size_t at = 0; at < s.size();) {
    if (counted >= units)
      return base::Byte_Offset(int64_t(at));
    const base::Utf8_Char ch = base::decode_utf8(s, at);
    counted += ch.well_formed && ch.c >= 0x10000 ? 2 : 1;
    at += size_t(ch.len);
  }
  return base::Byte_Offset(int64_t(s.size()));
}

std::optional<base::List<text::Replacement>> resolve_edits(const text::Node *root, std::span<const Text_Edit> edits,
                                                           Encoding encoding, std::pmr::memory_resource &memory) {
  if (edits.empty())
    return base::List<text::Replacement>{};
  const size_t n = edits.size();
  auto *list =
      static_cast<text::Replacement *>(memory.allocate(n * sizeof(text::Replacement), alignof(text::Replacement)));
  for (size_t i = 0; i < n; i++) {
    Offsets o = range_to_offsets(root, edits[i].range, encoding);
    new (&list[i]) text::Replacement{o.start.value, o.end.value, edits[i].new_text};
  }
  std::stable_sort(list, list + n, [](const text::Replacement &a, const text::Replacement &b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  for (size_t i = 1; i < n; i++) {
    if (list[i].start < list[i - 1].end) {
      memory.deallocate(list, n * sizeof(text::Replacement), alignof(text::Replacement));
      return std::nullopt;
    }
  }
  return base::List<text::Replacement>{list, int64_t(n)};
}

}
