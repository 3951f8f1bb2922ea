// Diff jobs against real repositories: a buffer against the index and against HEAD, HEAD against
// the index, two object names, files git does not have, many jobs on one reader at once, and which
// files are binary, as git diff --numstat counts them.
#include "git/diff_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <vector>

#include "reader_fixture.h"
#include "text/file_read.h"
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
       git::diff_job_new(reader, "file.txt", edited, text::Encoding::UTF8, false, count, this),
       "one\nstaged\n",
       "zero\none\nstaged\n",
       Blob_Result::Found,
       Blob_Result::Found,
       {{0, 0, 0, 1}}},
      {"a buffer against HEAD",
       git::diff_job_new(reader, "file.txt", edited, text::Encoding::UTF8, true, count, this),
       "one\n",
       "zero\none\nstaged\n",
       Blob_Result::Found,
       Blob_Result::Found,
       {{0, 0, 0, 1}, {1, 0, 2, 1}}},
      {"a file the index lacks",
       git::diff_job_new(reader, "untracked.txt", untracked, text::Encoding::UTF8, false, count, this),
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
  git::Diff_Job *job = git::diff_job_new(reader, "file.txt", b, text::Encoding::UTF8, false, nullptr, nullptr);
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
      jobs.push_back(
          git::diff_job_new(reader, "f" + std::to_string(i), buffers.back(), text::Encoding::UTF8, false, count, this));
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

// Files on both sides of git's test for binary files, as `git diff --numstat` counts them ("-"):
// PNG bytes; a NUL at byte 7,999 and at 8,000 and 8,001; a NUL only in the index's version; a
// Latin-1 file whose NUL lies at byte 7,999 of the file but far later in the UTF-8 text a document
// holds, and one past 8,000 bytes; a UTF-8 mark before a NUL at byte 8,001 of the file (7,998 of
// its text); UTF-16, whose text has no NUL and whose file has one in every ASCII character.
TEST(Diff_Job_Binary, AsGitCountsIt) {
  git_fixture::Home home;
  const std::string r = home.repo("b");
  // Lines of 80 bytes, and a NUL at `at` unless it is npos.
  auto lines = [](size_t size, char fill, size_t at = std::string::npos) {
    std::string s(size, fill);
    for (size_t i = 79; i < size; i += 80) s[i] = '\n';
    if (at != std::string::npos)
      s[at] = '\0';
    return s;
  };
  // A 16 x 16 PNG image; the second differs in its header's width.
  const unsigned char png[] = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1a, '\n', 0,   0,    0,    13,   'I',
                               'H',  'D', 'R', 0,    0,    0,    16,   0,    0,   0,    16,   8,    6,
                               0,    0,   0,   0x1f, 0xf3, 0xff, 0x61, 0,    0,   0,    12,   'I',  'D',
                               'A',  'T', 'x', 0x9c, 0x63, 0x60, 0x18, 0x05, 0,   0,    0x02, 0x10, 0x01,
                               0x01, 0,   0,   0,    0,    'I',  'E',  'N',  'D', 0xae, 0x42, 0x60, 0x82};
  const std::string png_a(reinterpret_cast<const char *>(png), sizeof png);
  std::string png_b = png_a;
  png_b[19] = 32;
  struct File {
    const char *name;
    std::string before, after;
    bool binary;  // what git says, checked against git too
  } files[] = {
      {"image.png", png_a, png_b, true},
      {"nul_7999.txt", lines(9000, 'b'), lines(9000, 'a', 7999), true},
      {"nul_8000.txt", lines(9000, 'b'), lines(9000, 'a', 8000), false},
      {"nul_8001.txt", lines(9000, 'b'), lines(9000, 'a', 8001), false},
      {"nul_before.txt", lines(100, 'a', 10), lines(100, 'c'), true},
      {"latin1_7999.txt", "x\n", std::string(7999, '\xe9') + '\0' + "\n", true},
      {"latin1_8001.txt", "x\n", std::string(8001, '\xe9') + '\0' + "\n", false},
      {"bom_8001.txt", "x\n", "\xef\xbb\xbf" + lines(9000, 'a', 7998), false},
      {"utf16.txt", "x\n",
       std::string("\xff\xfe"
                   "a\0b\0\n\0",
                   8),
       true},
      {"plain.txt", "one\n", "two\n", false},
  };
  auto write = [&](const File &f, const std::string &bytes) {
    std::ofstream(r + "/" + f.name, std::ios::binary) << bytes;
  };
  for (const File &f : files) write(f, f.before);
  ASSERT_EQ(Home::sh(r, "git add -A && git commit -qm before"), 0);
  for (const File &f : files) write(f, f.after);
  // git's own verdict per file: "-" in numstat's first column.
  auto numstat_binary = [&](const std::string &args, const char *name) {
    return Home::out(r, "git diff --numstat " + args + " -- " + name).starts_with("-\t");
  };

  git::Runner *runner = git::runner_create();
  git::Repo *repository = git::repo_open(r, runner);
  git::Blob_Reader *reader = git::blob_reader_create(repository);
  for (const File &f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(numstat_binary("", f.name), f.binary) << "the fixture is not what git says";
    // The work tree's file as a document holds it, against the index.
    text::Opened o = text::open_file(r + "/" + f.name, text::DEFAULT_OPEN_OPTIONS);
    ASSERT_TRUE(o.buffer);
    git::Diff_Job *job = git::diff_job_new(reader, f.name, o.buffer, o.info.encoding, false, nullptr, nullptr);
    job->thread.join();
    EXPECT_EQ(job->binary, f.binary) << "the working file";
    if (job->binary)
      EXPECT_TRUE(job->hunks.empty());
    else
      EXPECT_FALSE(job->hunks.empty());
    git::diff_destroy(job);
    text::buffer_destroy(o.buffer);
  }
  ASSERT_EQ(Home::sh(r, "git add -A"), 0);
  for (const File &f : files) {
    SCOPED_TRACE(f.name);
    // HEAD against the index, and the same as two names (a commit's file against its parent's).
    git::Diff_Job *staged = git::staged_diff_start(reader, f.name, nullptr, nullptr);
    git::Diff_Job *names =
        git::specs_diff_start(reader, std::string("HEAD:") + f.name, std::string(":") + f.name, nullptr, nullptr);
    staged->thread.join();
    names->thread.join();
    EXPECT_EQ(staged->binary, numstat_binary("--cached", f.name));
    EXPECT_EQ(names->binary, numstat_binary("--cached", f.name));
    git::diff_destroy(staged);
    git::diff_destroy(names);
  }
  git::blob_reader_destroy(reader);
  git::repo_destroy(repository);
  git::runner_destroy(runner);
}
}
