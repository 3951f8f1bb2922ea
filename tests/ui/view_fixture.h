// A document in an editor view without a window, for the tests of the view's geometry, mouse,
// right-to-left boxes and indentation drawing: fixed metrics (rows of 20 px, cells of 10 px, a
// 13 px font) so that expected positions are plain arithmetic, and a GUI context of its own for
// the calls that need a current one.
#pragma once
#include "editor/editor.h"
#include "text/buffer.h"
#include "ui/view.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

namespace view_fixture {

struct View_Fixture : ::testing::Test {
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  ui::View view;
  ImGuiContext *gui = nullptr;

  void SetUp() override { gui = ImGui::CreateContext(); }
  void TearDown() override { close_view(); }

  // The text in the view, its text area at (text_x, 0) of text_w × text_h pixels.
  void open_view(const std::string &text, float text_x, float text_w, float text_h) {
    open_view_of(text::buffer_from_string(text), text_x, text_w, text_h);
  }
  // The same over a buffer the view takes over (one read from a file).
  void open_view_of(text::Buffer *from, float text_x, float text_w, float text_h) {
    if (!gui)
      gui = ImGui::CreateContext();
    buffer = from;
    editor::editor_init(ed, {buffer, {}});
    view.editor = &ed;
    view.row_height = 20;
    view.cell_width = 10;
    view.size = 13;
    view.text_x = text_x;
    view.text_y = 0;
    view.text_w = text_w;
    view.text_h = text_h;
  }
  // Frees the document and the view; a test may open another after it.
  void close_view() {
    ui::view_destroy(view);
    view = ui::View{};
    if (buffer) {
      editor::editor_destroy(ed);
      text::buffer_destroy(buffer);
      buffer = nullptr;
    }
    if (gui)
      ImGui::DestroyContext(gui);
    gui = nullptr;
  }
};

}
