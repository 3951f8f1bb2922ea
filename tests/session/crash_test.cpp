// Crash safety: a child process restores the session, edits its documents and saves continuously
// in the background; it is killed with SIGKILL at random moments, hundreds of times. After every
// kill the next start must find a whole "session.json" whose payloads all exist and are whole, and
// every document must come back as one generation of the child's edits: never a torn file, never a
// payload it names missing, never texts of two different saves mixed.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "session/restore.h"
#include "session/store.h"
#include "session/writer.h"
#include "support/temp_dir.h"
#include "text/file_read.h"
#include "text/piece_tree.h"

namespace {

// Under a sanitizer each run is slow to start (a forked child copies every page it touches), so
// fewer children are killed there; the figures of the release build are the measurement.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int KILLS = 100;
#else
constexpr int KILLS = 500;
#endif
constexpr long WINDOW_NS = 20000000;  // after the progress point, 0-20 ms: mid-write, mid-edit
constexpr int EDITED = 4;             // documents 0-1 have files, 2-3 are untitled; every save changes them all
// Document 4: a file never edited (no payload); document 5: untitled text typed once, kept as is.
const std::string KEPT_TEXT = "untitled text typed once and kept\n";

struct Doc {
  text::Buffer *buffer = nullptr;
  const text::Node *saved = nullptr;
  std::string path;
  text::File_Stamp stamp;
};

std::string file_of(const std::string &base, int i) { return base + "/files/f" + std::to_string(i) + ".txt"; }

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

int64_t generation_of(const std::string &project) {
  return project.rfind("generation ", 0) == 0 ? std::atoll(project.c_str() + 11) : 0;
}

void replace_all(Doc &d, const std::string &with) {
  text::transaction_begin(d.buffer, text::Edit_Kind::Other);
  text::replace(d.buffer, 0, text::length(d.buffer), with);
  text::transaction_end(d.buffer);
}

// The child: start as the program does (claim, read, restore), then edit and save until killed.
[[noreturn]] void child_main(const std::string &base, uint64_t seed, int started) {
  // The parent times its kill by what the child reports through `started`: that it runs (forking
  // under a sanitizer can take longer than a whole run) and each job it starts. Once the parent
  // stops listening, the reports are dropped.
  signal(SIGPIPE, SIG_IGN);
  char go = 'g';
  (void)!write(started, &go, 1);
  session::Session_Dir dir = session::claim_dir(base, "", "");
  if (dir.fd < 0)
    _exit(3);
  std::optional<session::Session> old = session::read(dir.folder);
  std::vector<Doc> docs(6);
  int64_t generation = old ? generation_of(old->project) : 0;
  for (int i = 0; i < 6; i++) {
    Doc &d = docs[size_t(i)];
    if (i < 2 || i == 4) {
      d.path = file_of(base, i);
      text::Opened o = text::open_file(d.path, text::DEFAULT_OPEN_OPTIONS);
      if (!o.buffer)
        _exit(4);
      d.buffer = o.buffer;
      d.stamp = o.info.stamp;
    } else {
      d.buffer = text::buffer_from_string({});
    }
    text::retain(d.buffer->root);
    d.saved = d.buffer->root;
    std::string restored = i == 5 ? KEPT_TEXT : "";
    if (old && size_t(i) < old->documents.size() && i != 4) {
      session::Restore_Result r = session::restore_document(*old, dir.folder, i);
      restored = text::to_string(r.buffer->root);
      session::restore_result_free(r);
    }
    if (!restored.empty())
      replace_all(d, restored);
  }
  session::Writer w;
  session::writer_init(w, dir.folder);
  std::mt19937_64 random(seed);
  for (;;) {
    generation++;
    for (int i = 0; i < EDITED; i++) {
      Doc &d = docs[size_t(i)];
      std::string text = text::to_string(d.buffer->root);
      std::string line = "generation " + std::to_string(generation);
      size_t end = text.find('\n');
      int64_t cut = end == std::string::npos ? int64_t(text.size()) : int64_t(end);
      text::transaction_begin(d.buffer, text::Edit_Kind::Other);
      text::replace(d.buffer, 0, cut, line);
      if (end == std::string::npos)
        text::replace(d.buffer, int64_t(line.size()), int64_t(line.size()), "\n");
      // Growth and deletion, so the payloads' hunks and copies vary in size within a few KB.
      int64_t len = text::length(d.buffer);
      if (len > 3000 || (random() % 3 == 0 && len > 200))
        text::replace(d.buffer, len - 150, len, "");
      else
        text::replace(d.buffer, len, len, std::string(size_t(random() % 200), char('a' + random() % 26)) + "\n");
      text::transaction_end(d.buffer);
    }
    session::Session s;
    s.project = "generation " + std::to_string(generation);
    session::Layout_Node leaf;
    for (int i = 0; i < 6; i++) {
      session::Tab t;
      t.document = i;
      leaf.tabs.push_back(t);
      session::Document rec;
      rec.path = docs[size_t(i)].path;
      rec.buffer = docs[size_t(i)].buffer;
      rec.saved_root = docs[size_t(i)].saved;
      rec.stamp = docs[size_t(i)].stamp;
      s.documents.push_back(rec);
    }
    leaf.active_tab = 0;
    s.layout = {leaf};
    // A save that cannot start now (the previous one still writes) is dropped, as in the program:
    // the next generation's edits go into the next one.
    // One byte for each job started: a job starts only once the one before it has finished.
    if (session::save(w, s, true))
      (void)!write(started, "s", 1);
    // About the pace of fast typing, so that the texts stay small while the disk syncs.
    timespec pause{0, 500000};
    nanosleep(&pause, nullptr);
  }
}

struct Check {
  bool ok = true;
  std::string why;
  int64_t generation = 0;
  bool present = false;
};

Check check_session(const std::string &base) {
  Check c;
  std::string folder = session::session_dir(base, "");
  if (!std::filesystem::exists(folder + "/session.json"))
    return c;
  c.present = true;
  std::optional<session::Session> s = session::read(folder);
  if (!s)
    return {false, "session.json does not read back"};
  c.generation = generation_of(s->project);
  if (s->documents.size() != 6)
    return {false, "documents missing"};
  for (int i = 0; i < 6; i++) {
    const session::Document &d = s->documents[size_t(i)];
    if (i != 4 && d.payload.empty())
      return {false, "document " + std::to_string(i) + " has no payload"};
    if (!d.payload.empty()) {
      if (!std::filesystem::exists(folder + "/" + d.payload))
        return {false, "payload named but missing: " + d.payload};
      if (!session::read_payload(folder + "/" + d.payload))
        return {false, "payload not whole: " + d.payload};
    }
    session::Restore_Result r = session::restore_document(*s, folder, i);
    std::string text = text::to_string(r.buffer->root);
    bool outcome_ok = r.outcome == session::Restore_Outcome::Ok;
    session::restore_result_free(r);
    if (!outcome_ok)
      return {false, "document " + std::to_string(i) + " did not come back whole"};
    if (i < EDITED && first_line(text) != s->project)
      return {false,
              "document " + std::to_string(i) + " is of another save: " + first_line(text) + " in " + s->project};
    if (i == 5 && text != KEPT_TEXT)
      return {false, "the kept untitled text changed"};
  }
  return c;
}

TEST(Session_Crash, KilledAtRandomMomentsTheSessionStaysWhole) {
  test_support::Temp_Dir dir;
  std::string base = dir.path.string();
  for (int i : {0, 1, 4}) dir.write("files/f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\nbody\n");
  std::mt19937_64 random(20261217);
  int with_session = 0, mid_write = 0, advanced = 0, child_failed = 0, finished_saves = 0;
  int64_t last_generation = 0;
  for (int kill_no = 0; kill_no < KILLS; kill_no++) {
    uint64_t seed = random();
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(started[0]);
      child_main(base, seed, started[1]);
    }
    close(started[1]);
    // The kill waits for the child to run and then for 0 to 3 of its jobs to start (from 2 on, at
    // least one save has finished), then lands at a random moment: the moments follow the child's
    // progress, not the machine's load.
    int jobs = int(random() % 4);
    bool progressed = true;
    for (int n = 0; n <= jobs && progressed; n++) {
      pollfd p{started[0], POLLIN, 0};
      char byte = 0;
      progressed = poll(&p, 1, 120000) == 1 && read(started[0], &byte, 1) == 1;
    }
    close(started[0]);
    long wait_ns = long(random() % uint64_t(WINDOW_NS));
    timespec wait{wait_ns / 1000000000, wait_ns % 1000000000};
    nanosleep(&wait, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
      child_failed++;
    ASSERT_TRUE(progressed) << "after kill " << kill_no << ": the child stopped saving";
    if (jobs >= 2)
      finished_saves++;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir.path / "sessions/no-project", ec))
      if (e.path().extension() == ".tmp") {
        mid_write++;
        break;
      }
    Check c = check_session(base);
    ASSERT_TRUE(c.ok) << "after kill " << kill_no << ": " << c.why;
    if (c.present)
      with_session++;
    ASSERT_TRUE(c.present || last_generation == 0) << "after kill " << kill_no << ": the session vanished";
    ASSERT_GE(c.generation, last_generation) << "after kill " << kill_no << ": an older session came back";
    if (c.generation > last_generation)
      advanced++;
    last_generation = c.generation;
  }
  EXPECT_EQ(child_failed, 0) << "children that ended other than by the kill (a claim or a read failed)";
  EXPECT_GE(advanced, finished_saves) << "every run that finished a save moved the session on";
  std::printf(
      "kills %d, session present after %d, kills that left a temporary file %d, runs that saved %d "
      "(%d waited for a finished save), last generation %lld\n",
      KILLS, with_session, mid_write, advanced, finished_saves, static_cast<long long>(last_generation));
}

}
