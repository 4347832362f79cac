# The explorer's QtCore library: the node model, the alias storage (with the import from SAP GUI
# landscapes), connection alias and function nodes and the function page's readers against the
# stand-in's demo systems, the source generator with its golden headers, the options in the test's registry hives and the deferred calls (one QCoreApplication for the whole run:
# test_explorer_core_main.cpp).
pelk_add_test(test_explorer_core
    SOURCES test_explorer_core_main.cpp
            test_explorer_nodes.cpp
            test_explorer_options.cpp
            test_explorer_executor.cpp
            test_explorer_alias_nodes.cpp
            test_explorer_function_nodes.cpp
            test_explorer_function_interface.cpp
            test_explorer_code_generator.cpp
    LIBS pelk_explorer_core ${CMAKE_DL_LIBS})
target_include_directories(test_explorer_core PRIVATE ${PROJECT_SOURCE_DIR}/platform/nwrfc/standin)
target_compile_definitions(test_explorer_core PRIVATE PELK_EXPLORER_DEMO_DIR="${PROJECT_SOURCE_DIR}/Tools/Explorer/demo"
    PELK_GENERATOR_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/generator")
pelk_use_standin(test_explorer_core)

# The generator's golden headers as a user compiles them: the two-byte system's wrappers called on
# the stand-in, the one-byte system's compiled apart (the same class names).
pelk_add_test(test_explorer_generated
    SOURCES test_explorer_generated.cpp
    LIBS zqDruv ${CMAKE_DL_LIBS})
target_include_directories(test_explorer_generated PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/generator/PLK
    ${PROJECT_SOURCE_DIR}/platform/nwrfc/standin)
pelk_use_standin(test_explorer_generated)
add_library(test_explorer_generated_nuc OBJECT test_explorer_generated_nuc.cpp)
target_link_libraries(test_explorer_generated_nuc PRIVATE zqDruv)
target_include_directories(test_explorer_generated_nuc PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/generator/NUC)
pelk_set_warnings(test_explorer_generated_nuc)
