// Drawing icons: each image (the built-in atlas, the small strip, an icon theme's atlas) becomes one
// GUI texture of its own on first draw, and an icon is one textured quad. The GUI library's font
// atlas is not used: the library version in the tree cannot add rectangles once the atlas is built.
#include <GL/gl.h>

#include <imgui.h>

#include "base/texture_epoch.h"
#include "icons/icons.h"

namespace icons {

// The one place that talks to the graphics driver.
uintptr_t upload_texture(const Image &image) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (!tex)
    return 0;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // GL_CLAMP_TO_EDGE
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  base::textures_written();
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return tex;
}

void free_texture(uintptr_t texture) {
  GLuint tex = GLuint(texture);
  glDeleteTextures(1, &tex);
  base::textures_written();
}

namespace {

bool held = false;
bool left_out = false;

}

void hold_uploads() { held = true; }

void release_uploads() {
  held = false;
  if (left_out && on_ready)
    on_ready();
  left_out = false;
}

void draw(ImDrawList *list, uint16_t id, uint32_t tint, float x, float y, float size, float density) {
  Source s;
  if (!list || !source(id, density, s))
    return;
  if (!*s.texture && held) {
    left_out = true;
    return;
  }
  if (!*s.texture)
    *s.texture = upload_texture(*s.image);
  if (!*s.texture)
    return;  // tried again next time
  float w = float(s.image->width), h = float(s.image->height);
  ImVec2 uv0(float(s.x) / w, float(s.y) / h), uv1(float(s.x + s.side) / w, float(s.y + s.side) / h);
  list->AddImage((ImTextureID)(uintptr_t)*s.texture, ImVec2(x, y), ImVec2(x + size, y + size), uv0, uv1,
                 tint ? tint : file_tint);
}

}
