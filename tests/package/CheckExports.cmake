# Checks the dynamic symbols of the run-time library (LIBRARY, read with NM and READELF):
# - what the public headers declare is exported, so applications link, catch and cast across the
#   boundary;
# - what the library keeps to itself (internal headers, Qt's container and meta-type code
#   instantiated for its own use) is not;
# - no call of the library to its own functions goes through the PLT.

cmake_minimum_required(VERSION 3.25)

# tool_lines(<out> <command>...): the command's output lines.
function(tool_lines out)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE errors)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${errors}")
    endif()
    string(REPLACE ";" "\\;" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# defined_names(<out> <nm option>...): names of the defined dynamic symbols ("<address> <type> <name>").
function(defined_names out)
    tool_lines(lines ${NM} -D --defined-only ${ARGN} ${LIBRARY})
    set(names "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.*)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

defined_names(names -C)
set(failures "")
# Functions, a friend operator, type information of the exception and root classes.
foreach(required
        "DruvRaiseException(QString const&)"
        "DruvPadLeft(QString const&, int, QChar)"
        "operator<=>(TBcd const&, TBcd const&)"
        "typeinfo for EDruvExceptionZQ"
        "typeinfo for EDruvNativeExceptionZQ"
        "typeinfo for zq::Exception"
        "typeinfo for TObject"
        "TDruvEnvironmentZQ::Instance()")
    if(NOT required IN_LIST names)
        string(APPEND failures "  not exported: ${required}\n")
    endif()
endforeach()
foreach(name IN LISTS names)
    if(name MATCHES "zqDruvClientInternal::|QHashPrivate::|QArrayDataPointer<|QtPrivate::|QMetaTypeId")
        string(APPEND failures "  exported, but internal: ${name}\n")
    endif()
endforeach()

# One variable per defined (mangled) name: a look-up per PLT slot instead of a list search.
defined_names(own)
foreach(name IN LISTS own)
    set("defined:${name}" ON)
endforeach()
tool_lines(relocations ${READELF} -rW ${LIBRARY})
foreach(line IN LISTS relocations)
    if(line MATCHES "_JUMP_SLOT +[0-9a-fA-F]+ +([^ @]+)" AND DEFINED "defined:${CMAKE_MATCH_1}")
        string(APPEND failures "  called through the PLT, but defined here: ${CMAKE_MATCH_1}\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
list(LENGTH names count)
message(STATUS "${count} exported symbols")
