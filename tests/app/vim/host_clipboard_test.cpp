// The registers "+" and "*" against another program (xclip): "+" is the clipboard, "*" the
// primary selection, both ways.
#include "app/shell/window.h"
#include "app/vim/host_clipboard.h"
#include "gui_fixture.h"
#include "vim/register.h"

#include <gtest/gtest.h>
// Last: the X headers define macros such as None.
#include "xclip.h"

namespace {

using vim::Range_Kind;

// Register calls go through ctx to the host, whose two callbacks exchange text with the X
// selections by way of the window at host.window. That window borrows its platform half from the
// fixture's test window, so SetUp links them before any test yanks. State, shared registers and
// host are members, so each test starts with fresh ones.
struct Vim_Selections : ::testing::Test {
  fixture::Test_Window *tw = nullptr;
  app::App_Window window;
  vim::State state;
  vim::Shared shared;
  vim::Host host;
  vim::Ctx ctx{&state, &shared, nullptr, &host};

  void SetUp() override {
    fixture::start();
    tw = fixture::open(0, 0, 300, 200);
    window.platform = tw->p;
    host.window = &window;
    host.get_clipboard = app::vim_clipboard_get;
    host.set_clipboard = app::vim_clipboard_set;
  }
  void TearDown() override { fixture::close(tw); }
  void yank(uint32_t name, std::vector<std::string_view> pieces, Range_Kind kind) {
    vim::reg_store(ctx, name, pieces, kind, vim::Store_Mode::Yank);
  }
};

TEST_F(Vim_Selections, PlusIsTheClipboardAndStarThePrimarySelection) {
  yank('+', {"a line\n"}, Range_Kind::Linewise);
  EXPECT_EQ(fixture::xclip_output({"-o", "-selection", "clipboard"}), "a line\n");
  yank('*', {"selected"}, Range_Kind::Charwise);
  EXPECT_EQ(fixture::xclip_output({"-o", "-selection", "primary"}), "selected");
  EXPECT_EQ(fixture::xclip_output({"-o", "-selection", "clipboard"}), "a line\n") << "\"* leaves the clipboard";
  // The slots of shared.registers are offset by one from the digit names: slot 1 is register 0,
  // while slot 0 holds the latest yank, here the one made to "*".
  EXPECT_TRUE(shared.registers[1].text.empty()) << "register 0 takes no clipboard yank";
  EXPECT_EQ(shared.registers[0].text, "selected");

  {
    // While this owner lives, a read has to fetch another program's text. CR LF comes back as LF,
    // and the final line break is what makes the text linewise; "a word" below has none and is
    // charwise.
    fixture::Xclip_Owner other("one\r\ntwo\r\n", "UTF8_STRING");
    vim::Got_Register got = vim::reg_get(ctx, '+');
    EXPECT_EQ(got.reg.text, "one\ntwo\n");
    EXPECT_EQ(got.reg.kind, Range_Kind::Linewise);
  }
  {
    fixture::Xclip_Owner other("a word", "UTF8_STRING", "primary");
    vim::Got_Register got = vim::reg_get(ctx, '*');
    EXPECT_EQ(got.reg.text, "a word");
    EXPECT_EQ(got.reg.kind, Range_Kind::Charwise);
  }
}

TEST_F(Vim_Selections, ABlockComesBackFromTheClipboardAsABlock) {
  // xclip gets the rows joined by line breaks with none at the end, text that carries no mark of a
  // block, so the kind and the three pieces must survive beside it.
  yank('+', {"ab", "cd", "ef"}, Range_Kind::Blockwise);
  EXPECT_EQ(fixture::xclip_output({"-o", "-selection", "clipboard"}), "ab\ncd\nef");
  vim::Got_Register got = vim::reg_get(ctx, '+');
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.reg.kind, Range_Kind::Blockwise);
  EXPECT_EQ(got.reg.pieces.size(), 3u);
}

}
