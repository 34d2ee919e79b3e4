# MIRABEL_SANITIZE=address builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding ends the program with an error);
# MIRABEL_SANITIZE=thread builds with ThreadSanitizer. Use a build folder of
# its own for each: the libraries of a sanitized build cannot be mixed with
# plain ones. The suppressions and options the tests run with are set by
# scripts/sanitize.sh.
set(MIRABEL_SANITIZE "" CACHE STRING "Sanitizers: empty, address (with undefined) or thread")
set_property(CACHE MIRABEL_SANITIZE PROPERTY STRINGS "" address thread)

if(MIRABEL_BUILD_FUZZ)
  # Every library the fuzz targets link is instrumented for libFuzzer too.
  set(_mirabel_sanitize_flags -fsanitize=fuzzer-no-link,address,undefined
                              -fno-sanitize-recover=undefined)
elseif(MIRABEL_SANITIZE STREQUAL "address")
  set(_mirabel_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(MIRABEL_SANITIZE STREQUAL "thread")
  set(_mirabel_sanitize_flags -fsanitize=thread)
elseif(NOT MIRABEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MIRABEL_SANITIZE must be empty, address or thread, not ${MIRABEL_SANITIZE}")
endif()

if(_mirabel_sanitize_flags)
  add_compile_options(${_mirabel_sanitize_flags} -fno-omit-frame-pointer)
  add_link_options(${_mirabel_sanitize_flags})
endif()
