// The encoders: keys under the modes a program sets (cursor keys, the kitty keyboard flags),
// Control and Alt as Linux terminals send them, mouse reports only in a tracking mode, focus
// reports only with 1004, pastes with their line breaks and the bracket that text cannot end.
#include "vt/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A terminal with a record of what it sends back, plus shorthands for the encoders. The
// constructor hands `this` to the callback, so a Keys has to stay where it was built: a moved one
// would have its terminal writing to the old address.
struct Keys {
  std::unique_ptr<vt::Terminal> t = vt::create();
  std::string answers;
  Keys() {
    vt::set_write_pty(
        *t, [](void *data, std::string_view b) { static_cast<Keys *>(data)->answers.append(b); }, this);
  }
  // The encoder's result is copied into a string before `out` goes out of scope, so a test can
  // keep it. An empty string means that the key sends nothing.
  std::string key(vt::Key k, uint16_t mods = 0, std::string_view text = {},
                  vt::Key_Action action = vt::Key_Action::Press) {
    char out[128];
    return std::string(vt::encode_key(*t, k, mods, text, out, sizeof out, action));
  }
  // Turns a cell into a pixel inside it, for cells of 8 by 16: column 2, row 3 becomes x 19, y 53,
  // and dividing by the cell size gives 2 and 3 again. The reports count from 1, hence 3;4 in the
  // expectations.
  std::string mouse(vt::Mouse_Action a, vt::Mouse_Button b, int col, int row, uint16_t mods = 0) {
    char out[64];
    return std::string(
        vt::encode_mouse(*t, a, b, mods, a == vt::Mouse_Action::Press, out, sizeof out, col * 8 + 3, row * 16 + 5));
  }
};

// Takes 'a' to 'z' only, and relies on the letters of vt::Key following one another in order: 'c'
// is A + 2.
vt::Key letter(char c) { return vt::Key(int(vt::Key::A) + (c - 'a')); }

TEST(Encode_Key, FollowsTheModesAndTheLinuxConventions) {
  struct Case {
    const char *what;
    const char *program;  // what the program wrote first
    vt::Key key;
    uint16_t mods;
    const char *text;
    vt::Key_Action action;
    // A std::string, because Ctrl+Space expects one NUL byte, which a C string would read as
    // empty.
    std::string bytes;
  };
  using vt::Key;
  using A = vt::Key_Action;
  // In the CSI forms the modifier field is 1 plus a bit sum with Shift 1 and Control 4, so Control
  // gives 5. Kitty flags add up too: 28 is 16 + 8 + 4, and its answer 97:65;2;65 holds the key a,
  // the shifted A, the modifiers and the text. Some literals are split after \x1b because a
  // following b or c would be read as another hex digit.
  const Case cases[] = {
      {"Ctrl+C is the interrupt byte", "", letter('c'), vt::MOD_CONTROL, "c", A::Press, "\x03"},
      {"Ctrl+Shift+C is the same byte", "", letter('c'), vt::MOD_CONTROL | vt::MOD_SHIFT, "c", A::Press, "\x03"},
      {"Ctrl+I is TAB, not CSI u", "", letter('i'), vt::MOD_CONTROL, "i", A::Press, "\t"},
      {"Ctrl+M is CR", "", letter('m'), vt::MOD_CONTROL, "m", A::Press, "\r"},
      {"Ctrl+[ is ESC", "", Key::BRACKET_LEFT, vt::MOD_CONTROL, "[", A::Press, "\x1b"},
      {"Ctrl+Space is NUL", "", Key::SPACE, vt::MOD_CONTROL, " ", A::Press, std::string(1, '\0')},
      {"Alt+B is ESC b", "", letter('b'), vt::MOD_ALT, "b", A::Press,
       "\x1b"
       "b"},
      {"Ctrl+Alt+C is ESC ^C", "", letter('c'), vt::MOD_CONTROL | vt::MOD_ALT, "c", A::Press, "\x1b\x03"},
      {"a typed letter is itself", "", letter('a'), 0, "a", A::Press, "a"},
      {"Super is never encoded", "", letter('c'), vt::MOD_SUPER, "c", A::Press, ""},
      {"a release sends nothing", "", Key::ENTER, 0, "", A::Release, ""},
      {"Enter is CR", "", Key::ENTER, 0, "", A::Press, "\r"},
      {"Backspace is DEL", "", Key::BACKSPACE, 0, "", A::Press, "\x7f"},
      {"Shift+Tab is CSI Z", "", Key::TAB, vt::MOD_SHIFT, "", A::Press, "\x1b[Z"},
      {"an arrow in normal cursor mode", "", Key::ARROW_UP, 0, "", A::Press, "\x1b[A"},
      {"an arrow in application cursor mode", "\x1b[?1h", Key::ARROW_UP, 0, "", A::Press, "\x1bOA"},
      {"Ctrl+Right carries its modifier", "", Key::ARROW_RIGHT, vt::MOD_CONTROL, "", A::Press, "\x1b[1;5C"},
      {"F5", "", Key(int(Key::F1) + 4), 0, "", A::Press, "\x1b[15~"},
      {"a modifier key alone sends nothing", "", Key::SHIFT_LEFT, vt::MOD_SHIFT, "", A::Press, ""},
      {"kitty flag 8: a letter is CSI 97 u", "\x1b[>8u", letter('a'), 0, "a", A::Press, "\x1b[97u"},
      {"kitty flags 8 and 16: with its text", "\x1b[>24u", letter('a'), 0, "a", A::Press, "\x1b[97;1;97u"},
      {"kitty flags 8, 4, 16: Shift+A with the shifted key", "\x1b[>28u", letter('a'), vt::MOD_SHIFT, "A", A::Press,
       "\x1b[97:65;2;65u"},
      {"kitty flag 8: Enter is CSI 13 u", "\x1b[>8u", Key::ENTER, 0, "", A::Press, "\x1b[13u"},
      {"kitty flags 8 and 2: a release", "\x1b[>10u", letter('a'), 0, "a", A::Release, "\x1b[97;1:3u"},
      {"kitty flag 1: Escape is CSI 27 u", "\x1b[>1u", Key::ESCAPE, 0, "", A::Press, "\x1b[27u"},
      {"kitty flag 1: Ctrl+C is CSI 99;5 u", "\x1b[>1u", letter('c'), vt::MOD_CONTROL, "c", A::Press, "\x1b[99;5u"},
      {"kitty flag 1: a plain letter stays itself", "\x1b[>1u", letter('a'), 0, "a", A::Press, "a"},
      {"kitty flags pushed then popped", "\x1b[>8u\x1b[<u", letter('a'), 0, "a", A::Press, "a"},
      {"kitty flags set with CSI = u", "\x1b[=8u", letter('a'), 0, "a", A::Press, "\x1b[97u"},
      {"a reset clears the kitty flags",
       "\x1b[>8u\x1b"
       "c",
       letter('a'), 0, "a", A::Press, "a"},
  };
  for (const Case &c : cases) {
    // A fresh terminal for each case keeps the modes and pushed flags of one case out of the next.
    Keys k;
    vt::write(*k.t, c.program);
    EXPECT_EQ(k.key(c.key, c.mods, c.text, c.action), c.bytes) << c.what;
  }
}

TEST(Encode_Key, TheKittyFlagsAreAnsweredPerScreen) {
  Keys k;
  // Each query is answered with the flags of that moment: 0 at the start, 5 after the push, 5 | 2
  // = 7 as mode 2 adds bits, then 7 without 1 = 6 as mode 3 removes them.
  vt::write(*k.t, "\x1b[?u\x1b[>5u\x1b[?u\x1b[=2;2u\x1b[?u\x1b[=1;3u\x1b[?u");
  EXPECT_EQ(k.answers, "\x1b[?0u\x1b[?5u\x1b[?7u\x1b[?6u");
  k.answers.clear();
  // Goes on from the 6 left above: the alternate screen starts at 0 and gets 8, and leaving it
  // brings the 6 back.
  vt::write(*k.t, "\x1b[?1049h\x1b[?u\x1b[>8u\x1b[?u\x1b[?1049l\x1b[?u");
  EXPECT_EQ(k.answers, "\x1b[?0u\x1b[?8u\x1b[?6u") << "the alternate screen keeps flags of its own";
}

TEST(Encode_Mouse, ReportsOnlyWhatTheProgramAskedFor) {
  using M = vt::Mouse_Action;
  using B = vt::Mouse_Button;
  // One terminal serves the whole test, so the order of the steps counts: an expectation can
  // depend on the modes and the reports before it.
  Keys k;
  EXPECT_EQ(k.mouse(M::Press, B::Left, 2, 3), "") << "no tracking: nothing";
  EXPECT_EQ(k.mouse(M::Release, B::Left, 2, 3), "");
  vt::write(*k.t, "\x1b[?1000h\x1b[?1006h");
  EXPECT_EQ(k.mouse(M::Press, B::Left, 2, 3), "\x1b[<0;3;4M");
  EXPECT_EQ(k.mouse(M::Motion, B::Left, 5, 3), "") << "1000 reports no drags";
  EXPECT_EQ(k.mouse(M::Release, B::Left, 5, 3), "\x1b[<0;6;4m");
  EXPECT_EQ(k.mouse(M::Press, B::Four, 5, 3), "\x1b[<64;6;4M") << "a wheel unit up";
  EXPECT_EQ(k.mouse(M::Press, B::Five, 5, 3), "\x1b[<65;6;4M") << "a wheel unit down";
  EXPECT_EQ(k.mouse(M::Press, B::Right, 0, 0, vt::MOD_CONTROL), "\x1b[<18;1;1M") << "Control adds 16";
  EXPECT_EQ(k.mouse(M::Release, B::Right, 0, 0), "\x1b[<2;1;1m");
  vt::write(*k.t, "\x1b[?1002h");
  EXPECT_EQ(k.mouse(M::Press, B::Left, 1, 1), "\x1b[<0;2;2M");
  // A motion adds 32 to the button's code, which is 0 for the left one.
  EXPECT_EQ(k.mouse(M::Motion, B::Left, 4, 1), "\x1b[<32;5;2M") << "1002 reports drags";
  EXPECT_EQ(k.mouse(M::Motion, B::Left, 4, 1), "") << "the same cell again: nothing";
  EXPECT_EQ(k.mouse(M::Release, B::Left, 4, 1), "\x1b[<0;5;2m");
  EXPECT_EQ(k.mouse(M::Motion, B::None, 6, 1), "") << "1002 reports no motion without a button";
  vt::write(*k.t, "\x1b[?1006l");
  // Here each number is sent as one byte, 32 higher: button 0 is a space, column 1 and row 1 are
  // both '!' (33).
  EXPECT_EQ(k.mouse(M::Press, B::Left, 0, 0), "\x1b[M !!") << "the default format";
  k.mouse(M::Release, B::Left, 0, 0);
  vt::write(*k.t, "\x1b[?1002l\x1b[?1000l");
  EXPECT_EQ(k.mouse(M::Press, B::Left, 2, 3), "") << "tracking off again";
}

TEST(Encode_Focus, OnlyWith1004) {
  Keys k;
  EXPECT_EQ(vt::focus_encode(*k.t, true), "");
  vt::write(*k.t, "\x1b[?1004h");
  EXPECT_EQ(vt::focus_encode(*k.t, true), "\x1b[I");
  EXPECT_EQ(vt::focus_encode(*k.t, false), "\x1b[O");
  vt::write(*k.t, "\x1b[?1004l");
  EXPECT_EQ(vt::focus_encode(*k.t, false), "");
}

TEST(Encode_Paste, LineBreaksAsCrAndABracketTheTextCannotEnd) {
  struct Case {
    const char *what;
    std::string text;
    // The answer expected for the raw text, before encoding: line breaks, DEL and ESC turn it to
    // false, a TAB or UTF-8 does not.
    bool safe;
    std::string plain, bracketed;
  };
  // Only the bracketed form drops the ESC inside the text, which leaves [201~ as plain characters
  // that end nothing. In the last case 0x9B is the second byte of U+00DB, though alone it would be
  // the C1 form of CSI.
  const Case cases[] = {
      {"a word", "ls", true, "ls", "\x1b[200~ls\x1b[201~"},
      {"a TAB alone is safe", "a\tb", true, "a\tb", "\x1b[200~a\tb\x1b[201~"},
      {"a line feed", "ls\n", false, "ls\r", "\x1b[200~ls\r\x1b[201~"},
      {"CR LF is one CR", "a\r\nb", false, "a\rb", "\x1b[200~a\rb\x1b[201~"},
      {"a carriage return", "a\rb", false, "a\rb", "\x1b[200~a\rb\x1b[201~"},
      {"DEL", "a\x7f", false, "a\x7f", "\x1b[200~a\x7f\x1b[201~"},
      {"the end marker inside the text", "x\x1b[201~rm -rf ~\n", false, "x\x1b[201~rm -rf ~\r",
       "\x1b[200~x[201~rm -rf ~\r\x1b[201~"},
      {"UTF-8 with bytes above 0x80 is kept", "\xC3\x9B", true, "\xC3\x9B", "\x1b[200~\xC3\x9B\x1b[201~"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vt::paste_is_safe(c.text), c.safe) << c.what;
    EXPECT_EQ(vt::paste_encode(c.text, false), c.plain) << c.what;
    EXPECT_EQ(vt::paste_encode(c.text, true), c.bracketed) << c.what;
  }
}

}
