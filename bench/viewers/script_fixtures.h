// The files the viewer scripts open, for the benchmarks that time the same files: made once a run
// by `tools/viewer-fixtures NAME` ("image", "archive") under BUILD/bench-data/viewer-fixtures/NAME/
// with the Debian tools the bootstrap installs. Needs ORVEX_SOURCE_DIR and ORVEX_BUILD_DIR.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "../run_tool.h"

namespace bench {

struct Script_Fixtures {
  std::string dir;  // empty when they could not be made
  std::string why;  // then what tools/viewer-fixtures said (a tool missing, a tool failing)
};

inline const Script_Fixtures &script_fixtures(const std::string &name) {
  namespace fs = std::filesystem;
  static std::map<std::string, Script_Fixtures> made;
  if (auto it = made.find(name); it != made.end())
    return it->second;
  const fs::path dir = fs::path(ORVEX_BUILD_DIR) / "bench-data" / "viewer-fixtures" / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  // The tool writes into the current folder; the marker says it ran to its end.
  const std::string said = run_tool("sh",
                                    {"-c", "cd \"$2\" && \"$1\" \"$0\" 2>&1 && : > .made", name,
                                     std::string(ORVEX_SOURCE_DIR) + "/tools/viewer-fixtures"},
                                    dir.string());
  Script_Fixtures &f = made[name];
  if (fs::exists(dir / ".made")) {
    f.dir = dir.string();
  } else {
    f.why = "tools/viewer-fixtures " + name + " failed: " + (said.empty() ? std::string("no output") : said);
    while (!f.why.empty() && f.why.back() == '\n') f.why.pop_back();
  }
  return f;
}

}
