# One CTest test per GoogleTest suite of a test program, for programs whose cases take a moment
# each: a process per case costs far more than the case. A test runs its suite's cases in one
# process, and its output names the case that failed.
#
#   vortalix_gtest_suites(vortalix_unit_tests)
#   vortalix_gtest_suites(vortalix_program_tests TIMEOUT 300 SERIAL ConsoleTest)
#
# A test is named after the program and the suite, "unit:Layouts/LayoutTest" for a suite of
# vortalix_unit_tests, and has the program's label ("ctest -L unit"). TIMEOUT is each suite's
# limit in seconds (60 by default); the suites named after SERIAL run with no other test beside
# them (RUN_SERIAL). The suites are listed when CTest starts, from the program as built, so a new
# suite needs no entry anywhere. CTest reads this file a second time for that, with
# suites_program set.

if(NOT DEFINED suites_program)
  set(gtest_suites_script ${CMAKE_CURRENT_LIST_FILE})

  function(vortalix_gtest_suites target)
    cmake_parse_arguments(PARSE_ARGV 1 suites "" TIMEOUT SERIAL)
    if(NOT suites_TIMEOUT)
      set(suites_TIMEOUT 60)
    endif()
    string(REGEX REPLACE "^vortalix_(.*)_tests$" "\\1" label ${target})
    set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    file(GENERATE OUTPUT ${listing} CONTENT
         "set(suites_program [==[$<TARGET_FILE:${target}>]==])
set(suites_label ${label})
set(suites_folder [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(suites_timeout ${suites_TIMEOUT})
set(suites_serial [==[${suites_SERIAL}]==])
include([==[${gtest_suites_script}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${listing})
  endfunction()
  return()
endif()

get_filename_component(suites_name ${suites_program} NAME)
if(NOT EXISTS ${suites_program})
  # A test that fails, and says why, until the program is built.
  add_test(${suites_name}_NOT_BUILT ${suites_name}_NOT_BUILT)
  return()
endif()
execute_process(COMMAND ${suites_program} --gtest_list_tests WORKING_DIRECTORY ${suites_folder}
                OUTPUT_VARIABLE suites_listing RESULT_VARIABLE suites_listed)
if(NOT suites_listed EQUAL 0)
  # A test that lists them again, and fails with what the program said.
  add_test(${suites_name}_LISTS_NO_TESTS ${suites_program} --gtest_list_tests)
  return()
endif()
# A suite is a line of its own, "Suite." or "Instance/Suite.  # TypeParam = ...", followed by
# its cases indented.
string(REPLACE "\n" ";" suites_lines "${suites_listing}")
foreach(line IN LISTS suites_lines)
  if(line MATCHES "^([^ #]+)\\.(  #.*)?$")
    set(suite ${CMAKE_MATCH_1})
    set(name ${suites_label}:${suite})
    add_test(${name} ${suites_program} --gtest_filter=${suite}.*)
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${suites_folder}
                                            TIMEOUT ${suites_timeout} LABELS ${suites_label})
    # CTest reads this under the oldest policies, without if(IN_LIST).
    list(FIND suites_serial ${suite} serial)
    if(serial GREATER -1)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
    endif()
  endif()
endforeach()
