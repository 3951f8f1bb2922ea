#include "platform/gui.h"

#include "base/texture_epoch.h"
#include "platform/clipboard.h"
#include "platform/damage.h"
#include "platform/font_layer.h"
#include "platform/pixel_buffer.h"
#include "platform/temp.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace platform {

Gui_Shared gui_shared;
float forced_content_scale = 0;
bool keep_pictures = true;

// A window's picture: a framebuffer of its own (framebuffer objects are not shared between
// contexts, so it lives in the window's) and the draw lists it shows. Where the window system
// shows a part of the back buffer without a swap, the back buffer itself keeps the picture and the
// frame is drawn there: no copy of the changed pixels from a second framebuffer, which costs as
// much as drawing them with the software rasteriser. The framebuffer then only keeps the window's
// picture while a dialog draws over the back buffer.
struct Retained_Picture {
  unsigned fbo = 0, colour = 0;
  bool in_back_buffer = false;  // the back buffer holds the picture (presented in parts, never swapped)
  bool saved = false;           // in_back_buffer: a dialog drew over it; the framebuffer holds what it covered
  // in_back_buffer: the window's size changed. The driver takes the window's new size for its back
  // buffer only at a swap, so the frame drawn at the new size is swapped, and the next one drawn
  // in full into the new buffer.
  bool swap = false;
  int width = 0, height = 0;
  int fbo_width = 0, fbo_height = 0;  // of the framebuffer's storage
  uint64_t texture_epoch = 0;
  Frame_Record shown, next;
};

namespace {

// The framebuffer-object calls of OpenGL 3.0, which the system's GL header does not declare.
struct Fbo_Calls {
  bool loaded = false;
  void (*gen_framebuffers)(GLsizei, GLuint *) = nullptr;
  void (*delete_framebuffers)(GLsizei, const GLuint *) = nullptr;
  void (*bind_framebuffer)(GLenum, GLuint) = nullptr;
  void (*gen_renderbuffers)(GLsizei, GLuint *) = nullptr;
  void (*delete_renderbuffers)(GLsizei, const GLuint *) = nullptr;
  void (*bind_renderbuffer)(GLenum, GLuint) = nullptr;
  void (*renderbuffer_storage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
  void (*framebuffer_renderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
  GLenum (*check_framebuffer_status)(GLenum) = nullptr;
  void (*blit_framebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) = nullptr;
};
Fbo_Calls fbo;

constexpr GLenum FRAMEBUFFER = 0x8D40, READ_FRAMEBUFFER = 0x8CA8, DRAW_FRAMEBUFFER = 0x8CA9, RENDERBUFFER = 0x8D41,
                 COLOR_ATTACHMENT0 = 0x8CE0, FRAMEBUFFER_COMPLETE = 0x8CD5, RGBA8 = 0x8058;

bool load_fbo_calls() {
  if (fbo.loaded)
    return fbo.blit_framebuffer != nullptr;
  fbo.loaded = true;
  auto get = [](const char *name) { return glfwGetProcAddress(name); };
  fbo.gen_framebuffers = reinterpret_cast<decltype(fbo.gen_framebuffers)>(get("glGenFramebuffers"));
  fbo.delete_framebuffers = reinterpret_cast<decltype(fbo.delete_framebuffers)>(get("glDeleteFramebuffers"));
  fbo.bind_framebuffer = reinterpret_cast<decltype(fbo.bind_framebuffer)>(get("glBindFramebuffer"));
  fbo.gen_renderbuffers = reinterpret_cast<decltype(fbo.gen_renderbuffers)>(get("glGenRenderbuffers"));
  fbo.delete_renderbuffers = reinterpret_cast<decltype(fbo.delete_renderbuffers)>(get("glDeleteRenderbuffers"));
  fbo.bind_renderbuffer = reinterpret_cast<decltype(fbo.bind_renderbuffer)>(get("glBindRenderbuffer"));
  fbo.renderbuffer_storage = reinterpret_cast<decltype(fbo.renderbuffer_storage)>(get("glRenderbufferStorage"));
  fbo.framebuffer_renderbuffer =
      reinterpret_cast<decltype(fbo.framebuffer_renderbuffer)>(get("glFramebufferRenderbuffer"));
  fbo.check_framebuffer_status =
      reinterpret_cast<decltype(fbo.check_framebuffer_status)>(get("glCheckFramebufferStatus"));
  fbo.blit_framebuffer = reinterpret_cast<decltype(fbo.blit_framebuffer)>(get("glBlitFramebuffer"));
  if (!fbo.gen_framebuffers || !fbo.delete_framebuffers || !fbo.bind_framebuffer || !fbo.gen_renderbuffers ||
      !fbo.delete_renderbuffers || !fbo.bind_renderbuffer || !fbo.renderbuffer_storage ||
      !fbo.framebuffer_renderbuffer || !fbo.check_framebuffer_status)
    fbo.blit_framebuffer = nullptr;
  return fbo.blit_framebuffer != nullptr;
}

// The framebuffer of the window's picture at `width` × `height`; false when the driver cannot make
// it. The window's context is current.
bool make_framebuffer(Retained_Picture &p, int width, int height);

// The window's picture at the framebuffer's size (a new size starts it afresh); null when the
// driver has no framebuffer objects. The window's context is current.
Retained_Picture *picture_of(Platform_Window *w, int width, int height) {
  if (!load_fbo_calls())
    return nullptr;
  if (!w->picture)
    w->picture = new Retained_Picture;
  Retained_Picture &p = *w->picture;
  const bool back = can_present_part(w);
  if (back) {
    if (!p.in_back_buffer || p.width != width || p.height != height) {
      p.in_back_buffer = true;
      p.saved = false;
      p.swap = true;
      p.width = width;
      p.height = height;
      p.shown.valid = false;
    }
    return &p;
  }
  if (p.in_back_buffer) {
    p.in_back_buffer = false;
    p.saved = false;
    p.width = p.height = 0;
  }
  if (p.fbo && p.width == width && p.height == height)
    return &p;
  if (!make_framebuffer(p, width, height)) {
    keep_pictures = false;
    release_picture(w);
    return nullptr;
  }
  p.width = width;
  p.height = height;
  p.shown.valid = false;
  return &p;
}

bool make_framebuffer(Retained_Picture &p, int width, int height) {
  if (p.fbo && p.fbo_width == width && p.fbo_height == height)
    return true;
  if (!p.fbo) {
    fbo.gen_framebuffers(1, &p.fbo);
    fbo.gen_renderbuffers(1, &p.colour);
  }
  fbo.bind_renderbuffer(RENDERBUFFER, p.colour);
  fbo.renderbuffer_storage(RENDERBUFFER, RGBA8, width, height);
  fbo.bind_renderbuffer(RENDERBUFFER, 0);
  fbo.bind_framebuffer(FRAMEBUFFER, p.fbo);
  fbo.framebuffer_renderbuffer(FRAMEBUFFER, COLOR_ATTACHMENT0, RENDERBUFFER, p.colour);
  const bool complete = fbo.check_framebuffer_status(FRAMEBUFFER) == FRAMEBUFFER_COMPLETE;
  fbo.bind_framebuffer(FRAMEBUFFER, 0);
  p.fbo_width = complete ? width : 0;
  p.fbo_height = complete ? height : 0;
  return complete;
}

// Before a dialog first draws over a window whose picture is its back buffer, the picture goes to
// the framebuffer: dialogs opened meanwhile read the window there. The next frame of the window
// draws its picture in full.
void save_back_buffer(Platform_Window *w, int width, int height) {
  Retained_Picture &p = *w->picture;
  // The back buffer holds the window's last frame, drawn whole or in parts over the one before
  // (after a swap too), until a dialog draws over it.
  if (!p.in_back_buffer || p.saved)
    return;
  p.saved = true;
  p.shown.valid = false;
  if (width <= 0 || height <= 0 || width != p.width || height != p.height || !make_framebuffer(p, width, height))
    return;
  fbo.bind_framebuffer(READ_FRAMEBUFFER, 0);
  fbo.bind_framebuffer(DRAW_FRAMEBUFFER, p.fbo);
  fbo.blit_framebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  fbo.bind_framebuffer(FRAMEBUFFER, 0);
}

// Cuts every command's clip rectangle to the pixels `r` (a command left with nothing is skipped
// by the renderer).
void clip_draw_data(ImDrawData &data, const Pixel_Rect &r) {
  const float x0 = data.DisplayPos.x + float(r.x) / data.FramebufferScale.x;
  const float y0 = data.DisplayPos.y + float(r.y) / data.FramebufferScale.y;
  const float x1 = data.DisplayPos.x + float(r.x + r.w) / data.FramebufferScale.x;
  const float y1 = data.DisplayPos.y + float(r.y + r.h) / data.FramebufferScale.y;
  for (ImDrawList *list : data.CmdLists)
    for (ImDrawCmd &c : list->CmdBuffer) {
      c.ClipRect.x = std::max(c.ClipRect.x, x0);
      c.ClipRect.y = std::max(c.ClipRect.y, y0);
      c.ClipRect.z = std::min(c.ClipRect.z, x1);
      c.ClipRect.w = std::min(c.ClipRect.w, y1);
    }
}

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
  // Every glyph comes through the font layer's loader.
  if (font_layer().add_gui_fonts)
    font_layer().add_gui_fonts(gui_shared.atlas, gui_shared);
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
  if (gui_shared.frames_open == 0 && font_layer().frame_starts)
    font_layer().frame_starts();
  gui_shared.frames_open++;
  ImGui_ImplOpenGL3_NewFrame();
  ImGuiContext &g = *ImGui::GetCurrentContext();
  const int queued = g.InputEventsQueue.Size;
  ImGui_ImplGlfw_NewFrame();
  if (forced_content_scale > 0) {
    // The window's pixels hold fewer points, each drawn over scale × scale pixels, as on a
    // high-density screen: the whole window shows, and the pointer the back end may have just
    // read from the window is in points too.
    ImGuiIO &io = ImGui::GetIO();
    const float pixels_x = io.DisplaySize.x * io.DisplayFramebufferScale.x;
    const float pixels_y = io.DisplaySize.y * io.DisplayFramebufferScale.y;
    // A dialog's frame names no window: it draws into the one whose context is current.
    const float to_points = pointer_scale(w ? w->handle : glfwGetCurrentContext());
    io.DisplaySize = ImVec2(pixels_x / forced_content_scale, pixels_y / forced_content_scale);
    io.DisplayFramebufferScale = ImVec2(forced_content_scale, forced_content_scale);
    for (int i = queued; i < g.InputEventsQueue.Size; i++)
      if (ImGuiInputEvent &e = g.InputEventsQueue[i];
          e.Type == ImGuiInputEventType_MousePos && e.MousePos.PosX > -FLT_MAX) {
        e.MousePos.PosX *= to_points;
        e.MousePos.PosY *= to_points;
      }
  }
  if (w && (w->titlebar_clicked || w->dragging)) {
    // The press started a window drag or ran the double-click action: it is not the GUI's.
    w->titlebar_clicked = false;
    ImGui::GetIO().AddMouseButtonEvent(0, false);
  }
  ImGui::NewFrame();
}

float pointer_scale(GLFWwindow *handle) {
  if (forced_content_scale <= 0 || !handle)
    return 1;
  int window_w = 0, window_h = 0, pixels_w = 0, pixels_h = 0;
  glfwGetWindowSize(handle, &window_w, &window_h);
  glfwGetFramebufferSize(handle, &pixels_w, &pixels_h);
  const float pixels_per_unit = window_w > 0 && pixels_w > 0 ? float(pixels_w) / float(window_w) : 1;
  return pixels_per_unit / forced_content_scale;
}

bool gui_input_pending(const ImGuiContext *context) { return context && context->InputEventsQueue.Size > 0; }

void gui_render(Platform_Window *w, const float clear[3]) {
  ImGui::Render();
  if (gui_shared.frames_open > 0)
    gui_shared.frames_open--;
  // Characters drawn as blanks this frame are drawn again once their glyphs are ready.
  if (font_layer().glyphs_deferred && font_layer().glyphs_deferred())
    w->wants_frame = true;
  int width = 0, height = 0;
  glfwGetFramebufferSize(w->handle, &width, &height);
  ImDrawData *data = ImGui::GetDrawData();
  w->frame_unchanged = false;
  w->present_partial = false;
  // A dialog's context draws over the window straight into its framebuffer and leaves the
  // window's picture as it is: a dialog opened after it reads the window there, and the window's
  // next own frame presents the whole picture again.
  Retained_Picture *p = nullptr;
  const bool own = w->handle && w->gui && ImGui::GetCurrentContext() == w->gui;
  // The first frame goes straight to the window: the picture's copy to the window would cost the
  // driver's first blit (a software renderer compiles a shader for it) before the window shows.
  // The next frame starts the picture and draws it whole.
  if (keep_pictures && own && width > 0 && height > 0 && w->frames > 0) {
    p = picture_of(w, width, height);
  } else if (w->picture && !own) {
    save_back_buffer(w, width, height);
    w->exposed = true;
  } else if (w->picture) {
    w->picture->shown.valid = false;
  }
  if (!p) {
    glViewport(0, 0, width, height);
    glClearColor(clear[0], clear[1], clear[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    return;
  }
  bool textures = p->texture_epoch != base::texture_epoch;
  p->texture_epoch = base::texture_epoch;
  // Glyphs added to an atlas are written where no pixel was used before (the library's contract
  // for an update), so nothing already drawn samples them: only a texture made, remade or deleted
  // draws everything again, and a frame that brings new glyphs redraws only what it changed.
  if (data->Textures)
    for (ImTextureData *t : *data->Textures)
      textures = textures || (t->Status != ImTextureStatus_OK && t->Status != ImTextureStatus_WantUpdates);
  record_frame(p->next, *data);
  Damage damage = frame_damage(p->shown, p->next);
  damage.all = damage.all || textures;
  std::swap(p->shown, p->next);
  Pixel_Rect r;
  const bool drawn = damage_pixels(damage, p->shown, width, height, r);
  if (p->in_back_buffer && p->fbo) {
    // The copy a dialog read is no longer needed: this frame draws the picture in full.
    fbo.delete_framebuffers(1, &p->fbo);
    fbo.delete_renderbuffers(1, &p->colour);
    p->fbo = p->colour = 0;
    p->fbo_width = p->fbo_height = 0;
  }
  p->saved = false;
  if (drawn) {
    fbo.bind_framebuffer(FRAMEBUFFER, p->in_back_buffer ? 0 : p->fbo);
    glViewport(0, 0, width, height);
    if (!damage.all) {
      clip_draw_data(*data, r);
      glEnable(GL_SCISSOR_TEST);
      glScissor(r.x, height - r.y - r.h, r.w, r.h);
    }
    glClearColor(clear[0], clear[1], clear[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ImGui_ImplOpenGL3_RenderDrawData(data);
  } else if (!w->exposed) {
    w->frame_unchanged = true;
    return;
  }
  // Only the changed pixels go to the window where it can take a part of the back buffer (whose
  // other pixels then do not matter); otherwise the whole picture, since a swap leaves the back
  // buffer's content undefined.
  if (!drawn || damage.all || w->exposed || !can_present_part(w))
    r = {0, 0, width, height};
  w->exposed = false;
  const int y = height - r.y - r.h;
  // A picture in the back buffer is presented without a swap even in full, so that it stays there.
  w->present_partial = (p->in_back_buffer && !p->swap) || r.w < width || r.h < height;
  if (p->in_back_buffer && p->swap) {
    p->swap = false;
    p->shown.valid = false;
  }
  w->present_rect[0] = r.x;
  w->present_rect[1] = y;
  w->present_rect[2] = r.w;
  w->present_rect[3] = r.h;
  if (p->in_back_buffer)
    return;
  fbo.bind_framebuffer(READ_FRAMEBUFFER, p->fbo);
  fbo.bind_framebuffer(DRAW_FRAMEBUFFER, 0);
  fbo.blit_framebuffer(r.x, y, r.x + r.w, y + r.h, r.x, y, r.x + r.w, y + r.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  fbo.bind_framebuffer(FRAMEBUFFER, 0);
}

bool bind_picture_for_reading(Platform_Window *w) {
  const Retained_Picture *p = w->picture;
  if (!p || !w->handle || glfwGetCurrentContext() != w->handle)
    return false;
  if (p->in_back_buffer && p->shown.valid) {
    fbo.bind_framebuffer(READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    return true;
  }
  const bool kept =
      p->in_back_buffer ? p->saved && p->fbo_width == p->width && p->fbo_height == p->height : p->shown.valid;
  if (!p->fbo || !kept)
    return false;
  fbo.bind_framebuffer(READ_FRAMEBUFFER, p->fbo);
  glReadBuffer(COLOR_ATTACHMENT0);
  return true;
}

void unbind_picture() {
  fbo.bind_framebuffer(READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
}

size_t picture_bytes(const Platform_Window *w) {
  const Retained_Picture *p = w ? w->picture : nullptr;
  return p && p->fbo ? size_t(p->fbo_width) * size_t(p->fbo_height) * 4 : 0;
}

void release_picture(Platform_Window *w) {
  if (!w->picture)
    return;
  Retained_Picture *p = w->picture;
  w->picture = nullptr;
  if (p->fbo && w->handle) {
    GLFWwindow *previous = glfwGetCurrentContext();
    glfwMakeContextCurrent(w->handle);
    fbo.delete_framebuffers(1, &p->fbo);
    fbo.delete_renderbuffers(1, &p->colour);
    glfwMakeContextCurrent(previous);
  }
  delete p;
}

namespace {

// The texture calls above OpenGL 1.3, which the system's GL header does not declare.
struct Texture_Calls {
  bool loaded = false;
  void (*generate_mipmap)(GLenum) = nullptr;
  void (*framebuffer_texture_2d)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
  void (*gen_samplers)(GLsizei, GLuint *) = nullptr;
  void (*bind_sampler)(GLuint, GLuint) = nullptr;
  void (*sampler_parameteri)(GLuint, GLenum, GLint) = nullptr;
  GLuint nearest = 0;
};
Texture_Calls tex_calls;

constexpr GLenum TEXTURE_MAX_LEVEL = 0x813D, CLAMP_TO_EDGE = 0x812F, BGRA = 0x80E1, READ_FRAMEBUFFER_BINDING = 0x8CAA;

// Makes a context current when none is (textures live in the share group of them all).
bool texture_context() {
  if (glfwGetCurrentContext())
    return true;
  if (GLFWwindow *root = root_window()) {
    glfwMakeContextCurrent(root);
    return true;
  }
  return false;
}

void load_texture_calls() {
  if (tex_calls.loaded)
    return;
  tex_calls.loaded = true;
  auto get = [](const char *name) { return glfwGetProcAddress(name); };
  tex_calls.generate_mipmap = reinterpret_cast<decltype(tex_calls.generate_mipmap)>(get("glGenerateMipmap"));
  tex_calls.framebuffer_texture_2d =
      reinterpret_cast<decltype(tex_calls.framebuffer_texture_2d)>(get("glFramebufferTexture2D"));
  tex_calls.gen_samplers = reinterpret_cast<decltype(tex_calls.gen_samplers)>(get("glGenSamplers"));
  tex_calls.bind_sampler = reinterpret_cast<decltype(tex_calls.bind_sampler)>(get("glBindSampler"));
  tex_calls.sampler_parameteri = reinterpret_cast<decltype(tex_calls.sampler_parameteri)>(get("glSamplerParameteri"));
}

GLuint nearest_sampler() {
  load_texture_calls();
  if (!tex_calls.nearest && tex_calls.gen_samplers && tex_calls.bind_sampler && tex_calls.sampler_parameteri) {
    tex_calls.gen_samplers(1, &tex_calls.nearest);
    tex_calls.sampler_parameteri(tex_calls.nearest, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    tex_calls.sampler_parameteri(tex_calls.nearest, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    tex_calls.sampler_parameteri(tex_calls.nearest, GL_TEXTURE_WRAP_S, CLAMP_TO_EDGE);
    tex_calls.sampler_parameteri(tex_calls.nearest, GL_TEXTURE_WRAP_T, CLAMP_TO_EDGE);
  }
  return tex_calls.nearest;
}

void bind_nearest(const ImDrawList *, const ImDrawCmd *) {
  if (GLuint s = nearest_sampler())
    tex_calls.bind_sampler(0, s);
}

void bind_linear(const ImDrawList *, const ImDrawCmd *) {
  if (tex_calls.bind_sampler)
    tex_calls.bind_sampler(0, 0);
}

// Uploads rows into the bound texture's level 0; `row_pixels` is the source's row length.
void upload(int width, int height, const uint8_t *pixels, GLenum format, int row_pixels, bool whole) {
  GLint unpack_alignment = 0, unpack_row = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack_row);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_pixels == width ? 0 : row_pixels);
  if (whole)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  else
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row);
}

}  // namespace

int texture_max_size() {
  if (!texture_context())
    return 0;
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  return max_side;
}

Texture texture_create(int width, int height, const uint8_t *pixels, size_t byte_count, bool mipmapped) {
  Texture t;
  if (width <= 0 || height <= 0 || !texture_context())
    return t;
  int max_side = texture_max_size();
  if (width > max_side || height > max_side)
    return t;
  load_texture_calls();
  const bool given = pixels && byte_count / 4 / size_t(width) >= size_t(height);
  const bool chain = mipmapped && tex_calls.generate_mipmap;
  int levels = 1;
  if (chain)
    levels = 1 + int(std::floor(std::log2(double(std::max(width, height)))));
  while (glGetError() != GL_NO_ERROR) {}
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id)
    return t;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, chain ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, TEXTURE_MAX_LEVEL, levels - 1);
  upload(width, height, given ? pixels : nullptr, GL_RGBA, width, true);
  if (chain && given)
    tex_calls.generate_mipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &id);
    return t;
  }
  base::textures_written();
  t.id = id;
  t.width = width;
  t.height = height;
  t.levels = levels;
  return t;
}

bool texture_write_rows(Texture &t, int level, int y, int rows, const uint8_t *pixels, int row_pixels) {
  if (!t.id || !pixels || level < 0 || level >= t.levels || !texture_context())
    return false;
  const int w = std::max(1, t.width >> level), h = std::max(1, t.height >> level);
  if (y < 0 || rows <= 0 || y + rows > h || (row_pixels != 0 && row_pixels < w))
    return false;
  GLint bound = 0, unpack_alignment = 0, unpack_row = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack_row);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_pixels == w ? 0 : row_pixels);
  glBindTexture(GL_TEXTURE_2D, t.id);
  if (level > 0 && y == 0)
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexSubImage2D(GL_TEXTURE_2D, level, 0, y, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row);
  base::textures_written();
  return true;
}

void texture_release(Texture &t) {
  if (t.id && texture_context()) {
    GLuint id = t.id;
    glDeleteTextures(1, &id);
    base::textures_written();
  }
  t = {};
}

bool texture_replace(Texture &t, const uint8_t *pixels, size_t byte_count) {
  if (!t.id || !pixels || byte_count / 4 / size_t(t.width) < size_t(t.height) || !texture_context())
    return false;
  load_texture_calls();
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, t.id);
  upload(t.width, t.height, pixels, GL_RGBA, t.width, false);
  if (t.levels > 1 && tex_calls.generate_mipmap)
    tex_calls.generate_mipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  base::textures_written();
  return true;
}

bool texture_read_texel(const Texture &t, int x, int y, uint8_t rgba[4]) {
  if (!t.id || x < 0 || y < 0 || x >= t.width || y >= t.height || !texture_context() || !load_fbo_calls())
    return false;
  load_texture_calls();
  if (!tex_calls.framebuffer_texture_2d)
    return false;
  GLint previous = 0;
  glGetIntegerv(READ_FRAMEBUFFER_BINDING, &previous);
  GLuint fb = 0;
  fbo.gen_framebuffers(1, &fb);
  fbo.bind_framebuffer(READ_FRAMEBUFFER, fb);
  tex_calls.framebuffer_texture_2d(READ_FRAMEBUFFER, COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.id, 0);
  bool ok = fbo.check_framebuffer_status(READ_FRAMEBUFFER) == FRAMEBUFFER_COMPLETE;
  if (ok) {
    GLint pack = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(COLOR_ATTACHMENT0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    ok = glGetError() == GL_NO_ERROR;
  }
  fbo.bind_framebuffer(READ_FRAMEBUFFER, GLuint(previous));
  fbo.delete_framebuffers(1, &fb);
  return ok;
}

Draw_Callback sampler_nearest_callback() { return texture_context() && nearest_sampler() ? bind_nearest : nullptr; }
Draw_Callback sampler_linear_callback() { return texture_context() && nearest_sampler() ? bind_linear : nullptr; }

bool frame_textures_wrap(Frame_Textures &f, const uint8_t *bgra, int width, int height, size_t stride) {
  if (!bgra || width <= 0 || height <= 0 || stride < size_t(width) * 4 || stride % 4 || !texture_context())
    return false;
  Texture &slot = f.kept[f.next];
  if (slot.id && (slot.width != width || slot.height != height))
    texture_release(slot);
  if (!slot.id) {
    slot = texture_create(width, height, nullptr, 0, false);
    if (!slot.id)
      return false;
  }
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, slot.id);
  upload(width, height, bgra, BGRA, int(stride / 4), false);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  base::textures_written();
  f.texture = slot.id;
  f.next = (f.next + 1) % 3;
  return true;
}

bool frame_textures_wrap(Frame_Textures &f, const Pixel_Buffer *b) {
  return b && b->stride > 0 && frame_textures_wrap(f, b->pixels, b->width, b->height, size_t(b->stride));
}

void frame_textures_release(Frame_Textures &f) {
  for (Texture &t : f.kept) texture_release(t);
  f.next = 0;
  f.texture = 0;
}

}
