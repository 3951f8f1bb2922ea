// A fixed number of seeded random operations on two buffers in lockstep, one applying every batch
// by cutting and merging, the other by rebuilding, both checked after every step against a plain
// string with a history of plain strings kept by the merging rules.
#include "test_text.h"
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using text::Change;
using text::Edit;
using text::Edit_Kind;
using text::Point;
using text::Replacement;

namespace {

// One undo step. before and after are whole texts, so undo and redo only copy a string; the edits
// are kept for the merging rules, each in the offsets that held when it was made.
struct Model_Entry {
  std::string before, after;
  Edit_Kind kind;
  std::vector<Edit> edits;
  int64_t at;
};

// The history as plain strings.
struct Model {
  std::string text;
  std::vector<Model_Entry> entries;
  // Entries below this index are in effect, and those from it on can be redone.
  size_t applied = 0;
  bool open = false;

  void begin(Edit_Kind kind, int64_t at) {
    // A new step discards whatever could still be redone, so the entry pushed next is also the
    // last one in effect.
    entries.resize(applied);
    entries.push_back({text, {}, kind, {}, at});
    open = true;
  }
  void end() {
    open = false;
    Model_Entry &e = entries.back();
    if (e.edits.empty()) {
      entries.pop_back();
    } else {
      e.after = text;
      if (entries.size() >= 2) {
        Model_Entry &p = entries[entries.size() - 2];
        // Only a step with a single edit can join the one before it, and both must be of the same
        // kind, not Other, and at most 1000000000 clock units apart. The time is that of the
        // latest joined step, so a steady run may last longer than the limit.
        bool merge = p.kind == e.kind && e.kind != Edit_Kind::Other && e.edits.size() == 1 && !p.edits.empty() &&
                     e.at - p.at <= 1000000000;
        const Edit &x = e.edits[0];
        if (merge && e.kind == Edit_Kind::Typing)
          merge = x.old_end == x.start && x.start == p.edits.back().new_end;
        if (merge && e.kind == Edit_Kind::Deleting)
          merge = x.new_end == x.start && (x.old_end == p.edits.back().start || x.start == p.edits.back().start);
        if (merge) {
          // The earlier entry keeps its before text, so a single undo takes back the whole run.
          p.after = e.after, p.at = e.at, p.edits.push_back(x);
          entries.pop_back();
        }
      }
    }
    applied = entries.size();
  }
  void replace(int64_t start, int64_t end, std::string_view s) {
    text.replace(size_t(start), size_t(end - start), s);
    entries.back().edits.push_back({start, end, start + int64_t(s.size())});
  }
  void batch(std::span<const Replacement> reps) {
    // Replacements are given in offsets of the text before the batch, and d is how far the earlier
    // ones have moved the rest. After {2, 5, "x"} d is -2, so a replacement at 7 is applied and
    // recorded at 5. This needs them in ascending order.
    int64_t d = 0;
    for (const Replacement &r : reps) {
      text.replace(size_t(r.start + d), size_t(r.end - r.start), r.text);
      entries.back().edits.push_back({r.start + d, r.end + d, r.start + d + int64_t(r.text.size())});
      d += int64_t(r.text.size()) - (r.end - r.start);
    }
  }
  void undo() {
    if (applied > 0)
      text = entries[--applied].before;
  }
  void redo() {
    if (applied < entries.size())
      text = entries[applied++].after;
  }
  int64_t mark() {
    // Turning the last applied entry into Other stops later typing or deleting from joining it,
    // which would put changes made after the mark into an entry before it.
    if (applied > 0)
      entries[applied - 1].kind = Edit_Kind::Other;
    return int64_t(applied);
  }
  void merge(int64_t mark) {
    // When undo has gone back to the mark or past it, there is nothing to fold and the redo
    // entries stay.
    if (mark < 0 || size_t(mark) >= applied)
      return;
    entries.resize(applied);
    // Folds the applied entries from the mark on into one. With mark 3 and 6 applied, entries 3, 4
    // and 5 become entry 3 and 4 remain applied; its before text is kept and its after text is
    // that of entry 5.
    Model_Entry &m = entries[size_t(mark)];
    m.kind = Edit_Kind::Other;
    for (size_t i = size_t(mark) + 1; i < applied; i++) {
      m.after = entries[i].after;
      m.edits.insert(m.edits.end(), entries[i].edits.begin(), entries[i].edits.end());
    }
    entries.resize(size_t(mark) + 1);
    applied = size_t(mark) + 1;
  }
};

Point advance(Point p, std::string_view s) {
  for (char c : s) {
    if (c == '\n')
      p.line++, p.column = 0;
    else
      p.column++;
  }
  return p;
}

using text_test::Recorder;

void check_heap_and_sums(const text::Node *n) {
  if (!n)
    return;
  // A node's sum must equal its own piece's metrics plus its children's sums. The children are
  // checked first, so a mismatch is reported at the lowest wrong node as well.
  text::Metrics sum = n->piece.m;
  for (const text::Node *c : {n->left, n->right}) {
    if (!c)
      continue;
    ASSERT_LE(c->prio, n->prio);
    check_heap_and_sums(c);
    sum += c->sum;
  }
  ASSERT_EQ(n->sum, sum);
}

struct Model_Test : testing::Test {
  std::mt19937_64 rng{20240611};
  Model model;
  text::Buffer *cut = nullptr, *rebuilt = nullptr;
  Recorder cut_changes, rebuilt_changes;
  int64_t clock = 0;
  int64_t last_typed = -1, last_deleted = -1;

  void SetUp() override {
    model.text = text_test::make_text(3000, 17);
    cut = text::buffer_from_string(model.text);
    rebuilt = text::buffer_from_string(model.text);
    text::add_listener(cut, Recorder::notify, &cut_changes);
    text::add_listener(rebuilt, Recorder::notify, &rebuilt_changes);
  }
  void TearDown() override {
    text::buffer_destroy(cut);
    text::buffer_destroy(rebuilt);
  }

  // n must not be zero, so callers picking an offset add 1 to the length, which also makes the end
  // of the text a possible result.
  uint64_t pick(uint64_t n) { return rng() % n; }
  // max limits the number of bits, not bytes: three of them can make 12 bytes.
  std::string random_text(size_t max) {
    static const char *const bits[] = {"a", "b", " ", "\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "\r\n", "xyz", "\t"};
    std::string s;
    for (size_t n = pick(max + 1); n > 0; n--) s += bits[pick(std::size(bits))];
    return s;
  }
  int64_t len() const { return int64_t(model.text.size()); }

  void begin(Edit_Kind kind) {
    // One tick stays below the merge limit of 1000000000, but two can exceed it, as when a step
    // between two typings was undone. Both outcomes of the time rule therefore occur.
    clock += int64_t(pick(700000000));
    for (text::Buffer *b : {cut, rebuilt}) {
      text::transaction_begin(b, kind);
      b->open_txn->at = clock;  // the model's clock instead of the real one
    }
    model.begin(kind, clock);
  }
  void end() {
    for (text::Buffer *b : {cut, rebuilt}) text::transaction_end(b);
    model.end();
  }
  void replace(int64_t start, int64_t end, std::string_view s) {
    for (text::Buffer *b : {cut, rebuilt}) text::replace(b, start, end, s);
    model.replace(start, end, s);
  }

  // The changes, ascending, rebuild the text after them from the text before them and the new
  // texts they point at, and every point matches a plain count.
  void check_changes(const std::string &before, const std::vector<Change> &changes) {
    // Each change is in offsets of the text with the earlier changes applied, so subtracting d
    // gives offsets in before. For "abcdef" to "aXdf", {1, 3, 2} leaves d at -1, and {3, 4, 3}
    // then removes before[4], the "e". New texts can be read from the final text because later
    // changes lie further right and do not move them.
    const std::string &after = model.text;
    std::string out;
    int64_t d = 0, pos = 0, scanned = 0;
    Point at;
    auto point_at = [&](int64_t offset) {  // offsets come in ascending order
      at = advance(at, std::string_view(after).substr(size_t(scanned), size_t(offset - scanned)));
      scanned = offset;
      return at;
    };
    for (const Change &c : changes) {
      int64_t from = c.start - d, to = c.old_end - d;
      ASSERT_LE(pos, from);
      ASSERT_LE(from, to);
      out.append(before, size_t(pos), size_t(from - pos));
      out.append(after, size_t(c.start), size_t(c.new_end - c.start));
      Point start = point_at(c.start);
      ASSERT_EQ(c.start_point, start);
      // The removed text exists only in before, so its end point is found by walking that text
      // from the start point.
      ASSERT_EQ(c.old_end_point, advance(start, std::string_view(before).substr(size_t(from), size_t(to - from))));
      ASSERT_EQ(c.new_end_point, point_at(c.new_end));
      pos = to;
      d += c.new_end - c.old_end;
    }
    out.append(before, size_t(pos));
    ASSERT_EQ(out, after);
  }

  void check(const std::string &before, size_t calls_before) {
    for (text::Buffer *b : {cut, rebuilt}) {
      ASSERT_EQ(text::to_string(b->root), model.text);
      ASSERT_EQ(b->history.size(), model.entries.size());
      ASSERT_EQ(size_t(b->applied), model.applied);
    }
    int64_t line = 0;
    for (int64_t i = 0; i <= len(); i++) {
      if (i == 0 || model.text[size_t(i - 1)] == '\n') {
        ASSERT_EQ(text::line_start(cut->root, line), i) << line;
        ASSERT_EQ(text::line_start(rebuilt->root, line), i) << line;
        line++;
      }
    }
    // line is now one past the last line, and asking for it must give the length of the text.
    ASSERT_EQ(text::line_start(cut->root, line), len());
    for (int q = 0; q < 4; q++) {
      int64_t a = int64_t(pick(uint64_t(len()) + 1)), z = int64_t(pick(uint64_t(len()) + 1));
      if (a > z)
        std::swap(a, z);
      text::Metrics want = text::count(std::string_view(model.text).substr(size_t(a), size_t(z - a)));
      ASSERT_EQ(text::span_metrics(cut->root, a, z), want);
      ASSERT_EQ(text::span_metrics(rebuilt->root, a, z), want);
    }
    ASSERT_EQ(cut_changes.calls, rebuilt_changes.calls);  // both batch paths notify alike
    // Steps of one change list are checked against the text before and after (the two-cursor step
    // notifies twice, with an intermediate text this test does not keep).
    if (cut_changes.calls.size() == calls_before + 1)
      check_changes(before, cut_changes.calls.back());
    cut_changes.calls.clear();
    rebuilt_changes.calls.clear();
  }

  std::vector<Replacement> random_batch(std::vector<std::string> &texts) {
    // One batch in four may have up to 120 replacements, the others at most 12.
    size_t k = 1 + pick(pick(4) == 0 ? 120 : 12);
    std::vector<int64_t> cuts;
    for (size_t i = 0; i < 2 * k; i++) cuts.push_back(int64_t(pick(uint64_t(len()) + 1)));
    // Sorting 2k offsets and taking them in pairs gives k ascending ranges that may touch or be
    // empty but never overlap.
    std::sort(cuts.begin(), cuts.end());
    texts.clear();
    for (size_t i = 0; i < k; i++) texts.push_back(pick(3) ? random_text(3) : std::string());
    std::vector<Replacement> reps;
    for (size_t i = 0; i < k; i++) {
      int64_t a = cuts[2 * i], z = cuts[2 * i + 1];
      if (pick(8))
        z = std::min(z, a + 3);
      reps.push_back({a, z, texts[i]});
    }
    return reps;
  }

  // Applies one random operation to both buffers and the model. mark holds the history mark
  // waiting to be merged, or -1 for none.
  void one_step(int64_t &mark) {
    uint64_t op = pick(100);
    int64_t n = len();
    if (op < 30) {  // typing, mostly where the last typing ended
      // Undo or other edits may have shortened the text since, so the remembered offset is used
      // only while it still lies inside.
      int64_t at = last_typed >= 0 && last_typed <= n && pick(3) ? last_typed : int64_t(pick(uint64_t(n) + 1));
      std::string s = random_text(2);
      if (s.empty())
        s = "k";
      begin(Edit_Kind::Typing);
      replace(at, at, s);
      end();
      last_typed = at + int64_t(s.size());
    } else if (op < 45) {  // deleting backwards, forwards or anywhere
      if (n == 0)
        return;
      int64_t at = last_deleted >= 0 && last_deleted < n && pick(3) ? last_deleted : int64_t(pick(uint64_t(n)));
      bool backward = pick(2) && at > 0;
      int64_t a = backward ? at - 1 : at, z = backward ? at : at + 1;
      begin(Edit_Kind::Deleting);
      replace(a, z, "");
      end();
      // Continuing from a meets both deletion rules: the next backward step ends at a and the next
      // forward step starts there.
      last_deleted = a;
    } else if (op < 58) {  // any replacement, alone (the buffer opens its own transaction)
      int64_t a = int64_t(pick(uint64_t(n) + 1)), z = std::min(n, a + int64_t(pick(25)));
      std::string s = random_text(6);
      // These calls go straight to the buffers because the fixture's replace also writes to the
      // model, which has no open entry yet. The time 0 given to the model does not matter, as
      // Other entries never merge.
      text::replace(cut, a, z, s);
      text::replace(rebuilt, a, z, s);
      model.begin(Edit_Kind::Other, 0);
      model.replace(a, z, s);
      model.end();
    } else if (op < 74) {  // a batch, alone or inside a typing transaction
      std::vector<std::string> texts;
      std::vector<Replacement> reps = random_batch(texts);
      // Inside a typing transaction a batch of one insertion may still join the previous typing,
      // while a longer batch has too many edits to do so.
      bool own = pick(2);
      if (own)
        begin(Edit_Kind::Typing);
      text::replace_batch(cut, reps, text::Batch_Path::Cut);
      text::replace_batch(rebuilt, reps, text::Batch_Path::Rebuild);
      if (!own)
        model.begin(Edit_Kind::Other, 0);
      model.batch(reps);
      if (own)
        end();
      else
        model.end();
    } else if (op < 78) {  // two cursors typing
      int64_t a = int64_t(pick(uint64_t(n) + 1)), z = int64_t(pick(uint64_t(n) + 1));
      if (a > z)
        std::swap(a, z);
      begin(Edit_Kind::Typing);
      replace(a, a, "1");
      // The "1" has moved the second cursor from z to z + 1, and after the "2" it stands at z + 2.
      // With two edits this step cannot join the previous one, but later typing at z + 2 can join
      // it.
      replace(z + 1, z + 1, "2");
      end();
      last_typed = z + 2;
    } else if (op < 88) {
      for (text::Buffer *b : {cut, rebuilt}) text::undo_with_markers(b);
      model.undo();
    } else if (op < 95) {
      for (text::Buffer *b : {cut, rebuilt}) text::redo_with_markers(b);
      model.redo();
    } else if (op < 98 || mark < 0) {
      mark = text::history_mark(cut);
      ASSERT_EQ(text::history_mark(rebuilt), mark);
      ASSERT_EQ(model.mark(), mark);
    } else {
      for (text::Buffer *b : {cut, rebuilt}) text::history_merge(b, mark);
      model.merge(mark);
      // The mark is used up even if undo had left nothing to merge.
      mark = -1;
    }
  }
};

TEST_F(Model_Test, SeededOperationsMatchAPlainString) {
  int64_t mark = -1;
  for (int i = 0; i < 3000; i++) {
    // Keep the text between a few hundred bytes and a few KiB, small enough for a full check
    // after every step.
    if (len() > 4000 || len() < 300) {
      begin(Edit_Kind::Other);
      if (len() > 4000)
        replace(0, len() / 2, "");
      else
        replace(len() / 2, len() / 2, text_test::make_text(2000, uint64_t(i)));
      end();
    }
    std::string before = model.text;
    // Both are taken after the resizing above, whose notification is still in the list, so check
    // looks only at what one_step itself changed.
    size_t calls_before = cut_changes.calls.size();
    ASSERT_NO_FATAL_FAILURE(one_step(mark)) << "step " << i;
    ASSERT_NO_FATAL_FAILURE(check(before, calls_before)) << "step " << i;
    if (i % 100 == 0) {
      ASSERT_NO_FATAL_FAILURE(check_heap_and_sums(cut->root));
      ASSERT_NO_FATAL_FAILURE(check_heap_and_sums(rebuilt->root));
    }
  }
  // Everything undone gives the text the buffers were made from.
  while (cut->applied > 0) {
    text::undo_with_markers(cut);
    text::undo_with_markers(rebuilt);
    model.undo();
  }
  // Compared with a freshly made text rather than the model's, so an undo mistake shared by model
  // and buffers would still show.
  EXPECT_EQ(text::to_string(cut->root), text_test::make_text(3000, 17));
  EXPECT_EQ(text::to_string(rebuilt->root), model.text);
}

}
