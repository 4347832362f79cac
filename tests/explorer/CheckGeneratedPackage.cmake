# Generates wrapper headers with DRIVER on the stand-in (STANDIN_DIR): those of the demo system (also
# with structures whose members are not generated) and those of the namespaced system that SYSTEMS
# defines. Installs the build under WORK_DIR/prefix, builds the application in APP_DIR that includes
# the headers against it, and runs it on each system. The work folder is removed at the end, whatever the outcome.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../package/InstallPackage.cmake)

pelk_install_build()

set(generated ${WORK_DIR}/generated)
file(MAKE_DIRECTORY ${generated} ${WORK_DIR}/registry)
# The demo system is the stand-in's own; the namespaced one replaces it.
set(on_demo ${CMAKE_COMMAND} -E env --unset=PELK_STANDIN_SYSTEMS LD_LIBRARY_PATH=${STANDIN_DIR} PELK_REGISTRY_DIR=${WORK_DIR}/registry)
set(on_namespaced ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${STANDIN_DIR} PELK_REGISTRY_DIR=${WORK_DIR}/registry PELK_STANDIN_SYSTEMS=${SYSTEMS})
run("generating on the demo system" ${on_demo} ${DRIVER} ${APP_DIR}/demo.ini ${generated} zqDruvSTFC_STRUCTURE zqDruvZ_PELK_CHANGING)
run("generating on the demo system without structure members" ${on_demo} ${DRIVER} ${APP_DIR}/demo_bare.ini ${generated}
    zqDruvSTFC_STRUCTURE_BARE)
run("generating on the namespaced system" ${on_namespaced} ${DRIVER} ${APP_DIR}/namespaced.ini ${generated} zqDruv/PELK/FUNC)

pelk_build_app(${APP_DIR} -DGENERATED_DIR=${generated} -DPELK_WARNINGS_MODULE=${WARNINGS_MODULE})
pelk_find_app(app generated_app)
run("running the application on the demo system" ${on_demo} ${app} demo)
run("running the application on the namespaced system" ${on_namespaced} ${app} namespaced)

pelk_finish()
