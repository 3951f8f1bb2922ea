// Drawing icons: each image (the built-in atlas, the small strip, an icon theme's atlas) becomes one
// GUI texture of its own on first draw, and an icon is one textured quad. The GUI library's font
// atlas is not used: the library version in the tree cannot add rectangles once the atlas is built.
// The interface glyphs the icon font has are drawn as its glyphs, through the font atlas.
#include <GL/gl.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string_view>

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

uint32_t interface_code_point(uint16_t id) {
  // The views' interface glyphs and the icon font's code points for them. The error and warning
  // marks (647, 648) keep their coloured pictures.
  switch (id) {
  case 629: return 0xEAF0;  // explorer: files
  case 630: return 0xEA6D;  // search
  case 631: return 0xEA68;  // source control
  case 633: return 0xEAB4;  // chevron down
  case 634: return 0xEAB6;  // chevron right
  case 637: return 0xEBF3;  // side bar shown
  case 638: return 0xEC02;  // side bar hidden
  case 639: return 0xEA9B;  // back
  case 640: return 0xEA9C;  // forward
  case 641: return 0xEA7C;  // search details: more
  case 643: return 0xEA7F;  // new file
  case 644: return 0xEA80;  // new folder
  case 645: return 0xEB37;  // refresh
  case 646: return 0xEAC5;  // collapse all
  case 649: return 0xEA68;  // branch
  case 652: return 0xEA8C;  // method, function
  case 653: return 0xEB5B;  // class
  case 654: return 0xEA95;  // enum
  case 655: return 0xEB5F;  // field, variable
  case 656: return 0xEB5D;  // constant, value
  case 657: return 0xEB29;  // module, namespace
  case 658: return 0xEA93;  // text, string
  case 659: return 0xEB63;  // other symbols
  case 660: return 0xEAB1;  // match case
  case 661: return 0xEB7E;  // match whole word
  case 662: return 0xEB38;  // regular expression
  case 666: return 0xEAC2;  // update: download
  case 670: return 0xEAA4;  // only in open editors
  case 671: return 0xEAE5;  // exclude settings
  case 672: return 0xEB85;  // context lines
  case 673: return 0xEB37;  // refresh
  case 674: return 0xEABF;  // clear results
  case 675: return 0xEACE;  // database
  case 676: return 0xEA60;  // add database: add
  case 678: return 0xEAC5;  // collapse all
  case 679: return 0xEB3C;  // replace all
  case 680: return 0xEB2E;  // preserve case
  case 681: return 0xEA76;  // dismiss: close
  case 682: return 0xEB3D;  // replace
  case 683: return 0xEA7F;  // new search editor: new file
  case 684: return 0xEB86;  // search results as a tree
  case 685: return 0xEB84;  // search results as a list
  case 686: return 0xEB11;  // key: credentials
  case 687: return 0xEACE;  // database
  case 688: return 0xEA79;  // scratch database: beaker
  case 689: return 0xEB29;  // schema: namespace
  case 690: return 0xEBB7;  // table
  case 691: return 0xEA70;  // view: eye
  default: return 0;
  }
}

namespace {

// The icon font of the current atlas, found by its name once per atlas.
ImFont *icon_font() {
  static ImFontAtlas *seen = nullptr;
  static ImFont *font = nullptr;
  ImFontAtlas *atlas = ImGui::GetCurrentContext() ? ImGui::GetIO().Fonts : nullptr;
  if (atlas != seen) {
    seen = atlas;
    font = nullptr;
    if (atlas)
      for (ImFont *f : atlas->Fonts)
        if (std::string_view(f->GetDebugName()) == ICON_FONT_NAME) {
          font = f;
          break;
        }
  }
  return font;
}

// The glyph centred in the size × size box by its inked extent; false without the glyph.
bool draw_font_glyph(ImDrawList *list, ImFont *font, uint32_t code, uint32_t tint, float x, float y, float size) {
  ImFontBaked *baked = font->GetFontBaked(size);
  const ImFontGlyph *g = baked ? baked->FindGlyphNoFallback(ImWchar(code)) : nullptr;
  if (!g || g->X1 <= g->X0)
    return false;
  char text[5];
  const int n = ImTextCharToUtf8(text, code);
  const float gx = x + std::round((size - (g->X1 - g->X0)) / 2 - g->X0);
  const float gy = y + std::round((size - (g->Y1 - g->Y0)) / 2 - g->Y0);
  list->AddText(font, size, ImVec2(gx, gy), tint, text, text + n);
  return true;
}

}

bool draw_code_point(ImDrawList *list, uint32_t code, uint32_t tint, float x, float y, float size) {
  ImFont *font = list ? icon_font() : nullptr;
  return font && draw_font_glyph(list, font, code, tint, x, y, size);
}

void draw(ImDrawList *list, uint16_t id, uint32_t tint, float x, float y, float size, float density) {
  if (!list)
    return;
  if (const uint32_t code = interface_code_point(id);
      code && draw_code_point(list, code, tint ? tint : file_tint, x, y, size))
    return;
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
