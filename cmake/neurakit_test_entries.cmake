# The CTest entries of one GoogleTest program, written after each build of it (cmake -P): one
# entry per test suite, each in a working directory of its own.
#   PROGRAM  the test program          NAME     its name, the entries' prefix
#   OUTPUT   the CTest file written    WORK     the folder of the entries' working directories
#   TIMEOUT  each entry's time limit
cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAM NAME OUTPUT WORK TIMEOUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "neurakit_test_entries.cmake: ${variable} is not set")
  endif()
endforeach()

# The listing runs without the leak check: a sanitizer build's leak check needs what some
# build machines refuse (ptrace), and the listing has no leak to find.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# A name in a bracket argument of the CTest file.
function(bracketed text out)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# The listing: each suite on a line of its own ("Suite." or "Prefix/Suite.", perhaps followed by
# "  # TypeParam = ..."), its tests below it indented by two blanks.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" folder)
    set(directory "${WORK}/${folder}")
    file(MAKE_DIRECTORY "${directory}")
    bracketed("${NAME}.${suite}" entry)
    bracketed("--gtest_filter=${suite}.*" filter)
    string(APPEND script
      "add_test(${entry} [==[${PROGRAM}]==] ${filter})\n"
      "set_tests_properties(${entry} PROPERTIES TIMEOUT ${TIMEOUT} LABELS ${NAME} "
      "WORKING_DIRECTORY [==[${directory}]==])\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE "${OUTPUT}" "${script}")
