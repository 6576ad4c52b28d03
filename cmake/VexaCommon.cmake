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
