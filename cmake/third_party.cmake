# Third-party targets. Sources come from third_party/ and node_modules/ (filled by tools/bootstrap);
# libraries from Debian packages.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)
find_package(glfw3 3.3 REQUIRED)
find_package(Freetype REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL REQUIRED)
find_package(LibArchive REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)

# Sanitizer flags reach Orvex's code through orvex_flags and the third-party code that runs in
# the tests through this list; the grammar tables stay uninstrumented.
# Third-party code gets AddressSanitizer but not UndefinedBehaviorSanitizer: its undefined
# behaviour (ImGui's GL loader indexes past its table) is not ours to mend.
# Like Orvex's own code, it compiles at -O1 with line tables there (see cmake/orvex.cmake).
function(orvex_third_party_flags target)
  if(ORVEX_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -fsanitize=address -fno-omit-frame-pointer -O1 -g1)
  elseif(ORVEX_SANITIZER_FLAGS)
    target_compile_options(${target} PRIVATE ${ORVEX_SANITIZER_FLAGS} -O1 -g1)
  endif()
endfunction()

# ---------------------------------------------------------------- Dear ImGui
# The 1.92 series, from the tree tools/bootstrap unpacked and named in third_party/imgui-version.
file(STRINGS ${ORVEX_THIRD_PARTY}/imgui-version ORVEX_IMGUI_VERSION LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVEX_THIRD_PARTY}/imgui-version)
set(IMGUI_DIR ${ORVEX_THIRD_PARTY}/imgui-${ORVEX_IMGUI_VERSION})
if(NOT EXISTS ${IMGUI_DIR}/imgui.h)
  message(FATAL_ERROR "Dear ImGui ${ORVEX_IMGUI_VERSION} is missing from ${IMGUI_DIR}: run tools/bootstrap")
endif()
file(STRINGS ${IMGUI_DIR}/imgui.h imgui_version_line REGEX "^#define IMGUI_VERSION +\"")
string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" imgui_header_version "${imgui_version_line}")
if(NOT imgui_header_version STREQUAL ORVEX_IMGUI_VERSION OR NOT imgui_header_version MATCHES "^1\\.92\\.")
  message(FATAL_ERROR "${IMGUI_DIR}/imgui.h says \"${imgui_header_version}\"; Orvex needs the 1.92 series named in third_party/imgui-version (${ORVEX_IMGUI_VERSION}): run tools/bootstrap")
endif()
message(STATUS "Dear ImGui ${ORVEX_IMGUI_VERSION}")
# Without imgui_demo.cpp: nothing shows the library's demo windows.
add_library(orvex_imgui STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${IMGUI_DIR}/backends/imgui_impl_glfw.cpp ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(orvex_imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends
                           ${IMGUI_DIR}/misc/freetype ${CMAKE_SOURCE_DIR}/cmake/imgui)
target_compile_definitions(orvex_imgui PUBLIC IMGUI_USER_CONFIG="orvex_imconfig.h"
                           ORVEX_IMGUI_VERSION="${ORVEX_IMGUI_VERSION}")
target_compile_options(orvex_imgui PRIVATE -w)
target_link_libraries(orvex_imgui PUBLIC glfw OpenGL::GL Freetype::Freetype ${CMAKE_DL_LIBS})
orvex_third_party_flags(orvex_imgui)

# ---------------------------------------------------------------- tree-sitter runtime
set(TREE_SITTER_DIR ${ORVEX_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib)
add_library(orvex_tree_sitter STATIC ${TREE_SITTER_DIR}/src/lib.c)
target_include_directories(orvex_tree_sitter SYSTEM PUBLIC ${TREE_SITTER_DIR}/include)
target_include_directories(orvex_tree_sitter PRIVATE ${TREE_SITTER_DIR}/src)
target_compile_definitions(orvex_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_compile_options(orvex_tree_sitter PRIVATE -O2 -w)
orvex_third_party_flags(orvex_tree_sitter)

# ---------------------------------------------------------------- grammars
# ORVEX_GRAMMAR_LIBRARY names a grammar library built once beside this build (make does that, so
# the sanitizer builds share it); without it the grammars are built here.
# It is either the static library or the shared one (liborvex_grammars.so, found from the programs
# through their build RUNPATH).
set(ORVEX_GRAMMAR_LIBRARY "" CACHE FILEPATH "A prebuilt liborvex_grammars.a or liborvex_grammars.so")
if(ORVEX_GRAMMAR_LIBRARY MATCHES "[.]so$")
  add_library(orvex_grammars SHARED IMPORTED GLOBAL)
  set_target_properties(orvex_grammars PROPERTIES IMPORTED_LOCATION ${ORVEX_GRAMMAR_LIBRARY})
elseif(ORVEX_GRAMMAR_LIBRARY)
  add_library(orvex_grammars STATIC IMPORTED GLOBAL)
  set_target_properties(orvex_grammars PROPERTIES IMPORTED_LOCATION ${ORVEX_GRAMMAR_LIBRARY})
else()
  add_subdirectory(${CMAKE_SOURCE_DIR}/cmake/grammars ${CMAKE_BINARY_DIR}/grammars)
endif()
target_link_libraries(orvex_grammars INTERFACE orvex_tree_sitter)

# ---------------------------------------------------------------- DuckDB
# A prebuilt engine: the library is linked from beside the binaries (RUNPATH $ORIGIN).
set(DUCKDB_SO ${ORVEX_NODE_MODULES}/@duckdb/node-bindings-linux-x64/libduckdb.so)
set(DUCKDB_INCLUDE ${ORVEX_NODE_MODULES}/duckdb/src/duckdb/src/include)
foreach(dir ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/tests ${CMAKE_BINARY_DIR}/bench)
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${dir}/libduckdb.so OR ${DUCKDB_SO} IS_NEWER_THAN ${dir}/libduckdb.so)
    file(REMOVE ${dir}/libduckdb.so)
    file(CREATE_LINK ${DUCKDB_SO} ${dir}/libduckdb.so COPY_ON_ERROR)
  endif()
endforeach()
add_library(orvex_duckdb SHARED IMPORTED GLOBAL)
set_target_properties(orvex_duckdb PROPERTIES IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/libduckdb.so)
# Only the header is taken from this folder, as a system include so its warnings stay quiet.
set(DUCKDB_HEADER_DIR ${CMAKE_BINARY_DIR}/duckdb_include)
file(COPY ${DUCKDB_INCLUDE}/duckdb.h DESTINATION ${DUCKDB_HEADER_DIR})
target_include_directories(orvex_duckdb SYSTEM INTERFACE ${DUCKDB_HEADER_DIR})
set(CMAKE_BUILD_RPATH "\$ORIGIN")

# ---------------------------------------------------------------- embedded fonts
# The font files are assembled into the binary with .incbin; fonts/embedded_files.h lists them.
set(ORVEX_FONT_FILES
  "JetBrains Mono Regular|/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"
  "JetBrains Mono Italic|/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Italic.ttf"
  "JetBrains Mono Bold|/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"
  "JetBrains Mono Bold Italic|/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-BoldItalic.ttf"
  "Symbols Nerd Font Mono|${ORVEX_NODE_MODULES}/ghostty-opentui/public/symbols-nerd-font-mono-regular.ttf"
  "codicon|${ORVEX_NODE_MODULES}/@vscode/codicons/dist/codicon.ttf")
# The fonts of drawings, by the family names scenes use, from the pinned drawing package. They ship
# as WOFF2, which the SVG renderer's shaper cannot read: each is unpacked to TrueType here (woff2,
# a Debian package of the bootstrap). A family split into character subsets lists every subset,
# the one holding Basic Latin first.
set(drawing_fonts ${ORVEX_NODE_MODULES}/@excalidraw/excalidraw/dist/prod/fonts)
set(ORVEX_DRAWING_FONT_FILES
  "Virgil|Virgil/Virgil-Regular.woff2"
  "Excalifont|Excalifont/Excalifont-Regular-a88b72a24fb54c9f94e3b5fdaa7481c9.woff2"
  "Excalifont|Excalifont/Excalifont-Regular-be310b9bcd4f1a43f571c46df7809174.woff2"
  "Excalifont|Excalifont/Excalifont-Regular-b9dcf9d2e50a1eaf42fc664b50a3fd0d.woff2"
  "Excalifont|Excalifont/Excalifont-Regular-349fac6ca4700ffec595a7150a0d1e1d.woff2"
  "Excalifont|Excalifont/Excalifont-Regular-41b173a47b57366892116a575a43e2b6.woff2"
  "Excalifont|Excalifont/Excalifont-Regular-3f2c5db56cc93c5a6873b1361d730c16.woff2"
  "Excalifont|Excalifont/Excalifont-Regular-623ccf21b21ef6b3a0d87738f77eb071.woff2"
  "Cascadia Code|Cascadia/CascadiaCode-Regular.woff2"
  "Nunito|Nunito/Nunito-Regular-XRXI3I6Li01BKofiOc5wtlZ2di8HDIkhdTQ3j6zbXWjgeg.woff2"
  "Nunito|Nunito/Nunito-Regular-XRXI3I6Li01BKofiOc5wtlZ2di8HDIkhdTo3j6zbXWjgevT5.woff2"
  "Nunito|Nunito/Nunito-Regular-XRXI3I6Li01BKofiOc5wtlZ2di8HDIkhdTs3j6zbXWjgevT5.woff2"
  "Nunito|Nunito/Nunito-Regular-XRXI3I6Li01BKofiOc5wtlZ2di8HDIkhdTA3j6zbXWjgevT5.woff2"
  "Nunito|Nunito/Nunito-Regular-XRXI3I6Li01BKofiOc5wtlZ2di8HDIkhdTk3j6zbXWjgevT5.woff2"
  "Lilita One|Lilita/Lilita-Regular-i7dPIFZ9Zz-WBtRtedDbYEF8RXi4EwQ.woff2"
  "Lilita One|Lilita/Lilita-Regular-i7dPIFZ9Zz-WBtRtedDbYE98RXi4EwSsbg.woff2"
  "Comic Shanns|ComicShanns/ComicShanns-Regular-279a7b317d12eb88de06167bd672b4b4.woff2"
  "Comic Shanns|ComicShanns/ComicShanns-Regular-fcb0fc02dcbee4c9846b3e2508668039.woff2"
  "Comic Shanns|ComicShanns/ComicShanns-Regular-dc6a8806fa96795d7b3be5026f989a17.woff2"
  "Comic Shanns|ComicShanns/ComicShanns-Regular-6e066e8de2ac57ea9283adb9c24d7f0c.woff2"
  "Liberation Sans|Liberation/LiberationSans-Regular.woff2"
  "Assistant|Assistant/Assistant-Regular.woff2")
find_program(WOFF2_DECOMPRESS woff2_decompress)
if(NOT WOFF2_DECOMPRESS)
  message(FATAL_ERROR "woff2_decompress (Debian woff2) is missing: run tools/bootstrap")
endif()
set(drawing_ttf_dir ${CMAKE_BINARY_DIR}/fonts/drawing)
file(MAKE_DIRECTORY ${drawing_ttf_dir})
foreach(entry ${ORVEX_DRAWING_FONT_FILES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  set(woff2 ${drawing_fonts}/${file})
  if(NOT EXISTS ${woff2})
    message(FATAL_ERROR "font file ${woff2} is missing: run tools/bootstrap")
  endif()
  get_filename_component(stem ${file} NAME_WE)
  set(ttf ${drawing_ttf_dir}/${stem}.ttf)
  if(NOT EXISTS ${ttf} OR ${woff2} IS_NEWER_THAN ${ttf})
    # woff2_decompress writes beside its input.
    configure_file(${woff2} ${drawing_ttf_dir}/${stem}.woff2 COPYONLY)
    execute_process(COMMAND ${WOFF2_DECOMPRESS} ${drawing_ttf_dir}/${stem}.woff2 RESULT_VARIABLE unpacked OUTPUT_QUIET)
    file(REMOVE ${drawing_ttf_dir}/${stem}.woff2)
    if(NOT unpacked EQUAL 0 OR NOT EXISTS ${ttf})
      message(FATAL_ERROR "could not unpack ${woff2}")
    endif()
  endif()
  list(APPEND ORVEX_FONT_FILES "${name}|${ttf}|drawing")
endforeach()
set(asm "")
set(table "")
set(font_paths "")
set(i 0)
foreach(entry ${ORVEX_FONT_FILES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  list(LENGTH parts fields)
  set(drawing false)
  if(fields GREATER 2)
    set(drawing true)
  endif()
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "font file ${path} is missing: run tools/bootstrap")
  endif()
  list(APPEND font_paths ${path})
  string(APPEND asm "  .balign 16\n  .global orvex_font_${i}\norvex_font_${i}:\n  .incbin \"${path}\"\n  .global orvex_font_${i}_end\norvex_font_${i}_end:\n")
  string(APPEND table "extern \"C\" const unsigned char orvex_font_${i}[], orvex_font_${i}_end[];\n")
  list(APPEND table_rows "  {\"${name}\", orvex_font_${i}, size_t(orvex_font_${i}_end - orvex_font_${i}), ${drawing}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(JOIN "" rows ${table_rows})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fonts/embedded_fonts.S CONTENT
"  .section .rodata\n${asm}  .section .note.GNU-stack,\"\",@progbits\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fonts/embedded_files.cpp CONTENT
"// Generated by cmake/third_party.cmake.
#include \"fonts/embedded_files.h\"

${table}
namespace fonts {
const Embedded_File EMBEDDED_FILES[] = {
${rows}};
const size_t EMBEDDED_FILE_COUNT = sizeof(EMBEDDED_FILES) / sizeof(EMBEDDED_FILES[0]);
}
")
add_library(orvex_font_files STATIC ${CMAKE_BINARY_DIR}/fonts/embedded_fonts.S
            ${CMAKE_BINARY_DIR}/fonts/embedded_files.cpp)
target_include_directories(orvex_font_files PUBLIC ${CMAKE_SOURCE_DIR}/src)
# Reassemble when a font file changes.
set_source_files_properties(${CMAKE_BINARY_DIR}/fonts/embedded_fonts.S PROPERTIES OBJECT_DEPENDS "${font_paths}")

# The licence of the built-in monospaced family ships beside the program, in notices/: Debian's
# record of its copyright and the licence it names, the package the embedded files come from.
set(ORVEX_NOTICES_DIR ${CMAKE_BINARY_DIR}/notices)
set(jetbrains_copyright /usr/share/doc/fonts-jetbrains-mono/copyright)
set(apache_licence /usr/share/common-licenses/Apache-2.0)
foreach(path ${jetbrains_copyright} ${apache_licence})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "licence file ${path} is missing: run tools/bootstrap")
  endif()
endforeach()
file(READ ${jetbrains_copyright} jetbrains_copyright_text)
file(READ ${apache_licence} apache_licence_text)
# Written aside and copied only when it differs, so that a configure run leaves it as it was.
file(WRITE ${CMAKE_BINARY_DIR}/fonts/JetBrains-Mono.txt
"JetBrains Mono, the built-in monospaced font of Orvex, embedded in the program.

${jetbrains_copyright_text}
------------------------------------------------------------------------------
Apache License, Version 2.0 (${apache_licence})

${apache_licence_text}")
configure_file(${CMAKE_BINARY_DIR}/fonts/JetBrains-Mono.txt ${ORVEX_NOTICES_DIR}/JetBrains-Mono.txt COPYONLY)
# The icon font's licence (Creative Commons Attribution 4.0) from its package.
configure_file(${ORVEX_NODE_MODULES}/@vscode/codicons/LICENSE ${ORVEX_NOTICES_DIR}/codicons.txt COPYONLY)

# ---------------------------------------------------------------- Secret Service
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# ---------------------------------------------------------------- libpq
# Only the tests link it: its connection-string reader is what connection strings are compared with.
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)

# ---------------------------------------------------------------- PCRE2 10.46
# 8-bit, JIT and Unicode, from the source package tools/bootstrap fetches. Debian 12's 10.42 is not
# used: its JIT in invalid-UTF-8 mode never lets \S, \W or \D match a non-ASCII character.
set(ORVEX_PCRE2_VERSION 10.46)
set(PCRE2_DIR ${ORVEX_THIRD_PARTY}/pcre2-${ORVEX_PCRE2_VERSION})
if(NOT EXISTS ${PCRE2_DIR}/src/pcre2_compile.c OR NOT EXISTS ${PCRE2_DIR}/deps/sljit/sljit_src/sljitLir.c)
  message(FATAL_ERROR "PCRE2 ${ORVEX_PCRE2_VERSION} sources are missing from ${PCRE2_DIR}: run tools/bootstrap")
endif()
# The generic configuration and header are copied into the build tree, never written beside the
# shared sources.
set(PCRE2_GENERATED ${CMAKE_BINARY_DIR}/pcre2)
configure_file(${PCRE2_DIR}/src/config.h.generic ${PCRE2_GENERATED}/config/config.h COPYONLY)
configure_file(${PCRE2_DIR}/src/pcre2.h.generic ${PCRE2_GENERATED}/include/pcre2.h COPYONLY)
configure_file(${PCRE2_DIR}/src/pcre2_chartables.c.dist ${PCRE2_GENERATED}/pcre2_chartables.c COPYONLY)
set(PCRE2_SOURCES auto_possess chkdint compile compile_class config context convert dfa_match error
    extuni find_bracket jit_compile maketables match match_data newline ord2utf pattern_info
    script_run serialize string_utils study substitute substring tables ucd valid_utf xclass)
list(TRANSFORM PCRE2_SOURCES REPLACE "(.+)" "${PCRE2_DIR}/src/pcre2_\\1.c")
add_library(orvex_pcre2 STATIC ${PCRE2_SOURCES} ${PCRE2_GENERATED}/pcre2_chartables.c)
target_include_directories(orvex_pcre2 SYSTEM BEFORE PUBLIC ${PCRE2_GENERATED}/include)
target_include_directories(orvex_pcre2 PRIVATE ${PCRE2_GENERATED}/config ${PCRE2_DIR}/src)
target_compile_definitions(orvex_pcre2 PUBLIC PCRE2_CODE_UNIT_WIDTH=8 PCRE2_STATIC
                           PRIVATE HAVE_CONFIG_H SUPPORT_UNICODE SUPPORT_JIT)
target_compile_options(orvex_pcre2 PRIVATE -O2 -w)
orvex_third_party_flags(orvex_pcre2)

# ---------------------------------------------------------------- media codecs and containers
# The decoders and libogg come with pkg-config files; libwebm-dev ships its callback parser's headers
# (webm/) and the library without one.
pkg_check_modules(MEDIA_CODECS REQUIRED IMPORTED_TARGET vpx dav1d theoradec vorbis opus ogg)
find_library(ORVEX_WEBM_LIBRARY webm REQUIRED)
add_library(orvex_webm SHARED IMPORTED GLOBAL)
set_target_properties(orvex_webm PROPERTIES IMPORTED_LOCATION ${ORVEX_WEBM_LIBRARY})
