// Rebuilding one document of a session from its file and its payload: the work of the restore
// thread for each document, which touches nothing but the session it reads and the result it makes.
#pragma once
#include <cstdint>
#include <string_view>

#include "session/session_file.h"
#include "text/buffer.h"
#include "text/file_info.h"

namespace session {

// Ok; From_Copy: the text came from the payload's full copy while the document's file had changed;
// Lost: the document was dirty and its unsaved text could not be brought back.
enum class Restore_Outcome : uint8_t { Ok = 0, From_Copy = 1, Lost = 2 };

struct Restore_Result {
  text::Buffer *buffer = nullptr;          // owned by the result until adopted
  text::File_Info info;                    // path, encoding, line ending, stamp; empty when untitled
  const text::Node *saved_root = nullptr;  // one reference
  Restore_Outcome outcome = Restore_Outcome::Ok;
};

// Document `index` of the session: its file read again (empty text with only its path when that
// fails), its unsaved text and undo history put back from its payload in `folder` when the payload
// is whole and fits the file.
Restore_Result restore_document(const Session &s, std::string_view folder, int64_t index);

// Releases what a result holds when it is not adopted.
void restore_result_free(Restore_Result &r);

}
