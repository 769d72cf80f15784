# One library per module folder: every .cpp in the folder (and its backend
# subfolders) belongs to it, but for the subfolders named in EXCLUDE_DIRS
# (libraries of their own). Include paths start at src/.
function(calyx_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXTRA_SOURCES;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(dir ${ARG_EXCLUDE_DIRS})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  if(NOT sources AND NOT ARG_EXTRA_SOURCES)
    # A module that has only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CALYX_SOURCE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${CALYX_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Test code itself is compiled for a quick build, unoptimised (the engine
# under test keeps the build's optimisation): GoogleTest's macros make large
# functions that the optimiser and the sanitizers' instrumentation spend most
# of a test build on, and the tests' own code is never where their time goes.
function(calyx_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# One GoogleTest binary per test folder: every *Test.cpp in it.
function(calyx_test name)
  cmake_parse_arguments(ARG "SCRIPT" "" "LIBS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CALYX_SOURCE_ROOT} ${CALYX_TESTS_ROOT})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} calyx_test_support GTest::gtest GTest::gtest_main)
  calyx_test_compile_options(${name})
  # Test files are small beside the headers they share: compiled a batch at a
  # time, each batch parses GoogleTest and the engine's headers once. File-local
  # helpers therefore live in a namespace named for their file.
  if(CALYX_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CALYX_UNITY_TESTS_BATCH})
    # GCC takes a file included into the batch for a header and warns of every
    # fixture kept in an anonymous namespace, as it would for one in a header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  # Every test file starts with GoogleTest's large header: parse it once for
  # all test binaries (tests/CMakeLists.txt makes the shared header). Tests of
  # script code (SCRIPT) precompile the script engine's headers with it.
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    if(ARG_SCRIPT)
      target_precompile_headers(${name} PRIVATE ${CALYX_TEST_PCH_HEADERS}
                                ${CALYX_SOURCE_ROOT}/script/host/ScriptEngineHeaders.h)
    elseif(TARGET calyx_test_pch)
      target_precompile_headers(${name} REUSE_FROM calyx_test_pch)
    endif()
  endif()
  calyx_discover_suites(${name} ENV "${ARG_ENV}")
endfunction()

# Modules of one tier call each other (the director owns the renderer, nodes
# reach the director): link every static module of the tier to the others.
function(calyx_tier)
  set(static_modules)
  foreach(m ${ARGN})
    get_target_property(kind ${m} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND static_modules ${m})
    endif()
  endforeach()
  foreach(m ${static_modules})
    set(others ${static_modules})
    list(REMOVE_ITEM others ${m})
    if(others)
      target_link_libraries(${m} PUBLIC ${others})
    endif()
    # The linker reads each archive once per mention: a member pulled in late
    # may need another module of the tier again, so the whole cycle is
    # repeated as often as the tier has modules.
    list(LENGTH static_modules count)
    set_property(TARGET ${m} PROPERTY LINK_INTERFACE_MULTIPLICITY ${count})
  endforeach()
endfunction()

# Script code compiles against the script engine's large headers: each target
# that includes them precompiles them once (plus any headers given).
function(calyx_script_pch target)
  if(NOT TARGET ${target} OR CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${CALYX_SOURCE_ROOT}/script/host/ScriptEngineHeaders.h ${ARGN})
endfunction()

# The headers every test file starts with.
set(CALYX_TEST_PCH_HEADERS <gtest/gtest.h> <string> <vector> <memory> <functional>)
