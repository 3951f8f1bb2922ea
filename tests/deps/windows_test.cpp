// Two windows with OpenGL 3.3 core contexts that share objects, each with its own ImGui context
// over one font atlas, draw text that reads back from their framebuffers. The atlas textures are
// the renderer's: a glyph baked at run time at a new size is uploaded by the window that first
// draws it and drawn by the other from the same texture, and closing one window leaves the
// texture to the other.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

struct Window {
  GLFWwindow *handle = nullptr;
  ImGuiContext *gui = nullptr;
  std::vector<unsigned char> pixels;  // the last frame, read back before the swap
};

// Pixels of a frame that differ from the clear colour.
int drawn_pixels(const std::vector<unsigned char> &px) {
  int n = 0;
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i] != 0 || px[i + 1] != 0 || px[i + 2] != 0)
      n++;
  return n;
}

bool textures_uploaded(const ImFontAtlas &atlas) {
  for (const ImTextureData *tex : atlas.TexList)
    if (tex->Status != ImTextureStatus_OK)
      return false;
  return true;
}

struct Two_Windows : ::testing::Test {
  GLFWwindow *root = nullptr;
  ImFontAtlas atlas;
  ImFont *font = nullptr;
  int atlas_frame = 0;
  Window windows[2];

  void SetUp() override {
    ASSERT_TRUE(glfwInit()) << "no display";
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    root = glfwCreateWindow(16, 16, "root", nullptr, nullptr);
    ASSERT_NE(root, nullptr);
    glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
    font = atlas.AddFontDefault();
    ASSERT_NE(font, nullptr);
    for (int i = 0; i < 2; i++) {
      Window &win = windows[i];
      win.handle = glfwCreateWindow(320, 200, i ? "two" : "one", nullptr, root);
      ASSERT_NE(win.handle, nullptr);
      glfwMakeContextCurrent(win.handle);
      int major = glfwGetWindowAttrib(win.handle, GLFW_CONTEXT_VERSION_MAJOR);
      int minor = glfwGetWindowAttrib(win.handle, GLFW_CONTEXT_VERSION_MINOR);
      EXPECT_GE(major * 10 + minor, 33);
      EXPECT_EQ(glfwGetWindowAttrib(win.handle, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
      win.gui = ImGui::CreateContext(&atlas);
      ImGui::SetCurrentContext(win.gui);
      ImGui::GetIO().IniFilename = nullptr;
      ASSERT_TRUE(ImGui_ImplGlfw_InitForOpenGL(win.handle, false));
      ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
      EXPECT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasTextures);
      EXPECT_EQ(ImGui::GetIO().Fonts, &atlas);
    }
  }

  void TearDown() override {
    for (Window &win : windows) close(win);
    if (root)
      glfwDestroyWindow(root);
    glfwTerminate();
  }

  static void close(Window &win) {
    if (!win.handle)
      return;
    glfwMakeContextCurrent(win.handle);
    ImGui::SetCurrentContext(win.gui);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(win.gui);
    glfwDestroyWindow(win.handle);
    win = {};
  }

  // The atlas is shared, so no context owns it: it steps one frame before the windows draw.
  void step_atlas() { ImFontAtlasUpdateNewFrame(&atlas, ++atlas_frame, true); }

  // One frame of the window; `after_render` runs between ImGui::Render and the renderer.
  void frame(Window &win, const std::function<void()> &body, const std::function<void()> &after_render = {}) {
    glfwMakeContextCurrent(win.handle);
    ImGui::SetCurrentContext(win.gui);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    body();
    ImGui::Render();
    if (after_render)
      after_render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(win.handle, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    win.pixels.assign(size_t(w) * h * 4, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, win.pixels.data());
    glfwSwapBuffers(win.handle);
  }

  static void text_and_button(int i, int n) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin(i ? "second" : "first");
    ImGui::Text("window %d, frame %d", i, n);
    ImGui::Button("A button");
    ImGui::End();
  }
};

TEST_F(Two_Windows, TheBuiltLibraryIsThe192Series) {
  EXPECT_STREQ(ImGui::GetVersion(), ORVEX_IMGUI_VERSION);
  EXPECT_EQ(std::strncmp(ImGui::GetVersion(), "1.92.", 5), 0) << ImGui::GetVersion();
}

TEST_F(Two_Windows, BothDrawOverOneAtlas) {
  for (int n = 0; n < 3; n++) {
    glfwPollEvents();
    step_atlas();
    for (int i = 0; i < 2; i++) frame(windows[i], [&] { text_and_button(i, n); });
  }
  for (int i = 0; i < 2; i++) EXPECT_GT(drawn_pixels(windows[i].pixels), 500) << "window " << i;
}

TEST_F(Two_Windows, AGlyphBakedAtANewSizeAppearsInBoth) {
  step_atlas();
  for (int i = 0; i < 2; i++) frame(windows[i], [&] { text_and_button(i, 0); });
  ASSERT_TRUE(textures_uploaded(atlas));

  // Large text alone, without a window background: every lit pixel is a glyph's.
  auto big_text = [&] {
    // A size of its own: a window that fits its contents stays hidden in its first frame.
    ImGui::SetNextWindowPos(ImVec2(10, 60));
    ImGui::SetNextWindowSize(ImVec2(300, 120));
    ImGui::Begin("big", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImGui::PushFont(font, 64.0f);
    ImGui::TextUnformatted("Wg");
    ImGui::PopFont();
    ImGui::End();
  };
  step_atlas();
  // The first window bakes the new size: the atlas has new pixels for the renderer to upload.
  frame(windows[0], big_text, [&] { EXPECT_FALSE(textures_uploaded(atlas)); });
  EXPECT_TRUE(textures_uploaded(atlas));
  // The second window has nothing to upload and draws the glyphs from the same texture.
  frame(windows[1], big_text, [&] { EXPECT_TRUE(textures_uploaded(atlas)); });
  for (int i = 0; i < 2; i++) EXPECT_GT(drawn_pixels(windows[i].pixels), 800) << "window " << i;
  EXPECT_EQ(windows[0].pixels, windows[1].pixels);
}

TEST_F(Two_Windows, ClosingOneWindowLeavesTheAtlasTextureToTheOther) {
  step_atlas();
  for (int i = 0; i < 2; i++) frame(windows[i], [&] { text_and_button(i, 0); });
  ImTextureID texture = atlas.TexData->TexID;
  ASSERT_NE(texture, ImTextureID_Invalid);
  close(windows[0]);
  EXPECT_EQ(atlas.TexData->TexID, texture);
  EXPECT_EQ(atlas.TexData->Status, ImTextureStatus_OK);
  step_atlas();
  frame(windows[1], [&] { text_and_button(1, 1); });
  EXPECT_GT(drawn_pixels(windows[1].pixels), 500);
}

}
