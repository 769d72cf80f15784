# CTest runs a GoogleTest binary a test suite at a time: each suite (a
# fixture, or the tests sharing a TEST() suite name) is one process, its tests
# run in turn in it, and a suite of more than CALYX_SUITE_CHUNK tests is cut
# into runs of that many, so that long suites still run side by side. A
# process of its own for every test spent most of the suite's time starting
# up: loading the script engine and the GL driver costs about a second of CPU,
# many times what most tests take.
#
# After each link the binary's tests are listed into a file that CTest reads
# when it runs, as gtest_discover_tests does for single tests. A single test
# runs as ever: `build/tests/.../calyx_X_tests --gtest_filter=Suite.Test`.
set(CALYX_LIST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CalyxListSuites.cmake)
set(CALYX_SUITE_CHUNK 24)

# How long CTest lets one run of a suite go on before it counts as hung: a
# bound for hangs only, as CALYX_TEST_TIMEOUT is for one test.
set(CALYX_SUITE_TIMEOUT 1800)

function(calyx_discover_suites target)
  cmake_parse_arguments(ARG "" "" "ENV" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${list_file}
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${target}> -D OUTPUT=${list_file}
            -D CHUNK=${CALYX_SUITE_CHUNK} -D TIMEOUT=${CALYX_TEST_TIMEOUT} -P ${CALYX_LIST_SUITES_SCRIPT}
    VERBATIM)
  # The environment is a list: as one bracket argument it reaches the
  # tests' properties whole.
  string(CONCAT content
    "if(EXISTS [==[${list_file}]==])\n"
    "  include([==[${list_file}]==])\n"
    "  foreach(name filter IN ZIP_LISTS calyx_names calyx_filters)\n"
    "    add_test(\"\${name}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${filter}\")\n"
    "    set_tests_properties(\"\${name}\" PROPERTIES TIMEOUT ${CALYX_SUITE_TIMEOUT}"
    " ENVIRONMENT [==[${ARG_ENV}]==])\n"
    "  endforeach()\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
endfunction()
