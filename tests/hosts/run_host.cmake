# Runs one host program on a fresh copy of the example network and fails when
# it fails. Arguments (-D): HOST (the command, a list), EXAMPLE (the example's
# folder), WORK (a folder of the test's own, made anew), ENGINE, and WINDOWS
# (ON: the host runs under Wine, given Windows paths), ENVIRONMENT (a list of
# NAME=VALUE for the host alone), VERSION (the project's, which the host prints
# from its kit: the header, the Fortran module or the Python module).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${EXAMPLE}/FIELD.TNT DESTINATION ${WORK})

set(directory ${WORK})
set(engine ${ENGINE})
if(WINDOWS)
  # The Linux root is drive Z: under Wine.
  string(REPLACE "/" "\\" directory "Z:${WORK}")
  string(REPLACE "/" "\\" engine "Z:${ENGINE}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${HOST} ${engine} ${directory} FIELD.TNT
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(failed)
  message(FATAL_ERROR "the host failed (${failed})")
endif()
if(NOT output MATCHES "calculation status 0")
  message(FATAL_ERROR "the host did not report a calculation done")
endif()
if(NOT output MATCHES "NXLINK ${VERSION}")
  message(FATAL_ERROR "the host's kit does not state version ${VERSION}")
endif()
