/*
 * Runs git status for a job and parses its output into a Status. status_body moves the output of a
 * successful run into status_parse, which walks the records: header records go to read_header,
 * changed and unmerged ones through read_changed. A second pass builds the absolute paths once
 * their total length is known. The order matters because entries are views: the output must be in
 * the Status before the first view is taken, and neither of its two buffers may be changed
 * afterwards.
 */
#include "git/status.h"

#include <sys/stat.h>

#include <charconv>
#include <utility>
#include <cstring>

namespace git {
namespace {

Change change_of(char letter) {
  switch (letter) {
  case 'M': return Change::Modified;
  case 'T': return Change::Type_Changed;
  case 'A': return Change::Added;
  case 'D': return Change::Deleted;
  case 'R': return Change::Renamed;
  case 'C': return Change::Copied;
  case 'U': return Change::Unmerged;
  default: return Change::None;
  }
}

constexpr std::pair<std::string_view, Conflict_Kind> CONFLICT_KINDS[] = {
    {"DD", Conflict_Kind::Both_Deleted},  {"AU", Conflict_Kind::Added_By_Us},   {"UD", Conflict_Kind::Deleted_By_Them},
    {"UA", Conflict_Kind::Added_By_Them}, {"DU", Conflict_Kind::Deleted_By_Us}, {"AA", Conflict_Kind::Both_Added},
};

Conflict_Kind conflict_of(std::string_view xy) {
  for (const auto &[letters, kind] : CONFLICT_KINDS)
    if (xy == letters)
      return kind;
  return Conflict_Kind::Both_Modified;
}

// A number that does not parse leaves the value as it was.
void read_decimal(std::string_view text, int64_t &value) {
  std::from_chars(text.data(), text.data() + text.size(), value);
}

void read_header(Status &s, std::string_view record, bool &saw_ab) {
  // Drops "# "; status_parse has already skipped records under two bytes, for which substr would
  // throw. "# branch.head main" gives the key "branch.head" and the value "main".
  std::string_view rest = record.substr(2);
  size_t space = rest.find(' ');
  if (space == std::string_view::npos)
    return;
  std::string_view key = rest.substr(0, space), value = rest.substr(space + 1);
  if (key == "branch.oid") {
    if (value == "(initial)")
      s.initial = true;
    else
      s.oid = value;
  } else if (key == "branch.head") {
    if (value == "(detached)")
      s.detached = true;
    else
      s.head = value;
  } else if (key == "branch.upstream") {
    s.upstream = value;
  } else if (key == "branch.ab") {
    // Noted even if the numbers do not parse: status_parse takes a missing record, not a zero
    // count, as the sign that the upstream is gone.
    saw_ab = true;
    size_t gap = value.find(' ');
    std::string_view a = value.substr(0, gap);
    std::string_view b = gap == std::string_view::npos ? std::string_view() : value.substr(gap + 1);
    // from_chars does not accept a leading "+", and it would read "-3" as a negative number. With
    // both signs removed, "+2 -3" gives ahead 2 and behind 3.
    if (!a.empty() && a[0] == '+')
      a.remove_prefix(1);
    if (!b.empty() && b[0] == '-')
      b.remove_prefix(1);
    read_decimal(a, s.ahead);
    read_decimal(b, s.behind);
  }
}

// Splits `fields` space-separated fields off the record; the path is what follows the last one.
// False when the record runs out of spaces first, or its XY or submodule field is malformed.
bool read_changed(std::string_view record, int fields, Entry &e, std::string_view &xy) {
  // Ten slots are enough for the callers, which ask for 8, 9 or 10 fields; a larger count needs a
  // larger array.
  std::string_view field[10];
  size_t at = 0;
  for (int i = 0; i < fields; i++) {
    size_t space = record.find(' ', at);
    if (space == std::string_view::npos)
      return false;
    field[i] = record.substr(at, space - at);
    at = space + 1;
  }
  xy = field[1];
  // The callers index both letters of the XY field, and the next line reads the first byte of the
  // submodule field.
  if (xy.size() != 2 || field[2].empty())
    return false;
  e.submodule = field[2][0] == 'S';
  // Only the counted fields are split at spaces, so a path with spaces stays whole: after the 8
  // fields of a "1" record, "my file.c" is taken as it is.
  e.path = record.substr(at);
  return true;
}

}

Status *status_parse(std::string output, std::string_view root) {
  Status *s = new Status;
  s->output = std::move(output);
  // Viewed after the move, from the string that stays: moving a short string copies its bytes, and
  // a view of the parameter would be left dangling.
  std::string_view text = s->output;
  bool saw_ab = false;
  const char *p = text.data(), *end = p + text.size();
  auto next_record = [&]() -> std::string_view {
    // The last record may lack its NUL; it then runs to the end, and p stops there too, which ends
    // the loop.
    const char *nul = static_cast<const char *>(std::memchr(p, '\0', size_t(end - p)));
    const char *stop = nul ? nul : end;
    std::string_view r(p, size_t(stop - p));
    p = nul ? nul + 1 : end;
    return r;
  };
  while (p < end) {
    std::string_view record = next_record();
    if (record.size() < 2)
      continue;
    Entry e;
    std::string_view xy;
    // Inside this switch "continue" goes on to the next record without an entry; only "break"
    // reaches the push_back below.
    switch (record[0]) {
    case '#': read_header(*s, record, saw_ab); continue;
    case '1':
      if (!read_changed(record, 8, e, xy))
        continue;
      // The first letter is the index side, the second the work tree: "M." is a staged change with
      // nothing further in the work tree.
      e.index = change_of(xy[0]);
      e.work_tree = change_of(xy[1]);
      break;
    case '2': {
      // The old path comes as a record of its own, also after a record that is skipped, so
      // that it is never read as a record.
      std::string_view old = p < end ? next_record() : std::string_view();
      if (!read_changed(record, 9, e, xy))
        continue;
      e.index = change_of(xy[0]);
      e.work_tree = change_of(xy[1]);
      // A record for "b" with "R." followed by the record "a" gives the path "b" and the old path
      // "a".
      e.old_path = old;
      break;
    }
    case 'u':
      if (!read_changed(record, 10, e, xy))
        continue;
      // The two letters of an unmerged entry describe the conflict as a pair, so they are kept
      // only as its kind and not as a change per side.
      e.index = e.work_tree = Change::Unmerged;
      e.conflict = conflict_of(xy);
      break;
    case '?':
      e.path = record.substr(2);
      e.work_tree = Change::Untracked;
      break;
    case '!':
      e.path = record.substr(2);
      e.work_tree = Change::Ignored;
      break;
    default: continue;
    }
    s->entries.push_back(e);
  }
  // Decided after the loop, when all header records have been seen.
  s->upstream_gone = !s->upstream.empty() && !saw_ab;

  // One buffer for every absolute path; a root of "/" gives "/path", not "//path".
  std::string_view prefix = root == "/" ? std::string_view("") : root;
  size_t size = 0;
  for (const Entry &e : s->entries) size += prefix.size() + 1 + e.path.size();
  // Sized once, before any view is made, since growing the string later could move the bytes under
  // them. Root "/w" and path "a.c" take 2 + 1 + 3 = 6 bytes.
  s->paths.resize(size);
  char *out = s->paths.data();
  for (Entry &e : s->entries) {
    char *start = out;
    std::memcpy(out, prefix.data(), prefix.size());
    out += prefix.size();
    *out++ = '/';
    std::memcpy(out, e.path.data(), e.path.size());
    out += e.path.size();
    // No NUL separates the paths in the buffer, so the length of the view is the only end an
    // absolute path has.
    e.absolute_path = std::string_view(start, size_t(out - start));
  }
  return s;
}

void status_destroy(Status *status) { delete status; }

void status_body(Job *job) {
  std::vector<std::string> args(std::begin(STATUS_ARGS), std::end(STATUS_ARGS));
  Run_Outcome run = job_run(job, args, std::nullopt, false, 0);
  if (!run.ok) {
    // The job gets a status on failure too, so its reader finds the state and error in the same
    // place.
    Status *s = new Status;
    s->failed_state = job->state;
    s->error = job->error;
    job->status = s;
    return;
  }
  // The status takes the output over: its views point into it.
  std::string output = std::move(job->outputs.back());
  job->outputs.pop_back();
  job->output.clear();
  Status *s = status_parse(std::move(output), job->root);
  struct stat st;
  // MERGE_HEAD belongs to one work tree, hence git_dir and not common_dir. Any failure of stat
  // counts as no merge.
  s->merging = stat((job->git_dir + "/MERGE_HEAD").c_str(), &st) == 0;
  job->status = s;
}

}
