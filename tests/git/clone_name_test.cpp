// The folder name a clone proposes for a URL, and the staging folder's name with its UUID.
#include "git/clone.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <unistd.h>

namespace {

TEST(Clone_Name, FromURLsAndAddresses) {
  struct Case {
    const char *url, *name;
  } cases[] = {
      {"https://example.com/team/repo.git", "repo"},
      {"  https://example.com/team/repo.git\n", "repo"},
      {"git@example.com:team/tool.git", "tool"},
      {"ssh://user:secret@example.com:2222/team/tool.git", "tool"},
      {"https://example.com/team/repo/", "repo"},
      {"https://example.com/team/repo/.git", "repo"},
      {"https://example.com/team/repo/.git//", "repo"},
      {"example.com:8080", "example.com"},
      {"ssh://example.com:8080", "example.com"},
      {"https://example.com/team/..", ""},
      {"https://example.com/.", ""},
      {"/srv/git/My Project.git", "My Project"},
      {"https://example.com/a\tb\x01\x02 c", "a b c"},
      {"file:///srv/git/plain", "plain"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(git::clone_dir_name(c.url), c.name) << c.url;
}

TEST(Clone_Name, TheStagingFolderSitsBesideTheDestinationWithAVersion7UUID) {
  const std::string pid = std::to_string(getpid());
  const std::regex shape("/srv/src/\\.orvex-cloning-" + pid +
                         "-[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int k = 0; k < 20; k++) {
    const std::string s = git::clone_staging_path("/srv/src/tool");
    EXPECT_TRUE(std::regex_match(s, shape)) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 20u) << "random bits differ";
  EXPECT_TRUE(git::clone_staging_path("tool").starts_with("./.orvex-cloning-"));
  EXPECT_TRUE(git::clone_staging_path("/tool").starts_with("/.orvex-cloning-"));
  // The first 48 bits are the time in milliseconds.
  EXPECT_TRUE(git::uuid_v7(0x0123456789ab).starts_with("01234567-89ab-7"));
}

}
