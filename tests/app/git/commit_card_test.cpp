// The commit card's texts: the web link from remote URLs in each form, the date on a 12-hour
// clock, and the singular and plural counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/git/commit_card.h"

namespace {

TEST(Commit_Card, WebLinkFromTheRemote) {
  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  const std::string want = "https://github.com/owner/repo/commit/" + hash;
  struct Case {
    const char *url;
    std::string link;
  };
  const Case cases[] = {
      {"git@github.com:owner/repo.git", want},
      {"https://github.com/owner/repo/", want},
      {"https://github.com/owner/repo.git//", want},
      {"ssh://git@github.com/owner/repo", want},
      {"https://github.com/owner/group/repo", ""},
      {"https://gitlab.com/owner/repo", ""},
      {"https://github.com/owner", ""},
      {"https://github.com//repo", ""},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(app::commit_web_link(c.url, hash), c.link) << c.url;
  EXPECT_EQ(app::commit_web_link("git@github.com:owner/repo.git", ""), "");
}

TEST(Commit_Card, DateAndCounts) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(app::card_date(1704164645), "January 2, 2024 at 3:04 AM");  // 2024-01-02 03:04:05
  EXPECT_EQ(app::card_date(1704153600), "January 2, 2024 at 12:00 AM");
  EXPECT_EQ(app::card_date(1704196800), "January 2, 2024 at 12:00 PM");
  EXPECT_EQ(app::card_date(1735689540), "December 31, 2024 at 11:59 PM");
  EXPECT_EQ(app::card_files_text(1) + app::card_insertions_text(1) + ", " + app::card_deletions_text(1),
            "1 file changed, 1 insertion(+), 1 deletion(-)");
  EXPECT_EQ(app::card_files_text(2) + app::card_insertions_text(0) + ", " + app::card_deletions_text(3),
            "2 files changed, 0 insertions(+), 3 deletions(-)");
}

}
