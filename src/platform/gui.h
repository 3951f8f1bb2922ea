// The GUI state shared by every window: the start-up GUI context, the one font atlas all window
// contexts are made over, and the atlas texture, owned here in the root OpenGL context (which
// every window's context shares) rather than by any one window's renderer.
#pragma once

struct ImGuiContext;
struct ImFontAtlas;
struct ImFont;
struct ImDrawList;
struct GLFWwindow;

namespace platform {

struct Platform_Window;

struct Gui_Shared {
  ImGuiContext *context = nullptr;  // the start-up context; current whenever no window's is
  ImFontAtlas *atlas = nullptr;
  ImFont *font = nullptr;           // the interface font
  unsigned texture = 0;             // the atlas texture
};
extern Gui_Shared gui_shared;

// After `init`: creates the shared context, the atlas with its fonts and its texture.
bool gui_init();
void gui_shutdown();
// A new GUI context over the shared atlas with the GLFW and OpenGL back ends bound to this
// native window (callbacks not installed: the platform layer routes them). Left current.
ImGuiContext *gui_context_create(GLFWwindow *handle);
// Shuts down the context's back ends and destroys it; the shared context becomes current.
void gui_context_destroy(GLFWwindow *handle, ImGuiContext *context);
// Starts a GUI frame of the current context for the window (back ends, then NewFrame). A
// title-band press that the GUI never saw released is released here.
void gui_new_frame(Platform_Window *window);
// Renders the current context's frame into the window's framebuffer over the clear colour.
void gui_render(Platform_Window *window, const float clear_rgb[3]);

}
