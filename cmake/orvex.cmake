# Helpers shared by every package, test and benchmark.

# lld links a test program in about a third of the time of the default linker, and CI links a few
# hundred of them; tools/bootstrap installs it, and a machine without it links with the default.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVEX_HAVE_LLD)
if(ORVEX_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Warnings and sanitizers for Orvex's own code (third-party targets set their own flags).
add_library(orvex_flags INTERFACE)
target_compile_options(orvex_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>)
target_include_directories(orvex_flags INTERFACE ${CMAKE_SOURCE_DIR}/src)
# Orvex's own code compiles without a warning, so a warning fails the build (GCC, the compiler the
# build and CI use; another compiler warns about other things, and a developer may switch it off).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(ORVEX_WERROR_DEFAULT ON)
else()
  set(ORVEX_WERROR_DEFAULT OFF)
endif()
option(ORVEX_WERROR "Warnings in Orvex's own code are errors" ${ORVEX_WERROR_DEFAULT})
if(ORVEX_WERROR)
  target_compile_options(orvex_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()
# GCC 12 reports out-of-bounds copies and overlaps in its own std::string code inlined into ours
# (operator+ on a temporary, a literal assigned) that cannot happen: known false positives of that
# release, so those three are off there by name.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(orvex_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-stringop-overflow -Wno-restrict>)
endif()

if(ORVEX_SANITIZE STREQUAL "address")
  set(ORVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(ORVEX_SANITIZE STREQUAL "thread")
  set(ORVEX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ORVEX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVEX_SANITIZE must be empty, 'address' or 'thread'")
endif()
# Debug information of line tables and function names only (-g1) in an optimised build: every
# crash report, sanitizer report and debugger backtrace still names function, file and line, a file
# compiles about a quarter faster, and a test program takes a fifth of the disk (each carries the
# libraries it tests, and CI links over a hundred). CI builds so; a developer who wants local
# variables in a debugger leaves it off.
option(ORVEX_LINE_TABLES "Optimised builds carry line tables only (-g1), not full debug information" OFF)
if(ORVEX_LINE_TABLES)
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
endif()
if(ORVEX_SANITIZER_FLAGS)
  # -O1 with line tables only (-g1): under ASan + UBSan a file compiles about three times faster
  # than at -O2 -g, and every report still names file and line.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  target_compile_options(orvex_flags INTERFACE ${ORVEX_SANITIZER_FLAGS})
  target_link_options(orvex_flags INTERFACE ${ORVEX_SANITIZER_FLAGS})
endif()

# Test code itself (the expanded test macros are most of what CI compiles) needs neither -O2 nor full
# debug information: -Og -g1 compiles it in less than half the time (a tenth less than -O1 over
# all test programs, a quarter on the largest, with code about as fast), and in sanitizer builds -O0
# halves it again (instrumented code is what the
# optimiser works hardest on); the code under test keeps its flags.
if(ORVEX_SANITIZER_FLAGS)
  set(ORVEX_TEST_CODE_FLAGS -O0 -g1)
else()
  set(ORVEX_TEST_CODE_FLAGS -Og -g1)
endif()

# Nearly every test program is one translation unit, and GoogleTest with the standard headers most
# test files include is a quarter to two fifths of its compile: the test programs of a build share one
# precompiled header of them (included before each file's own code; GCC takes it only where the
# flags that matter to it agree, and parses the headers as usual otherwise, so -pthread, which
# defines _REENTRANT, is given to all of them). ccache caches such compiles only when told that
# the header's macros and times may be trusted.
option(ORVEX_TEST_PCH "Test programs share a precompiled header of GoogleTest and standard headers" ON)
if(ORVEX_TEST_PCH)
  set(ORVEX_TEST_PCH_SOURCE ${CMAKE_BINARY_DIR}/test_pch.cpp)
  if(NOT EXISTS ${ORVEX_TEST_PCH_SOURCE})
    file(WRITE ${ORVEX_TEST_PCH_SOURCE} "")
  endif()
  set(ORVEX_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdint>
      <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <random>
      <set> <sstream> <string> <string_view> <thread> <vector> <orvex_test_path.h>)
  # Not include_file_mtime: that check is what keeps a header changed while a file compiles (a
  # checkout moving under a build) from storing a precompiled header of the old text under the new
  # text's hash, which later builds then took and failed on with redefinitions.
  orvex_ccache_launcher(${CMAKE_SOURCE_DIR} ORVEX_TEST_PCH_LAUNCHER
    CCACHE_SLOPPINESS=pch_defines,time_macros)
  # A header is made again from its text, never from the one an earlier build left (tools/fresh-pch).
  if(ORVEX_TEST_PCH_LAUNCHER)
    list(PREPEND ORVEX_TEST_PCH_LAUNCHER ${CMAKE_SOURCE_DIR}/tools/fresh-pch)
  endif()
endif()
# orvex_shared_pch(TARGET PCH HEADERS header... LIBS target... [OPTIONS option...])
# TARGET compiles with the precompiled header PCH, made once (by the first caller) of HEADERS with
# the usage requirements of LIBS and with OPTIONS; TARGET gets the same options and libraries.
# -pthread defines _REENTRANT, which GCC requires alike where a header is made and used.
function(orvex_shared_pch target pch)
  cmake_parse_arguments(H "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  if(NOT ORVEX_TEST_PCH)
    return()
  endif()
  if(NOT TARGET ${pch})
    add_library(${pch} OBJECT ${ORVEX_TEST_PCH_SOURCE})
    target_link_libraries(${pch} PRIVATE ${H_LIBS})
    target_compile_options(${pch} PRIVATE ${H_OPTIONS} -pthread)
    target_precompile_headers(${pch} PRIVATE ${H_HEADERS})
    # orvex_test_path.h by a name in a folder of its own, so that the header's text holds no path
    # of the checkout.
    target_include_directories(${pch} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/paths)
    if(ORVEX_TEST_PCH_LAUNCHER)
      set_target_properties(${pch} PROPERTIES CXX_COMPILER_LAUNCHER "${ORVEX_TEST_PCH_LAUNCHER}")
    endif()
  endif()
  # The header's libraries' definitions, as it was made with them (GoogleTest's also for a
  # screenshot program).
  target_link_libraries(${target} PRIVATE ${H_LIBS})
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM ${pch})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/paths)
  # The compiler cache, told to trust the header (the benchmarks' compile check sets its own).
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(ORVEX_TEST_PCH_LAUNCHER AND NOT "${launcher}" MATCHES "syntax-check")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${ORVEX_TEST_PCH_LAUNCHER}")
  endif()
endfunction()
function(orvex_use_test_pch target)
  orvex_shared_pch(${target} orvex_test_pch HEADERS ${ORVEX_TEST_PCH_HEADERS}
    LIBS orvex_flags GTest::gtest OPTIONS ${ORVEX_TEST_CODE_FLAGS})
endfunction()

# The application's window, workspace and commands headers pull in most of the project's headers
# and Dear ImGui: about two thirds of an app test file's compile (8.1 s of which 5.6 were the
# headers, measured on one of them). The test and screenshot programs that link the application
# share one precompiled header of them on top of the test header's own (orvex_use_app_test_pch),
# and the application's own files one of their own (ORVEX_APP_PCH_HEADERS, in src/app).
set(ORVEX_APP_PCH_HEADERS [["app/shell/window.h"]] [["app/commands/commands.h"]] [["app/documents/open.h"]]
    [["app/workspace/workspace.h"]] [["platform/window.h"]] [["platform/dialogs.h"]] [["platform/clock.h"]]
    [["text/buffer.h"]] [["text/piece_tree.h"]] [["ui/widgets.h"]] [["icons/icons.h"]] <imgui.h> <fmt/format.h>)
function(orvex_use_app_test_pch target)
  orvex_shared_pch(${target} orvex_app_test_pch HEADERS ${ORVEX_TEST_PCH_HEADERS} ${ORVEX_APP_PCH_HEADERS}
    LIBS orvex_flags GTest::gtest orvex_app OPTIONS ${ORVEX_TEST_CODE_FLAGS})
endfunction()

# Files compiled as one translation unit in a package or a test program of several (see
# orvex_package and orvex_test): most of a file's compile time is parsing the headers it includes.
option(ORVEX_UNITY "Compile a package's files, and a test program's, in batches" ON)
set(ORVEX_BATCH 8 CACHE STRING "Files per translation unit in a batched package or test program")

# orvex_package(NAME SOURCES file... [DEPENDS target...])
# One static library per package: target orvex_NAME, headers included as "NAME/file.h".
function(orvex_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(orvex_${name} STATIC ${P_SOURCES})
  set_target_properties(orvex_${name} PROPERTIES UNITY_BUILD ${ORVEX_UNITY} UNITY_BUILD_BATCH_SIZE ${ORVEX_BATCH})
  target_link_libraries(orvex_${name} PUBLIC orvex_flags ${P_DEPENDS})
endfunction()

set(ORVEX_GL_DRIVER_LIBS "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0")
set(ORVEX_TSAN_ENV "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/tsan.supp:halt_on_error=0")
set(ORVEX_RUN_XVFB ${CMAKE_SOURCE_DIR}/tools/run-xvfb)
set(ORVEX_RUN_DBUS ${CMAKE_SOURCE_DIR}/tools/run-dbus)
set(ORVEX_RUN_WATCHED ${CMAKE_SOURCE_DIR}/tools/run-watched)

# orvex_batches(TARGET file...)
# Compiles a test program's files in batches of ORVEX_BATCH, each batch one translation unit, as
# CMake's unity build does, but naming its files relative to the batch (CMake names them by their
# whole path), so that a batch reads the same in every checkout and the compiler cache serves it to
# a fresh clone.
function(orvex_batches target)
  set(batch "")
  set(count 0)
  set(index 0)
  set(sources ${ARGN} "")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/batches)
  foreach(source IN LISTS sources)
    if(NOT source STREQUAL "")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT path MATCHES "\\.(cpp|cc|cxx)$")
        target_sources(${target} PRIVATE ${path})
        continue()
      endif()
      file(RELATIVE_PATH relative ${folder} ${path})
      string(APPEND batch "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER 0 AND (count EQUAL ORVEX_BATCH OR source STREQUAL ""))
      file(CONFIGURE OUTPUT ${folder}/batch_${index}.cpp CONTENT "${batch}")
      target_sources(${target} PRIVATE ${folder}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
endfunction()

# orvex_test(NAME SOURCES file... [LIBS target...] [XVFB] [DBUS] [SERIAL] [SINGLE_THREADED] [PARSER]
#            [TIMEOUT s] [COST s])
# A GoogleTest executable. Plain tests are discovered one ctest entry per case; tests that need a
# display (XVFB) or a session bus with an unlocked keyring (DBUS) run as one entry inside that
# environment. SERIAL keeps the entry from running beside others (timing-sensitive or heavy).
# COST, a rough run time in seconds, makes ctest start the entries before cheaper ones, so that a
# long one does not begin last and leave the other cores idle at the end of a run (a fresh clone
# has no timings of earlier runs to go by); a program run as one entry (XVFB, DBUS, and every
# program of a sanitizer build) counts as 30 unless it says otherwise.
# Each sanitizer build runs the programs its sanitizer is for, and registers only those with ctest:
# ThreadSanitizer the "threaded" ones (every program unless SINGLE_THREADED says that the code it
# tests never runs on more than one thread; target threaded_tests), AddressSanitizer the "parser"
# ones (PARSER: the code it tests reads bytes it did not make itself, such as files, other
# programs' output, protocol messages, patterns and queries typed by the user; target
# parser_tests). The others are still defined there, left out of the build's default target, so
# that one of them can be built and run by hand. The release build runs every program; its
# entries carry the label "threaded", "parser" or "threaded,parser" (`ctest -L parser` matches by
# regular expression).
function(orvex_test name)
  cmake_parse_arguments(T "XVFB;DBUS;SERIAL;SINGLE_THREADED;PARSER" "TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
  list(LENGTH T_SOURCES source_count)
  if(source_count GREATER 1 AND ORVEX_UNITY)
    set(T_BATCHED ${T_SOURCES})
    set(T_SOURCES "")
  endif()
  add_executable(${name} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY ORVEX_TESTS ${name})
  set(labels "")
  if(NOT T_SINGLE_THREADED)
    set_property(GLOBAL APPEND PROPERTY ORVEX_THREADED_TESTS ${name})
    list(APPEND labels threaded)
  endif()
  if(T_PARSER)
    set_property(GLOBAL APPEND PROPERTY ORVEX_PARSER_TESTS ${name})
    list(APPEND labels parser)
  endif()
  # One label of both words, since the properties of discovered tests cannot carry a list.
  string(JOIN "," label ${labels})
  target_link_libraries(${name} PRIVATE orvex_flags GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  target_compile_options(${name} PRIVATE ${ORVEX_TEST_CODE_FLAGS})
  if(orvex_app IN_LIST T_LIBS)
    orvex_use_app_test_pch(${name})
  else()
    orvex_use_test_pch(${name})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Most of a test file's compile time is parsing GoogleTest and the headers under test: a program
  # of several files compiles them in batches, each batch one translation unit (so names a test file
  # keeps to itself must differ from the other files' of its program).
  list(LENGTH T_SOURCES source_count)
  if(T_BATCHED)
    orvex_batches(${name} ${T_BATCHED})
  endif()
  target_compile_definitions(${name} PRIVATE ORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             ORVEX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if((ORVEX_SANITIZE STREQUAL "address" AND NOT T_PARSER) OR (ORVEX_SANITIZE STREQUAL "thread" AND T_SINGLE_THREADED))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  # A TIMEOUT given is the release build's limit for one of its entries (a case, or the whole
  # program where it runs as one entry). Sanitizer builds run several times slower, and far slower
  # again on a loaded machine, and run each program's cases one after another (see below): a
  # program there gets at least an hour, whatever its release entries get.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
    if(T_XVFB)
      # A window-test program runs its cases one after another, each waiting for real input.
      set(T_TIMEOUT 1800)
    endif()
  endif()
  if(ORVEX_SANITIZE AND T_TIMEOUT LESS 3600)
    set(T_TIMEOUT 3600)
  endif()
  if(NOT T_COST AND (T_XVFB OR T_DBUS OR ORVEX_SANITIZE))
    set(T_COST 30)
  endif()
  # An entry that runs a whole program (its cases one after another) gives one case a third of
  # the entry's time, at least five minutes: a case past it hangs, and tools/run-watched writes the
  # stacks of the program's threads and ends it, rather than the entry's time-out much later.
  math(EXPR case_limit "${T_TIMEOUT} / 3")
  if(case_limit LESS 300)
    set(case_limit 300)
  endif()
  set(watched ${ORVEX_RUN_WATCHED} ${case_limit})
  set(wrapper "")
  if(T_DBUS)
    list(APPEND wrapper ${ORVEX_RUN_DBUS})
  endif()
  if(T_XVFB)
    list(APPEND wrapper ${ORVEX_RUN_XVFB})
  endif()
  if(wrapper)
    add_test(NAME ${name} COMMAND ${wrapper} ${watched} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_COST})
    if(T_XVFB AND ORVEX_SANITIZE STREQUAL "address")
      # The Mesa driver is unloaded at exit, which hides who allocated what it never frees;
      # keeping it loaded lets tools/lsan.supp name the driver's own leaks.
      set_tests_properties(${name} PROPERTIES ENVIRONMENT
        "ORVEX_TEST_PRELOAD=${ORVEX_GL_DRIVER_LIBS};ASAN_OPTIONS=verify_asan_link_order=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan.supp:print_suppressions=0")
    endif()
    if(T_SERIAL)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(labels)
      set_tests_properties(${name} PROPERTIES LABELS ${label})
    endif()
    if(ORVEX_SANITIZE STREQUAL "thread")
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ORVEX_TSAN_ENV}")
    endif()
  else()
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_COST)
      list(APPEND props COST ${T_COST})
    endif()
    if(ORVEX_SANITIZE STREQUAL "thread")
      list(APPEND props ENVIRONMENT "${ORVEX_TSAN_ENV}")
    elseif(ORVEX_SANITIZE STREQUAL "address")
      # Libraries such as fontconfig keep caches for the process's life: tools/lsan.supp names them.
      list(APPEND props ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan.supp:print_suppressions=0")
    endif()
    if(T_SERIAL)
      list(APPEND props RUN_SERIAL TRUE)
    endif()
    if(labels)
      list(APPEND props LABELS ${label})
    endif()
    if(ORVEX_SANITIZE)
      # Sanitizer builds run a program's cases in one process: starting an instrumented program
      # and its leak check at exit cost about 0.4 s, more than most cases take, and the release
      # build still runs every case in a process of its own.
      add_test(NAME ${name} COMMAND ${watched} $<TARGET_FILE:${name}>)
      set_tests_properties(${name} PROPERTIES ${props})
    else()
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    endif()
  endif()
endfunction()

# The benchmarks, like the tests, share a precompiled header: Google Benchmark's and the standard
# headers, and the application's (ORVEX_APP_PCH_HEADERS) for those that link it. Their compile check
# is mostly parsing headers: the application's took a benchmark file about 20 s of a two-core
# machine's time without it.
set(ORVEX_BENCH_PCH_HEADERS <benchmark/benchmark.h> <algorithm> <chrono> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <string> <thread> <vector> <unistd.h> <orvex_test_path.h>)
function(orvex_use_bench_pch target)
  if(orvex_app IN_LIST ARGN)
    orvex_shared_pch(${target} orvex_app_bench_pch HEADERS ${ORVEX_BENCH_PCH_HEADERS} ${ORVEX_APP_PCH_HEADERS}
      LIBS orvex_flags benchmark::benchmark orvex_app)
  else()
    orvex_shared_pch(${target} orvex_bench_pch HEADERS ${ORVEX_BENCH_PCH_HEADERS} LIBS orvex_flags benchmark::benchmark)
  endif()
endfunction()

# orvex_bench(NAME SOURCES file... [LIBS target...])
# With ORVEX_BENCH_CHECK (CI) a benchmark is only checked to compile: its files go through the
# compiler's checks without code being made (-fsyntax-only, about a third of a build's time;
# tools/syntax-check leaves an empty object for the build to see it done) and nothing is linked;
# CI runs no benchmark.
option(ORVEX_BENCH_CHECK "Only check that the benchmarks compile, building none of them" OFF)
function(orvex_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(ORVEX_BENCH_CHECK)
    add_library(${name} OBJECT ${B_SOURCES})
    target_compile_options(${name} PRIVATE -fsyntax-only)
    # Through the compiler cache, told to trust the precompiled header as the tests' compiles are:
    # a check it has seen passes without compiling again (it keeps the compiler's warnings).
    set(launcher ${CMAKE_SOURCE_DIR}/tools/syntax-check)
    if(ORVEX_TEST_PCH_LAUNCHER)
      list(APPEND launcher ${ORVEX_TEST_PCH_LAUNCHER})
    elseif(ORVEX_CCACHE_LAUNCHER)
      list(APPEND launcher ${ORVEX_CCACHE_LAUNCHER})
    endif()
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
  else()
    add_executable(${name} ${B_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE orvex_flags benchmark::benchmark ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  orvex_use_bench_pch(${name} ${B_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORVEX_BENCHMARKS ${name})
endfunction()

# The definitions of TARGET whose values are paths of this checkout (of the source tree or the
# build folder, or a program's file) become lookups, orvex_test_path("NAME"), answered by a file
# generated for the target (tests/support/paths/orvex_test_path.h), so that its other files compile
# alike in every checkout and a fresh clone's build is served by the compiler cache of another's.
function(orvex_relocate_paths target)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  if(NOT definitions)
    return()
  endif()
  set(kept "")
  set(rows "")
  foreach(d ${definitions})
    if(d MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
      set(name ${CMAKE_MATCH_1})
      set(value ${CMAKE_MATCH_2})
      string(FIND "${value}" "${CMAKE_SOURCE_DIR}" in_source)
      string(FIND "${value}" "${CMAKE_BINARY_DIR}" in_build)
      string(FIND "${value}" "$<TARGET_FILE" a_program)
      if(NOT in_source EQUAL -1 OR NOT in_build EQUAL -1 OR NOT a_program EQUAL -1)
        list(APPEND kept "${name}=orvex_test_path(\"${name}\")")
        string(APPEND rows "    {\"${name}\", \"${value}\"},\n")
        continue()
      endif()
    endif()
    list(APPEND kept "${d}")
  endforeach()
  if(rows STREQUAL "")
    return()
  endif()
  set_target_properties(${target} PROPERTIES COMPILE_DEFINITIONS "${kept}")
  # C, and without the test programs' precompiled header: the file differs in every checkout, so
  # the compiler cache never serves it to a fresh clone, and loading the header took each of these
  # files about a second where compiling it as C takes a few hundredths.
  set(file ${CMAKE_BINARY_DIR}/test_paths/${target}.c)
  file(GENERATE OUTPUT ${file} CONTENT "// Written by the build: the paths ${target} was built with.
#include <string.h>
const char *orvex_test_path(const char *name) {
  static const struct {
    const char *name, *value;
  } paths[] = {
${rows}  };
  for (size_t i = 0; i < sizeof(paths) / sizeof(paths[0]); i++)
    if (strcmp(paths[i].name, name) == 0)
      return paths[i].value;
  return \"\";
}
")
  set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES GENERATED TRUE
                              SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${file})
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(NOT reused)
    target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/paths/orvex_test_path.h)
  endif()
endfunction()
