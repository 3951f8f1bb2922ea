// The state of one dialog running over a window: its own GUI context over the shared atlas,
// which takes that window's input while the window's own context is left untouched.
#pragma once
#include <cstdint>

struct ImGuiContext;
struct GLFWwindow;

namespace platform {

struct Platform_Window;
struct Modal;

struct Dialog_Session {
  Platform_Window *owner = nullptr;
  Modal *modal = nullptr;
  ImGuiContext *gui = nullptr;
  Dialog_Session *outer = nullptr;  // the dialog this one was opened over, if any
  int frames_left = 0;              // frames still to draw after the last event
  int64_t next_frame = 0;
  unsigned background = 0;  // GL texture: the window's last frame, drawn under the dialog
  int background_size[2] = {0, 0};
  bool accept = false;  // Return was pressed
  // Return was pressed while input typed before it (a Tab that moves the keyboard to a button)
  // was still to be taken by the GUI: it answers once the GUI has taken both.
  bool accept_after_input = false;
  bool cancel = false;   // Escape was pressed
  bool waiting = false;  // its loop waits for events: their callbacks run between its frames
};

// An event reached the dialog: draw a few frames so the GUI library settles.
void dialog_touch(Dialog_Session *session);
// Keys go to the dialog first; Return and Escape answer it whatever widget has the keyboard.
void dialog_key(Dialog_Session *session, int key, int action, int mods);
// Before a modifier goes down or up in the dialog's GUI: the frames that take the keys pressed
// before it. The GUI takes a key and a change of another key in one frame, and would see a key
// pressed with Ctrl whose Ctrl came up before the frame as pressed without it.
void dialog_take_keys(Dialog_Session *session);
// Whether the text field active in the context's last frame has typed text still to take (the
// GUI library takes queued input over several frames when keys come faster than frames).
bool gui_text_pending(const ImGuiContext *context);
// Windows made only to host a dialog when no application window exists.
bool is_dialog_host(const Platform_Window *window);
// A dialog host's context other than `going`, or none.
GLFWwindow *dialog_host_context(GLFWwindow *going);
Platform_Window *find_dialog_host(GLFWwindow *handle);

}
