// The explorer's file operations: create, rename and move. Each works on disk first and then
// updates the tree at once, so the explorer shows the result in the same frame; the folders it
// changed are stamped, so a listing already under way, which predates the change, is discarded
// when it arrives, and the event that follows brings the folder up to date without a second node.
// Nothing ever replaces an existing item.
#pragma once
#include "project/project.h"

#include <string>
#include <string_view>

namespace project {

enum class Op_Error : uint8_t {
  None = 0,
  Bad_Name = 1,    // a name valid_name rejects; a name too long for the file system
  Bad_Target = 2,  // an invalid, freed or non-folder target, the root moved, a folder moved into itself or
                   // below; the system's not a directory, is a directory, invalid argument
  Exists = 3,      // the target exists or a folder is not empty
  Not_Found = 4,
  Permission = 5,  // not permitted, access denied, read-only file system
  Other = 6,
};

// The one mapping of the system's error numbers for every operation.
Op_Error op_error_of(int errno_value);

// Not empty, not "." or "..", no "/" and no zero byte; no length limit of its own.
bool valid_name(std::string_view name);

// The same two operations on paths, for callers outside a project tree: a new file (mode 0644,
// exclusively) or folder (0755), Exists when the name is taken; a rename that never replaces an
// existing item, but for a change of case of one item on a file system that folds case.
Op_Error create_path(const std::string &path, bool is_folder);
Op_Error rename_path(const std::string &from, const std::string &to);

struct Created {
  Node_Id node = -1;  // -1 with None when the folder is not listed: the item gets its node with the listing
  Op_Error error = Op_Error::None;
};
// A file (mode 0644, exclusively) or a folder (0755) in `folder`; a new folder is known to be empty,
// so its node is listed.
Created create(Project &p, Node_Id folder, std::string_view name, bool is_folder);

// Moves a node into another folder under its own name. Into its current parent: None, nothing done.
Op_Error move(Project &p, Node_Id node, Node_Id new_folder);
// Renames and moves: the target must not exist. A change of case of one item on a file system that
// folds case (the two names are one directory entry) is the one rename allowed onto an existing name.
// Into a folder that is not listed, the node leaves the tree until that folder is listed.
Op_Error relocate(Project &p, Node_Id node, Node_Id new_folder, std::string_view new_name);

// Deletes for good the item at `path` (absolute), a folder with everything in it; links are removed,
// never followed. The tree is not changed: the caller or the event that follows does that.
Op_Error delete_path(std::string_view path);

// Stamps a folder after a local change: listings older than the change are stale.
void touched(Project &p, Node_Id folder);

}
