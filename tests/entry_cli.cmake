# Runs the real binary: --list-routes prints the 26 routes and exits 0 without
# a configuration; an unknown option gives the parser's usage and exit code 2.
execute_process(COMMAND ${BIN} --list-routes --capture-mode
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err WORKING_DIRECTORY /)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--list-routes exited ${rc}: ${err}")
endif()
string(FIND "${out}" "Available routes:\n  approver_home\n" first)
string(FIND "${out}" "  role_select\n  sales_home\n" mid)
string(REGEX MATCHALL "\n  [a-z_]+" routes "${out}")
list(LENGTH routes n)
if(first LESS 0 OR mid LESS 0 OR NOT n EQUAL 26)
  message(FATAL_ERROR "unexpected route list (${n} routes):\n${out}")
endif()
if(out MATCHES "起動中")
  message(FATAL_ERROR "--list-routes started the program:\n${out}")
endif()

execute_process(COMMAND ${BIN} --no-such-option
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err WORKING_DIRECTORY /)
if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: talvern" OR NOT err MATCHES "unrecognized arguments: --no-such-option")
  message(FATAL_ERROR "unknown option: exit ${rc}, stderr:\n${err}")
endif()

execute_process(COMMAND ${BIN} --capture-mode --manual-shot
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err WORKING_DIRECTORY /)
if(NOT rc EQUAL 2 OR NOT err MATCHES "expected one argument")
  message(FATAL_ERROR "--manual-shot without value: exit ${rc}, stderr:\n${err}")
endif()

# README.md opens with the two commands a newcomer types: set up, build and run
# on the local sample site; set up, build and test. CI runs the second one.
get_filename_component(ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(STRINGS "${ROOT}/README.md" readme LIMIT_COUNT 2)
list(GET readme 0 line1)
list(GET readme 1 line2)
if(NOT line1 MATCHES "^bash scripts/run\\.sh( |$)" OR NOT line2 MATCHES "^bash scripts/test\\.sh( |$)")
  message(FATAL_ERROR "README.md does not open with the run and test commands:\n${line1}\n${line2}")
endif()
file(READ "${ROOT}/.ci/run" ci)
if(NOT ci MATCHES "\nbash scripts/test\\.sh\n")
  message(FATAL_ERROR ".ci/run does not call the README's test command:\n${ci}")
endif()
foreach(script run test)
  file(READ "${ROOT}/scripts/${script}.sh" body)
  if(NOT body MATCHES "bash scripts/setup\\.sh\n" OR NOT body MATCHES "bash scripts/build\\.sh\n")
    message(FATAL_ERROR "scripts/${script}.sh does not set up and build first")
  endif()
endforeach()
