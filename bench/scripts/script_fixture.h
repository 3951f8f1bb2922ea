// A fixture project for a UI script (tools/make-fixture), a fresh settings folder and a private
// HOME, all in one temporary folder removed at the end.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

struct Script_Fixture {
  std::filesystem::path dir, project, config, home;  // project is empty when it could not be made
  explicit Script_Fixture(const std::string &name = "fixture") {
    char made[] = "/tmp/orvex-scripts-bench-XXXXXX";
    dir = mkdtemp(made);
    project = dir / "project";
    config = dir / "config";
    home = dir / "home";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(home);
    std::string make =
        "'" + std::string(ORVEX_SOURCE_DIR) + "/tools/make-fixture' " + name + " '" + project.string() + "' >/dev/null";
    if (std::system(make.c_str()) != 0)
      project.clear();
  }
  ~Script_Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Script_Fixture(const Script_Fixture &) = delete;
  Script_Fixture &operator=(const Script_Fixture &) = delete;
};

}
