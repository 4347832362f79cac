# The SAP GUI landscape reader.
pelk_add_test(test_explorer_landscape SOURCES test_explorer_landscape.cpp LIBS pelk_explorer_landscape)
target_compile_definitions(test_explorer_landscape PRIVATE
    PELK_LANDSCAPE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/landscape")
