/*
 * Runs one diff on a background thread and hands the result back through an atomic flag and a
 * callback. The starting functions fill in a job and pass it to start; diff_main then picks the
 * two sides by which fields are set, reads them, and diffs them unless one is binary. The job's
 * inputs must be complete before start, and its results may be read once `done` is set.
 * diff_destroy joins the thread before it frees anything.
 */
#include "git/diff_job.h"

#include <system_error>

#include "base/utf8.h"
#include "text/encoding.h"
#include "text/piece_tree.h"

namespace git {
namespace {

void read_side(Diff_Job *job, const std::string &spec, std::pmr::string &text, Blob_Result &result) {
  Blob blob = blob_read(job->reader, spec, job->allocator);
  result = blob.result;
  text = std::move(blob.bytes);
}

void diff_main(Diff_Job *job) {
  int64_t start = monotonic_ns();
  // An empty first name skips the read: the old text stays empty and its result Missing, so all
  // lines of the new side count as added.
  if (!job->second_name.empty()) {
    if (!job->first_name.empty())
      read_side(job, job->first_name, job->old_text, job->old_result);
    read_side(job, job->second_name, job->new_text, job->new_result);
  } else if (job->staged) {
    read_side(job, "HEAD:" + job->path, job->old_text, job->old_result);
    read_side(job, ":" + job->path, job->new_text, job->new_result);
  } else {
    read_side(job, (job->against_head ? "HEAD:" : ":") + job->path, job->old_text, job->old_result);
    // A null root is an empty document, so new_text stays empty and the side still counts as
    // found.
    if (job->root) {
      job->new_text.clear();
      job->new_text.reserve(size_t(text::tree_length(job->root)));
      text::each_chunk(job->root, [&](std::string_view chunk) {
        job->new_text += chunk;
        return true;
      });
    }
    job->new_result = Blob_Result::Found;
  }
  // A buffer's text is UTF-8 whatever its file holds: the file's bytes are what git looks at.
  const bool new_binary = job->root ? binary_text(job->root, job->encoding) : binary_bytes(job->new_text);
  job->binary = binary_bytes(job->old_text) || new_binary;
  if (!job->binary)
    job->hunks = diff_lines(job->old_text, job->new_text, job->allocator);
  job->elapsed = monotonic_ns() - start;
  // Comes after the last write to the results, so whoever sees true sees them whole. The callback
  // still runs after this, and must not destroy the job, since a thread cannot join itself.
  job->done.store(true, std::memory_order_seq_cst);
  if (job->done_callback)
    job->done_callback(job->done_data);
}

Diff_Job *start(Diff_Job *job) {
  try {
    job->thread = std::thread(diff_main, job);
  } catch (const std::system_error &) {
    // Nothing was read: the owner still sees the job end, without marks.
    job->old_result = job->new_result = Blob_Result::Failed;
    job->done.store(true, std::memory_order_seq_cst);
    // Here the callback runs on the caller's thread, before the caller has received the job's
    // pointer.
    if (job->done_callback)
      job->done_callback(job->done_data);
  }
  return job;
}

Diff_Job *make(Blob_Reader *reader, Done_Callback done_callback, void *done_data,
               std::pmr::memory_resource *allocator) {
  Diff_Job *job = new Diff_Job(allocator);
  job->reader = reader;
  job->done_callback = done_callback;
  job->done_data = done_data;
  return job;
}

}

Diff_Job *staged_diff_start(Blob_Reader *reader, std::string_view path, Done_Callback done_callback, void *done_data,
                            std::pmr::memory_resource *allocator) {
  Diff_Job *job = make(reader, done_callback, done_data, allocator);
  job->path = path;
  job->staged = true;
  return start(job);
}

Diff_Job *specs_diff_start(Blob_Reader *reader, std::string_view first_name, std::string_view second_name,
                           Done_Callback done_callback, void *done_data, std::pmr::memory_resource *allocator) {
  Diff_Job *job = make(reader, done_callback, done_data, allocator);
  job->first_name = first_name;
  // Must not be empty: diff_main recognises a two-name job by this field.
  job->second_name = second_name;
  job->path = second_name;
  return start(job);
}

Diff_Job *diff_job_new(Blob_Reader *reader, std::string_view path, const text::Buffer *buffer, text::Encoding encoding,
                       bool against_head, Done_Callback done_callback, void *done_data,
                       std::pmr::memory_resource *allocator) {
  Diff_Job *job = make(reader, done_callback, done_data, allocator);
  job->path = path;
  job->encoding = encoding;
  job->against_head = against_head;
  job->root = buffer->root;
  job->storage = buffer->storage;
  // The references are taken before the thread starts, so the snapshot outlives later edits to the
  // buffer; diff_destroy gives them back.
  if (job->root)
    text::retain(job->root);
  text::storage_retain(job->storage);
  job->version = buffer->version;
  return start(job);
}

bool binary_text(const text::Node *root, text::Encoding encoding) {
  // Every encoding turns this many bytes of UTF-8 into at least BINARY_SNIFF_BYTES bytes (Latin-1
  // at least one for two, UTF-16 at least two for three).
  const size_t want = size_t(2 * BINARY_SNIFF_BYTES);
  std::string prefix;
  text::each_chunk(root, [&](std::string_view chunk) {
    // Takes no more than is still wanted, so the prefix never grows past `want` and the
    // subtraction cannot wrap.
    prefix.append(chunk.substr(0, want - prefix.size()));
    return prefix.size() < want;
  });
  std::string bytes(text::byte_order_mark(encoding));
  if (encoding == text::Encoding::UTF8 || encoding == text::Encoding::UTF8_BOM) {
    bytes += prefix;
  } else {
    // Cut before the last character, which the prefix's end may split.
    size_t cut = prefix.size();
    // A shorter prefix is the whole text and ends on a full character. Otherwise cut steps back to
    // the last character's first byte: if a three-byte character starts at 15,998, its two bytes
    // present are dropped and 15,998 remain.
    if (cut == want) {
      cut--;
      while (cut > 0 && base::is_utf8_continuation(static_cast<unsigned char>(prefix[cut]))) cut--;
    }
    std::string_view whole(prefix.data(), cut);
    std::string encoded(size_t(text::encoded_capacity(int64_t(cut), encoding)), '\0');
    const int64_t n = text::encode_into(whole, encoding, encoded.data());
    // A negative count means the text could not be encoded, so its UTF-8 bytes are tested instead.
    bytes += n < 0 ? whole : std::string_view(encoded.data(), size_t(n));
  }
  return binary_bytes(bytes);
}

void diff_destroy(Diff_Job *job) {
  if (!job)
    return;
  // The thread reads the snapshot and writes the texts, so it has to end before either is freed.
  // This blocks until the diff is done; after a failed start there is no thread to join.
  if (job->thread.joinable())
    job->thread.join();
  if (job->root)
    text::release(job->root);
  if (job->storage)
    text::storage_release(job->storage);
  delete job;
}

}
