# Installs the Python module with the path of the installed tree's library
# written into it (INSTALLED_LIBRARY), so that a copy pip makes of it finds
# the library it came with. Run by cmake --install; set before it:
# NXLINK_PYTHON_SOURCE (the module), NXLINK_PYTHON_DESTINATION (its folder in
# the tree) and NXLINK_LIBRARY_IN_TREE (the library's path in the tree), both
# relative to the prefix.
file(READ ${NXLINK_PYTHON_SOURCE} module)
set(unset_line "\nINSTALLED_LIBRARY = None\n")
string(FIND "${module}" "${unset_line}" at)
if(at LESS 0)
  message(FATAL_ERROR "${NXLINK_PYTHON_SOURCE} has no line \"INSTALLED_LIBRARY = None\" to record the library in")
endif()
# A Python string literal of the path.
set(library "${CMAKE_INSTALL_PREFIX}/${NXLINK_LIBRARY_IN_TREE}")
string(REPLACE "\\" "\\\\" library "${library}")
string(REPLACE "\"" "\\\"" library "${library}")
string(REPLACE "${unset_line}" "\nINSTALLED_LIBRARY = \"${library}\"\n" module "${module}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${NXLINK_PYTHON_DESTINATION}/nxlink.py")
message(STATUS "Installing: ${target}")
file(WRITE ${target} "${module}")
