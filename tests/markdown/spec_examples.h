// The examples of a CommonMark-style reference text (spec.txt): each example's Markdown, its
// number counted from 1 over the whole file, and the section it sits in.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace markdown_spec {

struct Example {
  int number = 0;
  std::string section;
  std::string kind;  // the word after "example", such as "table"; empty for core examples
  std::string markdown;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<Example> examples(const std::string &text) {
  const std::string fence = "````````````````````````````````";
  std::vector<Example> out;
  std::string section;
  std::istringstream in(text);
  std::string line;
  enum { Prose, Markdown, Html } state = Prose;
  Example current;
  while (std::getline(in, line)) {
    if (state == Prose) {
      if (line.rfind(fence + " example", 0) == 0) {
        current =
            Example{int(out.size()) + 1, section, line.size() > fence.size() + 9 ? line.substr(fence.size() + 9) : ""};
        state = Markdown;
      } else if (line.rfind("## ", 0) == 0 || line.rfind("# ", 0) == 0) {
        section = line.substr(line.find(' ') + 1);
      }
    } else if (state == Markdown) {
      if (line == ".") {
        state = Html;
        continue;
      }
      // The reference text shows tabs as arrows.
      for (size_t at; (at = line.find("\u2192")) != std::string::npos;) line.replace(at, 3, "\t");
      current.markdown += line + "\n";
    } else if (line == fence) {
      out.push_back(current);
      state = Prose;
    }
  }
  return out;
}

}
