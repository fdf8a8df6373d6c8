# The CTest entries of one GoogleTest program, written after each build of it (cmake -P):
# one entry per test suite, and one per test of the suites named in SPLIT (suites too long to
# run as one entry), each entry in a working directory of its own.
#   PROGRAM  the test program          NAME     its name, the entries' prefix
#   OUTPUT   the CTest file written    WORK     the folder of the entries' working directories
#   TIMEOUT  each entry's time limit   SPLIT    suites run one entry per test, separated by
#                                               commas (optional)
cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAM NAME OUTPUT WORK TIMEOUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "neurakit_test_entries.cmake: ${variable} is not set")
  endif()
endforeach()

string(REPLACE "," ";" SPLIT "${SPLIT}")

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

set(script "")
# add_entry(<what> <gtest filter>): the entry <NAME>.<what>, its working directory made now.
function(add_entry what filter)
  set(entry "${NAME}.${what}")
  string(MAKE_C_IDENTIFIER "${what}" folder)
  set(directory "${WORK}/${folder}")
  file(MAKE_DIRECTORY "${directory}")
  bracketed("${entry}" quoted_entry)
  bracketed("--gtest_filter=${filter}" quoted_filter)
  string(APPEND script
    "add_test(${quoted_entry} [==[${PROGRAM}]==] ${quoted_filter})\n"
    "set_tests_properties(${quoted_entry} PROPERTIES TIMEOUT ${TIMEOUT} LABELS ${NAME} "
    "WORKING_DIRECTORY [==[${directory}]==])\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

# The listing: a suite's line ("Suite." or "Prefix/Suite.", perhaps "  # TypeParam = ..."),
# then its tests indented by two blanks (perhaps "  # GetParam() = ...").
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(count 0)
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    if(suite STREQUAL "")
      message(FATAL_ERROR "${PROGRAM}: test ${test} listed before any suite")
    endif()
    if(suite IN_LIST SPLIT)
      add_entry("${suite}.${test}" "${suite}.${test}")
      math(EXPR count "${count} + 1")
    endif()
  elseif(line MATCHES "^([^ #]+)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    if(NOT suite IN_LIST SPLIT)
      add_entry("${suite}" "${suite}.*")
      math(EXPR count "${count} + 1")
    endif()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test")
endif()
foreach(split IN LISTS SPLIT)
  if(NOT split IN_LIST suites)
    message(FATAL_ERROR "${PROGRAM} has no test suite ${split} to run one entry per test")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
