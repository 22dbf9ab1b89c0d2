# Makes the export files of the build from the one list of exported functions
# (src/api/exports.list), into NXLINK_GENERATED_DIR: the DLL's .def, the
# import library's .def, the native version script, and nxlink_exports.inc
# (one NXLINK_EXPORT(NAME, BYTES) line per function) for the tests.
set(NXLINK_EXPORTS_LIST ${PROJECT_SOURCE_DIR}/src/api/exports.list)
set(NXLINK_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NXLINK_EXPORTS_LIST})

# Rewrites a file only when its content changes, so that a new configure run
# relinks nothing.
function(nxlink_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old_content)
    if(old_content STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# The DLL exports each function under its plain and its decorated name, both
# bound to the compiler's symbol NAME@BYTES. The import library binds the
# decorated symbols to the plain export names, for hosts that declare the
# functions __stdcall.
set(dll_def "LIBRARY NXLINK.dll\nEXPORTS\n")
set(import_def "LIBRARY NXLINK.dll\nEXPORTS\n")
set(version_script "{\n  global:\n")
set(export_include "// Made by the build from src/api/exports.list.\n")
file(STRINGS ${NXLINK_EXPORTS_LIST} export_lines)
foreach(line IN LISTS export_lines)
  if(line MATCHES "^[ \t]*(#.*)?$")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Z][A-Z0-9_]*)[ \t]+([0-9]+)[ \t]*$")
    message(FATAL_ERROR "${NXLINK_EXPORTS_LIST}: not a line NAME ARGUMENT_BYTES: '${line}'")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(bytes ${CMAKE_MATCH_2})
  string(APPEND dll_def "    ${name} = ${name}@${bytes}\n    _${name}@${bytes} = ${name}@${bytes}\n")
  string(APPEND import_def "    ${name}@${bytes}\n")
  string(APPEND version_script "    ${name};\n")
  string(APPEND export_include "NXLINK_EXPORT(${name}, ${bytes})\n")
endforeach()
string(APPEND version_script "  local: *;\n};\n")

nxlink_write_if_changed(${NXLINK_GENERATED_DIR}/nxlink.def "${dll_def}")
nxlink_write_if_changed(${NXLINK_GENERATED_DIR}/nxlink-import.def "${import_def}")
nxlink_write_if_changed(${NXLINK_GENERATED_DIR}/nxlink.map "${version_script}")
nxlink_write_if_changed(${NXLINK_GENERATED_DIR}/nxlink_exports.inc "${export_include}")
