// The ignore rules over a generated kernel-sized tree (about 80,000 files in 5,000 folders, a few
// hundred ".gitignore" files), beside `git check-ignore --no-index --stdin` judging the same path
// list; and parsing a 100,000-line ".gitignore", beside git judging one path under that file.
// Both sides must name the same ignored paths, or the rows fail.
#include <benchmark/benchmark.h>

#include "project/ignore_list.h"
#include "project/rules.h"
#include "run_program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// `long_ignore_file` indexes this table with a literal 20, so the table must hold at least 20
// entries. Changing an entry or the order changes every generated name.
const char *const SYLLABLES[] = {"dr", "iv", "ne", "ts", "fs", "mm", "io", "us", "pc", "ar",
                                 "ch", "x8", "6_", "cr", "yp", "to", "so", "un", "de", "bl"};
const char *const EXTENSIONS[] = {".c", ".h", ".o", ".S", ".ko", ".cmd", ".mod.c", ".rst", ".yaml", ""};
// Order matters, since the last matching rule wins: "!.gitignore" has to follow ".*" to bring that
// file back. The backslash in "\#*#" keeps the line from being read as a comment.
const char *const TOP_RULES =
    ".*\n!.gitignore\n*.o\n*.o.*\n*.a\n*.s\n*.ko\n*.so\n*.so.dbg\n*.mod.c\n*.i\n*.lst\n*.symtypes\n"
    "*.order\n*.elf\n*.bin\n*.tar\n*.gz\n*.bz2\n*.lzma\n*.xz\n*.lz4\n*.lzo\n*.patch\n*.gcno\n"
    "modules.builtin\nModule.symvers\n*.dwo\n*.su\n*.c.[012]*.*\n/tags\n/TAGS\n/linux\n/vmlinux\n"
    "/vmlinux.32\n/vmlinux-gdb.py\n/vmlinuz\n/System.map\n/Module.markers\n/modules.builtin.modinfo\n"
    "/debian/\n/.tmp_versions/\n*.dtb\n*.dtbo\n*.dtb.S\n*.dt.yaml\n/Documentation/output/\n"
    "**/generated/\n[Bb]uild*/\n*~\n\\#*#\n*.orig\n*.rej\n*.tab.[ch]\n!*.tab.h.in\n";

// git runs with an empty private HOME: no user configuration or excludes file takes part.
std::vector<std::string> bench_env() {
  static project_test::Private_Home home("orvex-ignore-bench-home");
  return home.env();
}

// `folders`, `entries` and `has_gitignore` run in parallel by folder index, and index 0 is the top
// with an empty relative path. On disk there are only folders and ".gitignore" files: the other
// names exist just as text, which suffices because git gets its paths on stdin.
struct Kernel_Tree {
  std::filesystem::path top;
  std::vector<std::string> folders;               // relative to the top, parents before children
  std::vector<std::vector<std::string>> entries;  // per folder: its files' names
  std::vector<bool> has_gitignore;
  std::string paths;  // every path, NUL-separated, in listing order
  std::set<std::string> git_ignored;

  Kernel_Tree() {
    // The fixed seed gives the same tree on each run with the same standard library, so timings
    // stay comparable.
    std::mt19937 rng(7);
    // Gives 0 to n - 1. n must be at least 1, as n - 1 would wrap around for 0.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    auto word = [&] {
      std::string w;
      for (size_t i = 0, n = 2 + pick(3); i < n; i++) w += SYLLABLES[pick(std::size(SYLLABLES))];
      return w;
    };
    char made[] = "/tmp/orvex-ignore-bench-XXXXXX";
    top = mkdtemp(made);
    project_test::run_program({"git", "init", "-q"}, top.string(), bench_env());
    folders.push_back("");
    while (folders.size() < 5000) {
      // The first 39 folders go straight under the top; later ones pick any folder made so far. A
      // parent is thus already listed before its child, which `judge_all` relies on.
      const std::string &parent = folders[folders.size() < 40 ? 0 : pick(folders.size())];
      std::string path = parent.empty() ? word() : parent + "/" + word();
      // Allows at most eight path components and drops a name already taken; the loop then tries
      // another.
      if (std::count(path.begin(), path.end(), '/') > 7 || std::filesystem::exists(top / path))
        continue;
      // About one folder in fifty becomes a "generated" or "build" leaf, which the top rules
      // ignore, and later folders may land inside it. The middle folder is created on disk but
      // gets no entry in `folders`.
      if (pick(100) < 2)
        path += pick(2) ? "/generated" : "/build";
      std::filesystem::create_directories(top / path);
      folders.push_back(path);
    }
    entries.resize(folders.size());
    has_gitignore.resize(folders.size());
    // Counts accepted names only, so a duplicate, or a name a folder already has, costs another
    // try and not a file.
    for (size_t i = 0; i < 80000;) {
      size_t f = pick(folders.size());
      std::string name = word() + EXTENSIONS[pick(std::size(EXTENSIONS))];
      if (std::find(entries[f].begin(), entries[f].end(), name) != entries[f].end() ||
          std::filesystem::exists(top / folders[f] / name))
        continue;
      entries[f].push_back(std::move(name));
      i++;
    }
    std::ofstream(top / ".gitignore") << TOP_RULES;
    has_gitignore[0] = true;
    for (size_t n = 0; n < 300; n++) {
      // Skips index 0 so that the top rules are never overwritten. The same folder can come up
      // twice; the later text then replaces the earlier.
      size_t f = 1 + pick(folders.size() - 1);
      std::string text;
      for (size_t l = 0, lines = 1 + pick(8); l < lines; l++) {
        // Takes a name from the folder's own files where it has some, so that the rules have
        // something to match.
        std::string w = entries[f].empty() ? word() : entries[f][pick(entries[f].size())];
        switch (pick(6)) {
        case 0: text += "/" + w + "\n"; break;
        case 1: text += "!" + w + "\n"; break;
        // Keeps the second half of the name: "drivne.c" gives "*ne.c".
        case 2: text += "*" + w.substr(w.size() / 2) + "\n"; break;
        case 3: text += w.substr(0, 2) + "*\n"; break;
        case 4: text += "**/" + w + "\n"; break;
        default: text += w + "\n"; break;
        }
      }
      std::ofstream(top / folders[f] / ".gitignore") << text;
      has_gitignore[f] = true;
    }
    // Folders are listed without a trailing slash; git finds them on disk and so can apply
    // directory-only rules to them. The top itself is left out.
    for (size_t f = 0; f < folders.size(); f++) {
      for (const std::string &name : entries[f]) paths += (folders[f].empty() ? name : folders[f] + "/" + name) + '\0';
      if (f)
        paths += folders[f] + '\0';
    }
  }
  ~Kernel_Tree() {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
};

Kernel_Tree &tree() {
  static Kernel_Tree t;
  return t;
}

std::set<std::string> run_git(const std::filesystem::path &cwd, const std::string &input) {
  project_test::Program_Run run = project_test::run_program({"git", "check-ignore", "--no-index", "-z", "--stdin"},
                                                            cwd.string(), bench_env(), input);
  std::vector<std::string> named = project_test::nul_fields(run.out);
  return std::set<std::string>(named.begin(), named.end());
}

// What the scanner does: folders in order, each judged by its parent's chain, the inside of an
// ignored folder never judged; then every file of a listed folder by that folder's chain.
size_t judge_all(const project::Rules &rules, project::Chain &chain, std::set<std::string> *out) {
  const Kernel_Tree &t = tree();
  // The keys are views into `t.folders`, which stays unchanged once the tree is built.
  std::unordered_map<std::string_view, size_t> index;
  for (size_t f = 0; f < t.folders.size(); f++) index[t.folders[f]] = f;
  std::vector<char> hidden(t.folders.size());  // ignored, or inside an ignored folder
  size_t ignored = 0;
  std::string path;
  for (size_t f = 1; f < t.folders.size(); f++) {
    const std::string &folder = t.folders[f];
    size_t slash = folder.rfind('/');
    // A parent absent from the map yields 0, the top. This happens for the middle folder of
    // "x/generated", and the top rules ignore that leaf by its own name.
    size_t parent = slash == std::string::npos ? 0 : index[std::string_view(folder).substr(0, slash)];
    if (hidden[parent]) {
      hidden[f] = 1;
    } else {
      project::chain_build(rules, t.folders[parent], chain);
      // The third argument is where the last component starts: 5 for "drne/ivts". The final true
      // marks a directory.
      hidden[f] = project::chain_ignored(chain, folder, slash == std::string::npos ? 0 : slash + 1, true);
    }
    if (hidden[f]) {
      ignored++;
      if (out)
        out->insert(folder);
    }
  }
  for (size_t f = 0; f < t.folders.size(); f++) {
    const std::string &folder = t.folders[f];
    if (hidden[f]) {
      ignored += t.entries[f].size();
      if (out)
        for (const std::string &name : t.entries[f]) out->insert(folder.empty() ? name : folder + "/" + name);
      continue;
    }
    // One chain serves all files of the folder, so it is built once here and not per file.
    project::chain_build(rules, folder, chain);
    for (const std::string &name : t.entries[f]) {
      path.assign(folder);
      if (!path.empty())
        path += '/';
      size_t start = path.size();
      path += name;
      if (project::chain_ignored(chain, path, start, false)) {
        ignored++;
        if (out)
          out->insert(path);
      }
    }
  }
  return ignored;
}

project::Rules &loaded_rules() {
  static project::Rules rules;
  static bool loaded = false;
  if (!loaded) {
    const Kernel_Tree &t = tree();
    for (size_t f = 0; f < t.folders.size(); f++)
      if (t.has_gitignore[f])
        project::rules_refresh_dir(rules, t.folders[f], (t.top / t.folders[f]).string(), true, false, false);
    loaded = true;
  }
  return rules;
}

void chain_ignored_kernel_tree(benchmark::State &state) {
  project::Rules &rules = loaded_rules();
  project::Chain chain;
  std::set<std::string> mine;
  // Compares against git before any timing; a mismatch ends the row with an error.
  judge_all(rules, chain, &mine);
  if (mine != run_git(tree().top, tree().paths)) {
    state.SkipWithError("the ignored paths differ from git's");
    return;
  }
  size_t ignored = 0;
  // Passing null leaves out the path set, so its inserts are not part of the figure.
  for (auto _ : state) benchmark::DoNotOptimize(ignored = judge_all(rules, chain, nullptr));
  // Each path ends in one NUL, so this counts 80,000 files and 4,999 folders.
  state.counters["paths"] = double(std::count(tree().paths.begin(), tree().paths.end(), '\0'));
  state.counters["ignored"] = double(ignored);
}

void git_check_ignore_kernel_tree(benchmark::State &state) {
  std::set<std::string> named;
  for (auto _ : state) named = run_git(tree().top, tree().paths);
  state.counters["ignored"] = double(named.size());
}

// 100,000 lines of the kinds of rules real ignore files hold.
std::string long_ignore_file() {
  std::mt19937 rng(11);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string text;
  for (int i = 0; i < 100000; i++) {
    // The line number at the end keeps the names distinct.
    std::string w = std::string(SYLLABLES[pick(20)]) + SYLLABLES[pick(20)] + std::to_string(i);
    // Cases 6 and 7 both fall to the default, making a quarter of the lines plain names.
    switch (pick(8)) {
    case 0: text += "*." + w + "\n"; break;
    case 1: text += "/" + w + "/\n"; break;
    case 2: text += "!" + w + "\n"; break;
    case 3: text += "src/**/" + w + "\n"; break;
    case 4: text += "# " + w + "\n"; break;
    case 5: text += w + "[0-9]*\r\n"; break;
    default: text += w + "\n"; break;
    }
  }
  return text;
}

void parse_100k_lines(benchmark::State &state) {
  const std::string text = long_ignore_file();
  size_t rules = 0;
  for (auto _ : state) {
    // The list is built and destroyed within the iteration, so freeing it is timed too.
    project::Ignore_List list = project::ignore_list_parse(text, "", false);
    benchmark::DoNotOptimize(rules = list.rules.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["rules"] = double(rules);
}

// git reads, parses and matches the same file for one path; the process start is part of its figure.
void git_parse_100k_lines(benchmark::State &state) {
  std::filesystem::path dir = tree().top.parent_path() / "orvex-ignore-bench-long";
  std::filesystem::create_directories(dir);
  project_test::run_program({"git", "init", "-q"}, dir.string(), bench_env());
  std::ofstream(dir / ".gitignore") << long_ignore_file();
  // Shaped like the generated names, two syllables and a number; the NUL ends the path as -z
  // expects.
  std::string path = std::string("drdr5") + '\0';
  for (auto _ : state) benchmark::DoNotOptimize(run_git(dir, path));
  std::filesystem::remove_all(dir);
}

BENCHMARK(chain_ignored_kernel_tree)->Unit(benchmark::kMillisecond);
BENCHMARK(git_check_ignore_kernel_tree)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_100k_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(git_parse_100k_lines)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
