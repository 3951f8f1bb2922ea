// Agreement with cmark, run for real: both results are mapped to one projection (per block: kind,
// heading level, quote depth, list depth and, on an item's first block, list kind and number; code
// text and language; per run: text, style bits, link target) and compared on documents made of
// constructs where the parser follows CommonMark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/describe.h"
#include "project/run_program.h"

namespace {

struct Run {
  std::string text;
  int style = 0;
  std::string target;
};

struct Projected {
  std::string head;  // kind, level, depths, list kind and number
  std::vector<Run> runs;
  std::string code;
};

void add_run(std::vector<Run> &runs, std::string text, int style, const std::string &target) {
  if (text.empty()) return;
  if (!runs.empty() && runs.back().style == style && runs.back().target == target) {
    runs.back().text += text;
    return;
  }
  runs.push_back(Run{std::move(text), style, target});
}

std::string head(const char *kind, int64_t level, int64_t quote, int64_t list, int list_kind, int64_t number) {
  std::string h = std::string(kind) + " " + std::to_string(level) + " q" + std::to_string(quote) + " l" + std::to_string(list);
  if (list_kind) h += (list_kind == 1 ? " *" : " #" + std::to_string(number));
  return h;
}

std::string show(const std::vector<Projected> &blocks) {
  std::string out;
  for (const Projected &b : blocks) {
    out += b.head;
    for (const Run &r : b.runs) out += " " + std::to_string(r.style) + "`" + r.text + "`" + (r.target.empty() ? "" : "->" + r.target);
    if (!b.code.empty() || b.head.starts_with("code")) out += " |" + b.code + "|";
    out += "\n";
  }
  return out;
}

std::vector<Projected> project_orvex(std::string_view source) {
  std::pmr::monotonic_buffer_resource arena;
  auto blocks = markdown::parse(source, {}, &arena);
  std::vector<Projected> out;
  for (const markdown::Block &b : blocks) {
    static const char *KINDS[] = {"paragraph", "heading", "code", "rule", "table"};
    Projected p;
    p.head = head(KINDS[int(b.kind)], b.level, b.quote_depth, b.list_depth, int(b.list), b.number);
    for (const markdown::Inline &r : b.inlines) add_run(p.runs, std::string(r.text), r.style, std::string(r.target));
    if (b.kind == markdown::Block_Kind::Code) {
      p.head += " " + std::string(b.language);
      for (const markdown::Line &l : b.lines) p.code += std::string(l.text) + "\n";
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else out += std::string(s.substr(i, semi - i + 1));
    i = semi;
  }
  return out;
}

std::string attribute(std::string_view tag, std::string_view name) {
  std::string key = " " + std::string(name) + "=\"";
  size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  return unescape(tag.substr(at, tag.find('"', at) - at));
}

// Walks cmark's XML: containers raise depths, leaf blocks become projected blocks.
std::vector<Projected> project_cmark(const std::string &xml) {
  std::vector<Projected> out;
  struct List_State {
    int kind;
    int64_t next;
  };
  std::vector<List_State> lists;
  std::vector<std::string> open;  // element names
  std::vector<int> styles;        // style bits per open inline element
  std::vector<std::string> targets;
  int64_t quote = 0, items = 0;
  int pending_kind = 0;
  int64_t pending_number = 0;
  Projected *leaf = nullptr;
  size_t i = xml.find("<document");
  while (i < xml.size()) {
    if (xml[i] != '<') {
      size_t end = xml.find('<', i);
      std::string text = unescape(std::string_view(xml).substr(i, end - i));
      if (leaf && !open.empty() && (open.back() == "text" || open.back() == "code"))
        add_run(leaf->runs, text, styles.back(), targets.back());
      else if (leaf && !open.empty() && open.back() == "code_block")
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
    if (closing) {
      if (name == "block_quote") quote--;
      if (name == "item") items--;
      if (name == "list") lists.pop_back();
      if (name == "paragraph" || name == "heading" || name == "code_block") leaf = nullptr;
      open.pop_back();
      styles.pop_back();
      targets.pop_back();
      continue;
    }
    int style = styles.empty() ? 0 : styles.back();
    std::string target = targets.empty() ? "" : targets.back();
    auto start_leaf = [&](const char *kind, int64_t level) {
      out.push_back(Projected{head(kind, level, quote, items, pending_kind, pending_number)});
      pending_kind = 0;
      pending_number = 0;
      leaf = &out.back();
    };
    if (name == "block_quote") quote++;
    else if (name == "list") lists.push_back({attribute(tag, "type") == "ordered" ? 2 : 1, std::atoll(attribute(tag, "start").c_str())});
    else if (name == "item") {
      items++;
      pending_kind = lists.back().kind;
      pending_number = pending_kind == 2 ? lists.back().next++ : 0;
    } else if (name == "paragraph") start_leaf("paragraph", 0);
    else if (name == "heading") start_leaf("heading", std::atoll(attribute(tag, "level").c_str()));
    else if (name == "code_block") {
      start_leaf("code", 0);
      std::string info = attribute(tag, "info");
      leaf->head += " " + info.substr(0, info.find_first_of(" \t{"));
    } else if (name == "thematic_break") start_leaf("rule", 0);
    else if (name == "emph") style |= markdown::Italic;
    else if (name == "strong") style |= markdown::Bold;
    else if (name == "code") style |= markdown::Code;
    else if (name == "link" || name == "image") {
      style |= markdown::Link;
      target = attribute(tag, "destination");
    } else if (name == "softbreak" && leaf) add_run(leaf->runs, " ", style, target);
    else if (name == "linebreak" && leaf) add_run(leaf->runs, "\n", style, target);
    if (name == "thematic_break") leaf = nullptr;
    if (empty) continue;
    open.push_back(name);
    styles.push_back(style);
    targets.push_back(target);
  }
  return out;
}

const char *AGREEING[] = {
    "# Title #\n\n## b ##\n###### six",
    "Foo\n===\n\nBar\n---",
    "Foo\n- - -\n\n***\n___",
    "```sh {.numberLines}\necho a\n  b\n```",
    "~~~\ncode\n~~~~\n\n    indented\n\n    more",
    "> a\nb\n\n> # h\n> > c",
    "- a\n- b\n\n- c",
    "1. a\n1. b\n1. c",
    "3) a\n7) b",
    "- a\n* b\n+ c",
    "text\n2. item",
    "text\n1. item",
    "- a\n  - b\n    - c\n- d",
    "1. x\n\n   para\n\n2. y",
    "- - a",
    "**a** ***b*** *c **d** e*",
    "*a** **a* foo_bar_baz foo*bar*baz",
    "*foo**bar**baz* **foo*bar*baz**",
    "`` a`b `` `  ` `a\nb` *a `*` b*",
    "a  \nb\\\nc\nd",
    "\\*a* \\a &copy; &#169; &#xA9; &#xD800; &bogus;",
    "<abc:def> <me@host.org>",
    "[a](b) [a](<b c>) [a](b \"t\") [**a**](b)",
    "[a][x] [x][] [x] [X]\n\n[x]: /x",
    "![p](q)",
    "  ```\n    a\n b\n  ```",
    "- a\n\n  b\n- c",
};

// Where the parser departs from CommonMark on purpose, each with the rule that explains it; the
// results must differ, so that a row cannot hide a case that agrees.
struct Departure {
  const char *source;
  const char *rule;
};
const Departure DEPARTURES[] = {
    {"&COPY; &eacute;", "only 14 named references are known"},
    {"<div>\n*a*\n</div>", "no HTML blocks: the tags are dropped and the lines are a paragraph"},
    {"> ```\n> x\ny", "a lazy line continues any content of a quote, a code block too"},
    {"[a]:\n/u\n\n[a]", "a definition fits on one line"},
    {"[a [b](c) d](e)", "links nest inside link text and the outer destination wins"},
};

std::string show_cmark(const std::string &source) {
  project_test::Program_Run run = project_test::run_program({"cmark", "-t", "xml"}, "/", {"PATH=/usr/bin:/bin"}, source);
  EXPECT_EQ(run.status, 0) << "cmark did not run";
  return show(project_cmark(run.out));
}

TEST(Markdown_Cmark, DepartsOnlyWhereTheRulesSay) {
  for (const Departure &d : DEPARTURES) EXPECT_NE(show(project_orvex(d.source)), show_cmark(d.source)) << d.rule;
}

TEST(Markdown_Cmark, AgreesOnTheProjection) {
  for (const char *source : AGREEING) {
    project_test::Program_Run run = project_test::run_program({"cmark", "-t", "xml"}, "/", {"PATH=/usr/bin:/bin"}, source);
    ASSERT_EQ(run.status, 0) << "cmark did not run";
    EXPECT_EQ(show(project_orvex(source)), show(project_cmark(run.out))) << "source:\n" << source;
  }
}

}
