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
