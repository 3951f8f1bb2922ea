// Diff jobs against real repositories: a buffer against the index and against HEAD, HEAD against
// the index, two object names, files git does not have, and many jobs on one reader at once.
#include "git/diff_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "reader_fixture.h"
#include "text/piece_tree.h"

namespace {

using git::Blob_Result;
using git::Hunk;
using git_fixture::Home;

struct Diff_Job_Fixture : git_fixture::Reader_Fixture {
  std::atomic<int> callbacks{0};

  static void count(void *data) { static_cast<Diff_Job_Fixture *>(data)->callbacks++; }
  static std::vector<Hunk> hunks_of(const git::Diff_Job *job) { return {job->hunks.begin(), job->hunks.end()}; }
};

TEST_F(Diff_Job_Fixture, Sides) {
  ASSERT_EQ(Home::sh(repo, "printf 'one\\nstaged\\n' > file.txt && git add file.txt && echo new > untracked.txt"), 0);
  text::Buffer *edited = text::buffer_from_string("zero\none\nstaged\n");
  text::Buffer *untracked = text::buffer_from_string("new\n");
  struct Case {
    const char *what;
    git::Diff_Job *job;
    const char *old_text, *new_text;
    Blob_Result old_result, new_result;
    std::vector<Hunk> hunks;
  };
  Case cases[] = {
      {"a buffer against the index",
       git::diff_job_new(reader, "file.txt", edited, false, count, this),
       "one\nstaged\n",
       "zero\none\nstaged\n",
       Blob_Result::Found,
       Blob_Result::Found,
       {{0, 0, 0, 1}}},
      {"a buffer against HEAD",
       git::diff_job_new(reader, "file.txt", edited, true, count, this),
       "one\n",
       "zero\none\nstaged\n",
       Blob_Result::Found,
       Blob_Result::Found,
       {{0, 0, 0, 1}, {1, 0, 2, 1}}},
      {"a file the index lacks",
       git::diff_job_new(reader, "untracked.txt", untracked, false, count, this),
       "",
       "new\n",
       Blob_Result::Missing,
       Blob_Result::Found,
       {{0, 0, 0, 1}}},
      {"staged changes",
       git::staged_diff_start(reader, "file.txt", count, this),
       "one\n",
       "one\nstaged\n",
       Blob_Result::Found,
       Blob_Result::Found,
       {{1, 0, 1, 1}}},
      {"two names",
       git::specs_diff_start(reader, "HEAD:file.txt", ":file.txt", count, this),
       "one\n",
       "one\nstaged\n",
       Blob_Result::Found,
       Blob_Result::Found,
       {{1, 0, 1, 1}}},
      {"an empty first name",
       git::specs_diff_start(reader, "", "HEAD:file.txt", count, this),
       "",
       "one\n",
       Blob_Result::Missing,
       Blob_Result::Found,
       {{0, 0, 0, 1}}},
      {"a staged diff of a file HEAD lacks",
       git::staged_diff_start(reader, "nothing.txt", count, this),
       "",
       "",
       Blob_Result::Missing,
       Blob_Result::Missing,
       {}},
  };
  // Edits after the start do not reach a job: it diffs its snapshot.
  text::replace(edited, 0, 4, "ZERO");
  for (Case &c : cases) {
    c.job->thread.join();
    EXPECT_TRUE(c.job->done.load()) << c.what;
    EXPECT_EQ(c.job->old_text, c.old_text) << c.what;
    EXPECT_EQ(c.job->new_text, c.new_text) << c.what;
    EXPECT_EQ(c.job->old_result, c.old_result) << c.what;
    EXPECT_EQ(c.job->new_result, c.new_result) << c.what;
    EXPECT_EQ(hunks_of(c.job), c.hunks) << c.what;
    git::diff_destroy(c.job);
  }
  EXPECT_EQ(callbacks.load(), int(std::size(cases)));
  text::buffer_destroy(edited);
  text::buffer_destroy(untracked);
}

TEST_F(Diff_Job_Fixture, ABufferJobKeepsItsVersionAndOutlivesTheBuffer) {
  text::Buffer *b = text::buffer_from_string("one\ntwo\n");
  text::replace(b, 8, 8, "three\n");
  uint64_t version = b->version;
  git::Diff_Job *job = git::diff_job_new(reader, "file.txt", b, false, nullptr, nullptr);
  text::buffer_destroy(b);  // the snapshot is the job's own
  job->thread.join();
  EXPECT_EQ(job->version, version);
  EXPECT_EQ(job->new_text, "one\ntwo\nthree\n");
  EXPECT_EQ(hunks_of(job), (std::vector<Hunk>{{1, 0, 1, 2}}));
  git::diff_destroy(job);
  git::diff_destroy(nullptr);
}

TEST_F(Diff_Job_Fixture, ManyJobsShareOneReader) {
  std::string setup;
  for (int i = 0; i < 8; i++) setup += "seq 1 " + std::to_string(1000 + i) + " > f" + std::to_string(i) + " && ";
  ASSERT_EQ(Home::sh(repo, setup + "git add . && git commit -qm files"), 0);
  std::vector<text::Buffer *> buffers;
  std::vector<git::Diff_Job *> jobs;
  for (int round = 0; round < 3; round++)
    for (int i = 0; i < 8; i++) {
      std::string text;
      for (int n = 1; n <= 1000 + i; n++) text += (n == 500 ? "changed" : std::to_string(n)) + "\n";
      buffers.push_back(text::buffer_from_string(text));
      jobs.push_back(git::diff_job_new(reader, "f" + std::to_string(i), buffers.back(), false, count, this));
    }
  for (git::Diff_Job *job : jobs) {
    job->thread.join();
    EXPECT_EQ(job->old_result, Blob_Result::Found) << job->path;
    EXPECT_EQ(hunks_of(job), (std::vector<Hunk>{{499, 1, 499, 1}})) << job->path;
    git::diff_destroy(job);
  }
  EXPECT_EQ(callbacks.load(), 24);
  for (text::Buffer *b : buffers) text::buffer_destroy(b);
}

}
