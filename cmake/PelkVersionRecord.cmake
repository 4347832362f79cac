# pelk_add_version_record(<target> DESCRIPTION <text>
#     [COMMENTS <text>] [PRODUCT_NAME <text>] [FILE_VERSION <a[.b[.c[.d]]]>] [PRODUCT_VERSION <text>]
#     [COPYRIGHT <text>] [COMPANY <text>] [PRE_RELEASE] [INTERNAL_NAME <text>]
#     [ORIGINAL_FILENAME <text>])
#
# Compiles a version record (what a Windows version resource holds) into the module <target>, in
# the ELF section .pelk_version, where zq::platform::readVersionRecord() finds it in the file on
# disk. The byte layout is documented in platform/version/zqVersionRecord.h.
#
# Defaults: product name "Pelk", company "Tolvane", file and product version PROJECT_VERSION padded
# to four numbers (4.0.21 gives 4.0.21.0), copyright "Copyright © 2026 <company>", internal name
# the target's name, original file name the target's output file name. The fixed product version
# is the leading dotted numbers of PRODUCT_VERSION, or the file version when it has none.
#
# Only executables and shared or module libraries take a record: a static or object library would
# hand its record to every module that links it, so it is refused, as is a second record.

# Fixed rather than taken from the clock, so that a rebuild gives the same bytes.
set(PELK_VERSION_RECORD_COPYRIGHT_YEAR 2026)

# Leading dotted numbers of <text> as a list of four (missing ones 0); empty when <text> does not
# start with a number. More than four numbers or one above 65535 is an error.
function(_pelk_version_numbers out text what)
    set(numbers "")
    if(text MATCHES "^[0-9]+(\\.[0-9]+)*")
        string(REPLACE "." ";" parts "${CMAKE_MATCH_0}")
        list(LENGTH parts count)
        if(count GREATER 4)
            message(FATAL_ERROR "pelk_add_version_record: ${what} '${text}' has more than four numbers")
        endif()
        foreach(part IN LISTS parts)
            string(REGEX REPLACE "^0+([0-9])" "\\1" part "${part}")
            string(LENGTH "${part}" digits)
            if(digits GREATER 5 OR part GREATER 65535)
                message(FATAL_ERROR "pelk_add_version_record: ${what} '${text}' has a number above 65535")
            endif()
            list(APPEND numbers ${part})
        endforeach()
        while(count LESS 4)
            list(APPEND numbers 0)
            math(EXPR count "${count} + 1")
        endwhile()
    endif()
    set(${out} "${numbers}" PARENT_SCOPE)
endfunction()

# <text> as a C++ string literal inside content that file(GENERATE) evaluates.
function(_pelk_version_literal out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    # $<1:$> evaluates to a dollar sign, so a "$<" in the text does not start an expression.
    string(REPLACE "$<" "$<1:$><" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Appends one {key, literal} line to the variable <var>.
function(_pelk_version_string var key value)
    _pelk_version_literal(literal "${value}")
    set(${var} "${${var}}    {\"${key}\", ${literal}},\n" PARENT_SCOPE)
endfunction()

function(pelk_add_version_record target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "PRE_RELEASE"
        "DESCRIPTION;COMMENTS;PRODUCT_NAME;FILE_VERSION;PRODUCT_VERSION;COPYRIGHT;COMPANY;INTERNAL_NAME;ORIGINAL_FILENAME"
        "")
    set(where "pelk_add_version_record(${target})")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${where}: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(ARG_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "${where}: no value given for ${ARG_KEYWORDS_MISSING_VALUES}")
    endif()
    if(NOT DEFINED ARG_DESCRIPTION)
        message(FATAL_ERROR "${where}: DESCRIPTION is required")
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "${where}: no such target")
    endif()

    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(imported)
        message(FATAL_ERROR "${where}: an imported target cannot take a version record")
    elseif(type STREQUAL "EXECUTABLE")
        set(file_type 1)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        set(file_type 2)
    else()
        message(FATAL_ERROR "${where}: the target is a ${type}, not a module; "
            "give the record to the executable or shared library that links it")
    endif()
    get_target_property(has_record ${target} PELK_VERSION_RECORD)
    if(has_record)
        message(FATAL_ERROR "${where}: the target already has a version record")
    endif()
    set_property(TARGET ${target} PROPERTY PELK_VERSION_RECORD ON)

    if(DEFINED ARG_FILE_VERSION)
        if(NOT ARG_FILE_VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
            message(FATAL_ERROR "${where}: FILE_VERSION '${ARG_FILE_VERSION}' is not a.b.c.d")
        endif()
        set(version_text "${ARG_FILE_VERSION}")
    elseif(PROJECT_VERSION)
        set(version_text "${PROJECT_VERSION}")
    else()
        message(FATAL_ERROR "${where}: no FILE_VERSION and no PROJECT_VERSION")
    endif()
    _pelk_version_numbers(file_version "${version_text}" "FILE_VERSION")
    string(JOIN "." file_version_text ${file_version})

    if(DEFINED ARG_PRODUCT_VERSION)
        set(product_version_text "${ARG_PRODUCT_VERSION}")
    elseif(PROJECT_VERSION)
        _pelk_version_numbers(project_version "${PROJECT_VERSION}" "PROJECT_VERSION")
        string(JOIN "." product_version_text ${project_version})
    else()
        set(product_version_text "${file_version_text}")
    endif()
    _pelk_version_numbers(product_version "${product_version_text}" "PRODUCT_VERSION")
    if(NOT product_version)
        set(product_version ${file_version})
    endif()

    set(company "Tolvane")
    if(DEFINED ARG_COMPANY)
        set(company "${ARG_COMPANY}")
    endif()
    set(copyright "Copyright © ${PELK_VERSION_RECORD_COPYRIGHT_YEAR} ${company}")
    if(DEFINED ARG_COPYRIGHT)
        set(copyright "${ARG_COPYRIGHT}")
    endif()
    set(product_name "Pelk")
    if(DEFINED ARG_PRODUCT_NAME)
        set(product_name "${ARG_PRODUCT_NAME}")
    endif()
    set(internal_name "${target}")
    if(DEFINED ARG_INTERNAL_NAME)
        set(internal_name "${ARG_INTERNAL_NAME}")
    endif()
    if(DEFINED ARG_ORIGINAL_FILENAME)
        _pelk_version_literal(original_filename "${ARG_ORIGINAL_FILENAME}")
    else()
        set(original_filename "\"$<TARGET_FILE_NAME:${target}>\"")
    endif()

    set(strings "")
    _pelk_version_string(strings CompanyName "${company}")
    _pelk_version_string(strings FileDescription "${ARG_DESCRIPTION}")
    _pelk_version_string(strings FileVersion "${file_version_text}")
    _pelk_version_string(strings InternalName "${internal_name}")
    _pelk_version_string(strings LegalCopyright "${copyright}")
    string(APPEND strings "    {\"OriginalFilename\", ${original_filename}},\n")
    _pelk_version_string(strings ProductName "${product_name}")
    _pelk_version_string(strings ProductVersion "${product_version_text}")
    if(DEFINED ARG_COMMENTS)
        _pelk_version_string(strings Comments "${ARG_COMMENTS}")
    endif()

    set(flags 0)
    if(ARG_PRE_RELEASE)
        set(flags 0x02)
    endif()
    string(JOIN ", " file_version_list ${file_version})
    string(JOIN ", " product_version_list ${product_version})
    string(CONFIGURE [=[
// Version record of @target@, generated by pelk_add_version_record(); edits are overwritten.
// The layout is documented in platform/version/zqVersionRecord.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

struct StringValue
{
    std::string_view key;
    std::string_view value;
};

constexpr std::uint16_t kFileVersion[4] = {@file_version_list@};
constexpr std::uint16_t kProductVersion[4] = {@product_version_list@};
// Flags mask (all six defined flags), flags, OS (0: no Windows code fits Linux), type, subtype.
constexpr std::uint32_t kFixed[5] = {0x3F, @flags@, 0, @file_type@, 0};
// Language 0x0409 (U.S. English), code page 0x04B0 (Unicode): the usual "040904B0".
constexpr std::uint16_t kTranslation[2] = {0x0409, 0x04B0};
constexpr StringValue kStrings[] = {
@strings@};

constexpr std::size_t kHeaderSize = 60;

constexpr std::size_t recordSize()
{
    std::size_t size = kHeaderSize;
    for (const StringValue& s : kStrings)
        size += 4 + s.key.size() + s.value.size();
    return size;
}

constexpr bool stringsFit()
{
    for (const StringValue& s : kStrings)
        if (s.key.size() > 0xFFFF || s.value.size() > 0xFFFF)
            return false;
    return true;
}
static_assert(stringsFit(), "a version string is longer than 65535 bytes");

using Record = std::array<unsigned char, recordSize()>;

struct Writer
{
    Record bytes{};
    std::size_t at = 0;

    constexpr void u16(std::size_t v)
    {
        bytes[at++] = static_cast<unsigned char>(v & 0xFF);
        bytes[at++] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    constexpr void u32(std::size_t v)
    {
        u16(v & 0xFFFF);
        u16((v >> 16) & 0xFFFF);
    }
    constexpr void text(std::string_view s)
    {
        for (char c : s)
            bytes[at++] = static_cast<unsigned char>(c);
    }
};

constexpr Record buildRecord()
{
    Writer w;
    w.text("PELKVREC");
    w.u32(1);
    w.u32(recordSize());
    for (std::uint16_t n : kFileVersion)
        w.u16(n);
    for (std::uint16_t n : kProductVersion)
        w.u16(n);
    for (std::uint32_t n : kFixed)
        w.u32(n);
    for (std::uint16_t n : kTranslation)
        w.u16(n);
    w.u32(std::size(kStrings));
    for (const StringValue& s : kStrings) {
        w.u16(s.key.size());
        w.text(s.key);
        w.u16(s.value.size());
        w.text(s.value);
    }
    return w.bytes;
}

} // namespace

// Hidden and with C linkage: a second record in one module fails to link instead of landing
// beside the first. retain keeps the unreferenced section under --gc-sections.
#if __has_attribute(retain)
#define PELK_VERSION_RETAIN retain,
#else
#define PELK_VERSION_RETAIN
#endif
extern "C" __attribute__((section(".pelk_version"), used, PELK_VERSION_RETAIN visibility("hidden")))
const Record pelk_version_record = buildRecord();
]=] source @ONLY)

    set(file "${CMAKE_CURRENT_BINARY_DIR}/pelk_version_record/${target}.cpp")
    file(GENERATE OUTPUT "${file}" CONTENT "${source}")
    target_sources(${target} PRIVATE "${file}")
endfunction()
