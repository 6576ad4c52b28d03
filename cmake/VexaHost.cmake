# The host build's variants: VEXA_HOST_VARIANT picks the sanitizers every target is built with.
#   asan  AddressSanitizer and UndefinedBehaviorSanitizer; the first report ends the program.
#         The unit tests of the platform-free code and the native verdict program.
#   tsan  ThreadSanitizer: the same unit tests (the worker pool, the buffer pool and the progress
#         arithmetic are the ones with threads).
#   fuzz  libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer: the fuzz targets.
#   (empty) a plain native build of the unit tests.
# Each variant lives in a build folder of its own (scripts/host_build.sh).
set(VEXA_HOST_VARIANT "" CACHE STRING "Host build variant: asan, tsan, fuzz or empty")
set_property(CACHE VEXA_HOST_VARIANT PROPERTY STRINGS "" asan tsan fuzz)

if(VEXA_HOST_VARIANT STREQUAL "")
  return()
endif()

# Frame pointers and line tables for readable reports. The fuzz targets are optimised (-O1)
# for executions per second; the unit tests, which run in moments, are built twice as fast
# without optimisation.
if(VEXA_HOST_VARIANT STREQUAL "fuzz")
  add_compile_options(-O1)
else()
  add_compile_options(-O0)
endif()
add_compile_options(-gline-tables-only -fno-omit-frame-pointer)
if(VEXA_HOST_VARIANT STREQUAL "asan" OR VEXA_HOST_VARIANT STREQUAL "fuzz")
  # libstdc++'s own bounds checks of operator[] on strings, vectors and views, which a read that
  # stays inside the allocation would otherwise pass.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  set(_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  if(VEXA_HOST_VARIANT STREQUAL "fuzz")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
elseif(VEXA_HOST_VARIANT STREQUAL "tsan")
  set(_sanitizers -fsanitize=thread)
else()
  message(FATAL_ERROR "VEXA_HOST_VARIANT must be asan, tsan, fuzz or empty, not '${VEXA_HOST_VARIANT}'")
endif()
add_compile_options(${_sanitizers})
add_link_options(${_sanitizers})
