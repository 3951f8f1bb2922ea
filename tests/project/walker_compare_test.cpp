// ".ignore" files against ripgrep (`rg --files --hidden`) and fd (`fdfind -H -tf`), which, like the
// project, rank ".ignore" above every ".gitignore" and deeper files above shallower ones. git does
// not read ".ignore", so it is not the reference here. Their listings leave out paths with a hidden
// name, which the project never shows; the rest must be exactly the files the rules keep.
#include "random_tree.h"
#include "run_program.h"
#include "scan_model.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using test_support::Temp_Dir;

// Pattern syntax both walkers read the way git does: no POSIX classes, and names without the bytes
// that need escaping or trailing blanks. Names never end in '.': neither walker (ripgrep 13, fd 8.6)
// lets any pattern match such a name, where git does.
const char *const WALK_ATOMS[] = {"a", "b", "x", "1", "-", " ", "#", "!", "\xC3\xA9", "ab", "log", "."};

struct Walk_Gen : project_test::Seeded, project_test::Random_Tree {
  explicit Walk_Gen(unsigned seed) : Seeded(seed) {}

  std::string name() {
    for (;;) {
      std::string n;
      for (size_t i = 0, atoms = 1 + pick(3); i < atoms; i++) n += WALK_ATOMS[pick(std::size(WALK_ATOMS))];
      if (n[0] != '.' && n.back() != '.' && n.back() != ' ' && n[0] != ' ')
        return n;
    }
  }
  // Cut where a character starts: the walkers read patterns as UTF-8 text.
  static std::string half(const std::string &n, bool first) {
    size_t at = n.size() / 2;
    while (at > 0 && (static_cast<unsigned char>(n[at]) & 0xC0) == 0x80) at--;
    return first ? n.substr(0, at) : n.substr(at);
  }
  std::string literal(const std::string &n) { return (n[0] == '!' || n[0] == '#') ? "\\" + n : n; }
  std::string any_name() { return !names.empty() && chance(80) ? names[pick(names.size())] : name(); }
  std::string below(const std::string &folder) {
    std::vector<std::string> under = Random_Tree::below(*this, folder);
    return under.empty() ? literal(any_name()) : literal(under[pick(under.size())]);
  }
  std::string wild(std::string n) {
    for (char &c : n)
      if (c != ' ' && c != '#' && c != '!' && (unsigned char)c < 0x80 && chance(20))
        c = '?';
    if (chance(30))
      n = half(n, true) + "*";
    return literal(n);
  }
  std::string pattern(const std::string &folder) {
    std::string n = any_name();
    std::string p;
    switch (pick(10)) {
    case 0:
    case 1: p = literal(n); break;
    case 2: p = "*" + half(n, false); break;
    case 3: p = literal(n) + "/"; break;
    case 4: p = "/" + n; break;
    case 5: p = below(folder); break;
    case 6: p = "**/" + n; break;
    case 7: p = below(folder) + "/**"; break;
    case 8: p = wild(n); break;
    default: p = any_name() + "/**/" + n; break;
    }
    if (p[0] == '\\' && chance(50))
      p = p.substr(1) + "x";  // a plain '#' comment or '!' negation now and then
    return chance(30) ? "!" + p : p;
  }
  std::string file(const std::string &folder) {
    std::string text;
    for (size_t i = 0, n = 1 + pick(5); i < n; i++) text += pattern(folder) + "\n";
    return text;
  }
};

bool hidden_component(const std::string &path) { return path[0] == '.' || path.find("/.") != std::string::npos; }

void walk_seed(unsigned seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  Temp_Dir tmp;
  std::string root = std::filesystem::canonical(tmp.path).string();
  std::string top = root + "/top", home = root + "/home", xdg = root + "/xdg";
  for (const std::string &d : {top, home, xdg}) std::filesystem::create_directories(d);
  std::vector<std::string> env = project_test::reference_env(home, xdg);
  ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, top, env).status, 0);
  Walk_Gen g(seed);
  project_test::grow_tree(g, g, tmp, "top", 3 + g.pick(8), 10 + g.pick(25), 8, [&] { return g.name(); });
  std::vector<std::string> with_rules = {""};
  for (const std::string &d : g.folders)
    if (g.chance(50))
      with_rules.push_back(d);
  for (const std::string &d : with_rules) {
    std::string at = d.empty() ? "top/" : "top/" + d + "/";
    if (g.chance(70))
      tmp.write(at + ".ignore", g.file(d));
    if (g.chance(70))
      tmp.write(at + ".gitignore", g.file(d));
  }

  project_test::Scan_Result scan = project_test::scan_project(top, home, xdg);
  std::set<std::string> kept;
  for (auto &[path, ignored] : scan.ignored)
    if (!ignored && !scan.is_dir[path] && !hidden_component(path))
      kept.insert(path);
  struct Walker {
    const char *what;
    std::vector<std::string> args;
  } walkers[] = {
      {"rg", {"rg", "--files", "--hidden", "--null"}},
      {"fdfind", {"fdfind", "-H", "-tf", "-0"}},
  };
  for (const Walker &w : walkers) {
    project_test::Program_Run run = project_test::run_program(w.args, top, env);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << w.what << " did not run";
    std::set<std::string> listed = project_test::listed_paths(run.out, hidden_component);
    size_t shown = 0;
    for (const std::string &p : kept)
      if (!listed.count(p) && shown++ < 6)
        ADD_FAILURE() << w.what << " leaves out '" << p << "', which the rules keep";
    for (const std::string &p : listed)
      if (!kept.count(p) && shown++ < 6)
        ADD_FAILURE() << w.what << " lists '" << p << "', which the rules ignore";
  }
}

TEST(WalkerCompare, IgnoreFilesRankLikeRipgrepAndFd) {
  for (unsigned seed = 1; seed <= 100; seed++) walk_seed(seed);
}

}
