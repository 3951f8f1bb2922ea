/*
 * Serialises one document's state to a file descriptor, and later verifies, decodes and applies it
 * to a buffer. Output runs through one buffer and a running digest: out_init comes first, and
 * out_flush must follow write_payload, which leaves its tail buffered. Reading checks the digest
 * before it decodes a field, then moves one cursor forward. The two sides share no field
 * description, so write_payload and parse_payload must change together. On both, a cleared ok flag
 * turns later steps into no-ops, so callers can test it once at the end.
 */
#include "session/payload.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "session/files.h"

namespace session {

static long plain_write(int fd, const void *bytes, size_t n) { return long(::write(fd, bytes, n)); }
Write_Proc write_call = plain_write;

void out_init(Payload_Out &out, int fd) {
  out.fd = fd;
  out.buffer.clear();
  out.buffer.reserve(OUT_BUFFER);
  // A digest state left from earlier use is reset rather than replaced, so one Payload_Out can
  // serve several files in turn.
  if (!out.digest)
    out.digest = XXH3_createState();
  XXH3_64bits_reset(out.digest);
  out.total = 0;
  out.ok = out.digest != nullptr;
}

void out_free(Payload_Out &out) {
  if (out.digest)
    XXH3_freeState(out.digest);
  out.digest = nullptr;
  out.buffer = {};
}

// Loops because a write may take only part of the bytes. EINTR retries the same span; a zero
// result or another error clears ok.
static void write_all(Payload_Out &out, const char *p, size_t n) {
  while (out.ok && n > 0) {
    long w = write_call(out.fd, p, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0) {
      out.ok = false;
      return;
    }
    p += w, n -= size_t(w);
  }
}

void out_flush(Payload_Out &out) {
  write_all(out, out.buffer.data(), out.buffer.size());
  out.buffer.clear();
}

void out_bytes(Payload_Out &out, std::string_view bytes) {
  if (bytes.empty() || !out.ok)
    return;
  // Hashing happens before buffering, so the digest does not depend on where flushes split the
  // output.
  XXH3_64bits_update(out.digest, bytes.data(), bytes.size());
  out.total += int64_t(bytes.size());
  // Flushing first keeps the file in order: with 1,000,000 bytes buffered, a 100,000-byte piece
  // would pass 1,048,576, so the buffer goes out and the piece starts a new one. A piece of
  // OUT_BUFFER or more thus finds the buffer empty and is written without a copy.
  if (out.buffer.size() + bytes.size() > OUT_BUFFER)
    out_flush(out);
  if (bytes.size() >= OUT_BUFFER)
    write_all(out, bytes.data(), bytes.size());
  else
    out.buffer.insert(out.buffer.end(), bytes.begin(), bytes.end());
}

void out_int(Payload_Out &out, int64_t v) {
  char b[8];
  uint64_t u = uint64_t(v);
  // Shifting fixes the byte order on every processor: 258 becomes 02 01 and six zero bytes.
  for (int i = 0; i < 8; i++) b[i] = char(u >> (8 * i));
  out_bytes(out, std::string_view(b, 8));
}

void out_hunks(Payload_Out &out, std::span<const text::Text_Hunk> hunks) {
  out_int(out, int64_t(hunks.size()));
  for (const text::Text_Hunk &h : hunks) {
    out_int(out, h.start);
    out_int(out, h.end);
    out_int(out, int64_t(h.old_text.size()));
    out_bytes(out, h.old_text);
    out_int(out, int64_t(h.new_text.size()));
    out_bytes(out, h.new_text);
  }
}

void write_payload(Payload_Out &out, const Payload &p, const text::Node *current) {
  out_bytes(out, PAYLOAD_MAGIC);
  out_int(out, p.flags);
  out_int(out, p.size);
  out_int(out, p.mtime);
  out_int(out, int64_t(p.inode));
  out_int(out, p.exists ? 1 : 0);
  out_int(out, p.saved_length);
  out_int(out, int64_t(p.guard));
  out_hunks(out, p.hunks);
  if (p.flags & HAS_TEXT) {
    // The length must equal the bytes streamed after it, because in_string reads this field back
    // as a length and that many bytes.
    out_int(out, text::tree_length(current));
    text::each_chunk(current, [&](std::string_view bytes) {
      out_bytes(out, bytes);
      return out.ok;
    });
  }
  out_int(out, int64_t(p.entries.size()));
  out_int(out, p.applied);
  out_int(out, p.saved_index);
  for (const text::Entry_Snapshot &e : p.entries) {
    out_int(out, int64_t(e.kind));
    out_int(out, int64_t(e.edits.size()));
    for (const text::Edit &x : e.edits) out_int(out, x.start), out_int(out, x.old_end), out_int(out, x.new_end);
    out_int(out, int64_t(e.before.size()));
    for (const text::Marker &m : e.before) out_int(out, m.anchor), out_int(out, m.head);
    out_int(out, int64_t(e.after.size()));
    for (const text::Marker &m : e.after) out_int(out, m.anchor), out_int(out, m.head);
    out_hunks(out, e.hunks);
  }
  // The digest covers every byte before it, so it goes straight to the buffer.
  uint64_t d = out.ok ? XXH3_64bits_digest(out.digest) : 0;
  char b[8];
  for (int i = 0; i < 8; i++) b[i] = char(d >> (8 * i));
  // These eight bytes bypass out_bytes, so its room check is repeated here.
  if (out.buffer.size() + 8 > OUT_BUFFER)
    out_flush(out);
  out.buffer.insert(out.buffer.end(), b, b + 8);
  out.total += 8;
}

// Cannot wrap: the readers check the bytes left before they advance pos.
static size_t remaining(const Payload_In &in) { return in.bytes.size() - in.pos; }

int64_t in_int(Payload_In &in) {
  if (!in.ok || remaining(in) < 8) {
    in.ok = false;
    return 0;
  }
  uint64_t u = 0;
  for (int i = 0; i < 8; i++) u |= uint64_t(static_cast<unsigned char>(in.bytes[in.pos + size_t(i)])) << (8 * i);
  in.pos += 8;
  return int64_t(u);
}

std::string_view in_string(Payload_In &in) {
  int64_t n = in_int(in);
  // The sign is tested before the cast, which would turn a negative length into a huge one. The
  // returned view borrows the input's bytes.
  if (!in.ok || n < 0 || uint64_t(n) > remaining(in)) {
    in.ok = false;
    return {};
  }
  std::string_view s = in.bytes.substr(in.pos, size_t(n));
  in.pos += size_t(n);
  return s;
}

// A count read from the file, refused when it is negative or more records of `least` bytes each
// than the remaining bytes can hold.
static int64_t in_count(Payload_In &in, size_t least) {
  int64_t n = in_int(in);
  // With 100 bytes left and records of at least 32, 100 / 32 is 3, so a count of 4 is refused.
  // Dividing avoids the overflow of n * least, and the limit keeps a bad count from causing a huge
  // reserve.
  if (!in.ok || n < 0 || uint64_t(n) > remaining(in) / least) {
    in.ok = false;
    return 0;
  }
  return n;
}

std::vector<text::Text_Hunk> in_hunks(Payload_In &in) {
  // The smallest hunk is four integers, 32 bytes: start, end and the lengths of two empty texts.
  int64_t n = in_count(in, 32);
  std::vector<text::Text_Hunk> hunks;
  hunks.reserve(size_t(n));
  for (int64_t i = 0; i < n && in.ok; i++) {
    text::Text_Hunk h;
    h.start = in_int(in);
    h.end = in_int(in);
    h.old_text = in_string(in);
    h.new_text = in_string(in);
    hunks.push_back(std::move(h));
  }
  return in.ok ? hunks : std::vector<text::Text_Hunk>{};
}

static uint64_t little_u64(const char *p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; i++) u |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
  return u;
}

std::optional<Parsed_Payload> parse_payload(std::vector<char> bytes) {
  // Sixteen bytes are the magic plus the digest; the size test must come first to keep the
  // comparison and the subtraction below in bounds.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), PAYLOAD_MAGIC.data(), 8) != 0)
    return std::nullopt;
  size_t body = bytes.size() - 8;
  if (XXH3_64bits(bytes.data(), body) != little_u64(bytes.data() + body))
    return std::nullopt;
  Parsed_Payload p;
  // The bytes move to their final owner before views are taken. Moving p keeps those views valid,
  // but a copy's text would still point into the original's bytes.
  p.bytes = std::move(bytes);
  Payload_In in{std::string_view(p.bytes.data(), body), 8, true};
  p.flags = in_int(in);
  p.size = in_int(in);
  p.mtime = in_int(in);
  p.inode = uint64_t(in_int(in));
  p.exists = in_int(in) != 0;
  p.saved_length = in_int(in);
  p.guard = uint64_t(in_int(in));
  p.hunks = in_hunks(in);
  if (p.flags & HAS_TEXT)
    p.text = in_string(in);
  // An entry needs at least five integers, 40 bytes: its kind and the counts of edits, before
  // markers, after markers and hunks.
  int64_t n = in_count(in, 40);
  p.applied = in_int(in);
  p.saved_index = in_int(in);
  p.entries.reserve(size_t(n));
  for (int64_t i = 0; i < n && in.ok; i++) {
    text::Entry_Snapshot e;
    int64_t kind = in_int(in);
    // An unknown kind becomes Other instead of failing the payload.
    e.kind = kind >= 0 && kind <= 2 ? text::Edit_Kind(kind) : text::Edit_Kind::Other;
    int64_t edits = in_count(in, 24);
    for (int64_t k = 0; k < edits && in.ok; k++) {
      text::Edit x;
      x.start = in_int(in), x.old_end = in_int(in), x.new_end = in_int(in);
      e.edits.push_back(x);
    }
    for (std::vector<text::Marker> *list : {&e.before, &e.after}) {
      int64_t m = in_count(in, 16);
      for (int64_t k = 0; k < m && in.ok; k++) {
        text::Marker mk;
        mk.anchor = in_int(in), mk.head = in_int(in);
        list->push_back(mk);
      }
    }
    e.hunks = in_hunks(in);
    p.entries.push_back(std::move(e));
  }
  // Bytes left over after the last entry are refused too.
  if (!in.ok || in.pos != body)
    return std::nullopt;
  return p;
}

std::optional<Parsed_Payload> read_payload(std::string_view path) {
  std::optional<std::vector<char>> bytes = read_file(path);
  if (!bytes)
    return std::nullopt;
  return parse_payload(std::move(*bytes));
}

uint64_t text_guard(const text::Node *root) {
  int64_t len = text::tree_length(root);
  XXH3_state_t *state = XXH3_createState();
  XXH3_64bits_reset(state);
  char n[8];
  for (int i = 0; i < 8; i++) n[i] = char(uint64_t(len) >> (8 * i));
  XXH3_64bits_update(state, n, 8);
  // For 100,000 bytes, edge is 65,536 and the second read starts at 34,464, so the spans overlap;
  // beyond 131,072 bytes the middle is not hashed.
  int64_t edge = std::min(len, GUARD_SPAN);
  std::vector<char> scratch(static_cast<size_t>(edge));
  text::read(root, 0, scratch);
  XXH3_64bits_update(state, scratch.data(), scratch.size());
  text::read(root, len - edge, scratch);
  XXH3_64bits_update(state, scratch.data(), scratch.size());
  uint64_t guard = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return guard;
}

// The text of history state k of b (k from 0 to the number of entries).
static const text::Node *state_of(const text::Buffer *b, int64_t k) {
  // With 3 entries, state 2 is history[2].before and state 3 is history[2].after. The returned
  // root is borrowed, so a caller that keeps it must retain it.
  if (k < int64_t(b->history.size()))
    return b->history[size_t(k)].before;
  return b->history.empty() ? b->root : b->history.back().after;
}

Applied apply_payload(const Parsed_Payload &p, text::Buffer *b, const text::File_Stamp &stamp) {
  Applied a;
  a.dirty = (p.flags & DIRTY) != 0;
  const text::Node *file_text = b->root;
  // This extra reference keeps the file's text alive when b->root is released below.
  text::retain(file_text);
  const text::Node *current = nullptr;
  // Hunks hold offsets into the saved text, so both the stamp and the text itself must agree
  // before they are applied.
  bool file_same = (p.flags & MATCHED) && p.exists == stamp.exists &&
                   (!p.exists || (p.size == stamp.size && p.mtime == stamp.mtime_ns && p.inode == stamp.inode)) &&
                   text::tree_length(file_text) == p.saved_length && text_guard(file_text) == p.guard;
  if (file_same) {
    text::Apply_Result r = text::apply_hunks(b, file_text, p.hunks, false);
    if (r.ok)
      current = r.root;
  }
  if (!current && (p.flags & HAS_TEXT)) {
    // One hunk replaces the file's whole text with the copy, so this works whatever the file now
    // holds.
    text::Text_Hunk whole{0, text::tree_length(file_text), {}, std::string(p.text)};
    text::Apply_Result r = text::apply_hunks(b, file_text, std::span(&whole, 1), false);
    if (r.ok) {
      current = r.root;
      a.from_copy = true;
    }
  }
  if (!current) {
    a.saved_root = file_text;  // the document keeps its file's text
    return a;
  }
  a.brought_back = true;
  text::release(b->root);
  // Stored without a retain: b takes over the reference that came with r.root.
  b->root = const_cast<text::Node *>(current);
  b->version++;
  a.history = text::history_import(b, p.entries, p.applied);
  // A clean document's saved text is its current one. A dirty one uses the history state at
  // saved_index if the hunks and history were restored and the index is in range; otherwise the
  // file's text stands.
  const text::Node *saved = file_text;
  if (!a.dirty)
    saved = b->root;
  else if (a.history && !a.from_copy && p.saved_index >= 0 && p.saved_index <= int64_t(b->history.size()))
    saved = state_of(b, p.saved_index);
  // Retain before release, as saved may be file_text itself.
  text::retain(saved);
  text::release(file_text);
  a.saved_root = saved;
  return a;
}

}
