// The Services provider: a program of the system can take the focused editor's selected text
// and replace it with its result. Linux has no Services menu, so nothing calls the provider from
// outside; the logic is kept whole for the application's callbacks and for the scripted probe.
#pragma once
#include <string>
#include <string_view>

namespace platform {

struct Platform_Window;

struct Services {
  std::string (*selected_text)(Platform_Window *window) = nullptr;  // empty when none
  bool (*can_replace)(Platform_Window *window) = nullptr;
  void (*replace)(Platform_Window *window, std::string_view text) = nullptr;  // one undo step
};
// Set by the application at start-up; the provider is active once `selected_text` is set.
extern Services services;

// True for exactly "public.utf8-plain-text" and "NSStringPboardType".
bool is_text_type(std::string_view type);
// Whether the window can serve a request with these types (empty: not given).
bool valid_requestor(Platform_Window *window, std::string_view send_type, std::string_view return_type);
// The selection offered to a service; false when there is none.
bool write_selection(Platform_Window *window, std::string *out);
// Replaces the selection with a service's result; false when the window cannot take it.
bool read_selection(Platform_Window *window, std::string_view text);

struct Services_Probe {
  std::string offered;
  bool took = false;
};
// The scripted check of the provider: what it offers, and whether it takes a replacement.
Services_Probe services_probe(Platform_Window *window, std::string_view replacement);

}
