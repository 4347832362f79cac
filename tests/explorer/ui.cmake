# The explorer's main window and pages, offscreen, against the stand-in's demo system.
find_package(Qt6 REQUIRED COMPONENTS Test)

pelk_add_test(test_explorer_window
    SOURCES test_gui_main.cpp test_explorer_window.cpp
    LIBS pelk_explorer_ui Qt6::Test
    LABELS threads)
pelk_use_standin(test_explorer_window)
add_dependencies(test_explorer_window DruvExplorer)
target_compile_definitions(test_explorer_window PRIVATE PELK_EXPLORER_PROGRAM="$<TARGET_FILE:DruvExplorer>")
