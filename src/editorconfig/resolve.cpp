#include "editorconfig/resolve.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/paths.h"
#include "base/read_file.h"
#include "config/schema.h"
#include "editorconfig/glob.h"
#include "editorconfig/parse.h"

namespace editorconfig {

namespace {

// Absolute, with "." and ".." and repeated slashes removed; empty when no absolute form exists.
std::string clean_absolute(std::string_view path) {
  std::string joined;
  if (path.empty() || path[0] != '/') {
    char *cwd = getcwd(nullptr, 0);
    if (!cwd)
      return {};
    joined = cwd;
    free(cwd);
    if (joined.empty() || joined[0] != '/')
      return {};
    joined += '/';
  }
  joined += path;
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::string_view part = base::take_element(rest);
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string file_in(const std::string &folder) { return folder == "/" ? "/.editorconfig" : folder + "/.editorconfig"; }

enum class Read { Ok, Missing, Failed };

Read read_file(const std::string &name, std::string &out) {
  // Non-blocking so that a FIFO planted under that name cannot stall the resolver; only regular
  // files are read.
  int error = base::read_regular_file(name, size_t(MAX_FILE_BYTES), true, out);
  if (error)
    return error == ENOENT || error == ENOTDIR ? Read::Missing : Read::Failed;
  if (out.size() > size_t(MAX_FILE_BYTES)) {
    // Only whole lines below the cap count: a line cut there could read as another glob or value.
    size_t lf = std::string_view(out).substr(0, size_t(MAX_FILE_BYTES)).rfind('\n');
    out.resize(lf == std::string::npos ? 0 : lf + 1);
  }
  return Read::Ok;
}

template <typename Proc> void each_line(std::string_view text, Proc &&proc) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (!proc(text.substr(0, nl)))
      return;
    if (nl == std::string_view::npos)
      return;
    text.remove_prefix(nl + 1);
  }
}

// "root = true" counts only in the preamble, before the first section.
bool declares_root(std::string_view text) {
  bool root = false;
  each_line(text, [&](std::string_view raw) {
    std::optional<Line> line = parse_line(raw);
    if (!line)
      return true;
    if (line->section)
      return false;
    if (line->key != "root")
      return true;
    root = lower(line->value) == "true";
    return false;
  });
  return root;
}

std::optional<int64_t> whole_number(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || v > (INT64_MAX - (c - '0')) / 10)
      return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<bool> boolean(std::string_view s) {
  if (s == "true")
    return true;
  if (s == "false")
    return false;
  return std::nullopt;
}

// indent_size and tab_width come with any cloned repository: they are held to the bounds of
// "editor.tabSize" in a settings file (a width of millions of columns would make every tab a line
// of that many blanks to lay out and draw).
const config::Setting_Def &tab_size_row() {
  static const config::Setting_Def &row = config::SCHEMA[size_t(config::find_setting("editor.tabSize"))];
  return row;
}

std::optional<int64_t> width(std::string_view s) {
  std::optional<int64_t> v = whole_number(s);
  return v && config::in_bounds(double(*v), tab_size_row()) ? v : std::nullopt;
}

// Says once per file, key and value that a width was ignored; the files are read again at every
// resolve, and a file of many distinct values says no more than MAX_REPORTS things.
void report_ignored(std::string_view file, std::string_view key, std::string_view value) {
  constexpr size_t MAX_REPORTS = 256;
  static std::mutex mutex;
  static std::set<std::string, std::less<>> reported;
  std::string entry = std::string(file) + '\0' + std::string(key) + '\0' + std::string(value);
  {
    std::lock_guard lock(mutex);
    if (reported.size() >= MAX_REPORTS || !reported.insert(std::move(entry)).second)
      return;
  }
  const config::Setting_Def &row = tab_size_row();
  std::fprintf(stderr, "orvex: %.*s: \"%.*s = %.*s\" is ignored: expected an integer from %d to %d\n", int(file.size()),
               file.data(), int(key.size()), key.data(), int(value.size()), value.data(), int(row.min), int(row.max));
}

// A value that is not recognised leaves the property as it was; "unset" removes it. A width that
// is not one is reported.
void set_property(Properties &p, const std::string &key, std::string_view raw_value, std::string_view file) {
  std::string value = lower(raw_value);
  auto assign = [&](auto &field, auto parsed) {
    if (value == "unset")
      field.reset();
    else if (parsed)
      field = *parsed;
  };
  if (key == "indent_style") {
    std::optional<Indent_Style> v;
    if (value == "tab")
      v = Indent_Style::Tab;
    else if (value == "space")
      v = Indent_Style::Space;
    assign(p.indent_style, v);
  } else if (key == "indent_size") {
    std::optional<Indent_Size> v;
    if (value == "tab")
      v = Indent_Size{true, 0};
    else if (std::optional<int64_t> n = width(value))
      v = Indent_Size{false, *n};
    else if (value != "unset")
      report_ignored(file, key, raw_value);
    assign(p.indent_size, v);
  } else if (key == "tab_width") {
    std::optional<int64_t> v = width(value);
    if (!v && value != "unset")
      report_ignored(file, key, raw_value);
    assign(p.tab_width, v);
  } else if (key == "trim_trailing_whitespace") {
    assign(p.trim_trailing_whitespace, boolean(value));
  } else if (key == "insert_final_newline") {
    assign(p.insert_final_newline, boolean(value));
  }
}

void apply_file(Properties &p, std::string_view text, const std::string &folder, const std::string &path) {
  std::string file = file_in(folder);
  std::string_view relative = std::string_view(path).substr(folder == "/" ? 1 : folder.size() + 1);
  bool applies = false;
  each_line(text, [&](std::string_view raw) {
    std::optional<Line> line = parse_line(raw);
    if (!line)
      return true;
    if (line->section) {
      std::string_view glob = line->glob;
      if (glob.size() > MAX_GLOB_BYTES) {
        applies = false;
      } else if (glob.find('/') != std::string_view::npos) {
        if (glob[0] == '/')
          glob.remove_prefix(1);
        applies = match(glob, relative);
      } else {
        // As every reader of the format does: a glob without "/" applies in any folder below, and
        // its "**" crosses folders ([a**z.c] applies to a/z.c). Without "**" this is the same as
        // matching the file's name alone.
        applies = match("**/" + std::string(glob), relative);
      }
    } else if (applies) {
      set_property(p, line->key, line->value, file);
    }
    return true;
  });
}

}

Properties resolve(std::string_view document_path) {
  if (document_path.empty())
    return {};
  std::string path = clean_absolute(document_path);
  if (path.empty() || path == "/" || path[0] != '/')
    return {};

  // Innermost first; applied outermost first so that nearer files override farther ones.
  std::vector<std::pair<std::string, std::string>> files;  // folder, text
  std::string folder = path.substr(0, path.rfind('/'));
  if (folder.empty())
    folder = "/";
  for (;;) {
    std::string text;
    Read r = read_file(file_in(folder), text);
    if (r == Read::Failed)
      return {};
    bool root = false;
    if (r == Read::Ok) {
      root = declares_root(text);
      files.emplace_back(folder, std::move(text));
    }
    if (root || folder == "/")
      break;
    size_t slash = folder.rfind('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }

  Properties p;
  for (size_t k = files.size(); k-- > 0;) apply_file(p, files[k].second, files[k].first, path);

  if (p.indent_style == Indent_Style::Tab && !p.indent_size)
    p.indent_size = Indent_Size{true, 0};
  else if (p.indent_size && !p.indent_size->tab && !p.tab_width)
    p.tab_width = p.indent_size->columns;
  if (p.indent_size && p.indent_size->tab && p.tab_width)
    p.indent_size = Indent_Size{false, *p.tab_width};
  return p;
}

void apply_properties(const Properties &p, editor::Doc_Settings &settings) {
  if (p.indent_style)
    settings.insert_spaces = *p.indent_style == Indent_Style::Space;
  if (p.indent_size && !p.indent_size->tab)
    settings.tab_size = p.indent_size->columns;
  if (p.tab_width && !settings.insert_spaces)
    settings.tab_size = *p.tab_width;
  if (p.trim_trailing_whitespace)
    settings.trim_trailing_whitespace = *p.trim_trailing_whitespace;
  if (p.insert_final_newline)
    settings.insert_final_newline = *p.insert_final_newline;
}

}
