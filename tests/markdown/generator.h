// A seeded generator of Markdown documents made only of constructs on which the parser follows
// CommonMark and, with `gfm`, GitHub's tables, task items and strikethrough: headings, paragraphs
// with soft and hard breaks, fenced and indented code, rules, quotes and lists nested, emphasis,
// code spans, links, images, autolinks, references and escapes. The same seed gives the same
// document.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace markdown_generator {

// No word is "x": cmark-gfm 0.29 marks a task item done when "[x]" appears anywhere in its text.
constexpr const char *WORDS[] = {"alpha", "beta", "gamma", "delta", "one", "two", "red",
                                 "blue",  "cat",  "dog",   "sun",   "xi",  "y2",  "zeta"};
constexpr int DEFINED = 3;  // labels ref0 .. ref2 are defined at the end of every document

class Generator {
 public:
  Generator(uint32_t seed, bool gfm) : rng_(seed), gfm_(gfm) {}

  std::string document() {
    std::vector<std::string> lines = blocks(0, 1 + pick(5));
    lines.push_back("");
    for (int d = 0; d < DEFINED; d++) lines.push_back("[ref" + std::to_string(d) + "]: /target" + std::to_string(d));
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return out;
  }

 private:
  int pick(int n) { return int(rng_() % uint32_t(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string word() { return WORDS[pick(int(std::size(WORDS)))]; }

  std::string token(int depth) {
    switch (pick(gfm_ ? 16 : 15)) {
    case 0: return "*" + word() + "*";
    case 1: return "**" + word() + "**";
    case 2: return "_" + word() + "_";
    case 3: return "__" + word() + "__";
    case 4: return depth < 2 ? "*" + word() + " " + token(depth + 1) + " " + word() + "*" : word();
    case 5: return depth < 2 ? "**" + word() + " " + token(depth + 1) + "**" : word();
    case 6: return "`" + word() + (chance(30) ? " * " + word() : "") + "`";
    case 7: return "[" + word() + (chance(30) ? " *" + word() + "*" : "") + "](/" + word() + ")";
    case 8: return "![" + word() + "](/" + word() + ".png)";
    case 9: return "<https://" + word() + ".example.org/" + word() + ">";
    case 10: return std::string(pick(2) ? "&amp;" : "&copy;");
    case 11: return "\\*";
    case 12: return "[" + word() + "][" + (pick(2) ? "Ref" : "ref") + std::to_string(pick(DEFINED)) + "]";
    case 13: return "[ref" + std::to_string(pick(DEFINED)) + "]";
    case 15: return "~~" + word() + "~~";
    default: return word();
    }
  }

  // Inline text of one or more lines; inner line ends are soft or (backslash) hard breaks.
  std::vector<std::string> text(int max_lines) {
    std::vector<std::string> lines(size_t(1 + pick(max_lines)));
    for (size_t i = 0; i < lines.size(); i++) {
      int tokens = 1 + pick(6);
      lines[i] = word();
      for (int t = 1; t < tokens; t++) lines[i] += " " + token(0);
      // With strikethrough on, cmark-gfm 0.29 pairs "*" runs that touch "~~" and other punctuation
      // on both sides against the rule of multiples of 3 (cmark does not): such a hard break comes
      // after a plain word.
      if (i + 1 < lines.size() && chance(20))
        lines[i] += (gfm_ ? " " + word() : "") + "\\";
    }
    return lines;
  }

  std::vector<std::string> code_lines() {
    std::vector<std::string> lines(size_t(1 + pick(3)));
    for (std::string &l : lines)
      l = word() + (chance(50) ? " *" + word() + "* [a](b)" : "") + (chance(30) ? "  x" : "");
    return lines;
  }

  // One block: the first of an item is no indented code, rule or table, and indented code follows
  // no list (it would continue the item).
  std::vector<std::string> block(int depth, bool first_in_item, bool after_list) {
    int choices = depth < 3 ? 12 : 8;
    for (;;) {
      int k = pick(choices);
      switch (k) {
      case 0:
      case 1: return text(3);
      case 2: {
        std::vector<std::string> t = text(1);
        t[0] = std::string(size_t(1 + pick(6)), '#') + " " + t[0];
        return t;
      }
      case 3: {
        std::vector<std::string> t = text(2);
        t.push_back(pick(2) ? "===" : "---");
        return t;
      }
      case 4: {
        std::string fence = pick(2) ? "```" : "~~~";
        std::vector<std::string> t{fence + (chance(60) ? word() : "")};
        for (const std::string &l : code_lines()) t.push_back(l);
        t.push_back(fence);
        return t;
      }
      case 5:
        if (first_in_item || after_list)
          continue;
        {
          std::vector<std::string> t;
          for (const std::string &l : code_lines()) t.push_back("    " + l);
          return t;
        }
      case 6:
        if (first_in_item)
          continue;
        return {pick(2) ? "***" : "___"};
      case 7:
        if (!gfm_ || first_in_item)
          continue;
        return table();
      case 8:
      case 9: return list(depth, first_in_item);
      default: {
        quotes_++;
        std::vector<std::string> inner = blocks(depth + 1, 1 + pick(2));
        quotes_--;
        for (std::string &l : inner) l = l.empty() ? ">" : "> " + l;
        return inner;
      }
      }
    }
  }

  std::vector<std::string> blocks(int depth, int count, bool in_item = false) {
    std::vector<std::string> out;
    bool after_list = false;
    for (int b = 0; b < count; b++) {
      if (b > 0)
        out.push_back("");
      std::vector<std::string> lines = block(depth, in_item && b == 0, after_list);
      after_list = !lines.empty() && is_list_line(lines[0]);
      out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
  }

  static bool is_list_line(const std::string &l) {
    return l.starts_with("- ") || l.starts_with("* ") || l.starts_with("+ ") ||
           (l.size() > 2 && l[0] >= '0' && l[0] <= '9' && (l[1] == '.' || l[1] == ')'));
  }

  std::vector<std::string> list(int depth, bool first_in_item) {
    bool ordered = pick(2);
    std::string marker = ordered ? std::string(1,
                                               "1"
                                               "3"[pick(2)]) +
                                       (pick(2) ? "." : ")")
                                 : std::string(1, "-*+"[pick(3)]);
    std::string indent(marker.size() + 1, ' ');
    std::vector<std::string> out;
    int items = 1 + pick(3);
    for (int i = 0; i < items; i++) {
      if (i > 0 && chance(30))
        out.push_back("");
      std::string task;
      std::vector<std::string> content;
      // cmark-gfm 0.29 reads no task marker inside a block quote, nor in a list that starts on the
      // marker line of an outer item, though GitHub Flavored Markdown does, as the parser does.
      if (gfm_ && !ordered && quotes_ == 0 && !first_in_item && chance(40)) {
        // A task item starts with a paragraph.
        task = pick(2) ? "[ ] " : "[x] ";
        content = text(2);
        if (chance(30)) {
          content.push_back("");
          for (const std::string &l : blocks(depth + 1, 1)) content.push_back(l);
        }
      } else {
        content = blocks(depth + 1, 1 + (chance(30) ? pick(2) : 0), true);
      }
      for (size_t l = 0; l < content.size(); l++) {
        if (l == 0)
          out.push_back(marker + " " + task + content[l]);
        else
          out.push_back(content[l].empty() ? "" : indent + content[l]);
      }
    }
    return out;
  }

  std::vector<std::string> table() {
    int columns = 1 + pick(3);
    std::string header = "|", delimiter = "|";
    for (int c = 0; c < columns; c++) {
      header += " " + word() + " |";
      static const char *ALIGNS[] = {"---", ":--", "--:", ":-:"};
      delimiter += std::string(" ") + ALIGNS[pick(4)] + " |";
    }
    std::vector<std::string> out{header, delimiter};
    for (int r = pick(3); r > 0; r--) {
      std::string row = "|";
      for (int c = 0; c < columns; c++) row += " " + word() + (chance(40) ? " " + token(1) : "") + " |";
      out.push_back(row);
    }
    return out;
  }

  std::mt19937 rng_;
  bool gfm_;
  int quotes_ = 0;  // block quotes around the block being made
};

}
