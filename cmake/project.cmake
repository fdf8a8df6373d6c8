# Helpers shared by every folder's CMakeLists.txt.

# neurakit_internals(<name>)
# The target <name>_internals, which defines NEURAKIT_<NAME>_INTERNALS: a library's internal
# headers stop the build without it, so only the library itself, its programs and its tests,
# which link the target, can include them.
function(neurakit_internals name)
  string(TOUPPER "${name}" upper)
  string(MAKE_C_IDENTIFIER "${upper}" upper)
  add_library(${name}_internals INTERFACE)
  target_compile_definitions(${name}_internals INTERFACE NEURAKIT_${upper}_INTERNALS)
endfunction()

# neurakit_library(<name> [SOURCES <files...>] [DEPS <libs...>])
# Builds the static library <name> from the SOURCES listed (paths relative to the current folder),
# with its internal headers open to it (<name>_internals); a folder without sources becomes a
# header-only library.
function(neurakit_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(sources)
    add_library(${name} STATIC ${sources})
    neurakit_internals(${name})
    target_link_libraries(${name} PRIVATE ${name}_internals)
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  if(ARG_DEPS)
    target_link_libraries(${name} ${scope} ${ARG_DEPS})
  endif()
endfunction()

# neurakit_test(<name> SOURCES <files...> DEPS <libs...>)
# One GoogleTest program from the SOURCES listed, registered with CTest as one entry per test
# suite, <name>.<suite>, which CTest runs side by side and times one by one. The entries are
# read from the program after every build of it (cmake/neurakit_test_entries.cmake), so a test
# added to a source is an entry of the next build; each runs in a working directory of its own,
# limited to 1200 s (four times the 5 minutes an entry may take on a quiet core: room for a
# loaded machine); the label <name> selects a program's entries (ctest -L).
function(neurakit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(NOT sources)
    message(FATAL_ERROR "neurakit_test(${name}): no SOURCES listed")
  endif()
  add_executable(${name} ${sources})
  # Every test program starts with the stopping signals at their default action, however the
  # suite was started (tests/support/DefaultSignals.cpp).
  if(NOT TARGET neurakit_test_signals)
    add_library(neurakit_test_signals OBJECT ${CMAKE_SOURCE_DIR}/tests/support/DefaultSignals.cpp)
  endif()
  # safefiles removes the tests' scratch folders (tests/support/ScratchDir.h).
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} safefiles neurakit_test_signals GTest::gtest
                        GTest::gtest_main GTest::gmock)
  if(NEURAKIT_SANITIZE)
    # Test sources are compiled without optimisation: the sanitizers check them just the same,
    # the code under test keeps -O1, and the large test functions compile three times faster.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  target_compile_definitions(${name} PRIVATE
    NEURAKIT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    NEURAKIT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # One entry per suite rather than per test: a sanitizer process takes 0.2 to 0.5 s to
  # start, which a run of each of the about 2,300 tests apart would pay every time.
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${name}_entries.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D NAME=${name}
            -D OUTPUT=${entries} -D WORK=${CMAKE_CURRENT_BINARY_DIR}/${name}_entries
            -D TIMEOUT=1200
            -P ${CMAKE_SOURCE_DIR}/cmake/neurakit_test_entries.cmake
    BYPRODUCTS ${entries}
    VERBATIM)
  # Before the program is built CTest shows one entry that fails, saying so.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [==[${entries}]==])\n"
    "  include([==[${entries}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# neurakit_failing_allocations(<test>)
# Gives the test program allocations that fail on its say (tests/support/FailingAllocations.h):
# operator new, and the malloc, calloc, realloc, fdopen, opendir and fdopendir calls of its own
# objects and static libraries, which the linker sends to tests/support/FailingMallocs.cpp.
function(neurakit_failing_allocations name)
  target_sources(${name} PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support/FailingAllocations.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/FailingMallocs.cpp)
  foreach(call malloc calloc realloc fdopen opendir fdopendir)
    target_link_options(${name} PRIVATE -Wl,--wrap=${call})
  endforeach()
endfunction()

# neurakit_internal_header_refused(<library> <header>)
# The test <library>_internal_header_refused: a program outside the library, linked with it, that
# includes its internal <header> (a path from the source root) must stop building with the
# header's guard message. The tests build in the shared build tree one at a time.
function(neurakit_internal_header_refused library header)
  set(target ${library}_internal_header_refused)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n\nint main()\n{\n    return 0;\n}\n")
  add_executable(${target} EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${target} PRIVATE ${library})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${target} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
  set_tests_properties(${target} PROPERTIES
    PASS_REGULAR_EXPRESSION "internal header of the ${library} library"
    RESOURCE_LOCK neurakit_build_tree)
endfunction()
