// The loop shared by every dialog: one modal over one window (see dialogs.h).
#pragma once

namespace platform {

struct Dialog_Session;

struct Modal {
  int response = -1;            // set when the dialog is answered
  bool dim = true;              // darken the window under it (menus leave it as it is)
  bool button_focused = false;  // the last frame drew the keyboard's cursor on a button
  virtual ~Modal() = default;
  // One GUI frame of the dialog, inside the dialog's own context; may answer it.
  virtual void draw(Dialog_Session &session) = 0;
  virtual void accept() = 0;              // Return
  virtual void cancel() = 0;              // Escape
  virtual void answer(int response) = 0;  // a scripted answer
  virtual int abandoned() = 0;            // the response when the window closes underneath
  // A key reached the dialog; true when the dialog took it (Return and Escape then answer
  // nothing by themselves). Menus read their keys here, in the order they were typed.
  virtual bool key(int /*glfw_key*/, int /*action*/, int /*mods*/) { return false; }
  // The window under it changed size (the window is not drawn again until it closes).
  virtual void resized() {}
};

int run_modal(Modal &modal);

// Helpers for the dialogs' drawing.
bool input_text(const char *id, std::string *text, float width, int flags = 0, const char *hint = nullptr);
// The dialog's buttons at the right edge, the default one rightmost.
void right_aligned_buttons(const char *const *titles, int count, int default_index, int *clicked);
// After a button of a dialog's own: notes that the keyboard's cursor is on it, so that Return
// presses it instead of the default button.
void note_button_focus();
// The colours of the window's theme for a dialog's background and border (two pushed), and for a
// button (four pushed).
void push_dialog_colors();
void push_button_colors(bool is_default);

}
