/*
 * Turns chosen hunks between two texts into a unified diff and applies it to the index with git
 * apply. stage_hunks and unstage_hunks differ only in the reverse flag: both pack the request into
 * job parameters, which patch_body unpacks by position. It settles the file mode, has build_patch
 * write the text and gives that to git on standard input. Context and removed lines come from the
 * old text, added lines from the new one.
 */
#include "git/patch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace git {
namespace {

constexpr int64_t CONTEXT = 3;

bool needs_quotes(std::string_view path) {
  // Read as unsigned, since with a signed char the bytes from 0x80 up would be negative, pass the
  // test below 0x20 and force quotes on UTF-8 names.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '"')
      return true;
  return false;
}

// One patch line: its prefix and the line's bytes, the marker after a line without line feed.
void write_line(std::string &out, char prefix, std::string_view line) {
  out += prefix;
  out += line;
  // The line carries its own line feed. Without one, as in a final "end", the marker supplies the
  // break; otherwise git would take the line as ending in a line feed.
  if (line.empty() || line.back() != '\n')
    out += "\n\\ No newline at end of file\n";
}

}

void patch_body(Job *job) {
  const Job_Params &p = job->params;
  std::string_view path = p.paths.empty() ? std::string_view() : std::string_view(p.paths[0]);
  std::string mode = "100644";
  // The mode matters only for a new or deleted file, as build_patch writes it nowhere else. A file
  // being added takes it from the owner's execute bit in the work tree; if stat fails, 100644
  // stays.
  if (!p.reverse && p.new_file) {
    struct stat st;
    if (stat((job->root + "/" + std::string(path)).c_str(), &st) == 0 && (st.st_mode & S_IXUSR))
      mode = "100755";
  } else if (p.reverse && (p.new_file || p.deleted_file)) {
    // A staged deletion leaves the index no entry to take the mode from: HEAD still has it.
    std::vector<std::string> args = {"--literal-pathspecs", "ls-files", "-s", "--", std::string(path)};
    if (p.deleted_file && !p.new_file)
      args = {"--literal-pathspecs", "ls-tree", "HEAD", "--", std::string(path)};
    Run_Outcome listed = job_run(job, args, {}, false);
    if (job->state != Job_State::Ok)
      return;
    // Both listings print the mode first and then a space, so the text before the first space is
    // the mode. An empty listing keeps 100644.
    std::string_view first = listed.output.substr(0, listed.output.find(' '));
    if (!first.empty())
      mode = first;
  }
  std::string patch =
      build_patch(path, p.strings.size() > 0 ? p.strings[0] : std::string_view(),
                  p.strings.size() > 1 ? p.strings[1] : std::string_view(), p.new_file, p.deleted_file, p.hunks, mode);
  // --cached leaves the work tree alone, and nowarn overrides a configured apply.whitespace that
  // could alter or refuse lines with trailing blanks.
  std::vector<std::string> args = {"apply", "--cached", "--whitespace=nowarn"};
  if (p.reverse)
    args.push_back("--reverse");
  args.push_back("-");
  job_run(job, args, patch, false);
}

namespace {

Job *start_patch(Runner *runner, std::string_view root, std::string_view git_dir, Patch_Request request, bool reverse,
                 Done_Callback done_callback, void *done_data) {
  Job_Params params;
  params.paths.push_back(std::move(request.path));
  params.strings.push_back(std::move(request.old_text));
  params.strings.push_back(std::move(request.new_text));
  params.new_file = request.new_file;
  params.deleted_file = request.deleted_file;
  params.hunks = std::move(request.hunks);
  params.reverse = reverse;
  params.as_configured = true;  // the user asked for it
  return job_start(runner, root, git_dir, patch_body, std::move(params), done_callback, done_data);
}

}

std::string patch_name(std::string_view prefix, std::string_view path) {
  std::string name(prefix);
  name += path;
  if (!needs_quotes(path) && !needs_quotes(prefix))
    return name;
  std::string quoted = "\"";
  for (unsigned char c : name) {
    switch (c) {
    case '\\': quoted += "\\\\"; break;
    case '"': quoted += "\\\""; break;
    case '\t': quoted += "\\t"; break;
    case '\n': quoted += "\\n"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        char octal[8];
        // Always three digits (0x01 gives \001, 0x7F gives \177), so a digit that follows in the
        // name is not read as part of the escape.
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        quoted += octal;
      } else {
        quoted += char(c);
      }
    }
  }
  quoted += '"';
  return quoted;
}

int64_t line_offset(std::string_view text, int64_t target, int64_t start_offset, int64_t start_line) {
  int64_t offset = start_offset, line = start_line;
  const int64_t n = int64_t(text.size());
  while (line < target && offset < n) {
    const void *lf = std::memchr(text.data() + offset, '\n', size_t(n - offset));
    if (!lf)
      return n;
    offset = static_cast<const char *>(lf) - text.data() + 1;
    line++;
  }
  return offset;
}

std::string build_patch(std::string_view path, std::string_view old_text, std::string_view new_text, bool new_file,
                        bool deleted_file, std::span<const Hunk> hunks_in, std::string_view mode) {
  std::pmr::vector<int64_t> a = line_starts(old_text), b = line_starts(new_text);
  // The last entry is the end of the text, not a line, which lets old_line and new_line read index
  // i + 1 for the last line too.
  const int64_t na = int64_t(a.size()) - 1;
  auto old_line = [&](int64_t i) {
    return old_text.substr(size_t(a[size_t(i)]), size_t(a[size_t(i) + 1] - a[size_t(i)]));
  };
  auto new_line = [&](int64_t j) {
    return new_text.substr(size_t(b[size_t(j)]), size_t(b[size_t(j) + 1] - b[size_t(j)]));
  };
  std::vector<Hunk> hunks(hunks_in.begin(), hunks_in.end());
  // Grouping and the running shift need ascending old positions; the hunks must also not overlap,
  // or old lines would be written twice.
  std::stable_sort(hunks.begin(), hunks.end(), [](const Hunk &x, const Hunk &y) { return x.old_start < y.old_start; });

  std::string a_name = patch_name("a/", path), b_name = patch_name("b/", path);
  std::string out = "diff --git " + a_name + " " + b_name + "\n";
  if (new_file)
    out += "new file mode " + std::string(mode) + "\n";
  if (deleted_file)
    out += "deleted file mode " + std::string(mode) + "\n";
  out += "--- " + (new_file ? std::string("/dev/null") : a_name) + "\n";
  out += "+++ " + (deleted_file ? std::string("/dev/null") : b_name) + "\n";

  int64_t shift = 0;
  for (size_t g = 0; g < hunks.size();) {
    size_t end = g + 1;
    while (end < hunks.size() &&
           !(hunks[end].old_start - CONTEXT > hunks[end - 1].old_start + hunks[end - 1].old_count + CONTEXT))
      end++;
    int64_t first = std::max<int64_t>(hunks[g].old_start - CONTEXT, 0);
    int64_t last = std::min(na, hunks[end - 1].old_start + hunks[end - 1].old_count + CONTEXT);
    int64_t old_length = last - first, new_length = old_length;
    for (size_t h = g; h < end; h++) new_length += hunks[h].new_count - hunks[h].old_count;
    char header[128];
    // Line numbers count from 1, but an empty side names the line before it: three lines added to
    // an empty old text give "@@ -0,0 +1,3 @@".
    std::snprintf(header, sizeof header, "@@ -%lld,%lld +%lld,%lld @@\n", (long long)(old_length ? first + 1 : first),
                  (long long)old_length, (long long)(new_length ? first + shift + 1 : first + shift),
                  (long long)new_length);
    out += header;
    int64_t at = first;
    for (size_t h = g; h < end; h++) {
      for (; at < hunks[h].old_start; at++) write_line(out, ' ', old_line(at));
      for (int64_t i = 0; i < hunks[h].old_count; i++) write_line(out, '-', old_line(hunks[h].old_start + i));
      for (int64_t j = 0; j < hunks[h].new_count; j++) write_line(out, '+', new_line(hunks[h].new_start + j));
      at = hunks[h].old_start + hunks[h].old_count;
    }
    for (; at < last; at++) write_line(out, ' ', old_line(at));
    shift += new_length - old_length;
    g = end;
  }
  return out;
}

Job *stage_hunks(Runner *runner, std::string_view root, std::string_view git_dir, Patch_Request request,
                 Done_Callback done_callback, void *done_data) {
  return start_patch(runner, root, git_dir, std::move(request), false, done_callback, done_data);
}

Job *unstage_hunks(Runner *runner, std::string_view root, std::string_view git_dir, Patch_Request request,
                   Done_Callback done_callback, void *done_data) {
  return start_patch(runner, root, git_dir, std::move(request), true, done_callback, done_data);
}

}
