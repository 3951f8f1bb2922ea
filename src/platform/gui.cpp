#include "platform/gui.h"

#include "fonts/fonts.h"
#include "platform/clipboard.h"
#include "platform/temp.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cstring>

namespace platform {

Gui_Shared gui_shared;
float forced_content_scale = 0;

namespace {

void configure(ImGuiIO &io) {
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.KeyRepeatDelay = key_repeat_delay;
  io.KeyRepeatRate = key_repeat_rate;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

bool input_bound(ImGuiContext *context) { return ImGui::GetIO(context).BackendPlatformUserData != nullptr; }

// Binds the GLFW back end of `context` (current) to the native window. The back end keeps one
// map from native window to context and feeds its callbacks to the first context listed for the
// window, so only one context per window is ever bound: the one that takes its input.
void bind_input(GLFWwindow *handle, ImGuiContext *context) {
  if (!context || input_bound(context))
    return;
  ImGuiContext *previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  ImGui_ImplGlfw_InitForOpenGL(handle, false);
  // Text fields copy through the platform clipboard, which keeps track of what it owns.
  ImGuiPlatformIO &platform_io = ImGui::GetPlatformIO();
  platform_io.Platform_SetClipboardTextFn = [](ImGuiContext *, const char *text) { clipboard_set(nullptr, text); };
  platform_io.Platform_GetClipboardTextFn = [](ImGuiContext *) -> const char * {
    return temp_string(clipboard_get(nullptr));
  };
  ImGui::SetCurrentContext(previous);
}

void unbind_input(ImGuiContext *context) {
  if (!context || !input_bound(context))
    return;
  ImGuiContext *previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  ImGui_ImplGlfw_Shutdown();
  ImGui::SetCurrentContext(previous);
}

}

bool gui_init() {
  if (gui_shared.context)
    return true;
  IMGUI_CHECKVERSION();
  gui_shared.atlas = IM_NEW(ImFontAtlas)();
  // Every glyph comes through the font layer's loader; its threads wake every window when the
  // glyphs a frame went without are ready.
  fonts::init(gui_shared.atlas);
  fonts::on_glyphs_ready = wake_all;
  gui_shared.font = fonts::add_font(fonts::Font_Kind::System_UI, "", fonts::Font_Style::Regular, 13);
  gui_shared.ui_italic = fonts::add_font(fonts::Font_Kind::System_UI_Italic, "", fonts::Font_Style::Regular, 13);
  gui_shared.ui_bold = fonts::add_font(fonts::Font_Kind::System_UI_Bold, "", fonts::Font_Style::Regular, 13);
  gui_shared.mono = fonts::add_font(fonts::Font_Kind::Named, fonts::BUILTIN_FAMILY, fonts::Font_Style::Regular, 14);
  if (!gui_shared.font)
    gui_shared.font = gui_shared.mono;
  if (!gui_shared.font) {
    IM_DELETE(gui_shared.atlas);
    gui_shared = {};
    return false;
  }
  gui_shared.context = ImGui::CreateContext(gui_shared.atlas);
  ImGui::SetCurrentContext(gui_shared.context);
  configure(ImGui::GetIO());
  return true;
}

void gui_shutdown() {
  if (!gui_shared.context)
    return;
  ImGui::DestroyContext(gui_shared.context);
  // The start-up context keeps a reference on the atlas, so no window's renderer deletes its
  // textures on closing; they go here, with the root context's share group.
  // With no context left (the process ends) the textures went with the last one.
  GLFWwindow *root = root_window();
  if (root)
    glfwMakeContextCurrent(root);
  for (ImTextureData *tex : gui_shared.atlas->TexList) {
    if (tex->TexID == ImTextureID_Invalid)
      continue;
    GLuint id = GLuint(intptr_t(tex->TexID));
    if (root)
      glDeleteTextures(1, &id);
    tex->SetTexID(ImTextureID_Invalid);
    tex->SetStatus(ImTextureStatus_Destroyed);
  }
  IM_DELETE(gui_shared.atlas);
  gui_shared = {};
}

ImGuiContext *gui_context_create(GLFWwindow *handle, ImGuiContext *over) {
  GLFWwindow *previous = glfwGetCurrentContext();
  glfwMakeContextCurrent(handle);
  unbind_input(over);
  ImGuiContext *context = ImGui::CreateContext(gui_shared.atlas);
  ImGui::SetCurrentContext(context);
  configure(ImGui::GetIO());
  ImGui::StyleColorsDark();
  bind_input(handle, context);
  ImGui_ImplOpenGL3_Init("#version 330");
  glfwMakeContextCurrent(previous ? previous : handle);
  return context;
}

void gui_context_destroy(GLFWwindow *handle, ImGuiContext *context, ImGuiContext *over) {
  if (!context)
    return;
  GLFWwindow *previous = glfwGetCurrentContext();
  if (handle)
    glfwMakeContextCurrent(handle);
  // A frame given up half-way (its window closed from inside it) is no longer open.
  if (context->WithinFrameScope && gui_shared.frames_open > 0)
    gui_shared.frames_open--;
  ImGui::SetCurrentContext(context);
  ImGui_ImplOpenGL3_Shutdown();
  // Even for a window already destroyed: the back end's map must not keep its handle.
  unbind_input(context);
  ImGui::DestroyContext(context);
  if (handle)
    bind_input(handle, over);
  ImGui::SetCurrentContext(gui_shared.context);
  glfwMakeContextCurrent(previous && previous != handle ? previous : context_after(handle));
}

void gui_new_frame(Platform_Window *w) {
  // One step of the atlas for every frame, but never while another frame is open: a frame
  // suspended under a dialog holds baked sizes that the step may move.
  if (gui_shared.frames_open == 0)
    ImFontAtlasUpdateNewFrame(gui_shared.atlas, ++gui_shared.atlas_frame, true);
  // The glyph budgets count per window frame.
  if (gui_shared.frames_open == 0)
    fonts::reset_frame_stats();
  gui_shared.frames_open++;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  if (forced_content_scale > 0)
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(forced_content_scale, forced_content_scale);
  if (w && (w->titlebar_clicked || w->dragging)) {
    // The press started a window drag or ran the double-click action: it is not the GUI's.
    w->titlebar_clicked = false;
    ImGui::GetIO().AddMouseButtonEvent(0, false);
  }
  ImGui::NewFrame();
}

bool gui_input_pending(const ImGuiContext *context) { return context && context->InputEventsQueue.Size > 0; }

void gui_render(Platform_Window *w, const float clear[3]) {
  ImGui::Render();
  if (gui_shared.frames_open > 0)
    gui_shared.frames_open--;
  // Characters drawn as blanks this frame are drawn again once their glyphs are ready.
  if (fonts::frame_stats().deferred > 0)
    w->wants_frame = true;
  int width = 0, height = 0;
  glfwGetFramebufferSize(w->handle, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(clear[0], clear[1], clear[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}
