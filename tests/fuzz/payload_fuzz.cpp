// libFuzzer harness for the payload reader and for applying a payload to a document: any bytes
// must read and apply without a crash, a hang or a leak. The input's first byte chooses the text the
// document's file holds; the rest is the payload file. Seeds are whole payloads (with a leading
// byte); a valid digest is rare for mutated bytes, so every fourth input is re-sealed with a fresh
// digest to reach the field parser and the applying code. Built only by `make fuzz` (clang).
#include <xxhash.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "session/payload.h"
#include "text/piece_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const char *files[] = {"", "alpha\nbeta\ngamma\n", "some file text\n", "x"};
  std::string file = files[data[0] & 3];
  std::vector<char> bytes(reinterpret_cast<const char *>(data) + 1, reinterpret_cast<const char *>(data) + size);
  if ((data[0] & 12) == 12 && bytes.size() >= 16) {
    uint64_t d = XXH3_64bits(bytes.data(), bytes.size() - 8);
    for (int i = 0; i < 8; i++) bytes[bytes.size() - 8 + size_t(i)] = char(d >> (8 * i));
  }
  std::optional<session::Parsed_Payload> p = session::parse_payload(std::move(bytes));
  if (!p)
    return 0;
  text::Buffer *b = text::buffer_from_string(file);
  text::File_Stamp stamp;
  stamp.exists = !file.empty();
  stamp.size = int64_t(file.size());
  session::Applied a = session::apply_payload(*p, b, stamp);
  if (!a.saved_root && text::length(b) > 0 && !a.brought_back)
    std::abort();
  if (b->applied < 0 || b->applied > int64_t(b->history.size()))
    std::abort();
  text::to_string(b->root);
  text::release(a.saved_root);
  text::buffer_destroy(b);
  return 0;
}
