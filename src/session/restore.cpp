/*
 * Opens a document's file, or starts an empty buffer, then has apply_payload lay the stored text
 * and history over it and grades the outcome; the caller owns the resulting buffer and saved root.
 */
#include "session/restore.h"

#include <string>

#include "session/payload.h"
#include "text/file_read.h"

namespace session {

Restore_Result restore_document(const Session &s, std::string_view folder, int64_t index) {
  const Document &w = s.documents[size_t(index)];
  Restore_Result r;
  std::optional<Parsed_Payload> payload;
  if (!w.payload.empty())
    payload = read_payload(std::string(folder) + "/" + w.payload);
  // The payload's flag outranks the session's record, which still serves to report a loss when no
  // payload could be read.
  bool dirty = payload ? (payload->flags & DIRTY) != 0 : w.dirty;
  if (!w.path.empty()) {
    text::Opened opened = text::open_file(w.path, text::DEFAULT_OPEN_OPTIONS);
    if (opened.buffer) {
      r.buffer = opened.buffer;
      r.info = std::move(opened.info);
    } else {
      r.buffer = text::buffer_from_string({});
      r.info.path = w.path;
    }
  } else {
    r.buffer = text::buffer_from_string({});
  }
  bool brought_back = false, from_copy = false;
  if (payload) {
    Applied a = apply_payload(*payload, r.buffer, r.info.stamp);
    brought_back = a.brought_back, from_copy = a.from_copy;
    r.saved_root = a.saved_root;
    // The session's encoding and line ending apply only along with the payload's text; otherwise
    // those from opening the file stay.
    if (brought_back)
      r.info.encoding = w.encoding, r.info.line_ending = w.line_ending;
  } else {
    text::retain(r.buffer->root);
    r.saved_root = r.buffer->root;
  }
  if (dirty && !brought_back)
    r.outcome = Restore_Outcome::Lost;
  else if (from_copy && !w.path.empty())
    r.outcome = Restore_Outcome::From_Copy;
  return r;
}

void restore_result_free(Restore_Result &r) {
  text::release(r.saved_root);
  if (r.buffer)
    text::buffer_destroy(r.buffer);
  r = {};
}

}
