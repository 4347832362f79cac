# The explorer on an X display (Xvfb): the main window on the demo alias file, the login dialog,
# the connected alias, the alias editor's tabs, the storage page with its SAP GUI connections, the
# function page, the execute dialog (also during a slow call, and after input the X server sent
# during it) and the source generator dialog, each saved as a PNG in the build folder
# (explorer-*.png). Skipped when xvfb-run is missing (Debian packages xvfb and xauth).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(test_explorer_tour TourSupport.h TourXInput.h test_explorer_tour_main.cpp test_explorer_tour.cpp
    test_explorer_tour_editor.cpp test_explorer_tour_functions.cpp)
target_link_libraries(test_explorer_tour PRIVATE GTest::gtest pelk_explorer_ui Qt6::Test PkgConfig::XCB)
target_include_directories(test_explorer_tour PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_explorer_tour PRIVATE
    PELK_EXPLORER_DEMO_DIR="${PROJECT_SOURCE_DIR}/Tools/Explorer/demo")
pelk_use_standin(test_explorer_tour)
pelk_set_warnings(test_explorer_tour)
add_test(NAME test_explorer_tour
    COMMAND sh -c "command -v xvfb-run >/dev/null 2>&1 || { echo 'SKIPPED: xvfb-run is missing (install the Debian packages xvfb and xauth, as scripts/install-deps does)'; exit 77; }; exec xvfb-run -a -s '-screen 0 1280x1024x24' \"$0\""
        $<TARGET_FILE:test_explorer_tour>)
# In the sanitizer build: libxkbcommon-x11 hands strndup a counted name without a terminating
# zero, which strict_string_checks reports as an over-read inside that library.
set_tests_properties(test_explorer_tour PROPERTIES
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::strict_string_checks=0"
    SKIP_RETURN_CODE 77
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;PELK_SCREENSHOT_DIR=${PROJECT_BINARY_DIR};PELK_REGISTRY_DIR=${PROJECT_BINARY_DIR}/test-registry/test_explorer_tour")
# The status bar and the about window read the program's own version record.
pelk_add_version_record(test_explorer_tour DESCRIPTION "Pelklink Explorer")
