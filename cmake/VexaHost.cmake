# The host build's variants: VEXA_HOST_VARIANT picks the sanitizers every target is built with.
#   asan  AddressSanitizer and UndefinedBehaviorSanitizer; the first report ends the program. The
#         unit tests of the platform-free code, vexa-publish, the native verdict program and the
#         libFuzzer targets, all on one build of the layers' libraries: those are optimised (-O1)
#         for the fuzzers' executions per second and carry libFuzzer's coverage instrumentation,
#         which programs without libFuzzer never read (the sanitizer runtime answers its calls).
#   tsan  ThreadSanitizer: the unit tests of the code with threads (scripts/host_test.sh builds
#         transfer_tests: the worker pool, the buffer pool, the range fetches and the progress
#         arithmetic).
#   (empty) a plain native build of the unit tests.
# Each variant lives in a build folder of its own (scripts/host_build.sh).
set(VEXA_HOST_VARIANT "" CACHE STRING "Host build variant: asan, tsan or empty")
set_property(CACHE VEXA_HOST_VARIANT PROPERTY STRINGS "" asan tsan)

# Options of the layers' libraries alone (vexa_layer_library) and whether the fuzz targets are built.
set(VEXA_HOST_LIBRARY_OPTIONS)
set(VEXA_HOST_FUZZING OFF)

if(VEXA_HOST_VARIANT STREQUAL "")
  return()
endif()

# Frame pointers and line tables for readable reports. Tests and tools are built without
# optimisation, which compiles fastest; they run in moments.
add_compile_options(-O0 -gline-tables-only -fno-omit-frame-pointer)
if(VEXA_HOST_VARIANT STREQUAL "asan")
  # libstdc++'s own bounds checks of operator[] on strings, vectors and views, which a read that
  # stays inside the allocation would otherwise pass.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  set(_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  set(VEXA_HOST_LIBRARY_OPTIONS -O1 -fsanitize=fuzzer-no-link)
  set(VEXA_HOST_FUZZING ON)
elseif(VEXA_HOST_VARIANT STREQUAL "tsan")
  set(_sanitizers -fsanitize=thread)
else()
  message(FATAL_ERROR "VEXA_HOST_VARIANT must be asan, tsan or empty, not '${VEXA_HOST_VARIANT}'")
endif()
add_compile_options(${_sanitizers})
add_link_options(${_sanitizers})
