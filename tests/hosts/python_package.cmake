# The Python module as users install it: pip installs the package of python/
# (offline, with the system's setuptools) into a folder of its own, the Python
# host runs on the example with that installed module, and without any way to
# the library the module says every place it tried.
# Arguments (-D): PYTHON (an interpreter with pip, setuptools and wheel, or
# empty), SOURCE, WORK, LIBRARY, EXAMPLE, ENGINE, ENVIRONMENT (NAME=VALUE list
# for the programs run).
if(NOT PYTHON)
  message(FATAL_ERROR "no Python with pip, setuptools and wheel: tools/install-deps.sh installs "
                      "python3-pip, python3-setuptools and python3-wheel")
endif()
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${output}${errors}")
  endif()
  set(output "${output}${errors}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
# A copy: the build leaves its work folders beside the package's files.
file(COPY ${SOURCE}/python/ DESTINATION ${WORK}/package)
run("pip install" ${PYTHON} -m pip install --no-build-isolation --no-index --disable-pip-version-check
    --target ${WORK}/site ${WORK}/package)

file(MAKE_DIRECTORY ${WORK}/model)
file(COPY ${EXAMPLE}/FIELD.TNT DESTINATION ${WORK}/model)
run("the Python host with the installed module"
    ${CMAKE_COMMAND} -E env ${ENVIRONMENT} PYTHONPATH=${WORK}/site NXLINK_LIBRARY=${LIBRARY}
    ${PYTHON} ${SOURCE}/hosts/python/example_host.py ${ENGINE} ${WORK}/model FIELD.TNT)
message("${output}")
if(NOT output MATCHES "module ${WORK}/site/nxlink.py" OR NOT output MATCHES "calculation status 0")
  message(FATAL_ERROR "the host did not couple the example with the installed module")
endif()

# No variable, no library beside the module, none on the loader's path.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=NXLINK_LIBRARY LD_LIBRARY_PATH= PYTHONPATH=${WORK}/site
                        ${PYTHON} -c "import nxlink; nxlink.Library()"
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT failed OR NOT errors MATCHES "LibraryNotFound: the NXLINK library could not be loaded; tried:"
   OR NOT errors MATCHES "libnxlink.so.0 \\(through the system's loader\\)" OR NOT errors MATCHES "NXLINK_LIBRARY")
  message(FATAL_ERROR "the module found no library and did not say what it tried:\n${output}${errors}")
endif()
