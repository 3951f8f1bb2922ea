#include "platform/clipboard.h"

#include "base/ascii.h"
#include "platform/temp.h"
#include "platform/window.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::atomic<uint64_t> change_count{0};

// One picture handed out in pieces (the INCR protocol): the requestor deletes the property after
// each piece, and the next goes into it, an empty piece last.
struct Incr_Transfer {
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  std::shared_ptr<const std::string> data;
  size_t sent = 0;
  bool done = false;  // the empty piece went out
  std::chrono::steady_clock::time_point last;
};

// Serves the file list or a picture to other programs from a connection of its own, so that a
// paste in another program is answered at once whatever the main thread is doing.
struct File_Server {
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  int wake_pipe[2] = {-1, -1};
  Display *display = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, uri_list = 0, png = 0, incr = 0;
  // Guarded by `lock`:
  std::shared_ptr<const std::string> pending;  // content to take ownership with
  Atom pending_type = 0;
  bool has_pending = false;
  std::shared_ptr<const std::string> data;  // the content served while owning
  Atom type = 0;                            // its target: `uri_list` or `png`
  std::vector<std::string> paths;
  bool owning = false;
  uint64_t generation = 0;  // bumped each time the thread acts on a request
  bool quit = false;
  // The server thread's own:
  std::vector<Incr_Transfer> transfers;
};
File_Server *server = nullptr;

// The largest property written in one piece, well inside the server's request limit.
size_t piece_limit(Display *display) {
  size_t max_request = size_t(XExtendedMaxRequestSize(display));
  if (max_request == 0)
    max_request = size_t(XMaxRequestSize(display));
  return std::min<size_t>(max_request * 4 - 256, size_t(256) << 10);
}

// Sends the next piece of a transfer whose requestor has taken the previous one.
void send_piece(File_Server &s, Incr_Transfer &t) {
  size_t n = std::min(piece_limit(s.display), t.data->size() - t.sent);
  XChangeProperty(s.display, t.requestor, t.property, t.type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(t.data->data() + t.sent), int(n));
  t.sent += n;
  if (n == 0)
    t.done = true;
  t.last = std::chrono::steady_clock::now();
  XFlush(s.display);
}

void answer_request(File_Server &s, const XSelectionRequestEvent &req) {
  XSelectionEvent reply = {};
  reply.type = SelectionNotify;
  reply.display = req.display;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = None;
  Atom property = req.property != None ? req.property : req.target;  // obsolete clients send None
  std::shared_ptr<const std::string> data;
  Atom type;
  bool owning;
  {
    std::lock_guard<std::mutex> g(s.lock);
    data = s.data;
    type = s.type;
    owning = s.owning && data;
  }
  if (owning && req.selection == s.clipboard) {
    if (req.target == s.targets) {
      Atom list[2] = {s.targets, type};
      XChangeProperty(s.display, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char *>(list), 2);
      reply.property = property;
    } else if (req.target == type && data->size() <= piece_limit(s.display)) {
      XChangeProperty(s.display, req.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(data->data()), int(data->size()));
      reply.property = property;
    } else if (req.target == type) {
      // Too large for one property: announce the size and hand it out piece by piece as the
      // requestor deletes each one.
      XSelectInput(s.display, req.requestor, PropertyChangeMask);
      long size = long(std::min<size_t>(data->size(), 0x7FFFFFFF));
      XChangeProperty(s.display, req.requestor, property, s.incr, 32, PropModeReplace,
                      reinterpret_cast<unsigned char *>(&size), 1);
      s.transfers.push_back({req.requestor, property, type, data, 0, false, std::chrono::steady_clock::now()});
      reply.property = property;
    }
  }
  XSendEvent(s.display, req.requestor, False, 0, reinterpret_cast<XEvent *>(&reply));
  XFlush(s.display);
}

// A requestor deleted a property: the next piece of its transfer goes out, and a transfer whose
// empty piece was taken ends.
void property_deleted(File_Server &s, const XPropertyEvent &e) {
  if (e.state != PropertyDelete)
    return;
  for (size_t i = 0; i < s.transfers.size(); i++) {
    Incr_Transfer &t = s.transfers[i];
    if (t.requestor != e.window || t.property != e.atom)
      continue;
    if (t.done) {
      XSelectInput(s.display, t.requestor, NoEventMask);
      s.transfers.erase(s.transfers.begin() + ptrdiff_t(i));
    } else {
      send_piece(s, t);
    }
    return;
  }
}

// Transfers whose requestor stopped taking pieces (it went away) are dropped after a while.
void drop_stalled(File_Server &s) {
  auto now = std::chrono::steady_clock::now();
  std::erase_if(s.transfers, [&](const Incr_Transfer &t) { return now - t.last > std::chrono::seconds(5); });
}

void serve(File_Server *s) {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(s->lock);
      if (s->quit)
        break;
      if (s->has_pending) {
        s->has_pending = false;
        s->data = std::move(s->pending);
        s->type = s->pending_type;
        s->paths = s->type == s->uri_list ? paths_from_uri_list(*s->data) : std::vector<std::string>{};
        g.unlock();
        XSetSelectionOwner(s->display, s->clipboard, s->window, CurrentTime);
        bool owns = XGetSelectionOwner(s->display, s->clipboard) == s->window;
        g.lock();
        s->owning = owns;
        s->generation++;
        s->changed.notify_all();
      }
    }
    while (XPending(s->display)) {
      XEvent e;
      XNextEvent(s->display, &e);
      if (e.type == SelectionRequest) {
        answer_request(*s, e.xselectionrequest);
      } else if (e.type == PropertyNotify) {
        property_deleted(*s, e.xproperty);
      } else if (e.type == SelectionClear && e.xselectionclear.selection == s->clipboard) {
        std::lock_guard<std::mutex> g(s->lock);
        s->owning = false;
        s->data.reset();
        s->paths.clear();
        change_count++;
      }
    }
    drop_stalled(*s);
    pollfd fds[2] = {{ConnectionNumber(s->display), POLLIN, 0}, {s->wake_pipe[0], POLLIN, 0}};
    poll(fds, 2, s->transfers.empty() ? -1 : 1000);
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (read(s->wake_pipe[0], buf, sizeof buf) > 0) {}
    }
  }
}

File_Server *start_server() {
  if (server)
    return server;
  Display *display = XOpenDisplay(nullptr);
  if (!display)
    return nullptr;
  auto *s = new File_Server;
  if (pipe(s->wake_pipe) != 0) {
    XCloseDisplay(display);
    delete s;
    return nullptr;
  }
  for (int fd : s->wake_pipe) fcntl(fd, F_SETFL, O_NONBLOCK);
  s->display = display;
  s->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  s->clipboard = XInternAtom(display, "CLIPBOARD", False);
  s->targets = XInternAtom(display, "TARGETS", False);
  s->uri_list = XInternAtom(display, "text/uri-list", False);
  s->png = XInternAtom(display, "image/png", False);
  s->incr = XInternAtom(display, "INCR", False);
  XFlush(display);
  s->thread = std::thread(serve, s);
  server = s;
  return s;
}

void poke(File_Server &s) {
  char c = 1;
  (void)!write(s.wake_pipe[1], &c, 1);
}

// The window library's clipboard window, recorded when our text goes on the clipboard. While it
// owns the clipboard there is no file list, and asking it would wait on the main thread, which is
// the one asking.
Window text_owner = None;

// Asks the clipboard's owner for its URI list, waiting at most one second.
std::string request_uri_list() {
  Display *display = XOpenDisplay(nullptr);
  if (!display)
    return {};
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom uri_list = XInternAtom(display, "text/uri-list", False);
  Atom property = XInternAtom(display, "ORVEX_CLIPBOARD", False);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display, clipboard, uri_list, property, window, CurrentTime);
  XFlush(display);
  std::string text;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (bool done = false; !done;) {
    while (!done && XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != SelectionNotify || e.xselection.requestor != window)
        continue;
      done = true;
      if (e.xselection.property == None)
        break;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success &&
          data) {
        if (type == uri_list && format == 8)
          text.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
      }
    }
    if (done)
      break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0)
      break;
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, int(left));
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return text;
}

}

std::string clipboard_get(Platform_Window *w) {
  const char *text = glfwGetClipboardString(w && w->handle ? w->handle : nullptr);
  return text ? std::string(text) : std::string();
}

void clipboard_set(Platform_Window *w, std::string_view text) {
  glfwSetClipboardString(w && w->handle ? w->handle : nullptr, temp_string(text));
  if (Display *display = glfwGetX11Display())
    text_owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
  change_count++;
}

std::string primary_selection_get() {
  const char *text = glfwGetX11Display() ? glfwGetX11SelectionString() : nullptr;
  return text ? std::string(text) : std::string();
}

void primary_selection_set(std::string_view text) {
  if (glfwGetX11Display())
    glfwSetX11SelectionString(temp_string(text));
}

namespace {

// Hands the content to the server thread, which takes the clipboard with it before this returns,
// so that a paste right after finds it.
void serve_content(std::string content, bool picture) {
  File_Server *s = start_server();
  if (!s)
    return;
  std::unique_lock<std::mutex> g(s->lock);
  s->pending = std::make_shared<const std::string>(std::move(content));
  s->pending_type = picture ? s->png : s->uri_list;
  s->has_pending = true;
  uint64_t seen = s->generation;
  poke(*s);
  s->changed.wait_for(g, std::chrono::seconds(1), [&] { return s->generation != seen; });
  change_count++;
}

}

void clipboard_set_files(const std::vector<std::string> &paths) { serve_content(uri_list_from_paths(paths), false); }

void clipboard_set_png(std::string png) { serve_content(std::move(png), true); }

std::vector<std::string> clipboard_files() {
  Display *display = glfwGetX11Display();
  if (!display)
    return {};
  // The owner is asked every time: the file server learns that another program took the
  // clipboard only once its thread reads the notice, and until then its list is stale.
  Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
  if (server) {
    std::lock_guard<std::mutex> g(server->lock);
    if (owner == server->window)
      return server->owning ? server->paths : std::vector<std::string>{};
  }
  if (owner == None || owner == text_owner)
    return {};
  return paths_from_uri_list(request_uri_list());
}

uint64_t clipboard_change_count() { return change_count.load(); }

void clipboard_shutdown() {
  if (!server)
    return;
  {
    std::lock_guard<std::mutex> g(server->lock);
    server->quit = true;
  }
  poke(*server);
  server->thread.join();
  XDestroyWindow(server->display, server->window);
  XCloseDisplay(server->display);
  close(server->wake_pipe[0]);
  close(server->wake_pipe[1]);
  delete server;
  server = nullptr;
}

std::string file_url(std::string_view path) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string uri_list_from_paths(const std::vector<std::string> &paths) {
  std::string out;
  for (const std::string &p : paths) {
    out += file_url(p);
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> paths_from_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#')
      continue;
    std::string_view rest;
    if (line.substr(0, 7) == "file://") {
      rest = line.substr(7);
      size_t slash = rest.find('/');
      if (slash == std::string_view::npos)
        continue;
      std::string_view host = rest.substr(0, slash);
      if (!host.empty() && host != "localhost")
        continue;  // another machine's file
      rest = rest.substr(slash);
    } else if (line.substr(0, 6) == "file:/") {
      rest = line.substr(5);
    } else {
      continue;
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); i++) {
      int hi, lo;
      if (rest[i] == '%' && i + 2 < rest.size() && (hi = base::hex_value(rest[i + 1])) >= 0 &&
          (lo = base::hex_value(rest[i + 2])) >= 0) {
        path += char(hi * 16 + lo);
        i += 2;
      } else {
        path += rest[i];
      }
    }
    if (path.find('\0') != std::string::npos)
      continue;  // no file has such a name
    paths.push_back(std::move(path));
  }
  return paths;
}

}
