// Single hunks through our patches beside git's own interactive staging, run for real: staging
// hunk k leaves the index `git add -p` leaves answering "y" for k alone, unstaging it the index
// `git reset -p` leaves, and the text a revert builds from the hunk is the file `git checkout -p`
// leaves; a patch that no longer fits the index fails in git apply and changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../support/eventually.h"
#include "git/diff.h"
#include "git/patch.h"
#include "git_fixture.h"

namespace {

using git::Hunk;
using git_fixture::Home;

std::string quote(const std::string &word) {
  std::string s;
  git::write_shell_word(s, word);
  return s;
}

struct Hunk_Fixture : testing::Test {
  Home home;
  std::string repo = home.repo("r");
  git::Runner *runner = git::runner_create();
  ~Hunk_Fixture() override { git::runner_destroy(runner); }

  std::string git(const std::vector<std::string> &args, const std::optional<std::string> &input = {}) {
    git::Exec exec;
    exec.args = args;
    exec.folder = repo;
    exec.input = input;
    return git::execute(*runner, exec).out;
  }
  std::string index_entry(const std::string &path) { return git({"ls-files", "-s", "--", path}); }
  std::string blob(const std::string &spec) { return git({"cat-file", "blob", spec}); }

  git::Job *run(bool reverse, git::Patch_Request request) {
    git::Job *job = reverse ? git::unstage_hunks(runner, repo, repo + "/.git", std::move(request), nullptr, nullptr)
                            : git::stage_hunks(runner, repo, repo + "/.git", std::move(request), nullptr, nullptr);
    EXPECT_TRUE(test_support::eventually([&] { return job->done.load(); }));
    return job;
  }
  // Answers for git's interactive hunks that take our hunk k alone: git shows hunks whose gap is
  // at most 6 lines as one, which "s" splits.
  static std::string answers(const std::vector<Hunk> &hunks, size_t k) {
    std::string out;
    for (size_t g = 0; g < hunks.size();) {
      size_t end = g + 1;
      while (end < hunks.size() && hunks[end].old_start - (hunks[end - 1].old_start + hunks[end - 1].old_count) <= 6)
        end++;
      bool ours = g <= k && k < end;
      if (!ours) {
        out += "n\n";
      } else {
        if (end - g > 1)
          out += "s\n";
        for (size_t h = g; h < end; h++) out += h == k ? "y\n" : "n\n";
      }
      g = end;
    }
    return out;
  }
  int interactive(const std::string &command, const std::string &path, const std::string &answers) {
    return Home::sh(repo,
                    "printf %s " + quote(answers) + " | git " + command + " -- " + quote(path) + " >/dev/null 2>&1");
  }
};

// Distinct lines with changes 7 or more lines apart and close ones git shows as one hunk.
struct Text_Case {
  const char *what;
  std::string path;
  const char *eol;
  bool final_newline;
  bool executable;
};

std::string text_of(int lines, const char *eol, bool final_newline, bool edited) {
  std::string s;
  for (int i = 0; i < lines; i++) {
    std::string line = "line " + std::to_string(i);
    if (edited) {
      if (i == 3 || i == 30 || i == 31 || i == lines - 1)
        line = "changed " + std::to_string(i);
      if (i == 12)
        s += "inserted a" + std::string(eol) + "inserted b" + std::string(eol);
      if (i == 15)
        continue;
    }
    s += line;
    if (i + 1 < lines || final_newline)
      s += eol;
  }
  return s;
}

const Text_Case TEXT_CASES[] = {
    {"plain", "plain.txt", "\n", true, false},
    {"a last line without newline", "open.txt", "\n", false, false},
    {"an executable file", "run.sh", "\n", true, true},
    {"CR LF lines", "dos.txt", "\r\n", true, false},
    {"a name with blanks", "with blank name.txt", "\n", true, false},
    {"a name with a tab", "tab\tname.txt", "\n", true, false},
    {"a name with a newline", "new\nline.txt", "\n", true, false},
    {"a name with non-ASCII bytes", "\xc3\xbcn\xc3\xaf.txt", "\n", true, false},
};

TEST_F(Hunk_Fixture, StageUnstageAndRevertEachHunkAsGitDoes) {
  for (const Text_Case &c : TEXT_CASES) {
    SCOPED_TRACE(c.what);
    std::string old_text = text_of(40, c.eol, c.final_newline, false),
                new_text = text_of(40, c.eol, c.final_newline, true);
    std::string file = home.dir.write("r/" + c.path, old_text);
    if (c.executable)
      chmod(file.c_str(), 0755);
    ASSERT_EQ(Home::sh(repo, "git add -- " + quote(c.path) + " && git commit -qm base"), 0);
    home.dir.write("r/" + c.path, new_text);
    std::pmr::vector<Hunk> found = git::diff_lines(old_text, new_text);
    std::vector<Hunk> hunks(found.begin(), found.end());
    ASSERT_EQ(hunks.size(), 5u);
    for (size_t k = 0; k < hunks.size(); k++) {
      SCOPED_TRACE(k);
      // Staging.
      ASSERT_EQ(Home::sh(repo, "git reset -q"), 0);
      git::Job *job = run(false, {c.path, old_text, new_text, false, false, {hunks[k]}});
      EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
      git::job_destroy(job);
      std::string ours = index_entry(c.path), staged_text = blob(":" + c.path);
      ASSERT_EQ(Home::sh(repo, "git reset -q"), 0);
      interactive("add -p", c.path, answers(hunks, k));
      EXPECT_EQ(ours, index_entry(c.path)) << "git add -p";
      EXPECT_NE(staged_text, old_text);
      // Unstaging, from everything staged.
      ASSERT_EQ(Home::sh(repo, "git add -- " + quote(c.path)), 0);
      std::string all_staged = index_entry(c.path);
      job = run(true, {c.path, old_text, new_text, false, false, {hunks[k]}});
      EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
      git::job_destroy(job);
      ours = index_entry(c.path);
      EXPECT_NE(ours, all_staged);
      ASSERT_EQ(Home::sh(repo, "git add -- " + quote(c.path)), 0);
      interactive("reset -p", c.path, answers(hunks, k));
      EXPECT_EQ(ours, index_entry(c.path)) << "git reset -p";
      // Reverting: the hunk's new lines replaced by its old ones.
      ASSERT_EQ(Home::sh(repo, "git reset -q"), 0);
      const Hunk &h = hunks[k];
      int64_t from = git::line_offset(new_text, h.new_start);
      int64_t to = git::line_offset(new_text, h.new_start + h.new_count, from, h.new_start);
      int64_t old_from = git::line_offset(old_text, h.old_start);
      int64_t old_to = git::line_offset(old_text, h.old_start + h.old_count, old_from, h.old_start);
      std::string reverted = new_text.substr(0, size_t(from)) +
                             old_text.substr(size_t(old_from), size_t(old_to - old_from)) + new_text.substr(size_t(to));
      interactive("checkout -p", c.path, answers(hunks, k));
      EXPECT_EQ(reverted, test_support::read_all(file)) << "git checkout -p";
      home.dir.write("r/" + c.path, new_text);
    }
    ASSERT_EQ(Home::sh(repo, "git reset -q && git add -- " + quote(c.path) + " && git commit -qm next"), 0);
  }
}

TEST_F(Hunk_Fixture, ANewFileIsStagedAndUnstagedWithItsMode) {
  for (bool executable : {false, true}) {
    SCOPED_TRACE(executable);
    std::string path = executable ? "new tool" : "new.txt", text = "a\nb\n";
    std::string file = home.dir.write("r/" + path, text);
    chmod(file.c_str(), executable ? 0755 : 0644);
    std::pmr::vector<Hunk> found = git::diff_lines("", text);
    std::vector<Hunk> hunks(found.begin(), found.end());
    git::Job *job = run(false, {path, "", text, true, false, hunks});
    EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
    git::job_destroy(job);
    std::string ours = index_entry(path);
    EXPECT_EQ(ours.substr(0, 6), executable ? "100755" : "100644");
    ASSERT_EQ(Home::sh(repo, "git rm -q --cached -- " + quote(path) + " && git add -N -- " + quote(path)), 0);
    interactive("add -p", path, "y\n");
    EXPECT_EQ(ours, index_entry(path)) << "git add -p";
    // Unstaging the whole addition takes the file out of the index again.
    job = run(true, {path, "", text, true, false, hunks});
    EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
    git::job_destroy(job);
    EXPECT_EQ(index_entry(path), "");
  }
}

TEST_F(Hunk_Fixture, UnstagingAStagedDeletionKeepsTheFilesMode) {
  std::string text = "#!/bin/sh\necho hi\n";
  std::string file = home.dir.write("r/tool", text);
  chmod(file.c_str(), 0755);
  ASSERT_EQ(Home::sh(repo, "git add tool && git commit -qm tool && git rm -q --cached tool"), 0);
  std::pmr::vector<Hunk> found = git::diff_lines(text, "");
  git::Job *job = run(true, {"tool", text, "", false, true, {found.begin(), found.end()}});
  EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
  git::job_destroy(job);
  std::string ours = index_entry("tool");
  EXPECT_EQ(ours.substr(0, 6), "100755");
  ASSERT_EQ(Home::sh(repo, "git rm -q --cached tool"), 0);
  interactive("reset -p", "tool", "y\n");
  EXPECT_EQ(ours, index_entry("tool")) << "git reset -p";
}

TEST_F(Hunk_Fixture, APatchThatNoLongerFitsTheIndexFailsAndChangesNothing) {
  std::string old_text = "one\n", new_text = "one\ntwo\n";
  home.dir.write("r/file.txt", new_text);
  std::pmr::vector<Hunk> found = git::diff_lines(old_text, new_text);
  // The index moves on elsewhere after the hunks were made.
  home.dir.write("r/file.txt", "other\n");
  ASSERT_EQ(Home::sh(repo, "git add file.txt"), 0);
  std::string before = index_entry("file.txt");
  git::Job *job = run(false, {"file.txt", old_text, new_text, false, false, {found.begin(), found.end()}});
  EXPECT_EQ(job->state, git::Job_State::Failed);
  EXPECT_NE(job->error.find("patch does not apply"), std::string::npos) << job->error;
  git::job_destroy(job);
  EXPECT_EQ(index_entry("file.txt"), before);
}

}
