// The simulated systems: definitions, logon, metadata, the standard and demo function modules,
// connection state after errors, and the test control.

#include "StandinSystem.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace pelk::test;

namespace {

// Returns a copy of the list with the first entry whose name equals `name` exactly (case matters)
// set to `value`, or with a new entry appended when none matches. The list is taken by value, so a
// constant such as kDemoLogon stays unchanged, and calls nest: with(with(demo, u"USER",
// u"LOCKED"), u"PASSWD", u"locked") changes two entries.
Parameters with(Parameters parameters, const std::u16string& name, const std::u16string& value)
{
    // Only the first match is changed and the loop returns at once, so a later duplicate of the
    // same name keeps its old value.
    for (auto& [n, v] : parameters) {
        if (n == name) {
            v = value;
            return parameters;
        }
    }
    parameters.emplace_back(name, value);
    return parameters;
}

// Returns a copy with every entry named exactly `name` removed; names differing only in case, such
// as "ashost", are kept.
Parameters without(Parameters parameters, const std::u16string& name)
{
    std::erase_if(parameters, [&](const auto& p) { return p.first == name; });
    return parameters;
}

// A folder of its own for a test's files, removed afterwards.
class TempFolder
{
public:
    // The name joins the process id with a per-process counter, so two folders made in one run, or
    // by two test processes at once, get different paths. create_directories throws if the folder
    // cannot be made.
    TempFolder()
        : path_(std::filesystem::temp_directory_path()
                / ("pelk-standin-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)))
    {
        std::filesystem::create_directories(path_);
    }
    // remove_all deletes the folder together with every file written into it, so nothing is left
    // behind even when an EXPECT fails earlier.
    ~TempFolder() { std::filesystem::remove_all(path_); }
    // Writing an existing name replaces its content; the loops below rely on this when they
    // rewrite "broken.json" and "deep.json" case after case.
    std::filesystem::path write(const std::string& name, const std::string& content) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is returned and the file is read by a load.
        std::ofstream(path_ / name) << content;
        return path_ / name;
    }

private:
    // Shared by every TempFolder in the process and incremented by each constructor.
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// The one-byte system NUC (code page 1100).
const Parameters kNucLogon = {{u"ASHOST", u"pelknuc"}, {u"SYSNR", u"10"}, {u"CLIENT", u"800"},
                              {u"USER", u"DEMO"},      {u"PASSWD", u"demo"}};

// A definition of one system TST with the given members added ("" for none).
std::string definitionOf(const std::string& members)
{
    // The members are inserted inside the system object, after "clients" and before its closing
    // brace. For example, definitionOf("\"dictionary\": {...}") gives {"systems": [{"id": "TST",
    // ..., "clients": [...], "dictionary": {...}}]}; an empty string leaves the bare system.
    return R"({"systems": [{"id": "TST", "applicationServers": [{"host": "tst", "systemNumber": "00"}],
                            "clients": [{"client": "001", "users": [{"name": "U", "password": "p"}]}])"
           + (members.empty() ? std::string() : ", " + members) + "}]}";
}
// Logs on to the TST system of definitionOf. USER is "u" here but "U" in the definition, and the
// tests that load such a definition expect this logon to succeed.
const Parameters kTstLogon = {{u"ASHOST", u"tst"}, {u"SYSNR", u"00"}, {u"CLIENT", u"001"},
                              {u"USER", u"u"},     {u"PASSWD", u"p"}};

// Adds two helpers to StandinSystemTest; rfc, control, open, function, set, get and the other
// helpers used below come from that base fixture.
class StandinSystems : public StandinSystemTest
{
protected:
    // Invokes and expects success.
    void invoke(RFC_CONNECTION_HANDLE connection, RFC_FUNCTION_HANDLE function)
    {
        // A fresh record for each call; succeeded() is given it so a failure can print what the
        // call reported.
        RFC_ERROR_INFO info;
        // ASSERT_TRUE in a void helper only leaves this helper, not the calling test, so a failed
        // invoke is reported and the test goes on with whatever the handle holds.
        ASSERT_TRUE(succeeded(rfc.RfcInvoke(connection, function, &info), info));
    }
    bool isValid(RFC_CONNECTION_HANDLE connection)
    {
        // Starting at 0 means a call that leaves the flag untouched counts as invalid; the error
        // record is not wanted, so nullptr is passed.
        int valid = 0;
        rfc.RfcIsConnectionHandleValid(connection, &valid, nullptr);
        return valid == 1;
    }
};

} // namespace

// ---- Logon --------------------------------------------------------------------------------------

TEST_F(StandinSystems, LogonChecksAnswerWithSapsCodesGroupsAndTexts)
{
    // One logon attempt that must be refused: the parameters and the code, group, key and message
    // the refusal must carry.
    struct Case
    {
        const char* what;
        Parameters parameters;
        RFC_RC code;
        RFC_ERROR_GROUP group;
        std::string key;
        std::string message; // a regular expression the whole message must match
    };
    // Every case is a variant of the demo logon with one or two entries changed or removed, or,
    // for the message server and gateway cases, a list of its own.
    const Parameters demo = kDemoLogon;
    // The port in the communication messages is 33 followed by the system number: the demo's 00
    // gives 'nohost:3300', and SYSNR 07 gives 'pelkdemo:3307'. "[^]*" is an empty negated class,
    // which in ECMAScript regex matches any run of characters including newlines, so it can span
    // the multi-line LOCATION/ERROR texts.
    const std::vector<Case> cases = {
        {"no address", without(demo, u"ASHOST"), RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
         "RFC_INVALID_PARAMETER", "Parameter ASHOST, GWHOST, MSHOST or PORT is missing\\."},
        {"unknown host", with(demo, u"ASHOST", u"nohost"), RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
         "RFC_COMMUNICATION_FAILURE", "\nLOCATION    CPIC \\(TCP/IP\\) on local host .* with Unicode\nERROR       partner 'nohost:3300' not reached\n[^]*"},
        {"wrong system number", with(demo, u"SYSNR", u"07"), RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
         "RFC_COMMUNICATION_FAILURE", "[^]*partner 'pelkdemo:3307' not reached[^]*"},
        {"unknown client", with(demo, u"CLIENT", u"999"), RFC_LOGON_FAILURE, LOGON_FAILURE, "RFC_LOGON_FAILURE",
         "Client 999 is not available in this system"},
        {"wrong password", with(demo, u"PASSWD", u"DEMO"), RFC_LOGON_FAILURE, LOGON_FAILURE, "RFC_LOGON_FAILURE",
         "Name or password is incorrect \\(repeat logon\\)"},
        {"unknown user", with(demo, u"USER", u"NOBODY"), RFC_LOGON_FAILURE, LOGON_FAILURE, "RFC_LOGON_FAILURE",
         "Name or password is incorrect \\(repeat logon\\)"},
        {"user of another client", with(demo, u"CLIENT", u"000"), RFC_LOGON_FAILURE, LOGON_FAILURE,
         "RFC_LOGON_FAILURE", "Name or password is incorrect \\(repeat logon\\)"},
        {"locked user", with(with(demo, u"USER", u"LOCKED"), u"PASSWD", u"locked"), RFC_LOGON_FAILURE,
         LOGON_FAILURE, "RFC_LOGON_FAILURE", "User is locked\\. Please notify the person responsible"},
        {"language not installed", with(demo, u"LANG", u"FR"), RFC_LOGON_FAILURE, LOGON_FAILURE,
         "RFC_LOGON_FAILURE", "Language FR is not installed in this system"},
        {"SAP language key is case-sensitive", with(demo, u"LANG", u"d"), RFC_LOGON_FAILURE, LOGON_FAILURE,
         "RFC_LOGON_FAILURE", "Language d is not installed in this system"},
        {"language too long", with(demo, u"LANG", u"ENG"), RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
         "RFC_INVALID_PARAMETER", "Invalid value 'ENG' of parameter LANG"},
        {"trace level", with(demo, u"TRACE", u"5"), RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
         "RFC_INVALID_PARAMETER", "Invalid value '5' of parameter TRACE"},
        {"SAP GUI", with(demo, u"USE_SAPGUI", u"3"), RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
         "RFC_INVALID_PARAMETER", "Invalid value '3' of parameter USE_SAPGUI"},
        {"ON_CCE", with(demo, u"ON_CCE", u"x"), RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
         "RFC_INVALID_PARAMETER", "Invalid value 'x' of parameter ON_CCE"},
        {"PCS", with(demo, u"PCS", u"3"), RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
         "RFC_INVALID_PARAMETER", "Invalid value '3' of parameter PCS"},
        {"SNC mode", with(demo, u"SNC_MODE", u"2"), RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
         "RFC_INVALID_PARAMETER", "Invalid value '2' of parameter SNC_MODE"},
        {"SNC quality of protection", with(demo, u"SNC_QOP", u"4"), RFC_INVALID_PARAMETER,
         EXTERNAL_RUNTIME_FAILURE, "RFC_INVALID_PARAMETER", "Invalid value '4' of parameter SNC_QOP"},
        {"SNC without partner", with(demo, u"SNC_MODE", u"1"), RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
         "RFC_INVALID_PARAMETER", "Parameter SNC_PARTNERNAME is missing\\."},
        {"unknown logon group", {{u"MSHOST", u"pelkdemo"}, {u"R3NAME", u"PLK"}, {u"GROUP", u"NONE"}, {u"CLIENT", u"100"},
                                 {u"USER", u"DEMO"}, {u"PASSWD", u"demo"}},
         RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, "RFC_COMMUNICATION_FAILURE", "[^]*Group NONE not found[^]*"},
        {"wrong system at the message server", {{u"MSHOST", u"pelkdemo"}, {u"R3NAME", u"XYZ"}, {u"CLIENT", u"100"},
                                                {u"USER", u"DEMO"}, {u"PASSWD", u"demo"}},
         RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, "RFC_COMMUNICATION_FAILURE", "[^]*service 'sapmsXYZ' unknown[^]*"},
        {"no registered program", {{u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}, {u"TPNAME", u"PELK.NOBODY"}},
         RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, "RFC_COMMUNICATION_FAILURE",
         "\nLOCATION    SAP-Gateway on host pelkdemo / sapgw00\nERROR       program PELK.NOBODY not registered[^]*"},
    };
    // EXPECT rather than ASSERT, so every case is tried even after one fails, and each message
    // names the case.
    for (const Case& c : cases) {
        // A fresh record each time, so nothing from the previous case can satisfy the next case's
        // checks.
        RFC_ERROR_INFO info;
        EXPECT_EQ(open(c.parameters, info), nullptr) << c.what;
        EXPECT_EQ(info.code, c.code) << c.what << ": " << describe(info);
        EXPECT_EQ(info.group, c.group) << c.what << ": " << describe(info);
        EXPECT_EQ(text(info.key), c.key) << c.what;
        // regex_match must match the whole message, which is why the patterns pad with "[^]*"
        // where only part of the text is fixed.
        EXPECT_TRUE(std::regex_match(text(info.message), std::regex(c.message))) << c.what << ": " << text(info.message);
    }
}

TEST_F(StandinSystems, LogonAcceptsSapsAddressingAndFillsEveryAttribute)
{
    // The attributes that differ between the three ways of logging on; all other attributes are
    // the same for every case.
    struct Case
    {
        const char* what;
        Parameters parameters;
        const char16_t* partnerHost;
        const char16_t* language;
    };
    // Parameter names are given in lower and mixed case, and the language as "de", which must come
    // back as the one-letter key "D". The message server with group DEMO leads to pelkdemo2, while
    // leaving out GROUP takes PUBLIC and leads to pelkdemo; without LANG the language is "E".
    const std::vector<Case> cases = {
        {"application server, names in any case",
         {{u"ashost", u"PELKDEMO2"}, {u"SysNr", u"01"}, {u"client", u"100"}, {u"user", u"developer"},
          {u"passwd", u"Dev-2026!"}, {u"lang", u"de"}},
         u"pelkdemo2", u"D"},
        {"message server with group", {{u"MSHOST", u"pelkdemo"}, {u"MSSERV", u"3600"}, {u"R3NAME", u"PLK"}, {u"GROUP", u"DEMO"},
                                       {u"CLIENT", u"100"}, {u"USER", u"DEMO"}, {u"PASSWD", u"demo"}, {u"LANG", u"D"}},
         u"pelkdemo2", u"D"},
        {"message server, group PUBLIC by default", {{u"MSHOST", u"pelkdemo"}, {u"SYSID", u"PLK"}, {u"CLIENT", u"100"},
                                                     {u"USER", u"DEMO"}, {u"PASSWD", u"demo"}},
         u"pelkdemo", u"E"},
    };
    for (const Case& c : cases) {
        RFC_ERROR_INFO info;
        RFC_CONNECTION_HANDLE connection = open(c.parameters, info);
        // ASSERT here ends the whole test, since none of the attribute calls below would mean
        // anything without a connection.
        ASSERT_NE(connection, nullptr) << c.what << ": " << describe(info);
        RFC_ATTRIBUTES a;
        ASSERT_TRUE(succeeded(rfc.RfcGetConnectionAttributes(connection, &a, &info), info)) << c.what;
        EXPECT_EQ(u16(a.partnerHost), c.partnerHost) << c.what;
        EXPECT_EQ(u16(a.language), c.language) << c.what;
        EXPECT_EQ(u16(a.sysId), u"PLK");
        EXPECT_EQ(u16(a.client), u"100");
        EXPECT_EQ(u16(a.rfcRole), u"C");
        EXPECT_EQ(u16(a.partnerType), u"3");
        EXPECT_EQ(u16(a.partnerRel), u"756");
        EXPECT_EQ(u16(a.kernelRel), u"785");
        // 4103 is the code page the caller and the two-byte partner report here; the one-byte NUC
        // system reports 1100 and 1 byte per character instead.
        EXPECT_EQ(u16(a.codepage), u"4103");
        EXPECT_EQ(u16(a.partnerCodepage), u"4103");
        EXPECT_EQ(u16(a.partnerBytesPerChar), u"2");
        EXPECT_FALSE(u16(a.host).empty());
        // Only the length of the conversation id is fixed; its characters are not checked.
        EXPECT_EQ(u16(a.cpicConvId).size(), 8u);
        // A ping on each new connection shows it is usable and not only described.
        EXPECT_TRUE(succeeded(rfc.RfcPing(connection, &info), info));
    }
    // A plain demo logon checks the attributes the loop leaves out: the user, the ISO language,
    // the system number and the partner's address.
    RFC_ERROR_INFO info;
    RFC_CONNECTION_HANDLE connection = open(kDemoLogon, info);
    RFC_ATTRIBUTES a;
    ASSERT_TRUE(succeeded(rfc.RfcGetConnectionAttributes(connection, &a, &info), info));
    EXPECT_EQ(u16(a.user), u"DEMO") << "user names come back upper case";
    EXPECT_EQ(u16(a.isoLanguage), u"EN");
    EXPECT_EQ(u16(a.sysNumber), u"00");
    EXPECT_EQ(u16(a.partnerIP), u"10.0.0.10");
}

TEST_F(StandinSystems, DestinationComesFromTheIniFileNamedByRfcIni)
{
    TempFolder folder;
    // Two sections, each opened by a DEST line; lines starting with "#" or "//" are comments. DEMO
    // carries a wrong password and LANG=DE, a two-letter ISO code that the connection must report
    // as "D".
    const auto ini = folder.write("sapnwrfc.ini",
                                  "# demo destinations\n"
                                  "DEST=DEMO\nASHOST=pelkdemo\nSYSNR=00\nCLIENT=100\nUSER=DEMO\nPASSWD=wrong\nLANG=DE\n\n"
                                  "// a comment\nDEST=NUC\nASHOST=pelknuc\nSYSNR=10\nCLIENT=800\nUSER=DEMO\nPASSWD=demo\n");
    // getenv's pointer may be overwritten by the setenv below, so the old value is copied first;
    // `saved` is only tested for null later.
    const char* saved = std::getenv("RFC_INI");
    const std::string savedValue = saved ? saved : "";
    ::setenv("RFC_INI", ini.c_str(), 1);

    // Between setenv and the restore only EXPECT checks are used, so a failing check cannot leave
    // RFC_INI pointing at a removed folder.
    RFC_ERROR_INFO info;
    // Explicit parameters win over the section's: the wrong password is overridden.
    RFC_CONNECTION_HANDLE demo = open({{u"dest", u"demo"}, {u"PASSWD", u"demo"}}, info);
    EXPECT_NE(demo, nullptr) << describe(info);
    RFC_ATTRIBUTES a;
    if (demo) {
        rfc.RfcGetConnectionAttributes(demo, &a, &info);
        // The destination attribute keeps the spelling the caller used, not the section's.
        EXPECT_EQ(u16(a.dest), u"demo");
        EXPECT_EQ(u16(a.language), u"D");
    }
    // NUC's section is complete on its own, so DEST alone is enough; its attributes show the
    // one-byte system was reached.
    RFC_CONNECTION_HANDLE nuc = open({{u"DEST", u"NUC"}}, info);
    EXPECT_NE(nuc, nullptr) << describe(info);
    if (nuc) {
        rfc.RfcGetConnectionAttributes(nuc, &a, &info);
        EXPECT_EQ(u16(a.sysId), u"NUC");
        EXPECT_EQ(u16(a.partnerCodepage), u"1100");
        EXPECT_EQ(u16(a.partnerBytesPerChar), u"1");
    }
    // Without the override the section's wrong password is used, so the logon fails.
    EXPECT_EQ(open({{u"DEST", u"DEMO"}}, info), nullptr);
    EXPECT_EQ(info.code, RFC_LOGON_FAILURE) << "the section's own password is wrong";
    // A destination with no section is a parameter error, not a logon failure.
    EXPECT_EQ(open({{u"DEST", u"MISSING"}}, info), nullptr);
    EXPECT_EQ(info.code, RFC_INVALID_PARAMETER);

    // Restores the variable exactly: set back to the old value, or removed when there was none.
    if (saved)
        ::setenv("RFC_INI", savedValue.c_str(), 1);
    else
        ::unsetenv("RFC_INI");
}

TEST_F(StandinSystems, LogonCheckDeferredFailsTheFirstCallAndClosesTheConnection)
{
    RFC_ERROR_INFO info;
    // LCHECK 0 defers the password check, so open succeeds despite the bad password.
    RFC_CONNECTION_HANDLE connection = open(with(with(kDemoLogon, u"PASSWD", u"bad"), u"LCHECK", u"0"), info);
    ASSERT_NE(connection, nullptr) << describe(info);
    // The first call carries the deferred check and fails with the logon failure open would have
    // given.
    EXPECT_EQ(rfc.RfcPing(connection, &info), RFC_LOGON_FAILURE);
    EXPECT_EQ(info.group, LOGON_FAILURE);
    EXPECT_EQ(text(info.message), "Name or password is incorrect (repeat logon)");
    // The failure closes the connection, so afterwards even a ping is refused as an invalid
    // handle.
    EXPECT_FALSE(isValid(connection));
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcPing(connection, &info), info));
    // Addressing is still checked at once.
    EXPECT_EQ(open(with(with(kDemoLogon, u"ASHOST", u"nohost"), u"LCHECK", u"0"), info), nullptr);
    EXPECT_EQ(info.code, RFC_COMMUNICATION_FAILURE);
}

// ---- Metadata -----------------------------------------------------------------------------------

TEST_F(StandinSystems, DescriptionsComeFromTheDictionaryAndAreCachedPerSystem)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    // Asked in lower case; the description is found under the upper-case module name.
    RFC_FUNCTION_DESC_HANDLE first = rfc.RfcGetFunctionDesc(connection, u"stfc_structure", &info);
    ASSERT_NE(first, nullptr) << describe(info);
    RFC_CONNECTION_HANDLE second = openDemo();
    // A second connection to the same system, asking in upper case, gets the very same handle, so
    // the cache is kept per system and looks names up regardless of case.
    EXPECT_EQ(rfc.RfcGetFunctionDesc(second, u"STFC_STRUCTURE", &info), first) << "one cached description per system";
    // The cached description belongs to the cache, so destroying it is refused with
    // RFC_ILLEGAL_STATE and the handle stays usable.
    EXPECT_EQ(rfc.RfcDestroyFunctionDesc(first, &info), RFC_ILLEGAL_STATE) << "the cache's own";

    // SAP's parameter order, lengths and texts.
    const struct
    {
        const char16_t* name;
        RFCTYPE type;
        RFC_DIRECTION direction;
        unsigned nuc, uc;
        const char16_t* text;
    } expected[] = {
        {u"ECHOSTRUCT", RFCTYPE_STRUCTURE, RFC_EXPORT, 144, 264, u"Exporting structure"},
        {u"RESPTEXT", RFCTYPE_CHAR, RFC_EXPORT, 255, 510, u"Exporting response message"},
        {u"IMPORTSTRUCT", RFCTYPE_STRUCTURE, RFC_IMPORT, 144, 264, u"Importing structure"},
        {u"RFCTABLE", RFCTYPE_TABLE, RFC_TABLES, 144, 264, u"Importing/exporting table"},
    };
    unsigned count = 0;
    rfc.RfcGetParameterCount(first, &count, &info);
    // ASSERT, so the loop below never reads past the end of `expected`.
    ASSERT_EQ(count, std::size(expected));
    for (unsigned i = 0; i < count; ++i) {
        RFC_PARAMETER_DESC p;
        rfc.RfcGetParameterDescByIndex(first, i, &p, &info);
        EXPECT_EQ(u16(p.name), expected[i].name);
        EXPECT_EQ(p.type, expected[i].type) << text(p.name);
        EXPECT_EQ(p.direction, expected[i].direction) << text(p.name);
        EXPECT_EQ(p.nucLength, expected[i].nuc) << text(p.name);
        EXPECT_EQ(p.ucLength, expected[i].uc) << text(p.name);
        EXPECT_EQ(u16(p.parameterText), expected[i].text);
    }

    // RFCTEST as SAP lays it out.
    RFC_TYPE_DESC_HANDLE rfctest = rfc.RfcGetTypeDesc(connection, u"RFCTEST", &info);
    ASSERT_NE(rfctest, nullptr) << describe(info);
    // Offsets follow alignment. One-byte: RFCINT1 ends at 13, so RFCCHAR4 starts at 13 and ends at
    // 17, and RFCINT4 is aligned up to 20. Two-byte: characters take 2 bytes and start on even
    // offsets, so RFCCHAR4 moves to 14, takes 8 bytes to 22, and RFCINT4 is aligned to 24.
    const struct
    {
        const char16_t* name;
        unsigned nucLength, nucOffset, ucLength, ucOffset;
    } fields[] = {{u"RFCFLOAT", 8, 0, 8, 0},     {u"RFCCHAR1", 1, 8, 2, 8},     {u"RFCINT2", 2, 10, 2, 10},
                  {u"RFCINT1", 1, 12, 1, 12},    {u"RFCCHAR4", 4, 13, 8, 14},   {u"RFCINT4", 4, 20, 4, 24},
                  {u"RFCHEX3", 3, 24, 3, 28},    {u"RFCCHAR2", 2, 27, 4, 32},   {u"RFCTIME", 6, 29, 12, 36},
                  {u"RFCDATE", 8, 35, 16, 48},   {u"RFCDATA1", 50, 43, 100, 64}, {u"RFCDATA2", 50, 93, 100, 164}};
    for (const auto& f : fields) {
        RFC_FIELD_DESC d;
        ASSERT_TRUE(succeeded(rfc.RfcGetFieldDescByName(rfctest, f.name, &d, &info), info));
        EXPECT_EQ(d.nucLength, f.nucLength) << text(f.name);
        EXPECT_EQ(d.nucOffset, f.nucOffset) << text(f.name);
        EXPECT_EQ(d.ucLength, f.ucLength) << text(f.name);
        EXPECT_EQ(d.ucOffset, f.ucOffset) << text(f.name);
    }
    // The totals are padded to a multiple of 8: RFCDATA2 ends at 93 + 50 = 143, giving 144
    // one-byte; at 164 + 100 = 264 two-byte it is already a multiple of 8.
    unsigned nuc = 0, uc = 0;
    rfc.RfcGetTypeLength(rfctest, &nuc, &uc, &info);
    EXPECT_EQ(nuc, 144u);
    EXPECT_EQ(uc, 264u);

    // A missing module is reported as an ABAP exception with message class FL, number 046 and the
    // name as first message variable.
    EXPECT_EQ(rfc.RfcGetFunctionDesc(connection, u"Z_NOT_THERE", &info), nullptr);
    EXPECT_EQ(info.code, RFC_ABAP_EXCEPTION);
    EXPECT_EQ(info.group, ABAP_APPLICATION_FAILURE);
    EXPECT_EQ(text(info.key), "FU_NOT_FOUND");
    EXPECT_EQ(text(info.message), "ID:FL Type:E Number:046 Z_NOT_THERE");
    EXPECT_EQ(text(info.abapMsgV1), "Z_NOT_THERE");
    // A missing type is reported differently: RFC_NOT_FOUND, not an ABAP exception.
    EXPECT_EQ(rfc.RfcGetTypeDesc(connection, u"ZNOT_THERE", &info), nullptr);
    EXPECT_EQ(info.code, RFC_NOT_FOUND);
    // Neither failed look-up closes the connection.
    EXPECT_TRUE(isValid(connection)) << "failed look-ups keep the connection";
}

// SAP names a missing module as the caller wrote it, upper-casing nothing.
TEST_F(StandinSystems, FunctionNotFoundNamesTheModuleAsWritten)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    // The mixed-case name is reported unchanged in both the message and the first message
    // variable.
    EXPECT_EQ(rfc.RfcGetFunctionDesc(connection, u"z_Not_There", &info), nullptr);
    EXPECT_EQ(text(info.key), "FU_NOT_FOUND");
    EXPECT_EQ(text(info.message), "ID:FL Type:E Number:046 z_Not_There");
    EXPECT_EQ(text(info.abapMsgV1), "z_Not_There");

    // The same failure through the standard module that reports interfaces: the exception carries
    // the name as given in FUNCNAME.
    RFC_FUNCTION_HANDLE f = function(connection, u"RFC_GET_FUNCTION_INTERFACE");
    set(f, u"FUNCNAME", u"z_not_there");
    EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(text(info.key), "FU_NOT_FOUND");
    EXPECT_EQ(text(info.message), "ID:FL Type:E Number:046 z_not_there");
    EXPECT_EQ(text(info.abapMsgV1), "z_not_there");
}

// An invalid handle gets SAP's text naming the handle's type, whether the handle was never valid,
// is closed (by RfcCloseConnection or by a failure) or destroyed.
TEST_F(StandinSystems, InvalidHandlesAnswerWithSapsTexts)
{
    // Each failure reports the handle's type in the message; connections and function containers
    // use different type names.
    const std::string connectionText = "An invalid handle 'RFC_CONNECTION_HANDLE' was passed to the API call";
    const std::string containerText = "An invalid handle 'DATA_CONTAINER_HANDLE' was passed to the API call";
    RFC_ERROR_INFO info;
    // Closed by the caller before any use.
    RFC_CONNECTION_HANDLE closed = openDemo();
    rfc.RfcCloseConnection(closed, nullptr);
    RFC_CONNECTION_HANDLE broken = openDemo();
    // A dropped connection still passes as a handle until it is used; the first ping fails as a
    // communication failure and that failure closes it.
    control.PelkStandinDropConnection(broken);
    EXPECT_EQ(rfc.RfcPing(broken, &info), RFC_COMMUNICATION_FAILURE);
    // A record whose member points at itself: it has the shape of a handle but was never handed
    // out by the library.
    RfcConnectionHandleRecord foreign{&foreign};
    // The three ways of holding a dead connection handle must answer alike.
    for (RFC_CONNECTION_HANDLE connection : {closed, broken, static_cast<RFC_CONNECTION_HANDLE>(&foreign)}) {
        EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcPing(connection, &info), info));
        EXPECT_EQ(text(info.message), connectionText);
    }

    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_FUNCTION_DESC_HANDLE description = rfc.RfcGetFunctionDesc(connection, u"STFC_STRUCTURE", &info);
    RFC_FUNCTION_HANDLE f = rfc.RfcCreateFunction(description, &info);
    // The table handle is taken from the function before the function is destroyed, so it refers
    // into the destroyed container.
    RFC_TABLE_HANDLE rows = table(f, u"RFCTABLE");
    // Destroying the function makes its table, its own handle and any invoke with it invalid; each
    // reports the container's handle type.
    rfc.RfcDestroyFunction(f, nullptr);
    unsigned count = 0;
    RFC_INT value = 0;
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcGetRowCount(rows, &count, &info), info));
    EXPECT_EQ(text(info.message), containerText);
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcGetInt(f, u"RFCINT4", &value, &info), info));
    EXPECT_EQ(text(info.message), containerText);
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcInvoke(connection, f, &info), info));
    EXPECT_EQ(text(info.message), containerText);
}

// SAP's library caches what RfcGetTypeDesc reads from the dictionary under the system id, so
// RfcRemoveTypeDesc can drop it; the next RfcGetTypeDesc reads it again.
TEST_F(StandinSystems, TypeReadFromTheDictionaryIsCachedAndCanBeRemoved)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    ASSERT_NE(rfc.RfcGetTypeDesc(connection, u"RFCTEST", &info), nullptr) << describe(info);
    // A null repository id names the default repository; the type read through the connection is
    // not there but under the system's id.
    EXPECT_TRUE(failedWith(RFC_NOT_FOUND, rfc.RfcRemoveTypeDesc(nullptr, u"RFCTEST", &info), info))
        << "cached for the system, not in the default repository";
    // Removal finds the entry regardless of the name's case.
    EXPECT_TRUE(succeeded(rfc.RfcRemoveTypeDesc(u"PLK", u"rfctest", &info), info));
    // Removing twice fails, which shows the first removal took the entry out.
    EXPECT_TRUE(failedWith(RFC_NOT_FOUND, rfc.RfcRemoveTypeDesc(u"PLK", u"RFCTEST", &info), info));
    // The next look-up reads the type from the dictionary again and caches it anew, so it can be
    // removed once more.
    EXPECT_NE(rfc.RfcGetTypeDesc(connection, u"RFCTEST", &info), nullptr) << describe(info);
    EXPECT_TRUE(succeeded(rfc.RfcRemoveTypeDesc(u"PLK", u"RFCTEST", &info), info));

    // Other systems loaded: the cache holds nothing of the old ones' dictionaries.
    rfc.RfcGetTypeDesc(connection, u"RFCTEST", &info);
    // The reset loads the systems again and empties the cache, so the PLK entry is gone.
    control.PelkStandinReset();
    EXPECT_TRUE(failedWith(RFC_NOT_FOUND, rfc.RfcRemoveTypeDesc(u"PLK", u"RFCTEST", &info), info));
}

TEST_F(StandinSystems, TypesAddedToTheRepositoryAreFound)
{
    RFC_ERROR_INFO info;
    // A type built by hand with one 4-byte integer field F, then added under system PLK.
    RFC_TYPE_DESC_HANDLE type = rfc.RfcCreateTypeDesc(u"ZADDED", &info);
    // Zero-initialised, so the name array already ends in a null after the copied "F".
    RFC_FIELD_DESC field{};
    std::u16string_view name = u"F";
    std::copy(name.begin(), name.end(), field.name);
    field.type = RFCTYPE_INT;
    field.nucLength = field.ucLength = 4;
    rfc.RfcAddTypeField(type, &field, &info);
    // Lengths are set explicitly to the one field's size, 4 bytes in both layouts.
    rfc.RfcSetTypeLength(type, 4, 4, &info);
    ASSERT_TRUE(succeeded(rfc.RfcAddTypeDesc(u"PLK", type, &info), info));
    RFC_CONNECTION_HANDLE connection = openDemo();
    // The repository returns the very handle that was added, not a copy read from the dictionary.
    EXPECT_EQ(rfc.RfcGetTypeDesc(connection, u"ZADDED", &info), type);
    EXPECT_TRUE(succeeded(rfc.RfcRemoveTypeDesc(u"PLK", u"ZADDED", &info), info));
    // After removal the name is not found, since ZADDED exists only in the repository, not in the
    // dictionary.
    EXPECT_EQ(rfc.RfcGetTypeDesc(connection, u"ZADDED", &info), nullptr);
    // Destroyed by the test only after it has been removed from the repository.
    rfc.RfcDestroyTypeDesc(type, &info);
}

// ---- Standard modules ---------------------------------------------------------------------------

TEST_F(StandinSystems, SystemInfoAndConnectionTestsReportTheSystem)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_FUNCTION_HANDLE ping = function(connection, u"RFC_PING");
    invoke(connection, ping);

    RFC_FUNCTION_HANDLE info = function(connection, u"RFC_SYSTEM_INFO");
    invoke(connection, info);
    RFC_STRUCTURE_HANDLE rfcsi = structure(info, u"RFCSI_EXPORT");
    // Values are compared exactly, including the leading blanks of RFCMACH and RFCTZONE.
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"RFCPROTO", u"011"},     {u"RFCCHARTYP", u"4103"},       {u"RFCINTTYP", u"LIT"},   {u"RFCFLOTYP", u"IE3"},
        {u"RFCDEST", u"pelkdemo_PLK_00"}, {u"RFCHOST", u"pelkdemo"}, {u"RFCSYSID", u"PLK"},  {u"RFCDATABS", u"PLK"},
        {u"RFCDBHOST", u"pelkdb"}, {u"RFCDBSYS", u"HDB"},           {u"RFCSAPRL", u"756"},   {u"RFCMACH", u"  390"},
        {u"RFCOPSYS", u"Linux"},   {u"RFCTZONE", u"  3600"},        {u"RFCIPADDR", u"10.0.0.10"}, {u"RFCKERNRL", u"785"},
    };
    for (const auto& [field, value] : values)
        EXPECT_EQ(get(rfcsi, field), value) << text(field);
    EXPECT_EQ(get(info, u"MAXIMAL_RESOURCES"), u"10");
    // The report is taken while this call holds one of the 10 resources, hence 9 free.
    EXPECT_EQ(get(info, u"CURRENT_RESOURCES"), u"9") << "this call takes one";

    RFC_FUNCTION_HANDLE stfc = function(connection, u"STFC_CONNECTION");
    set(stfc, u"REQUTEXT", u"Hello, Ünïcode");
    invoke(connection, stfc);
    EXPECT_EQ(get(stfc, u"ECHOTEXT"), u"Hello, Ünïcode");
    // Only the date and time vary; the release, system id and logon data (client/user/language,
    // 100/DEMO/E) are fixed, separated by three blanks.
    EXPECT_TRUE(std::regex_match(str(get(stfc, u"RESPTEXT")),
                                 std::regex("SAP R/3 Rel\\. 756   Sysid: PLK   Date: \\d{8}   Time: \\d{6}   "
                                            "Logon_Data: 100/DEMO/E")))
        << str(get(stfc, u"RESPTEXT"));
}

TEST_F(StandinSystems, StfcStructureEchoesAndAppendsARow)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_FUNCTION_HANDLE f = function(connection, u"STFC_STRUCTURE");
    RFC_STRUCTURE_HANDLE in = structure(f, u"IMPORTSTRUCT");
    rfc.RfcSetFloat(in, u"RFCFLOAT", 1.5, nullptr);
    rfc.RfcSetInt1(in, u"RFCINT1", 7, nullptr);
    rfc.RfcSetInt2(in, u"RFCINT2", -3, nullptr);
    rfc.RfcSetInt(in, u"RFCINT4", 41, nullptr);
    set(in, u"RFCDATA1", u"first");
    // One row goes in; the module keeps it and appends a second row.
    RFC_TABLE_HANDLE rows = table(f, u"RFCTABLE");
    set(rfc.RfcAppendNewRow(rows, nullptr), u"RFCCHAR4", u"ROW1");
    invoke(connection, f);
    RFC_STRUCTURE_HANDLE echo = structure(f, u"ECHOSTRUCT");
    EXPECT_EQ(get(echo, u"RFCDATA1"), u"first");
    EXPECT_EQ(get(echo, u"RFCINT4"), u"41");
    // Two rows: the one sent and the one the module adds.
    ASSERT_EQ(rowCount(rows), 2u);
    rfc.RfcMoveTo(rows, 0, nullptr);
    EXPECT_EQ(get(rows, u"RFCCHAR4"), u"ROW1") << "rows sent come back unchanged";
    // The added row is built from IMPORTSTRUCT with the numbers raised by one: 1.5 to 2.5, 7 to 8,
    // -3 to -2, 41 to 42. It also carries fixed values (F1F2F3, X, YZ), the system id PLK in
    // RFCCHAR4 and RFCDATA1 copied from the import.
    rfc.RfcMoveTo(rows, 1, nullptr);
    RFC_FLOAT value = 0;
    rfc.RfcGetFloat(rows, u"RFCFLOAT", &value, nullptr);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(get(rows, u"RFCINT1"), u"8");
    EXPECT_EQ(get(rows, u"RFCINT2"), u"-2");
    EXPECT_EQ(get(rows, u"RFCINT4"), u"42");
    EXPECT_EQ(get(rows, u"RFCHEX3"), u"F1F2F3");
    EXPECT_EQ(get(rows, u"RFCCHAR1"), u"X");
    EXPECT_EQ(get(rows, u"RFCCHAR2"), u"YZ");
    EXPECT_EQ(get(rows, u"RFCCHAR4"), u"PLK");
    EXPECT_EQ(get(rows, u"RFCDATA1"), u"first");
    EXPECT_EQ(get(f, u"RESPTEXT").substr(0, 3), u"SAP");
}

// SAP describes every float with 16 decimals: fields and parameters of the dictionary and of
// definitions alike, also in the interfaces the standard modules report. A definition may restate
// them, nothing else.
TEST_F(StandinSystems, EveryFloatHasSixteenDecimalsAsSapReportsThem)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    RFC_FIELD_DESC field;
    // One type of the standard dictionary and one of the demo dictionary; each float field must
    // carry 16 decimals in its description and in the module's report alike.
    for (const auto& [type, name] : {std::pair{u"RFCTEST", u"RFCFLOAT"}, std::pair{u"ZPELK_ITEM", u"PRICE"}}) {
        // Labels every failure inside this iteration with the field being checked.
        SCOPED_TRACE(text(name));
        RFC_TYPE_DESC_HANDLE description = rfc.RfcGetTypeDesc(connection, type, &info);
        ASSERT_NE(description, nullptr) << describe(info);
        ASSERT_TRUE(succeeded(rfc.RfcGetFieldDescByName(description, name, &field, &info), info));
        EXPECT_EQ(field.decimals, 16u);
        RFC_FUNCTION_HANDLE f = function(connection, u"RFC_GET_UNICODE_STRUCTURE");
        set(f, u"TABNAME", type);
        invoke(connection, f);
        const std::vector<std::u16string> names = column(table(f, u"FIELDS"), u"FIELDNAME");
        const std::vector<std::u16string> decimals = column(table(f, u"FIELDS"), u"DECIMALS");
        // FIELDNAME and DECIMALS are read as separate columns, so the index of the name in one
        // gives the matching row of the other.
        const auto at = std::find(names.begin(), names.end(), std::u16string(name));
        ASSERT_NE(at, names.end());
        EXPECT_EQ(decimals[std::size_t(at - names.begin())], u"16");
    }
    // Both float parameters of this module must carry 16 decimals, and they must be its only float
    // parameters, in this order.
    RFC_FUNCTION_DESC_HANDLE echo = rfc.RfcGetFunctionDesc(connection, u"Z_PELK_ECHO_TYPES", &info);
    ASSERT_NE(echo, nullptr) << describe(info);
    unsigned count = 0;
    ASSERT_TRUE(succeeded(rfc.RfcGetParameterCount(echo, &count, &info), info));
    std::vector<std::u16string> floats;
    for (unsigned i = 0; i < count; ++i) {
        RFC_PARAMETER_DESC parameter;
        ASSERT_TRUE(succeeded(rfc.RfcGetParameterDescByIndex(echo, i, &parameter, &info), info));
        if (parameter.type == RFCTYPE_FLOAT) {
            floats.emplace_back(parameter.name);
            EXPECT_EQ(parameter.decimals, 16u) << text(parameter.name);
        }
    }
    EXPECT_EQ(floats, (std::vector<std::u16string>{u"IV_FLOAT", u"EV_FLOAT"}));
    RFC_FUNCTION_HANDLE f = function(connection, u"RFC_GET_FUNCTION_INTERFACE");
    set(f, u"FUNCNAME", u"Z_PELK_ECHO_TYPES");
    invoke(connection, f);
    const std::vector<std::u16string> names = column(table(f, u"PARAMS"), u"PARAMETER");
    const std::vector<std::u16string> decimals = column(table(f, u"PARAMS"), u"DECIMALS");
    const auto at = std::find(names.begin(), names.end(), u"IV_FLOAT");
    ASSERT_NE(at, names.end());
    EXPECT_EQ(decimals[std::size_t(at - names.begin())], u"16");

    TempFolder folder;
    // Wraps one field's JSON in structure ZF of a TST definition.
    const auto structureWith = [](const std::string& member) {
        return definitionOf(R"("dictionary": {"structures": [{"name": "ZF", "fields": [)" + member + "]}]}");
    };
    // Restating 16 decimals is accepted.
    const auto path = folder.write("float.json", structureWith(R"({"name": "F", "type": "F", "decimals": 16})"));
    // Loading replaces the systems, so from here on the TST logon works while the demo system is
    // gone until a reset.
    ASSERT_TRUE(succeeded(control.PelkStandinLoadSystems(path.u16string().c_str(), &info), info));
    RFC_CONNECTION_HANDLE tst = openExpectingSuccess(kTstLogon);
    RFC_TYPE_DESC_HANDLE zf = rfc.RfcGetTypeDesc(tst, u"ZF", &info);
    ASSERT_NE(zf, nullptr) << describe(info);
    ASSERT_TRUE(succeeded(rfc.RfcGetFieldDescByName(zf, u"F", &field, &info), info));
    EXPECT_EQ(field.decimals, 16u);
    // Any other number of decimals for a float is refused, as is any decimals at all for a type
    // other than P or F; the message must contain the given reason.
    for (const auto& [fieldJson, message] :
         {std::pair{R"({"name": "F", "type": "F", "decimals": 3})", "type F has 16 decimals"},
          std::pair{R"({"name": "F", "type": "F", "decimals": 0})", "type F has 16 decimals"},
          std::pair{R"({"name": "F", "type": "I", "decimals": 1})", "only types P and F have decimals"}}) {
        // The same file name is rewritten for each case.
        const auto broken = folder.write("broken.json", structureWith(fieldJson));
        EXPECT_EQ(control.PelkStandinLoadSystems(broken.u16string().c_str(), &info), RFC_INVALID_PARAMETER);
        EXPECT_NE(text(info.message).find(message), std::string::npos) << describe(info);
    }
}

// The one-byte system's code page (1100) holds U+0000 to U+00FF. Text beyond fails with SAP's
// conversion error before the call leaves (ON_CCE 0, the default), becomes '#' (ON_CCE 2) or
// passes unchanged (ON_CCE 1), in parameters, structures and table rows alike.
TEST_F(StandinSystems, OneByteSystemConvertsTextToItsCodePage)
{
    RFC_ERROR_INFO info;
    // Every character lies within U+00FF, so it fits code page 1100.
    const std::u16string latin1 = u"Gr\u00FC\u00DFe aus Z\u00FCrich";
    // A euro sign, an emoji (two UTF-16 code units) and a CJK character, none of which fits code
    // page 1100.
    const std::u16string beyond = u"5 \u20AC \U0001F600 \u65E5";
    RFC_CONNECTION_HANDLE nuc = openExpectingSuccess(kNucLogon);
    RFC_FUNCTION_HANDLE f = function(nuc, u"STFC_CONNECTION");
    set(f, u"REQUTEXT", latin1);
    invoke(nuc, f);
    EXPECT_EQ(get(f, u"ECHOTEXT"), latin1);

    set(f, u"REQUTEXT", beyond);
    // With ON_CCE left out, the conversion fails before sending.
    EXPECT_TRUE(failedWith(RFC_CONVERSION_FAILURE, rfc.RfcInvoke(nuc, f, &info), info));
    EXPECT_EQ(text(info.message), "Could not convert from 4103 codepage to 1100 codepage");
    // The count stays at the one earlier run, proving the failing call never reached the module.
    EXPECT_EQ(control.PelkStandinFunctionCount(u"STFC_CONNECTION"), 1u) << "the call was not sent";
    // A conversion failure keeps the connection open.
    EXPECT_TRUE(isValid(nuc));
    RFC_FUNCTION_HANDLE s = function(nuc, u"STFC_STRUCTURE");
    set(rfc.RfcAppendNewRow(table(s, u"RFCTABLE"), nullptr), u"RFCDATA2", beyond);
    EXPECT_TRUE(failedWith(RFC_CONVERSION_FAILURE, rfc.RfcInvoke(nuc, s, &info), info)) << "a table row";

    RFC_CONNECTION_HANDLE demo = openDemo();
    RFC_FUNCTION_HANDLE u = function(demo, u"STFC_CONNECTION");
    set(u, u"REQUTEXT", beyond);
    invoke(demo, u);
    EXPECT_EQ(get(u, u"ECHOTEXT"), beyond) << "a Unicode system takes any text";

    const struct
    {
        const char16_t* onCce;
        std::u16string echo;
    } cases[] = {{u"2", u"5 # # #"}, {u"1", beyond}};
    for (const auto& c : cases) {
        // Each case opens its own one-byte connection with the ON_CCE value added.
        RFC_CONNECTION_HANDLE connection = openExpectingSuccess(with(kNucLogon, u"ON_CCE", c.onCce));
        f = function(connection, u"STFC_CONNECTION");
        set(f, u"REQUTEXT", beyond);
        invoke(connection, f);
        EXPECT_EQ(str(get(f, u"ECHOTEXT")), str(c.echo)) << "ON_CCE " << text(c.onCce);
    }
    RFC_CONNECTION_HANDLE replacing = openExpectingSuccess(with(kNucLogon, u"ON_CCE", u"2"));
    s = function(replacing, u"STFC_STRUCTURE");
    set(structure(s, u"IMPORTSTRUCT"), u"RFCDATA1", u"\u03A9mega");
    RFC_TABLE_HANDLE rows = table(s, u"RFCTABLE");
    set(rfc.RfcAppendNewRow(rows, nullptr), u"RFCDATA2", u"\u65E5\u672C");
    invoke(replacing, s);
    EXPECT_EQ(str(get(structure(s, u"ECHOSTRUCT"), u"RFCDATA1")), "#mega");
    rfc.RfcMoveTo(rows, 0, nullptr);
    EXPECT_EQ(str(get(rows, u"RFCDATA2")), "##");
}

// RFC_GET_FUNCTION_INTERFACE(_US) in both character widths and on the one-byte system.
TEST_F(StandinSystems, FunctionInterfaceReportsLengthsForTheAskedCharacterWidth)
{
    RFC_ERROR_INFO info;
    RFC_CONNECTION_HANDLE unicode = openDemo();
    // The same logon as kNucLogon, written out.
    RFC_CONNECTION_HANDLE oneByte = open({{u"ASHOST", u"pelknuc"}, {u"SYSNR", u"10"}, {u"CLIENT", u"800"},
                                          {u"USER", u"DEMO"}, {u"PASSWD", u"demo"}},
                                         info);
    ASSERT_NE(oneByte, nullptr) << describe(info);
    // One report of STFC_STRUCTURE's interface and the lengths it must give, in parameter order.
    struct Case
    {
        const char* what;
        RFC_CONNECTION_HANDLE connection;
        const SAP_UC* module;
        const char16_t* noneUnicode;
        std::vector<std::u16string> lengths; // ECHOSTRUCT RESPTEXT IMPORTSTRUCT RFCTABLE
    };
    // The two-byte system reports Unicode lengths (264, and 510 for 255 characters) unless the _US
    // variant is asked with NONE_UNICODE_LENGTH "X"; the one-byte system always reports one-byte
    // lengths.
    const std::vector<Case> cases = {
        {"two-byte system", unicode, u"RFC_GET_FUNCTION_INTERFACE", u"", {u"264", u"510", u"264", u"264"}},
        {"two-byte system, one-byte lengths asked", unicode, u"RFC_GET_FUNCTION_INTERFACE_US", u"X",
         {u"144", u"255", u"144", u"144"}},
        {"one-byte system", oneByte, u"RFC_GET_FUNCTION_INTERFACE", u"", {u"144", u"255", u"144", u"144"}},
    };
    for (const Case& c : cases) {
        RFC_FUNCTION_HANDLE f = function(c.connection, c.module);
        set(f, u"FUNCNAME", u"STFC_STRUCTURE");
        set(f, u"NONE_UNICODE_LENGTH", c.noneUnicode);
        invoke(c.connection, f);
        RFC_TABLE_HANDLE params = table(f, u"PARAMS");
        EXPECT_EQ(column(params, u"PARAMETER"),
                  (std::vector<std::u16string>{u"ECHOSTRUCT", u"RESPTEXT", u"IMPORTSTRUCT", u"RFCTABLE"}))
            << c.what;
        EXPECT_EQ(column(params, u"INTLENGTH"), c.lengths) << c.what;
        EXPECT_EQ(column(params, u"PARAMCLASS"), (std::vector<std::u16string>{u"E", u"E", u"I", u"T"})) << c.what;
        // EXID gives the kind: "u" for a structure, "C" for characters, "h" for a table;
        // RESPTEXT's type comes from SY.
        EXPECT_EQ(column(params, u"EXID"), (std::vector<std::u16string>{u"u", u"C", u"u", u"h"})) << c.what;
        EXPECT_EQ(column(params, u"TABNAME"), (std::vector<std::u16string>{u"RFCTEST", u"SY", u"RFCTEST", u"RFCTEST"}));
        EXPECT_EQ(get(f, u"REMOTE_CALL"), u"X");
    }

    // Every ABAP type letter, defaults with a quote, optional flags, exceptions and texts by language.
    RFC_FUNCTION_HANDLE f = function(unicode, u"RFC_GET_FUNCTION_INTERFACE");
    set(f, u"FUNCNAME", u"Z_PELK_ECHO_TYPES");
    invoke(unicode, f);
    // Only the first 13 rows are compared; resize drops later rows, and pads with blanks if fewer
    // came back so the comparison then fails.
    std::vector<std::u16string> exids = column(table(f, u"PARAMS"), u"EXID");
    exids.resize(13);
    EXPECT_EQ(exids, (std::vector<std::u16string>{u"C", u"N", u"D", u"T", u"P", u"X", u"F", u"I", u"s", u"b", u"8",
                                                  u"g", u"y"}));
    f = function(unicode, u"RFC_GET_FUNCTION_INTERFACE");
    set(f, u"FUNCNAME", u"Z_PELK_DEFAULTS");
    invoke(unicode, f);
    RFC_TABLE_HANDLE params = table(f, u"PARAMS");
    rfc.RfcMoveTo(params, 0, nullptr);
    // The default is reported as an ABAP literal: quoted, with the inner apostrophe doubled, so
    // "It's demo time" becomes "'It''s demo time'".
    EXPECT_EQ(get(params, u"DEFAULT"), u"'It''s demo time'");
    EXPECT_EQ(get(params, u"OPTIONAL"), u"X");
    f = function(unicode, u"RFC_GET_FUNCTION_INTERFACE");
    set(f, u"FUNCNAME", u"Z_PELK_RAISE");
    set(f, u"LANGUAGE", u"D");
    invoke(unicode, f);
    // Exceptions are listed as parameters of class "X" after the import and export.
    EXPECT_EQ(column(table(f, u"PARAMS"), u"PARAMCLASS"), (std::vector<std::u16string>{u"I", u"E", u"X", u"X"}));

    f = function(unicode, u"RFC_GET_FUNCTION_INTERFACE");
    set(f, u"FUNCNAME", u"Z_NOT_THERE");
    // The interface module raises FU_NOT_FOUND with message class FL, number 046, and the
    // connection survives it.
    EXPECT_EQ(rfc.RfcInvoke(unicode, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(text(info.key), "FU_NOT_FOUND");
    EXPECT_EQ(text(info.abapMsgClass), "FL");
    EXPECT_EQ(text(info.abapMsgNumber), "046");
    EXPECT_TRUE(isValid(unicode)) << "an ABAP exception keeps the connection";
}

TEST_F(StandinSystems, UnicodeStructureGivesAllThreeLayouts)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_FUNCTION_HANDLE f = function(connection, u"RFC_GET_UNICODE_STRUCTURE");
    set(f, u"TABNAME", u"RFCTEST");
    invoke(connection, f);
    // The three lengths are RFCTEST laid out with one, two and four bytes per character.
    EXPECT_EQ(get(f, u"B1_TABLENGTH"), u"144");
    EXPECT_EQ(get(f, u"B2_TABLENGTH"), u"264");
    EXPECT_EQ(get(f, u"B4_TABLENGTH"), u"504");
    RFC_TABLE_HANDLE fields = table(f, u"FIELDS");
    ASSERT_EQ(rowCount(fields), 12u);
    // The fifth field, so index 4. In the four-byte layout RFCINT1 ends at 13 and RFCCHAR4 is
    // aligned to 16; its 4 characters take 16 bytes.
    rfc.RfcMoveTo(fields, 4, nullptr); // RFCCHAR4
    EXPECT_EQ(get(fields, u"FIELDNAME"), u"RFCCHAR4");
    EXPECT_EQ(get(fields, u"OFFSET_B1"), u"13");
    EXPECT_EQ(get(fields, u"OFFSET_B2"), u"14");
    EXPECT_EQ(get(fields, u"OFFSET_B4"), u"16");
    EXPECT_EQ(get(fields, u"LENGTH_B4"), u"16");
    RFC_ERROR_INFO info;
    f = function(connection, u"RFC_GET_UNICODE_STRUCTURE");
    set(f, u"TABNAME", u"ZNONE");
    // An unknown structure raises NOT_FOUND, and this is an ABAP exception, not a lookup failure
    // of the library.
    EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(text(info.key), "NOT_FOUND");
}

TEST_F(StandinSystems, FunctionAndGroupSearchMatchPatternsInTheAskedLanguage)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_FUNCTION_HANDLE f = function(connection, u"RFC_FUNCTION_SEARCH");
    set(f, u"FUNCNAME", u"stfc_*");
    set(f, u"LANGUAGE", u"D");
    invoke(connection, f);
    RFC_TABLE_HANDLE functions = table(f, u"FUNCTIONS");
    EXPECT_EQ(column(functions, u"FUNCNAME"), (std::vector<std::u16string>{u"STFC_CONNECTION", u"STFC_STRUCTURE"}));
    EXPECT_EQ(column(functions, u"GROUPNAME"), (std::vector<std::u16string>{u"SRFC", u"SRFC"}));
    EXPECT_EQ(column(functions, u"APPL"), (std::vector<std::u16string>{u"S", u"S"}));
    EXPECT_EQ(column(functions, u"HOST"), (std::vector<std::u16string>{u"pelkdemo", u"pelkdemo"}));
    EXPECT_EQ(column(functions, u"STEXT")[0], u"Test: Verbindung");

    f = function(connection, u"RFC_FUNCTION_SEARCH");
    set(f, u"GROUPNAME", u"ZPELK_ERR*");
    invoke(connection, f);
    EXPECT_EQ(column(table(f, u"FUNCTIONS"), u"FUNCNAME"), (std::vector<std::u16string>{u"Z_PELK_RAISE", u"Z_PELK_WAIT"}));

    RFC_ERROR_INFO info;
    f = function(connection, u"RFC_FUNCTION_SEARCH");
    set(f, u"FUNCNAME", u"Z_NOTHING*");
    EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(text(info.key), "NO_FUNCTION_FOUND");
    // Neither FUNCNAME nor GROUPNAME is set, which raises NOTHING_SPECIFIED instead of searching
    // everything.
    f = function(connection, u"RFC_FUNCTION_SEARCH");
    EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(text(info.key), "NOTHING_SPECIFIED");

    f = function(connection, u"RFC_GROUP_SEARCH");
    set(f, u"GROUPNAME", u"ZPELK_+ALC");
    invoke(connection, f);
    EXPECT_EQ(column(table(f, u"GROUPS"), u"GROUPNAME"), std::vector<std::u16string>{u"ZPELK_CALC"});
    EXPECT_EQ(column(table(f, u"GROUPS"), u"STEXT"),
              std::vector<std::u16string>{u"Demo: changing parameters and defaults"});
    f = function(connection, u"RFC_GROUP_SEARCH");
    set(f, u"GROUPNAME", u"NONE*");
    EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(text(info.key), "NO_FUNCTION_FOUND");
}

TEST_F(StandinSystems, SearchResultsHaveTheLayoutOfTheLibrarysWrappers)
{
    // HOST and the group's STEXT as long as RFCFUNC and RFCGROUP declare them.
    RFC_CONNECTION_HANDLE connection = openExpectingSuccess(with(with(kDemoLogon, u"ASHOST", u"pelkdemo2"), u"SYSNR", u"01"));
    RFC_ERROR_INFO info;
    // Reads a field's one-byte length from the library's own description of a result structure.
    const auto length = [&](const SAP_UC* structure, const SAP_UC* field) {
        RFC_TYPE_DESC_HANDLE type = rfc.RfcGetTypeDesc(connection, structure, &info);
        RFC_FIELD_DESC description{};
        EXPECT_TRUE(succeeded(rfc.RfcGetFieldDescByName(type, field, &description, &info), info));
        return description.nucLength;
    };
    EXPECT_EQ(length(u"RFCFUNC", u"HOST"), 32u);
    EXPECT_EQ(length(u"RFCGROUP", u"STEXT"), 40u);

    // APPL is the group's application, HOST the server the caller is logged on to.
    RFC_FUNCTION_HANDLE f = function(connection, u"RFC_FUNCTION_SEARCH");
    set(f, u"FUNCNAME", u"Z_PELK_*");
    set(f, u"GROUPNAME", u"ZPELK_C*");
    invoke(connection, f);
    RFC_TABLE_HANDLE functions = table(f, u"FUNCTIONS");
    EXPECT_EQ(column(functions, u"FUNCNAME"), (std::vector<std::u16string>{u"Z_PELK_CHANGING", u"Z_PELK_DEFAULTS"}));
    EXPECT_EQ(column(functions, u"APPL"), (std::vector<std::u16string>{u"F", u"F"}));
    // HOST reports the server of this logon, pelkdemo2, not the demo's default host.
    EXPECT_EQ(column(functions, u"HOST"), (std::vector<std::u16string>{u"pelkdemo2", u"pelkdemo2"}));

    // A group text longer than RFCGROUP's STEXT is cut to it.
    f = function(connection, u"RFC_GROUP_SEARCH");
    set(f, u"GROUPNAME", u"ZPELK_ERRORS");
    invoke(connection, f);
    EXPECT_EQ(column(table(f, u"GROUPS"), u"STEXT"), std::vector<std::u16string>{u"Demo: exceptions, messages, dumps, slow"});
}

TEST_F(StandinSystems, ReadTableSelectsPagesAndRaisesItsExceptions)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    // Builds and runs one RFC_READ_TABLE call with "|" between columns and returns the function so
    // the caller can read DATA and FIELDS.
    auto read = [&](const char16_t* tableName, std::vector<std::u16string> options, std::vector<std::u16string> fields,
                    int skips, int count, RFC_ERROR_INFO& info) {
        RFC_FUNCTION_HANDLE f = function(connection, u"RFC_READ_TABLE");
        set(f, u"QUERY_TABLE", tableName);
        set(f, u"DELIMITER", u"|");
        rfc.RfcSetInt(f, u"ROWSKIPS", skips, nullptr);
        rfc.RfcSetInt(f, u"ROWCOUNT", count, nullptr);
        for (const auto& line : options)
            set(rfc.RfcAppendNewRow(table(f, u"OPTIONS"), nullptr), u"TEXT", line);
        for (const auto& name : fields)
            set(rfc.RfcAppendNewRow(table(f, u"FIELDS"), nullptr), u"FIELDNAME", name);
        // The return code is stored in info.code, so callers can check the outcome from the record
        // alone, also when the call succeeds.
        info.code = rfc.RfcInvoke(connection, f, &info);
        return f;
    };
    RFC_ERROR_INFO info;
    // The two option lines are read as one condition: LAND1 = 'DE' OR ( WAERS = 'NOK' AND NOT
    // LAND1 LIKE 'S%' ), which selects Germany and Norway.
    RFC_FUNCTION_HANDLE f = read(u"ZPELK_COUNTRY", {u"LAND1 = 'DE' OR", u"( WAERS = 'NOK' AND NOT LAND1 LIKE 'S%' )"},
                                 {u"LAND1", u"LANDX"}, 0, 0, info);
    ASSERT_EQ(info.code, RFC_OK) << describe(info);
    // Each column is padded to its length before the delimiter: LAND1 has length 3, so "DE"
    // becomes "DE " followed by "|".
    EXPECT_EQ(column(table(f, u"DATA"), u"WA"),
              (std::vector<std::u16string>{u"DE |Germany", u"NO |Norway"}));
    RFC_TABLE_HANDLE fields = table(f, u"FIELDS");
    // Offsets and lengths come back as six-digit numbers; LANDX starts at 4 because the
    // 3-character LAND1 is followed by the 1-character delimiter.
    EXPECT_EQ(column(fields, u"OFFSET"), (std::vector<std::u16string>{u"000000", u"000004"}));
    EXPECT_EQ(column(fields, u"LENGTH"), (std::vector<std::u16string>{u"000003", u"000030"}));
    EXPECT_EQ(column(fields, u"FIELDTEXT")[0], u"Country key");

    // Client 100 sees its own 300 customers; pages of 120.
    std::vector<std::u16string> all;
    // Skips 0, 120, 240 and 360 return 120, 120, 60 and 0 rows, so the pages add up to exactly the
    // 300 customers and the last, empty page adds nothing.
    for (int skips = 0; skips < 400; skips += 120) {
        f = read(u"ZPELK_CUSTOMER", {}, {u"KUNNR"}, skips, 120, info);
        ASSERT_EQ(info.code, RFC_OK) << describe(info);
        const auto page = column(table(f, u"DATA"), u"WA");
        all.insert(all.end(), page.begin(), page.end());
    }
    ASSERT_EQ(all.size(), 300u);
    EXPECT_EQ(all.front(), u"0000000001");
    EXPECT_EQ(all.back(), u"0000000300");

    // One call for each exception: an unknown table, an incomplete condition, an unknown field,
    // and a table whose rows do not fit the result line.
    const struct
    {
        const char16_t* table;
        std::vector<std::u16string> options;
        std::vector<std::u16string> fields;
        const char* exception;
    } failures[] = {
        {u"ZNONE", {}, {}, "TABLE_NOT_AVAILABLE"},
        {u"ZPELK_COUNTRY", {u"LAND1 = "}, {}, "OPTION_NOT_VALID"},
        {u"ZPELK_COUNTRY", {}, {u"NOPE"}, "FIELD_NOT_VALID"},
        {u"ZPELK_NOTE", {}, {}, "DATA_BUFFER_EXCEEDED"},
    };
    for (const auto& failure : failures) {
        read(failure.table, failure.options, failure.fields, 0, 0, info);
        EXPECT_EQ(info.code, RFC_ABAP_EXCEPTION) << failure.exception;
        EXPECT_EQ(text(info.key), failure.exception);
    }
    // This table's refusal is checked by its message, class SV number 029 with the table name.
    read(u"T008X", {}, {}, 0, 0, info);
    EXPECT_EQ(text(info.message), "ID:SV Type:E Number:029 T008X");
    // None of the exceptions closed the connection.
    EXPECT_TRUE(isValid(connection));
}

// ---- Demo catalogue -----------------------------------------------------------------------------

TEST_F(StandinSystems, DemoModulesEchoEveryTypeStructuresAndTables)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_FUNCTION_HANDLE f = function(connection, u"Z_PELK_ECHO_TYPES");
    // Each value is given to IV_<name> and must come back unchanged from EV_<name>, including the
    // limits of the integer types and the float's written form with 16 decimals.
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"CHAR", u"Text"}, {u"NUMC", u"00001234"}, {u"DATE", u"20240229"}, {u"TIME", u"235959"},
        {u"PACKED", u"-12345.67"}, {u"RAW", u"CAFEBABE"}, {u"FLOAT", u"1.5000000000000000E+00"},
        {u"INT", u"-2147483648"}, {u"INT2", u"-32768"}, {u"INT1", u"255"}, {u"INT8", u"9223372036854775807"},
        {u"STRING", u"a longer text ✓"}, {u"XSTRING", u"00FF"},
    };
    for (const auto& [name, value] : values)
        set(f, (u"IV_" + std::u16string(name)).c_str(), value);
    invoke(connection, f);
    for (const auto& [name, value] : values)
        EXPECT_EQ(get(f, (u"EV_" + std::u16string(name)).c_str()), value) << text(name);

    // IS_ADDRESS comes back in ES_ADDRESS and its city also becomes the only row of CT_ADDRESSES;
    // IT_ADDRESSES comes back in ET_ADDRESSES, and ET_COUNTRIES gets two fixed rows.
    f = function(connection, u"Z_PELK_ECHO_STRUCTURE");
    set(structure(f, u"IS_ADDRESS"), u"CITY", u"Oslo");
    set(rfc.RfcAppendNewRow(table(f, u"IT_ADDRESSES"), nullptr), u"CITY", u"Bergen");
    invoke(connection, f);
    EXPECT_EQ(get(structure(f, u"ES_ADDRESS"), u"CITY"), u"Oslo");
    EXPECT_EQ(column(table(f, u"ET_ADDRESSES"), u"CITY"), std::vector<std::u16string>{u"Bergen"});
    EXPECT_EQ(column(table(f, u"CT_ADDRESSES"), u"CITY"), std::vector<std::u16string>{u"Oslo"});
    EXPECT_EQ(column(table(f, u"ET_COUNTRIES"), u"COUNTRY"), (std::vector<std::u16string>{u"NO", u"DE"}));

    // A structure holding a table: the table's rows must survive the round trip inside the echoed
    // structure.
    f = function(connection, u"Z_PELK_ECHO_DEEP");
    RFC_STRUCTURE_HANDLE order = structure(f, u"IS_ORDER");
    set(order, u"NOTE", u"deep");
    set(rfc.RfcAppendNewRow(table(order, u"ITEMS"), nullptr), u"MATNR", u"M-1");
    invoke(connection, f);
    RFC_STRUCTURE_HANDLE echo = structure(f, u"ES_ORDER");
    EXPECT_EQ(get(echo, u"NOTE"), u"deep");
    EXPECT_EQ(column(table(echo, u"ITEMS"), u"MATNR"), std::vector<std::u16string>{u"M-1"});
}

TEST_F(StandinSystems, DemoModulesApplyDefaultsAndChangeChangingParameters)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    // Only IV_NUMBER is given; every other export shows the default of its import.
    RFC_FUNCTION_HANDLE f = function(connection, u"Z_PELK_DEFAULTS");
    set(f, u"IV_NUMBER", u"7");
    invoke(connection, f);
    EXPECT_EQ(get(f, u"EV_TEXT"), u"It's demo time");
    EXPECT_EQ(get(f, u"EV_NUMBER"), u"7") << "a value given is kept";
    // The user default takes the logon user.
    EXPECT_EQ(get(f, u"EV_USER"), u"DEMO");
    EXPECT_EQ(get(f, u"EV_FLAG"), u"X");
    // The date default takes the current date, so only its length and that it is not blank are
    // checked.
    EXPECT_EQ(get(f, u"EV_DATE").size(), 8u);
    EXPECT_NE(get(f, u"EV_DATE"), u"00000000");

    // CV_COUNTER is raised by IV_STEP, 40 + 2 = 42, while CV_TEXT is sent and returned unchanged.
    f = function(connection, u"Z_PELK_CHANGING");
    set(f, u"CV_COUNTER", u"40");
    set(f, u"IV_STEP", u"2");
    set(f, u"CV_TEXT", u"kept");
    set(f, u"IV_AMOUNT1", u"0.10");
    set(f, u"IV_AMOUNT2", u"0.20");
    invoke(connection, f);
    EXPECT_EQ(get(f, u"CV_COUNTER"), u"42");
    EXPECT_EQ(get(f, u"CV_TEXT"), u"kept");
    // Packed numbers add exactly: 0.10 + 0.20 gives 0.30, where binary floats would not.
    EXPECT_EQ(get(f, u"EV_TOTAL"), u"0.30") << "packed sums are exact";
}

// SAP's error records and connection states after each kind of failure.
TEST_F(StandinSystems, DemoErrorsKeepOrCloseTheConnectionAsSapDoes)
{
    // One failure of Z_PELK_RAISE and the record and connection state it must leave.
    struct Case
    {
        const char16_t* what;
        RFC_RC code;
        RFC_ERROR_GROUP group;
        std::string key;
        std::string message;
        std::string messageClass;
        bool stillOpen;
    };
    // Both ABAP exceptions keep the connection; a message, an abort, a type X message and a
    // runtime error close it.
    const Case cases[] = {
        {u"EXCEPTION", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, "NOT_FOUND", " Number:000", "", true},
        {u"EXCEPTION_MESSAGE", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, "INVALID_INPUT",
         "ID:ZPELK Type:E Number:001 Method = 1", "ZPELK", true},
        {u"MESSAGE", RFC_ABAP_MESSAGE, ABAP_RUNTIME_FAILURE, "Function not supported", "Function not supported", "ZPELK", false},
        {u"ABORT", RFC_ABAP_MESSAGE, ABAP_RUNTIME_FAILURE, "Processing aborted", "Processing aborted", "ZPELK", false},
        {u"MESSAGE_X", RFC_ABAP_MESSAGE, ABAP_RUNTIME_FAILURE, "MESSAGE_TYPE_X",
         "The current application has triggered a termination with a short dump.", "ZPELK", false},
        {u"DUMP", RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE, "COMPUTE_INT_ZERODIVIDE",
         "Division by 0 (type I or INT8)", "", false},
    };
    for (const Case& c : cases) {
        // A new connection per case, since half the cases close theirs.
        RFC_CONNECTION_HANDLE connection = openDemo();
        RFC_FUNCTION_HANDLE f = function(connection, u"Z_PELK_RAISE");
        set(f, u"IV_WHAT", c.what);
        RFC_ERROR_INFO info;
        EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), c.code) << text(c.what);
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.group, c.group) << text(c.what);
        EXPECT_EQ(text(info.key), c.key) << text(c.what);
        EXPECT_EQ(text(info.message), c.message) << text(c.what);
        EXPECT_EQ(text(info.abapMsgClass), c.messageClass) << text(c.what);
        // No export is filled when the call fails.
        EXPECT_EQ(get(f, u"EV_RESULT"), u"") << "a failed call returns nothing";
        EXPECT_EQ(isValid(connection), c.stillOpen) << text(c.what);
        // A closed connection must refuse the next call as an invalid handle.
        if (!c.stillOpen) {
            EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcPing(connection, &info), info)) << text(c.what);
        }
    }
}

TEST_F(StandinSystems, SlowCallWaitsAndUnknownModulesDump)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_FUNCTION_HANDLE f = function(connection, u"Z_PELK_WAIT");
    rfc.RfcSetInt(f, u"IV_MILLISECONDS", 50, nullptr);
    const auto start = std::chrono::steady_clock::now();
    invoke(connection, f);
    // steady_clock cannot jump, so the elapsed time reliably shows the module waited at least the
    // 50 ms asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(get(f, u"EV_DONE"), u"X");

    // A description made by hand for a module the system lacks.
    RFC_ERROR_INFO info;
    // A description made by hand with no parameters; nothing on the system matches its name.
    RFC_FUNCTION_DESC_HANDLE own = rfc.RfcCreateFunctionDesc(u"Z_HAND_MADE", &info);
    RFC_FUNCTION_HANDLE handMade = rfc.RfcCreateFunction(own, &info);
    // Calling it is a runtime error on the system side, which closes the connection.
    EXPECT_EQ(rfc.RfcInvoke(connection, handMade, &info), RFC_ABAP_RUNTIME_FAILURE);
    EXPECT_EQ(text(info.key), "CALL_FUNCTION_NOT_FOUND");
    EXPECT_EQ(text(info.message), "Function module \"Z_HAND_MADE\" not found.");
    EXPECT_FALSE(isValid(connection));
    // The function is destroyed before the description it was created from.
    rfc.RfcDestroyFunction(handMade, &info);
    rfc.RfcDestroyFunctionDesc(own, &info);
}

// ---- Definitions --------------------------------------------------------------------------------

TEST_F(StandinSystems, BrokenDefinitionFilesNameTheFileAndThePlace)
{
    TempFolder folder;
    // A valid system; the cases below splice members into it or break it.
    const std::string system = R"({"id": "TST", "applicationServers": [{"host": "tst", "systemNumber": "00"}],
                                   "clients": [{"client": "001", "users": [{"name": "U", "password": "p"}]}]})";
    const struct
    {
        const char* what;
        std::string content;
        std::string message; // after "<file>: "
    } cases[] = {
        {"syntax", "{\n  \"systems\": [\n    {\"id\": \"X\",,}\n  ]\n}", "line 3, column 17: .*"},
        {"unknown member", R"({"systems": [{"id": "TST", "colour": 1}]})", "systems\\[0\\]\\.colour: unknown member"},
        {"missing servers", R"({"systems": [{"id": "TST"}]})",
         "systems\\[0\\]\\.applicationServers: at least one application server is required"},
        {"bad type", R"({"systems": [)" + system.substr(0, system.size() - 1) +
                         R"(, "dictionary": {"structures": [{"name": "S", "fields": [{"name": "F", "type": "Q"}]}]}}]})",
         "systems\\[0\\]\\.dictionary\\.structures\\[0\\]\\.fields\\[0\\]\\.type: 'Q' is neither .*"},
        {"standard module redefined", R"({"systems": [)" + system.substr(0, system.size() - 1) +
                                          R"(, "functionGroups": [{"name": "G", "functions": [{"name": "RFC_PING"}]}]}]})",
         "systems\\[0\\]\\.functionGroups\\[0\\]\\.functions\\[0\\]\\.name: the function module RFC_PING is a standard module"},
        {"application of two letters", R"({"systems": [)" + system.substr(0, system.size() - 1) +
                                            R"(, "functionGroups": [{"name": "G", "application": "SD"}]}]})",
         "systems\\[0\\]\\.functionGroups\\[0\\]\\.application: one letter is expected"},
    };
    for (const auto& c : cases) {
        const auto path = folder.write("broken.json", c.content);
        const std::u16string path16 = path.u16string();
        RFC_ERROR_INFO info;
        EXPECT_EQ(control.PelkStandinLoadSystems(path16.c_str(), &info), RFC_INVALID_PARAMETER) << c.what;
        // Dots in the path are escaped so they match only dots, then the expected text must follow
        // ": ".
        EXPECT_TRUE(std::regex_match(text(info.message), std::regex(std::regex_replace(path.string(), std::regex("[.]"), "\\.") + ": " + c.message)))
            << c.what << ": " << text(info.message);
    }
    // Nothing changed: the demo system still answers.
    EXPECT_NE(openDemo(), nullptr);

    // A valid file replaces the systems until the reset.
    const auto path = folder.write("valid.json", "{\"systems\": [" + system + "]}");
    RFC_ERROR_INFO info;
    ASSERT_TRUE(succeeded(control.PelkStandinLoadSystems(path.u16string().c_str(), &info), info));
    EXPECT_NE(open({{u"ASHOST", u"tst"}, {u"SYSNR", u"00"}, {u"CLIENT", u"001"}, {u"USER", u"u"}, {u"PASSWD", u"p"}}, info),
              nullptr)
        << describe(info);
    EXPECT_EQ(open(kDemoLogon, info), nullptr);
    control.PelkStandinReset();
    EXPECT_NE(openDemo(), nullptr);
}

// Each level of nested types costs the library a level of recursion (layout, descriptions,
// copies): thousands of them in a file would exhaust the stack, so the file is refused.
TEST_F(StandinSystems, DeeplyNestedStructuresAreRefusedNotAStackOverflow)
{
    // Builds ZS1 to ZS<levels>, each with one field F of the next structure's type, the last one F
    // of type C length 1. For 3 levels: ZS1.F is ZS2, ZS2.F is ZS3, and ZS3.F is one character.
    const auto chain = [](int levels) {
        std::string structures;
        for (int i = 1; i <= levels; ++i) {
            const std::string type = i < levels ? "\"ZS" + std::to_string(i + 1) + "\"" : "\"C\", \"length\": 1";
            structures += std::string(i > 1 ? ", " : "") + "{\"name\": \"ZS" + std::to_string(i)
                          + "\", \"fields\": [{\"name\": \"F\", \"type\": " + type + "}]}";
        }
        return definitionOf(R"("dictionary": {"structures": [)" + structures + "]}");
    };
    TempFolder folder;
    RFC_ERROR_INFO info;
    // 3000 levels would be deep enough to matter for recursion; 101 shows the limit is exactly
    // 100.
    for (const int levels : {3000, 101}) {
        const auto path = folder.write("deep.json", chain(levels));
        EXPECT_EQ(control.PelkStandinLoadSystems(path.u16string().c_str(), &info), RFC_INVALID_PARAMETER) << levels;
        // rfind with position 0 tests that the message starts with the file path and the
        // dictionary's wording.
        EXPECT_EQ(text(info.message).rfind(path.string() + ": dictionary: the type ", 0), 0u) << describe(info);
        EXPECT_NE(text(info.message).find("more than 100 levels deep"), std::string::npos) << describe(info);
    }
    EXPECT_NE(openDemo(), nullptr) << "the systems stay as they were";

    // A hundred levels are allowed and work.
    const auto path = folder.write("deep.json", chain(100));
    ASSERT_TRUE(succeeded(control.PelkStandinLoadSystems(path.u16string().c_str(), &info), info));
    RFC_CONNECTION_HANDLE tst = openExpectingSuccess(kTstLogon);
    RFC_TYPE_DESC_HANDLE top = rfc.RfcGetTypeDesc(tst, u"ZS1", &info);
    ASSERT_NE(top, nullptr) << describe(info);
    RFC_STRUCTURE_HANDLE root = rfc.RfcCreateStructure(top, &info);
    ASSERT_NE(root, nullptr) << describe(info);
    RFC_STRUCTURE_HANDLE value = root;
    // Ninety-nine steps from ZS1 reach ZS100, whose field F is the single character that is set
    // and read back.
    for (int level = 1; level < 100; ++level)
        value = structure(value, u"F");
    set(value, u"F", u"X");
    EXPECT_EQ(get(value, u"F"), u"X");
    // Destroying the root frees the whole nested chain.
    EXPECT_TRUE(succeeded(rfc.RfcDestroyStructure(root, &info), info));
}

// ---- Test control -------------------------------------------------------------------------------

TEST_F(StandinSystems, ControlInjectsFaultsDropsConnectionsAndCounts)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    // Arms one failure for the next RfcPing only; the code, group, key and message are returned as
    // given.
    ASSERT_EQ(control.PelkStandinFailNextCall(u"RfcPing", RFC_TIMEOUT, COMMUNICATION_FAILURE, u"KEY", u"injected"), RFC_OK);
    EXPECT_EQ(rfc.RfcPing(connection, &info), RFC_TIMEOUT);
    EXPECT_EQ(info.group, COMMUNICATION_FAILURE);
    EXPECT_EQ(text(info.key), "KEY");
    EXPECT_EQ(text(info.message), "injected");
    // The injection is used up, so the following ping succeeds.
    EXPECT_TRUE(succeeded(rfc.RfcPing(connection, &info), info)) << "used once, nothing else changed";
    // An unknown call name is refused rather than armed.
    EXPECT_EQ(control.PelkStandinFailNextCall(u"RfcNoSuchCall", RFC_TIMEOUT, OK, nullptr, nullptr), RFC_INVALID_PARAMETER);

    ASSERT_EQ(control.PelkStandinFailNextCall(u"RfcCreateFunction", RFC_MEMORY_INSUFFICIENT, EXTERNAL_RUNTIME_FAILURE,
                                              u"RFC_MEMORY_INSUFFICIENT", u"no memory"),
              RFC_OK);
    RFC_FUNCTION_DESC_HANDLE description = rfc.RfcGetFunctionDesc(connection, u"STFC_CONNECTION", &info);
    // The failure makes RfcCreateFunction return no handle, with the injected code in the record.
    EXPECT_EQ(rfc.RfcCreateFunction(description, &info), nullptr);
    EXPECT_EQ(info.code, RFC_MEMORY_INSUFFICIENT);

    // A failing function module: the connection fares as after that failure.
    RFC_FUNCTION_HANDLE f = function(connection, u"STFC_CONNECTION");
    // Matched regardless of case: the injection for "stfc_connection" hits the next
    // STFC_CONNECTION run.
    ASSERT_EQ(control.PelkStandinFailNextFunction(u"stfc_connection", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE,
                                                  u"SOME_EXCEPTION", u"raised"),
              RFC_OK);
    EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(text(info.key), "SOME_EXCEPTION");
    // An injected ABAP exception leaves the connection open, like a real one.
    EXPECT_TRUE(isValid(connection));
    invoke(connection, f);
    // Both runs count, the failed one included; RfcPing counts its injected failure and its
    // success.
    EXPECT_EQ(control.PelkStandinFunctionCount(u"STFC_CONNECTION"), 2u);
    EXPECT_EQ(control.PelkStandinCallCount(u"RfcInvoke"), 2u);
    EXPECT_EQ(control.PelkStandinCallCount(u"RfcPing"), 2u);

    ASSERT_EQ(control.PelkStandinDropConnection(connection), RFC_OK);
    EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), RFC_COMMUNICATION_FAILURE);
    EXPECT_EQ(info.group, COMMUNICATION_FAILURE);
    EXPECT_FALSE(isValid(connection));
    // Closing a connection that is already closed still succeeds and frees it.
    EXPECT_TRUE(succeeded(rfc.RfcCloseConnection(connection, &info), info)) << "a closed connection is still freed";

    // The reset sets every counter back to zero.
    control.PelkStandinReset();
    EXPECT_EQ(control.PelkStandinCallCount(u"RfcInvoke"), 0u);
    EXPECT_EQ(control.PelkStandinFunctionCount(u"STFC_CONNECTION"), 0u);
}

TEST_F(StandinSystems, ControlKeepsTheImportsOfEachModulesLatestRun)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    // Fills a buffer with '#', asks for the latest value of an import and reads the buffer up to
    // the first null. The return value is the value's full length, or -1 when nothing is kept.
    const auto import = [&](const SAP_UC* module, const SAP_UC* parameter, unsigned bufferLength = 64) {
        std::u16string buffer(bufferLength, u'#');
        const int length = control.PelkStandinLastImport(module, parameter, buffer.data(), bufferLength);
        // With bufferLength 0 nothing is written, so the buffer is not read at all.
        return std::pair{length, length < 0 || bufferLength == 0 ? std::u16string() : std::u16string(buffer.c_str())};
    };
    EXPECT_EQ(import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME").first, -1) << "not run yet";

    RFC_FUNCTION_HANDLE f = function(connection, u"RFC_FUNCTION_SEARCH");
    set(f, u"FUNCNAME", u"stfc_*");
    invoke(connection, f);
    // The module name is matched regardless of case.
    EXPECT_EQ(import(u"rfc_function_search", u"FUNCNAME"), (std::pair{6, std::u16string(u"stfc_*")}));
    EXPECT_EQ(import(u"RFC_FUNCTION_SEARCH", u"GROUPNAME"), (std::pair{0, std::u16string()})) << "sent blank";
    // A 3-character buffer takes "st" and the terminating null, while the return still gives the
    // full length 6.
    EXPECT_EQ(import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME", 3), (std::pair{6, std::u16string(u"st")})) << "cut to the buffer";
    // A zero-length buffer still reports the length, so a caller can size its buffer first.
    EXPECT_EQ(import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME", 0).first, 6);
    EXPECT_EQ(import(u"RFC_FUNCTION_SEARCH", u"FUNCTIONS").first, -1) << "tables are not kept";
    EXPECT_EQ(import(u"RFC_FUNCTION_SEARCH", u"NO_SUCH").first, -1);

    // A failed run counts as the latest.
    ASSERT_EQ(control.PelkStandinFailNextFunction(u"RFC_FUNCTION_SEARCH", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE,
                                                  u"FAILED", u"injected"),
              RFC_OK);
    set(f, u"FUNCNAME", u"RFC*");
    RFC_ERROR_INFO info;
    EXPECT_EQ(rfc.RfcInvoke(connection, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME").second, u"RFC*");
    EXPECT_EQ(control.PelkStandinFunctionCount(u"RFC_FUNCTION_SEARCH"), 2u);

    control.PelkStandinReset();
    // After the reset no module has a latest run.
    EXPECT_EQ(import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME").first, -1);
}
