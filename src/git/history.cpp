/*
 * Runs `git log` for a page of commits or for the past of one file and turns its NUL-separated
 * output into rows. A start function builds the arguments and hands them with a body to job_start;
 * the body runs them through job_run on the job's thread and parses the output if the run was ok.
 * The format strings and the parsers belong together: fields, their order and their separators
 * have to change on both sides at once.
 */
#include "git/history.h"

#include <cstring>

#include "base/ascii.h"

namespace git {
namespace {

// Splits at `sep` into at most `count` fields; the last field keeps the rest, so a subject that
// holds the separator stays one field. Answers the number of fields found.
size_t split_fields(std::string_view text, char sep, std::string_view *fields, size_t count) {
  // One field is written even for empty text, so `count` must be at least 1. With count 2, "a b c"
  // split at the blank gives "a" from the loop and "b c" from the line after it.
  size_t n = 0;
  while (n + 1 < count) {
    size_t at = text.find(sep);
    if (at == std::string_view::npos)
      break;
    fields[n++] = text.substr(0, at);
    text.remove_prefix(at + 1);
  }
  fields[n++] = text;
  return n;
}

// Cuts the part before the next NUL off the front of `rest`. Without a NUL it takes all that is
// left and empties `rest`, so the callers' loops end on output that was cut short.
std::string_view take_until_nul(std::string_view &rest) {
  size_t nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

std::string_view skip_newlines(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  return s;
}

constexpr std::string_view HISTORY_FORMAT = "--format=%H%x1f%P%x1f%an%x1f%at%x1f%D%x1f%s";
// A record needs its own mark here: under -z a NUL ends the header and also the status and the
// paths after it.
constexpr std::string_view FILE_HISTORY_FORMAT = "--format=%x1e%H%x1f%P%x1f%an%x1f%at%x1f%s";

}

// Strips from each piece the prefix that tells its kind. A ref name can hold no blank, so ", "
// does not occur inside one. "HEAD -> refs/heads/main, tag: refs/tags/v1" gives main as
// Head_Branch and v1 as Tag; a piece that fits no rule, such as refs/stash, is dropped.
std::vector<Ref> parse_decorations(std::string_view field) {
  struct Rule {
    std::string_view prefix;
    Ref_Kind kind;
  };
  static constexpr Rule RULES[] = {{"HEAD -> refs/heads/", Ref_Kind::Head_Branch},
                                   {"tag: refs/tags/", Ref_Kind::Tag},
                                   {"refs/heads/", Ref_Kind::Branch},
                                   {"refs/remotes/", Ref_Kind::Remote}};
  std::vector<Ref> refs;
  while (!field.empty()) {
    size_t comma = field.find(", ");
    std::string_view piece = field.substr(0, comma);
    field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 2);
    if (piece == "HEAD") {
      refs.push_back({piece, Ref_Kind::Head});
      continue;
    }
    for (const Rule &r : RULES) {
      if (!piece.starts_with(r.prefix))
        continue;
      // "refs/remotes/HEAD" has 17 characters and also ends in "/HEAD"; the length test keeps it,
      // while refs/remotes/origin/HEAD with 24 is dropped.
      if (r.kind == Ref_Kind::Remote && piece.size() > 17 && piece.ends_with("/HEAD"))
        break;  // a remote's symbolic HEAD
      refs.push_back({piece.substr(r.prefix.size()), r.kind});
      break;
    }
  }
  return refs;
}

History_Page parse_history(std::string_view output) {
  History_Page page;
  std::string_view rest = output;
  while (!rest.empty()) {
    std::string_view record = skip_newlines(take_until_nul(rest));
    if (record.empty())
      continue;
    // Counted before the fields are checked, because history_complete compares this number with
    // the page size: a record that does not parse must not make a full page look like the last
    // one.
    page.records++;
    std::string_view f[6];
    if (split_fields(record, '\x1f', f, 6) != 6)
      continue;
    History_Row row;
    row.hash = f[0];
    for (std::string_view parents = f[1]; !parents.empty();) {
      size_t blank = parents.find(' ');
      if (blank != 0)
        row.parents.push_back(parents.substr(0, blank));
      parents = blank == std::string_view::npos ? std::string_view() : parents.substr(blank + 1);
    }
    row.author = f[2];
    row.time = base::leading_decimal(f[3]);
    row.refs = parse_decorations(f[4]);
    row.subject = f[5];
    page.rows.push_back(std::move(row));
  }
  return page;
}

// Read from the front: a header up to its NUL (a subject holds no NUL, but may hold the record
// separator), then at most one status with its paths, so that neither a subject nor a path that
// holds the separator breaks a record.
File_History parse_file_history(std::string_view output, std::string_view current_path) {
  File_History history;
  std::string_view carried = current_path;
  std::string_view rest = output;
  while (!rest.empty()) {
    if (rest.front() != '\x1e') {
      // Not at a record: resynchronise at the next separator.
      size_t next = rest.find('\x1e');
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
      continue;
    }
    rest.remove_prefix(1);
    std::string_view header = take_until_nul(rest);
    std::string_view f[5];
    bool good = split_fields(header, '\x1f', f, 5) == 5;
    std::string_view status, first, second;
    rest = skip_newlines(rest);
    if (!rest.empty() && rest.front() != '\x1e') {
      status = take_until_nul(rest);
      first = take_until_nul(rest);
      if (!status.empty() && (status[0] == 'R' || status[0] == 'C'))
        second = take_until_nul(rest);
    }
    // Tested only after the status and paths are consumed, so a bad header costs its own record
    // and the next one is still read from its start.
    if (!good)
      continue;
    File_Version v;
    v.hash = f[0];
    v.parent = f[1].substr(0, f[1].find(' '));
    v.author = f[2];
    v.time = base::leading_decimal(f[3]);
    v.subject = f[4];
    if (!status.empty() && !first.empty()) {
      if ((status[0] == 'R' || status[0] == 'C') && !second.empty()) {
        v.path = second;
        v.old_path = first;
      } else {
        v.path = v.old_path = first;
      }
      // Git lists newer commits first, so the old name holds for the records that follow: after
      // R100 with a.c and b.c this version has path b.c and old_path a.c, and a following record
      // without a status gets a.c.
      carried = first;
    } else {
      v.path = v.old_path = carried;
    }
    history.versions.push_back(v);
  }
  return history;
}

std::vector<std::string> history_args(bool all_refs, const std::vector<std::string> &revisions, int64_t skip) {
  std::vector<std::string> args = {"log",
                                   "-z",
                                   "--topo-order",
                                   "--decorate=full",
                                   "--no-show-signature",
                                   std::string(HISTORY_FORMAT),
                                   "--skip=" + std::to_string(skip),
                                   "-n" + std::to_string(HISTORY_PAGE)};
  if (all_refs) {
    args.push_back("--branches");
    args.push_back("--remotes");
    args.push_back("--tags");
  }
  args.push_back("--end-of-options");
  args.insert(args.end(), revisions.begin(), revisions.end());
  args.push_back("--");
  return args;
}

Job *history_start(Repo *repo, bool all_refs, const std::vector<std::string> &revisions, int64_t skip,
                   Done_Callback done_callback, void *done_data) {
  Job_Params p;
  p.args = history_args(all_refs, revisions, skip);
  return job_start(repo->runner, repo->root, repo->git_dir, history_body, std::move(p), done_callback, done_data);
}

void history_body(Job *job) {
  // Made before the run, so a failed run leaves an empty page and not null.
  job->history = new History_Page;
  Run_Outcome run = job_run(job, job->params.args, std::nullopt, false, 0);
  if (run.ok)
    *job->history = parse_history(run.output);
}

// 50 records ask for another page, 49 do not. If the history ends exactly with a full page, the
// next one comes back empty and completes it.
bool history_complete(const Job &job) {
  return job.state != Job_State::Ok || !job.history || job.history->records < HISTORY_PAGE;
}

// The path has to stay the last argument: file_history_body reads it back with args.back() as the
// current path.
std::vector<std::string> file_history_args(std::string_view path) {
  return {"log",
          "-z",
          "--follow",
          "--name-status",
          "--no-show-signature",
          std::string(FILE_HISTORY_FORMAT),
          "-n" + std::to_string(FILE_HISTORY_MAX),
          "--",
          std::string(path)};
}

Job *file_history_start(Repo *repo, std::string_view path, Done_Callback done_callback, void *done_data) {
  Job_Params p;
  p.args = file_history_args(path);
  return job_start(repo->runner, repo->root, repo->git_dir, file_history_body, std::move(p), done_callback, done_data);
}

void file_history_body(Job *job) {
  job->file_history = new File_History;
  Run_Outcome run = job_run(job, job->params.args, std::nullopt, false, 0);
  if (run.ok)
    *job->file_history = parse_file_history(run.output, job->params.args.back());
}

}
