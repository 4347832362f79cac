# Installs the build (BUILD_DIR, CONFIG) under WORK_DIR/prefix, checks the installed tree, builds
# the applications in APP_DIR against it with the build's generator and compiler, and runs them
# (the designer host loads the installed design-time package). The
# work folder is removed at the end, whatever the outcome.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/InstallPackage.cmake)

pelk_install_build()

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

pelk_build_app(${APP_DIR})
pelk_find_app(app app)
pelk_find_app(plugin_app plugin_app)
run("running the application" ${app})
# The plug-in from the install prefix, not from the build tree.
run("loading the installed design-time package" ${plugin_app} ${prefix}/${LIBDIR}/pelk/plugins/${PLUGIN_FILE})

pelk_finish()
