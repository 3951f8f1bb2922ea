/*
 * Recognises how a file's bytes are stored, converts them to UTF-8 and converts UTF-8 back for
 * saving. A byte-order mark decides first; without one, a check of the leading bytes chooses
 * between UTF-8 and Latin-1. Decoding goes over the input twice, as decoded_length gives the size
 * of the buffer that decode_into fills. Saving sizes its buffer with encoded_capacity, an upper
 * bound, before encode_into runs.
 */
#include "text/encoding.h"

#include "base/utf8.h"

#include <cstring>

namespace text {

namespace {

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// memcpy allows any alignment, and byte order does not matter when all eight top bits are tested
// together.
uint64_t load8(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

bool is_continuation(uint8_t b) { return base::is_utf8_continuation(b); }

// Walks the code points of UTF-16 file bytes (mark skipped), calling emit for each.
template <typename Emit> void each_utf16_code_point(std::string_view bytes, bool big_endian, Emit &&emit) {
  if (bytes.size() < 4)
    return;
  auto p = reinterpret_cast<const uint8_t *>(bytes.data());
  // Halving drops an odd last byte: 7 bytes hold the mark and 2 units.
  size_t units = (bytes.size() - 2) / 2;
  auto unit = [&](size_t i) -> uint32_t {
    const uint8_t *u = p + 2 + 2 * i;
    return big_endian ? uint32_t(u[0]) << 8 | u[1] : uint32_t(u[1]) << 8 | u[0];
  };
  for (size_t i = 0; i < units; i++) {
    uint32_t u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      emit(u);
    } else if (u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      emit(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      i++;
    } else {
      // Only this unit is consumed, so the next one is still read in its own right.
      emit(0xFFFD);
    }
  }
}

}

Detected detect_encoding(std::string_view bytes, int64_t sniff_length) {
  // Plain char may be signed, and would then never equal a value such as 0xEF.
  auto b = [&](size_t i) { return uint8_t(bytes[i]); };
  if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
    return {Encoding::UTF8_BOM, 3};
  if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF)
    return {Encoding::UTF16_BE, 0};
  if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE)
    return {Encoding::UTF16_LE, 0};
  size_t prefix = bytes.size();
  if (sniff_length >= 0 && int64_t(prefix) > sniff_length) {
    prefix = size_t(sniff_length);
    // Three bytes are enough: if all are continuations, a four-byte character starting just before
    // them is complete. With a limit of 10 and E2 82 at offsets 8 and 9, the prefix shrinks to 8.
    for (size_t k = prefix; k > 0 && k + 3 > prefix; k--)
      if (!is_continuation(b(k - 1))) {
        prefix = k - 1;
        break;
      }
  }
  // Latin1 is the fallback because it gives every byte a meaning; empty input counts as UTF8.
  return {utf8_well_formed(bytes.substr(0, prefix)) ? Encoding::UTF8 : Encoding::Latin1, 0};
}

bool utf8_well_formed(std::string_view bytes) {
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    if (i + 8 <= n && (load8(bytes.data() + i) & HIGH_BITS) == 0) {
      i += 8;
      continue;
    }
    int len = base::utf8_sequence_length(bytes, i);
    if (len == 0)
      return false;
    i += size_t(len);
  }
  return true;
}

Line_Ending detect_line_endings(std::string_view text, int64_t limit) {
  if (limit >= 0 && int64_t(text.size()) > limit)
    text = text.substr(0, size_t(limit));
  int64_t lf = 0, crlf = 0;
  const char *start = text.data(), *end = start + text.size();
  for (const char *p = start; p < end;) {
    auto nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    if (!nl)
      break;
    // The first test keeps nl[-1] inside the text. A pair split by the limit is not counted, as
    // its line feed is cut off.
    if (nl > start && nl[-1] == '\r')
      crlf++;
    else
      lf++;
    p = nl + 1;
  }
  if (lf > 0 && crlf > 0)
    return Line_Ending::Mixed;
  return crlf > 0 ? Line_Ending::CRLF : Line_Ending::LF;
}

int64_t decoded_length(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
  case Encoding::UTF8:
  case Encoding::UTF8_BOM: return int64_t(bytes.size());
  case Encoding::Latin1: {
    int64_t high = 0;
    // A byte from 0x80 up takes two bytes in UTF-8, and the shift yields 1 for exactly those.
    for (char c : bytes) high += uint8_t(c) >> 7;
    return int64_t(bytes.size()) + high;
  }
  case Encoding::UTF16_LE:
  case Encoding::UTF16_BE: {
    int64_t n = 0;
    each_utf16_code_point(bytes, encoding == Encoding::UTF16_BE, [&](uint32_t cp) { n += base::utf8_length(cp); });
    return n;
  }
  }
  return 0;
}

// The room at `out` is not checked: it must hold decoded_length bytes for the same input and
// encoding.
int64_t decode_into(std::string_view bytes, Encoding encoding, char *out) {
  char *start = out;
  switch (encoding) {
  case Encoding::UTF8:
  case Encoding::UTF8_BOM:
    // memcpy must not get a null pointer even for zero bytes, and an empty view may hold one.
    if (!bytes.empty())
      std::memcpy(out, bytes.data(), bytes.size());
    return int64_t(bytes.size());
  case Encoding::Latin1: {
    size_t n = bytes.size(), i = 0;
    while (i < n) {
      if (i + 8 <= n && (load8(bytes.data() + i) & HIGH_BITS) == 0) {
        std::memcpy(out, bytes.data() + i, 8);
        out += 8, i += 8;
        continue;
      }
      // 0xE9 becomes C3 A9: its top two bits go into the first byte, its low six into the second.
      auto c = uint8_t(bytes[i++]);
      if (c < 0x80) {
        *out++ = char(c);
      } else {
        *out++ = char(0xC0 | c >> 6);
        *out++ = char(0x80 | (c & 0x3F));
      }
    }
    return out - start;
  }
  case Encoding::UTF16_LE:
  case Encoding::UTF16_BE:
    each_utf16_code_point(bytes, encoding == Encoding::UTF16_BE,
                          [&](uint32_t cp) { out = base::encode_utf8(out, cp); });
    return out - start;
  }
  return 0;
}

std::string_view byte_order_mark(Encoding encoding) {
  switch (encoding) {
  case Encoding::UTF8_BOM: return "\xEF\xBB\xBF";
  case Encoding::UTF16_LE: return "\xFF\xFE";
  case Encoding::UTF16_BE: return "\xFE\xFF";
  default: return {};
  }
}

// Latin1 output cannot grow, since each character takes at least one byte of UTF-8 and yields one.
int64_t encoded_capacity(int64_t utf8_length, Encoding encoding) {
  // A UTF-8 byte becomes at most two bytes of UTF-16 (four bytes make a surrogate pair).
  return encoding == Encoding::UTF16_LE || encoding == Encoding::UTF16_BE ? 2 * utf8_length : utf8_length;
}

int64_t encode_into(std::string_view utf8, Encoding encoding, char *out) {
  char *start = out;
  auto p = reinterpret_cast<const uint8_t *>(utf8.data());
  size_t n = utf8.size(), i = 0;
  bool utf16 = encoding == Encoding::UTF16_LE || encoding == Encoding::UTF16_BE;
  bool big = encoding == Encoding::UTF16_BE;
  if (!utf16 && encoding != Encoding::Latin1) {
    if (n)
      std::memcpy(out, utf8.data(), n);
    return int64_t(n);
  }
  auto put_unit = [&](uint32_t u) {
    *out++ = char(big ? u >> 8 : u & 0xFF);
    *out++ = char(big ? u & 0xFF : u >> 8);
  };
  while (i < n) {
    if (i + 8 <= n && (load8(utf8.data() + i) & HIGH_BITS) == 0) {
      if (utf16) {
        for (size_t k = 0; k < 8; k++) put_unit(p[i + k]);
      } else {
        std::memcpy(out, utf8.data() + i, 8);
        out += 8;
      }
      i += 8;
      continue;
    }
    // By the time this fails, `out` may already hold the start of the text, which the caller has
    // to discard.
    base::Utf8_Char ch = base::decode_utf8(utf8, i);
    if (!ch.well_formed)
      return -1;
    uint32_t cp = ch.c;
    i += size_t(ch.len);
    if (!utf16) {
      if (cp > 0xFF)
        return -1;
      *out++ = char(cp);
    } else if (cp < 0x10000) {
      put_unit(cp);
    } else {
      // U+1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
      put_unit(0xD800 + ((cp - 0x10000) >> 10));
      put_unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out - start;
}

// The tests here must match those in encode_into, or the offset would not be where that stopped.
int64_t first_unencodable(std::string_view utf8, Encoding encoding) {
  if (encoding == Encoding::UTF8 || encoding == Encoding::UTF8_BOM)
    return -1;
  for (size_t i = 0; i < utf8.size();) {
    base::Utf8_Char ch = base::decode_utf8(utf8, i);
    if (!ch.well_formed || (encoding == Encoding::Latin1 && ch.c > 0xFF))
      return int64_t(i);
    i += size_t(ch.len);
  }
  return -1;
}

}
