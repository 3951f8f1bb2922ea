// Dialogs over real windows, answered by real keys, clicks or the scripted-answer hook: the
// save-changes question, confirmations and forms, panels, nesting inside frames, and what the
// windows look like afterwards.
#include "gui_fixture.h"

#include "platform/clock.h"
#include "platform/dialog_session.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/temp.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using fixture::Test_Window;
namespace fs = std::filesystem;

constexpr int64_t MS = 1'000'000;

struct Dialogs : ::testing::Test {
  Test_Window *a = nullptr, *b = nullptr;
  std::vector<fixture::Driver> drivers;
  void SetUp() override {
    fixture::start();
    a = fixture::open(0, 0, 600, 500);
    b = fixture::open(620, 0, 600, 500);
    ASSERT_TRUE(fixture::shown(a));
    ASSERT_TRUE(fixture::shown(b));
    ASSERT_TRUE(fixture::focus(a));
    platform::current = a->p;
  }
  void TearDown() override {
    // What the test's frames did refers to the test's own variables, gone by now.
    a->in_frame = nullptr;
    b->in_frame = nullptr;
    for (fixture::Driver &d : drivers) fixture::finish(d);
    drop_scripted_answer();
    fixture::close(a);
    fixture::close(b);
    platform::current = nullptr;
  }
  // The window a dialog started by the test goes over: frames in between leave `current` at the
  // window that drew last.
  void over_a() { platform::current = a->p; }
  // Input for the dialog the test's thread runs next, from a thread: each step once the dialog
  // (`depth` dialogs deep over a) has drawn and waits for input.
  fixture::Step over(int depth, const std::string &xdotool) {
    return {"dialog " + std::to_string(depth) + " over a to draw and wait for input",
            [this, depth] { return fixture::dialog_ready(a->p, depth); }, xdotool};
  }
  void later(std::vector<fixture::Step> steps) {
    for (fixture::Driver &d : drivers) fixture::finish(d);  // one at a time
    drivers.clear();
    drivers.push_back(fixture::drive(b, std::move(steps)));
  }
  void later(const std::string &xdotool) { later({over(1, xdotool)}); }
  // Every key has come up again in the GUI of the dialog over a.
  bool keys_up_over_a() const {
    const ImGuiIO &io = a->p->dialog->gui->IO;
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; k++)
      if (io.KeysData[k - ImGuiKey_NamedKey_BEGIN].Down)
        return false;
    return true;
  }
  // A scripted answer long after any wait here: it ends the dialog should what the test waits
  // for inside it never happen.
  static void answer_at_the_latest(int response) {
    platform::dialog_answer_after(fixture::wait_timeout_ms() * MS, response);
  }
  // A scripted answer outlives the dialog it was meant for when that dialog is answered some
  // other way, and would answer a dialog of a later test: it is replaced by one that falls due
  // at once, which the loop drops while no dialog runs.
  static void drop_scripted_answer() {
    int64_t due = platform::now_ns() + 1;
    platform::dialog_answer_after(1, platform::PANEL_CANCEL);
    fixture::wait_until("the replaced scripted answer to fall due", [&] { return platform::now_ns() >= due; });
    fixture::deliver();
  }
};

TEST_F(Dialogs, TheSaveQuestionAsksWithItsTextsAndAnswersByKey) {
  std::string message, informative;
  std::vector<std::string> buttons;
  b->keep_drawing = true;
  b->in_frame = [&](Test_Window &) {
    if (const platform::Alert *running = platform::running_alert) {
      message = running->message;
      informative = running->informative;
      buttons = running->buttons;
    }
  };
  later("key Return");
  over_a();
  EXPECT_EQ(platform::confirm_save("notes.txt"), 0) << "Return saves";
  EXPECT_EQ(message, "Do you want to save the changes you made to notes.txt?");
  EXPECT_EQ(informative, "Your changes will be lost if you don't save them.");
  EXPECT_EQ(buttons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
  EXPECT_EQ(platform::running_alert, nullptr);

  later("key Escape");
  over_a();
  EXPECT_EQ(platform::confirm_save("notes.txt"), 2) << "Escape cancels";
  platform::dialog_answer_after(300 * MS, platform::SECOND_BUTTON);
  over_a();
  EXPECT_EQ(platform::confirm_save("notes.txt"), 1) << "the scripted answer: Don't Save";
  platform::dialog_answer_after(100 * MS, 1234);
  over_a();
  EXPECT_EQ(platform::confirm_save("notes.txt"), 2) << "any other response cancels";
}

TEST_F(Dialogs, ButtonsAnswerWhenClickedAndTheWindowGetsItsClicksBack) {
  // The buttons sit at the right of the dialog centred in a: Cancel, Don't Save, Save.
  // "Don't Save" by its place: the second of three buttons from the dialog's right edge. Cancel
  // ends the test should the click miss.
  std::string at = "mousemove --window " + fixture::id(a);
  later({over(1, at + " 300 250"),
         {"the dialog to see the pointer at 300,250 and wait for input",
          [this] {
            const platform::Dialog_Session *d = a->p->dialog;
            return fixture::dialog_ready(a->p) && d->gui->IO.MousePos.x == 300 && d->gui->IO.MousePos.y == 250;
          },
          at + " 366 281 click 1"}});
  answer_at_the_latest(platform::THIRD_BUTTON);
  int answer = -1;
  int clicks_before = a->clicks;
  over_a();
  answer = platform::confirm_save("a.txt");
  EXPECT_EQ(answer, 1);
  // The click was the dialog's alone, and the window's own GUI takes clicks again afterwards.
  int frames = a->frames;
  ASSERT_TRUE(fixture::wait_until("three frames of a", [&] {
    platform::wake(a->p);  // a window pauses a second after it was last woken
    return a->frames > frames + 2;
  }));
  EXPECT_EQ(a->clicks, clicks_before);
  ASSERT_TRUE(fixture::xdo("mousemove --window " + fixture::id(a) + " 100 100 click 1"));
  EXPECT_TRUE(fixture::wait_until("a's GUI to take the click", [&] { return a->clicks == clicks_before + 1; }));
}

TEST_F(Dialogs, ReturnAcceptsAndEscapeCancelsWhateverTheTitles) {
  later("key Return");
  over_a();
  EXPECT_TRUE(platform::confirm("Delete “x”?", "It goes to the Trash.", "Delete", "Keep", true));
  later("key Escape");
  over_a();
  EXPECT_FALSE(platform::confirm("Delete “x”?", "It goes to the Trash.", "Delete", "Keep", false));
  later("key KP_Enter");
  over_a();
  platform::alert("Could not open a.txt", "Not_Found");
  SUCCEED() << "an alert answers Return";
}

TEST_F(Dialogs, ReturnOnTheButtonTheKeyboardIsOnPressesThatButton) {
  // Tab puts the keyboard's cursor on the first button drawn, "Keep" (the default sits rightmost).
  later({over(1, "key Tab"), over(1, "key Return")});
  over_a();
  EXPECT_FALSE(platform::confirm("Delete \u201Cx\u201D?", "It goes to the Trash.", "Delete", "Keep", false));
}

// Keys typed ahead are taken in their order: a Return that comes before the GUI has drawn the
// Tab before it still presses the button the Tab moved to.
TEST_F(Dialogs, AReturnTypedRightAfterATabPressesTheButtonTheTabMovedTo) {
  later({over(1, "key --delay 0 Tab Return")});
  over_a();
  EXPECT_FALSE(platform::confirm("Delete \u201Cx\u201D?", "It goes to the Trash.", "Delete", "Keep", false));
}

TEST_F(Dialogs, ADialogDrawsInTheColoursOfTheWindowItGoesOver) {
  // A light theme's colours in the window's GUI, as the application's look puts them there.
  const ImVec4 light(0.93f, 0.94f, 0.96f, 1);
  ImGuiStyle kept = a->p->gui->Style;
  a->p->gui->Style.Colors[ImGuiCol_PopupBg] = light;
  bool same = false;
  later({{"the dialog over a to draw",
          [&] {
            if (!fixture::dialog_ready(a->p))
              return false;
            const ImVec4 &c = a->p->dialog->gui->Style.Colors[ImGuiCol_PopupBg];
            same = c.x == light.x && c.y == light.y && c.z == light.z;
            return true;
          },
          "key Return"}});
  over_a();
  platform::alert("Saved", "");
  a->p->gui->Style = kept;
  EXPECT_TRUE(same) << "the dialog's background is the window's";
}

// A form too tall for its window, with seven fields and a message of one line or of several: the
// form stays on the window and its buttons take a click at their drawn place at every height.
TEST_F(Dialogs, AFormsButtonsTakeClicksInAWindowTooShortForIt) {
  std::vector<platform::Form_Field> fields;
  for (const char *label : {"Name", "Scope", "Key ID", "Secret", "Region", "Session token", "Endpoint"})
    fields.push_back({label, platform::Form_Text, "", "", false});
  const std::string long_message =
      "Could not keep the keys: the keyring answered that the collection is locked, and that it can "
      "be unlocked only from the session's own prompt, which did not come up; try again once it is "
      "unlocked, or keep the keys in the settings file instead.";
  struct Case {
    int height;
    bool long_message;
    int button;  // 0 Save, 1 Cancel
  };
  const Case cases[] = {{500, false, 1}, {500, true, 0},  {300, false, 1}, {300, true, 0},
                        {300, true, 1},  {240, false, 0}, {240, true, 1},  {240, true, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE("a window " + std::to_string(c.height) + " high, " + (c.long_message ? "a long" : "a short") +
                 " message, " + (c.button == 0 ? "Save" : "Cancel") + " clicked");
    glfwSetWindowSize(a->p->handle, 600, c.height);
    ASSERT_TRUE(fixture::wait_until("a at its height", [&] {
      int width = 0, height = 0;
      glfwGetFramebufferSize(a->p->handle, &width, &height);
      return height == c.height && a->p->gui->IO.DisplaySize.y == float(c.height);
    }));
    // The form's window as its last frame placed it, and where the pointer is to click.
    ImRect form;
    float click_x = 0, click_y = 0;
    const auto placed = [&] {
      if (!fixture::dialog_ready(a->p))
        return false;
      const ImGuiContext &g = *a->p->dialog->gui;
      for (ImGuiWindow *win : g.Windows)
        if (win->WasActive && !win->Hidden && std::strcmp(win->Name, "##alert") == 0) {
          form = win->Rect();
          // Right to left: Save, the default, then Cancel, each 84 wide for such short titles.
          const float save_left = form.Max.x - 20 - 84;
          click_x = c.button == 0 ? save_left + 42 : save_left - g.Style.ItemSpacing.x - 42;
          click_y = form.Max.y - 18 - (g.FontSize + 2 * g.Style.FramePadding.y) / 2;
          return true;
        }
      return false;
    };
    const std::string at = "mousemove --window " + fixture::id(a) + " ";
    later({{"the form over a to draw", placed, "",
            [&] { return at + std::to_string(int(click_x)) + " " + std::to_string(int(click_y)); }},
           {"the form to see the pointer",
            [&] {
              return placed() && a->p->dialog->gui->IO.MousePos.x == float(int(click_x)) &&
                     a->p->dialog->gui->IO.MousePos.y == float(int(click_y));
            },
            "click 1"}});
    // Should the click miss, the other button answers in the end.
    answer_at_the_latest(c.button == 0 ? platform::SECOND_BUTTON : platform::FIRST_BUTTON);
    over_a();
    const bool saved = platform::form("Add a Amazon S3 Credential",
                                      c.long_message ? long_message : "It needs a key id.", "Save", fields);
    EXPECT_EQ(saved, c.button == 0) << "the click at " << click_x << "," << click_y;
    EXPECT_GE(form.Min.y, 0) << "the form's top";
    EXPECT_LE(form.Max.y, float(c.height)) << "the form's bottom";
    drop_scripted_answer();
  }
}

TEST_F(Dialogs, AFormTakesTypedValuesOnlyWhenAccepted) {
  std::vector<platform::Form_Field> fields = {
      {"Name", platform::Form_Text, "", "connection name", false},
      {"Password", platform::Form_Secure, "old", "", false},
      {"Remember", platform::Form_Check_Box, "", "", true},
  };
  auto typed = [&](std::u32string text) {
    return fixture::Step{"the form's GUI to take the typed text",
                         [this, text] { return fixture::dialog_typed(a->p) == text && fixture::dialog_ready(a->p); },
                         ""};
  };
  later({over(1, "type --delay 40 db1"), typed(U"db1"), over(1, "key Return")});
  over_a();
  ASSERT_TRUE(platform::form("Add Database", "", "Add", fields));
  EXPECT_EQ(fields[0].value, "db1") << "the first text field has the keyboard";
  EXPECT_EQ(fields[1].value, "old");
  EXPECT_TRUE(fields[2].checked);

  later({over(1, "type --delay 40 zzz"), typed(U"zzz"), over(1, "key Escape")});
  over_a();
  EXPECT_FALSE(platform::form("Add Database", "", "Add", fields));
  EXPECT_EQ(fields[0].value, "db1") << "cancel leaves the fields as they were";

  std::vector<platform::Form_Field> only_box = {{"Read only", platform::Form_Check_Box, "", "", false}};
  later("key Return");
  over_a();
  EXPECT_TRUE(platform::form("Options", "", "OK", only_box)) << "runs without a first text field";
  EXPECT_FALSE(only_box[0].checked);
}

TEST_F(Dialogs, AFormTakesEveryKeyOfABurst) {
  // Keys that arrive faster than frames queue up in the form's GUI, which takes at most one press
  // and one release of a key per frame: the form draws until it has taken them all, however long
  // after the last key that is.
  std::vector<platform::Form_Field> fields = {{"Name", platform::Form_Text, "", "", false}};
  const std::u32string burst = U"zzzzzzzz";
  later(
      {over(1, "type --delay 0 zzzzzzzz"),
       {"the form's GUI to take the whole burst",
        [this, burst] { return fixture::dialog_typed(a->p) == burst && fixture::dialog_ready(a->p); }, "key Return"}});
  over_a();
  ASSERT_TRUE(platform::form("Rename", "", "Rename", fields));
  EXPECT_EQ(fields[0].value, "zzzzzzzz");
}

TEST_F(Dialogs, AFieldTakesTheEditingChords) {
  // Select all, cut, paste, undo, redo and copy work in a dialog's text field. Each chord goes
  // once the field shows what the one before did (its text, with its selection in brackets) and
  // every key of it has come up again in the dialog's GUI.
  auto field = [this] { return fixture::dialog_field(a->p); };
  auto keys_up = [this] { return keys_up_over_a(); };
  auto shows = [&](const std::string &text, const std::string &then) {
    return fixture::Step{
        "the field to show \"" + text + "\"",
        [this, field, keys_up, text] { return fixture::dialog_ready(a->p) && field() == text && keys_up(); }, then};
  };
  // The modifier goes up after the key: xdotool's "key ctrl+x" lets go of Ctrl before X, and a
  // GUI frame that takes both then sees X without Ctrl.
  auto ctrl = [](const std::string &key, bool shift = false) {
    return shift ? "keydown ctrl keydown shift key " + key + " keyup shift keyup ctrl"
                 : "keydown ctrl key " + key + " keyup ctrl";
  };
  std::vector<platform::Form_Field> fields = {{"Name", platform::Form_Text, "", "", false}};
  later({over(1, "type --delay 40 abc"), shows("abc", ctrl("a")), shows("[abc]", ctrl("x")), shows("", ctrl("v")),
         shows("abc", "type d"), shows("abcd", ctrl("z")), shows("abc", ctrl("z", true)), shows("abcd", ctrl("a")),
         shows("[abcd]", ctrl("c")), shows("[abcd]", "key End"), shows("abcd", ctrl("v")),
         shows("abcdabcd", "key Return")});
  over_a();
  ASSERT_TRUE(platform::form("Rename", "", "Rename", fields));
  EXPECT_EQ(fields[0].value, "abcdabcd");
}

TEST_F(Dialogs, AFieldTakesAChordWhoseCtrlComesUpBeforeItsKey) {
  // Ctrl let go just after the key is pressed, and both reaching the dialog before it draws again
  // (a busy machine; xdotool's "key ctrl+a"): the field takes the chord as typed.
  struct Chord {
    const char *key;
    const char *before, *after;  // the field, its selection in brackets
  };
  const Chord chords[] = {{"a", "abc", "[abc]"}, {"x", "[abc]", ""}, {"v", "", "abc"}};
  auto keys_up = [this] { return keys_up_over_a(); };
  auto shows = [this, keys_up](const std::string &text, const std::string &then) {
    return fixture::Step{"the field to show \"" + text + "\"",
                         [this, keys_up, text] {
                           return fixture::dialog_ready(a->p) && fixture::dialog_field(a->p) == text && keys_up();
                         },
                         then};
  };
  std::vector<fixture::Step> steps = {over(1, "type --delay 40 abc")};
  for (const Chord &c : chords) {
    steps.push_back(shows(c.before, "keydown ctrl"));
    const std::string burst = std::string("keydown ") + c.key + " keyup ctrl keyup " + c.key;
    steps.push_back({"Ctrl down in the dialog's GUI",
                     [this] { return fixture::dialog_ready(a->p) && a->p->dialog->gui->IO.KeyCtrl; }, "",
                     [burst] {
                       fixture::xdo_queued(burst);
                       return std::string();
                     }});
  }
  steps.push_back(shows(chords[std::size(chords) - 1].after, "key Return"));
  std::vector<platform::Form_Field> fields = {{"Name", platform::Form_Text, "", "", false}};
  later(std::move(steps));
  over_a();
  ASSERT_TRUE(platform::form("Rename", "", "Rename", fields));
  EXPECT_EQ(fields[0].value, "abc");
}

TEST_F(Dialogs, InsideAFrameFramesDoNotNestAndTemporaryMemoryStays) {
  b->keep_drawing = true;
  platform::wake(b->p);
  int b_start = b->frames;
  fixture::wait_until("b to draw", [&] { return b->frames > b_start; });
  int b_frames_during = -1, b_before = 0;
  bool nested_state = false;
  std::string kept;
  int answer = -1;
  bool asked = false;
  a->in_frame = [&](Test_Window &) {
    if (asked)
      return;
    asked = true;
    char *temp = platform::temp_string("made in this frame");
    uint64_t generation = platform::temp_generation();
    b_before = b->frames;
    platform::dialog_answer_after(600 * MS, platform::FIRST_BUTTON);
    answer = platform::confirm_save("x");
    b_frames_during = b->frames - b_before;
    nested_state = platform::frame_running && platform::modal_depth == 0 && platform::current == a->p &&
                   ImGui::GetCurrentContext() == a->p->gui && platform::temp_generation() == generation;
    kept = temp;
  };
  platform::stamp_activity(a->p);
  ASSERT_TRUE(fixture::wait_until("the dialog inside a's frame to be answered", [&] { return answer >= 0; }));
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(b_frames_during, 0) << "no frame of another window runs inside a frame";
  EXPECT_TRUE(nested_state) << "the frame goes on with its own context, window and memory";
  EXPECT_EQ(kept, "made in this frame");
  int b_after = b->frames;
  fixture::wait_until("b to draw again", [&] { return b->frames > b_after; });
  EXPECT_GT(b->frames, b_after) << "b draws again";
}

// Two dialogs one after the other inside a frame of the window: the second goes over the window's
// own last frame, as the first does, not over what the first left in the window's buffers.
TEST_F(Dialogs, ADialogAfterAnotherGoesOverTheWindowNotOverTheFirst) {
  int alerts = 0;
  bool done = false, asked = false;
  std::vector<unsigned char> first, second;
  auto read_background = [this](std::vector<unsigned char> &out) {
    const platform::Dialog_Session *d = a->p->dialog;
    if (!d->background)
      return;
    GLFWwindow *previous = glfwGetCurrentContext();
    glfwMakeContextCurrent(a->p->handle);
    out.assign(size_t(d->background_size[0]) * size_t(d->background_size[1]) * 4, 0);
    glBindTexture(GL_TEXTURE_2D, d->background);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glfwMakeContextCurrent(previous);
  };
  auto step = [&](int n, std::vector<unsigned char> &out) {
    return fixture::Step{"dialog " + std::to_string(n) + " over a to draw and wait for input",
                         [&, n] {
                           if (alerts != n || !fixture::dialog_ready(a->p))
                             return false;
                           read_background(out);
                           return true;
                         },
                         "key Return"};
  };
  // Past its first frame, which goes to the window without the kept picture.
  a->keep_drawing = true;
  platform::stamp_activity(a->p);
  ASSERT_TRUE(fixture::wait_until("a to draw its second frame", [&] { return a->frames >= 2; }));
  a->keep_drawing = false;
  later({step(1, first), step(2, second)});
  a->in_frame = [&](Test_Window &) {
    if (asked)
      return;
    asked = true;
    alerts = 1;
    platform::alert("First", "");
    alerts = 2;
    platform::alert("Second", "");
    done = true;
  };
  platform::stamp_activity(a->p);
  ASSERT_TRUE(fixture::wait_until("both dialogs inside a's frame to be answered", [&] { return done; }));
  ASSERT_FALSE(first.empty()) << "the first dialog keeps the window's picture";
  ASSERT_EQ(first.size(), second.size());
  size_t differ = 0;
  for (size_t k = 0; k < first.size(); k += 4) differ += std::memcmp(&first[k], &second[k], 3) != 0;
  EXPECT_EQ(differ, 0u) << "pixels of the second dialog's background unlike the first's";
}

TEST_F(Dialogs, AKeyThatOpensADialogIsAnsweredFromInsideItsOwnCallback) {
  // The dialog's loop waits for events while the window library is still inside the key
  // callback that opened it.
  static int answer;
  answer = -1;
  a->p->key = [](platform::Platform_Window *, const platform::Key_Event &event) {
    if (event.stroke.key != "f2" || event.action != platform::Key_Action::Press)
      return false;
    answer = platform::confirm_save("from a key");
    return true;
  };
  later({{"a to have the keyboard", [this] { return fixture::focused(a->p); }, "key F2"}, over(1, "key Escape")});
  ASSERT_TRUE(fixture::wait_until("the dialog opened by the key to be answered", [] { return answer >= 0; }));
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(platform::modal_depth, 0);
}

TEST_F(Dialogs, OutsideAFrameOtherWindowsKeepDrawingButTheOwnerDoesNot) {
  b->keep_drawing = true;
  a->keep_drawing = true;
  platform::wake_all();
  int a_start = a->frames, b_start = b->frames;
  fixture::wait_until("both windows to draw", [&] { return a->frames > a_start && b->frames > b_start; });
  int fa = a->frames, fb = b->frames;
  // The dialog stays until b has drawn eleven frames beside it.
  answer_at_the_latest(platform::FIRST_BUTTON);
  b->in_frame = [&](Test_Window &) {
    if (a->p->dialog && b->frames - fb > 10)
      platform::dialog_answer_after(1, platform::FIRST_BUTTON);
  };
  over_a();
  platform::alert("Saved", "");
  b->in_frame = nullptr;
  EXPECT_EQ(a->frames, fa) << "the dialog draws over a; a's own frame waits";
  EXPECT_GT(b->frames - fb, 10);
  EXPECT_FALSE(a->p->paused) << "a draws again once the dialog is gone";
  fixture::wait_until("a to draw again", [&] { return a->frames > fa; });
  EXPECT_GT(a->frames, fa);
}

TEST_F(Dialogs, ADialogGoesOverTheCurrentWindowAndGivesItsContextBack) {
  ASSERT_TRUE(fixture::focus(b));
  platform::current = a->p;  // a asks although b has the focus
  ImGui::SetCurrentContext(a->p->gui);
  bool dialog_over_a = false;
  a->keep_drawing = b->keep_drawing = true;
  // Answered once b has seen it over a.
  answer_at_the_latest(platform::FIRST_BUTTON);
  b->in_frame = [&](Test_Window &) {
    if (a->p->dialog == nullptr)
      return;
    dialog_over_a = true;
    platform::dialog_answer_after(1, platform::FIRST_BUTTON);
  };
  platform::wake(b->p);
  platform::alert("Over a", "");
  b->in_frame = nullptr;
  EXPECT_TRUE(dialog_over_a);
  EXPECT_EQ(b->p->dialog, nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), a->p->gui);
  EXPECT_EQ(platform::current, a->p);
  EXPECT_EQ(platform::modal_depth, 0);
}

TEST_F(Dialogs, AScriptedAnswerWithNoDialogRunningIsDropped) {
  int64_t due = platform::now_ns() + 50 * MS;
  platform::dialog_answer_after(50 * MS, platform::SECOND_BUTTON);
  fixture::wait_until("the scripted answer to fall due", [&] { return platform::now_ns() >= due; });
  fixture::deliver();  // a loop turn after it fell due
  later("key Escape");
  over_a();
  EXPECT_EQ(platform::confirm_save("x"), 2);
}

TEST_F(Dialogs, KeysAScriptPostsReachTheWindowWithTheKeyboardAndTheDialogOverIt) {
  a->keys.clear();
  platform::post_keys_after(0, {GLFW_KEY_DOWN, GLFW_KEY_UP});
  EXPECT_TRUE(fixture::wait_until("both keys offered to the window, in order", [&] { return a->keys.size() >= 2; }));
  EXPECT_EQ(a->keys, (std::vector<std::string>{"down", "up"}));
  // Delivered by the dialog's own loop: Escape cancels it. Should it never arrive, the answer at
  // the latest accepts it instead.
  answer_at_the_latest(platform::FIRST_BUTTON);
  platform::post_keys_after(0, {GLFW_KEY_ESCAPE});
  over_a();
  EXPECT_FALSE(platform::confirm("Delete “x”?", "It goes to the Trash.", "Delete", "Keep", false));
}

// Input that does not end the dialog it was sent to, as a lost key would not: the test fails at
// once, naming the wait, and the dialog is cancelled, rather than waiting in it for ever. Should
// the dialog not be cancelled, the answer at the latest ends it, with no failure.
TEST_F(Dialogs, ADialogStillRunningAfterTheLastInputFailsTheTestAndIsCancelled) {
  int answer = -1;
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        drivers.push_back(fixture::drive(b, {over(1, "key x")}, 1000));
        answer_at_the_latest(platform::FIRST_BUTTON);
        over_a();
        answer = platform::confirm_save("notes.txt");
        fixture::finish(drivers.back());
      },
      "ms for every dialog and menu to end after the last input");
  EXPECT_EQ(answer, 2) << "the dialog was cancelled";
  EXPECT_EQ(platform::modal_depth, 0);
}

TEST_F(Dialogs, PanelsChooseSaveAndAskBeforeReplacing) {
  fs::path dir = fs::temp_directory_path() / ("orvex-panel-" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "exists.txt") << "keep me";
  platform::panel_directory = dir.string();

  later("key Return");
  over_a();
  platform::Panel_Result r = platform::save_panel("new.txt", {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, (dir / "new.txt").string());

  // An existing name: the replace question, cancelled, then the panel, cancelled.
  later({over(1, "key Return"), over(2, "key Escape"), over(1, "key Escape")});
  over_a();
  r = platform::save_panel("exists.txt", {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.path, "");

  // Return in the question keeps the file: back in the panel, cancelled.
  later({over(1, "key Return"), over(2, "key Return"), over(1, "key Escape")});
  over_a();
  r = platform::save_panel("exists.txt", {});
  EXPECT_FALSE(r.ok) << "Return did not replace";

  // Tab puts the keyboard's cursor on Replace, left of the default.
  later({over(1, "key Return"), over(2, "key Tab"), over(2, "key Return")});
  over_a();
  r = platform::save_panel("exists.txt", {"Save Script", "", "Name:", "Save"});
  EXPECT_TRUE(r.ok) << "replacing was confirmed";
  EXPECT_EQ(r.path, (dir / "exists.txt").string());

  // A panel that names a folder takes an existing folder's typed name as its choice; a file's
  // panel goes into the folder.
  later("key Return");
  over_a();
  platform::Save_Panel_Options folder;
  folder.names_folder = true;
  answer_at_the_latest(platform::PANEL_CANCEL);
  r = platform::save_panel("sub", folder);
  drop_scripted_answer();
  EXPECT_TRUE(r.ok) << "the folder's name was not taken";
  EXPECT_EQ(r.path, (dir / "sub").string());
  later({over(1, "key Return"), over(1, "key Escape")});
  over_a();
  r = platform::save_panel("sub", {});
  EXPECT_FALSE(r.ok) << "a file's panel took the folder";

  platform::dialog_answer_after(300 * MS, platform::PANEL_OK);
  over_a();
  r = platform::choose_folder("Open Folder", "Open");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, dir.string()) << "the folder shown";

  later("key Escape");
  over_a();
  r = platform::open_panel(true, false);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(a->p->paused) << "the window that opened it draws again";
  fs::remove_all(dir);
}

// A path typed as the save panel's name is saved to: relative to the folder shown, from ~/ or
// absolute; a folder typed is entered, with the name to type in it.
TEST_F(Dialogs, TheSavePanelTakesAPathTypedAsItsName) {
  fs::path dir = fs::temp_directory_path() / ("orvex-typed-panel-" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "home/notes");
  const char *was_home = std::getenv("HOME");
  const std::string old_home = was_home ? was_home : "";
  setenv("HOME", (dir / "home").c_str(), 1);
  struct Case {
    std::string name;
    std::string path;   // chosen; empty when the panel stays open (then cancelled)
    std::string shown;  // the folder the panel went to
  };
  const Case cases[] = {
      {"sub/new.txt", (dir / "sub/new.txt").string(), (dir / "sub").string()},
      {"~/notes/n.txt", (dir / "home/notes/n.txt").string(), (dir / "home/notes").string()},
      {(dir / "abs.txt").string(), (dir / "abs.txt").string(), dir.string()},
      {"./sub/../top.txt", (dir / "top.txt").string(), dir.string()},
      {"missing/x.txt", "", dir.string()},
      {"sub/", "", (dir / "sub").string()},
  };
  for (const Case &c : cases) {
    platform::panel_directory = dir.string();
    platform::Panel_Result r;
    if (c.path.empty()) {
      // Return leaves the panel open; Escape then cancels it (the scripted answer only if the
      // panel did not take the keys).
      later({over(1, "key Return"), over(1, "key Escape")});
      answer_at_the_latest(platform::PANEL_CANCEL);
    } else {
      later("key Return");
    }
    over_a();
    r = platform::save_panel(c.name, {});
    drop_scripted_answer();
    EXPECT_EQ(r.ok, !c.path.empty()) << c.name;
    EXPECT_EQ(r.path, c.path) << c.name;
    if (r.ok) {
      EXPECT_EQ(platform::panel_directory, c.shown) << c.name;
    }
  }
  // A panel that names a folder takes an existing folder's typed path as its choice.
  platform::panel_directory = dir.string();
  platform::Save_Panel_Options folder;
  folder.names_folder = true;
  later("key Return");
  over_a();
  platform::Panel_Result chosen = platform::save_panel("sub/", folder);
  EXPECT_TRUE(chosen.ok);
  EXPECT_EQ(chosen.path, (dir / "sub").string());
  setenv("HOME", old_home.c_str(), 1);
  fs::remove_all(dir);
}

TEST_F(Dialogs, TheOpenPanelOpensOnlyWhatWasChosenAndStartsWhereAsked) {
  fs::path dir = fs::temp_directory_path() / ("orvex-open-panel-" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "b.txt") << "b";
  platform::panel_directory = (dir / "sub").string();

  // Nothing chosen: Return never takes the folder shown (the window would become it).
  later({over(1, "key Return"), over(1, "key Escape")});
  answer_at_the_latest(platform::PANEL_CANCEL);
  over_a();
  platform::Panel_Result r = platform::open_panel(true, true, dir.string());
  EXPECT_FALSE(r.ok) << r.path;

  // The entries are sub/, a.txt, b.txt: Down, Down and Return open a.txt.
  later({over(1, "key Down"), over(1, "key Down"), over(1, "key Return")});
  answer_at_the_latest(platform::PANEL_CANCEL);
  over_a();
  r = platform::open_panel(true, true, dir.string());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, (dir / "a.txt").string());
  // Up from nothing chosen goes to the last entry.
  later({over(1, "key Up"), over(1, "key Return")});
  answer_at_the_latest(platform::PANEL_CANCEL);
  over_a();
  r = platform::open_panel(true, false, dir.string());
  EXPECT_EQ(r.path, (dir / "b.txt").string());

  // A file's path typed into the path field, which Tab reaches after the up button. Each key goes
  // once the one before has shown in the panel: the cursor on the button, the field with the
  // keyboard, its text all chosen (Ctrl goes up after A, as with the editing chords), then the
  // typed path.
  const std::string sub = (dir / "sub").string(), typed = (dir / "b.txt").string();
  auto field = [this] { return fixture::dialog_field(a->p); };
  auto shows = [this](const std::string &what, std::function<bool()> holds, const std::string &then) {
    return fixture::Step{what, [this, holds] { return fixture::dialog_ready(a->p) && holds(); }, then};
  };
  later(
      {over(1, "key Tab"),
       shows(
           "the keyboard's cursor on the up button",
           [this, field] { return fixture::dialog_button_focused(a->p) && field() == "(no field with the keyboard)"; },
           "key Tab"),
       shows(
           "the path field to have the keyboard, showing the folder",
           [this, field, sub] {
             return !fixture::dialog_button_focused(a->p) && (field() == sub || field() == "[" + sub + "]");
           },
           "keydown ctrl key a keyup ctrl"),
       shows(
           "the folder's path to be chosen", [field, sub] { return field() == "[" + sub + "]"; }, "type " + typed),
       shows(
           "the field to show the typed path",
           [this, field, typed] {
             std::u32string t = fixture::dialog_typed(a->p);
             return field() == typed && t == std::u32string(typed.begin(), typed.end());
           },
           "key Return")});
  answer_at_the_latest(platform::PANEL_CANCEL);
  over_a();
  r = platform::open_panel(true, true, sub);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, typed);

  // A panel for folders alone takes the folder shown.
  later("key Return");
  answer_at_the_latest(platform::PANEL_CANCEL);
  over_a();
  r = platform::open_panel(false, true, dir.string());
  EXPECT_EQ(r.path, dir.string());
  platform::panel_directory.clear();
  fs::remove_all(dir);
}

}
