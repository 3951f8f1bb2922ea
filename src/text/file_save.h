// Atomic saving: the text goes to a new hidden file in the target's folder, which is flushed to
// stable storage, given the target's permissions, extended attributes and access-control list,
// and renamed over the target, so the target's name never holds half a file. A symbolic link is
// followed: the file it points to is replaced and the link stays a link.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "text/file_info.h"
#include "text/piece_tree.h"

namespace text {

// Saves of this process so far; each save takes the next value for its temporary name.
extern std::atomic<uint64_t> save_count;

// The text to save as its pieces in order: `each` calls `emit` for every piece until emit
// returns false, and returns false then. The pieces are borrowed for the length of the save.
struct Save_Text {
  int64_t length = 0;
  std::function<bool(const std::function<bool(std::string_view)> &emit)> each;
};

// Writes the text to info->path in info->encoding (line endings exactly as they stand in the
// text). On None the info's stamp is refreshed from the saved file; on failure the info is
// unchanged, the target untouched and no temporary file is left behind. Unencodable: the text
// holds characters the encoding cannot represent; nothing was written. Any thread may save.
File_Error save_text(const Save_Text &text, File_Info *info);

// save_text over the pieces of a snapshot (nil or empty: empty text), which the caller holds,
// with its storage, until the save returns. The document may be edited meanwhile.
File_Error save_file(const Node *root, File_Info *info);

// ".", the file name cut to at most 64 bytes (never inside a UTF-8 sequence), ".", the process
// id, "-", the save's number and ".orvex-save", in the target's folder.
std::string temporary_path(std::string_view target, uint64_t number);

}
