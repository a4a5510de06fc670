# Warnings, hardening and instrumentation shared by every target.
#
# -Werror is for our own scripts and CI (VANTORO_WERROR): a packager's plain
# Release build must not fail on a new compiler's new warning.

add_compile_options(-Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports false positives inside std::variant/std::optional moves,
  # most of all under the sanitizers; the sanitizer build finds real ones.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
if(VANTORO_WERROR)
  add_compile_options(-Werror)
endif()

# Hardening for every build: stack canaries, read-only relocations bound at start.
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro,-z,now)
# -z now binds only the objects we link; the system's C++ runtime is built
# for lazy binding, and its first call to each function would run the
# loader's resolver, which saves every vector register on the caller's
# stack (key bytes included, after key work). Programs carry their own copy,
# bound at start with the rest of the program.
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-static-libstdc++;-static-libgcc>")

set(vantoro_instrumented OFF)
if(VANTORO_SANITIZE OR VANTORO_FUZZ)
  set(vantoro_instrumented ON)
endif()
# FORTIFY needs optimisation and hides the buffer overruns the sanitizers are there to find.
if(NOT vantoro_instrumented AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
if(VANTORO_ASSERTIONS)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

if(vantoro_instrumented)
  # Without the null and alignment checks, which nearly doubled the compile
  # time: AddressSanitizer reports a null dereference itself, and the
  # decoders read their fields byte by byte.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment,null -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VANTORO_FUZZ)
  # Coverage feedback for all code, the library under test included; only the
  # fuzz targets link libFuzzer itself (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
