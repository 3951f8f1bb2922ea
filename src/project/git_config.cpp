/*
 * Parses git configuration text line by line and keeps two values from its core section.
 * parse_git_config tracks which section it is in and passes core lines to config_key, which cleans
 * the value through config_value. A field is written only when its key turns up, so settings from
 * several files can be layered in one Git_Config.
 */
#include "project/git_config.h"

#include "base/ascii.h"
#include "project/ignore_list.h"
#include "project/rule_file.h"

namespace project {

namespace {

std::string config_value(std::string_view raw) {
  std::string out;
  // Quote marks toggle this and are dropped: "a;b" ; note gives a;b, as the first semicolon is
  // quoted and the second starts a comment.
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ';' || c == '#')) {
      break;
    } else if (c == '\\' && i + 1 < raw.size()) {
      char next = raw[++i];
      out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      out += c;
    }
  }
  while (!out.empty() && base::is_ascii_space(out.back())) out.pop_back();
  return out;
}

bool config_true(std::string_view v) {
  return path_eq(v, "true", true) || path_eq(v, "yes", true) || path_eq(v, "on", true) || v == "1";
}

void config_key(Git_Config &config, std::string_view line) {
  size_t eq = line.find('=');
  std::string_view key = base::trim_ascii_space(line.substr(0, eq));
  // A key without '=' counts as true for ignorecase.
  bool implicit = eq == std::string_view::npos;
  std::string value = implicit ? std::string() : config_value(base::trim_ascii_space(line.substr(eq + 1)));
  if (path_eq(key, "excludesfile", true))
    config.excludes_file = value;
  else if (path_eq(key, "ignorecase", true))
    config.ignore_case = implicit || config_true(value);
}

}

void parse_git_config(Git_Config &config, std::string_view text) {
  bool in_core = false;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = base::trim_ascii_space(text.substr(0, lf));
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // For "[core]" close is 5, so 4 bytes from offset 1 give the name.
      std::string_view name =
          base::trim_ascii_space(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      in_core = path_eq(name, "core", true);
      if (close == std::string_view::npos)
        continue;
      // A key may follow its header on one line, as in "[core] ignorecase = true".
      line = base::trim_ascii_space(line.substr(close + 1));
      if (line.empty())
        continue;
    }
    if (in_core)
      config_key(config, line);
  }
}

void read_git_config(Git_Config &config, std::string_view path, bool follow_links) {
  std::string text;
  if (read_rule_file(path, follow_links ? Links::Follow : Links::Refuse, text))
    parse_git_config(config, text);
}

}
