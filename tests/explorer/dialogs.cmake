# The GUI programs' shared layer (guard and prompts) and the explorer's dialogs, offscreen.
find_package(Qt6 REQUIRED COMPONENTS Test)

pelk_add_test(test_gui_shared
    SOURCES test_gui_main.cpp test_gui_shared.cpp
    LIBS pelk_gui_shared Qt6::Test)
