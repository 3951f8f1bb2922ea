// The ignore rules against `git check-ignore` on seeded random trees: names from a small alphabet
// with blanks, '#', '!', '[', '\', non-ASCII and invalid UTF-8; random ".gitignore" files at random
// depths with every pattern form (CR LF and byte-order marks mixed in), an "info/exclude", a user
// excludes file and core.ignoreCase both ways; the project opened at the top and at a subfolder; a
// nested repository compared with git run inside it.
#include "random_tree.h"
#include "run_program.h"
#include "scan_model.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using test_support::Temp_Dir;

const char *const NAME_ATOMS[] = {"a", "b", "A", "B",  "x", "1", ".",        "-",    " ",  "#",
                                  "!", "[", "]", "\\", "*", "?", "\xC3\xA9", "\xFF", "ab", "log"};

struct Tree_Gen : project_test::Seeded, project_test::Random_Tree {
  explicit Tree_Gen(unsigned seed) : Seeded(seed) {}

  std::string name() {
    for (;;) {
      std::string n;
      size_t atoms = 1 + pick(3);
      for (size_t i = 0; i < atoms; i++) n += NAME_ATOMS[pick(std::size(NAME_ATOMS))];
      if (n != "." && n != ".." && n != ".git" && n != ".gitignore" && n != ".ignore" &&
          n.find('/') == std::string::npos)
        return n;
    }
  }

  // The name written so that a pattern means it literally, or now and then as it is.
  std::string escaped(const std::string &n) {
    if (chance(15))
      return n;
    std::string out;
    for (size_t i = 0; i < n.size(); i++) {
      char c = n[i];
      bool special = c == '\\' || c == '*' || c == '?' || c == '[' || (i == 0 && (c == '!' || c == '#'));
      bool trailing_blank = c == ' ' && n.find_first_not_of(' ', i) == std::string::npos;
      if (special || trailing_blank)
        out += '\\';
      out += c;
    }
    return out;
  }

  // A wildcard form of a name: some bytes become '?', a class or a star.
  std::string wild(const std::string &n) {
    std::string out;
    for (unsigned char c : n) {
      int r = int(pick(100));
      if (r < 12)
        out += '?';
      else if (r < 18)
        out += '*';
      else if (r < 22)
        out += std::string("[") + char(c) + "b]";
      else if (r < 25)
        out += "[!a]";
      else if (r < 28)
        out += "[a-cA-C]";
      else if (r < 30)
        out += "[[:alpha:]]";
      else if (r < 31)
        out += "[[:digit:][:punct:]]";
      else if (r < 32)
        out += "[[:bogus:]]";
      else
        out += escaped(std::string(1, char(c)));
    }
    return out;
  }

  std::string any_name() { return !names.empty() && chance(80) ? names[pick(names.size())] : name(); }

  // A path below `folder` (relative to the top), as a pattern written in that folder's file.
  std::string below(const std::string &folder) {
    std::vector<std::string> under = Random_Tree::below(*this, folder);
    return under.empty() ? escaped(any_name()) : under[pick(under.size())];
  }

  std::string pattern(const std::string &folder) {
    std::string n = any_name();
    std::string p;
    switch (pick(14)) {
    case 0:
    case 1: p = escaped(n); break;
    case 2: p = "*" + escaped(n.substr(n.size() / 2)); break;
    case 3: p = escaped(n) + "/"; break;
    case 4: p = "/" + escaped(n); break;
    case 5: p = below(folder); break;
    case 6: p = "/" + below(folder) + (chance(30) ? "/" : ""); break;
    case 7: p = "**/" + escaped(n); break;
    case 8: p = below(folder) + "/**"; break;
    case 9: p = escaped(any_name()) + "/**/" + escaped(n); break;
    case 10: p = wild(n); break;
    case 11: p = wild(below(folder)); break;
    case 12: p = escaped(n) + (chance(50) ? "   " : "\\ "); break;
    default: p = std::string(pick(2) ? "*" : "**") + (chance(50) ? "/" : "") + wild(n); break;
    }
    if (chance(25))
      p = "!" + p;
    return p;
  }

  std::string ignore_file(const std::string &folder) {
    std::string text = chance(15) ? "\xEF\xBB\xBF" : "";
    size_t lines = 1 + pick(7);
    bool crlf = chance(30);
    for (size_t i = 0; i < lines; i++) {
      int r = int(pick(100));
      std::string line = r < 5 ? "# " + name() : r < 8 ? "" : r < 9 ? "!" : r < 10 ? "/" : pattern(folder);
      text += line + (crlf || chance(5) ? "\r\n" : "\n");
    }
    if (chance(20))
      text.pop_back();  // no line feed at the end
    return text;
  }
};

struct Compare_Fixture {
  Temp_Dir tmp;
  std::string root = std::filesystem::canonical(tmp.path).string();
  std::string top = root + "/top";
  std::string home = root + "/home";
  std::string xdg = root + "/xdg";
  std::vector<std::string> env = project_test::reference_env(home, xdg);

  Compare_Fixture() {
    std::filesystem::create_directories(top);
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(xdg);
  }
  void write(const std::string &path, const std::string &text) { tmp.write(path.substr(root.size() + 1), text); }
  // The paths git names as ignored, of those given (relative to `cwd`).
  std::set<std::string> git_ignored(const std::string &cwd, const std::vector<std::string> &paths) {
    std::string input;
    for (const std::string &p : paths) input += p + '\0';
    project_test::Program_Run run =
        project_test::run_program({"git", "check-ignore", "--no-index", "-z", "--stdin"}, cwd, env, input);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << "git check-ignore failed in " << cwd;
    std::vector<std::string> named = project_test::nul_fields(run.out);
    return std::set<std::string>(named.begin(), named.end());
  }
};

// Whether `path` or a folder above it, below `from` (exclusive), is in `ignored`.
bool under_ignored(const std::set<std::string> &ignored, const std::string &path, size_t from = 0) {
  for (size_t i = path.size();; i = path.rfind('/', i - 1)) {
    if (ignored.count(path.substr(0, i)))
      return true;
    if (i == std::string::npos || i == 0 || i <= from)
      return false;
  }
}

void compare_seed(unsigned seed, bool ignore_case) {
  SCOPED_TRACE("seed " + std::to_string(seed) + (ignore_case ? ", core.ignoreCase" : ""));
  Compare_Fixture f;
  Tree_Gen g(seed);
  auto git = [&](const std::string &cwd, std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    ASSERT_EQ(project_test::run_program(args, cwd, f.env).status, 0);
  };
  git(f.top, {"init", "-q"});
  project_test::grow_tree(g, g, f.tmp, "top", 4 + g.pick(10), 10 + g.pick(30), 4, [&] { return g.name(); });
  // One nested repository now and then, in a folder that holds no other folder of the list.
  std::string nested;
  if (g.chance(40)) {
    nested = g.folders[g.pick(g.folders.size())];
    git(f.top + "/" + nested, {"init", "-q"});
  }
  if (g.chance(80))
    f.write(f.top + "/.gitignore", g.ignore_file(""));
  for (const std::string &d : g.folders)
    if (g.chance(40)) {
      std::string folder_in_repo = !nested.empty() && (d == nested || d.rfind(nested + "/", 0) == 0)
                                       ? (d == nested ? "" : d.substr(nested.size() + 1))
                                       : d;
      f.write(f.top + "/" + d + "/.gitignore", g.ignore_file(folder_in_repo));
    }
  std::string exclude;
  for (size_t i = 0, n = g.pick(4); i < n; i++) exclude += g.pattern("") + "\n";
  f.write(f.top + "/.git/info/exclude", exclude);
  std::string global;
  for (size_t i = 0, n = g.pick(4); i < n; i++) global += g.pattern("") + "\n";
  f.write(f.home + "/excludes", global);
  // The user's file carries both settings, so git run in a nested repository sees them too.
  f.write(f.home + "/.gitconfig",
          "[core]\n\texcludesFile = ~/excludes\n\tignoreCase = " + std::string(ignore_case ? "true" : "false") + "\n");

  // git's verdicts: the outer repository for everything outside the nested one, the nested
  // repository's own git for everything inside it.
  std::vector<std::string> outer_paths, inner_paths;
  project_test::Scan_Result all = project_test::scan_project(f.top, f.home, f.xdg);
  for (auto &[path, ignored] : all.ignored) {
    if (!nested.empty() && path.rfind(nested + "/", 0) == 0)
      inner_paths.push_back(path.substr(nested.size() + 1));
    else
      outer_paths.push_back(path);
  }
  std::set<std::string> outer = f.git_ignored(f.top, outer_paths);
  std::set<std::string> inner =
      nested.empty() ? std::set<std::string>() : f.git_ignored(f.top + "/" + nested, inner_paths);
  auto git_says = [&](const std::string &path) {
    if (!nested.empty() && path.rfind(nested + "/", 0) == 0)
      return under_ignored(outer, nested) || under_ignored(inner, path.substr(nested.size() + 1));
    return under_ignored(outer, path);
  };
  size_t differ = 0;
  for (auto &[path, ignored] : all.ignored)
    if (ignored != git_says(path) && differ++ < 8)
      ADD_FAILURE() << "opened at the top: '" << path << "' ignored " << ignored << ", git says " << !ignored;

  // Opened at a folder git does not ignore, outside the nested repository.
  std::vector<std::string> subs;
  for (const std::string &d : g.folders)
    if (!git_says(d) && (nested.empty() || (d != nested && d.rfind(nested + "/", 0) != 0)))
      subs.push_back(d);
  if (subs.empty())
    return;
  std::string sub = subs[g.pick(subs.size())];
  project_test::Scan_Result part = project_test::scan_project(f.top + "/" + sub, f.home, f.xdg);
  for (auto &[path, ignored] : part.ignored) {
    std::string full = sub + "/" + path;
    if (ignored != git_says(full) && differ++ < 8)
      ADD_FAILURE() << "opened at '" << sub << "': '" << path << "' ignored " << ignored << ", git says " << !ignored;
  }
}

TEST(GitCompare, RandomTreesCaseSensitive) {
  for (unsigned seed = 1; seed <= 200; seed++) compare_seed(seed, false);
}

TEST(GitCompare, RandomTreesIgnoreCase) {
  for (unsigned seed = 1001; seed <= 1200; seed++) compare_seed(seed, true);
}

}
