# The function list, group and function pages, the execute and source generator dialogs,
# offscreen, against the stand-in's demo systems (with its test control: call counters, injected
# failures, dropped connections). Input made during calls is queued through Qt's platform interface
# (Qt6::GuiPrivate), as the window system queues a user's.
find_package(Qt6 REQUIRED COMPONENTS Test)

pelk_add_test(test_explorer_functions
    SOURCES test_gui_main.cpp test_explorer_functions.cpp
    LIBS pelk_explorer_ui Qt6::Test Qt6::GuiPrivate ${CMAKE_DL_LIBS})
target_include_directories(test_explorer_functions PRIVATE ${PROJECT_SOURCE_DIR}/platform/nwrfc/standin)
target_compile_definitions(test_explorer_functions PRIVATE
    PELK_GENERATOR_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/generator")
pelk_use_standin(test_explorer_functions)
