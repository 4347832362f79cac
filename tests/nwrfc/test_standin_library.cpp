// The stand-in library as a whole: what it exports, the general entry points, invalid handles and
// error records.

#include "StandinLibrary.h"
#include "zqStandinControl.h"

#include <elf.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace pelk::test;

namespace {

// Builds the entry point names with the header's X-macro: PELK_NWRFC_ENTRY_POINTS applies
// PELK_COLLECT to each (name, ret, params) triple, and only the stringized name is kept.
std::set<std::string> entryPointNames()
{
    std::set<std::string> names;
#define PELK_COLLECT(name, ret, params) names.insert(#name);
    PELK_NWRFC_ENTRY_POINTS(PELK_COLLECT)
#undef PELK_COLLECT
    return names;
}

// SAP's entry points and the stand-in's test control (zqStandinControl.h).
std::set<std::string> exportedNames()
{
    std::set<std::string> names = entryPointNames();
    // The export tests compare whole sets with EXPECT_EQ, so a control function added to or
    // removed from the library must also be added to or removed from this list, or
    // LibraryExportsExactlyTheEntryPointsAndTheTestControl fails.
    for (const char* control : {"PelkStandinLoadSystems", "PelkStandinReset", "PelkStandinFailNextCall",
                                "PelkStandinFailNextFunction", "PelkStandinDropConnection",
                                "PelkStandinDropRegistrations", "PelkStandinCallCount", "PelkStandinFunctionCount",
                                "PelkStandinHoldRegistrations", "PelkStandinReleaseRegistrations",
                                "PelkStandinListeningCount", "PelkStandinHoldServerFunction",
                                "PelkStandinReleaseServerFunction", "PelkStandinHeldServerFunctionCount",
                                "PelkStandinLastImport", "PelkStandinLiveTypeDescriptions",
                                "PelkStandinLiveFunctionDescriptions"})
        names.insert(control);
    return names;
}

// The defined global and weak symbols of a shared library's dynamic symbol table, read from the
// file itself: what any program loading it can resolve.
std::set<std::string> exportedSymbols(const std::string& path)
{
    // A missing or unreadable file gives an empty byte vector, so every check below fails and an
    // empty set comes back, which then differs from the expected names.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Every read from the byte image goes through this bounds check first, so a truncated or
    // corrupt file ends the parse instead of reading past the vector.
    auto in = [&](std::size_t offset, std::size_t size) { return offset + size <= bytes.size(); };
    std::set<std::string> names;
    Elf64_Ehdr header;
    if (!in(0, sizeof header))
        return names;
    std::memcpy(&header, bytes.data(), sizeof header);
    // Only 64-bit ELF files are parsed; anything else, a 32-bit library included, yields an empty
    // set.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Reads section header number index, located at e_shoff plus index times e_shentsize; an index
    // outside the file gives a zeroed header, whose type SHT_NULL is skipped by the loop and whose
    // offsets are zero.
    auto section = [&](std::size_t index) {
        Elf64_Shdr s{};
        const std::size_t offset = header.e_shoff + index * header.e_shentsize;
        if (in(offset, sizeof s))
            std::memcpy(&s, bytes.data() + offset, sizeof s);
        return s;
    };
    // Scans every section for the dynamic symbol table, the one the dynamic loader resolves
    // against; the static symbol table is not read, so symbols present only there are not counted.
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        // For an SHT_DYNSYM section, sh_link holds the index of its string table, where st_name
        // offsets point.
        const Elf64_Shdr strings = section(symbols.sh_link);
        // Steps one Elf64_Sym (24 bytes) at a time from the table's start while a whole entry
        // still fits inside sh_size.
        for (std::size_t offset = symbols.sh_offset; offset + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
             offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            if (!in(offset, sizeof symbol))
                break;
            std::memcpy(&symbol, bytes.data() + offset, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Imports from other libraries have st_shndx SHN_UNDEF and local symbols have neither
            // global, weak nor unique binding; both are skipped, so only names the library itself
            // defines are kept. Entry 0, the null symbol, is undefined and skipped here too.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
                continue;
            const std::size_t nameOffset = strings.sh_offset + symbol.st_name;
            // An st_name of zero means the symbol has no name; otherwise the name is read up to
            // its NUL terminator.
            if (symbol.st_name && in(nameOffset, 1))
                names.insert(std::string(bytes.data() + nameOffset));
        }
    }
    return names;
}

} // namespace

TEST(StandinExports, LibraryExportsExactlyTheEntryPointsAndTheTestControl)
{
    // An exact match: an extra exported symbol or a missing entry point both fail the test.
    EXPECT_EQ(exportedSymbols(PELK_STANDIN_LIBRARY), exportedNames());
}

TEST(StandinExports, VariantLacksOnlyRfcGetUnitState)
{
    std::set<std::string> expected = exportedNames();
    expected.erase("RfcGetUnitState");
    // The variant is the same library built without RfcGetUnitState and nothing else, so its
    // export set is the full set minus that one name.
    EXPECT_EQ(exportedSymbols(PELK_STANDIN_MISSING_UNIT_STATE_LIBRARY), expected);

    const StandinLibrary variant(PELK_STANDIN_MISSING_UNIT_STATE_LIBRARY);
    // Loading still succeeds with one entry point absent; missing() then lists exactly the names
    // that did not resolve.
    ASSERT_NE(variant.handle(), nullptr) << variant.error();
    EXPECT_EQ(variant.missing(), std::vector<std::string>{"RfcGetUnitState"});
}

// Programs that switch RFC libraries unload and load the library again: what a load sets up (the
// test control's fault queues and counts among it) must go with the unload, not pile up.
TEST(StandinExports, UnloadingLeavesNoTestControlBehind)
{
    ASSERT_TRUE(StandinLibrary::shared().ok()) << "keeps the libraries the stand-in needs loaded";
    const auto loadUseUnload = [] {
        // RTLD_LOCAL keeps the variant's symbols out of the global namespace, so lookups below go
        // through this handle only.
        void* library = dlopen(PELK_STANDIN_MISSING_UNIT_STATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // ASSERT_* inside a lambda returns from the lambda only, not from the test.
        ASSERT_NE(library, nullptr) << dlerror();
        const auto version = reinterpret_cast<RfcGetVersionFn>(dlsym(library, "RfcGetVersion"));
        const auto fail = reinterpret_cast<decltype(&PelkStandinFailNextCall)>(dlsym(library, "PelkStandinFailNextCall"));
        const auto count = reinterpret_cast<decltype(&PelkStandinFunctionCount)>(dlsym(library, "PelkStandinFunctionCount"));
        ASSERT_TRUE(version && fail && count);
        unsigned major = 0, minor = 0, patch = 0;
        version(&major, &minor, &patch);
        // Arms a failure for RfcPing that is never consumed, so a queued fault is still held when
        // the library is closed and must be released by the unload.
        EXPECT_EQ(fail(u"RfcPing", RFC_TIMEOUT, COMMUNICATION_FAILURE, u"K", u"armed and left"), RFC_OK);
        // Asking for a count creates no calls; zero also shows a fresh load starts with no counts
        // left over.
        EXPECT_EQ(count(u"STFC_CONNECTION"), 0u);
        dlclose(library);
        // RTLD_NOLOAD only finds a library that is still resident, so a null result proves dlclose
        // really dropped it.
        EXPECT_EQ(dlopen(PELK_STANDIN_MISSING_UNIT_STATE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "not unloaded";
    };
    // One warm-up cycle before the baseline, so one-time allocations from the first load are not
    // counted as growth.
    loadUseUnload();
    // With glibc's mallinfo2, uordblks is the total number of bytes currently allocated by malloc.
    const auto inUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
    const long long before = inUse();
    constexpr int kCycles = 20;
    for (int i = 0; i < kCycles; ++i)
        loadUseUnload();
    // The limit is 20 × 1024 = 20480 bytes over twenty loads, so a leak of about 1 KB or more per
    // load fails.
    EXPECT_LT(inUse() - before, kCycles * 1024LL) << "bytes left behind by " << kCycles << " loads";
}

// The process-wide tables a connection sets up (landscape, connections, handles, descriptions,
// gateway, trace settings, each thread's scratch text) go with the unload too; nothing keeps the
// library loaded.
TEST(StandinExports, UnloadingAfterConnectionsLeavesNothingBehind)
{
    ASSERT_TRUE(StandinLibrary::shared().ok()) << "keeps the libraries the stand-in needs loaded";
    const auto loadUseUnload = [] {
        {
            // The library is scoped to this block, so its destructor unloads it before the
            // RTLD_NOLOAD check below.
            const StandinLibrary library(PELK_STANDIN_MISSING_UNIT_STATE_LIBRARY);
            ASSERT_NE(library.handle(), nullptr) << library.error();
            const NwRfcApi& rfc = library.api();
            RFC_ERROR_INFO info;
            const RFC_CONNECTION_PARAMETER logon[] = {{u"ASHOST", u"pelkdemo"}, {u"SYSNR", u"00"},
                                                      {u"CLIENT", u"100"},     {u"USER", u"demo"},
                                                      {u"PASSWD", u"demo"},    {u"LANG", u"EN"}};
            // Six logon parameters, matching the array above.
            RFC_CONNECTION_HANDLE connection = rfc.RfcOpenConnection(logon, 6, &info);
            ASSERT_NE(connection, nullptr) << describe(info);
            RFC_FUNCTION_DESC_HANDLE description = rfc.RfcGetFunctionDesc(connection, u"STFC_CONNECTION", &info);
            ASSERT_NE(description, nullptr) << describe(info);
            RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(description, &info);
            EXPECT_EQ(rfc.RfcSetChars(function, u"REQUTEXT", u"hello", 5, &info), RFC_OK) << describe(info);
            // STFC_CONNECTION copies REQUTEXT into ECHOTEXT, which is read back below as a check
            // that the call really went through.
            EXPECT_EQ(rfc.RfcInvoke(connection, function, &info), RFC_OK) << describe(info);
            SAP_UC echo[16] = {};
            unsigned length = 0;
            // The buffer holds 16 units; length receives the number written, 5 for "hello".
            EXPECT_EQ(rfc.RfcGetString(function, u"ECHOTEXT", echo, 16, &length, &info), RFC_OK) << describe(info);
            EXPECT_EQ(std::u16string(echo, length), u"hello");
            // A null error record is accepted, as NullErrorRecordIsAllowed checks.
            rfc.RfcDestroyFunction(function, nullptr);
            EXPECT_EQ(rfc.RfcCloseConnection(connection, &info), RFC_OK) << describe(info);

            // A registered server adds gateway and registration state to what the unload must
            // clear.
            const RFC_CONNECTION_PARAMETER registration[] = {
                {u"PROGRAM_ID", u"PELK.UNLOAD"}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};
            RFC_CONNECTION_HANDLE server = rfc.RfcRegisterServer(registration, 3, &info);
            ASSERT_NE(server, nullptr) << describe(info);
            // With a timeout of 0 and nothing waiting, the dispatcher answers RFC_RETRY.
            EXPECT_EQ(rfc.RfcListenAndDispatch(server, 0, &info), RFC_RETRY);
            EXPECT_EQ(rfc.RfcCloseConnection(server, &info), RFC_OK) << describe(info);
            // A writable array, because the destination parameter is a non-const SAP_UC pointer.
            SAP_UC destination[] = u"PELK";
            // Setting a per-destination trace level fills the trace settings table as well.
            EXPECT_EQ(rfc.RfcSetTraceLevel(nullptr, destination, 1, &info), RFC_OK) << describe(info);
        }
        EXPECT_EQ(dlopen(PELK_STANDIN_MISSING_UNIT_STATE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "not unloaded";
    };
    loadUseUnload();
    const auto inUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
    const long long before = inUse();
    constexpr int kCycles = 20;
    for (int i = 0; i < kCycles; ++i)
        loadUseUnload();
    // Freed blocks that the thread's malloc cache keeps count as in use: at most about 240 KB
    // whatever the number of loads.
    constexpr long long kThreadCache = 256 * 1024;
    // The limit is 262144 + 20 × 4096 = 344064 bytes: the cache allowance plus 4 KB per load.
    EXPECT_LT(inUse() - before, kThreadCache + kCycles * 4096LL) << "bytes left behind by " << kCycles << " loads";
}

// ---- General entry points -----------------------------------------------------------------------

class StandinGeneral : public StandinTest
{
};

TEST_F(StandinGeneral, InitAndVersion)
{
    // RfcInit is expected to answer RFC_OK.
    EXPECT_EQ(rfc.RfcInit(), RFC_OK);
    // minor starts at 99 so that the check for 0 proves the call wrote it.
    unsigned major = 0, minor = 99, patch = 0;
    const SAP_UC* version = rfc.RfcGetVersion(&major, &minor, &patch);
    EXPECT_EQ(major, 7500u);
    EXPECT_EQ(minor, 0u);
    EXPECT_GT(patch, 0u);
    EXPECT_NE(text(version).find("stand-in"), std::string::npos) << text(version);
    // The same pointer is returned on every call, and null out-pointers are simply not written.
    EXPECT_EQ(rfc.RfcGetVersion(nullptr, nullptr, nullptr), version) << "static text, null pointers allowed";
}

TEST_F(StandinGeneral, RcAsStringNamesEveryCode)
{
    // The index in this table is the RFC_RC value, so the order must follow the enumeration
    // exactly.
    static const char* const kNames[] = {
        "RFC_OK", "RFC_COMMUNICATION_FAILURE", "RFC_LOGON_FAILURE", "RFC_ABAP_RUNTIME_FAILURE",
        "RFC_ABAP_MESSAGE", "RFC_ABAP_EXCEPTION", "RFC_CLOSED", "RFC_CANCELED", "RFC_TIMEOUT",
        "RFC_MEMORY_INSUFFICIENT", "RFC_VERSION_MISMATCH", "RFC_INVALID_PROTOCOL",
        "RFC_SERIALIZATION_FAILURE", "RFC_INVALID_HANDLE", "RFC_RETRY", "RFC_EXTERNAL_FAILURE",
        "RFC_EXECUTED", "RFC_NOT_FOUND", "RFC_NOT_SUPPORTED", "RFC_ILLEGAL_STATE",
        "RFC_INVALID_PARAMETER", "RFC_CODEPAGE_CONVERSION_FAILURE", "RFC_CONVERSION_FAILURE",
        "RFC_BUFFER_TOO_SMALL", "RFC_TABLE_MOVE_BOF", "RFC_TABLE_MOVE_EOF", "RFC_START_SAPGUI_FAILURE",
        "RFC_ABAP_CLASS_EXCEPTION", "RFC_UNKNOWN_ERROR", "RFC_AUTHORIZATION_FAILURE",
        "RFC_AUTHENTICATION_FAILURE", "RFC_CRYPTOLIB_FAILURE", "RFC_IO_FAILURE", "RFC_LOCKING_FAILURE"};
    // Keeps the table size tied to the loop bound of 34 below.
    static_assert(std::size(kNames) == 34);
    for (int rc = 0; rc < 34; ++rc)
        EXPECT_EQ(text(rfc.RfcGetRcAsString(RFC_RC(rc))), kNames[rc]) << "code " << rc;
    // Codes past the end and negative codes both fall back to the name of RFC_UNKNOWN_ERROR.
    for (const int outside : {34, -1, 1000})
        EXPECT_EQ(text(rfc.RfcGetRcAsString(RFC_RC(outside))), "RFC_UNKNOWN_ERROR") << "code " << outside;
}

TEST_F(StandinGeneral, TraceDirectoryMustExist)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    const auto folder = std::filesystem::temp_directory_path()
                        / ("pelk-standin-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // SAP_UC text is 16-bit, as the u"" literals passed elsewhere show, so paths are handed over
    // as UTF-16.
    std::u16string existing = folder.u16string();
    // A subfolder that is never created.
    std::u16string missing = (folder / "missing").u16string();
    RFC_ERROR_INFO info;
    EXPECT_TRUE(succeeded(rfc.RfcSetTraceDir(existing.data(), &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcSetTraceDir(missing.data(), &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcSetTraceDir(nullptr, &info), info));
    // EXPECT_* does not abort the test, so the folder is removed even after a failed check.
    std::filesystem::remove_all(folder);
}

TEST_F(StandinGeneral, TraceLevelIsZeroToFour)
{
    RFC_ERROR_INFO info;
    std::u16string destination = u"TESTDEST";
    // Levels 0 through 4 inclusive are accepted both globally (null destination) and for a named
    // destination.
    for (unsigned level = 0; level <= 4; ++level) {
        EXPECT_TRUE(succeeded(rfc.RfcSetTraceLevel(nullptr, nullptr, level, &info), info)) << level;
        EXPECT_TRUE(succeeded(rfc.RfcSetTraceLevel(nullptr, destination.data(), level, &info), info)) << level;
    }
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcSetTraceLevel(nullptr, nullptr, 5, &info), info));
    // A record built on the stack whose first member points to itself; the library never handed it
    // out, so it must be refused.
    RfcConnectionHandleRecord notAConnection{&notAConnection};
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcSetTraceLevel(&notAConnection, nullptr, 1, &info), info));
    // Sets the level back to 0 so later tests do not run with tracing on.
    EXPECT_TRUE(succeeded(rfc.RfcSetTraceLevel(nullptr, nullptr, 0, &info), info));
}

TEST_F(StandinGeneral, EnableBasXmlNeedsAFunctionDescription)
{
    RFC_ERROR_INFO info;
    RFC_FUNCTION_DESC_HANDLE function = rfc.RfcCreateFunctionDesc(u"Z_BASXML", &info);
    ASSERT_NE(function, nullptr) << describe(info);
    EXPECT_TRUE(succeeded(rfc.RfcEnableBASXML(function, &info), info));
    EXPECT_TRUE(succeeded(rfc.RfcDestroyFunctionDesc(function, &info), info));
    // The destroyed description's pointer is refused, not followed.
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcEnableBASXML(function, &info), info));
}

// ---- Invalid handles ----------------------------------------------------------------------------

// Every kind of handle-taking entry point, given a handle that is not a live handle of its kind,
// answers RFC_INVALID_HANDLE with a filled record (and null where it returns a handle).
TEST_F(StandinGeneral, InvalidHandlesAreRefusedNeverFollowed)
{
    RFC_ERROR_INFO info;
    // The live type and function stay alive until the end of the test; they serve as handles of
    // the wrong kind.
    RFC_TYPE_DESC_HANDLE liveType = rfc.RfcCreateTypeDesc(u"ZLIVE", &info);
    ASSERT_TRUE(succeeded(rfc.RfcSetTypeLength(liveType, 0, 0, &info), info));
    RFC_FUNCTION_DESC_HANDLE liveDesc = rfc.RfcCreateFunctionDesc(u"Z_LIVE", &info);
    RFC_FUNCTION_HANDLE liveFunction = rfc.RfcCreateFunction(liveDesc, &info);
    ASSERT_NE(liveFunction, nullptr) << describe(info);

    // Destroyed handles of both kinds, passed in later as stale pointers.
    RFC_TYPE_DESC_HANDLE deadType = rfc.RfcCreateTypeDesc(u"ZDEAD", &info);
    ASSERT_TRUE(succeeded(rfc.RfcDestroyTypeDesc(deadType, &info), info));
    RFC_FUNCTION_HANDLE deadFunction = rfc.RfcCreateFunction(liveDesc, &info);
    ASSERT_TRUE(succeeded(rfc.RfcDestroyFunction(deadFunction, &info), info));
    // A record that looks like a handle but was never handed out.
    struct
    {
        void* self;
        char garbage[64];
    } foreign{};
    // Points at itself like the connection record in TraceLevelIsZeroToFour, yet was never handed
    // out by the library.
    foreign.self = &foreign;

    struct Call
    {
        const char* name;
        bool takesContainer; // else a type or function description
        std::function<RFC_RC(void*)> run;
    };
    // Turns a handle-returning call into an RFC_RC: a non-null result gives RFC_OK, which fails
    // the check, and a null result gives the code left in the record, which must be
    // RFC_INVALID_HANDLE.
    auto nullResult = [&](const void* result) { return result ? RFC_OK : info.code; };
    // static_cast from void* only reinterprets the pointer type; nothing is checked here, so every
    // refusal must come from the library.
    auto asContainer = [](void* h) { return static_cast<DATA_CONTAINER_HANDLE>(h); };
    auto asType = [](void* h) { return static_cast<RFC_TYPE_DESC_HANDLE>(h); };
    auto asFunctionDesc = [](void* h) { return static_cast<RFC_FUNCTION_DESC_HANDLE>(h); };
    RFC_INT intValue = 0;
    unsigned count = 0;
    RFC_ABAP_NAME name;
    RFC_FIELD_DESC field{};
    RFC_PARAMETER_DESC parameter{};
    RFC_STRUCTURE_HANDLE child = nullptr;
    const std::vector<Call> calls = {
        {"RfcGetInt", true, [&](void* h) { return rfc.RfcGetInt(asContainer(h), u"X", &intValue, &info); }},
        {"RfcSetChars", true, [&](void* h) { return rfc.RfcSetChars(asContainer(h), u"X", u"A", 1, &info); }},
        {"RfcGetStructure", true, [&](void* h) { return rfc.RfcGetStructure(asContainer(h), u"X", &child, &info); }},
        {"RfcMoveTo", true, [&](void* h) { return rfc.RfcMoveTo(asContainer(h), 0, &info); }},
        {"RfcGetRowCount", true, [&](void* h) { return rfc.RfcGetRowCount(asContainer(h), &count, &info); }},
        {"RfcAppendNewRow", true, [&](void* h) { return nullResult(rfc.RfcAppendNewRow(asContainer(h), &info)); }},
        {"RfcGetCurrentRow", true, [&](void* h) { return nullResult(rfc.RfcGetCurrentRow(asContainer(h), &info)); }},
        {"RfcDeleteAllRows", true, [&](void* h) { return rfc.RfcDeleteAllRows(asContainer(h), &info); }},
        {"RfcDescribeType", true, [&](void* h) { return nullResult(rfc.RfcDescribeType(asContainer(h), &info)); }},
        {"RfcDestroyStructure", true, [&](void* h) { return rfc.RfcDestroyStructure(asContainer(h), &info); }},
        {"RfcAddTypeField", false, [&](void* h) { return rfc.RfcAddTypeField(asType(h), &field, &info); }},
        {"RfcSetTypeLength", false, [&](void* h) { return rfc.RfcSetTypeLength(asType(h), 1, 2, &info); }},
        {"RfcGetTypeName", false, [&](void* h) { return rfc.RfcGetTypeName(asType(h), name, &info); }},
        {"RfcGetFieldCount", false, [&](void* h) { return rfc.RfcGetFieldCount(asType(h), &count, &info); }},
        {"RfcCreateStructure", false, [&](void* h) { return nullResult(rfc.RfcCreateStructure(asType(h), &info)); }},
        {"RfcAddTypeDesc", false, [&](void* h) { return rfc.RfcAddTypeDesc(nullptr, asType(h), &info); }},
        {"RfcDestroyTypeDesc", false, [&](void* h) { return rfc.RfcDestroyTypeDesc(asType(h), &info); }},
        {"RfcAddParameter", false, [&](void* h) { return rfc.RfcAddParameter(asFunctionDesc(h), &parameter, &info); }},
        {"RfcGetParameterCount", false, [&](void* h) { return rfc.RfcGetParameterCount(asFunctionDesc(h), &count, &info); }},
        {"RfcCreateFunction", false, [&](void* h) { return nullResult(rfc.RfcCreateFunction(asFunctionDesc(h), &info)); }},
        {"RfcDestroyFunctionDesc", false, [&](void* h) { return rfc.RfcDestroyFunctionDesc(asFunctionDesc(h), &info); }},
    };
    // Each of the 21 calls is tried with each of the five bad handles, 105 checks in all.
    for (const Call& call : calls) {
        // A live handle of another kind: a type description for container calls, a function
        // container for description calls.
        void* wrongKind = call.takesContainer ? static_cast<void*>(liveType) : static_cast<void*>(liveFunction);
        // Null, foreign, destroyed of each kind and a live handle of the wrong kind.
        const std::vector<std::pair<const char*, void*>> handles = {
            {"null", nullptr}, {"never handed out", &foreign}, {"destroyed type", deadType},
            {"destroyed function", deadFunction}, {"wrong kind", wrongKind}};
        for (const auto& [what, handle] : handles) {
            // The record is cleared before each call, so failedWith sees what this call wrote and
            // not what the previous one left.
            info = RFC_ERROR_INFO{};
            EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, call.run(handle), info)) << call.name << ", " << what;
        }
    }
    // Function containers are not structures, so RfcDestroyStructure refuses one; it still lives.
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcDestroyStructure(liveFunction, &info), info));
    // The function is destroyed before the description it was created from.
    EXPECT_TRUE(succeeded(rfc.RfcDestroyFunction(liveFunction, &info), info));
    EXPECT_TRUE(succeeded(rfc.RfcDestroyFunctionDesc(liveDesc, &info), info));
    EXPECT_TRUE(succeeded(rfc.RfcDestroyTypeDesc(liveType, &info), info));
}

// ---- Error records ------------------------------------------------------------------------------

TEST_F(StandinGeneral, NullErrorRecordIsAllowed)
{
    RFC_INT value = 0;
    // Without a record the return code is the only report, and it still says RFC_INVALID_HANDLE.
    EXPECT_EQ(rfc.RfcGetInt(nullptr, u"X", &value, nullptr), RFC_INVALID_HANDLE);
    // A null type name gives a null handle, with no record to fill.
    EXPECT_EQ(rfc.RfcCreateTypeDesc(nullptr, nullptr), nullptr);
    RFC_TYPE_DESC_HANDLE type = rfc.RfcCreateTypeDesc(u"ZNULLINFO", nullptr);
    ASSERT_NE(type, nullptr);
    // The rejected length still returns RFC_INVALID_PARAMETER when no record is passed.
    EXPECT_EQ(rfc.RfcSetTypeLength(type, 4, 2, nullptr), RFC_INVALID_PARAMETER);
    EXPECT_EQ(rfc.RfcDestroyTypeDesc(type, nullptr), RFC_OK);
}

TEST_F(StandinGeneral, SuccessClearsTheRecord)
{
    RFC_ERROR_INFO info;
    // Filling with 0x41 leaves every text field unterminated, so a field the call does not reset
    // shows up as nonzero.
    std::memset(&info, 0x41, sizeof info); // every text full of 'A's, no terminator
    RFC_TYPE_DESC_HANDLE type = rfc.RfcCreateTypeDesc(u"ZCLEAR", &info);
    ASSERT_NE(type, nullptr);
    // On success the record itself must report RFC_OK.
    EXPECT_TRUE(succeeded(RFC_OK, info));
    // Every message field must be reset to an empty string, checked on its first unit.
    for (const SAP_UC* field : {info.abapMsgClass, info.abapMsgType, info.abapMsgNumber, info.abapMsgV1,
                                info.abapMsgV2, info.abapMsgV3, info.abapMsgV4})
        EXPECT_EQ(field[0], 0);
    EXPECT_TRUE(succeeded(rfc.RfcDestroyTypeDesc(type, &info), info));
}

// ---- Connections, servers, transactions, units --------------------------------------------------

// Handles that were never handed out are refused by every entry point that takes a connection,
// transaction or unit handle.
TEST_F(StandinGeneral, RemoteEntryPointsRefuseForeignHandles)
{
    RFC_ERROR_INFO info;
    // Self-pointing records as in TraceLevelIsZeroToFour, one per handle kind, none handed out by
    // the library.
    RfcConnectionHandleRecord connectionRecord{&connectionRecord};
    RFC_CONNECTION_HANDLE connection = &connectionRecord;
    RfcTransactionHandleRecord transactionRecord{&transactionRecord};
    RfcUnitHandleRecord unitRecord{&unitRecord};
    RFC_TID tid = u"";
    RFC_UNITID uid = u"";
    RFC_UNIT_IDENTIFIER identifier{};
    RFC_UNIT_STATE state = RFC_UNIT_NOT_FOUND;
    RFC_ATTRIBUTES attributes;
    // Starts at 1 so that the final check shows RfcIsConnectionHandleValid wrote 0 even while
    // refusing the handle.
    int isValid = 1;
    auto nullResult = [&](const void* result) { return result ? RFC_OK : info.code; };

    const std::vector<std::pair<const char*, std::function<RFC_RC()>>> calls = {
        {"RfcCloseConnection", [&] { return rfc.RfcCloseConnection(connection, &info); }},
        {"RfcPing", [&] { return rfc.RfcPing(connection, &info); }},
        {"RfcIsConnectionHandleValid", [&] { return rfc.RfcIsConnectionHandleValid(connection, &isValid, &info); }},
        {"RfcGetConnectionAttributes", [&] { return rfc.RfcGetConnectionAttributes(connection, &attributes, &info); }},
        {"RfcListenAndDispatch", [&] { return rfc.RfcListenAndDispatch(connection, 0, &info); }},
        {"RfcGetTypeDesc", [&] { return nullResult(rfc.RfcGetTypeDesc(connection, u"T", &info)); }},
        {"RfcGetFunctionDesc", [&] { return nullResult(rfc.RfcGetFunctionDesc(connection, u"F", &info)); }},
        {"RfcInvoke", [&] { return rfc.RfcInvoke(connection, nullptr, &info); }},
        {"RfcGetTransactionID", [&] { return rfc.RfcGetTransactionID(connection, tid, &info); }},
        {"RfcCreateTransaction", [&] { return nullResult(rfc.RfcCreateTransaction(connection, tid, nullptr, &info)); }},
        {"RfcInvokeInTransaction", [&] { return rfc.RfcInvokeInTransaction(&transactionRecord, nullptr, &info); }},
        {"RfcSubmitTransaction", [&] { return rfc.RfcSubmitTransaction(&transactionRecord, &info); }},
        {"RfcConfirmTransaction", [&] { return rfc.RfcConfirmTransaction(&transactionRecord, &info); }},
        {"RfcDestroyTransaction", [&] { return rfc.RfcDestroyTransaction(&transactionRecord, &info); }},
        {"RfcGetUnitID", [&] { return rfc.RfcGetUnitID(connection, uid, &info); }},
        {"RfcCreateUnit", [&] { return nullResult(rfc.RfcCreateUnit(connection, uid, nullptr, 0, nullptr, &identifier, &info)); }},
        {"RfcInvokeInUnit", [&] { return rfc.RfcInvokeInUnit(&unitRecord, nullptr, &info); }},
        {"RfcSubmitUnit", [&] { return rfc.RfcSubmitUnit(&unitRecord, &info); }},
        {"RfcConfirmUnit", [&] { return rfc.RfcConfirmUnit(connection, &identifier, &info); }},
        {"RfcDestroyUnit", [&] { return rfc.RfcDestroyUnit(&unitRecord, &info); }},
        {"RfcGetUnitState", [&] { return rfc.RfcGetUnitState(connection, &identifier, &state, &info); }},
    };
    // The record is cleared before each call so that each failedWith checks that call's own
    // record.
    for (const auto& [name, run] : calls) {
        info = RFC_ERROR_INFO{};
        EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, run(), info)) << name;
    }
    EXPECT_EQ(isValid, 0);
}

TEST_F(StandinGeneral, LocalIdsAreUpperCaseHexDigits)
{
    // all_of on an empty string is true, so the lengths are checked separately below.
    auto isUpperHex = [](std::u16string_view id) {
        return std::all_of(id.begin(), id.end(), [](char16_t c) {
            return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
        });
    };
    RFC_ERROR_INFO info;
    RFC_TID first, second;
    // With a null connection the ids are made locally; two calls in a row must give different ids.
    ASSERT_TRUE(succeeded(rfc.RfcGetTransactionID(nullptr, first, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcGetTransactionID(nullptr, second, &info), info));
    // A transaction id is 24 hex digits long.
    EXPECT_EQ(u16(first).size(), 24u);
    EXPECT_TRUE(isUpperHex(first)) << text(first);
    EXPECT_NE(u16(first), u16(second));

    RFC_UNITID unit;
    ASSERT_TRUE(succeeded(rfc.RfcGetUnitID(nullptr, unit, &info), info));
    // A unit id is 32 hex digits long.
    EXPECT_EQ(u16(unit).size(), 32u);
    EXPECT_TRUE(isUpperHex(unit)) << text(unit);
}
