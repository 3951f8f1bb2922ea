// The viewer choice's tables and tests.
#include "app/viewers/viewer_choice.h"

#include <cstring>

#include "app/viewers/cert_model.h"
#include "base/read_file.h"
#include "suggest/suggest.h"

namespace app {

// Rows are matched against the lower-cased extension by exact comparison, so each extension must
// be written in lower case with its dot. The declared size must equal the number of rows: a spare
// zeroed row would have an empty extension, match any path without a dot, and give it the engine
// `System`, whose value is 0.
const std::array<Video_Format, 26> VIDEO_FORMATS = {{
    {".mp4", "MP4", Video_Engine::System},        {".m4v", "M4V", Video_Engine::System},
    {".mov", "QuickTime", Video_Engine::System},  {".avi", "AVI", Video_Engine::System},
    {".ogg", "Ogg", Video_Engine::Builtin},       {".ogv", "Ogg", Video_Engine::Builtin},
    {".oga", "Ogg", Video_Engine::Builtin},       {".opus", "Opus", Video_Engine::Builtin},
    {".3gp", "3GPP", Video_Engine::System},       {".3g2", "3GPP2", Video_Engine::System},
    {".mpg", "MPEG", Video_Engine::System},       {".mpeg", "MPEG", Video_Engine::System},
    {".m2ts", "MPEG-2 TS", Video_Engine::System}, {".mts", "MPEG-2 TS", Video_Engine::System},
    {".ts", "MPEG-2 TS", Video_Engine::System},   {".mp3", "MP3", Video_Engine::System},
    {".m4a", "M4A", Video_Engine::System},        {".aac", "AAC", Video_Engine::System},
    {".wav", "WAV", Video_Engine::System},        {".aiff", "AIFF", Video_Engine::System},
    {".aif", "AIFF", Video_Engine::System},       {".flac", "FLAC", Video_Engine::System},
    {".caf", "CAF", Video_Engine::System},        {".webm", "WebM", Video_Engine::Builtin},
    {".mkv", "Matroska", Video_Engine::Builtin},  {".flv", "Flash Video", Video_Engine::Unsupported},
}};

// `image_file_format` compares these names with the strings `image_format_of_bytes` returns, and
// it tests "Illustrator", "HEIC" and "HEIF" literally. A name changed here must be changed there
// too.
const std::array<Image_Format, 19> IMAGE_FORMATS = {{
    {".png", "PNG", false},   {".jpg", "JPEG", false},    {".jpeg", "JPEG", false},     {".gif", "GIF", false},
    {".bmp", "BMP", false},   {".ico", "ICO", false},     {".webp", "WebP", false},     {".tif", "TIFF", false},
    {".tiff", "TIFF", false}, {".heic", "HEIC", false},   {".heif", "HEIF", false},     {".avif", "AVIF", false},
    {".icns", "ICNS", false}, {".jxl", "JPEG XL", false}, {".tga", "TGA", false},       {".svg", "SVG", true},
    {".svgz", "SVG", true},   {".pdf", "PDF", true},      {".ai", "Illustrator", true},
}};

// Two-part endings such as ".tar.gz" are matched against the end of the whole name, since
// `path_extension` would give just ".gz" for them.
const std::array<std::string_view, 12> ARCHIVE_SUFFIXES = {".zip",    ".tar", ".tar.gz",  ".tgz",  ".tar.bz2", ".tbz2",
                                                           ".tar.xz", ".txz", ".tar.zst", ".tzst", ".7z",      ".rar"};
const std::array<std::string_view, 4> CERTIFICATE_EXTENSIONS = {".cer", ".crt", ".der", ".pem"};
const std::array<std::string_view, 2> ICON_EXTENSIONS = {".ico", ".icns"};

namespace {

// How much of a file each test reads.
constexpr size_t TS_SNIFF_BYTES = 564;
constexpr size_t CONTENT_SNIFF_BYTES = 8192;
// Enough for every signature: `image_format_of_bytes` looks no further than byte 17.
constexpr size_t IMAGE_SNIFF_BYTES = 64;

// A linear scan in which the first matching row wins. The pointer leads into the table itself, so
// it stays valid when the path is gone. A path without an extension matches no row and gives null.
template <class Row> const Row *row_of(std::string_view path, const auto &table) {
  const std::string ext = path_extension(path);
  for (const Row &row : table)
    if (row.ext == ext)
      return &row;
  return nullptr;
}

bool listed(std::string_view ext, const auto &list) {
  for (std::string_view e : list)
    if (e == ext)
      return true;
  return false;
}

// At most `limit` first bytes of a regular file, opened without blocking; false when it cannot be
// read.
bool file_head(std::string_view path, size_t limit, std::string &out) {
  return base::read_regular_file(path, limit - 1, true, out) == 0;
}

}

std::string path_extension(std::string_view path) {
  // `i` is one past the character looked at, so the unsigned count can stop at 0 without wrapping.
  // Going backwards finds the last dot first: "a/b.tar.GZ" gives ".gz", while "dir.d/file" meets
  // the slash first and gives an empty string.
  for (size_t i = path.size(); i > 0; i--) {
    const char c = path[i - 1];
    if (c == '/')
      break;
    if (c == '.')
      return suggest::lower_case(path.substr(i - 1));
  }
  return {};
}

std::string_view video_format(std::string_view path) {
  const Video_Format *row = row_of<Video_Format>(path, VIDEO_FORMATS);
  return row ? row->name : std::string_view();
}

std::string_view image_format(std::string_view path) {
  const Image_Format *row = row_of<Image_Format>(path, IMAGE_FORMATS);
  return row ? row->name : std::string_view();
}

std::string_view image_format_of_bytes(std::string_view h) {
  // The size is checked before the bytes are compared, so a head shorter than a signature just
  // fails that test.
  auto at = [&](size_t offset, std::string_view magic) {
    return h.size() >= offset + magic.size() && h.substr(offset, magic.size()) == magic;
  };
  if (at(0, "\x89PNG\r\n\x1a\n"))
    return "PNG";
  if (at(0, "\xFF\xD8\xFF"))
    return "JPEG";
  if (at(0, "GIF87a") || at(0, "GIF89a"))
    return "GIF";
  if (at(0, "RIFF") && at(8, "WEBP"))
    return "WebP";
  // The lengths are given because these signatures hold zero bytes: a plain literal would end at
  // the first one, leaving "MM" alone to pass for TIFF.
  if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4)))
    return "TIFF";
  if (at(0, "%PDF-"))
    return "PDF";
  // Either the bare two-byte codestream mark or the container's 12-byte signature. The second
  // begins with a zero byte, so without its length it would be an empty string and match every
  // file.
  if (at(0, "\xFF\x0A") || at(0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12)))
    return "JPEG XL";
  if (at(0, "icns"))
    return "ICNS";
  // In this container, bytes 4 to 7 say "ftyp" and bytes 8 to 11 name the major brand. A brand not
  // listed, such as an MP4's "isom", ends the search with no image format.
  if (at(4, "ftyp") && h.size() >= 12) {
    const std::string_view brand = h.substr(8, 4);
    if (brand == "avif" || brand == "avis")
      return "AVIF";
    if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" || brand == "hevx")
      return "HEIC";
    if (brand == "mif1" || brand == "msf1")
      return "HEIF";
    return {};
  }
  // Two letters alone are weak: the header's own size must be one of the BMP headers' too.
  if (at(0, "BM") && h.size() >= 18) {
    // The header's size is little-endian and follows the 14-byte file header: bytes 28 00 00 00 in
    // hex give 40. Each byte goes through `uint8_t` first, as a negative `char` would otherwise
    // spread its sign over the higher bits.
    const uint32_t header = uint8_t(h[14]) | uint32_t(uint8_t(h[15])) << 8 | uint32_t(uint8_t(h[16])) << 16 |
                            uint32_t(uint8_t(h[17])) << 24;
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 64 || header == 108 || header == 124)
      return "BMP";
  }
  return {};
}

std::string_view image_file_format(std::string_view path) {
  const std::string_view named = image_format(path);
  std::string head;
  if (!file_head(path, IMAGE_SNIFF_BYTES, head))
    return named;
  const std::string_view content = image_format_of_bytes(head);
  // Content without a known signature leaves the name's word standing, which is how an ".svg" file
  // stays "SVG".
  if (content.empty() || content == named)
    return named;
  if (named == "Illustrator" && content == "PDF")
    return named;
  if ((named == "HEIC" || named == "HEIF") && (content == "HEIC" || content == "HEIF"))
    return named;
  // Also reached when the extension has no row: `named` is then empty, and a file called "photo"
  // that begins with "GIF89a" is a "GIF".
  return content;
}

// `Unsupported` covers two cases: an extension without a row, and a listed format with no player,
// such as ".flv". `video_format` tells them apart, as it still names the second.
Video_Engine video_engine(std::string_view path) {
  const Video_Format *row = row_of<Video_Format>(path, VIDEO_FORMATS);
  return row ? row->engine : Video_Engine::Unsupported;
}

bool is_video_path(std::string_view path) {
  const std::string ext = path_extension(path);
  if (ext == ".ts" || ext == ".mts") {
    // TypeScript shares the extension: only three packets' sync bytes make it a stream.
    std::string head;
    // Three packets of 188 bytes make 564. A shorter file is refused here, which also keeps the
    // index 376 below within the head.
    if (!file_head(path, TS_SNIFF_BYTES, head) || head.size() < TS_SNIFF_BYTES)
      return false;
    return head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47;
  }
  // Other extensions, ".m2ts" among them, go by the table alone and the file is not opened.
  return !video_format(path).empty();
}

bool is_archive_path(std::string_view path) {
  const std::string name = suggest::lower_case(element_or_dot(path));
  for (std::string_view suffix : ARCHIVE_SUFFIXES)
    if (name.ends_with(suffix))
      return true;
  return false;
}

bool is_certificate_path(std::string_view path) { return listed(path_extension(path), CERTIFICATE_EXTENSIONS); }

bool is_icon_path(std::string_view path) { return listed(path_extension(path), ICON_EXTENSIONS); }

// The extension is tested first, so a file with another one is never read here. A single
// certificate that parses or is cut short is enough, whatever else the file holds.
bool is_certificate_file(std::string_view path) {
  if (!is_certificate_path(path))
    return false;
  Cert_Read read = cert_read(path);
  if (!read.error.empty())
    return false;
  // A certificate cut short is still one: its view says it ends early.
  for (std::string_view der : cert_ders(read.bytes))
    if (cert_parses(der) || cert_cut_short(der))
      return true;
  return false;
}

Editor_Kind content_editor(std::string_view path) {
  // This must come before the zero-byte test: a binary certificate usually holds zero bytes and
  // would otherwise open as `Hex`.
  if (is_certificate_file(path))
    return Editor_Kind::Certificate;
  std::string head;
  if (!file_head(path, CONTENT_SNIFF_BYTES, head))
    return Editor_Kind::Text;
  // UTF-16 text, which the text layer reads, is full of zero bytes.
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF"))
    return Editor_Kind::Text;
  return std::memchr(head.data(), 0, head.size()) ? Editor_Kind::Hex : Editor_Kind::Text;
}

}
