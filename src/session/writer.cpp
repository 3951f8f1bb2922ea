/*
 * Saves a window's session in three stages: prepare compares documents with their tracks and
 * snapshots the changed ones, run writes the files from that job alone, and finish joins the
 * thread and drops the snapshots' references. The tracks, kept in the Writer between saves, hold
 * the signature and payload name last used for a document's storage. A job stays in the Writer
 * until finish takes it, so save collects the previous one before making another. Changed payloads
 * get fresh names, which leaves the files of the previous session.json intact until commit.
 */
#include "session/writer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/assert.h"
#include "session/files.h"

namespace session {

static void put_u64(char *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = char(v >> (8 * i));
}

// Gives back the track's two references but leaves it in the map; callers erase or clear it
// afterwards.
static void track_free(Track &t) {
  text::release(t.saved_root);
  if (t.storage)
    text::storage_release(t.storage);
  t.saved_root = nullptr;
  t.storage = nullptr;
  t.payload.clear();
}

static void forget_tracks(Writer &w) {
  for (auto &[storage, t] : w.tracks) track_free(t);
  w.tracks.clear();
}

void writer_init(Writer &w, std::string_view folder) {
  ORVEX_ASSERT(!w.job, "a writer is set up again only after its last job finished");
  forget_tracks(w);
  w.folder = folder;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char seed[24];
  put_u64(seed, uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec));
  put_u64(seed + 8, uint64_t(getpid()));
  put_u64(seed + 16, uint64_t(reinterpret_cast<uintptr_t>(&w)));
  // Hashing time, process id and address gives this set-up its own name prefix, since the counters
  // restart at 0 and earlier payloads may still lie in the folder.
  w.identifier = XXH3_64bits(seed, sizeof seed);
  w.serials = 0;
  w.payloads = 0;
}

// A clean document whose file was deleted holds the only copy of its text: the session keeps it
// as unsaved text, so that quitting never drops it.
static bool file_gone(const std::string &path, const text::File_Stamp &stamp) {
  struct stat st;
  // Only ENOENT counts as deleted; a file that cannot be examined for another reason, such as
  // permissions, does not.
  return !path.empty() && stamp.exists && stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

static Signature signature_of(const Document &d) {
  const text::Buffer *b = d.buffer;
  Signature s;
  s.version = b->version;
  s.saved_root = d.saved_root;
  s.history = int64_t(b->history.size());
  s.applied = b->applied;
  // With nothing applied there is no last entry, and applied - 1 would index before the start.
  s.last_kind = b->applied > 0 ? b->history[size_t(b->applied - 1)].kind : text::Edit_Kind::Other;
  s.stamp = d.stamp;
  s.path_hash = d.path.empty() ? 0 : XXH3_64bits(d.path.data(), d.path.size());
  s.file_gone = file_gone(d.path, d.stamp);
  return s;
}

void prepare(Writer &w, Job &job, std::vector<Document> &documents) {
  for (auto &[storage, t] : w.tracks) t.seen = false;
  for (Document &d : documents) {
    text::Buffer *b = d.buffer;
    // Compares root pointers, so no text is read.
    d.dirty = d.saved_root != b->root;
    // The track's own reference keeps the storage alive, so its address cannot pass to another
    // document while it serves as the key.
    auto [it, added] = w.tracks.try_emplace(b->storage);
    Track &t = it->second;
    if (added) {
      t.serial = ++w.serials;
      text::storage_retain(b->storage);
      t.storage = b->storage;
    }
    t.seen = true;
    Signature sig = signature_of(d);
    if (sig.file_gone)
      d.dirty = true;
    // An unchanged signature keeps the old payload name and writes nothing. A track from a failed
    // job has signed_once false and always comes through here.
    if (!t.signed_once || !(sig == t.signature)) {
      t.payload.clear();
      // A clean file without history needs no payload, as its path is enough; an untitled document
      // with text does, having no file to reload from.
      bool needed = d.dirty || !b->history.empty() || (d.path.empty() && text::length(b) > 0);
      if (needed) {
        char name[64];
        std::snprintf(name, sizeof name, "%016llx-%lld-%lld.doc", static_cast<unsigned long long>(w.identifier),
                      static_cast<long long>(t.serial), static_cast<long long>(++w.payloads));
        t.payload = name;
        Doc_Snapshot &s = job.docs.emplace_back();
        s.payload = name;
        s.path = d.path;
        s.stamp = d.stamp;
        // These references keep the trees alive for the thread while editing goes on; finish
        // releases them.
        text::retain(b->root);
        s.root = b->root;
        text::retain(d.saved_root);
        s.saved_root = d.saved_root;
        text::storage_retain(b->storage);
        s.storage = b->storage;
        s.history = text::history_snapshot(b);
      }
      t.signature = sig;
      t.signed_once = true;
      // Retained before the old one is released, since both may be the same root. Holding it also
      // stops a new root from reusing the address and matching the signature by accident.
      text::retain(d.saved_root);
      text::release(t.saved_root);
      t.saved_root = d.saved_root;
    }
    d.payload = t.payload;
    // Reused names are listed too, because commit deletes payloads missing from this list.
    if (!t.payload.empty())
      job.keep.push_back(t.payload);
  }
  for (auto it = w.tracks.begin(); it != w.tracks.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    track_free(it->second);
    it = w.tracks.erase(it);
  }
  std::sort(job.keep.begin(), job.keep.end());
}

// The smallest range entry i touched, diffed between its two states; false past the budget.
static bool take(Doc_Snapshot &doc, size_t i, int64_t &budget) {
  text::Entry_Snapshot &e = doc.history.entries[i];
  const text::Node *before = doc.history.states[i], *after = doc.history.states[i + 1];
  int64_t len_before = text::tree_length(before), len_after = text::tree_length(after);
  int64_t b = 0, c = len_after, g = len_after - len_before;
  if (!e.edits.empty()) {
    b = e.edits[0].start, c = e.edits[0].new_end, g = e.edits[0].new_end - e.edits[0].old_end;
    // Carries a position from before edit x to after it. Inserting 5 bytes at 10 gives b 10, c 15,
    // g 5; then deleting 2 to 4 moves them to 8 and 13, and the union with the edit gives b 2, c
    // 13, g 3. The range before both edits is thus 2 to c - g = 10.
    auto through = [](int64_t p, const text::Edit &x) {
      if (p <= x.start)
        return p;
      if (p < x.old_end)
        return x.new_end;
      return p + x.new_end - x.old_end;
    };
    for (size_t k = 1; k < e.edits.size(); k++) {
      const text::Edit &x = e.edits[k];
      b = through(b, x), c = through(c, x);
      b = std::min(b, x.start), c = std::max(c, x.new_end), g += x.new_end - x.old_end;
    }
  }
  // Edits that do not describe the two states (never made by a buffer) fall back to the whole texts.
  if (b < 0 || c < b || c > len_after || c - g < b || c - g > len_before)
    b = 0, c = len_after, g = len_after - len_before;
  text::Diff_Result r = text::diff_range(before, after, b, c - g, c, true, budget);
  if (!r.ok)
    return false;
  int64_t used = 0;
  // Old and new text both count: replacing 3 bytes by 5 costs 8.
  for (const text::Text_Hunk &h : r.hunks) used += int64_t(h.old_text.size() + h.new_text.size());
  if (used > budget)
    return false;
  budget -= used;
  e.hunks = std::move(r.hunks);
  return true;
}

// The returned entries are a span into doc.history, so doc must outlive the payload and its entry
// list must not be resized meanwhile.
Payload payload_of(Doc_Snapshot &doc) {
  Payload p;
  bool dirty = doc.root != doc.saved_root || file_gone(doc.path, doc.stamp);
  int64_t length = text::tree_length(doc.root);
  if (doc.path.empty()) {
    if (dirty)
      p.flags |= DIRTY;
    if (length <= UNTITLED_TEXT_MAX)
      p.flags |= HAS_TEXT;
  } else {
    p.flags = HAS_PATH;
    struct stat st;
    bool on_disk = stat(doc.path.c_str(), &st) == 0;
    text::File_Stamp now = on_disk ? text::stamp_of(st) : text::File_Stamp{};
    const text::File_Stamp &s = doc.stamp;
    // The file matches when it is absent both now and in the stamp, or present in both with equal
    // size, modification time and inode.
    bool match = (!on_disk && !s.exists) ||
                 (on_disk && s.exists && now.size == s.size && now.mtime_ns == s.mtime_ns && now.inode == s.inode);
    if (match) {
      p.flags |= MATCHED;
      p.exists = s.exists;
      const text::File_Stamp &f = on_disk ? now : s;
      p.size = f.size, p.mtime = f.mtime_ns, p.inode = f.inode, p.device = f.device;
      p.saved_length = text::tree_length(doc.saved_root);
      p.guard = text_guard(doc.saved_root);
    }
    if (dirty) {
      p.flags |= DIRTY;
      p.hunks = text::diff_range(doc.saved_root, doc.root, 0, text::tree_length(doc.saved_root), length, false).hunks;
      if (length <= FULL_TEXT_MAX)
        p.flags |= HAS_TEXT;
    }
  }
  if (!(p.flags & (MATCHED | HAS_TEXT)))
    return p;
  // The history window: entries nearest to the current state first, back then forward, within the
  // budget of hunk text.
  int64_t n = int64_t(doc.history.entries.size()), applied = std::clamp<int64_t>(doc.history.applied, 0, n);
  // The window grows outward and stops at the first entry that does not fit, undo before redo.
  // With 10 entries, 6 applied, and j reaching 2 and k reaching 9, it holds 7 entries and applied
  // becomes 4.
  int64_t budget = HISTORY_BUDGET, j = applied, k = applied;
  while (j > 0 && take(doc, size_t(j - 1), budget)) j--;
  while (k < n && take(doc, size_t(k), budget)) k++;
  p.entries = std::span<const text::Entry_Snapshot>(doc.history.entries).subspan(size_t(j), size_t(k - j));
  p.applied = applied - j;
  p.saved_index = -1;
  // States outnumber entries by one, hence the inclusive bound; -1 remains when the saved state
  // lies outside the window.
  for (int64_t q = 0; q <= k - j; q++)
    if (doc.history.states[size_t(j + q)] == doc.saved_root) {
      p.saved_index = q;
      break;
    }
  return p;
}

Write_Result write_atomic(const std::string &path, const Payload *payload, const text::Node *root,
                          std::string_view bytes) {
  std::string temporary = path + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return {};
  Payload_Out out;
  out_init(out, fd);
  if (payload)
    write_payload(out, *payload, root);
  else
    out_bytes(out, bytes);
  out_flush(out);
  Write_Result r{out.total, out.ok};
  out_free(out);
  // Synced before the rename, so that the final name cannot end up on disk pointing at unwritten
  // data.
  if (r.ok && fsync(fd) != 0)
    r.ok = false;
  close(fd);
  if (r.ok && rename(temporary.c_str(), path.c_str()) != 0)
    r.ok = false;
  if (!r.ok) {
    unlink(temporary.c_str());
    r.bytes = 0;
  }
  return r;
}

static void sync_folder(const std::string &folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  fsync(fd);  // a failure here is ignored: the files themselves are synced
  close(fd);
}

static bool stale(const Job &job, std::string_view name) {
  if (name.size() < 4)
    return false;
  std::string_view tail = name.substr(name.size() - 4);
  if (tail != ".doc" && tail != ".tmp")
    return false;
  // Kept names end in ".doc", so a ".tmp" left by an interrupted write is always stale.
  return !std::binary_search(job.keep.begin(), job.keep.end(), name);
}

static void commit(Job &job) {
  // The rename of session.json is synced before the payloads the previous one named are removed.
  sync_folder(job.folder);
  job.ok = true;
  DIR *dir = opendir(job.folder.c_str());
  if (!dir)
    return;
  // Names are gathered first, as removing entries during readdir can disturb the listing.
  std::vector<std::string> doomed;
  while (dirent *e = readdir(dir))
    if (stale(job, e->d_name))
      doomed.push_back(e->d_name);
  int dfd = dirfd(dir);
  for (const std::string &name : doomed) unlinkat(dfd, name.c_str(), 0);
  closedir(dir);
}

void run(Job &job) {
  job.ok = false;
  if (make_folders(job.folder)) {
    bool ok = true;
    for (Doc_Snapshot &doc : job.docs) {
      Payload p = payload_of(doc);
      if (!write_atomic(job.folder + "/" + doc.payload, &p, doc.root, {}).ok) {
        // Stopping here leaves the previous session.json in place with its own payloads.
        ok = false;
        break;
      }
    }
    // The payloads' names must be on disk before a "session.json" that names them can be.
    if (ok && !job.docs.empty())
      sync_folder(job.folder);
    if (ok && write_atomic(job.folder + "/session.json", nullptr, nullptr, job.json).ok)
      commit(job);
  }
  // The release store pairs with the acquire in busy, so whoever sees done also sees the job's
  // results.
  job.done.store(true, std::memory_order_release);
}

void finish(Writer &w) {
  if (w.thread.joinable())
    w.thread.join();
  if (!w.job)
    return;
  for (Doc_Snapshot &d : w.job->docs) {
    text::release(d.root);
    text::release(d.saved_root);
    text::storage_release(d.storage);
    text::history_snapshot_release(d.history);
  }
  w.last_ok = w.job->ok;
  // The recorded payloads may never have been written, so their tracks must not count as up to
  // date.
  if (!w.job->ok)
    for (auto &[storage, t] : w.tracks) {
      t.payload.clear();
      t.signed_once = false;
    }
  w.job.reset();
}

void writer_destroy(Writer &w) {
  finish(w);
  forget_tracks(w);
  w.folder.clear();
}

bool busy(const Writer &w) { return w.job && !w.job->done.load(std::memory_order_acquire); }

bool save(Writer &w, Session &s, bool background) {
  if (w.job) {
    // A background save whose predecessor has finished goes on to collect it, and that join does
    // not wait for the disk.
    if (background && busy(w))
      return false;
    finish(w);
  }
  w.job = std::make_unique<Job>();
  Job &job = *w.job;
  job.folder = w.folder;
  s.format = FORMAT;
  // Must precede write_text, which needs the payload names and dirty flags filled in here.
  prepare(w, job, s.documents);
  job.json = write_text(s);
  if (background) {
    try {
      w.thread = std::thread(run, std::ref(job));
      return true;
    } catch (const std::system_error &) {
      // No thread to be had: write it here rather than not at all.
    }
  }
  // No thread is attached on this path, so finish only releases the job. The result is true even
  // if writing failed; last_ok tells.
  run(job);
  finish(w);
  return true;
}

}
