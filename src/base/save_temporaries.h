// The temporary files of atomic saves: ".NAME.PID-N.orvex-save" beside the saved file, NAME the
// file's name cut to at most 64 bytes, PID the saving process and N its save's number. A save
// killed part way leaves its temporary behind; whoever comes across one whose writer is gone
// (a save of the same file, the listing of its folder) removes it.
#pragma once
#include <string_view>
#include <sys/types.h>

namespace base {

constexpr std::string_view SAVE_TEMPORARY_SUFFIX = ".orvex-save";

// The process id a name of that exact form carries after `prefix` (".NAME." of one file; empty:
// any name), or 0 when the name is not one.
pid_t save_temporary_pid(std::string_view name, std::string_view prefix = {});

// Removes the entry `name` of the open folder when it is a save's temporary file (a regular file
// of this user carrying the exact form, after `prefix` when one is given) whose writer is gone:
// every save holds a lock on its temporary from right after making it until past the rename, so a
// locked file is being written. An unlocked one is left over when its process no longer runs, or
// when the id is in use again and the file is older than making and locking could ever take.
// Where the file system keeps no locks, the process id alone decides. True when it was removed.
bool remove_dead_save_temporary(int folder_fd, const char *name, std::string_view prefix = {});

}
