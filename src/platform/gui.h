// The GUI state shared by every window: the start-up GUI context and the one font atlas all
// window contexts are made over. The atlas's textures belong to the GUI library's renderer: the
// first window that draws a new or changed atlas texture uploads it into the root OpenGL
// context's share group, every other window's context draws from the same texture, and a window
// that closes leaves it to the others (the library counts the contexts that use the atlas).
#pragma once
#include <cstddef>
#include <cstdint>

struct ImGuiContext;
struct ImFontAtlas;
struct ImFont;
struct ImDrawList;
struct ImDrawCmd;
struct GLFWwindow;

namespace platform {

struct Platform_Window;

struct Gui_Shared {
  ImGuiContext *context = nullptr;  // the start-up context; current whenever no window's is
  ImFontAtlas *atlas = nullptr;
  ImFont *font = nullptr;  // the interface font (13 px)
  ImFont *ui_italic = nullptr;
  ImFont *ui_bold = nullptr;
  ImFont *mono = nullptr;   // the built-in monospaced family (14 px)
  ImFont *icons = nullptr;  // the icon font (16 px), known to the atlas by its family name
  int atlas_frame = 0;      // the atlas's own frame count, stepped by `gui_new_frame`
  int frames_open = 0;      // GUI frames begun and not yet rendered
};
extern Gui_Shared gui_shared;
// Whether windows keep their picture between frames and redraw only what changed (on by default;
// off when the driver cannot make the framebuffer it needs, or for comparing against full redraws).
extern bool keep_pictures;
// When above 0, every window draws as if its content scale (pixels per point) were this: tests
// see high-density rasterising on a virtual screen of scale 1.
extern float forced_content_scale;
// Points per unit of the window's pointer coordinates: 1, or under a forced content scale the
// share of a point each window unit is.
float pointer_scale(GLFWwindow *handle);

// After `init` and `use_font_layer` (platform/font_layer.h): creates the shared context and the
// atlas with its fonts. Glyphs are baked on demand, at each size a frame asks for, by the atlas's
// font loader. False without an interface or monospaced font.
bool gui_init();
// After every window's context is destroyed: deletes the atlas textures and the atlas.
void gui_shutdown();
// A new GUI context over the shared atlas with the GLFW and OpenGL back ends bound to this
// native window (the back end's callbacks are not installed: the platform layer routes input and
// calls them). The GLFW back end feeds one context per native window, the one that takes the
// window's input: `over` names the context that had it until now (the window's own, or an outer
// dialog's, when a dialog opens over a window), which gives it up until this one is destroyed.
// Left current.
ImGuiContext *gui_context_create(GLFWwindow *handle, ImGuiContext *over = nullptr);
// Shuts down the context's back ends and destroys it, handing the window's input back to `over`
// when the window still exists (handle not null); the shared context becomes current.
void gui_context_destroy(GLFWwindow *handle, ImGuiContext *context, ImGuiContext *over = nullptr);
// Starts a GUI frame of the current context for the window (back ends, then NewFrame). When no
// other GUI frame is open, the atlas steps to its next frame first. A title-band press that the
// GUI never saw released is released here.
void gui_new_frame(Platform_Window *window);
// Whether the context holds input events that its next frame takes: the GUI library takes at
// most one press and one release of a key (or button) per frame and leaves the rest queued, so
// keys that arrive faster than frames need more frames than events.
bool gui_input_pending(const ImGuiContext *context);
// Renders the current context's frame into the window's framebuffer over the clear colour; the
// renderer uploads the atlas textures that are new or changed. The window's own context draws
// into the window's kept picture only the pixels its draw lists changed since the last frame
// (platform/damage.h) and copies the picture into the back buffer, or draws them straight there
// where the back buffer keeps the picture (`present` shows a part of it); when no pixel changed it draws
// nothing and marks the frame unchanged, which `present` then skips (unless the window system
// lost the window's pixels meanwhile). Another context (a dialog's) draws the whole frame into the
// back buffer, and the window's next frame draws its picture in full.
void gui_render(Platform_Window *window, const float clear_rgb[3]);
// Makes the window's kept picture the source of pixel reads (its context current); false when it
// has none.
bool bind_picture_for_reading(Platform_Window *window);
// Reads come from the back buffer again.
void unbind_picture();
// Bytes of memory the window's kept picture holds besides the window's own buffers: none where the
// back buffer keeps it, else a framebuffer of the window's size.
size_t picture_bytes(const Platform_Window *window);
// Deletes the window's kept picture (before its native window goes).
void release_picture(Platform_Window *window);

// GPU textures for pictures, pages and video frames. They live in the share group of every
// window's context; main thread, with a window's context current (the root's is made current when
// none is).
struct Texture {
  unsigned id = 0;  // 0: none
  int width = 0;
  int height = 0;
  int levels = 0;  // mipmap levels
};
// An RGBA8 texture of width × height. When `pixels` holds at least width × height × 4 bytes
// (`byte_count`), rows top to bottom, they become level 0; a mipmapped texture then gets its chain
// made from it. Without them level 0 is made empty, and the levels' rows can be written a slice at
// a time (texture_write_rows); the texture is drawn only once every level is. None (id 0) when it
// cannot be made.
Texture texture_create(int width, int height, const uint8_t *pixels, size_t byte_count, bool mipmapped);
void texture_release(Texture &texture);
// Writes `rows` rows from row `y` of mip level `level` (each of the level's width × 4 bytes: a
// level is half the one above it, rounded down, at least 1), their starts `row_pixels` pixels
// apart (0: the level's width; never less); a smaller level's first rows (y 0) make it. False when
// nothing was written.
bool texture_write_rows(Texture &texture, int level, int y, int rows, const uint8_t *pixels, int row_pixels = 0);
// Replaces level 0 of a texture with a picture of its own size (when `pixels` holds at least
// width × height × 4 bytes) and makes its mipmaps again; false when nothing was replaced.
bool texture_replace(Texture &texture, const uint8_t *pixels, size_t byte_count);
// The RGBA texel at (x, y) of level 0, read back from the GPU (for a colour probe); false outside
// the texture or when it cannot be read.
bool texture_read_texel(const Texture &texture, int x, int y, uint8_t rgba[4]);

// The largest side of a texture the current context's GPU takes; 0 without a context.
int texture_max_size();

// Draw-list callbacks: the images drawn after the first are sampled nearest-neighbour (pixels stay
// crisp when enlarged), after the second with the texture's own linear filtering again. Null when
// the driver has no sampler objects; a view adds nothing then.
using Draw_Callback = void (*)(const ImDrawList *, const ImDrawCmd *);
Draw_Callback sampler_nearest_callback();
Draw_Callback sampler_linear_callback();

// The textures of a video's frames: a ring of three, the newest frame's uploaded into the slot
// `next` (reused while the size stays), so that a frame still drawn is not written over.
struct Frame_Textures {
  Texture kept[3];
  int next = 0;
  unsigned texture = 0;  // the newest frame's; 0 before the first
};
// Uploads a BGRA frame (`stride` bytes a row) and makes it the newest; on failure nothing changes.
bool frame_textures_wrap(Frame_Textures &textures, const uint8_t *bgra, int width, int height, size_t stride);
// The same for a decoded video picture (the caller keeps its reference and may release it after).
struct Pixel_Buffer;
bool frame_textures_wrap(Frame_Textures &textures, const Pixel_Buffer *picture);
void frame_textures_release(Frame_Textures &textures);

}
