/*
 * Loads one commit by running git several times and cutting the outputs into slices without
 * copying them. commit_start hands a new Commit to a job, whose commit_body runs log, two
 * diff-trees and the remote lookup, fills the record through the parsers and sets `ready`. With a
 * blob reader, load_texts then fetches and diffs the files in order, raising `loaded` after each.
 * parse_name_status must come before parse_numstat, which only fills in files that already exist.
 */
#include "git/commit.h"

#include "base/ascii.h"
#include "base/assert.h"
#include "git/blob.h"
#include "git/ops.h"
#include "platform/temp.h"

namespace git {
namespace {

// Six fields parted by NULs, in the order parse_commit_header assigns them; a change here needs
// one there. The message comes last because the parser takes the remainder whole.
constexpr std::string_view COMMIT_FORMAT = "--format=%H%x00%P%x00%an%x00%ae%x00%at%x00%B";

// The header, the two diff-tree runs, remote and config: slices of every output are kept, so the
// outputs' vector must not move its strings (short ones live inside the string object).
constexpr size_t COMMIT_RUNS = 5;

// Cuts the text up to the next NUL off `rest`. An empty token before a NUL counts as found, and so
// does a last one without a NUL; `found` is false only when nothing was left.
std::string_view next_token(std::string_view &rest, bool &found) {
  size_t nul = rest.find('\0');
  found = nul != std::string_view::npos || !rest.empty();
  std::string_view token = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return token;
}

// Any letter not listed (M, and U or X that diff-tree should not print) counts as a modification.
Change commit_change(char letter) {
  switch (letter) {
  case 'A': return Change::Added;
  case 'C': return Change::Copied;
  case 'D': return Change::Deleted;
  case 'R': return Change::Renamed;
  case 'T': return Change::Type_Changed;
  default: return Change::Modified;
  }
}

void load_texts(Job *job, Commit &c) {
  Blob_Reader *reader = job->params.blob_reader;
  for (size_t k = 0; k < c.files.size(); k++) {
    {
      // Cancelling takes effect between files: those already counted in `loaded` keep their texts.
      std::lock_guard lock(job->control.mutex);
      if (job->control.cancel) {
        fail(job, Job_State::Cancelled, {"cancelled"});
        return;
      }
    }
    platform::Temp_Region scratch;
    Commit_File &f = c.files[k];
    if (!f.binary) {
      // A root commit has no parent to ask, and an added file has no old version; the old text
      // stays empty.
      if (!c.parent.empty() && f.status != Change::Added) {
        std::string spec = std::string(c.parent) + ":" + std::string(f.old_path);
        Blob b = blob_read(reader, spec, c.allocator);
        // A blob that cannot be had leaves the text empty and the load goes on, so the hunks are
        // then made against an empty side.
        if (b.result == Blob_Result::Found)
          f.old_text = std::move(b.bytes);
      }
      if (f.status != Change::Deleted) {
        std::string spec = std::string(c.hash) + ":" + std::string(f.path);
        Blob b = blob_read(reader, spec, c.allocator);
        if (b.result == Blob_Result::Found)
          f.new_text = std::move(b.bytes);
      }
      f.hunks = diff_lines(f.old_text, f.new_text, c.allocator);
    }
    // Stored after the file is complete and before the callback: the release order lets a thread
    // that reads k + 1 with acquire see the texts and hunks of file k. Binary files count too,
    // though they get no texts.
    c.loaded.store(int64_t(k) + 1, std::memory_order_release);
    if (job->done_callback)
      job->done_callback(job->done_data);
  }
}

}

// Returns a new list and leaves both inputs alone, so commit_body can use one set of diff-tree
// arguments for two runs.
std::vector<std::string> concat(const std::vector<std::string> &list, const std::vector<std::string> &more) {
  std::vector<std::string> out;
  out.reserve(list.size() + more.size());
  out.insert(out.end(), list.begin(), list.end());
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// "--no-show-signature" keeps a user's log.showSignature setting from putting signature text into
// the output, and the closing "--" keeps the revision from being taken for a path.
std::vector<std::string> commit_log_args(std::string_view revision) {
  return {"log", "-1", "--no-show-signature", std::string(COMMIT_FORMAT), "--end-of-options", std::string(revision),
          "--"};
}

bool parse_commit_header(std::string_view output, Commit &c) {
  std::string_view piece[6];
  size_t n = 0;
  for (std::string_view rest = output; n < 6;) {
    size_t nul = rest.find('\0');
    // The sixth piece takes all that is left, even if it held a NUL.
    if (nul == std::string_view::npos || n == 5) {
      piece[n++] = rest;
      break;
    }
    piece[n++] = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
  }
  // Nothing has been written to the commit yet when this gives up.
  if (n < 6)
    return false;
  c.hash = piece[0];
  // A merge lists several parents: "p1 p2" gives "p1". With no space the whole field is taken,
  // which is empty for a root commit.
  c.parent = piece[1].substr(0, piece[1].find(' '));
  c.author = piece[2];
  c.email = piece[3];
  c.time = base::leading_decimal(piece[4]);
  std::string_view message = piece[5];
  while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  c.message = message;
  return true;
}

// "M", "a.c", "R100", "b.c", "d.c" give a modified a.c and a file renamed from b.c to d.c. Parsing
// ends at the first missing or empty status, and a record cut short adds no file.
void parse_name_status(std::string_view output, Commit &c) {
  std::string_view rest = output;
  for (;;) {
    bool found;
    std::string_view status = next_token(rest, found);
    if (!found || status.empty())
      return;
    // Only renames and copies carry two paths; the digits after the letter are a similarity score
    // and are not used.
    bool two = status[0] == 'R' || status[0] == 'C';
    std::string_view first = next_token(rest, found);
    if (!found)
      return;
    std::string_view second = first;
    if (two) {
      second = next_token(rest, found);
      if (!found)
        return;
    }
    Commit_File &f = c.files.emplace_back(c.allocator);
    f.status = commit_change(status[0]);
    f.old_path = first;
    f.path = second;
  }
}

// Relies on both diff-tree runs having the same arguments and so the same file order; paths are
// skipped, not compared. An ordinary record is "3", tab, "1", tab, path, NUL. A malformed record
// ends the parse, and the files from there on keep their zero counts.
void parse_numstat(std::string_view output, Commit &c) {
  std::string_view rest = output;
  for (Commit_File &f : c.files) {
    size_t tab1 = rest.find('\t');
    size_t nul = rest.find('\0');
    // A tab beyond the NUL belongs to a later record, so this one has no count field.
    if (tab1 == std::string_view::npos || (nul != std::string_view::npos && tab1 > nul))
      return;
    size_t tab2 = rest.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || (nul != std::string_view::npos && tab2 > nul))
      return;
    std::string_view added = rest.substr(0, tab1);
    std::string_view deleted = rest.substr(tab1 + 1, tab2 - tab1 - 1);
    // git prints "-" in place of the counts for a binary file; load_texts skips the texts of such
    // files.
    f.binary = added == "-";
    f.added = base::leading_decimal(added);
    f.deleted = base::leading_decimal(deleted);
    rest.remove_prefix(tab2 + 1);
    bool found;
    // A rename or copy: an empty path, then the old and the new path.
    if (next_token(rest, found).empty()) {
      next_token(rest, found);
      next_token(rest, found);
    }
  }
}

Job *commit_start(Repo *repo, std::string_view revision, Blob_Reader *reader, Done_Callback done_callback,
                  void *done_data, std::pmr::memory_resource *allocator) {
  Job_Params p;
  p.args = {std::string(revision)};
  // The record is the job's from here on: job_destroy frees it. The thread starts inside
  // job_start, so the fields it reads are put in place by the body's own start instead.
  p.commit = new Commit;
  p.commit->allocator = allocator;
  p.blob_reader = reader;
  return job_start(repo->runner, repo->root, repo->git_dir, commit_body, std::move(p), done_callback, done_data);
}

void commit_body(Job *job) {
  // Must precede the first run: if the vector grew later, short strings would move with their
  // bytes and leave the slices dangling. A further job_run in this body needs a higher
  // COMMIT_RUNS.
  job->outputs.reserve(job->outputs.size() + COMMIT_RUNS);
  const size_t capacity = job->outputs.capacity();
  Commit &c = *job->params.commit;

  Run_Outcome log = job_run(job, commit_log_args(job->params.args.at(0)), std::nullopt, false);
  if (!log.ok)
    return;
  if (!parse_commit_header(log.output, c)) {
    fail(job, Job_State::Failed, {"unexpected git log output"});
    return;
  }

  std::vector<std::string> tree = {"diff-tree", "-r", "-z", "-M", "--no-commit-id"};
  // A root commit is compared with the empty tree. Otherwise both sides are named, so a merge
  // shows its changes against the first parent alone.
  if (c.parent.empty())
    tree.insert(tree.end(), {"--root", std::string(c.hash)});
  else
    tree.insert(tree.end(), {std::string(c.parent), std::string(c.hash)});
  Run_Outcome names = job_run(job, concat(tree, {"--name-status"}), std::nullopt, false);
  if (!names.ok)
    return;
  Run_Outcome counts = job_run(job, concat(tree, {"--numstat"}), std::nullopt, false);
  if (!counts.ok)
    return;
  parse_name_status(names.output, c);
  parse_numstat(counts.output, c);

  // From here on failures are tolerated: without a remote or a configured URL, `url` stays empty.
  Run_Outcome remotes = job_run(job, {"remote"}, std::nullopt, false);
  if (remotes.ok) {
    std::string name = pick_remote(remotes.output);
    if (!name.empty()) {
      Run_Outcome url = job_run(job, {"config", "--get", "remote." + name + ".url"}, std::nullopt, false, 1);
      if (url.ok)
        c.url = base::trim_ascii_space(url.output);
    }
  }
  ORVEX_ASSERT(job->outputs.capacity() == capacity, "the commit's slices stay in place: its outputs never move");

  // A failed remote or config run does not fail the load.
  job->state = Job_State::Ok;
  job->exit_code = 0;
  job->error.clear();
  job->output.clear();
  // Comes after the header, files and URL are filled in, so a thread that reads true with acquire
  // sees them complete. The vector of files must not change its size afterwards.
  c.ready.store(true, std::memory_order_release);
  if (job->done_callback)
    job->done_callback(job->done_data);

  // Runs after the record is published, so the header and file list can be shown while the texts
  // are still loading.
  if (job->params.blob_reader)
    load_texts(job, c);
}

void commit_destroy(Commit *commit) { delete commit; }

}
