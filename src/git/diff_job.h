// A line diff of two versions of a file on a thread of its own: for a document, the index (or
// HEAD) version against a snapshot of its buffer; for its staged changes, HEAD against the index;
// for the diff and commit tabs, two object names. Each side is read once through the window's
// blob reader and compared once; a job cannot be cancelled and ends by itself.
//
// The main thread reads a job's fields only after `done` reads true.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <thread>

#include "git/blob.h"
#include "git/diff.h"
#include "git/job.h"
#include "text/buffer.h"
#include "text/file_info.h"

namespace git {

struct Diff_Job {
  std::pmr::vector<Hunk> hunks;  // old side against new side; none when `binary`
  bool binary = false;           // either side is binary by git's test (binary_bytes)
  std::pmr::string old_text;
  Blob_Result old_result = Blob_Result::Missing;
  std::pmr::string new_text;
  Blob_Result new_result = Blob_Result::Missing;   // Found for a buffer's text
  uint64_t version = 0;                            // of the buffer the new side was taken from
  int64_t elapsed = 0;                             // ns the reading and diffing took
  Blob_Reader *reader = nullptr;                   // the window's, borrowed
  std::string path;                                // repository-relative, or the second object name
  bool against_head = false;                       // a buffer job compares with "HEAD:" + path, else ":" + path
  const text::Node *root = nullptr;                // the buffer's retained snapshot, or null
  text::Encoding encoding = text::Encoding::UTF8;  // how the buffer's file stores its text
  text::Storage *storage = nullptr;
  bool staged = false;                  // compares "HEAD:" + path with ":" + path
  std::string first_name, second_name;  // a two-name job's objects; the first may be empty
  std::thread thread;
  Done_Callback done_callback = nullptr;  // called on the job's thread once done is set
  void *done_data = nullptr;
  std::pmr::memory_resource *allocator = nullptr;  // of the texts and hunks
  std::atomic<bool> done{false};

  explicit Diff_Job(std::pmr::memory_resource *a) : hunks(a), old_text(a), new_text(a), allocator(a) {}
};

// HEAD's version of `path` against the index's.
Diff_Job *staged_diff_start(Blob_Reader *reader, std::string_view path, Done_Callback done_callback, void *done_data,
                            std::pmr::memory_resource *allocator = std::pmr::get_default_resource());
// Two object names; an empty first name is an empty old side.
Diff_Job *specs_diff_start(Blob_Reader *reader, std::string_view first_name, std::string_view second_name,
                           Done_Callback done_callback, void *done_data,
                           std::pmr::memory_resource *allocator = std::pmr::get_default_resource());
// The index's version of `path` (HEAD's when `against_head`) against a snapshot of `buffer`'s text
// as it is now, retained here (main thread). `encoding` is the one its file is stored in, for
// telling whether that file is binary as git sees its bytes.
Diff_Job *diff_job_new(Blob_Reader *reader, std::string_view path, const text::Buffer *buffer, text::Encoding encoding,
                       bool against_head, Done_Callback done_callback, void *done_data,
                       std::pmr::memory_resource *allocator = std::pmr::get_default_resource());
// Whether the file a buffer's text is saved to is binary by git's test: its first bytes as they
// stand in the file (the text's byte-order mark and encoding applied) looked at by binary_bytes.
// Text the encoding cannot hold is looked at as it is.
bool binary_text(const text::Node *root, text::Encoding encoding);
// Waits for the thread and frees the job with its snapshot; null is ignored.
void diff_destroy(Diff_Job *job);

}
