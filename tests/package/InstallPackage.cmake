# Shared by the script tests that install the build and build an application against the installed
# package. Expects BUILD_DIR, CONFIG, WORK_DIR, GENERATOR, MAKE_PROGRAM, CXX_COMPILER, QT6_DIR and
# SANITIZE (tests/CMakeLists.txt passes them as PELK_INSTALL_TEST_OPTIONS); sets prefix, app_build
# and failure.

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

# pelk_install_build(): the work folder anew, the build installed under prefix.
macro(pelk_install_build)
    file(REMOVE_RECURSE ${WORK_DIR})
    file(MAKE_DIRECTORY ${WORK_DIR})
    run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})
endmacro()

# pelk_build_app(<app dir> <option>...): configures and builds the application against prefix with
# the build's generator, compiler and sanitizers, into app_build.
macro(pelk_build_app app_dir)
    set(app_options -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${ARGN})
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
    run("configuring the application" ${CMAKE_COMMAND} -S ${app_dir} -B ${app_build} -G ${GENERATOR} ${app_options})
    run("building the application" ${CMAKE_COMMAND} --build ${app_build} --config ${CONFIG})
endmacro()

# pelk_find_app(<variable> <name>): the built program, or failure.
macro(pelk_find_app variable name)
    if(NOT failure)
        find_program(${variable} NAMES ${name} PATHS ${app_build} ${app_build}/${CONFIG} NO_DEFAULT_PATH NO_CACHE)
        if(NOT ${variable})
            set(failure "the application ${name} was not built in ${app_build}")
        endif()
    endif()
endmacro()

# pelk_finish(): the work folder removed, whatever the outcome; the failure reported.
macro(pelk_finish)
    file(REMOVE_RECURSE ${WORK_DIR})
    if(failure)
        message(FATAL_ERROR "${failure}")
    endif()
endmacro()
