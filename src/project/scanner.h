// The project's four scanner threads: each takes a job from the queue, lists one folder (marking
// the entries the ignore rules exclude, sorted in sibling order) or checks that the root still
// exists, and posts one result. A crawl job queues a sub-job for every subfolder that is neither
// ignored nor a link, so the whole kept tree is listed breadth first. The threads never touch
// nodes: jobs carry root-relative paths and results carry the job back.
#pragma once
#include "project/project.h"

#include <string>
#include <string_view>

namespace project {

// ".git", ".DS_Store", ".svn", ".hg", "CVS" and "Thumbs.db", byte for byte: such entries never
// become nodes.
bool is_hidden(std::string_view name);

// Main thread: hands every job of `pending_jobs` to the threads, ahead of the queued ones.
void submit_jobs(Project &p);

void worker_main(Project *p);

struct Entry_Kind {
  Node_Kind kind = Node_Kind::File;
  bool link = false;
};
// The kind of a link or of an entry the directory did not type.
Entry_Kind lstat_kind(std::string_view folder, std::string_view name);

// Whether `path` lies in a freedesktop trash folder: $XDG_DATA_HOME/Trash/files/ (or
// ~/.local/share/...), or .Trash/<uid>/files/ or .Trash-<uid>/files/ at the top of a mount.
bool in_trash(std::string_view path, std::string_view home, std::string_view xdg_data_home);

// What a Check_Root job finds; `moved_to` is set for Moved.
Root_State check_root(const Project &p, std::string &moved_to);

}
