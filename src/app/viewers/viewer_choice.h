// Which viewer shows a file: the tests by name (extension or suffix), the one test that reads a
// file's first bytes, and the format tables the video and image viewers share. Every test is a
// pure function of the path and the file's bytes: none keeps state or writes, and any of them may
// run on the main thread or a load job's. A file that cannot be read never holds a caller: only
// regular files are opened, and without blocking.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/workspace/workspace.h"

namespace app {

enum class Video_Engine : uint8_t { System = 0, Builtin = 1, Unsupported = 2 };

struct Video_Format {
  std::string_view ext;   // lower case, with its dot
  std::string_view name;  // shown in status texts
  Video_Engine engine;
};
struct Image_Format {
  std::string_view ext;
  std::string_view name;
  bool vector;  // drawn from vector data (SVG, PDF, Illustrator)
};

extern const std::array<Video_Format, 26> VIDEO_FORMATS;
extern const std::array<Image_Format, 19> IMAGE_FORMATS;
extern const std::array<std::string_view, 12> ARCHIVE_SUFFIXES;
extern const std::array<std::string_view, 4> CERTIFICATE_EXTENSIONS;
extern const std::array<std::string_view, 2> ICON_EXTENSIONS;

// The lower-cased extension, dot included: from the last "." of the last path component to the
// end ("." for "x.", ".mp4" for ".mp4"); empty when the last component has no dot.
std::string path_extension(std::string_view path);

// The `name` of the first row whose extension is the path's; empty when none. No file is read.
std::string_view video_format(std::string_view path);
std::string_view image_format(std::string_view path);
// The image format that a file's first bytes announce: "PNG", "JPEG", "GIF", "BMP", "WebP",
// "TIFF", "PDF", "JPEG XL", "AVIF", "HEIC", "HEIF" or "ICNS"; empty when they announce none of
// them (SVG, TGA and ICO have no signature to go by).
std::string_view image_format_of_bytes(std::string_view head);
// The format an image file is shown as: the one its content announces where its name says
// another (a PDF named .png is a PDF, a JPEG named .png a JPEG), else the name's. An Illustrator
// file is a PDF inside, and HEIC and HEIF name one container: those names stand.
std::string_view image_file_format(std::string_view path);
// The player of a video path's format, `Unsupported` when no row names it.
Video_Engine video_engine(std::string_view path);

// A video or audio file: by its extension, except ".ts" and ".mts", which are videos only when the
// file begins with three transport-stream packets (a 0x47 sync byte at 0, 188 and 376).
bool is_video_path(std::string_view path);
// The lower-cased last component ends in an archive suffix.
bool is_archive_path(std::string_view path);
// The extension alone is a certificate extension.
bool is_certificate_path(std::string_view path);
// ".ico" or ".icns".
bool is_icon_path(std::string_view path);
// A certificate extension, and the file (at most 1 MiB) holds a certificate that parses.
bool is_certificate_file(std::string_view path);

// The viewer the content calls for: `Certificate` for a certificate file, else `Hex` when the
// first 8192 bytes hold a zero byte (unless the file opens with a UTF-16 byte-order mark), else
// `Text`, also for an empty, unreadable or non-regular file.
Editor_Kind content_editor(std::string_view path);

}
