// The program's Markdown parser. A document becomes one flat list of blocks (paragraphs, headings,
// code, rules, tables); quotes and list items only raise depth counters on the blocks inside them.
// Text inside paragraphs, headings and cells becomes styled runs. Everything the parser makes comes
// from the memory resource the caller passes (an arena reset per layout); code lines and most runs
// are slices of the source, so the source must outlive the result.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace markdown {

// Quotes, list items and link texts nest at most this deep; deeper markers stay text, so that a
// hostile document cannot exhaust the stack of the thread that lays it out.
constexpr int MAX_NESTING = 32;
// A reference label longer than this many characters names no definition.
constexpr size_t MAX_LABEL = 999;

enum class Block_Kind : uint8_t { Paragraph = 0, Heading = 1, Code = 2, Rule = 3, Table = 4 };
enum class List_Kind : uint8_t { None = 0, Bullet = 1, Ordered = 2 };
enum class Task : uint8_t { None, Open, Done };
enum class Align : uint8_t { None, Left, Center, Right };

// Bits of Inline::style.
enum Style_Flag : uint8_t { Bold = 1 << 0, Italic = 1 << 1, Strike = 1 << 2, Code = 1 << 3, Link = 1 << 4 };

struct Options {
  bool breaks = false;   // every single line break is a hard break
  bool linkify = false;  // bare web addresses become links
};

struct Inline {
  std::string_view text;  // "\n" marks a hard break
  uint8_t style = 0;
  std::string_view target;  // for Link runs
};
using Inlines = std::pmr::vector<Inline>;

struct Line {
  std::string_view text;  // without its line ending and without the container's prefix
  int64_t offset = 0;     // of text's first byte in the document
};

struct Block {
  Block_Kind kind = Block_Kind::Paragraph;
  int64_t level = 0;
  int64_t quote_depth = 0;
  int64_t list_depth = 0;
  List_Kind list = List_Kind::None;  // only on the first block of a list item
  int64_t number = 0;                // only when list is Ordered
  Task task = Task::None;            // only on the first block of a list item
  bool blank_before = false;
  Inlines inlines;
  std::string_view language;
  std::pmr::vector<Line> lines;
  std::pmr::vector<std::pmr::vector<Inlines>> rows;  // row 0 is the header
  std::pmr::vector<Align> aligns;

  explicit Block(std::pmr::memory_resource *memory, Block_Kind k = Block_Kind::Paragraph)
      : kind(k), inlines(memory), lines(memory), rows(memory), aligns(memory) {}
};

// The inline scanner's working memory, reused by every paragraph, heading and cell of one parse.
struct Inline_Scratch;

struct Parser {
  std::pmr::memory_resource *memory;
  std::pmr::vector<Block> blocks;
  std::pmr::unordered_map<std::string_view, std::string_view> definitions;
  bool blank = false;
  bool breaks = false;
  bool linkify = false;
  Inline_Scratch *scratch = nullptr;  // made by the first parse_inlines

  Parser(std::pmr::memory_resource *m, Options options)
      : memory(m), blocks(m), definitions(m), breaks(options.breaks), linkify(options.linkify) {}
  Parser(const Parser &) = delete;
  Parser &operator=(const Parser &) = delete;
  ~Parser();
};

struct List_Item {
  List_Kind kind = List_Kind::None;
  char marker = 0;
  int64_t number = 0;
  int64_t content_column = 0;
  int64_t content_offset = 0;
  bool empty = false;
};

struct Fence {
  char character = 0;
  int64_t run = 0;
  std::string_view info;
  bool ok = false;
};

struct Heading_Line {
  int64_t level = 0;
  std::string_view text;
  bool ok = false;
};

struct Definition {
  std::string_view label;
  std::string_view destination;
  bool ok = false;
};

// The whole job: the text's blocks. The text must outlive them.
std::pmr::vector<Block> parse(std::string_view text, Options options, std::pmr::memory_resource *memory);

std::pmr::vector<Line> split_lines(std::string_view text, std::pmr::memory_resource *memory);
void collect_definitions(Parser &parser, std::span<const Line> lines);
void parse_blocks(Parser &parser, std::span<const Line> lines, int64_t quote_depth, int64_t list_depth);
void emit(Parser &parser, Block &&block);

bool starts_block(std::string_view line);
Fence fence_open(std::string_view line);
Heading_Line atx_heading(std::string_view line);
bool list_item(std::string_view line, List_Item &item);
Definition definition(std::string_view line);
std::pmr::vector<std::string_view> split_row(std::string_view line, std::pmr::memory_resource *memory);

// Inline level: the styled runs of one paragraph, heading or cell. Runs are slices of text unless a
// new string was needed.
Inlines parse_inlines(Parser &parser, std::string_view text);
// The length of the URI scheme the text starts with, up to its ":" (an autolink's scheme: 2 to 32
// letters, digits, "+", "-" and ".", a letter first); 0 when it starts with none.
size_t scheme_length(std::string_view text);

// A copy of s taken from the memory resource, never freed by the parser.
std::string_view keep(std::pmr::memory_resource *memory, std::string_view s);
// The lower-cased, trimmed form under which a reference label is stored and looked up.
std::string_view normalise_label(std::pmr::memory_resource *memory, std::string_view label);

}
