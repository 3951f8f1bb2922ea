// The shared rules under load: four scanner threads refresh folders (and reload the base rules)
// while the main thread asks about new children; everything is freed when the rules go.
#include "project/base_rules.h"
#include "project/rules.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using test_support::Temp_Dir;

TEST(RulesThreaded, RefreshWhileTheMainThreadAsks) {
  Temp_Dir tmp;
  std::string root = tmp.path.string();
  tmp.write(".gitignore", "*.o\n");
  tmp.write("stable/.gitignore", "s\n");
  tmp.write("home/.gitconfig", "[core]\nexcludesfile = ~/excludes\n");
  tmp.write("home/excludes", "*.bak\n");
  constexpr int FOLDERS = 16;
  for (int i = 0; i < FOLDERS; i++) tmp.write("d" + std::to_string(i) + "/.gitignore", "x\n");
  std::string home = tmp / "home";
  auto rules = std::make_unique<project::Rules>();
  project::rules_load_base(*rules, {root, home, ""});
  project::rules_refresh_dir(*rules, "", root, true, false, false);
  project::rules_refresh_dir(*rules, "stable", tmp / "stable", true, false, false);

  std::atomic<int> finished{0};
  std::vector<std::thread> scanners;
  for (int t = 0; t < 4; t++)
    scanners.emplace_back([&, t] {
      project::Chain chain;
      for (int round = 0; round < 400; round++) {
        int i = (round * 4 + t) % FOLDERS;
        std::string rel = "d" + std::to_string(i);
        // Alternate between an unchanged file, a changed one and none.
        bool present = round % 3 != 2;
        project::rules_refresh_dir(*rules, rel, tmp / rel, present, false, false);
        project::chain_build(*rules, rel, chain);
        EXPECT_TRUE(project::chain_ignored(chain, rel + "/a.o", rel.size() + 1, false));
        if (round % 50 == t)
          project::rules_load_base(*rules, {root, home, ""});
      }
      finished++;
    });
  project::Main_Chain main;
  // The main thread asks for as long as any scanner runs.
  for (int round = 0; finished.load() < 4 || round < 100; round++) {
    EXPECT_TRUE(project::main_ignored(*rules, main, "stable", "s", false));
    EXPECT_TRUE(project::main_ignored(*rules, main, "", "k.bak", false));
    EXPECT_FALSE(project::main_ignored(*rules, main, "stable", "t", false));
    project::main_ignored(*rules, main, "d" + std::to_string(round % FOLDERS), "x", false);
  }
  for (std::thread &t : scanners) t.join();
  EXPECT_GE(rules->all_bases.size(), 2u);
  rules.reset();  // the project's close: every current and retired record goes
}

}
