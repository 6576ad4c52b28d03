# Small helpers shared by the project's CMake files.

function(vexa_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  endif()
endfunction()

# Every file of the project sees <windows.h> configured the same way, so that
# macros such as ReplaceFile rename the same names everywhere.
macro(vexa_common_definitions)
  add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endmacro()

# Statically linked with MinGW, so that no DLL is needed beside the executable.
function(vexa_static_link target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

# A wWinMain or wmain entry, statically linked.
function(vexa_windows_entry target)
  vexa_static_link(${target})
  if(MINGW)
    target_link_options(${target} PRIVATE -municode)
  endif()
endfunction()

# One layer of the launcher: a static library that links only the layers below it. Its headers
# include <folder>/layer.h, which fails to compile unless VEXA_LAYER_<LAYER> is defined, and
# only this library and the libraries that link it get that definition: an include that
# reaches upwards therefore does not build.
#   PORTABLE  sources that need nothing of the platform, neither directly nor through a wrapper
#             of ours: the host build compiles these alone. A header-only part (name.h) may be
#             listed too, so that its test is a portable one (tests/CMakeLists.txt).
#   WINDOWS   the platform calls (*_win.cpp) and the code that stands on them.
#   HOST      the host's side of a platform wrapper, compiled by the host build only.
#   LINKS     the layers below (vexa_*) and, for Windows, system libraries.
# In the host build a layer without portable sources is an interface library that still
# carries its links and its layer definition.
function(vexa_layer_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LAYER" "PORTABLE;WINDOWS;HOST;LINKS")
  set(links ${arg_LINKS})
  if(VEXA_HOST_BUILD)
    list(FILTER links INCLUDE REGEX "^vexa_")
    set(sources ${arg_PORTABLE} ${arg_HOST})
  else()
    set(sources ${arg_PORTABLE} ${arg_WINDOWS})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    vexa_set_warnings(${name})
    if(VEXA_HOST_BUILD AND VEXA_HOST_LIBRARY_OPTIONS)
      target_compile_options(${name} PRIVATE ${VEXA_HOST_LIBRARY_OPTIONS})
    endif()
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  # The host build picks the layer's portable tests by these names (tests/CMakeLists.txt).
  set_target_properties(${name} PROPERTIES VEXA_PORTABLE_SOURCES "${arg_PORTABLE}")
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${links})
  if(arg_LAYER)
    target_compile_definitions(${name} ${scope} VEXA_LAYER_${arg_LAYER})
  endif()
endfunction()

# VEXA_RELEASE_KEYS is empty, or one or two P-256 public keys separated by ";", each the base64
# text of its DER SubjectPublicKeyInfo: the body of the PEM file `openssl ec -pubout` writes,
# without its line breaks. That text is always 124 characters: a fixed 36-character start (the
# algorithm and curve), the point, and "==". A launcher is never built with a key it cannot read.
function(vexa_check_release_keys keys)
  if("${keys}" STREQUAL "")
    return()
  endif()
  set(how "VEXA_RELEASE_KEYS must be one or two P-256 public keys separated by \";\", each the body of the PEM file that `openssl ec -pubout` writes, without its line breaks")
  list(LENGTH keys count)
  if(count GREATER 2)
    message(FATAL_ERROR "${how}: found ${count} parts.")
  endif()
  foreach(key IN LISTS keys)
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 124 OR NOT key MATCHES "^MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE[A-Za-z0-9+/]+[AQgw]==$")
      message(FATAL_ERROR "${how}: \"${key}\" is not such a key.")
    endif()
  endforeach()
endfunction()
