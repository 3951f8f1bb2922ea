// Copying an item beside or into another folder, as the explorer's paste does: the name a copy
// takes when the wanted one is taken, and the copy itself. The copy never replaces anything: every
// file, folder and link it makes is created exclusively, so a name that appears meanwhile stops it
// instead of being overwritten. Links are copied as links and never followed, so a folder reached
// through a link is not walked.
#pragma once
#include "project/file_ops.h"

#include <functional>
#include <string>
#include <string_view>

namespace project {

// The next free name for a copy of `name`: "report copy.txt", then "report copy 2.txt", ...; a name
// already ending in " copy" or " copy N" counts on from there. A folder's name has no extension,
// and a leading dot does not start one. `taken` tells whether a name is in use.
std::string copy_name(std::string_view name, bool is_folder, const std::function<bool(std::string_view)> &taken);

// Copies `source` (a file, a folder with everything in it, or a link) to `target`, which must not
// exist; modes are kept. The target may not lie inside the source (real paths compared: Bad_Target).
// A failure part way leaves what was copied so far.
Op_Error copy_tree(std::string_view source, std::string_view target);

}
