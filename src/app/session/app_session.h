// A window's session: the folder it is kept in (claimed for the window's life), what of the
// window goes into it, the saves while it is used and at quit and close, and the window rebuilt
// from it when it is opened again. Writing is the session writer's; this is the window's side of it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "session/restore.h"
#include "session/session_file.h"

namespace app {

struct App_Window;
struct Document;
struct Split_Node;
struct Tab;

// Binds the window to the session of `root` ("" for a window without a folder, which takes the
// slot asked for when free, else the first free one). The session it had is saved and released
// first and its tabs closed. The claimed session's file rebuilds the window; with `unsaved_only`
// only when it holds unsaved work (else only the frame comes back). False when nothing could be
// claimed; the window then has no session.
bool session_switch(App_Window *window, std::string_view root, bool unsaved_only, std::string_view slot);
// Whether the session holds work that exists nowhere else: a modified document, or an untitled
// one with text.
bool has_unsaved(const session::Session &s);
// Whether the session's document holds text saved nowhere else (edits, or an untitled text).
bool has_unsaved(const session::Document &d);
// The window as a session: its frame, side bar, layout with tabs, and every listed document.
session::Session session_capture(App_Window *window);
// Saves the window's session. Synchronously it waits for a running restore and the previous
// write and answers whether this one was written whole (true without a session, when there is
// nothing to keep). In the background it never waits: false when a restore or the previous write
// still runs, and the caller tries again later.
bool session_save(App_Window *window, bool background = false);
// The window's per-frame part: adopts restored documents and starts the background save every
// 2 s.
void session_frame(App_Window *window);
// The periodic background save of the window's session, when SAVE_INTERVAL has passed since the
// last; for every window while a dialog or a menu holds the loop (platform::during_modal).
void session_autosave(App_Window *window, int64_t now);
void sessions_autosave(int64_t now);
// Saves, stops the writer and releases the folder's lock. Answers the save's result.
bool session_shutdown(App_Window *window);
// Deletes the session folder with everything in it and releases it.
void session_forget(App_Window *window);

constexpr int64_t SAVE_INTERVAL = 2'000'000'000;  // ns between background saves
constexpr int64_t RESTORE_WAIT = 100'000'000;     // ns a switch waits for the restored documents

// The documents of a session being rebuilt on a thread. The thread reads `session` and `folder`
// and writes only `results` and `made`; the main thread reads a result once `made` is past it.
struct Session_Restore {
  session::Session session;
  std::string folder;
  std::vector<int64_t> order;  // document indexes, those of the visible tabs first
  int64_t shown = 0;           // how many of `order` the visible tabs show
  std::vector<session::Restore_Result> results;
  std::atomic<int64_t> made{0};  // positions of `order` finished
  int64_t adopted = 0;           // positions of `order` the poll has taken
  std::vector<Document *> documents;
  int64_t lost = 0;
  std::thread thread;
};

// The restore order: the active tab's document of the active leaf, those of the other leaves in
// layout order, then every other document in ascending order. `shown` is set to the count of the
// first ones, those the visible tabs show.
std::vector<int64_t> restore_order(const session::Session &s, int64_t *shown = nullptr);
// Moves and sizes the native window as the session had it, when the frame is big enough.
void session_restore_frame(App_Window *window, const session::Window &frame);
// Applies a parsed, valid session to the window: frame, side bar, layout and tabs, and the
// documents started on a restore thread (waited for briefly).
void session_restore(App_Window *window, session::Session s);
// Adopts the restored documents made and not yet adopted; placeholders become their tabs. Those
// of the visible tabs are all adopted, the others within BEHIND_ADOPT_BUDGET_NS a call unless
// `all` (another frame is asked for). `tab`, when given, follows a tab that was replaced.
void session_restore_poll(App_Window *window, Tab **tab, bool all = false);
// Waits until every document of a running restore is made, then adopts them.
void session_restore_wait(App_Window *window);
// Puts selections, scroll and folds back on a tab that has a document.
void restore_tab_state(Tab *tab, const session::Tab &s);

}
