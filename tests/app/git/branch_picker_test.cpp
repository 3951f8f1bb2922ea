// The branch picker's rows and choices on a real repository with a remote: the create row first
// (named, or without a name for a text that cannot be a branch, which moves to the create mode),
// the listed branches that match in listing order with the current one's detail and the first
// remote row's note, the delete mode without remote branches or the current one, and what
// accepting a row runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/git/branch_picker.h"
#include "git/ops.h"
#include "git_window_fixture.h"

namespace branch_picker_test {

using git_fixture::Home;
using git_window::Git_Window;

struct Branch_Picker : Git_Window {
  std::string r;
  void SetUp() override {
    r = repo_with_upstream(
        "git branch -q feature/one && git branch -q topic && git push -q origin main:release "
        "&& git fetch -q origin");
    open(r);
  }
  void picker(ui::Picker_Kind kind) {
    app::open_branch_picker(&w, kind);
    if (w.git.branch_listing) {
      EXPECT_TRUE(test_support::eventually([&] { return w.git.branch_listing->done.load(); }));
    }
  }
  // Whether the operation ran the command since the mark; the watcher's status runs may come
  // between, before or after it.
  bool ran_since(int64_t mark, const std::string &command) {
    std::vector<std::string> all = commands_since(mark);
    return std::find(all.begin(), all.end(), command) != all.end();
  }
  static std::vector<std::string> labels(const app::Branch_Rows &rows) {
    std::vector<std::string> out;
    for (const ui::Quick_Row &row : rows.rows) out.emplace_back(row.label);
    return out;
  }
};

TEST_F(Branch_Picker, CheckoutRowsCreateRowFirstThenTheMatchingBranchesInListingOrder) {
  picker(ui::Picker_Kind::Checkout);
  EXPECT_TRUE(w.quick.open);
  app::Branch_Rows all = app::branch_rows(&w, ui::Picker_Kind::Checkout, "");
  EXPECT_EQ(labels(all), (std::vector<std::string>{"+ Create new branch\u2026", "feature/one", "main", "topic",
                                                   "origin/main", "origin/release"}))
      << "for-each-ref's order";
  ASSERT_EQ(all.rows.size(), 6u);
  EXPECT_EQ(all.rows[2].detail, "current \u2022 first");
  EXPECT_EQ(all.rows[1].detail, "first");
  EXPECT_EQ(all.rows[4].note, "remote branches");
  EXPECT_TRUE(all.rows[5].note.empty());
  EXPECT_TRUE(all.targets[4].remote);

  app::Branch_Rows feat = app::branch_rows(&w, ui::Picker_Kind::Checkout, "feat");
  EXPECT_EQ(labels(feat), (std::vector<std::string>{"+ Create new branch 'feat'", "feature/one"}));
  EXPECT_EQ(labels(app::branch_rows(&w, ui::Picker_Kind::Checkout, "rel")),
            (std::vector<std::string>{"+ Create new branch 'rel'", "origin/release"}));
  EXPECT_EQ(std::vector<int64_t>(feat.rows[1].label_positions.begin(), feat.rows[1].label_positions.end()),
            (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(labels(app::branch_rows(&w, ui::Picker_Kind::Checkout, "feature/x")),
            std::vector<std::string>{"+ Create new branch 'feature/x'"});
  app::Branch_Rows none = app::branch_rows(&w, ui::Picker_Kind::Delete_Branch, "zzz");
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.empty_text, "No matching branches");
}

// The name of a local branch typed whole: that branch is the first row, which Return takes, and
// nothing offers to make it again.
TEST_F(Branch_Picker, AnExistingBranchsNameChecksItOutAndOffersNoCreate) {
  picker(ui::Picker_Kind::Checkout);
  const struct {
    const char *typed;
    std::vector<std::string> rows;
  } cases[] = {
      {"topic", {"topic"}},
      {"main", {"main", "origin/main"}},
      {"feature/one", {"feature/one"}},
      {"origin/main",
       {"+ Create new branch 'origin/main'", "origin/main"}},  // a remote's name: a local one may be made
  };
  for (const auto &c : cases)
    EXPECT_EQ(labels(app::branch_rows(&w, ui::Picker_Kind::Checkout, c.typed)), c.rows) << c.typed;
  app::Branch_Rows topic = app::branch_rows(&w, ui::Picker_Kind::Checkout, "topic");
  ASSERT_FALSE(topic.targets.empty());
  const int64_t mark = log_mark();
  app::branch_accept(&w, ui::Picker_Kind::Checkout, topic.targets.front());
  finish_operation();
  for (const auto &a : asked) ADD_FAILURE() << a.message << " / " << a.informative;
  EXPECT_FALSE(ran_since(mark, "git switch -c topic"));
  EXPECT_EQ(sh_out(r, "git branch --show-current"), "topic");
}

TEST_F(Branch_Picker, ANameThatCannotBeABranchLeadsToTheCreateMode) {
  for (const char *name : {"a b", "a\tb", "x~1", "x^", "a:b", "what?", "a*", "[x", "a\\b"})
    EXPECT_FALSE(app::branch_name_offered(name)) << name;
  EXPECT_TRUE(app::branch_name_offered("feature/x"));
  picker(ui::Picker_Kind::Checkout);
  app::Branch_Rows rows = app::branch_rows(&w, ui::Picker_Kind::Checkout, "a b");
  ASSERT_EQ(labels(rows).front(), "+ Create new branch\u2026");
  app::branch_accept(&w, ui::Picker_Kind::Checkout, rows.targets.front());
  EXPECT_EQ(w.quick.kind, ui::Picker_Kind::Create_Branch);
  EXPECT_TRUE(w.quick.open);
  EXPECT_STREQ(w.quick.text, "");
  EXPECT_EQ(w.git.branch_listing, nullptr) << "the listing is dropped";
  // The create mode: the named row alone, none for an invalid name.
  EXPECT_EQ(labels(app::branch_rows(&w, ui::Picker_Kind::Create_Branch, "new")),
            std::vector<std::string>{"+ Create new branch 'new'"});
  app::Branch_Rows invalid = app::branch_rows(&w, ui::Picker_Kind::Create_Branch, "bad name");
  EXPECT_TRUE(invalid.rows.empty());
  EXPECT_TRUE(invalid.empty_text.empty());
  // Accepting the named row runs switch -c.
  const int64_t mark = log_mark();
  app::branch_accept(&w, ui::Picker_Kind::Create_Branch, {"new", false, true});
  finish_operation();
  EXPECT_EQ(sh_out(r, "git branch --show-current"), "new");
  EXPECT_TRUE(ran_since(mark, "git switch -c new"));
}

TEST_F(Branch_Picker, DeleteListsNoRemoteOrCurrentBranchAndCheckoutOfARemoteOneTracks) {
  picker(ui::Picker_Kind::Delete_Branch);
  EXPECT_EQ(labels(app::branch_rows(&w, ui::Picker_Kind::Delete_Branch, "")),
            (std::vector<std::string>{"feature/one", "topic"}));
  int64_t mark = log_mark();
  app::branch_accept(&w, ui::Picker_Kind::Delete_Branch, {"topic", false, false});
  finish_operation();
  EXPECT_TRUE(ran_since(mark, "git branch -d -- topic"));
  EXPECT_EQ(sh_out(r, "git branch --list topic"), "");

  picker(ui::Picker_Kind::Checkout);
  mark = log_mark();
  app::branch_accept(&w, ui::Picker_Kind::Checkout, {"origin/release", true, false});
  finish_operation();
  EXPECT_TRUE(ran_since(mark, "git switch --track -- origin/release"));
  for (const auto &a : asked) ADD_FAILURE() << a.message << " / " << a.informative;
  EXPECT_EQ(sh_out(r, "git branch --show-current"), "release");
  EXPECT_EQ(sh_out(r, "git rev-parse --abbrev-ref release@{upstream}"), "origin/release");
}

}
