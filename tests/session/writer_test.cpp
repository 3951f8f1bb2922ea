// The session writer: what each save writes and removes, what it leaves alone, a full disk that
// keeps the previous session, and background saves that never make the editing thread wait.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "doc_fixture.h"
#include "session/restore.h"
#include "session/writer.h"
#include "support/temp_dir.h"

namespace {

using fixture::Doc;
using test_support::read_all;
using test_support::Temp_Dir;

std::set<std::string> files_in(const std::string &folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

std::map<std::string, std::string> contents(const std::string &folder) {
  std::map<std::string, std::string> out;
  for (const std::string &name : files_in(folder)) out[name] = read_all(folder + "/" + name);
  return out;
}

ino_t inode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct Writer_Fixture : ::testing::Test {
  Temp_Dir dir;
  std::string folder = dir / "sessions/no-project";
  session::Writer w;
  Doc with_path, clean, untitled;

  void SetUp() override {
    fixture::open_file(with_path, dir.write("a.txt", "first file\n"));
    fixture::open_file(clean, dir.write("b.txt", "second file\n"));
    fixture::untitled(untitled, "scratch");
    with_path.edit(0, 5, "FIRST");
    session::writer_init(w, folder);
  }
  void TearDown() override {
    session::writer_destroy(w);
    session::write_call = [](int fd, const void *b, size_t n) { return long(::write(fd, b, n)); };
  }

  session::Session capture(std::vector<const Doc *> docs) {
    std::vector<session::Document> records;
    for (const Doc *d : docs) records.push_back(d->record());
    return fixture::session_of(records);
  }
  std::optional<session::Session> save_and_read(std::vector<const Doc *> docs) {
    session::Session s = capture(docs);
    EXPECT_TRUE(session::save(w, s, false));
    return session::read(folder);
  }
};

TEST_F(Writer_Fixture, WritesPayloadsOfDocumentsThatNeedThem) {
  std::optional<session::Session> s = save_and_read({&with_path, &clean, &untitled});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->documents[0].dirty);
  EXPECT_FALSE(s->documents[1].dirty);
  EXPECT_TRUE(s->documents[2].dirty);
  EXPECT_FALSE(s->documents[0].payload.empty());
  EXPECT_TRUE(s->documents[1].payload.empty()) << "clean, with a path and no history: nothing to keep";
  EXPECT_FALSE(s->documents[2].payload.empty());
  std::set<std::string> expected = {"session.json", s->documents[0].payload, s->documents[2].payload};
  EXPECT_EQ(files_in(folder), expected) << "no temporary file is left";
  EXPECT_EQ(s->documents[0].payload.substr(16), "-1-1.doc");
  EXPECT_EQ(s->documents[2].payload.substr(16), "-3-2.doc");
  for (int i : {0, 2}) {
    session::Restore_Result r = session::restore_document(*s, folder, i);
    EXPECT_EQ(r.outcome, session::Restore_Outcome::Ok);
    EXPECT_EQ(text::to_string(r.buffer->root), (i == 0 ? with_path : untitled).text());
    session::restore_result_free(r);
  }
}

// Another program deletes the file of a clean document: the session keeps the text, the only
// copy left, and brings it back as unsaved text for that path; a file that is there again needs
// nothing kept.
TEST_F(Writer_Fixture, TheTextOfACleanDocumentWhoseFileWasDeletedIsKept) {
  std::optional<session::Session> before = save_and_read({&clean});
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->documents[0].payload.empty());
  std::filesystem::remove(clean.path);
  std::optional<session::Session> s = save_and_read({&clean});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->documents[0].dirty) << "unsaved now: its file is gone";
  ASSERT_FALSE(s->documents[0].payload.empty()) << "the same signature otherwise: the deletion made it new";
  session::Restore_Result r = session::restore_document(*s, folder, 0);
  EXPECT_EQ(text::to_string(r.buffer->root), "second file\n");
  EXPECT_NE(r.saved_root, r.buffer->root) << "restored as unsaved text";
  EXPECT_EQ(r.info.path, clean.path);
  session::restore_result_free(r);
}

TEST_F(Writer_Fixture, UnchangedDocumentsCostNothingAndChangesGetNewNames) {
  std::optional<session::Session> a = save_and_read({&with_path, &clean, &untitled});
  ASSERT_TRUE(a);
  std::string first = a->documents[0].payload;
  ino_t before = inode_of(folder + "/" + first);
  std::optional<session::Session> b = save_and_read({&with_path, &clean, &untitled});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->documents[0].payload, first);
  EXPECT_EQ(b->documents[2].payload, a->documents[2].payload);
  EXPECT_EQ(inode_of(folder + "/" + first), before) << "an unchanged payload is not rewritten";

  with_path.undo();  // back to the saved text, but its history is a reason to keep a payload
  std::optional<session::Session> c = save_and_read({&with_path, &clean, &untitled});
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->documents[0].dirty);
  EXPECT_NE(c->documents[0].payload, first);
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + first)) << "the old payload goes after the new session.json";

  clean.append("more\n");
  std::optional<session::Session> d = save_and_read({&with_path, &clean});
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->documents[1].payload.empty());
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + c->documents[2].payload)) << "a closed document's payload goes";
  EXPECT_EQ(files_in(folder).size(), 3u);
}

TEST_F(Writer_Fixture, StrayTemporaryFilesAreRemovedByTheNextCommit) {
  dir.write("sessions/no-project/session.json.tmp", "torn");
  dir.write("sessions/no-project/0123456789abcdef-1-1.doc.tmp", "torn");
  dir.write("sessions/no-project/0123456789abcdef-9-9.doc", "old");
  dir.write("sessions/no-project/notes.txt", "not ours");
  std::optional<session::Session> s = save_and_read({&with_path});
  ASSERT_TRUE(s);
  EXPECT_EQ(files_in(folder), (std::set<std::string>{"session.json", "notes.txt", s->documents[0].payload}));
}

// Every write fails once `budget` bytes have gone to disk, as on a full disk.
std::atomic<long> budget{-1};
long limited_write(int fd, const void *bytes, size_t n) {
  long left = budget.load();
  if (left < 0)
    return long(::write(fd, bytes, n));
  if (left == 0) {
    errno = ENOSPC;
    return -1;
  }
  // What still fits goes to disk; the write after it fails.
  size_t part = std::min(n, size_t(left));
  budget = left - long(part);
  return long(::write(fd, bytes, part));
}

TEST_F(Writer_Fixture, AFullDiskKeepsThePreviousSessionIntact) {
  ASSERT_TRUE(save_and_read({&with_path, &clean, &untitled}));
  const std::map<std::string, std::string> previous = contents(folder);
  with_path.append("later edit\n");
  untitled.append(" more scratch");
  session::write_call = limited_write;
  // Every point where the disk can fill during the next save: in the first payload, the second,
  // in "session.json".
  for (long at = 0; at < 100000; at += 13) {
    budget = at;
    session::Session s = capture({&with_path, &clean, &untitled});
    session::save(w, s, false);
    std::map<std::string, std::string> now = contents(folder);
    if (now["session.json"] != previous.at("session.json")) {
      // The whole save fitted: every failure point before it was tried.
      EXPECT_GT(at, 1000) << "the save is larger than this";
      break;
    }
    // The old session.json and every payload it names are untouched; payloads this job wrote
    // before the disk filled may stay until a later commit; no temporary file is left.
    for (const auto &[name, bytes] : previous) EXPECT_EQ(now[name], bytes) << name << ", disk full after " << at;
    for (const auto &[name, bytes] : now) EXPECT_NE(name.substr(name.size() - 4), ".tmp") << name;
  }
  session::write_call = [](int fd, const void *b, size_t n) { return long(::write(fd, b, n)); };
  budget = -1;
  std::optional<session::Session> s = save_and_read({&with_path, &clean, &untitled});
  ASSERT_TRUE(s);
  for (const auto &[name, bytes] : previous) {
    if (name == "session.json")
      continue;
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << "rewritten under a new name";
  }
  session::Restore_Result r = session::restore_document(*s, folder, 0);
  EXPECT_EQ(text::to_string(r.buffer->root), with_path.text());
  session::restore_result_free(r);
}

TEST_F(Writer_Fixture, AFolderThatCannotBeMadeFailsTheJob) {
  dir.write("blocked", "a file where the folder should be");
  session::Writer other;
  session::writer_init(other, dir / "blocked/sessions/x");
  session::Session s = capture({&with_path});
  EXPECT_TRUE(session::save(other, s, false));
  EXPECT_FALSE(std::filesystem::exists(dir / "blocked/sessions/x/session.json"));
  session::writer_destroy(other);
}

// A write that waits until the test lets it go: the disk is slow.
std::mutex gate_lock;
std::condition_variable gate_changed;
bool gate_open = false;
std::atomic<int> writes_waiting{0};
long gated_write(int fd, const void *bytes, size_t n) {
  std::unique_lock<std::mutex> l(gate_lock);
  writes_waiting++;
  gate_changed.wait(l, [] { return gate_open; });
  return long(::write(fd, bytes, n));
}

TEST_F(Writer_Fixture, BackgroundSavesNeverWaitForTheDisk) {
  gate_open = false;
  session::write_call = gated_write;
  session::Session s = capture({&with_path, &untitled});
  ASSERT_TRUE(session::save(w, s, true));
  // The writer thread is stuck in the disk; the editing thread goes on typing and saving.
  for (int i = 0; i < 200; i++) with_path.append("typing while the disk is slow\n");
  session::Session again = capture({&with_path, &untitled});
  EXPECT_FALSE(session::save(w, again, true)) << "the previous job still runs: try again later";
  EXPECT_TRUE(session::busy(w));
  {
    std::lock_guard<std::mutex> l(gate_lock);
    gate_open = true;
  }
  gate_changed.notify_all();
  while (session::busy(w)) std::this_thread::yield();
  session::Session last = capture({&with_path, &untitled});
  ASSERT_TRUE(session::save(w, last, true));
  session::finish(w);
  std::optional<session::Session> back = session::read(folder);
  ASSERT_TRUE(back);
  session::Restore_Result r = session::restore_document(*back, folder, 0);
  EXPECT_EQ(text::to_string(r.buffer->root), with_path.text());
  session::restore_result_free(r);
  EXPECT_GE(writes_waiting.load(), 1);
}

}
