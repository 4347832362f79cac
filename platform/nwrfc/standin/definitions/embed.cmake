# cmake -DOUTPUT=<file.cpp> -DSTANDARD=<json> -DDEMO=<json> -P embed.cmake
# Compiles the built-in definitions into the library as raw string literals.
file(READ "${STANDARD}" standard)
file(READ "${DEMO}" demo)
foreach(text IN ITEMS standard demo)
    string(FIND "${${text}}" ")pelkjson\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "The definitions must not contain )pelkjson\"")
    endif()
endforeach()
file(WRITE "${OUTPUT}.new"
"// Generated from definitions/*.json by embed.cmake: do not edit.
namespace zq::standin {
extern const char kStandinStandardDefinitions[];
extern const char kStandinDemoDefinitions[];
const char kStandinStandardDefinitions[] = R\"pelkjson(${standard})pelkjson\";
const char kStandinDemoDefinitions[] = R\"pelkjson(${demo})pelkjson\";
} // namespace zq::standin
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
