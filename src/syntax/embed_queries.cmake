# Assembles the query texts of every language row and writes them into the build:
#   - a language with a grammar package takes the package's own query files: the files its
#     tree-sitter.json lists for a kind (in that order), else queries/<kind>.scm beside the grammar
#     or at the package root; a "; inherits: a,b" line puts the same kind of those languages first;
#   - where the package has no text of a kind, src/syntax/queries/<id>/<kind>.scm (written here);
#     such a file whose first line is "; extends" is added after the package's own text instead;
#   - rows that share texts take them from the row named in SHARED below.
# Every distinct text becomes one file under <build>/queries, assembled with .incbin; the table
# syntax::QUERY_TEXTS names each row's five texts. Sets ORVEX_QUERY_SOURCES.

set(nm ${CMAKE_SOURCE_DIR}/node_modules)
set(own ${CMAKE_CURRENT_SOURCE_DIR}/queries)
set(out ${CMAKE_CURRENT_BINARY_DIR}/queries)
file(MAKE_DIRECTORY ${out})
set(kinds highlights injections folds indents locals)

file(STRINGS ${CMAKE_SOURCE_DIR}/tools/grammars.tsv grammar_rows REGEX "^[^#]")
foreach(row ${grammar_rows})
  string(REPLACE "\t" ";" f "${row}")
  list(GET f 0 lang)
  list(GET f 2 dir)
  set(grammar_dir_${lang} ${nm}/${dir})
endforeach()

# The folder holding a package.json at or above a grammar folder: the package root.
function(package_root var dir)
  set(d ${dir})
  while(NOT EXISTS ${d}/package.json AND NOT d STREQUAL nm)
    get_filename_component(d ${d} DIRECTORY)
  endwhile()
  set(${var} ${d} PARENT_SCOPE)
endfunction()

# The package's own files of one kind for one language, in order.
function(package_files var lang kind)
  set(files "")
  if(NOT DEFINED grammar_dir_${lang})
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  set(gdir ${grammar_dir_${lang}})
  package_root(root ${gdir})
  file(RELATIVE_PATH sub ${root} ${gdir})
  if(EXISTS ${root}/tree-sitter.json)
    file(READ ${root}/tree-sitter.json json)
    string(JSON n ERROR_VARIABLE err LENGTH "${json}" grammars)
    if(NOT err)
      math(EXPR last "${n} - 1")
      foreach(i RANGE ${last})
        string(JSON path ERROR_VARIABLE err GET "${json}" grammars ${i} path)
        if(err)
          set(path ".")
        endif()
        if(NOT path STREQUAL sub AND NOT (path STREQUAL "." AND sub STREQUAL ""))
          continue()
        endif()
        string(JSON type ERROR_VARIABLE err TYPE "${json}" grammars ${i} ${kind})
        if(err)
          break()
        endif()
        set(list "")
        if(type STREQUAL "ARRAY")
          string(JSON m LENGTH "${json}" grammars ${i} ${kind})
          math(EXPR mlast "${m} - 1")
          foreach(j RANGE ${mlast})
            string(JSON p GET "${json}" grammars ${i} ${kind} ${j})
            list(APPEND list ${p})
          endforeach()
        else()
          string(JSON p GET "${json}" grammars ${i} ${kind})
          list(APPEND list ${p})
        endif()
        foreach(p ${list})
          if(p MATCHES "^node_modules/(.*)")
            set(p ${nm}/${CMAKE_MATCH_1})
          else()
            set(p ${root}/${p})
          endif()
          if(EXISTS ${p})
            list(APPEND files ${p})
          endif()
        endforeach()
        break()
      endforeach()
    endif()
  endif()
  if(NOT files)
    foreach(candidate ${gdir}/queries/${kind}.scm ${root}/queries/${sub}/${kind}.scm ${root}/queries/${kind}.scm)
      if(EXISTS ${candidate})
        set(files ${candidate})
        break()
      endif()
    endforeach()
  endif()
  set(${var} "${files}" PARENT_SCOPE)
endfunction()

# The assembled text of one kind for one language: package files with their inheritance, else the
# text written here.
function(query_text var lang kind depth)
  set(text "")
  package_files(files ${lang} ${kind})
  if(EXISTS ${own}/${lang}/${kind}.scm)
    file(READ ${own}/${lang}/${kind}.scm own_body)
    if(NOT files)
      set(files ${own}/${lang}/${kind}.scm)
    elseif(own_body MATCHES "^; *extends *\n")
      list(APPEND files ${own}/${lang}/${kind}.scm)
    endif()
  endif()
  foreach(file ${files})
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} body)
    if(body MATCHES "(^|\n); *inherits: *([a-z_, ]+)" AND depth LESS 4)
      string(REPLACE "," ";" parents "${CMAKE_MATCH_2}")
      foreach(parent ${parents})
        string(STRIP "${parent}" parent)
        # html_tags is the part of the HTML queries that languages built on HTML share.
        if(parent STREQUAL "html_tags")
          set(parent html)
        endif()
        math(EXPR d "${depth} + 1")
        query_text(inherited ${parent} ${kind} ${d})
        string(APPEND text "${inherited}")
      endforeach()
    endif()
    if(NOT text STREQUAL "" AND NOT text MATCHES "\n$")
      string(APPEND text "\n")
    endif()
    string(APPEND text "${body}")
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# Writes a file only when its content changes, so that reconfiguring rebuilds nothing.
function(write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# Rows whose texts come from another row: "row kind... = source".
set(SHARED
  "metal highlights injections folds indents locals = cpp"
  "cuda injections folds indents locals = cpp"
  "dotenv highlights injections = bash"
  "zsh folds locals = bash"
  "glsl indents locals = objc"
  "ocaml_interface folds indents locals = ocaml"
  "tsx folds locals = typescript"
  "angular folds = html"
  "editorconfig folds = ini"
  "hyprlang folds = ini")

# Local edits of package texts that name nodes the row's grammar lacks: FIX_<row>_<kind> names
# the edits, FROM_/TO_ the text replaced and its replacement. Each edit leaves a comment beginning
# "; orvex:" in the text.
set(FIX_ocaml_interface_highlights 1)
set(FROM_ocaml_interface_highlights_1 "(directive) (shebang)]")
set(TO_ocaml_interface_highlights_1 "(directive)] ; orvex: the interface grammar has no shebang node")
set(FIX_po_highlights 1)
set(FROM_po_highlights_1 "[\n  \":\"\n  \",\"\n] @punctuation.special")
set(TO_po_highlights_1 "; orvex: the grammar has no \":\" or \",\" token")

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/languages.cpp registry_lines REGEX "^  {\"[a-z0-9_]+\", \"")
set(ids "")
foreach(line ${registry_lines})
  string(REGEX MATCH "^  {\"([a-z0-9_]+)\"" m "${line}")
  list(APPEND ids ${CMAKE_MATCH_1})
endforeach()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/languages.cpp ${CMAKE_SOURCE_DIR}/tools/grammars.tsv)
file(GLOB_RECURSE own_files CONFIGURE_DEPENDS ${own}/*.scm)

set(asm "")
set(decls "")
set(rows "")
set(seen "")
set(count 0)
foreach(id ${ids})
  set(refs "")
  foreach(kind ${kinds})
    set(source ${id})
    foreach(rule ${SHARED})
      string(REPLACE " = " ";" parts "${rule}")
      list(GET parts 0 left)
      list(GET parts 1 from)
      string(REPLACE " " ";" left "${left}")
      list(POP_FRONT left row)
      if(row STREQUAL id AND kind IN_LIST left)
        set(source ${from})
      endif()
    endforeach()
    if(id STREQUAL "dotenv" AND NOT source STREQUAL "bash")
      set(text "")
    else()
      query_text(text ${source} ${kind} 0)
    endif()
    if(DEFINED FIX_${id}_${kind})
      foreach(n RANGE 1 ${FIX_${id}_${kind}})
        string(FIND "${text}" "${FROM_${id}_${kind}_${n}}" at)
        if(at EQUAL -1)
          message(FATAL_ERROR "query edit ${n} of ${id} ${kind} no longer applies")
        endif()
        string(REPLACE "${FROM_${id}_${kind}_${n}}" "${TO_${id}_${kind}_${n}}" text "${text}")
      endforeach()
    endif()
    if(text STREQUAL "")
      list(APPEND refs "{}")
      continue()
    endif()
    string(SHA1 hash "${text}")
    string(SUBSTRING ${hash} 0 16 hash)
    if(NOT hash IN_LIST seen)
      list(APPEND seen ${hash})
      set(path ${out}/${hash}.scm)
      write_if_changed(${path} "${text}")
      string(APPEND asm "  .global orvex_query_${hash}\norvex_query_${hash}:\n  .incbin \"${path}\"\n  .global orvex_query_${hash}_end\norvex_query_${hash}_end:\n")
      string(APPEND decls "extern \"C\" const char orvex_query_${hash}[], orvex_query_${hash}_end[];\n")
      set_property(SOURCE ${out}/query_texts.S APPEND PROPERTY OBJECT_DEPENDS ${path})
      math(EXPR count "${count} + 1")
    endif()
    list(APPEND refs "{orvex_query_${hash}, size_t(orvex_query_${hash}_end - orvex_query_${hash})}")
  endforeach()
  list(JOIN refs ", " refs)
  string(APPEND rows "  {\"${id}\", {${refs}}},\n")
endforeach()

write_if_changed(${out}/query_texts.S
"  .section .rodata\n${asm}  .section .note.GNU-stack,\"\",@progbits\n")
write_if_changed(${out}/query_texts.cpp
"// Generated by src/syntax/embed_queries.cmake.
#include \"syntax/query_texts.h\"

${decls}
namespace syntax {
const Row_Query_Texts QUERY_TEXTS[] = {
${rows}};
const size_t QUERY_TEXT_ROWS = sizeof(QUERY_TEXTS) / sizeof(QUERY_TEXTS[0]);
const size_t QUERY_TEXT_COUNT = ${count};
}
")
set(ORVEX_QUERY_SOURCES ${out}/query_texts.S ${out}/query_texts.cpp)
