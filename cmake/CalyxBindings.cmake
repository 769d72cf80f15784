# Script natives generated from the binding tables (*.bind) at build time by
# tools/bindgen. The generated sources live in the build folder, under
# CALYX_GENERATED_ROOT at the same path as the calling folder has under src/
# (src/script/plugin's in generated/script/plugin); each module's classes are
# split into a few unity batches, so a table of a hundred classes compiles as
# a handful of translation units.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(CALYX_BINDGEN ${CMAKE_SOURCE_DIR}/tools/bindgen/bindgen.py)
set(CALYX_GENERATED_ROOT ${CMAKE_BINARY_DIR}/generated)

# calyx_bindings(<module> BATCHES <n> [ORDER <file>] TABLES <table.bind>...):
# generates the module's natives and appends its sources to
# calyx_bindings_sources. ORDER names the file that gives the registration
# order of the module's classes; without it the table order is used.
function(calyx_bindings module)
  cmake_parse_arguments(ARG "" "BATCHES;ORDER" "TABLES" ${ARGN})
  file(RELATIVE_PATH folder ${CALYX_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(out ${CALYX_GENERATED_ROOT}/${folder})
  set(tables)
  foreach(table ${ARG_TABLES})
    list(APPEND tables ${CMAKE_CURRENT_SOURCE_DIR}/${table})
  endforeach()
  set(sources ${out}/jsb_${module}_auto_register.cpp)
  set(order_args)
  set(order_depends)
  if(ARG_ORDER)
    set(order_args --order ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_ORDER})
    set(order_depends ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_ORDER})
  endif()
  math(EXPR last "${ARG_BATCHES} - 1")
  foreach(k RANGE ${last})
    list(APPEND sources ${out}/jsb_${module}_auto_${k}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${out}/jsb_${module}_auto.h ${sources}
    COMMAND Python3::Interpreter ${CALYX_BINDGEN} --module ${module} --out ${out}
            --batches ${ARG_BATCHES} ${order_args} ${tables}
    DEPENDS ${CALYX_BINDGEN} ${tables} ${order_depends}
    COMMENT "Generating the ${module} script bindings"
    VERBATIM)
  set(calyx_bindings_sources ${calyx_bindings_sources} ${sources} PARENT_SCOPE)
endfunction()
