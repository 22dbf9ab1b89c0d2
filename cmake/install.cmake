# What cmake --install puts in place: the library and the composition manager
# beside it, the headers (C and the Fortran module's source), the Python
# module, the runner with the stand-in engine and the example it runs, a CMake
# package (find_package(NXLINK) gives NXLINK::nxlink) and a pkg-config file.
include(CMakePackageConfigHelpers)

# One version, project(VERSION): the package files and the DLL's resource are
# made from it, and the kit's files that a host reads without the build (the
# header, the Fortran module, the Python module) must state the same.
function(nxlink_check_version file pattern)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${file} found REGEX "${pattern}")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" stated "${found}")
  if(NOT stated STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${file} states version '${stated}', the project is ${PROJECT_VERSION}")
  endif()
endfunction()
nxlink_check_version(include/nxlink.h "^#define NXLINK_VERSION \"")
nxlink_check_version(include/nxlink.F90 "NX_VERSION = \"")
nxlink_check_version(python/nxlink.py "^__version__ = \"")
file(STRINGS ${PROJECT_SOURCE_DIR}/include/nxlink.h header_parts REGEX "^#define NXLINK_VERSION_(MAJOR|MINOR|PATCH) ")
file(STRINGS ${PROJECT_SOURCE_DIR}/include/nxlink.F90 fortran_parts REGEX "NX_VERSION_MAJOR = ")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "NXLINK_VERSION_${part} ([0-9]+)" ignored "${header_parts}")
  set(header_part "${CMAKE_MATCH_1}")
  string(REGEX MATCH "NX_VERSION_${part} = ([0-9]+)" ignored "${fortran_parts}")
  set(fortran_part "${CMAKE_MATCH_1}")
  if(NOT header_part STREQUAL PROJECT_VERSION_${part} OR NOT fortran_part STREQUAL PROJECT_VERSION_${part})
    message(FATAL_ERROR "the version ${part} of nxlink.h (${header_part}) or nxlink.F90 (${fortran_part}) "
                        "is not the project's ${PROJECT_VERSION_${part}}")
  endif()
endforeach()

if(WIN32)
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nxlink.rc.in ${NXLINK_GENERATED_DIR}/nxlink.rc @ONLY)
  target_sources(nxlink PRIVATE ${NXLINK_GENERATED_DIR}/nxlink.rc)
endif()

set(NXLINK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/NXLINK)
set(NXLINK_ENGINE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/nxlink)
set(NXLINK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/nxlink)

# The library finds libmixreg.so beside itself wherever the two are put.
set_target_properties(nxlink PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
target_include_directories(nxlink INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS nxlink EXPORT NXLINKTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# In the package too: linking a host against the library looks for it.
install(TARGETS mixreg EXPORT NXLINKTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/nxlink.h ${PROJECT_SOURCE_DIR}/include/nxlink.F90
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The Python module where PYTHONPATH can name it, and as a package pip installs;
# the module records where the tree's library is.
install(FILES ${PROJECT_SOURCE_DIR}/python/pyproject.toml ${PROJECT_SOURCE_DIR}/python/README.md
        DESTINATION ${NXLINK_SHARE_DIR}/python)
if(WIN32)
  set(NXLINK_LIBRARY_IN_TREE ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:nxlink>)
else()
  set(NXLINK_LIBRARY_IN_TREE ${CMAKE_INSTALL_LIBDIR}/$<TARGET_SONAME_FILE_NAME:nxlink>)
endif()
install(CODE "set(NXLINK_PYTHON_SOURCE \"${PROJECT_SOURCE_DIR}/python/nxlink.py\")
set(NXLINK_PYTHON_DESTINATION \"${NXLINK_SHARE_DIR}/python\")
set(NXLINK_LIBRARY_IN_TREE \"${NXLINK_LIBRARY_IN_TREE}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_python_module.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/docs/recording.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The runner, and what its --example needs: the stand-in engine and the example.
install(TARGETS nxcouple RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS oxr nxreplay_engine RUNTIME DESTINATION ${NXLINK_ENGINE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/standins/engine/example/FIELD.TNT ${PROJECT_SOURCE_DIR}/runner/example/schedule.csv
        DESTINATION ${NXLINK_SHARE_DIR}/example)

# Windows: the module definition file (to make an import library with another
# toolchain) and the cross toolchain file the library was built with.
if(WIN32)
  install(FILES ${NXLINK_GENERATED_DIR}/nxlink-import.def DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME NXLINK.def)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake DESTINATION ${NXLINK_PACKAGE_DIR})
endif()

install(EXPORT NXLINKTargets NAMESPACE NXLINK:: DESTINATION ${NXLINK_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/NXLINKConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/NXLINKConfig.cmake INSTALL_DESTINATION ${NXLINK_PACKAGE_DIR}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/NXLINKConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/NXLINKConfig.cmake ${PROJECT_BINARY_DIR}/package/NXLINKConfigVersion.cmake
        DESTINATION ${NXLINK_PACKAGE_DIR})

if(WIN32)
  set(NXLINK_PC_LIBRARY NXLINK)
else()
  set(NXLINK_PC_LIBRARY nxlink)
endif()
# The file finds the tree from its own place, wherever the tree is put.
file(RELATIVE_PATH NXLINK_PC_TO_PREFIX /tree/${CMAKE_INSTALL_LIBDIR}/pkgconfig /tree)
string(REGEX REPLACE "/$" "" NXLINK_PC_TO_PREFIX "${NXLINK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/nxlink.pc.in ${PROJECT_BINARY_DIR}/package/nxlink.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/nxlink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
