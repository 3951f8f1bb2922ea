// The mouse, the wheel, focus and paste on a terminal, as the view routes them: reports to a
// program that tracks the mouse (Shift bypassing it), the wheel's remainder, the alternate
// screen's arrows, scrolling with a pixel remainder, focus reports and the paste's check.
#include "ui/terminal_input.h"

#include "vt/selection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A session without a shell: what the view sends collects in `input`.
struct Bare {
  vt::Session s;
  ui::Terminal_View view;
  Bare() {
    s.terminal = vt::create();
    // The callback keeps a pointer to `s`, so a Bare has to stay where it was constructed.
    vt::set_write_pty(
        *s.terminal, [](void *data, std::string_view b) { vt::session_write(*static_cast<vt::Session *>(data), b); },
        &s);
    // No font is set, so the cell's size is given by hand; mouse() multiplies by the same 8 and
    // 16, and they must change together.
    view.line_height = 16;
    view.cell_width = 8;
  }
  void program(std::string_view bytes) { vt::write(*s.terminal, bytes); }
  std::string take() { return std::exchange(s.input, std::string()); }
  // The pixels are derived from the cell, two in from its top left corner, so that both agree:
  // column 5, row 3 gives x 42, y 50.
  ui::Pointer_Result mouse(ui::Terminal_Pointer in) {
    in.hovered = true;
    in.x = double(in.col) * 8 + 2;
    in.y = double(in.row) * 16 + 2;
    return ui::terminal_mouse(view, s, in);
  }
};

ui::Terminal_Pointer at(int col, int row) {
  ui::Terminal_Pointer p;
  p.col = col;
  p.row = row;
  return p;
}
// A press sets `clicked` and `down` together; held() sets `down` alone, which makes a later frame
// a drag and not a second press.
ui::Terminal_Pointer click(int col, int row, int button = 0, uint16_t mods = 0) {
  ui::Terminal_Pointer p = at(col, row);
  p.clicked[button] = p.down[button] = true;
  p.mods = mods;
  return p;
}
ui::Terminal_Pointer held(int col, int row, int button = 0) {
  ui::Terminal_Pointer p = at(col, row);
  p.down[button] = true;
  return p;
}
ui::Terminal_Pointer release(int col, int row, int button = 0) {
  ui::Terminal_Pointer p = at(col, row);
  p.released[button] = true;
  return p;
}
ui::Terminal_Pointer wheel(float amount, int col = 0, int row = 0) {
  ui::Terminal_Pointer p = at(col, row);
  p.wheel = amount;
  return p;
}

TEST(Terminal_Mouse, ATrackingProgramGetsPressesDragsReleasesAndWholeWheelUnits) {
  Bare b;
  // Mode 1002 reports presses, releases and motion with a button down; 1006 writes them in SGR
  // form with cells counted from 1, so column 2, row 3 appears as 3;4. A final M is a press or
  // motion, m a release.
  b.program("\x1b[?1002h\x1b[?1006h");
  b.mouse(at(1, 1));
  b.take();
  b.mouse(click(2, 3));
  EXPECT_EQ(b.take(), "\x1b[<0;3;4M");
  b.mouse(held(5, 3));
  EXPECT_EQ(b.take(), "\x1b[<32;6;4M") << "a drag to another cell";
  b.mouse(held(5, 3));
  EXPECT_EQ(b.take(), "") << "the same cell: nothing";
  b.mouse(release(5, 3));
  EXPECT_EQ(b.take(), "\x1b[<0;6;4m");
  b.mouse(wheel(0.4f, 5, 3));
  EXPECT_EQ(b.take(), "") << "less than a unit";
  b.mouse(wheel(0.7f, 5, 3));
  EXPECT_EQ(b.take(), "\x1b[<64;6;4M") << "the units add up";
  // 0.4 and 0.7 made 1.1, one report up. Now -2.2 gives two whole units down, with or without the
  // 0.1 left over.
  b.mouse(wheel(-2.2f, 5, 3));
  EXPECT_EQ(b.take(), "\x1b[<65;6;4M\x1b[<65;6;4M");
  b.mouse(click(2, 0, 0, vt::MOD_SHIFT));
  // This release carries no Shift, yet it must stay silent too: the press decided that the gesture
  // goes to the selection.
  b.mouse(release(2, 0));
  EXPECT_EQ(b.take(), "") << "Shift bypasses tracking";
  {
    vt::Terminal_Lock g(b.s);
    EXPECT_TRUE(b.s.terminal->selection.has_value()) << "Shift+click selected the cell instead";
  }
}

TEST(Terminal_Mouse, WithoutTrackingTheWheelScrollsWithAPixelRemainder) {
  Bare b;
  std::string lines;
  for (int i = 0; i < 60; i++) lines += "line " + std::to_string(i) + "\r\n";
  b.program(lines);
  b.mouse(wheel(1));
  EXPECT_EQ(vt::viewport_offset(*b.s.terminal), 3u) << "three lines a unit";
  EXPECT_EQ(b.view.scroll_px, 0);
  // 0.1 of a unit is 0.3 of a line, 4.8 pixels. The offset rises to 4 whole lines and scroll_px
  // holds the part not yet reached, 16 - 4.8 = 11.2, so the view stands 4 * 16 - 11.2 = 52.8
  // pixels up.
  b.mouse(wheel(0.1f));
  EXPECT_EQ(vt::viewport_offset(*b.s.terminal), 4u);
  EXPECT_NEAR(b.view.scroll_px, 11.2f, 0.01f) << "4.8 pixels of a 16-pixel line";
  b.mouse(wheel(-20));
  EXPECT_EQ(vt::viewport_offset(*b.s.terminal), 0u);
  EXPECT_EQ(b.view.scroll_px, 0) << "at the bottom nothing is left over";
  EXPECT_EQ(b.take(), "") << "nothing reaches the program";
}

TEST(Terminal_Mouse, TheAlternateScreenWithAlternateScrollGetsThreeArrowsAUnit) {
  Bare b;
  b.program("\x1b[?1049h\x1b[?1007h");
  b.mouse(wheel(1));
  EXPECT_EQ(b.take(), "\x1b[A\x1b[A\x1b[A");
  b.mouse(wheel(-0.2f));
  EXPECT_EQ(b.take(), "");
  // Two turns of -0.2 at three lines a unit make -1.2 lines: one arrow down.
  b.mouse(wheel(-0.2f));
  EXPECT_EQ(b.take(), "\x1b[B") << "0.6 of a unit times three";
  b.program("\x1b[?1007l");
  b.mouse(wheel(1));
  EXPECT_EQ(b.take(), "") << "without 1007 the alternate screen does not scroll";
}

TEST(Terminal_Mouse, ClicksDriveTheSelectionAndCtrlClickOpensALink) {
  Bare b;
  b.program("echo some/path here");
  b.mouse(click(7, 0));
  b.mouse(release(7, 0));
  ui::Terminal_Pointer second = click(7, 0);
  // A second click on the same cell 100 ms later is a double click, which takes the whole word at
  // columns 5 to 13, slash included.
  second.now_ns = 100'000'000;
  b.mouse(second);
  b.mouse(release(7, 0));
  EXPECT_EQ(ui::terminal_copy(b.s), "some/path");
  ui::Terminal_Pointer link = click(12, 0, 0, vt::MOD_CONTROL);
  link.on_link = true;
  EXPECT_TRUE(b.mouse(link).open_link);
  EXPECT_EQ(ui::terminal_copy(b.s), "some/path") << "the link's click leaves the selection";
  EXPECT_TRUE(b.mouse(click(3, 0, 1)).context_menu) << "a right click asks for the menu";
}

TEST(Terminal_Focus, ReportsOnlyWhenAsked) {
  Bare b;
  ui::terminal_focus(b.view, b.s, true, 5);
  EXPECT_EQ(b.take(), "");
  EXPECT_EQ(b.view.last_input, 5) << "the blink restarts";
  b.program("\x1b[?1004h");
  ui::terminal_focus(b.view, b.s, false, 6);
  ui::terminal_focus(b.view, b.s, false, 7);
  ui::terminal_focus(b.view, b.s, true, 8);
  EXPECT_EQ(b.take(), "\x1b[O\x1b[I") << "one report per change";
}

TEST(Terminal_Paste, AsksBeforeLinesOnlyWithoutBracketedPaste) {
  Bare b;
  EXPECT_FALSE(ui::terminal_paste(b.view, b.s, "ls\n", false));
  EXPECT_EQ(b.take(), "") << "refused: nothing sent";
  EXPECT_TRUE(ui::terminal_paste(b.view, b.s, "a\tb", false)) << "a TAB alone asks nothing";
  EXPECT_EQ(b.take(), "a\tb");
  EXPECT_TRUE(ui::terminal_paste(b.view, b.s, "ls\n", true));
  EXPECT_EQ(b.take(), "ls\r") << "allowed: the line feed as CR";
  b.program("\x1b[?2004h");
  vt::select_all(*b.s.terminal);
  // The ESC inside the pasted text is dropped, so its end marker arrives as the plain characters
  // [201~ and cannot end the paste early.
  EXPECT_TRUE(ui::terminal_paste(b.view, b.s, "ls\n\x1b[201~x", false)) << "bracketed: at once";
  EXPECT_EQ(b.take(), "\x1b[200~ls\r[201~x\x1b[201~");
  EXPECT_FALSE(b.s.terminal->selection.has_value()) << "a paste clears the selection";
  EXPECT_EQ(ui::terminal_copy(b.s), "") << "nothing selected: nothing to copy";
}

}
