// The process entry: start the window system, open the first window and run the loop.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static void on_glfw_error(int code, const char *text) {
  // Start-up failures are reported once below; later errors are worth a line.
  (void)code;
  (void)text;
}

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  // GLFW accepts the callback before glfwInit, so errors during initialisation reach it too.
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) {
    std::fprintf(stderr, "orvex: cannot start GLFW\n");
    return 1;
  }
  // Hints affect only windows created after them, so they must precede glfwCreateWindow.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow *window = glfwCreateWindow(1024, 700, "Orvex", nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "orvex: cannot create a window with an OpenGL 3.3 core context\n");
    glfwTerminate();
    return 1;
  }
  // The swap interval and the OpenGL backend below both act on the current context.
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  // A null name keeps ImGui from reading or writing a layout file.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330");

  // ORVEX_EXIT_AFTER_FRAMES lets scripts and tests open the window, draw a few frames and stop.
  long frames_left = -1;
  // The default of -1 never reaches 0, so the loop runs until the window closes. "3" draws three
  // frames; "0", or text that is no number, draws none.
  if (const char *v = std::getenv("ORVEX_EXIT_AFTER_FRAMES"); v && *v) frames_left = std::strtol(v, nullptr, 10);

  while (!glfwWindowShouldClose(window) && frames_left != 0) {
    // Wakes on an event or after half a second, so an idle window still redraws about twice a
    // second.
    glfwWaitEventsTimeout(0.5);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Orvex", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::TextUnformatted("Orvex");
    ImGui::End();
    ImGui::Render();
    int w = 0, h = 0;
    // The framebuffer is measured in pixels and can be larger than the window's size on a
    // high-density display.
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.11f, 0.11f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    if (frames_left > 0) --frames_left;
  }

  // Teardown reverses the setup: the backends go while the ImGui and OpenGL contexts they use
  // still exist.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
