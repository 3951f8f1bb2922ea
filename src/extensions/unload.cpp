#include "extensions/extensions.h"
#include "icons/icons.h"
#include "syntax/extend.h"
#include "theme/theme.h"

namespace extensions {

void unload_all(Extension_Set &set) {
  bool languages = false;
  for (const Extension &e : set.extensions) {
    for (const std::string &name : e.themes) theme::unregister_theme(name);
    // Removing the active icon theme makes the built-in set active first.
    for (const std::string &name : e.icon_themes) icons::remove_theme(name);
    languages = languages || !e.languages.empty();
  }
  if (languages)
    syntax::reset_extensions();
  set = {};
}

}
