# The GUI programs' shared layer (guard, prompts and busy state) and the explorer's dialogs,
# offscreen. The busy state's input comes through Qt's platform interface (Qt6::GuiPrivate).
find_package(Qt6 REQUIRED COMPONENTS Test)

pelk_add_test(test_gui_shared
    SOURCES test_gui_main.cpp test_gui_shared.cpp
    LIBS pelk_gui_shared Qt6::Test Qt6::GuiPrivate)

# The busy and login components, the screen cursor and the explorer's small windows, against the
# stand-in's demo system.
pelk_add_test(test_explorer_dialogs
    SOURCES test_gui_main.cpp test_explorer_busy.cpp test_explorer_login.cpp test_explorer_options_dialog.cpp
        test_explorer_about.cpp
    LIBS pelk_explorer_dialogs Qt6::Test ${CMAKE_DL_LIBS}
    LABELS threads)
target_include_directories(test_explorer_dialogs PRIVATE ${PROJECT_SOURCE_DIR}/platform/nwrfc/standin)
pelk_use_standin(test_explorer_dialogs)
# The about window reads the program's own record: a pre-release build.
pelk_add_version_record(test_explorer_dialogs
    DESCRIPTION "Explorer dialog tests"
    FILE_VERSION 4.0.21.7
    COPYRIGHT "Test Copyright"
    COMMENTS "https://pelk.tolvane.example/explorer"
    PRE_RELEASE)
