// File URIs both ways, and random byte paths against python3's pathlib.
#include "lsp/uri.h"
#include "lsp_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The functions under test take their memory resource by reference, while new_delete_resource()
// returns a pointer to a static object, so the dereference is valid for the whole run.
std::pmr::memory_resource &heap() { return *std::pmr::new_delete_resource(); }

TEST(Uri, FromPath) {
  struct Case {
    const char *what, *path, *uri;
  } cases[] = {
      {"blank and ü escaped", "/tmp/a b/\xC3\xBC.c", "file:///tmp/a%20b/%C3%BC.c"},
      {"empty path is the root", "", "file:///"},
      {"relative path put under the root", "x", "file:///x"},
      {"unreserved bytes kept", "/A-z_0.9~/", "file:///A-z_0.9~/"},
      {"reserved and control bytes escaped", "/%:#?+\x01", "file:///%25%3A%23%3F%2B%01"},
  };
  for (const Case &c : cases) EXPECT_EQ(lsp::path_to_uri(c.path, heap()), c.uri) << c.what;
}

TEST(Uri, ToPath) {
  struct Case {
    const char *what, *uri;
    // std::nullopt marks a URI that must be refused, as opposed to one that yields a path.
    std::optional<std::string> path;
  } cases[] = {
      {"plain", "file:///a", "/a"},
      {"scheme in capitals", "FILE:///a", "/a"},
      {"authority localhost", "file://localhost/a", "/a"},
      {"authority localhost in any case", "file://LocalHost/a", "/a"},
      {"localhost folded with the long s", "file://localho\xC5\xBFt/a", "/a"},
      {"query and fragment dropped", "file:///a%20b?x#y", "/a b"},
      {"fragment alone dropped", "file:///a#b?c", "/a"},
      {"escapes in either case", "file:///%c3%BC", "/\xC3\xBC"},
      {"encoded slash becomes a slash", "file:///a%2Fb", "/a/b"},
      {"plus stays", "file:///a+b", "/a+b"},
      {"authority server", "file://server/a", std::nullopt},
      {"other scheme", "http:///a", std::nullopt},
      {"shorter than the scheme", "file:/", std::nullopt},
      {"no path slash", "file://localhost", std::nullopt},
      {"escape cut at the end", "file:///a%2", std::nullopt},
      {"escape cut to nothing", "file:///a%", std::nullopt},
      {"not hexadecimal", "file:///a%zz", std::nullopt},
      {"escaped NUL", "file:///a%00b", std::nullopt},
  };
  EXPECT_FALSE(lsp::uri_to_path(std::string_view("file:///a\0b", 10), heap())) << "a NUL byte as it stands";
  for (const Case &c : cases) {
    std::optional<std::pmr::string> got = lsp::uri_to_path(c.uri, heap());
    // ASSERT ends the test when one side has a value and the other has none, so past this point
    // testing got alone is enough to dereference both.
    ASSERT_EQ(got.has_value(), c.path.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(std::string(*got), *c.path) << c.what;
    }
  }
}

// Random absolute byte paths (no NUL: no path holds one) give python3's PurePosixPath.as_uri(),
// and the URI gives the path back.
TEST(Uri, RandomPathsAsPythonWritesThem) {
  // The fixed seed, and % in place of a library distribution, give the same paths on every run, so
  // a failing index can be reproduced.
  std::mt19937_64 rng(7302);
  test_support::Temp_Dir dir;
  std::vector<std::string> paths;
  std::string listing;
  for (int round = 0; round < 400; round++) {
    std::string p = "/";
    for (int k = int(rng() % 24); k > 0; k--) {
      // About two draws in three give a byte from 1 to 255; the others pick from eight characters
      // that matter to paths and escapes, so repeated slashes, dot parts and literal percent signs
      // turn up often.
      unsigned char b = rng() % 3 ? (unsigned char)(1 + rng() % 255) : (unsigned char)"a/.-_~ %"[rng() % 8];
      p += char(b);
    }
    paths.push_back(p);
    // Hex keeps each path on one line even when it holds a newline or bytes that are not UTF-8.
    listing += lsp_test::hex(p);
    listing += '\n';
  }
  std::string file = dir.write("paths.txt", listing);
  // pathlib quotes the bytes of the path (os.fsencode) as URI escapes; it also folds repeated
  // slashes and drops "." parts and a trailing slash, so each line names the path it quoted.
  std::string lines = lsp_test::python(
      "import os,pathlib,sys\nfor l in open(sys.argv[1]):\n"
      "  p = pathlib.PurePosixPath(os.fsdecode(bytes.fromhex(l.strip())))\n"
      "  print(os.fsencode(str(p)).hex(), p.as_uri())",
      file);
  // Each output line is the path in hex, one blank, then its URI; at stands on the start of the
  // line being read.
  size_t at = 0;
  for (size_t i = 0; i < paths.size(); i++) {
    size_t blank = lines.find(' ', at), nl = lines.find('\n', at);
    // A missing blank gives npos, which is not below nl, and a blank found on a later line lies
    // beyond nl, so short or garbled output stops here before the substr calls.
    ASSERT_TRUE(blank < nl && nl != std::string::npos) << "python3 gave " << lines.substr(0, 300);
    std::string path;
    // Two hex digits make one byte: "2f" is read as 47, a slash.
    for (size_t h = at; h + 1 < blank; h += 2) path += char(std::stoi(lines.substr(h, 2), nullptr, 16));
    std::string want = lines.substr(blank + 1, nl - blank - 1);
    at = nl + 1;
    std::pmr::string uri = lsp::path_to_uri(path, heap());
    EXPECT_EQ(std::string(uri), want) << i;
    std::optional<std::pmr::string> back = lsp::uri_to_path(uri, heap());
    ASSERT_TRUE(back) << uri;
    EXPECT_EQ(std::string(*back), path);
    // The unfolded path goes through as well, so a path such as "/a//b/." must keep its double
    // slash and its dot, which the comparison with pathlib cannot show.
    back = lsp::uri_to_path(lsp::path_to_uri(paths[i], heap()), heap());
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(*back), paths[i]) << "the path as given comes back too";
  }
}

}
