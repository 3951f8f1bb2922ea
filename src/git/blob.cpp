/*
 * Keeps a conversation with a git child in step: one request line goes down a pipe, a header line
 * and the object's bytes come back. blob_read takes the mutex, starts a child when none runs and
 * calls exchange, which takes the reply apart through read_header, read_into and drop. These share
 * the reader's buffer, where bytes read beyond a header wait for the next consumer. A reply that
 * cannot be followed to its last byte ends in stop_locked, because the start of the next one could
 * no longer be located.
 */
#include "git/blob.h"

#include "base/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>

namespace git {
namespace {

constexpr size_t HEADER_READ = 65536;

const std::vector<std::string> BATCH_ARGS = {"cat-file", "--batch"};

void log_child(Blob_Reader *r, int64_t exit_code, int64_t duration, int start_error, int64_t wall) {
  Exec exec;
  exec.args = BATCH_ARGS;
  exec.folder = r->repo->root;
  Exec_Result result;
  result.exit_code = exit_code;
  result.duration = duration;
  result.start_error = start_error;
  log_add(r->repo->runner->log, exec, result, wall);
}

// The caller holds the mutex; blob_read therefore comes here and not to stop(), which would lock
// it a second time. Does nothing without a child.
void stop_locked(Blob_Reader *r) {
  if (r->pid == 0)
    return;
  // Both pipes are closed before the wait: end of input makes git leave, and a child still writing
  // a large object does not stay blocked on a full pipe, which would hang waitpid.
  close(r->input);
  close(r->output);
  int status = 0;
  pid_t w;
  do w = waitpid(r->pid, &status, 0);
  while (w < 0 && errno == EINTR);
  // A child ended by a signal, or a failed wait, is logged as -1.
  int64_t exit_code = (w == r->pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  log_child(r, exit_code, monotonic_ns() - r->started, 0, r->started_wall);
  // Leftover bytes belong to the ended child and would be read as the next one's header.
  r->buffer.clear();
  r->pid = 0;
  r->input = r->output = -1;
}

// Starts the child; 0 or the error number of the failed start.
int start_child(Blob_Reader *r) {
  // Taken before the start: if the index changes in between, a later request restarts once too
  // often, whereas a stamp taken afterwards could hide that the child had read the older index.
  r->stamp = index_stamp(*r->repo);
  int64_t wall = wall_ns(), started = monotonic_ns();
  Child child;
  int e = spawn(*r->repo->runner, BATCH_ARGS, r->repo->root, true, false, child);
  if (e != 0) {
    log_child(r, -1, monotonic_ns() - started, e, wall);
    return e;
  }
  // The reader's mutex gives each request the pipes to itself: plain blocking reads and writes.
  fcntl(child.in, F_SETFL, fcntl(child.in, F_GETFL) & ~O_NONBLOCK);
  fcntl(child.out, F_SETFL, fcntl(child.out, F_GETFL) & ~O_NONBLOCK);
  r->pid = child.pid;
  r->input = child.in;
  r->output = child.out;
  r->started = started;
  r->started_wall = wall;
  r->buffer.clear();
  return 0;
}

// One blocking read into `into`; false at end of file or on an error.
ssize_t read_some(int fd, char *into, size_t size) {
  ssize_t n;
  do n = read(fd, into, size);
  while (n < 0 && errno == EINTR);
  return n;
}

// Fills `size` bytes at `into`: first from the buffer, then straight from the pipe.
bool read_into(Blob_Reader *r, char *into, size_t size) {
  size_t from_buffer = std::min(size, r->buffer.size());
  r->buffer.copy(into, from_buffer);
  r->buffer.erase(0, from_buffer);
  for (size_t done = from_buffer; done < size;) {
    ssize_t n = read_some(r->output, into + done, size - done);
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

// Keeps the stream in step past an unwanted object: 150001 bytes go as 65536, 65536 and 18929.
bool drop(Blob_Reader *r, size_t size) {
  char scratch[HEADER_READ];
  while (size > 0) {
    size_t n = std::min(size, sizeof scratch);
    if (!read_into(r, scratch, n))
      return false;
    size -= n;
  }
  return true;
}

bool read_header(Blob_Reader *r, std::string &header) {
  size_t end;
  while ((end = r->buffer.find('\n')) == std::string::npos) {
    size_t had = r->buffer.size();
    r->buffer.resize(had + HEADER_READ);
    ssize_t n = read_some(r->output, r->buffer.data() + had, HEADER_READ);
    // Shrinks the buffer to the bytes that really arrived; an error's negative count adds none.
    r->buffer.resize(had + size_t(std::max<ssize_t>(n, 0)));
    if (n <= 0)
      return false;
  }
  header.assign(r->buffer, 0, end);
  // Takes the line feed too; contents that came with the same read stay for read_into.
  r->buffer.erase(0, end + 1);
  return true;
}

enum class Attempt { Found, Missing, Broken };

Attempt exchange(Blob_Reader *r, std::string_view spec, std::pmr::string &bytes) {
  std::string request(spec);
  request += '\n';
  std::string header;
  if (!base::write_all(r->input, request) || !read_header(r, header))
    return Attempt::Broken;
  std::string_view h = header;
  // Tested before the spaces are counted, since git repeats the requested name, which may hold
  // spaces itself.
  if (h.ends_with(" missing") || h.ends_with(" ambiguous"))
    return Attempt::Missing;
  // "<id> <type> <size>"
  size_t first = h.find(' '), second = first == h.npos ? h.npos : h.find(' ', first + 1);
  if (second == h.npos || h.find(' ', second + 1) != h.npos)
    return Attempt::Broken;
  std::string_view type = h.substr(first + 1, second - first - 1), size_text = h.substr(second + 1);
  uint64_t size = 0;
  auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
  // The number must fill the whole field, so "12x" is refused; the upper limit keeps size + 1
  // below from overflowing.
  if (ec != std::errc() || end != size_text.data() + size_text.size() || size_text.empty() ||
      size > uint64_t(PTRDIFF_MAX))
    return Attempt::Broken;
  // The extra byte is the line feed git writes after the contents.
  if (type != "blob")
    return drop(r, size_t(size) + 1) ? Attempt::Missing : Attempt::Broken;
  bytes.resize(size_t(size));
  char line_feed;
  if (read_into(r, bytes.data(), bytes.size()) && read_into(r, &line_feed, 1))
    return Attempt::Found;
  // Gives up the partly filled bytes, so that a failed result carries none.
  bytes = std::pmr::string(bytes.get_allocator());
  return Attempt::Broken;
}

}

Index_Stamp index_stamp(const Repo &repo) {
  struct stat st;
  if (stat((repo.git_dir + "/index").c_str(), &st) != 0)
    return {};
  return {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, int64_t(st.st_size), int64_t(st.st_ino)};
}

Blob_Reader *blob_reader_create(Repo *repo) {
  Blob_Reader *r = new Blob_Reader;
  r->repo = repo;
  return r;
}

void blob_reader_destroy(Blob_Reader *reader) {
  if (!reader)
    return;
  stop(reader);
  delete reader;
}

void stop(Blob_Reader *reader) {
  std::lock_guard lock(reader->mutex);
  stop_locked(reader);
}

Blob blob_read(Blob_Reader *reader, std::string_view spec, std::pmr::memory_resource *allocator) {
  Blob blob{Blob_Result::Missing, std::pmr::string(allocator)};
  // A line feed inside the name would make two requests of one, and the replies would no longer
  // match.
  if (spec.find('\n') != spec.npos || spec.find('\0') != spec.npos)
    return blob;
  std::lock_guard lock(reader->mutex);
  // Names such as "HEAD:a.txt" do not depend on the index and keep the child. Without a child
  // there is nothing to compare: start_child takes a new stamp.
  if (spec.starts_with(':') && reader->pid != 0 && index_stamp(*reader->repo) != reader->stamp)
    stop_locked(reader);
  for (int attempt = 0; attempt < 2; attempt++) {
    if (reader->pid == 0 && start_child(reader) != 0) {
      blob.result = Blob_Result::Failed;
      return blob;
    }
    switch (exchange(reader, spec, blob.bytes)) {
    case Attempt::Found: blob.result = Blob_Result::Found; return blob;
    case Attempt::Missing: blob.result = Blob_Result::Missing; return blob;
    case Attempt::Broken: stop_locked(reader); break;
    }
  }
  blob.result = Blob_Result::Failed;
  return blob;
}

}
