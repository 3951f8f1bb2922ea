// Single hunks staged and unstaged without asking git for a diff: the program holds both texts
// and their hunks (diff.h), writes a unified-diff patch for the chosen hunks and feeds it to
// `git apply --cached` on standard input, as the body of a job.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/diff.h"
#include "git/job.h"

namespace git {

// `prefix` + `path` as a patch header names a file: as it is, or in double quotes when the path
// holds a byte below 0x20, 0x7F, a backslash or a double quote (the prefix inside the quotes),
// with C escapes for those bytes; bytes from 0x80 up stand as they are. So no path can end a
// header line early or forge another.
std::string patch_name(std::string_view prefix, std::string_view path);

// The offset of the start of line `target`, scanning line feeds forward from `start_offset`, the
// start of line `start_line`. A line past the last gives the text's length.
int64_t line_offset(std::string_view text, int64_t target, int64_t start_offset = 0, int64_t start_line = 0);

// The patch of `hunks` (old text against new text) for `path`, with 3 lines of context taken from
// the old text; hunks whose unchanged gap is at most 6 lines share a patch hunk. `mode` names the
// file mode for a new or a deleted file.
std::string build_patch(std::string_view path, std::string_view old_text, std::string_view new_text, bool new_file,
                        bool deleted_file, std::span<const Hunk> hunks, std::string_view mode);

// What a patch job is given; the job keeps its own copies.
struct Patch_Request {
  std::string path;  // repository-relative
  std::string old_text, new_text;
  bool new_file = false;      // the old side has no version: the patch creates the file
  bool deleted_file = false;  // the new side has none: the patch deletes it
  std::vector<Hunk> hunks;
};

// The job body: works out the file mode, builds the patch and runs `git apply --cached`
// (`--reverse` when unstaging) with it.
void patch_body(Job *job);

// Start a patch job applying the request to the index, forward or (unstaging) reversed.
Job *stage_hunks(Runner *runner, std::string_view root, std::string_view git_dir, Patch_Request request,
                 Done_Callback done_callback, void *done_data);
Job *unstage_hunks(Runner *runner, std::string_view root, std::string_view git_dir, Patch_Request request,
                   Done_Callback done_callback, void *done_data);

}
