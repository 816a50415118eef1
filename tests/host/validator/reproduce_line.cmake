# The reproduce line of a failure runs as printed, from where the user ran the validator:
#   -DCOMMAND="program;arg;..." (the library given by a relative name) -DWORK=folder
# Runs the validator in WORK, then its first reproduce line through the shell there, which
# must fail the same check with the same first message.
execute_process(COMMAND ${COMMAND} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
message("${out}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "the validator ended with ${status}, not 1")
endif()
if(NOT out MATCHES "\nFAIL  ([^ \n]+)[^\n]*\n      ([^\n]*)\n")
  message(FATAL_ERROR "no failure in the report")
endif()
set(check ${CMAKE_MATCH_1})
set(first ${CMAKE_MATCH_2})
if(NOT out MATCHES "\n      reproduce: ([^\n]*)\n")
  message(FATAL_ERROR "no reproduce line in the report")
endif()
set(line "${CMAKE_MATCH_1}")
message("running: ${line}")
execute_process(COMMAND /bin/sh -c "${line}" WORKING_DIRECTORY ${WORK} RESULT_VARIABLE again
                OUTPUT_VARIABLE again_out ERROR_VARIABLE again_err TIMEOUT 600)
message("${again_out}")
if(NOT again EQUAL 1)
  message(FATAL_ERROR "the reproduce line ended with ${again}, not 1: ${again_err}")
endif()
string(FIND "${again_out}" "FAIL  ${check}" at)
string(FIND "${again_out}" "${first}" same)
if(at EQUAL -1 OR same EQUAL -1)
  message(FATAL_ERROR "the reproduce line did not fail ${check} with '${first}'")
endif()
