# Every program of the tree, probes and test tools included, is compiled with the same
# warnings. The test build stops at any of them, so that its output stays clean and a
# new warning is read by the one who brought it; a user's build goes on, since a newer
# compiler may warn about code this one finds fine.
option(QN_WERROR "Stop the build at a compiler warning" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(QN_WERROR)
  add_compile_options(-Werror)
endif()
# A switch over an enumeration that misses one of its values does not build, in any
# flavour: a kind added later is named at every place that must handle it
# (docs/architecture.md, "Adding a tool"). Such switches therefore have no default.
add_compile_options(-Werror=switch)
# Signals are declared and sent in one spelling, Q_SIGNALS, Q_SLOTS and Q_EMIT; the
# lower-case keywords do not compile, and names like `signals` stay free for other headers.
add_compile_definitions(QT_NO_KEYWORDS)

# LLVM's linker links the test build's programs, each carrying the folder libraries and
# their line tables, in a fraction of GNU ld's time. Where it is missing the build
# links with the compiler's own linker.
set(QN_LINKER "lld" CACHE STRING "Linker the compiler is told to use (-fuse-ld), empty for its default")
if(QN_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${QN_LINKER} QN_LINKER_WORKS)
  if(QN_LINKER_WORKS)
    add_link_options(-fuse-ld=${QN_LINKER})
  else()
    message(STATUS "Linker ${QN_LINKER} not found: linking with the compiler's default")
  endif()
endif()

# Checkouts of the tree share one compiler cache (scripts/build.sh), which finds an
# object made in another checkout only when nothing on the command line or in the
# preprocessed text names the checkout's own path. __FILE__, which GoogleTest's
# assertions print, is written relative to the checkout; the mapping itself is left out
# of the cache's reckoning by scripts/build.sh.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# Qt's test library hands every program that links it the program's source and build
# folders (for QFINDTESTDATA and QTEST_MAIN, which no test here uses): two paths of the
# checkout on every test file's command line. They are dropped.
if(TARGET Qt6::Test)
  get_target_property(qn_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER qn_test_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS ${qn_test_defs})
endif()

# Shared settings of every Quillnest target.
add_library(qn_common INTERFACE)
target_include_directories(qn_common INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
target_compile_definitions(qn_common INTERFACE QT_USE_QSTRINGBUILDER)
target_link_libraries(qn_common INTERFACE Qt6::Core Qt6::Gui Qt6::Widgets)

# Files are built six to a unit: each unit parses Qt's and GoogleTest's headers once
# instead of six times, a third less compiler time on a two-core machine. A file whose
# names or macros would clash with its neighbours is marked SKIP_UNITY_BUILD_INCLUSION.
# Test programs take twelve: their files are small beside the headers each unit parses
# (GoogleTest, Google Mock, Qt's widgets and test library), and only tests rebuild them.
option(QN_UNITY "Build six files to a compiler run" ON)
function(qn_unity target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH 6)
  endif()
  if(QN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${U_BATCH})
  endif()
endfunction()

# qn_add_library(<name> <sources...>): one static library per subsystem folder.
# Folders use only folders below them (docs/architecture.md), so each links what it
# uses and the libraries link one way.
function(qn_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC qn_common)
  qn_unity(${name})
endfunction()

# qn_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
function(qn_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/gtest_qt_main.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} qn_test_support GTest::gtest GTest::gmock Qt6::Test)
  qn_unity(${name} BATCH 12)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "XDG_RUNTIME_DIR=${PROJECT_BINARY_DIR}/xdg-runtime"
    LABELS unit)
endfunction()

# qn_folder_library(<name> [LIBS <targets...>]): the static library of a subsystem
# folder, made of every .cpp/.h in it (new files join at the next build). A sub-folder
# with a CMakeLists.txt of its own is a library of its own and stays out.
function(qn_folder_library name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(sub ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${sub}/")
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    qn_add_library(${name} ${sources})
    # Moc runs again when a header joins the folder: its own dependency list only
    # knows the headers it has already seen.
    set(headers ${sources})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    set_property(TARGET ${name} PROPERTY AUTOGEN_TARGET_DEPENDS ${headers})
    if(F_LIBS)
      target_link_libraries(${name} PUBLIC ${F_LIBS})
    endif()
  else()
    # A folder that holds only headers so far.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE qn_common ${F_LIBS})
  endif()
endfunction()
