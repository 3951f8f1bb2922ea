#include "platform/gui.h"

#include "fonts/embedded_files.h"
#include "platform/clipboard.h"
#include "platform/temp.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstring>

namespace platform {

Gui_Shared gui_shared;

namespace {

// Latin, punctuation, arrows and the technical symbols of key labels and alerts.
const ImWchar GLYPH_RANGES[] = {0x0020, 0x024F, 0x2010, 0x205E, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                0x2500, 0x257F, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0};

void upload_atlas() {
  unsigned char *pixels = nullptr;
  int width = 0, height = 0;
  gui_shared.atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (!gui_shared.texture) glGenTextures(1, &gui_shared.texture);
  glBindTexture(GL_TEXTURE_2D, gui_shared.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  gui_shared.atlas->SetTexID(ImTextureID(intptr_t(gui_shared.texture)));
}

void configure(ImGuiIO &io) {
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.KeyRepeatDelay = key_repeat_delay;
  io.KeyRepeatRate = key_repeat_rate;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

}

bool gui_init() {
  if (gui_shared.context) return true;
  IMGUI_CHECKVERSION();
  gui_shared.atlas = IM_NEW(ImFontAtlas)();
  for (size_t i = 0; i < fonts::EMBEDDED_FILE_COUNT; i++) {
    const fonts::Embedded_File &f = fonts::EMBEDDED_FILES[i];
    if (std::strcmp(f.name, "JetBrains Mono Regular") != 0) continue;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    std::strncpy(config.Name, f.name, sizeof(config.Name) - 1);
    gui_shared.font = gui_shared.atlas->AddFontFromMemoryTTF(const_cast<unsigned char *>(f.data), int(f.size), 15.0f,
                                                             &config, GLYPH_RANGES);
  }
  if (!gui_shared.font) gui_shared.font = gui_shared.atlas->AddFontDefault();
  if (!gui_shared.atlas->Build()) return false;
  gui_shared.context = ImGui::CreateContext(gui_shared.atlas);
  ImGui::SetCurrentContext(gui_shared.context);
  configure(ImGui::GetIO());
  upload_atlas();
  return true;
}

void gui_shutdown() {
  if (!gui_shared.context) return;
  ImGui::DestroyContext(gui_shared.context);
  if (gui_shared.texture) glDeleteTextures(1, &gui_shared.texture);
  IM_DELETE(gui_shared.atlas);
  gui_shared = {};
}

ImGuiContext *gui_context_create(GLFWwindow *handle) {
  GLFWwindow *previous = glfwGetCurrentContext();
  glfwMakeContextCurrent(handle);
  ImGuiContext *context = ImGui::CreateContext(gui_shared.atlas);
  ImGui::SetCurrentContext(context);
  ImGuiIO &io = ImGui::GetIO();
  configure(io);
  ImGui::StyleColorsDark();
  ImGui_ImplGlfw_InitForOpenGL(handle, false);
  ImGui_ImplOpenGL3_Init("#version 330");
  // Text fields copy through the platform clipboard, which keeps track of what it owns.
  io.SetClipboardTextFn = [](void *, const char *text) { clipboard_set(nullptr, text); };
  io.GetClipboardTextFn = [](void *) -> const char * { return temp_string(clipboard_get(nullptr)); };
  // The renderer makes a font texture of its own and points the shared atlas at it; the atlas
  // keeps the shared texture instead, so that closing a window never takes the fonts away.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  gui_shared.atlas->SetTexID(ImTextureID(intptr_t(gui_shared.texture)));
  glfwMakeContextCurrent(previous ? previous : handle);
  return context;
}

void gui_context_destroy(GLFWwindow *handle, ImGuiContext *context) {
  if (!context) return;
  GLFWwindow *previous = glfwGetCurrentContext();
  if (handle) glfwMakeContextCurrent(handle);
  ImGui::SetCurrentContext(context);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(gui_shared.context);
  glfwMakeContextCurrent(previous && previous != handle ? previous : root_window());
}

void gui_new_frame(Platform_Window *w) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  if (w && (w->titlebar_clicked || w->dragging)) {
    // The press started a window drag or ran the double-click action: it is not the GUI's.
    w->titlebar_clicked = false;
    ImGui::GetIO().MouseDown[0] = false;
  }
  ImGui::NewFrame();
}

void gui_render(Platform_Window *w, const float clear[3]) {
  ImGui::Render();
  int width = 0, height = 0;
  glfwGetFramebufferSize(w->handle, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(clear[0], clear[1], clear[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}
