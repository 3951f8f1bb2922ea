// Alerts, confirmations, the save-changes question, forms and file panels: modal dialogs run
// by the platform layer over the window that asked (the current window, else the focused one,
// else the last focused one, else the newest).
//
// A dialog runs a loop of its own until it is answered. It draws with a GUI context of its own
// over the shared atlas, on top of a copy of the window's last frame; the window's own context is
// left untouched until the dialog returns, and the window's input goes to the dialog meanwhile.
// Other windows keep drawing unless the dialog was opened inside a frame (frames never nest),
// but take no input. While a dialog runs `modal_depth` is above zero, so the temporary allocator
// is not reset. Return answers the default button and Escape the cancel button.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Button responses: the first button answers 1000, the second 1001, the third 1002; a panel
// answers 1 for OK and 0 for cancel.
constexpr int FIRST_BUTTON = 1000;
constexpr int SECOND_BUTTON = 1001;
constexpr int THIRD_BUTTON = 1002;
constexpr int PANEL_OK = 1;
constexpr int PANEL_CANCEL = 0;

enum Form_Kind : uint8_t { Form_Text = 0, Form_Secure = 1, Form_Check_Box = 2 };

struct Form_Field {
  std::string label;
  uint8_t kind = Form_Text;
  std::string value;  // initial text, replaced by the entered text on OK
  std::string placeholder;
  bool checked = false;  // initial state, replaced by the final state on OK
};

struct Save_Panel_Options {
  std::string title, message, name_label, prompt;  // empty: the panel's default
  bool names_folder = false;                       // the name is of a folder to make: the texts say so
  bool hide_tags = false;                          // no tags here; kept for callers
  std::string directory;                           // the folder shown first; empty: `panel_directory`
};

struct Alert {
  std::string message;
  std::string informative;
  // Shown under the informative text in a box of bounded height that scrolls (text that may be
  // long or hostile, such as a command line to allow): the buttons stay on screen.
  std::string details;
  std::vector<std::string> buttons;           // the first is the default (Return); none means one "OK"
  int escape_button = -1;                     // the button Escape chooses, -1 for none
  bool caution = false;                       // show the caution sign
  std::vector<Form_Field> *fields = nullptr;  // a form's rows, edited in place on OK
};

struct Panel {
  enum class Kind : uint8_t { Open, Save, Folder } kind = Kind::Open;
  bool can_choose_files = true;
  bool can_choose_folders = false;
  bool can_create_folders = false;
  std::string title, message, name_label, prompt;
  bool names_folder = false;  // the save panel names a folder to make
  std::string name;           // the save panel's name field
  std::string directory;      // the folder shown first; empty: `panel_directory`
  std::string path;           // the chosen path on OK
};

extern const Alert *running_alert;  // the alert being run, for scripts
// When set, every alert, question and form is handed to this function instead of being shown, and
// its answer (a button response) is the dialog's: for programs without a screen, such as tests.
extern int (*alert_answerer)(const Alert &alert);
extern std::string panel_directory;  // where the next panel opens (the last folder used)

void alert(std::string_view message, std::string_view informative);
bool confirm(std::string_view message, std::string_view informative, std::string_view confirm_title,
             std::string_view cancel_title, bool caution);
// A question before an action that throws something away (a discard, a forced checkout, a
// delete): "Cancel" is the first button, the default of Return and Escape's answer, and the action
// the second, so that Return never destroys; true when the action was chosen.
bool confirm_destructive(std::string_view message, std::string_view informative, std::string_view action, bool caution);
// 0 save, 1 don't save, 2 cancel (any other response).
int confirm_save(std::string_view document_name);
bool form(std::string_view message, std::string_view informative, std::string_view ok_title,
          std::vector<Form_Field> &fields);

struct Panel_Result {
  std::string path;
  bool ok = false;
};
// `directory`: the folder shown first; empty: `panel_directory`.
Panel_Result open_panel(bool can_choose_files, bool can_choose_folders, std::string_view directory = {});
Panel_Result save_panel(std::string_view default_name, const Save_Panel_Options &options);
Panel_Result choose_folder(std::string_view title, std::string_view prompt);

int run_alert(Alert &alert);
int run_panel(Panel &panel);

// For UI scripts: after the delay, the dialog running then is answered with the response
// (alerts: 1000 and up; panels: 1 or 0); with no dialog running then, the answer is dropped.
void dialog_answer_after(int64_t delay_ns, int response);
// Presses the first button of the alert running after the delay.
void alert_accept_after(int64_t delay_ns);
// Called on every turn of a dialog's (or menu's) loop, also inside a frame, where no other
// frame runs: window tests check their conditions here.
extern void (*on_modal_turn)();
// Called on every turn of a dialog's or menu's loop too: the application's periodic work that
// must not wait for the dialog (saving its sessions). A signal asking the program to end ends
// every dialog and menu as if its window had closed, so that the main loop can take it.
extern void (*during_modal)(int64_t now);
// Ends every dialog and menu running, and every one opened from now on, as if its window had
// closed: a UI script that timed out while one was on screen quits.
void abandon_dialogs();
// The main loop drops a scripted answer that fell due while no dialog ran.
void drop_stale_scripted_answer(int64_t now);

}
