# A flavour built with a sanitizer (scripts/sanitize.sh builds and runs it):
#   address  AddressSanitizer with LeakSanitizer and UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
# Every program and module of the tree carries the same instrumentation; the system's
# libraries do not, so what they do is only seen where it reaches ours. QN_SANITIZE in
# the environment chooses it for a new build folder (scripts/build.sh passes no more
# than its flavour).
set(QN_SANITIZE "$ENV{QN_SANITIZE}" CACHE STRING "Sanitizer to build with: address, thread or none")
set_property(CACHE QN_SANITIZE PROPERTY STRINGS "" address thread)
if(DEFINED ENV{QN_SANITIZE} AND NOT "$ENV{QN_SANITIZE}" STREQUAL "${QN_SANITIZE}")
  message(FATAL_ERROR "This build folder is built with QN_SANITIZE='${QN_SANITIZE}', "
    "not '$ENV{QN_SANITIZE}': use a folder of its own for each sanitizer")
endif()
if(QN_SANITIZE STREQUAL "address")
  set(qn_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer)
elseif(QN_SANITIZE STREQUAL "thread")
  set(qn_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT QN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QN_SANITIZE is address, thread or empty, not '${QN_SANITIZE}'")
endif()
if(qn_sanitize_flags)
  add_compile_options(${qn_sanitize_flags})
  add_link_options(${qn_sanitize_flags})
  # The checks GCC inserts hide from its flow analysis that a value was set: it warns
  # of uninitialised use where the plain build proves there is none.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
if(QN_SANITIZE)
  # Benchmarks measure speed, which instrumented code does not tell.
  set(QN_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
endif()
