// The payload file of one document of a session: the differences from the text last saved to the
// current text, a full copy of the current text when it is small enough, a fingerprint of the file
// those differences apply to, and a window of the undo history as reversible differences.
//
// Layout: 8-byte little-endian integers and raw text bytes, "ORVXDOC1", flags, the file's size,
// modification time (ns), inode and existence, the saved text's length and guard, the hunk list
// (saved -> current, no old text), the current text when flag HAS_TEXT is set, then the history
// window (entry count, applied count, saved index, entries) and an XXH3-64 digest of everything
// before it. Any damage makes the whole file unusable.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <xxhash.h>

#include "text/buffer.h"
#include "text/file_info.h"
#include "text/history.h"
#include "text/hunks.h"

namespace session {

constexpr std::string_view PAYLOAD_MAGIC = "ORVXDOC1";

// Flags.
constexpr int64_t HAS_PATH = 1;
constexpr int64_t DIRTY = 2;
constexpr int64_t MATCHED = 4;   // the file matched the document's stamp: fields describe it, hunks apply to it
constexpr int64_t HAS_TEXT = 8;  // the whole current text follows the hunks

constexpr int64_t FULL_TEXT_MAX = 1048576;       // documents with a path
constexpr int64_t UNTITLED_TEXT_MAX = 67108864;  // untitled documents
constexpr int64_t GUARD_SPAN = 65536;
constexpr size_t OUT_BUFFER = 1048576;

// What a writer job puts in one payload file.
struct Payload {
  int64_t flags = 0;
  bool exists = false;
  int64_t size = 0;
  int64_t mtime = 0;
  uint64_t inode = 0;
  int64_t device = 0;  // kept, not written
  int64_t saved_length = 0;
  uint64_t guard = 0;
  std::vector<text::Text_Hunk> hunks;
  std::span<const text::Entry_Snapshot> entries;  // the history window, oldest first
  int64_t applied = 0;
  int64_t saved_index = -1;
};

// The writer's output: a 1 MiB buffer and the running digest; the first failed write clears ok
// and every later one is skipped.
struct Payload_Out {
  int fd = -1;
  std::vector<char> buffer;
  XXH3_state_t *digest = nullptr;
  int64_t total = 0;
  bool ok = true;
};

// The write(2) every session file goes through. Tests replace it to fail like a full disk.
using Write_Proc = long (*)(int fd, const void *bytes, size_t n);
extern Write_Proc write_call;

void out_init(Payload_Out &out, int fd);
void out_free(Payload_Out &out);
void out_bytes(Payload_Out &out, std::string_view bytes);
void out_int(Payload_Out &out, int64_t v);
void out_flush(Payload_Out &out);
void out_hunks(Payload_Out &out, std::span<const text::Text_Hunk> hunks);
// Fields one to fourteen, the current text streamed from its pieces, then the digest.
void write_payload(Payload_Out &out, const Payload &p, const text::Node *current);

// The reader's input: the file's bytes without the digest.
struct Payload_In {
  std::string_view bytes;
  size_t pos = 0;
  bool ok = true;
};

int64_t in_int(Payload_In &in);
std::string_view in_string(Payload_In &in);
std::vector<text::Text_Hunk> in_hunks(Payload_In &in);

// A valid payload; `text` is a view into `bytes`, which it owns.
struct Parsed_Payload {
  std::vector<char> bytes;
  int64_t flags = 0;
  int64_t size = 0, mtime = 0;
  uint64_t inode = 0;
  bool exists = false;
  int64_t saved_length = 0;
  uint64_t guard = 0;
  std::vector<text::Text_Hunk> hunks;
  std::string_view text;
  std::vector<text::Entry_Snapshot> entries;
  int64_t applied = 0, saved_index = -1;
};

// Nothing when the bytes are not a whole, undamaged payload.
std::optional<Parsed_Payload> parse_payload(std::vector<char> bytes);
std::optional<Parsed_Payload> read_payload(std::string_view path);

// XXH3-64 of the text's length (8 bytes, little-endian), its first and its last min(length, 64 KiB)
// bytes.
uint64_t text_guard(const text::Node *root);

// What applying a payload to a document rebuilt from its file did.
struct Applied {
  bool dirty = false;                      // the payload says the text was not the saved one
  bool brought_back = false;               // the current text is the one the payload describes
  bool from_copy = false;                  // it came from the full copy, not from the hunks
  bool history = false;                    // the undo history was put back
  const text::Node *saved_root = nullptr;  // one reference: the document's saved text
};

// Puts the payload's text and history on b, which holds the text read from the document's file
// (empty when there is none or it could not be opened) with that file's stamp.
Applied apply_payload(const Parsed_Payload &p, text::Buffer *b, const text::File_Stamp &stamp);

}
