// Orvex's build of Dear ImGui: 32-bit characters (symbol fonts and emoji live above U+FFFF) and
// the FreeType rasteriser.
#pragma once
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_KEYIO
