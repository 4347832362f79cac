# Installs the build (BUILD_DIR, CONFIG) under WORK_DIR/prefix, checks the installed tree, builds
# the applications in APP_DIR against it with the build's generator and compiler, and runs them
# (the designer host loads the installed design-time package). The
# work folder is removed at the end, whatever the outcome.

cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
set(app_build ${WORK_DIR}/app)
set(failure "")

# run(<step> <command>...): runs the command unless an earlier step failed; a failure keeps the
# step's output for the report.
function(run step)
    if(failure)
        return()
    endif()
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
    if(NOT rc EQUAL 0)
        set(failure "${step} failed (${rc}):\n${out}" PARENT_SCOPE)
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})

if(NOT failure)
    file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
    set(missing "")
    foreach(file
            ${LIBDIR}/${LIBRARY_FILE} ${LIBDIR}/${LIBRARY_SONAME} ${LIBDIR}/${LIBRARY_LINK}
            ${LIBDIR}/cmake/Pelk/PelkConfig.cmake ${LIBDIR}/cmake/Pelk/PelkConfigVersion.cmake
            ${INCLUDEDIR}/zqDruvCore.h ${INCLUDEDIR}/zqDruvClient.h ${INCLUDEDIR}/zqNwRfcApi.h
            ${INCLUDEDIR}/host/zqHostExceptions.h
            ${LIBDIR}/${DESIGNER_FILE} ${INCLUDEDIR}/designer/zqDesignPackage.h ${INCLUDEDIR}/designer/zqDesignPalette.h
            ${LIBDIR}/pelk/plugins/${PLUGIN_FILE})
        if(NOT file IN_LIST installed)
            string(APPEND missing "  missing: ${file}\n")
        endif()
    endforeach()
    foreach(file IN LISTS installed)
        # Neither the stand-in RFC library, nor tests, nor internal headers.
        if(file MATCHES "sapnwrfc|[Ss]tandin|test_|bench_|Internal\\.h$|_p\\.h$")
            string(APPEND missing "  installed, but must not be: ${file}\n")
        endif()
    endforeach()
    if(missing)
        string(JOIN "\n  " listing ${installed})
        set(failure "the installed tree is wrong:\n${missing}installed:\n  ${listing}\n")
    endif()
endif()

set(app_options -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(MAKE_PROGRAM)
    list(APPEND app_options -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
if(QT6_DIR)
    list(APPEND app_options -DQt6_DIR=${QT6_DIR})
endif()
if(SANITIZE)
    # A sanitized library needs a sanitized program.
    list(APPEND app_options "-DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE}")
endif()
run("configuring the application" ${CMAKE_COMMAND} -S ${APP_DIR} -B ${app_build} -G ${GENERATOR} ${app_options})
run("building the application" ${CMAKE_COMMAND} --build ${app_build} --config ${CONFIG})

if(NOT failure)
    find_program(app NAMES app PATHS ${app_build} ${app_build}/${CONFIG} NO_DEFAULT_PATH NO_CACHE)
    find_program(plugin_app NAMES plugin_app PATHS ${app_build} ${app_build}/${CONFIG} NO_DEFAULT_PATH NO_CACHE)
    if(NOT app OR NOT plugin_app)
        set(failure "the applications were not built in ${app_build}")
    endif()
endif()
run("running the application" ${app})
# The plug-in from the install prefix, not from the build tree.
run("loading the installed design-time package" ${plugin_app} ${prefix}/${LIBDIR}/pelk/plugins/${PLUGIN_FILE})

file(REMOVE_RECURSE ${WORK_DIR})
if(failure)
    message(FATAL_ERROR "${failure}")
endif()
