// A buffer's undo history as data another thread can read, and back: the snapshot a session save
// hands to its writer thread, and the import that puts a stored history back on a restored buffer.
#pragma once
#include "text/buffer.h"
#include "text/hunks.h"

#include <cstdint>
#include <span>
#include <vector>

namespace text {

// One history step without its trees. `hunks` turn the state before the step into the state after
// it, with old text, so they apply both ways; a snapshot leaves them empty for its reader to fill.
struct Entry_Snapshot {
  Edit_Kind kind = Edit_Kind::Other;
  std::vector<Edit> edits;
  std::vector<Marker> before;
  std::vector<Marker> after;
  std::vector<Text_Hunk> hunks;
};

// n entries and their n + 1 states: state i is the text before entry i, state n the text after the
// last one (the current text when there are no entries). Each state holds one reference.
struct History_Snapshot {
  std::vector<const Node *> states;
  std::vector<Entry_Snapshot> entries;
  int64_t applied = 0;
};

// Main thread. The snapshot may then travel to any thread; release it where it ends.
History_Snapshot history_snapshot(const Buffer *b);
void history_snapshot_release(History_Snapshot &s);

// Makes `entries` the history of b, whose current text is the state after `applied` of them:
// earlier states are rebuilt by applying each entry's hunks backwards, later ones forwards. The
// first hunk list that does not fit leaves b's history as it was and returns false. The imported
// steps carry a time of 0, so new typing never merges into them. Runs on the thread that owns b.
bool history_import(Buffer *b, std::span<const Entry_Snapshot> entries, int64_t applied);

}
