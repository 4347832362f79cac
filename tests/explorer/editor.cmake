# The alias editor and the storage page's SAP GUI import, offscreen, in the explorer's window
# against the stand-in's demo system.
find_package(Qt6 REQUIRED COMPONENTS Test)

pelk_add_test(test_explorer_editor
    SOURCES test_gui_main.cpp test_explorer_editor.cpp
    LIBS pelk_explorer_ui Qt6::Test)
pelk_use_standin(test_explorer_editor)
target_compile_definitions(test_explorer_editor PRIVATE
    PELK_EXPLORER_DEMO_DIR="${PROJECT_SOURCE_DIR}/Tools/Explorer/demo")
