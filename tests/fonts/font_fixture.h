// A GUI context over a font atlas fed by the font layer, without a window: enough for the atlas
// to bake sizes and ask the loader for glyphs.
#pragma once
#include "fonts/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fixture {

// The font layer's threads call this (through fonts::on_glyphs_ready) after each piece of work.
// Never destroyed: the layer's threads run until the process ends and may signal during exit.
struct Ready {
  std::mutex lock;
  std::condition_variable signal;
};
inline Ready &ready() {
  static Ready *r = new Ready;
  return *r;
}
inline void glyphs_ready() {
  { std::lock_guard lock(ready().lock); }
  ready().signal.notify_all();
}

// Waits for a condition that the font layer's threads make true, woken by glyphs_ready; generous,
// for loaded machines.
template <class F> bool wait_for(F done) {
  std::unique_lock lock(ready().lock);
  return ready().signal.wait_for(lock, std::chrono::seconds(120), done);
}

struct Fonts {
  ImFontAtlas *atlas = nullptr;
  ImGuiContext *context = nullptr;
  ImFont *mono = nullptr;  // the built-in family at 14
  ImFont *ui = nullptr;    // the interface font at 13

  // One atlas for the whole test program, as in the product.
  static Fonts &get() {
    static Fonts f = [] {
      Fonts f;
      f.atlas = IM_NEW(ImFontAtlas)();
      fonts::init(f.atlas);
      fonts::on_glyphs_ready = glyphs_ready;
      f.ui = fonts::add_font(fonts::Font_Kind::System_UI, "", fonts::Font_Style::Regular, 13);
      f.mono = fonts::add_font(fonts::Font_Kind::Named, fonts::BUILTIN_FAMILY, fonts::Font_Style::Regular, 14);
      f.context = ImGui::CreateContext(f.atlas);
      ImGuiIO &io = ImGui::GetIO();
      io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
      io.DisplaySize = ImVec2(800, 600);
      io.IniFilename = nullptr;
      return f;
    }();
    return f;
  }

  // Begins a frame at a pixel density, its window `size` points large; end it with `end`.
  void begin(float density = 1, ImVec2 size = ImVec2(800, 600)) {
    ImGui::SetCurrentContext(context);
    ImGuiIO &io = ImGui::GetIO();
    io.DisplayFramebufferScale = ImVec2(density, density);
    io.DeltaTime = 1.0f / 60;
    ImFontAtlasUpdateNewFrame(atlas, ++frame, true);
    fonts::reset_frame_stats();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("fonts");
  }
  void end() {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::Render();
    // No renderer: the textures count as uploaded, and those the atlas replaced as freed (else
    // every texture it outgrew stays listed, with its pixels).
    for (ImTextureData *t : atlas->TexList)
      if (t->Status == ImTextureStatus_WantCreate || t->Status == ImTextureStatus_WantUpdates) {
        t->SetTexID(ImTextureID(1));
        t->SetStatus(ImTextureStatus_OK);
      } else if (t->Status == ImTextureStatus_WantDestroy) {
        t->SetTexID(ImTextureID_Invalid);
        t->SetStatus(ImTextureStatus_Destroyed);
      }
  }
  int frame = 0;
};

// The built-in family's source, as the loader holds it.
inline const fonts::Font_Source &mono_source() { return *fonts::source_of(Fonts::get().mono); }

}
