# Helpers shared by every folder's CMakeLists.txt.

# neurakit_library(<name> [SOURCES <files...>] [DEPS <libs...>])
# Builds the static library <name> from the SOURCES listed (paths relative to the current folder);
# a folder without sources becomes a header-only library.
function(neurakit_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(sources)
    add_library(${name} STATIC ${sources})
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

# neurakit_test(<name> [SOURCES <files...>] DEPS <libs...>)
# One GoogleTest program, registered with CTest as one test: from the SOURCES listed, or else
# from every .cpp in the current tests folder.
function(neurakit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    NEURAKIT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    NEURAKIT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # One CTest entry per program: a sanitizer process costs about half a second to start, so
  # running every test case in its own process would dominate the suite's time.
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
endfunction()
