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
// `aside_folder` holds the copies a save in place makes (empty: $TMPDIR, else /tmp).
struct Save_Text {
  int64_t length = 0;
  std::function<bool(const std::function<bool(std::string_view)> &emit)> each;
  std::string aside_folder;
};

// What a save did besides its result.
struct Save_Report {
  // The file was rewritten in place (it has other hard links, or its folder refuses new files
  // while the file itself may be written): its inode, links, owner and set-id bits stay.
  bool in_place = false;
  // A save in place that failed part way and could not put the old bytes back leaves them here.
  std::string old_bytes_kept;
  // Unencodable: the first character the encoding cannot hold (a byte that is not UTF-8: its
  // value, with `ill_formed`), its byte offset in the text and its line (from 1).
  uint32_t unencodable = 0;
  bool ill_formed = false;
  int64_t unencodable_offset = -1, unencodable_line = 0;
  // The system's error number of a failure that came from one (ENOSPC, EROFS...), else 0.
  int system_error = 0;
};

// Writes the text to info->path in info->encoding (line endings exactly as they stand in the
// text). On None the info's stamp is refreshed from the saved file; on failure the info is
// unchanged, the target untouched and no temporary file is left behind. Unencodable: the text
// holds characters the encoding cannot represent; nothing was written. Not_Regular: the path
// names a FIFO, a device or a socket, which a save never replaces. A UTF-16 file whose bytes
// already decode to the text is written back byte for byte (an odd last byte or a lone
// surrogate, which the text cannot hold, stays). Where the rename cannot be had (another hard
// link, a folder that refuses new files) the file is rewritten in place once copies of the new
// text and of the old bytes are aside; a failure part way puts the old bytes back. Any thread may
// save.
File_Error save_text(const Save_Text &text, File_Info *info, Save_Report *report = nullptr);

// save_text over the pieces of a snapshot (null or empty: empty text), which the caller holds,
// with its storage, until the save returns. The document may be edited meanwhile.
File_Error save_file(const Node *root, File_Info *info, Save_Report *report = nullptr);

// The sentence an alert shows for a failed save of info's path: file_error_sentence, and for
// Unencodable the character, its line and the encoding.
std::string save_error_sentence(File_Error e, const File_Info &info, const Save_Report &report);

// ".", the file name cut to at most 64 bytes (never inside a UTF-8 sequence), ".", the process
// id, "-", the save's number and ".orvex-save", in the target's folder.
std::string temporary_path(std::string_view target, uint64_t number);

}
