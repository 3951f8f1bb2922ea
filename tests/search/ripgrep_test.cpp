// Per-file match counts of project searches against ripgrep over the same file list: a generated
// tree and copies of the repository's third_party/ and of a sample of node_modules/ (outside any git
// repository), with a private HOME so that no user's ignore files take part.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "project_fixture.h"
#include "ripgrep.h"
#include "text/encoding.h"

namespace {

using search_test::Temp_Folder;

std::string run_in(const std::string &cwd, const std::string &home, std::vector<std::string> args) {
  return search_test::run_program(cwd, home, std::move(args)).out;
}

struct Query {
  const char *pattern;
  search::Search_Options options;
};

const Query QUERIES[] = {
    {"needle", {false, true, false}},          {"the", {false, true, false}},
    {"Return", {false, false, false}},         {"include", {false, true, true}},
    {"ERROR", {false, false, true}},           {"foo|bar", {true, true, false}},
    {"\\w+_\\d+", {true, true, false}},        {"\\d{3,}", {true, true, false}},
    {"[A-Z][a-z]+Error", {true, true, false}}, {"^#include", {true, true, false}},
    {"return;$", {true, true, false}},         {"(?:if|while) \\(", {true, true, false}},
    {"[^\\x00-\\x7f]+", {true, true, false}},  {"function\\s+\\w+", {true, true, false}},
};

std::vector<std::string> rg_args(const Query &q) { return search_test::rg_count_args(q.pattern, q.options); }

// Why a file may be counted differently from ripgrep: one of this engine's own decisions, checked
// where it can be, or empty when none explains it.
std::string decision_for(const Query &q, const std::string &path, int64_t have, const std::string &home) {
  const std::string bytes = test_support::read_all(path);
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos && zero >= size_t(search::BINARY_TEST_BYTES))
    return "a zero byte after 8 KiB does not make a file binary";
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return "a byte-order mark stays out of the text";
  const bool non_ascii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) >= 0x80; });
  const std::string_view p = q.pattern;
  if (q.options.regex && (p.find("\\w") != p.npos || p.find("\\d") != p.npos)) {
    // Expressions take \w and \d as ASCII classes: ripgrep agrees once its classes are ASCII too.
    std::vector<std::string> args = rg_args(q);
    args.insert(args.begin() + 1, "--no-unicode");
    args.push_back(path);
    const std::string out = run_in("", home, args);
    const int64_t ascii = out.empty() ? 0 : std::stoll(out);
    return ascii == have ? "the word class (\\w and \\d of expressions are ASCII)" : "";
  }
  if (non_ascii && q.options.whole_word)
    return "the word class (letters, digits and _ bound a whole word)";
  if (non_ascii && !q.options.case_sensitive)
    return "ASCII-only folding of literals";
  return "";
}

void compare_with_ripgrep(const std::string &root) {
  Temp_Folder home;
  const std::vector<std::string> list_args = search_test::rg_files_args();
  std::vector<std::string> paths;
  {
    std::istringstream listed(run_in(root, home.path.string(), list_args));
    for (std::string line; std::getline(listed, line);) paths.push_back(root + "/" + line);
  }
  ASSERT_GT(paths.size(), 10u) << "rg --files listed almost nothing; is ripgrep installed?";
  search::Search_Pool *pool = search::pool_create();
  std::map<std::string, int> named;
  for (const Query &q : QUERIES) {
    SCOPED_TRACE(std::string("query ") + q.pattern);
    std::map<std::string, int64_t> expected;
    {
      std::istringstream counted(run_in(root, home.path.string(), rg_args(q)));
      for (std::string line; std::getline(counted, line);) {
        const size_t colon = line.rfind(':');
        ASSERT_NE(colon, std::string::npos) << line;
        expected[root + "/" + line.substr(0, colon)] = std::stoll(line.substr(colon + 1));
      }
    }
    search::Search_Start start;
    start.query = search_test::query_of(q.pattern, q.options);
    start.paths = paths;
    start.limit = 0;
    search_test::Outcome out = search_test::run_search(pool, std::move(start));
    std::map<std::string, int64_t> got;
    for (const search::File_Result &r : out.results) got[std::string(r.path)] = int64_t(r.matches.size());
    EXPECT_EQ(out.poll.failed, 0);
    std::set<std::string> files;
    for (auto &[path, n] : expected) files.insert(path);
    for (auto &[path, n] : got) files.insert(path);
    int differing = 0;
    for (const std::string &path : files) {
      const int64_t want = expected.count(path) ? expected[path] : 0, have = got.count(path) ? got[path] : 0;
      if (want == have)
        continue;
      const std::string why = decision_for(q, path, have, home.path.string());
      if (why.empty()) {
        if (++differing <= 10)
          ADD_FAILURE() << path << ": " << have << " matches, ripgrep counts " << want;
      } else {
        ++named[why];
        std::printf("%s: %s: %lld matches, ripgrep %lld (%s)\n", q.pattern, path.c_str(), (long long)have,
                    (long long)want, why.c_str());
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(expected.empty() && got.empty()) << "no file matches; the query tests nothing here";
  }
  search::pool_destroy(pool);
  for (auto &[why, n] : named) std::printf("%d files differ by a decision: %s\n", n, why.c_str());
}

// A tree with the cases that matter: hidden and ignored files, CRLF and mark files, a zero byte
// before and after 8 KiB, multi-byte text and files large enough to be split or mapped.
TEST(Ripgrep, Generated_Tree) {
  Temp_Folder dir;
  std::mt19937 rng(54);
  const char *words[] = {"the ",
                         "needle ",
                         "Needle ",
                         "NEEDLE_42 ",
                         "foo ",
                         "bar ",
                         "include ",
                         "#include ",
                         "return; ",
                         "return;",
                         "Return ",
                         "if (",
                         "while (",
                         "TypeError ",
                         "error_7 ",
                         "x_123 ",
                         "12345 ",
                         "caf\xC3\xA9 ",
                         "\xC3\xA9l\xC3\xA8ve ",
                         "na\xC3\xAFve_1 ",
                         "\xE2\x82\xAC",
                         "function  go",
                         "needles ",
                         "ERROR ",
                         "error, "};
  auto random_text = [&](size_t size, const char *line_end) {
    std::string t;
    while (t.size() < size) {
      t += words[rng() % std::size(words)];
      if (rng() % 7 == 0)
        t += line_end;
    }
    return t;
  };
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "src" + std::to_string(i % 17) + (i % 5 == 0 ? "/.hidden" : "");
    dir.write(folder + "/file" + std::to_string(i) + ".txt", random_text(200 + rng() % 20000, i % 3 ? "\n" : "\r\n"));
  }
  dir.write(".gitignore", "ignored/\n");
  dir.write("ignored/skipped.txt", "needle the foo\n");
  dir.write(".git/config", "needle\n");
  dir.write("mark.txt", "\xEF\xBB\xBF#include needle\n");
  // Files with a UTF-16 mark, which ripgrep searches in their UTF-8 decoding.
  for (text::Encoding e : {text::Encoding::UTF16_LE, text::Encoding::UTF16_BE}) {
    const std::string utf8 = random_text(6000 + rng() % 6000, e == text::Encoding::UTF16_LE ? "\n" : "\r\n");
    std::string bytes(size_t(text::encoded_capacity(int64_t(utf8.size()), e)), '\0');
    bytes.resize(size_t(text::encode_into(utf8, e, bytes.data())));
    dir.write(e == text::Encoding::UTF16_LE ? "utf16le.txt" : "utf16be.txt",
              std::string(text::byte_order_mark(e)) + bytes);
  }
  dir.write("zero-early.bin", std::string("needle\0", 7) + random_text(3000, "\n"));
  std::string late = random_text(30000, "\n");
  late[20000] = '\0';
  dir.write("zero-late.bin", late);
  dir.write("chunked.txt", random_text(size_t(9) << 20, "\n"));
  dir.write("mapped.txt", random_text(size_t(18) << 20, "\n"));
  dir.write("one-line.txt", random_text(size_t(5) << 20, ""));
  compare_with_ripgrep(dir.path.string());
}

// Copies of the repository's trees (made by `make bootstrap`) outside any git repository, made of
// hard links where the file system allows: the files are only read. With `one_in` above 1, a
// sample: the folders all there, every link and ignore file, and of the other files those whose
// path hashes to 0 modulo `one_in` (the same files on every run and machine).
void compare_on_copy(const char *name, uint64_t one_in = 1) {
  namespace fs = std::filesystem;
  const fs::path source = std::string(ORVEX_SOURCE_DIR) + "/" + name;
  if (!fs::exists(source))
    GTEST_SKIP() << source << " is missing; run make bootstrap";
  Temp_Folder dir;
  const fs::path copy = dir / name;
  const auto kept = [&](const fs::path &relative) {
    const std::string leaf = relative.filename().string();
    if (one_in <= 1 || (leaf.front() == '.' && leaf.find("ignore") != std::string::npos))
      return true;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : relative.generic_string()) h = (h ^ c) * 1099511628211ull;
    return h % one_in == 0;
  };
  fs::create_directories(copy);
  int64_t files = 0, bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(source, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(source), to = copy / relative;
    const fs::file_status st = it->symlink_status();
    if (fs::is_directory(st)) {
      fs::create_directories(to);
    } else if (fs::is_symlink(st)) {
      fs::copy_symlink(it->path(), to);
    } else if (fs::is_regular_file(st) && kept(relative)) {
      std::error_code linked;
      fs::create_hard_link(it->path(), to, linked);
      if (linked)
        fs::copy_file(it->path(), to);
      files++;
      bytes += int64_t(it->file_size());
    }
  }
  ASSERT_FALSE(ec) << ec.message();
  std::printf("%s: %lld files, %lld bytes\n", name, (long long)files, (long long)bytes);
  compare_with_ripgrep(copy.string());
}

TEST(Ripgrep, Third_Party) { compare_on_copy("third_party"); }
// The installed packages: minified and generated sources, parser tables of tens of megabytes,
// shared libraries and WebAssembly, Unicode data, nested packages with their own ignore files and
// links, 28,000 files in 2.2 GB. An eighth of the files keeps every kind of them at a twentieth of
// the time; under a sanitizer the other cases reach the same engine.
TEST(Ripgrep, Node_Modules) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "too large for an instrumented build";
#endif
  compare_on_copy("node_modules", 8);
}

}
