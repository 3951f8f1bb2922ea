// libFuzzer harness for the "when" clause reader and evaluator, and for the key-bindings file that
// carries clauses: any bytes must compile or fail with a sound error, and never crash, hang or run
// out of stack. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>

#include "keymap/keybindings_file.h"
#include "when_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::string broken = when_invariants::check(text);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  // The same bytes as a key-bindings file, applied over a small key map.
  keymap::Keybindings file = keymap::load_keybindings(text);
  for (const json5::Config_Diagnostic &d : file.diagnostics)
    if (d.start < 0 || d.end > int64_t(size) || d.start > d.end || d.message.empty())
      std::abort();
  keymap::Keymap map;
  keymap::bind(map, "ctrl+s", "save", "editorTextFocus");
  keymap::apply_keybindings(map, file);
  std::string command;
  keymap::press(map, {keymap::MOD_CTRL, "s"}, {{"editorTextFocus", true}}, &command);
  return 0;
}
