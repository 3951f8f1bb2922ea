// The system clipboard: text through the window library, file lists as X11 `text/uri-list` and
// pictures as `image/png`.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Platform_Window;

// The clipboard's text, copied; empty when it holds no text.
std::string clipboard_get(Platform_Window *window);
void clipboard_set(Platform_Window *window, std::string_view text);
// The X11 primary selection: the text last selected in any program, pasted by a middle click.
std::string primary_selection_get();
void primary_selection_set(std::string_view text);
// The paths of the file URLs on the clipboard; empty when it holds none.
std::vector<std::string> clipboard_files();
// Puts one file URL per path on the clipboard, replacing what was there.
void clipboard_set_files(const std::vector<std::string> &paths);
// Puts a PNG file's bytes on the clipboard as `image/png`, replacing what was there; a picture too
// large for one transfer goes out in pieces to programs that take them (INCR).
void clipboard_set_png(std::string png);
// Changes each time Orvex puts something on the clipboard and each time it loses the file list
// it put there, so that a caller can recognise its own content later.
uint64_t clipboard_change_count();
// Stops the thread that serves a file list or a picture to other programs.
void clipboard_shutdown();

// The "file://" URL of an absolute path, every byte but letters, digits, "-._~" and "/" as %XX.
std::string file_url(std::string_view path);
// `text/uri-list` (RFC 2483): "file://" URLs, one per line, ended by CR LF.
std::string uri_list_from_paths(const std::vector<std::string> &paths);
// The local paths of the file URLs in a URI list; comments and other URLs are skipped.
std::vector<std::string> paths_from_uri_list(std::string_view text);

}
