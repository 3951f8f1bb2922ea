/*
 * Serves requests to read or replace a window's selected text through the callbacks held in
 * `services`. Each request first goes through one gate that refuses closed windows and a missing
 * text callback, then makes the window and its GUI context current. The probe runs the check, the
 * read and the replacement in that order and stops at the first refusal.
 */
#include "platform/services.h"

#include "platform/window.h"

#include <imgui.h>

namespace platform {

Services services;

namespace {

constexpr std::string_view UTF8_TEXT = "public.utf8-plain-text";

// The provider acts for the window as every callback does: current, with its GUI context.
bool enter(Platform_Window *w) {
  if (!w || w->closed || !services.selected_text)
    return false;
  current = w;
  if (w->gui)
    ImGui::SetCurrentContext(w->gui);
  if (on_activate)
    on_activate(w);
  return true;
}

}

bool is_text_type(std::string_view type) { return type == "public.utf8-plain-text" || type == "NSStringPboardType"; }

// A request for returned text also needs a sendable selection: with an empty send type and a text
// return type, send_ok is false and the answer is false. With a text send type alone, a non-empty
// selection is enough.
bool valid_requestor(Platform_Window *w, std::string_view send_type, std::string_view return_type) {
  if (send_type.empty() && return_type.empty())
    return false;
  if (!enter(w))
    return false;
  bool send_ok = !send_type.empty() && is_text_type(send_type) && !services.selected_text(w).empty();
  if (return_type.empty())
    return send_ok;
  return is_text_type(return_type) && services.can_replace && services.can_replace(w) && send_ok;
}

bool write_selection(Platform_Window *w, std::string *out) {
  if (!enter(w))
    return false;
  std::string text = services.selected_text(w);
  if (text.empty())
    return false;
  *out = std::move(text);
  return true;
}

bool read_selection(Platform_Window *w, std::string_view text) {
  if (!enter(w))
    return false;
  // Tested again because this can be called without valid_requestor, which also does not look at
  // the replace callback.
  if (!services.can_replace || !services.can_replace(w) || !services.replace)
    return false;
  services.replace(w, text);
  stamp_activity(w);
  return true;
}

// A refused check leaves `offered` empty and `took` false. A probe that passes really calls the
// replace callback.
Services_Probe services_probe(Platform_Window *w, std::string_view replacement) {
  Services_Probe probe;
  if (!valid_requestor(w, UTF8_TEXT, UTF8_TEXT))
    return probe;
  if (!write_selection(w, &probe.offered))
    return probe;
  probe.took = read_selection(w, replacement);
  return probe;
}

}
