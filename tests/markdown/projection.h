// One projection of a parse result, for comparisons with cmark and cmark-gfm run for real: per
// block its kind, heading level, quote depth, list depth and, on an item's first block, list kind,
// number and task; code text and language; table aligns and cells; per run its text, style bits and
// link target. Both the parser's blocks and the reference's XML map to it, and two results agree
// when their shown forms are equal.
#pragma once
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/markdown.h"
#include "project/run_program.h"

namespace markdown_projection {

struct Run {
  std::string text;
  int style = 0;
  std::string target;
};
using Runs = std::vector<Run>;

struct Projected {
  std::string head;  // kind, level, depths, list kind, number and task
  Runs runs;
  std::string code;
  std::string aligns;                   // tables: one letter per column (N L C R)
  std::vector<std::vector<Runs>> rows;  // tables: row 0 is the header
};

inline void add_run(Runs &runs, std::string text, int style, const std::string &target) {
  if (text.empty())
    return;
  if (!runs.empty() && runs.back().style == style && runs.back().target == target) {
    runs.back().text += text;
    return;
  }
  runs.push_back(Run{std::move(text), style, target});
}

// list_kind: 0 none, 1 bullet, 2 ordered; task: 0 none, 1 open, 2 done.
inline std::string head(const char *kind, int64_t level, int64_t quote, int64_t list, int list_kind, int64_t number,
                        int task = 0) {
  std::string h =
      std::string(kind) + " " + std::to_string(level) + " q" + std::to_string(quote) + " l" + std::to_string(list);
  if (list_kind)
    h += (list_kind == 1 ? " *" : " #" + std::to_string(number));
  if (task)
    h += task == 1 ? " [ ]" : " [x]";
  return h;
}

inline std::string show(const Runs &runs) {
  std::string out;
  for (const Run &r : runs)
    out += " " + std::to_string(r.style) + "`" + r.text + "`" + (r.target.empty() ? "" : "->" + r.target);
  return out;
}

inline std::string show(const std::vector<Projected> &blocks) {
  std::string out;
  for (const Projected &b : blocks) {
    out += b.head + show(b.runs);
    if (!b.code.empty() || b.head.starts_with("code") || b.head.starts_with("html"))
      out += " |" + b.code + "|";
    if (b.head.starts_with("table")) {
      out += " [" + b.aligns + "]";
      for (const auto &row : b.rows) {
        out += " {";
        for (size_t c = 0; c < row.size(); c++) out += (c ? " |" : "") + show(row[c]);
        out += " }";
      }
    }
    out += "\n";
  }
  return out;
}

inline std::vector<Projected> project_orvex(std::string_view source, markdown::Options options = {}) {
  std::pmr::monotonic_buffer_resource arena;
  auto blocks = markdown::parse(source, options, &arena);
  std::vector<Projected> out;
  auto runs_of = [](const markdown::Inlines &inlines) {
    Runs runs;
    for (const markdown::Inline &r : inlines) add_run(runs, std::string(r.text), r.style, std::string(r.target));
    return runs;
  };
  for (const markdown::Block &b : blocks) {
    static const char *KINDS[] = {"paragraph", "heading", "code", "rule", "table"};
    Projected p;
    p.head = head(KINDS[int(b.kind)], b.level, b.quote_depth, b.list_depth, int(b.list), b.number, int(b.task));
    p.runs = runs_of(b.inlines);
    if (b.kind == markdown::Block_Kind::Code) {
      p.head += " " + std::string(b.language);
      for (const markdown::Line &l : b.lines) p.code += std::string(l.text) + "\n";
    }
    for (markdown::Align a : b.aligns) p.aligns += "NLCR"[int(a)];
    for (const auto &row : b.rows) {
      auto &cells = p.rows.emplace_back();
      for (const auto &cell : row) cells.push_back(runs_of(cell));
    }
    out.push_back(std::move(p));
  }
  return out;
}

// XML text and attribute values as cmark escapes them.
inline std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    size_t semi = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos) {
      out += s[i];
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "amp")
      out += '&';
    else if (name == "quot")
      out += '"';
    else
      out += std::string(s.substr(i, semi - i + 1));
    i = semi;
  }
  return out;
}

inline std::string attribute(std::string_view tag, std::string_view name) {
  std::string key = " " + std::string(name) + "=\"";
  size_t at = tag.find(key);
  if (at == std::string_view::npos)
    return {};
  at += key.size();
  return unescape(tag.substr(at, tag.find('"', at) - at));
}

// Walks cmark's (or cmark-gfm's) XML: containers raise depths, leaf blocks become projected blocks.
// An item's marker goes to the first leaf inside it, the outermost item's when items open together;
// an item with no block inside shows as an empty paragraph that carries its marker.
inline std::vector<Projected> project_cmark(const std::string &xml) {
  std::vector<Projected> out;
  struct List_State {
    int kind;
    int64_t next;
  };
  std::vector<List_State> lists;
  std::vector<std::string> open;  // element names
  std::vector<int> styles;        // style bits per open element
  std::vector<std::string> targets;
  int64_t quote = 0, items = 0;
  int pending_kind = 0, pending_task = 0;
  int64_t pending_number = 0;
  std::vector<size_t> item_leaves;  // blocks out held when each open item started
  Projected *leaf = nullptr;
  Runs *cell = nullptr;
  auto start_leaf = [&](const char *kind, int64_t level) {
    out.push_back(Projected{head(kind, level, quote, items, pending_kind, pending_number, pending_task)});
    pending_kind = pending_task = 0;
    pending_number = 0;
    leaf = &out.back();
  };
  size_t i = xml.find("<document");
  while (i < xml.size()) {
    if (xml[i] != '<') {
      size_t end = xml.find('<', i);
      std::string text = unescape(std::string_view(xml).substr(i, end - i));
      Runs *runs = cell ? cell : leaf ? &leaf->runs : nullptr;
      if (runs && !open.empty() && (open.back() == "text" || open.back() == "code" || open.back() == "html_inline"))
        add_run(*runs, text, styles.back(), targets.back());
      else if (leaf && !open.empty() && (open.back() == "code_block" || open.back() == "html_block"))
        leaf->code += text;
      i = end;
      continue;
    }
    size_t close = xml.find('>', i);
    std::string_view tag = std::string_view(xml).substr(i, close - i + 1);
    i = close + 1;
    bool closing = tag[1] == '/';
    bool empty = tag[tag.size() - 2] == '/';
    size_t name_at = closing ? 2 : 1;
    std::string name(tag.substr(name_at, tag.find_first_of(" />", name_at) - name_at));
    auto end_item = [&] {
      if (out.size() == item_leaves.back())
        start_leaf("paragraph", 0);
      leaf = nullptr;
      item_leaves.pop_back();
      items--;
    };
    if (closing) {
      if (name == "block_quote")
        quote--;
      if (name == "item" || name == "tasklist")
        end_item();
      if (name == "list")
        lists.pop_back();
      if (name == "paragraph" || name == "heading" || name == "code_block" || name == "html_block" || name == "table")
        leaf = nullptr;
      if (name == "table_cell")
        cell = nullptr;
      open.pop_back();
      styles.pop_back();
      targets.pop_back();
      continue;
    }
    int style = styles.empty() ? 0 : styles.back();
    std::string target = targets.empty() ? "" : targets.back();
    Runs *runs = cell ? cell : leaf ? &leaf->runs : nullptr;
    if (name == "block_quote")
      quote++;
    else if (name == "list")
      lists.push_back({attribute(tag, "type") == "ordered" ? 2 : 1, std::atoll(attribute(tag, "start").c_str())});
    else if (name == "item" || name == "tasklist") {
      items++;
      item_leaves.push_back(out.size());
      int64_t number = lists.back().kind == 2 ? lists.back().next++ : 0;
      if (!pending_kind) {
        pending_kind = lists.back().kind;
        pending_number = number;
        pending_task = name == "tasklist" ? (attribute(tag, "completed") == "true" ? 2 : 1) : 0;
      }
    } else if (name == "paragraph")
      start_leaf("paragraph", 0);
    else if (name == "heading")
      start_leaf("heading", std::atoll(attribute(tag, "level").c_str()));
    else if (name == "code_block") {
      start_leaf("code", 0);
      std::string info = attribute(tag, "info");
      leaf->head += " " + info.substr(0, info.find_first_of(" \t{"));
    } else if (name == "html_block")
      start_leaf("html", 0);
    else if (name == "thematic_break")
      start_leaf("rule", 0);
    else if (name == "table")
      start_leaf("table", 0);
    else if (name == "table_header" || name == "table_row") {
      if (leaf)
        leaf->rows.emplace_back();
    } else if (name == "table_cell") {
      if (leaf) {
        if (leaf->rows.size() == 1) {
          std::string align = attribute(tag, "align");
          leaf->aligns += align == "left" ? 'L' : align == "center" ? 'C' : align == "right" ? 'R' : 'N';
        }
        cell = &leaf->rows.back().emplace_back();
        if (empty)
          cell = nullptr;
      }
    } else if (name == "emph")
      style |= markdown::Italic;
    else if (name == "strong")
      style |= markdown::Bold;
    else if (name == "strikethrough")
      style |= markdown::Strike;
    else if (name == "code")
      style |= markdown::Code;
    else if (name == "link" || name == "image") {
      style |= markdown::Link;
      target = attribute(tag, "destination");
    } else if (name == "softbreak" && runs)
      add_run(*runs, " ", style, target);
    else if (name == "linebreak" && runs)
      add_run(*runs, "\n", style, target);
    if (name == "thematic_break")
      leaf = nullptr;
    if (empty) {
      if (name == "item" || name == "tasklist")
        end_item();
      continue;
    }
    open.push_back(name);
    styles.push_back(style);
    targets.push_back(target);
  }
  return out;
}

// cmark's XML for a document; with `gfm`, cmark-gfm's with the table, task list and strikethrough
// extensions. An empty string when the program did not run.
inline std::string reference_xml(const std::string &source, bool gfm = false) {
  std::vector<std::string> args =
      gfm ? std::vector<std::string>{"cmark-gfm",   "--extension",   "table", "--extension", "tasklist",
                                     "--extension", "strikethrough", "-t",    "xml"}
          : std::vector<std::string>{"cmark", "-t", "xml"};
  project_test::Program_Run run = project_test::run_program(args, "/", {"PATH=/usr/bin:/bin"}, source);
  return run.status == 0 ? run.out : std::string();
}

inline std::string show_orvex(std::string_view source, markdown::Options options = {}) {
  return show(project_orvex(source, options));
}

inline std::string show_reference(const std::string &source, bool gfm = false) {
  return show(project_cmark(reference_xml(source, gfm)));
}

}
