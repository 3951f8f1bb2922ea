// Two windows with OpenGL 3.3 core contexts that share objects, each with its own ImGui context
// over one font atlas, draw text that reads back from their framebuffers.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Window {
  GLFWwindow *handle = nullptr;
  ImGuiContext *gui = nullptr;
};

// Counts pixels that differ from the clear colour in the window's back buffer.
int drawn_pixels(int w, int h) {
  std::vector<unsigned char> px(size_t(w) * h * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  int n = 0;
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i] != 0 || px[i + 1] != 0 || px[i + 2] != 0) n++;
  return n;
}

}

TEST(Windows, TwoWindowsShareOneAtlasAndDraw) {
  ASSERT_TRUE(glfwInit()) << "no display";
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow *root = glfwCreateWindow(16, 16, "root", nullptr, nullptr);
  ASSERT_NE(root, nullptr);
  glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);

  ImFontAtlas atlas;
  atlas.AddFontDefault();
  Window windows[2];
  for (int i = 0; i < 2; i++) {
    windows[i].handle = glfwCreateWindow(320, 200, i ? "two" : "one", nullptr, root);
    ASSERT_NE(windows[i].handle, nullptr);
    glfwMakeContextCurrent(windows[i].handle);
    int major = glfwGetWindowAttrib(windows[i].handle, GLFW_CONTEXT_VERSION_MAJOR);
    int minor = glfwGetWindowAttrib(windows[i].handle, GLFW_CONTEXT_VERSION_MINOR);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(glfwGetWindowAttrib(windows[i].handle, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
    windows[i].gui = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(windows[i].gui);
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplGlfw_InitForOpenGL(windows[i].handle, false));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
  }
  EXPECT_EQ(ImGui::GetIO().Fonts, &atlas);

  for (int frame = 0; frame < 3; frame++) {
    glfwPollEvents();
    for (int i = 0; i < 2; i++) {
      Window &win = windows[i];
      glfwMakeContextCurrent(win.handle);
      ImGui::SetCurrentContext(win.gui);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(10, 10));
      ImGui::Begin(i ? "second" : "first");
      ImGui::Text("window %d, frame %d", i, frame);
      ImGui::Button("A button");
      ImGui::End();
      ImGui::Render();
      int w = 0, h = 0;
      glfwGetFramebufferSize(win.handle, &w, &h);
      glViewport(0, 0, w, h);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (frame == 2) {
        EXPECT_GT(drawn_pixels(w, h), 500) << "window " << i;
      }
      glfwSwapBuffers(win.handle);
    }
  }

  for (Window &win : windows) {
    glfwMakeContextCurrent(win.handle);
    ImGui::SetCurrentContext(win.gui);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(win.gui);
    glfwDestroyWindow(win.handle);
  }
  glfwDestroyWindow(root);
  glfwTerminate();
}
