// A folder of 200,000 generated files (tests/fuzzy/fixture.h's names) with the names of the
// repository's third_party/ and node_modules/ files beside them, all empty (only names are ranked),
// made once under the build folder and kept for later runs. Its own repository, so the build
// folder being ignored by this one does not hide it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../fuzzy/fixture.h"

namespace quick_test {

// The folder's path, or an empty path when it could not be made.
inline std::filesystem::path large_folder(const std::string &build_dir, const std::string &source_dir) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(build_dir) / "quick-open-200k";
  std::error_code ec;
  if (fs::exists(root / ".made", ec))
    return root;
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  if (std::system(("git init -q '" + root.string() + "'").c_str()) != 0)
    return {};
  auto touch = [&](const std::string &rel) {
    const fs::path p = root / rel;
    std::error_code e;
    fs::create_directories(p.parent_path(), e);
    if (std::FILE *f = std::fopen(p.c_str(), "w"))
      std::fclose(f);
  };
  for (const std::string &p : fuzzy_test::make_paths(200'000, 11)) touch(p);
  for (const char *top : {"third_party", "node_modules"}) {
    const fs::path from = fs::path(source_dir) / top;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec))
        touch(std::string(top) + "/" + it->path().lexically_relative(from).string());
  }
  touch(".made");
  return root;
}

}
