# Installs the build into a fresh tree and uses that tree alone: a C host (and
# the Fortran one) configured and built against its CMake package and run on
# its example with its engine, the C host linked from its pkg-config file, and
# the installed runner on its example.
# Arguments (-D): BUILD, SOURCE, WORK, WINDOWS, TOOLCHAIN, SANITIZE_FLAGS,
# FORTRAN (ON when the build has a Fortran compiler), LIBDIR (where the tree keeps
# its libraries), VERSION (the project's).
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${output}${errors}")
  endif()
  message("${what}: done\n${output}")
endfunction()

# Windows paths for the programs that run under Wine: the Linux root is Z:.
function(windows_path variable path)
  if(WINDOWS)
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

set(configure ${CMAKE_COMMAND} -S ${SOURCE}/tests/hosts/installed_host -B ${WORK}/host-build -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DHOST_SOURCE=${SOURCE}/hosts/c/example_host.c
    "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}")
if(FORTRAN)
  list(APPEND configure -DFORTRAN_HOST_SOURCE=${SOURCE}/hosts/fortran/example_host.f90
       "-DCMAKE_Fortran_FLAGS=${SANITIZE_FLAGS} -Wall -Wextra -Werror")
endif()
if(WINDOWS)
  # As the guide says: the toolchain file alone; the package links the runtime in.
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  set(wine wine)
  set(suffix .exe)
  set(engine_name OXR.EXE)
else()
  set(engine_name oxr)
endif()
run("configure the host against the installed package" ${configure})
run("build the host" ${CMAKE_COMMAND} --build ${WORK}/host-build)

# The host and the runner find the library through the tree alone: its run
# path natively, the program's folder or WINEPATH under Wine.
file(MAKE_DIRECTORY ${WORK}/model)
file(COPY ${prefix}/share/nxlink/example/FIELD.TNT DESTINATION ${WORK}/model)
windows_path(engine ${prefix}/libexec/nxlink/${engine_name})
windows_path(model ${WORK}/model)
windows_path(bin ${prefix}/bin)
if(WINDOWS)
  # Each host from a folder holding nothing but what the guide says to copy
  # beside it: the program, NXLINK.dll and mixreg.dll; no WINEPATH.
  set(hosts example_host)
  if(FORTRAN)
    list(APPEND hosts fortran_example_host)
  endif()
  foreach(host ${hosts})
    set(alone ${WORK}/alone-${host})
    file(MAKE_DIRECTORY ${alone})
    file(COPY ${WORK}/host-build/${host}.exe ${prefix}/bin/NXLINK.dll ${prefix}/bin/mixreg.dll DESTINATION ${alone})
    run("the ${host} from a folder of its own" ${CMAKE_COMMAND} -E env --unset=WINEPATH
        wine ${alone}/${host}.exe ${engine} ${model} FIELD.TNT)
  endforeach()
else()
  run("the host on the installed example" ${WORK}/host-build/example_host ${engine} ${model} FIELD.TNT)
  if(FORTRAN)
    run("the Fortran host on the installed example" ${WORK}/host-build/fortran_example_host ${engine} ${model}
        FIELD.TNT)
  endif()
endif()

windows_path(schedule ${SOURCE}/tests/runner/two_steps.csv)
windows_path(out ${WORK}/runner-out)
run("the installed runner on its example" ${wine} ${prefix}/bin/nxcouple${suffix} --example --schedule ${schedule}
    --out ${out})
if(NOT EXISTS ${WORK}/runner-out/results.csv)
  message(FATAL_ERROR "the installed runner wrote no results")
endif()

# The docs are installed and true to the tree: every file the guide's table of
# the Linux tree lists is there, and every link between the docs leads to one.
file(GLOB docs ${prefix}/share/doc/nxlink/*.md)
if(NOT docs)
  message(FATAL_ERROR "the installed tree has no docs in share/doc/nxlink")
endif()
foreach(doc ${docs})
  file(READ ${doc} text)
  string(REGEX MATCHALL "\\([A-Za-z0-9_.-]+\\.md\\)" links "${text}")
  foreach(link ${links})
    string(REGEX REPLACE "^\\((.*)\\)$" "\\1" linked "${link}")
    if(NOT EXISTS ${prefix}/share/doc/nxlink/${linked})
      message(FATAL_ERROR "${doc} links ${linked}, which is not installed beside it")
    endif()
  endforeach()
endforeach()
if(NOT WINDOWS)
  file(STRINGS ${SOURCE}/docs/host-guide.md listed REGEX "^    /opt/nxlink/")
  foreach(line ${listed})
    string(REGEX MATCH "^    /opt/nxlink/([^ ,]+)" ignored "${line}")
    set(path ${CMAKE_MATCH_1})
    string(REPLACE "/lib/" "/${LIBDIR}/" path "/${path}")
    if(NOT EXISTS ${prefix}${path})
      message(FATAL_ERROR "the guide lists /opt/nxlink${path}, which the installed tree lacks")
    endif()
  endforeach()
endif()

if(WINDOWS)
  # What another toolchain needs, and an import library that names no folder of this build.
  foreach(file lib/NXLINK.def lib/cmake/NXLINK/mingw-i686.cmake lib/libNXLINK.dll.a)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the installed tree lacks ${file}")
    endif()
  endforeach()
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" build_path_in_names "${BUILD}")
  file(STRINGS ${prefix}/lib/libNXLINK.dll.a build_paths REGEX "${build_path_in_names}")
  if(build_paths)
    message(FATAL_ERROR "the import library's names carry the build folder: ${build_paths}")
  endif()
endif()

if(NOT WINDOWS)
  find_program(PKG_CONFIG pkg-config REQUIRED)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
                          ${PKG_CONFIG} --cflags --libs nxlink
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "pkg-config does not know nxlink")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
                          ${PKG_CONFIG} --modversion nxlink
                  OUTPUT_VARIABLE pc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config gives version '${pc_version}', the project's is ${VERSION}")
  endif()
  separate_arguments(flags)
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
  run("link the host from the pkg-config file" cc ${sanitize} ${SOURCE}/hosts/c/example_host.c ${flags}
      -o ${WORK}/pkg-config-host)
endif()
