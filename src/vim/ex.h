// The command line: opening the ":", "/" and "?" prompts, and running one ex command line — an
// optional range, a command name, an optional "!" and an argument. Substitute, its repeat forms,
// nohlsearch, delete, yank, join, the shifts, move, copy, undo, redo and a few options of set run
// here; every other command is handed to the application as the key's `Ex_Request`. Lines are
// numbered from 0 here and from 1 where the user types them.
#pragma once
#include "search/query.h"
#include "text/piece_tree.h"
#include "vim/parse.h"
#include "vim/vim.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vim {

// The address parser of one command line (or of a destination address).
struct Ex_Parser {
  Ctx *ctx = nullptr;
  std::string_view text;
  size_t pos = 0;
  std::string error;      // why an address failed; empty when none
  int64_t base_line = 0;  // where ".", "+", "-" and searches start from, after ";"
  bool has_base = false;
};

struct Ex_Found {
  int64_t value = 0;
  bool found = false;
};

// The last line an address may name: an empty line after a final line break is none.
int64_t last_addressable_line(const editor::Editor &ed);

void open_prompt(Ctx &ctx, uint32_t prompt_char, std::string_view initial);
void run_ex(Ctx &ctx, std::string_view line);
Ex_Found ex_address(Ex_Parser &parser);
// The decimal digits at the parser's position (a number too large to hold saturates).
Ex_Found ex_number(Ex_Parser &parser);
// ":set" with one option word (ignorecase, smartcase, hlsearch and their "no" forms); false when
// the argument is anything else.
bool ex_set(Ctx &ctx, std::string_view argument);
// ":delete" and ":yank" over the lines, with an optional register and count in the argument.
void ex_lines_op(Ctx &ctx, Operator op, std::string_view argument, int64_t first, int64_t last);
// ":move" (move true) and ":copy" of lines first to last below line `dest` (-1: above the first).
void move_lines(Ctx &ctx, int64_t first, int64_t last, int64_t dest, bool move);
// ":normal": the keys typed in Normal mode once, or once at the start of every line of the range
// (later lines' starts follow what earlier runs inserted or deleted); Insert or Visual mode left
// open is closed with Escape.
void ex_normal(Ctx &ctx, std::string_view keys, int64_t first, int64_t last, bool has_range);
void pass_through(Ctx &ctx, std::string_view name, bool bang, std::string_view argument, bool has_range, int64_t first,
                  int64_t last, std::string_view line);

// ":s": the pattern's matches in lines first to last replaced by the template, as one edit; the
// flags g (every match of a line), n (count only), e (no error without a match), i and I (case).
void sub_run(Ctx &ctx, std::string_view pattern, std::string_view replacement, std::string_view flags, int64_t first,
             int64_t last);
// Normal-mode "&": the last substitute without its flags on the cursor's line.
void repeat_substitute(Ctx &ctx);
// The template for the match [start, end) of the query: "&" the match, "\0" … "\9" its groups,
// "\n" and "\r" the line break, "\t" a tab, "\U" "\L" "\E" "\e" a case mode and "\u" "\l" the case
// of the next character, "\" and any other character that character.
std::string expand_vim_replacement(const search::Search_Query *query, const text::Node *root, int64_t start,
                                   int64_t end, std::string_view replacement, std::string_view line_break);

}
