#pragma once
// Tests of the simulated systems: the stand-in's test control (resolved with dlsym, as SAP's
// library has no such functions), logging on to the demo system, and filling and reading calls.

#include "StandinLibrary.h"
#include "zqStandinControl.h"

#include <string>
#include <utility>
#include <vector>

namespace pelk::test {

struct StandinControl
{
// Each field has the exact pointer type of the declared control function of the same name, and
// stays null until shared() resolves it.
#define PELK_CONTROL_FIELD(name) decltype(&::name) name = nullptr;
    PELK_CONTROL_FIELD(PelkStandinLoadSystems)
    PELK_CONTROL_FIELD(PelkStandinReset)
    PELK_CONTROL_FIELD(PelkStandinFailNextCall)
    PELK_CONTROL_FIELD(PelkStandinFailNextFunction)
    PELK_CONTROL_FIELD(PelkStandinDropConnection)
    PELK_CONTROL_FIELD(PelkStandinDropRegistrations)
    PELK_CONTROL_FIELD(PelkStandinCallCount)
    PELK_CONTROL_FIELD(PelkStandinFunctionCount)
    PELK_CONTROL_FIELD(PelkStandinHoldRegistrations)
    PELK_CONTROL_FIELD(PelkStandinReleaseRegistrations)
    PELK_CONTROL_FIELD(PelkStandinListeningCount)
    PELK_CONTROL_FIELD(PelkStandinLastImport)
#undef PELK_CONTROL_FIELD

    static const StandinControl& shared()
    {
        // The lambda runs once, on the first call to shared(), and every fixture sees the same
        // copy. A name the loaded library does not export leaves its field null.
        static const StandinControl control = [] {
            StandinControl c;
            void* library = StandinLibrary::shared().handle();
// The name is stringized for the lookup, and the void* from dlsym is cast to the field's own
// pointer type.
#define PELK_CONTROL_RESOLVE(name) c.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));
            PELK_CONTROL_RESOLVE(PelkStandinLoadSystems)
            PELK_CONTROL_RESOLVE(PelkStandinReset)
            PELK_CONTROL_RESOLVE(PelkStandinFailNextCall)
            PELK_CONTROL_RESOLVE(PelkStandinFailNextFunction)
            PELK_CONTROL_RESOLVE(PelkStandinDropConnection)
            PELK_CONTROL_RESOLVE(PelkStandinDropRegistrations)
            PELK_CONTROL_RESOLVE(PelkStandinCallCount)
            PELK_CONTROL_RESOLVE(PelkStandinFunctionCount)
            PELK_CONTROL_RESOLVE(PelkStandinHoldRegistrations)
            PELK_CONTROL_RESOLVE(PelkStandinReleaseRegistrations)
            PELK_CONTROL_RESOLVE(PelkStandinListeningCount)
            PELK_CONTROL_RESOLVE(PelkStandinLastImport)
#undef PELK_CONTROL_RESOLVE
            return c;
        }();
        return control;
    }
    // Only these three pointers are tested; the other fields can still be null when this returns
    // true.
    [[nodiscard]] bool ok() const { return PelkStandinLoadSystems && PelkStandinListeningCount && PelkStandinLastImport; }
};

// Connection parameters by name and value.
using Parameters = std::vector<std::pair<std::u16string, std::u16string>>;

// The parameters as RfcOpenConnection and RfcRegisterServer take them; they point into
// `parameters`, which must outlive them.
inline std::vector<RFC_CONNECTION_PARAMETER> parameterArray(const Parameters& parameters)
{
    // The list keeps the order of `parameters` and passes duplicates through as they are.
    std::vector<RFC_CONNECTION_PARAMETER> list;
    for (const auto& [name, value] : parameters)
        list.push_back({name.c_str(), value.c_str()});
    return list;
}

// The demo system's application server, the logon used by most tests.
inline const Parameters kDemoLogon = {
    {u"ASHOST", u"pelkdemo"}, {u"SYSNR", u"00"}, {u"CLIENT", u"100"},
    {u"USER", u"demo"},       {u"PASSWD", u"demo"}, {u"LANG", u"EN"}};

// Base of the fixtures that use the simulated systems: resets the stand-in around each test.
class StandinSystemTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // A failed ASSERT_TRUE returns from SetUp, so the reset below is reached only when ok()
        // held.
        ASSERT_TRUE(control.ok()) << "the stand-in lacks its test control";
        control.PelkStandinReset();
    }
    void TearDown() override
    {
        // Connections are closed before the function containers are destroyed, and both happen
        // before the reset; passing null for the error record ignores failures here.
        for (RFC_CONNECTION_HANDLE connection : opened_)
            rfc.RfcCloseConnection(connection, nullptr);
        for (RFC_FUNCTION_HANDLE function : functions_)
            rfc.RfcDestroyFunction(function, nullptr);
        control.PelkStandinReset();
    }

    RFC_CONNECTION_HANDLE open(const Parameters& parameters, RFC_ERROR_INFO& info)
    {
        // Both `list` and the strings in `parameters` live until RfcOpenConnection returns, which
        // is all the pointers in `list` need.
        const std::vector<RFC_CONNECTION_PARAMETER> list = parameterArray(parameters);
        RFC_CONNECTION_HANDLE connection = rfc.RfcOpenConnection(list.data(), unsigned(list.size()), &info);
        // Only non-null handles are recorded, so TearDown never closes a failed open.
        if (connection)
            opened_.push_back(connection);
        return connection;
    }
    // Opens and expects success.
    RFC_CONNECTION_HANDLE openExpectingSuccess(const Parameters& parameters)
    {
        RFC_ERROR_INFO info;
        RFC_CONNECTION_HANDLE connection = open(parameters, info);
        // EXPECT rather than ASSERT: on failure the test goes on with a null handle, and the error
        // record's text is attached to the failure.
        EXPECT_NE(connection, nullptr) << describe(info);
        return connection;
    }
    RFC_CONNECTION_HANDLE openDemo() { return openExpectingSuccess(kDemoLogon); }

    // A function container for the module, its description from the connection's system.
    RFC_FUNCTION_HANDLE function(RFC_CONNECTION_HANDLE connection, const SAP_UC* name)
    {
        RFC_ERROR_INFO info;
        RFC_FUNCTION_DESC_HANDLE description = rfc.RfcGetFunctionDesc(connection, name, &info);
        // Without a description no container is created or recorded, and the caller gets null.
        EXPECT_NE(description, nullptr) << text(name) << ": " << describe(info);
        if (!description)
            return nullptr;
        RFC_FUNCTION_HANDLE handle = rfc.RfcCreateFunction(description, &info);
        functions_.push_back(handle);
        return handle;
    }

    std::u16string get(DATA_CONTAINER_HANDLE container, const SAP_UC* name)
    {
        // The value is read into a 2048-character buffer, and `length` gives how many characters
        // to keep.
        SAP_UC buffer[2048];
        unsigned length = 0;
        RFC_ERROR_INFO info;
        const RFC_RC rc = rfc.RfcGetString(container, name, buffer, 2048, &length, &info);
        EXPECT_EQ(rc, RFC_OK) << text(name) << ": " << describe(info);
        // On failure the expectation above already records the error, and the caller gets an empty
        // string rather than stale buffer contents.
        return rc == RFC_OK ? std::u16string(buffer, length) : std::u16string();
    }
    void set(DATA_CONTAINER_HANDLE container, const SAP_UC* name, std::u16string_view value)
    {
        RFC_ERROR_INFO info;
        EXPECT_EQ(rfc.RfcSetString(container, name, value.data(), unsigned(value.size()), &info), RFC_OK)
            << text(name) << ": " << describe(info);
    }
    RFC_STRUCTURE_HANDLE structure(DATA_CONTAINER_HANDLE container, const SAP_UC* name)
    {
        RFC_STRUCTURE_HANDLE handle = nullptr;
        RFC_ERROR_INFO info;
        EXPECT_EQ(rfc.RfcGetStructure(container, name, &handle, &info), RFC_OK) << describe(info);
        return handle;
    }
    RFC_TABLE_HANDLE table(DATA_CONTAINER_HANDLE container, const SAP_UC* name)
    {
        RFC_TABLE_HANDLE handle = nullptr;
        RFC_ERROR_INFO info;
        EXPECT_EQ(rfc.RfcGetTable(container, name, &handle, &info), RFC_OK) << describe(info);
        return handle;
    }
    // The error record is not requested; if the call fails, the count stays 0 and the result reads
    // as an empty table.
    unsigned rowCount(RFC_TABLE_HANDLE handle)
    {
        unsigned count = 0;
        rfc.RfcGetRowCount(handle, &count, nullptr);
        return count;
    }
    // The field of each row, trailing blanks cut.
    std::vector<std::u16string> column(RFC_TABLE_HANDLE handle, const SAP_UC* name)
    {
        std::vector<std::u16string> values;
        // rowCount is asked again on each pass. RfcMoveTo makes row i the current row, so get() on
        // the table handle reads that row. The cursor is left on the last row.
        for (unsigned i = 0; i < rowCount(handle); ++i) {
            rfc.RfcMoveTo(handle, i, nullptr);
            values.push_back(get(handle, name));
        }
        return values;
    }

    // A reference to the process-wide instance, so resolution happens at most once across all
    // fixtures.
    const StandinControl& control = StandinControl::shared();

private:
    // Connections opened by open(), closed in TearDown.
    std::vector<RFC_CONNECTION_HANDLE> opened_;
    // Containers created by function(), destroyed in TearDown.
    std::vector<RFC_FUNCTION_HANDLE> functions_;
};

// Text of a UTF-16 string as std::string (for assertions).
inline std::string str(std::u16string_view text16)
{
    return text(text16);
}

} // namespace pelk::test
