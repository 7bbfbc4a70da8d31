# Runs permission_table_gen on one fixture folder of tests/data/permissions
# (capability.json, the catalogue files, expected_error.txt) and passes when
# the generator refuses it with the expected error.
#
#   cmake -DGENERATOR=... -DCASE_DIR=... -DOUT=... -P permission_table_gen_fails.cmake
file(GLOB catalogues ${CASE_DIR}/*.json)
list(REMOVE_ITEM catalogues ${CASE_DIR}/capability.json)
file(READ ${CASE_DIR}/expected_error.txt expected)
string(STRIP "${expected}" expected)

execute_process(
  COMMAND ${GENERATOR} --namespace fixture --header fixture.hpp ${OUT} ${CASE_DIR}/capability.json ${catalogues}
  RESULT_VARIABLE result
  ERROR_VARIABLE error
  OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the generator accepted ${CASE_DIR}")
endif()
string(FIND "${error}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected an error containing \"${expected}\", got: ${error}")
endif()
