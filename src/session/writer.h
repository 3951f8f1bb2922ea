// The session writer of one window: a save hands it a job (the text of "session.json" and
// immutable snapshots of the documents whose payload must be rewritten), and the job is written on
// a thread of its own so that typing never waits for the disk. The order leaves a consistent
// session on disk wherever the process stops: every new payload file, then "session.json" in one
// rename, then the removal of payloads the new file no longer names. Between saves the writer
// remembers per document text what it last wrote, so an unchanged document costs nothing.
//
// Threads: `save`, `prepare`, `finish` and `writer_destroy` run on the main thread; `run` runs on
// the job's thread and reads only the job (text roots kept alive by their references, copies of
// everything else). The main thread does not touch a job while its thread runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "session/payload.h"
#include "session/session_file.h"
#include "text/history.h"

namespace session {

constexpr int64_t HISTORY_BUDGET = 4194304;  // bytes of hunk text per document's history window

// What was last written for one document text; equal signatures mean nothing to write.
struct Signature {
  uint64_t version = 0;
  const text::Node *saved_root = nullptr;  // identity only
  int64_t history = 0;
  int64_t applied = 0;
  text::Edit_Kind last_kind = text::Edit_Kind::Other;
  text::File_Stamp stamp;
  uint64_t path_hash = 0;
  bool file_gone = false;  // the document's file was deleted under it
  bool operator==(const Signature &) const = default;
};

struct Track {
  int64_t serial = 0;
  Signature signature;
  bool signed_once = false;
  std::string payload;                     // empty when the document has none
  text::Storage *storage = nullptr;        // one reference
  const text::Node *saved_root = nullptr;  // one reference
  bool seen = false;
};

// One document whose payload is rewritten, as the thread sees it.
struct Doc_Snapshot {
  std::string payload;
  std::string path;  // empty for an untitled document
  text::File_Stamp stamp;
  const text::Node *root = nullptr;        // one reference
  const text::Node *saved_root = nullptr;  // one reference
  text::Storage *storage = nullptr;        // one reference
  text::History_Snapshot history;
};

struct Job {
  std::string folder;
  std::string json;
  std::vector<Doc_Snapshot> docs;
  std::vector<std::string> keep;  // payload names "session.json" names, sorted
  bool ok = false;
  std::atomic<bool> done{false};  // set by `run` as its last step
};

struct Writer {
  std::string folder;
  uint64_t identifier = 0;
  int64_t serials = 0;
  int64_t payloads = 0;
  std::unordered_map<const text::Storage *, Track> tracks;
  std::unique_ptr<Job> job;
  std::thread thread;
  bool last_ok = false;  // whether the last job `finish` took was written whole
};

void writer_init(Writer &w, std::string_view folder);
// Decides which documents need a new payload, snapshots them into the job and fills `dirty` and
// `payload` of every document of the capture.
void prepare(Writer &w, Job &job, std::vector<Document> &documents);
// The thread body: payloads, "session.json", commit. Sets job.ok, then job.done.
void run(Job &job);

struct Write_Result {
  int64_t bytes = 0;
  bool ok = false;
};
// path.tmp written, synced and renamed over path; the temporary file is removed on any failure.
// With a payload the file is that payload over `root`, otherwise `bytes`.
Write_Result write_atomic(const std::string &path, const Payload *payload, const text::Node *root,
                          std::string_view bytes);
// The payload header of a snapshot by the file-matching rules, with its history window chosen.
Payload payload_of(Doc_Snapshot &doc);

// Takes the job from the writer after its thread ended and releases what it holds; a failed job
// makes the next save rewrite every payload under a new name.
void finish(Writer &w);
void writer_destroy(Writer &w);

// One save of a captured session (format set, `dirty` and `payload` filled by `prepare`). In the
// background it never waits: false when the previous job's thread still runs (the capture is
// dropped and the caller tries again later); otherwise the job runs on a new thread, or here when
// none can be started. Synchronously it waits for the previous job and writes this one before
// returning. True when a job was started or written.
bool save(Writer &w, Session &s, bool background);

// Whether a job is being written on its thread.
bool busy(const Writer &w);

}
