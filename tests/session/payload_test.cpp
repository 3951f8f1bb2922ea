// Payload files: unsaved text and the undo window come back byte for byte; damage of any kind
// makes a payload unusable; a file that changed on disk restores from the copy or loses the edits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utime.h>

#include "doc_fixture.h"
#include "session/payload.h"
#include "session/restore.h"
#include "session/writer.h"
#include "support/temp_dir.h"

namespace {

using fixture::Doc;
using test_support::read_all;
using test_support::Temp_Dir;

// The payload the writer would make of a document, written to `path`.
session::Payload write_doc(const Doc &d, const std::string &path) {
  // The snapshot borrows both roots from the document without retaining them, so `d` must stay
  // alive and unedited until the write is over. Only the history snapshot is owned here and has to
  // be released.
  session::Doc_Snapshot s;
  s.path = d.path;
  s.stamp = d.stamp;
  s.root = d.buffer->root, s.saved_root = d.saved;
  s.history = text::history_snapshot(d.buffer);
  session::Payload p = session::payload_of(s);
  // write_atomic gets `p` by address, so the value that the tests check is copied beforehand.
  session::Payload copy = p;
  EXPECT_TRUE(session::write_atomic(path, &p, s.root, {}).ok);
  text::history_snapshot_release(s.history);
  // The history snapshot is gone at this point, so callers get a payload without entries. They can
  // check flags, lengths and hunks on it, and must read the file back to look at the entries.
  copy.entries = {};
  return copy;
}

// A document rebuilt from its file and the payload, as the restore thread does.
struct Rebuilt {
  Doc doc;
  session::Applied applied;
};

// Fills `r` through a reference because ASSERT_TRUE needs a function returning void. A failed
// assertion leaves only this function, and the calling test goes on with a document that has no
// payload applied.
void rebuild(Rebuilt &r, const std::string &file, const std::string &payload) {
  if (file.empty())
    fixture::untitled(r.doc);
  else
    fixture::open_file(r.doc, file);
  std::optional<session::Parsed_Payload> p = session::read_payload(payload);
  ASSERT_TRUE(p);
  r.applied = session::apply_payload(*p, r.doc.buffer, r.doc.stamp);
  // The fixture took a reference to the text as opened. It is given back before the payload's
  // saved root takes its place, and from then on Doc's destructor releases the new one.
  // `applied.saved_root` is left as a plain alias and must not be released again.
  text::release(r.doc.saved);
  r.doc.saved = r.applied.saved_root;
}

// Covers a dirty document that has steps on both sides of the current state: two applied and one
// undone. The file itself is not touched between writing the payload and rebuilding.
TEST(Session_Payload, DirtyDocumentWithHistoryRoundTrips) {
  Temp_Dir dir;
  std::string file = dir.write("a.txt", "alpha\nbeta\ngamma\n");
  Doc d;
  fixture::open_file(d, file);
  // "alpha\n" fills bytes 0 to 5, so [6, 10) is exactly "beta".
  d.edit(6, 10, "BETA", text::Edit_Kind::Typing);
  d.append("delta\n");
  // Three bytes of UTF-8 and a space, undone straight away. This leaves a redo step with non-ASCII
  // text in the window, while the current text stays "alpha\nBETA\ngamma\ndelta\n".
  d.edit(0, 0, "\xe2\x82\xac ", text::Edit_Kind::Typing);
  d.undo();
  session::Payload p = write_doc(d, dir / "p.doc");
  EXPECT_EQ(p.flags, session::HAS_PATH | session::DIRTY | session::MATCHED | session::HAS_TEXT);
  // Counts the saved text, 6 + 5 + 6 bytes, and not the edited text, which is 23 bytes long with
  // "delta\n".
  EXPECT_EQ(p.saved_length, 17);

  Rebuilt r;
  rebuild(r, file, dir / "p.doc");
  EXPECT_TRUE(r.applied.brought_back);
  EXPECT_FALSE(r.applied.from_copy) << "the file is unchanged: the hunks apply";
  EXPECT_TRUE(r.applied.history);
  EXPECT_EQ(r.doc.text(), d.text());
  // Compares the text of every state, the undone one included. The position among them needs its
  // own check on the next line, since equal lists of states could still differ in `applied`.
  EXPECT_EQ(fixture::states(r.doc.buffer), fixture::states(d.buffer));
  EXPECT_EQ(r.doc.buffer->applied, d.buffer->applied);
  EXPECT_EQ(text::to_string(r.doc.saved), "alpha\nbeta\ngamma\n");
  ASSERT_EQ(r.doc.buffer->history.size(), d.buffer->history.size());
  for (size_t i = 0; i < d.buffer->history.size(); i++) {
    const text::History_Entry &a = d.buffer->history[i], &b = r.doc.buffer->history[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.edits, b.edits) << i;
    EXPECT_EQ(a.markers_before, b.markers_before) << i;
    EXPECT_EQ(a.markers_after, b.markers_after) << i;
    EXPECT_EQ(b.at, 0) << "restored steps never merge with new typing";
  }
  // The first undo takes back this "x" and the second takes back "delta\n", a step that exists
  // only because the payload brought it in.
  r.doc.edit(0, 0, "x");
  r.doc.undo();
  r.doc.undo();
  EXPECT_EQ(r.doc.text(), "alpha\nBETA\ngamma\n") << "undo walks back through the restored steps";
}

// Undo returns to the very node that was saved, so the document counts as clean. The payload then
// carries no hunks and no text, only the history step that the file cannot supply.
TEST(Session_Payload, CleanDocumentWithHistoryKeepsOnlyItsWindow) {
  Temp_Dir dir;
  std::string file = dir.write("a.txt", "one\n");
  Doc d;
  fixture::open_file(d, file);
  d.append("two\n");
  d.undo();  // back at the saved text, with a redo step
  session::Payload p = write_doc(d, dir / "p.doc");
  EXPECT_EQ(p.flags, session::HAS_PATH | session::MATCHED);
  EXPECT_TRUE(p.hunks.empty());
  std::optional<session::Parsed_Payload> parsed = session::read_payload(dir / "p.doc");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->text.empty());
  // One step that is wholly ahead: `applied` 0 means nothing is left to undo, and `saved_index` 0
  // says that state 0 is the saved text.
  EXPECT_EQ(parsed->entries.size(), 1u);
  EXPECT_EQ(parsed->applied, 0);
  EXPECT_EQ(parsed->saved_index, 0);
  Rebuilt r;
  rebuild(r, file, dir / "p.doc");
  EXPECT_EQ(r.doc.text(), "one\n");
  // The file holds just "one\n", so "two\n" can come only from the payload's redo step.
  text::redo_with_markers(r.doc.buffer);
  EXPECT_EQ(r.doc.text(), "one\ntwo\n");
}

// Three steps join four states, numbered 0 to 3. The current text is state 3 and the saved, empty
// one is state 0, so an index of 0 is a real position here and must not be taken for "none".
TEST(Session_Payload, SavedIndexNamesTheOldestState) {
  Temp_Dir dir;
  Doc d;
  fixture::untitled(d);
  d.append("a");
  d.append("b");
  d.append("c");
  ASSERT_EQ(d.buffer->history.size(), 3u);
  // Saved before the first step: saved index 0 with applied = n.
  write_doc(d, dir / "p.doc");
  std::optional<session::Parsed_Payload> parsed = session::read_payload(dir / "p.doc");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->applied, 3);
  EXPECT_EQ(parsed->saved_index, 0);
  Rebuilt r;
  rebuild(r, "", dir / "p.doc");
  EXPECT_EQ(r.doc.text(), "abc");
  EXPECT_EQ(text::to_string(r.doc.saved), "");
  // Compares node pointers, not texts. Doc::dirty() does the same, so undoing all three steps can
  // make the document clean only if both places share one node.
  EXPECT_EQ(r.doc.saved, r.doc.buffer->history[0].before) << "the saved text is the oldest state itself";
}

TEST(Session_Payload, AnyDamageMakesThePayloadUnusable) {
  Temp_Dir dir;
  Doc d;
  fixture::untitled(d, "some unsaved text");
  d.edit(0, 4, "SOME");
  write_doc(d, dir / "p.doc");
  std::string bytes = read_all(dir / "p.doc");
  auto parses = [](const std::string &b) {
    return bool(session::parse_payload(std::vector<char>(b.begin(), b.end())));
  };
  // Without this check a parser that refused everything would pass the loops below.
  ASSERT_TRUE(parses(bytes));
  for (size_t i = 0; i < bytes.size(); i++) {
    std::string changed = bytes;
    // Flips the lowest bit of one byte at a time, from the magic through the body to the digest at
    // the end.
    changed[i] ^= 0x01;
    EXPECT_FALSE(parses(changed)) << "byte " << i << " changed";
  }
  // Tries each shorter length from 0 up to one byte less than the whole, so cuts inside the digest
  // are covered as well.
  for (size_t n = 0; n < bytes.size(); n++) EXPECT_FALSE(parses(bytes.substr(0, n))) << "cut to " << n;
  EXPECT_FALSE(parses(bytes + "x")) << "a byte after the digest";
  EXPECT_FALSE(session::read_payload(dir / "missing.doc"));
}

TEST(Session_Payload, ReaderRefusesCountsThatCannotFit) {
  // A well-formed digest over nonsense counts: the digest alone does not make a payload valid.
  auto sealed = [](std::string body) {
    uint64_t d = XXH3_64bits(body.data(), body.size());
    for (int i = 0; i < 8; i++) body += char(d >> (8 * i));
    return std::vector<char>(body.begin(), body.end());
  };
  // Eight bytes, low byte first: i64(1) is one byte 01 followed by seven zero bytes, and i64(-1)
  // is eight bytes FF.
  auto i64 = [](int64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; i++) s[size_t(i)] = char(uint64_t(v) >> (8 * i));
    return s;
  };
  // The magic and seven zero numbers, shared by every row. The single valid row shows that this
  // header and the seal are accepted, so the other rows fail because of what follows. In the
  // string row, the length 99 has only 24 body bytes and the 8 digest bytes after it.
  std::string header =
      std::string(session::PAYLOAD_MAGIC) + i64(0) + i64(0) + i64(0) + i64(0) + i64(0) + i64(0) + i64(0);
  struct Case {
    const char *what;
    std::string body;
    bool valid;
  } cases[] = {
      {"nothing after the header", header, false},
      {"empty hunks, empty window", header + i64(0) + i64(0) + i64(0) + i64(-1), true},
      {"a negative hunk count", header + i64(-1) + i64(0) + i64(0) + i64(-1), false},
      {"a huge hunk count", header + i64(INT64_MAX) + i64(0) + i64(0) + i64(-1), false},
      {"a huge entry count", header + i64(0) + i64(1000) + i64(0) + i64(-1), false},
      {"a string longer than the file",
       header + i64(1) + i64(0) + i64(0) + i64(0) + i64(99) + i64(0) + i64(0) + i64(-1), false},
      {"trailing bytes before the digest", header + i64(0) + i64(0) + i64(0) + i64(-1) + "x", false},
  };
  for (const Case &c : cases) EXPECT_EQ(bool(session::parse_payload(sealed(c.body))), c.valid) << c.what;
}

// A document of the session, dirty, and the file it was read from touched afterwards.
struct Changed_File_Case {
  const char *what;
  size_t size;          // of the file
  bool change_content;  // otherwise only its modification time moves
  session::Restore_Outcome outcome;
  // When false, the restored buffer must equal the file as it is on disk at that moment.
  bool edits_back;
};

// Each row saves a session with a dirty document, may then change the file behind it, and
// restores. The last row's 1100000 bytes lie just above 1 MiB (1048576), so no copy can stand in
// once the stamp differs.
TEST(Session_Payload, FileChangedOnDiskTable) {
  Changed_File_Case cases[] = {
      {"unchanged file: hunks", 100, false, session::Restore_Outcome::Ok, true},
      {"touched small file: from the copy", 100, false, session::Restore_Outcome::From_Copy, true},
      {"rewritten small file: from the copy", 100, true, session::Restore_Outcome::From_Copy, true},
      {"touched file over 1 MiB: lost", 1100000, false, session::Restore_Outcome::Lost, false},
  };
  // Marks the row whose file is left alone. The first two rows differ only in their expected
  // results, so the unchanged case has to stay at the top of the table.
  bool first = true;
  for (const Changed_File_Case &c : cases) {
    Temp_Dir dir;
    std::string original(c.size, 'o');
    std::string file = dir.write("f.txt", original);
    Doc d;
    fixture::open_file(d, file);
    // Puts 6 bytes in place of 10, so a 100-byte file becomes a 96-byte edited text that cannot be
    // confused with the file.
    d.edit(10, 20, "EDITED");
    std::string edited = d.text();
    session::Document rec = d.record();
    session::Session s = fixture::session_of({rec});
    session::Writer w;
    session::writer_init(w, dir / "s");
    session::save(w, s, false);
    // The session is saved and the writer gone before the file changes, so what was stored
    // describes the original file.
    session::writer_destroy(w);
    if (!first) {
      // The new content has the old length, so the size alone cannot give the change away.
      if (c.change_content)
        dir.write("f.txt", std::string(c.size, 'n'));
      // A fixed time in 2033. It differs from the time of the write just before, even on a file
      // system with coarse time stamps.
      struct utimbuf later {
        2000000000, 2000000000
      };
      utime(file.c_str(), &later);
    }
    first = false;
    std::optional<session::Session> back = session::read(dir / "s");
    ASSERT_TRUE(back) << c.what;
    // Doc::record() does not set this flag, so it has to come from the save, which sees that the
    // buffer's root is not the saved root.
    EXPECT_TRUE(back->documents[0].dirty);
    session::Restore_Result r = session::restore_document(*back, dir / "s", 0);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    std::string now = text::to_string(r.buffer->root);
    if (c.edits_back)
      EXPECT_EQ(now, edited) << c.what;
    else
      EXPECT_EQ(now, read_all(file)) << c.what;
    EXPECT_EQ(r.info.path, file);
    session::restore_result_free(r);
  }
}

// The same vanished file is restored twice, first as a dirty document and then as a clean one.
// Only the first has edits to lose, so the outcomes differ although neither has a file to read.
TEST(Session_Payload, MissingFileAndMissingPayload) {
  Temp_Dir dir;
  session::Session s;
  session::Document gone;
  gone.path = dir / "vanished.txt";
  gone.dirty = true;
  // No file of this name is put in the folder.
  gone.payload = "0000000000000000-1-1.doc";
  s.documents = {gone};
  session::Restore_Result r = session::restore_document(s, dir.path.string(), 0);
  EXPECT_EQ(r.outcome, session::Restore_Outcome::Lost) << "dirty, and the payload cannot help";
  EXPECT_EQ(r.info.path, gone.path);
  // Even a lost document comes back with a buffer and its path, so the caller has something to
  // show.
  EXPECT_EQ(text::length(r.buffer), 0);
  session::restore_result_free(r);
  s.documents[0].dirty = false;
  s.documents[0].payload.clear();
  r = session::restore_document(s, dir.path.string(), 0);
  EXPECT_EQ(r.outcome, session::Restore_Outcome::Ok);
  session::restore_result_free(r);
}

// The limit is inclusive: a text of exactly UNTITLED_TEXT_MAX bytes is kept, and one byte more
// drops HAS_TEXT while the document stays DIRTY. Neither HAS_PATH nor MATCHED appears, as the
// snapshot is given no path and no stamp.
TEST(Session_Payload, UntitledTextLimit) {
  // Decided from the length alone: the text is not read to choose the flags.
  struct Case {
    int64_t length;
    int64_t flags;
  } cases[] = {{session::UNTITLED_TEXT_MAX, session::DIRTY | session::HAS_TEXT},
               {session::UNTITLED_TEXT_MAX + 1, session::DIRTY}};
  for (const Case &c : cases) {
    Doc d;
    fixture::untitled(d);
    d.append(std::string(size_t(c.length), 'u'));
    session::Doc_Snapshot s;
    s.root = d.buffer->root, s.saved_root = d.saved;
    s.history = text::history_snapshot(d.buffer);
    session::Payload p = session::payload_of(s);
    EXPECT_EQ(p.flags, c.flags) << c.length;
    text::history_snapshot_release(s.history);
  }
}

TEST(Session_Payload, HistoryWindowKeepsTheStepsNearestTheCurrentState) {
  // The budget of 4 MiB is 4194304 bytes: two such steps take 3000000 and three would take
  // 4500000.
  const std::string mib(1500000, 'm');  // each step alone: 1.5 MB of new text
  Doc d;
  fixture::untitled(d);
  for (int i = 0; i < 4; i++) d.append(mib);
  d.append("small");
  d.undo();  // applied = 4: one small redo step ahead, four big steps behind
  session::Doc_Snapshot s;
  s.root = d.buffer->root, s.saved_root = d.saved;
  s.history = text::history_snapshot(d.buffer);
  session::Payload p = session::payload_of(s);
  // Back: two steps fit in 4 MiB (3 MB), the third does not; forward: the small redo step.
  EXPECT_EQ(p.entries.size(), 3u);
  // Counted inside the window: the two big steps kept behind the current state come first, then
  // the redo step. In the buffer itself `applied` is 4.
  EXPECT_EQ(p.applied, 2);
  // The saved text is state 0 of the buffer, while the oldest state in the window is state 2.
  EXPECT_EQ(p.saved_index, -1) << "the saved (empty) text lies outside the window";
  text::history_snapshot_release(s.history);

  Doc e;
  fixture::untitled(e);
  e.append("a");
  // 5000000 bytes exceed the 4194304 of the budget, so this step fits in no window, whatever
  // surrounds it.
  e.append(std::string(5000000, 'x'));  // alone more than the whole budget
  e.append("b");
  e.undo();
  e.undo();  // applied = 1: the huge step is just ahead
  session::Doc_Snapshot t;
  t.root = e.buffer->root, t.saved_root = e.saved;
  t.history = text::history_snapshot(e.buffer);
  session::Payload q = session::payload_of(t);
  EXPECT_EQ(q.entries.size(), 1u) << "the window ends before the step that does not fit, small ones after it too";
  EXPECT_EQ(q.applied, 1);
  // The window still begins before the step "a", and that state is the saved, empty text.
  EXPECT_EQ(q.saved_index, 0);
  text::history_snapshot_release(t.history);
}

TEST(Session_Payload, GuardCoversLengthHeadAndTail) {
  // The guard is a plain number, so the buffer can be destroyed before the comparison.
  auto guard = [](const std::string &s) {
    text::Buffer *b = text::buffer_from_string(s);
    uint64_t g = session::text_guard(b->root);
    text::buffer_destroy(b);
    return g;
  };
  std::string big(300000, 'a');
  std::string middle = big;
  // The first 64 KiB end at 65536 and the last begin at 300000 - 65536 = 234464, so byte 150000
  // lies in neither. Bytes 10 and 299990 below lie in the head and the tail.
  middle[150000] = 'b';
  std::string head = big;
  head[10] = 'b';
  std::string tail = big;
  tail[299990] = 'b';
  EXPECT_EQ(guard(big), guard(middle)) << "bytes past 64 KiB from both ends are not read";
  EXPECT_NE(guard(big), guard(head));
  EXPECT_NE(guard(big), guard(tail));
  // An empty text and a single zero byte must differ, which keeps the length part of the guard.
  EXPECT_NE(guard(""), guard(std::string(1, '\0')));
}

TEST(Session_Payload, FuzzCorpusReplays) {
  std::filesystem::path dir = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/payload";
  int files = 0, valid = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    // As the fuzzer reads its inputs: a byte choosing the file's text, then the payload.
    std::string bytes = read_all(entry.path().string());
    files++;
    if (bytes.empty())
      continue;
    std::optional<session::Parsed_Payload> p =
        session::parse_payload(std::vector<char>(bytes.begin() + 1, bytes.end()));
    if (!p)
      continue;
    valid++;
    text::Buffer *b = text::buffer_from_string("");
    // Each payload is applied to an empty buffer with a default stamp, whatever document it was
    // made from, so apply_payload has to cope with a base text that does not match.
    session::Applied a = session::apply_payload(*p, b, {});
    // The caller owns this reference even when the result is not otherwise used.
    text::release(a.saved_root);
    text::buffer_destroy(b);
  }
  EXPECT_GT(files, 0);
  // Without a valid seed the loop would never reach apply_payload, and the test would pass while
  // checking only the parser.
  EXPECT_GT(valid, 0);
}

}
