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
# reaches upwards therefore does not build. PORTABLE sources include no <windows.h>; WINDOWS
# sources hold the platform calls.
function(vexa_layer_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LAYER" "PORTABLE;WINDOWS;LINKS")
  add_library(${name} STATIC ${arg_PORTABLE} ${arg_WINDOWS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
  if(arg_LAYER)
    target_compile_definitions(${name} PUBLIC VEXA_LAYER_${arg_LAYER})
  endif()
  vexa_set_warnings(${name})
endfunction()
