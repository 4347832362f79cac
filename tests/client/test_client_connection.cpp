// The client connection against the stand-in's systems: logon from Params, OnLogin, login providers
// and aliases, the logon errors, the partner's data format, the info sections and their trace.
#include "ClientConnectionSupport.h"
#include "support/TraceFileReader.h"
#include "zqDruvClientUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace pelk::test::client;

namespace {

class ClientConnectionTest : public ClientTest
{
};

/// A login provider that records what it was offered and answers as told.
class TTestLoginProvider final : public IDruvClientLoginProviderZQ
{
public:
    TTestLoginProvider(bool answer, QStringList values) : FAnswer(answer), FValues(std::move(values)) {}
    bool GetLoginData(QString& client, QString& user, QString& password, QString& language) override
    {
        ++Calls;
        Offered = {client, user, password, language};
        if (FAnswer) {
            client = FValues[0];
            user = FValues[1];
            password = FValues[2];
            language = FValues[3];
        }
        return FAnswer;
    }
    int Calls = 0;
    QStringList Offered;

private:
    bool FAnswer;
    QStringList FValues;
};

/// Registers providers for the scope of a test.
class TRegisteredProviders final
{
public:
    explicit TRegisteredProviders(std::vector<TDruvClientLoginProviderRefZQ> providers) : FProviders(std::move(providers))
    {
        for (const auto& provider : FProviders)
            TDruvClientConnectionZQ::RegisterLoginProvider(provider);
    }
    ~TRegisteredProviders()
    {
        for (const auto& provider : FProviders)
            TDruvClientConnectionZQ::UnregisterLoginProvider(provider);
    }

private:
    std::vector<TDruvClientLoginProviderRefZQ> FProviders;
};

/// Sets an environment variable for the scope of a test.
class TScopedEnv final
{
public:
    TScopedEnv(const char* name, const QByteArray& value)
        : FName(name), FSaved(qgetenv(name)), FWasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~TScopedEnv()
    {
        if (FWasSet)
            qputenv(FName, FSaved);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    QByteArray FSaved;
    bool FWasSet;
};

void WriteFile(const QString& fileName, const QByteArray& content)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList SectionLines(const TDruvNameValuesListZQ& info, const QString& name)
{
    for (int i = 0; i < info.Count(); ++i)
        if (info.Items(i).Name() == name)
            return info.Items(i).Values();
    return {};
}

QStringList SectionNames(const TDruvNameValuesListZQ& info)
{
    QStringList names;
    for (int i = 0; i < info.Count(); ++i)
        names << info.Items(i).Name();
    return names;
}

} // namespace

// ---- Logon ----------------------------------------------------------------------------------------

TEST_F(ClientConnectionTest, OnLoginEditsTheMergedLogonDataAndLeavesParamsAlone)
{
    // Params carry the demo logon minus its password, so the OnLogin handler must supply the
    // password for Open to succeed.
    TDruvClientConnectionZQ connection;
    SetDemoLogon(*connection.Params());
    connection.Params()->SetPASSWD(QString());
    int calls = 0;
    connection.SetOnLogin([&](TDruvCustomConnectionZQ* sender, TDruvClientAliasZQ* params) {
        ++calls;
        EXPECT_EQ(sender, &connection);
        EXPECT_EQ(params, connection.ResultAlias());
        EXPECT_EQ(params->USER(), QStringLiteral("DEMO"));
        params->SetPASSWD(QStringLiteral("demo"));
    });
    connection.Open();

    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(connection.Active());
    EXPECT_NE(connection.Handle(), nullptr);
    EXPECT_EQ(connection.Attributes()->SystemID(), QStringLiteral("PLK"));
    EXPECT_EQ(connection.Attributes()->User(), QStringLiteral("DEMO"));
    EXPECT_TRUE(connection.Params()->PASSWD().isEmpty());
    EXPECT_EQ(connection.GetDataFormat(), connection.ResultAlias()->DataFormat());
    EXPECT_FALSE(connection.Busy());

    connection.Close();
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.GetDataFormat(), connection.Params()->DataFormat());
}

// The Params set here lack client, password and language, so the test expects the registered
// providers to fill them in.
TEST_F(ClientConnectionTest, TheFirstProviderThatAnswersSuppliesTheLogonData)
{
    // A declining provider is never indexed, so an empty value list is enough for it.
    auto declining = std::make_shared<TTestLoginProvider>(false, QStringList());
    auto supplying = std::make_shared<TTestLoginProvider>(
        true, QStringList{QStringLiteral("100"), QStringLiteral("DEMO"), QStringLiteral("demo"), QStringLiteral("EN")});
    // Registering a provider twice keeps one entry.
    TRegisteredProviders registered({declining, declining, supplying});

    TDruvClientConnectionZQ connection;
    connection.Params()->SetASHOST(QStringLiteral("pelkdemo"));
    connection.Params()->SetSYSNR(QStringLiteral("00"));
    connection.Params()->SetUSER(QStringLiteral("SOMEONE"));
    connection.Open();

    EXPECT_TRUE(connection.Active());
    // Each provider is asked once: the duplicate registration adds no second call, and once the
    // supplying provider answers no further provider is asked.
    EXPECT_EQ(declining->Calls, 1);
    EXPECT_EQ(supplying->Calls, 1);
    // Offered holds what the connection passed in before any provider wrote back: only USER was
    // set in Params, the other three arrive empty.
    EXPECT_EQ(declining->Offered, (QStringList{QString(), QStringLiteral("SOMEONE"), QString(), QString()}));
    EXPECT_EQ(connection.ResultAlias()->USER(), QStringLiteral("DEMO"));
    EXPECT_EQ(connection.ResultAlias()->PASSWD(), QStringLiteral("demo"));
    // The client supplied by the provider reaches the system, as the connection attributes report
    // it.
    EXPECT_EQ(connection.Attributes()->Client(), QStringLiteral("100"));
}

// Two declining providers with the prompt on: Open is expected to throw zq::EAbort instead of a
// message exception.
TEST_F(ClientConnectionTest, ALoginEveryProviderDeclinesAbortsSilentlyBeforeAnyRfcCall)
{
    auto first = std::make_shared<TTestLoginProvider>(false, QStringList());
    auto second = std::make_shared<TTestLoginProvider>(false, QStringList());
    TRegisteredProviders registered({first, second});
    auto connection = DemoConnection();
    connection->SetLoginPrompt(true);
    const auto opens = control.Calls(u"RfcOpenConnection");

    EXPECT_THROW(connection->Open(), zq::EAbort);
    // The second provider was reached, so every registered provider is asked before the logon is
    // abandoned.
    EXPECT_EQ(second->Calls, 1);
    EXPECT_FALSE(connection->Active());
    EXPECT_EQ(control.Calls(u"RfcOpenConnection"), opens);

    // Without the prompt no provider is asked, even with the password missing.
    connection->SetLoginPrompt(false);
    connection->Params()->SetPASSWD(QString());
    connection->Params()->SetLANG(QString());
    EXPECT_THROW(connection->Open(), EDruvExceptionZQ);
    EXPECT_EQ(first->Calls, 1);
}

TEST_F(ClientConnectionTest, AnAliasFromTheAliasFileIsOverriddenByTheNonEmptyParams)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("aliases.ini"));
    {
        TDruvClientFileAliasListZQ list;
        list.SetFileName(fileName);
        list.Open();
        TDruvClientAliasZQ* alias = list.Add();
        alias->SetName(QStringLiteral("Demo_Alias"));
        SetDemoLogon(*alias);
        alias->SetUSER(QStringLiteral("NOBODY"));
        alias->SetPasswordMode(pmSaveZQ);
        list.Modify(alias);
    }
    TDruvClientConnectionZQ connection;
    connection.SetLoginPrompt(false);
    connection.SetAliasFileName(fileName);
    // The name differs from the stored "Demo_Alias" in case only, and the lookup is still expected
    // to find it.
    connection.SetAliasName(QStringLiteral("DEMO_ALIAS"));
    connection.Params()->SetUSER(QStringLiteral("DEMO"));
    connection.Params()->SetPASSWD(QString()); // empty: does not erase the stored password
    connection.Open();

    ASSERT_TRUE(connection.Active());
    EXPECT_EQ(connection.Attributes()->User(), QStringLiteral("DEMO"));
    EXPECT_EQ(connection.ResultAlias()->ASHOST(), QStringLiteral("pelkdemo"));
    EXPECT_EQ(connection.ResultAlias()->PASSWD(), QStringLiteral("demo"));
    EXPECT_EQ(connection.ResultAlias()->PasswordMode(), pmSaveZQ);

    // The same alias name leaves the connection open; any change of the logon data closes it.
    connection.SetAliasName(QStringLiteral("DEMO_ALIAS"));
    EXPECT_TRUE(connection.Active());
    connection.Params()->SetLANG(QStringLiteral("DE"));
    EXPECT_FALSE(connection.Active());
    // Reopened so the alias file change on the next line has an active connection to close; a file
    // that does not exist still counts as a change.
    connection.Open();
    connection.SetAliasFileName(dir.filePath(QStringLiteral("other.ini")));
    EXPECT_FALSE(connection.Active());

    connection.SetAliasFileName(fileName);
    connection.SetAliasName(QStringLiteral("NOPE"));
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection.Open(); }),
              QStringLiteral("Alias name 'NOPE' was not found."));
    EXPECT_FALSE(connection.Active());
}

TEST_F(ClientConnectionTest, AnAliasNameWithoutAnyAliasFileUsesParamsOverAnEmptyAlias)
{
    // A configured default alias file would be read for the alias name, so the test needs none to
    // see the empty alias.
    ASSERT_TRUE(TDruvEnvironmentZQ::ReadCfgFileName().isEmpty()) << "a default alias file is configured";
    auto connection = DemoConnection();
    // Params ask for pmSaveZQ, yet ResultAlias is expected to hold pmNotSaveZQ while USER still
    // comes from Params.
    connection->Params()->SetPasswordMode(pmSaveZQ);
    connection->SetAliasName(QStringLiteral("ANY"));
    connection->Open();

    EXPECT_TRUE(connection->Active());
    EXPECT_EQ(connection->ResultAlias()->PasswordMode(), pmNotSaveZQ);
    EXPECT_EQ(connection->ResultAlias()->USER(), QStringLiteral("DEMO"));
}

// A plain TEST without the fixture: it only needs the settings folder, not an RFC system.
TEST(ClientDefaultAliasFile, AnUnreadableSettingCountsAsNoneForNewListsAndConnections)
{
    // Without a folder of its own the test skips instead of damaging shared settings.
    const QString folder = qEnvironmentVariable("PELK_REGISTRY_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "PELK_REGISTRY_DIR names no folder of the test's own";
    QDir().mkpath(folder);
    QFile hive(QDir(folder).filePath(QStringLiteral("HKEY_CURRENT_USER.json")));
    // The hive's content is kept first so it can be put back after the test.
    const bool existed = hive.exists();
    QByteArray intact;
    if (existed && hive.open(QIODevice::ReadOnly)) {
        intact = hive.readAll();
        hive.close();
    }
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncated JSON, so reading the setting fails.
    hive.write("{ \"keys\": [ damaged");
    hive.close();
    EXPECT_ANY_THROW((void)TDruvEnvironmentZQ::ReadCfgFileName()) << "the setting itself cannot be read";

    // Default-constructed lists and connections are expected not to throw on the unreadable
    // setting and to report an empty file name.
    EXPECT_EQ(TDruvClientFileAliasListZQ().FileName(), QString());
    EXPECT_EQ(TDruvClientConnectionZQ().AliasFileName(), QString());

    // Restores the saved content, or removes the hive if it did not exist before.
    if (existed) {
        ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hive.write(intact);
        hive.close();
    } else {
        hive.remove();
    }
}

// Each case is a check Open makes before calling the library; none may reach RfcOpenConnection or
// change the active state.
TEST_F(ClientConnectionTest, LogonChecksRaiseTheirMessagesAndOpenNothing)
{
    struct TCase
    {
        const char* name;
        std::function<void(TDruvClientConnectionZQ&)> setUp;
        QString message;
    };
    // "open twice" opens in setUp, so the connection stays active through the failed second Open;
    // "nothing to pass" expects a DEST of only blanks to count as empty.
    const TCase cases[] = {
        {"open twice", [](TDruvClientConnectionZQ& c) { c.Open(); },
         QStringLiteral("To perform this operation the connection must be inactive.")},
        {"prompt without handler or provider", [](TDruvClientConnectionZQ& c) { c.SetLoginPrompt(true); },
         QStringLiteral("There is no way to log in to the server.\r\nPlease, check that a logging procedure is assigned.")},
        {"no language and no destination", [](TDruvClientConnectionZQ& c) { c.Params()->SetLANG(QString()); },
         QStringLiteral("Authentication parameters for the connection is not fully specified.\r\n"
                        "Please, check that Client, User Name, Language and Password are defined.")},
        {"nothing to pass",
         [](TDruvClientConnectionZQ& c) {
             c.Params()->Clear();
             c.Params()->SetDEST(QStringLiteral("  "));
         },
         QStringLiteral("Connection parameters are empty")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = DemoConnection();
        c.setUp(*connection);
        // Read after setUp, so the "open twice" case expects the connection to remain active.
        const bool wasActive = connection->Active();
        const auto opens = control.Calls(u"RfcOpenConnection");
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection->Open(); }), c.message);
        EXPECT_EQ(control.Calls(u"RfcOpenConnection"), opens);
        EXPECT_EQ(connection->Active(), wasActive);
        EXPECT_FALSE(connection->Busy());
    }
}

// Each case spoils one logon parameter so the library refuses the logon; the error arrives as the
// library's own code and message.
TEST_F(ClientConnectionTest, LogonFailuresOfTheSystemArriveAsNativeExceptions)
{
    struct TCase
    {
        const char* name;
        std::function<void(TDruvClientAliasZQ&)> change;
        RFC_RC code;
        QString text;
    };
    const TCase cases[] = {
        {"wrong password", [](TDruvClientAliasZQ& a) { a.SetPASSWD(QStringLiteral("wrong")); }, RFC_LOGON_FAILURE,
         QStringLiteral("Name or password is incorrect (repeat logon)")},
        {"locked user",
         [](TDruvClientAliasZQ& a) {
             a.SetUSER(QStringLiteral("LOCKED"));
             a.SetPASSWD(QStringLiteral("locked"));
         },
         RFC_LOGON_FAILURE, QStringLiteral("User is locked. Please notify the person responsible")},
        {"unknown client", [](TDruvClientAliasZQ& a) { a.SetCLIENT(QStringLiteral("999")); }, RFC_LOGON_FAILURE,
         QStringLiteral("Client 999 is not available in this system")},
        {"language not installed", [](TDruvClientAliasZQ& a) { a.SetLANG(QStringLiteral("FR")); }, RFC_LOGON_FAILURE,
         QStringLiteral("is not installed in this system")},
        {"unknown host", [](TDruvClientAliasZQ& a) { a.SetASHOST(QStringLiteral("nohost")); },
         RFC_COMMUNICATION_FAILURE, QStringLiteral("partner 'nohost:3300' not reached")},
        {"invalid parameter value", [](TDruvClientAliasZQ& a) { a.SetPCS(QStringLiteral("7")); },
         RFC_INVALID_PARAMETER, QStringLiteral("Invalid value '7' of parameter PCS")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = DemoConnection();
        c.change(*connection->Params());
        const TNativeError error = NativeErrorOf([&] { connection->Open(); });
        EXPECT_EQ(error.Code, c.code);
        // The message must begin with the text of the return code followed by ".\r\nGroup=", e.g.
        // the RFC_LOGON_FAILURE text, then the error group.
        EXPECT_TRUE(error.Message.startsWith(RfcRcText(c.code) + QStringLiteral(".\r\nGroup="))) << error.Message.toStdString();
        EXPECT_TRUE(error.Message.contains(c.text)) << error.Message.toStdString();
        EXPECT_FALSE(connection->Active());
        // After a failed logon the handle is null and the connection not busy, so it can be opened
        // again.
        EXPECT_EQ(connection->Handle(), nullptr);
        EXPECT_FALSE(connection->Busy());
    }
}

TEST_F(ClientConnectionTest, APasswordWithABlankLogsOnAsItIs)
{
    // A system of the test's own whose user has a password with a blank inside.
    QTemporaryDir dir;
    const QString definition = dir.filePath(QStringLiteral("systems.json"));
    // Defines a system BLK with one user whose password has a blank inside.
    WriteFile(definition, R"({"systems": [{"id": "BLK", "applicationServers": [{"host": "pelkblank", "systemNumber": "30"}],
        "clients": [{"client": "100", "users": [{"name": "SPACED", "password": "pass word"}]}]}]})");
    RFC_ERROR_INFO info{};
    // LoadSystems takes the path as SAP_UC units; the QString's UTF-16 buffer is passed as is, and
    // stays valid while definition lives; info supplies the message on failure.
    ASSERT_EQ(control.LoadSystems(reinterpret_cast<const SAP_UC*>(definition.utf16()), &info), RFC_OK)
        << QString::fromUtf16(info.message).toStdString();

    auto connection = DemoConnection();
    TDruvClientAliasZQ* params = connection->Params();
    params->SetASHOST(QStringLiteral("pelkblank"));
    params->SetSYSNR(QStringLiteral("30"));
    params->SetUSER(QStringLiteral("SPACED"));
    // The password is passed with its inner blank, and the logon is expected to succeed with it.
    params->SetPASSWD(QStringLiteral("pass word"));
    connection->Open();
    EXPECT_TRUE(connection->Active());
    connection->Close();
}

// Each fault strikes after RfcOpenConnection succeeded, during the attribute read or the
// RFC_SYSTEM_INFO call made while opening.
TEST_F(ClientConnectionTest, AFailureAfterTheRfcConnectionOpenedClosesItAndLeavesTheConnectionReusable)
{
    struct TCase
    {
        const char* name;
        TInjectedFault fault;
        /// Whether the connection must close the RFC handle itself (the library keeps it open).
        bool closedHere;
    };
    // Only the communication failure expects no RfcCloseConnection from the connection; in the
    // other two the handle is still open and the connection must close it.
    const TCase cases[] = {
        {"attributes",
         {TInjectedFault::EntryPoint, u"RfcGetConnectionAttributes", RFC_MEMORY_INSUFFICIENT, EXTERNAL_RUNTIME_FAILURE},
         true},
        {"RFC_SYSTEM_INFO raising",
         {TInjectedFault::FunctionModule, u"RFC_SYSTEM_INFO", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE},
         true},
        {"RFC_SYSTEM_INFO losing the connection",
         {TInjectedFault::FunctionModule, u"RFC_SYSTEM_INFO", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE},
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = DemoConnection();
        int afterConnect = 0;
        // A local counter kept behind a pointer, so the handler object and the test share
        // afterConnect.
        struct TCounter
        {
            int* Count;
            void Handle(TObject*) { ++*Count; }
        } counter{&afterConnect};
        connection->AfterConnectEvent().Add(&counter, &TCounter::Handle);
        c.fault.Inject(control);
        const auto closes = control.Calls(u"RfcCloseConnection");
        EXPECT_EQ(NativeErrorOf([&] { connection->Open(); }).Code, c.fault.Code);
        EXPECT_FALSE(connection->Active());
        EXPECT_EQ(connection->Handle(), nullptr);
        // A failed Open also resets the detected data format to bcAutoDetect.
        EXPECT_EQ(connection->DetectedBytesPerChar(), bcAutoDetect);
        EXPECT_FALSE(connection->Busy());
        // AfterConnect is not raised by a failed Open, only by the successful one after it.
        EXPECT_EQ(afterConnect, 0);
        EXPECT_EQ(control.Calls(u"RfcCloseConnection") - closes, c.closedHere ? 1u : 0u);

        connection->Open();
        EXPECT_TRUE(connection->Active());
        EXPECT_EQ(afterConnect, 1);
    }
}

// ---- The partner's data format --------------------------------------------------------------------

TEST_F(ClientConnectionTest, DetectionReadsTheDemoSystemsAndADefinedSystem)
{
    // The demo system PLK is expected to detect two bytes per char, little endian integers and
    // IEEE floats.
    auto plk = DemoConnection();
    plk->Open();
    EXPECT_EQ(plk->DetectedBytesPerChar(), bcTwo);
    EXPECT_EQ(plk->DetectedIntType(), itLittleEndian);
    EXPECT_EQ(plk->DetectedFloatType(), ftIEEE);

    // pelknuc with system number 10 and client 800 is expected to detect one byte per char.
    auto nuc = DemoConnection();
    nuc->Params()->SetASHOST(QStringLiteral("pelknuc"));
    nuc->Params()->SetSYSNR(QStringLiteral("10"));
    nuc->Params()->SetCLIENT(QStringLiteral("800"));
    nuc->Open();
    EXPECT_EQ(nuc->DetectedBytesPerChar(), bcOne);
    EXPECT_EQ(nuc->DetectedIntType(), itLittleEndian);
    EXPECT_EQ(nuc->DetectedFloatType(), ftIEEE);

    // A system of another byte order and float format: its plausible resource count still
    // makes it little endian.
    QTemporaryDir dir;
    const QString definition = dir.filePath(QStringLiteral("systems.json"));
    // This system reports big endian integers and IBM floats; the expected result keeps IBM370
    // but, per the comment above, little endian.
    WriteFile(definition, R"({"systems": [{"id": "BIG", "codepage": "1100", "byteOrder": "BIG", "floatFormat": "IBM",
        "applicationServers": [{"host": "pelkbig", "systemNumber": "20"}],
        "clients": [{"client": "100", "users": [{"name": "DEMO", "password": "demo"}]}]}]})");
    RFC_ERROR_INFO info{};
    ASSERT_EQ(control.LoadSystems(reinterpret_cast<const SAP_UC*>(definition.utf16()), &info), RFC_OK)
        << QString::fromUtf16(info.message).toStdString();
    auto big = DemoConnection();
    big->Params()->SetASHOST(QStringLiteral("pelkbig"));
    big->Params()->SetSYSNR(QStringLiteral("20"));
    big->Open();
    EXPECT_EQ(big->DetectedBytesPerChar(), bcOne);
    EXPECT_EQ(big->DetectedIntType(), itLittleEndian);
    EXPECT_EQ(big->DetectedFloatType(), ftIBM370);
}

// A registered program answers RFC_SYSTEM_INFO with whatever Answer holds, so each row checks the
// detection against one crafted answer.
TEST_F(ClientConnectionTest, DetectionTableOverAPartnerThatAnswersAnything)
{
    auto demo = DemoConnection();
    demo->Open();
    // The function description is read over the open demo connection, and the program built from
    // it serves every connection opened in the loop.
    TRegisteredProgram program(env, env->RfcGetFunctionDesc(demo->Handle(), QStringLiteral("RFC_SYSTEM_INFO")));

    struct TCase
    {
        TSystemInfoAnswer answer;
        TDruvBytesPerCharZQ bytes;
        TDruvIntTypeZQ intType;
        TDruvFloatTypeZQ floatType;
        QStringList other;
    };
    // Builds an answer from char type, integer type, float type and the current and maximal
    // resource counts, in that order.
    const auto answer = [](const char* chars, const char* ints, const char* floats, int current, int maximal) {
        return TSystemInfoAnswer{QString::fromLatin1(chars), QString::fromLatin1(ints), QString::fromLatin1(floats),
                                 current, maximal};
    };
    // The rows expect lower case codes to be accepted, the reported order to stand when both
    // counts are zero, little endian for the counts 10/0, 0/65535 and -5/0, big endian for
    // 65536/70000, and big endian with IBM370 for empty codes.
    const TCase cases[] = {
        {answer("4103", "LIT", "IE3", 10, 10), bcTwo, itLittleEndian, ftIEEE,
         {QStringLiteral("Integer representation=Little-endian"), QStringLiteral("Float representation=IEEE"),
          QStringLiteral("Bytes per char=Two")}},
        {answer("4102", "lit", "ie3", 0, 0), bcTwo, itLittleEndian, ftIEEE, {}},
        {answer("1100", "BIG", "IBM", 0, 0), bcOne, itBigEndian, ftIBM370,
         {QStringLiteral("Integer representation=Big-endian"), QStringLiteral("Float representation=IBM370"),
          QStringLiteral("Bytes per char=One")}},
        {answer("4110", "BIG", "IBM", 10, 0), bcOne, itLittleEndian, ftIBM370, {}},
        {answer("4103", "BIG", "IE3", 0, 65535), bcTwo, itLittleEndian, ftIEEE, {}},
        {answer("4103", "BIG", "IE3", 65536, 70000), bcTwo, itBigEndian, ftIEEE, {}},
        {answer("4103", "BIG", "IE3", -5, 0), bcTwo, itLittleEndian, ftIEEE, {}},
        {answer("4103", "", "", 0, 0), bcTwo, itBigEndian, ftIBM370, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.answer.CharType + u' ' + c.answer.IntType + u' ' + c.answer.FloatType + u' ' +
                      QString::number(c.answer.CurrentResources) + u' ' + QString::number(c.answer.MaximalResources))
                         .toStdString());
        // Answer is shared by the program, so it is set before each Open and reset after the loop
        // so later tests do not inherit it.
        TRegisteredProgram::Answer() = c.answer;
        TDruvClientConnectionZQ connection;
        connection.SetLoginPrompt(false);
        // SetLogon points Params at the registered program instead of a demo system.
        TRegisteredProgram::SetLogon(*connection.Params());
        connection.Open();
        EXPECT_EQ(connection.DetectedBytesPerChar(), c.bytes);
        EXPECT_EQ(connection.DetectedIntType(), c.intType);
        EXPECT_EQ(connection.DetectedFloatType(), c.floatType);
        // An empty list in a row means the OTHER section is not compared, not that it must be
        // empty.
        if (!c.other.isEmpty()) {
            TDruvNameValuesListZQ info;
            connection.GetInfo(info);
            EXPECT_EQ(SectionLines(info, QStringLiteral("OTHER")), c.other);
        }
    }
    TRegisteredProgram::Answer() = {};
}

// A silenced RFC_SYSTEM_INFO failure leaves the connection open with bcOne, little endian and
// IEEE, unlike the bcTwo the demo system detects normally.
TEST_F(ClientConnectionTest, ASilencedDetectionFailureKeepsTheBaseValues)
{
    auto connection = DemoConnection();
    struct TSilencer
    {
        // Sets eaSilence for every error raised through the connection's error event.
        void Handle(TObject*, const std::exception&, TDruvErrorActionZQ& action) { action = eaSilence; }
    } silencer;
    connection->OnErrorEvent().Add(&silencer, &TSilencer::Handle);
    TInjectedFault{TInjectedFault::FunctionModule, u"RFC_SYSTEM_INFO", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE}
        .Inject(control);
    connection->Open();

    EXPECT_TRUE(connection->Active());
    EXPECT_EQ(connection->DetectedBytesPerChar(), bcOne);
    EXPECT_EQ(connection->DetectedIntType(), itLittleEndian);
    EXPECT_EQ(connection->DetectedFloatType(), ftIEEE);
}

// Open returned normally, with the connection closed, when an error handler silenced a detection
// failure that dropped the connection.
TEST_F(ClientConnectionTest, AnOpenWhoseDetectionDroppedTheConnectionRaisesAlsoWhenTheErrorWasSilenced)
{
    // Both faults are expected to drop the connection during detection, the communication failure
    // and the ABAP message alike.
    const TInjectedFault faults[] = {
        {TInjectedFault::FunctionModule, u"RFC_SYSTEM_INFO", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE},
        {TInjectedFault::FunctionModule, u"RFC_SYSTEM_INFO", RFC_ABAP_MESSAGE, ABAP_APPLICATION_FAILURE},
    };
    // One silencer instance is added to each new connection in the loop.
    struct TSilencer
    {
        void Handle(TObject*, const std::exception&, TDruvErrorActionZQ& action) { action = eaSilence; }
    } silencer;
    struct TCounter
    {
        int Count = 0;
        void Handle(TObject*) { ++Count; }
    };
    for (const TInjectedFault& fault : faults) {
        SCOPED_TRACE(fault.Code);
        auto connection = DemoConnection();
        connection->OnErrorEvent().Add(&silencer, &TSilencer::Handle);
        TCounter afterConnect;
        connection->AfterConnectEvent().Add(&afterConnect, &TCounter::Handle);
        fault.Inject(control);

        // Even with the error silenced, Open raises this message, since the connection is gone.
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection->Open(); }),
                  QStringLiteral("The connection was lost while the partner's data format was being detected."));
        EXPECT_FALSE(connection->Active());
        EXPECT_EQ(connection->Handle(), nullptr);
        EXPECT_EQ(connection->DetectedBytesPerChar(), bcAutoDetect);
        EXPECT_FALSE(connection->Busy());
        EXPECT_EQ(afterConnect.Count, 0);

        // The fault does not recur, so a second Open succeeds and raises AfterConnect exactly
        // once.
        connection->Open();
        EXPECT_TRUE(connection->Active());
        EXPECT_EQ(afterConnect.Count, 1);
    }
}

// ---- Info -----------------------------------------------------------------------------------------

TEST_F(ClientConnectionTest, GetInfoOfAnInactiveConnectionAddsNothing)
{
    // An inactive connection adds no section at all, so the count stays zero.
    auto connection = DemoConnection();
    TDruvNameValuesListZQ info;
    connection->GetInfo(info);
    EXPECT_EQ(info.Count(), 0);
}

TEST_F(ClientConnectionTest, InfoSectionsShowTheDestinationBlockWithSecretsMaskedAlsoInTheTrace)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sapnwrfc.ini"));
    // Three blocks: PLKDEMO lies between OTHER and NEXT and holds a secret ticket and an empty
    // X_NOTE value.
    WriteFile(ini, "DEST=OTHER\nASHOST=elsewhere\n\n"
                   "DEST=PLKDEMO\nASHOST=pelkdemo\nSYSNR=00\nCLIENT=100\nUSER=DEMO\nPASSWD=demo\n"
                   "MYSAPSSO2=ticket-secret\nX_NOTE=\n"
                   "DEST=NEXT\nASHOST=pelkdemo2\n");
    // RFC_INI points the library at this file only while rfcIni lives.
    TScopedEnv rfcIni("RFC_INI", ini.toLocal8Bit());
    const QString trace = dir.filePath(QStringLiteral("client.trc"));
    DruvSetTracing(true, trace);

    TDruvClientConnectionZQ connection;
    connection.SetLoginPrompt(false);
    // Only DEST and LANG come from Params; the rest of the logon comes from the PLKDEMO block.
    connection.Params()->SetDEST(QStringLiteral("PLKDEMO"));
    connection.Params()->SetLANG(QStringLiteral("EN"));
    connection.Open();
    ASSERT_TRUE(connection.Active());
    // PASSWD is set on ResultAlias only after Open, so its appearance in the ALIAS section shows
    // that section reads ResultAlias at GetInfo time.
    connection.ResultAlias()->SetPASSWD(QStringLiteral("typed"));

    TDruvNameValuesListZQ info;
    connection.GetInfo(info);
    // Names and their order are checked together.
    EXPECT_EQ(SectionNames(info), (QStringList{QStringLiteral("ALIAS"), QStringLiteral("DESTINATION \"PLKDEMO\""),
                                               QStringLiteral("ATTRIBUTES"), QStringLiteral("OTHER")}));
    EXPECT_EQ(SectionLines(info, QStringLiteral("ALIAS")),
              (QStringList{QStringLiteral("DEST=PLKDEMO"), QStringLiteral("LANG=EN"), QStringLiteral("PASSWD=**********")}));
    // The block ends at the next destination; secrets masked; an empty value shows as ''.
    EXPECT_EQ(SectionLines(info, QStringLiteral("DESTINATION \"PLKDEMO\"")),
              (QStringList{QStringLiteral("ASHOST=pelkdemo"), QStringLiteral("SYSNR=00"), QStringLiteral("CLIENT=100"),
                           QStringLiteral("USER=DEMO"), QStringLiteral("PASSWD=**********"),
                           QStringLiteral("MYSAPSSO2=**********"), QStringLiteral("X_NOTE=''")}));
    const QStringList attributes = SectionLines(info, QStringLiteral("ATTRIBUTES"));
    // The size is asserted first so the indexed reads below stay in range.
    ASSERT_EQ(attributes.size(), 23);
    EXPECT_EQ(attributes[0], QStringLiteral("Destination=PLKDEMO"));
    EXPECT_EQ(attributes[2], QStringLiteral("Partner Host=pelkdemo"));
    EXPECT_EQ(attributes[4], QStringLiteral("System ID=PLK"));
    EXPECT_EQ(attributes[6], QStringLiteral("User=DEMO"));
    // The label of each line is the text before its first '='.
    const QStringList labels = [&] {
        QStringList names;
        for (const QString& line : attributes)
            names << line.section(u'=', 0, 0);
        return names;
    }();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Destination"), QStringLiteral("Own Host"), QStringLiteral("Partner Host"),
                                   QStringLiteral("System Number"), QStringLiteral("System ID"), QStringLiteral("Client"),
                                   QStringLiteral("User"), QStringLiteral("Language"), QStringLiteral("Trace"),
                                   QStringLiteral("ISO Language"), QStringLiteral("Own Code Page"),
                                   QStringLiteral("Partner Code Page"), QStringLiteral("RFC Role"), QStringLiteral("Own Type"),
                                   QStringLiteral("Own Release"), QStringLiteral("Partner Type"),
                                   QStringLiteral("Partner Release"), QStringLiteral("Kernel Release"),
                                   QStringLiteral("CPIC Conv-ID"), QStringLiteral("Own Code Page PCS"),
                                   QStringLiteral("Partners Char Size"), QStringLiteral("Real Partner Code Page"),
                                   QStringLiteral("Name of the Calling Program")}));

    // Tracing is switched off before the trace file is read.
    DruvSetTracing(false, QString());
    const QStringList lines = pelk::test::ReadTraceFile(trace).lines;
    const QString all = lines.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("Connection Info: begin")));
    EXPECT_TRUE(all.contains(QStringLiteral("<<DESTINATION \"PLKDEMO\">>")));
    EXPECT_TRUE(all.contains(QStringLiteral("MYSAPSSO2=**********")));
    EXPECT_TRUE(all.contains(QStringLiteral("Connection Info: end")));
    // Neither the ticket nor the demo password appears in plain text, and the OTHER block's host
    // never reaches the trace, so only the matching block is traced.
    EXPECT_FALSE(all.contains(QStringLiteral("ticket-secret")));
    EXPECT_FALSE(all.contains(QStringLiteral("PASSWD=demo")));
    EXPECT_FALSE(all.contains(QStringLiteral("elsewhere")));
}

TEST_F(ClientConnectionTest, NoDestinationSectionWithoutAMatchingBlock)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sapnwrfc.ini"));
    // The file holds a PLKDEMO block, but GetInfo looks for the DEST of ResultAlias.
    WriteFile(ini, "DEST=PLKDEMO\nASHOST=pelkdemo\nSYSNR=00\nCLIENT=100\n");
    TScopedEnv rfcIni("RFC_INI", ini.toLocal8Bit());
    TDruvClientConnectionZQ connection;
    connection.SetLoginPrompt(false);
    connection.Params()->SetDEST(QStringLiteral("PLKDEMO"));
    connection.Params()->SetUSER(QStringLiteral("DEMO"));
    connection.Params()->SetPASSWD(QStringLiteral("demo"));
    connection.Params()->SetLANG(QStringLiteral("EN"));
    connection.Open();
    // The block is found by name, not by the first DEST line.
    connection.ResultAlias()->SetDEST(QStringLiteral("UNKNOWN"));

    TDruvNameValuesListZQ info;
    connection.GetInfo(info);
    // With no block named UNKNOWN, the DESTINATION section is left out and the other three keep
    // their order.
    EXPECT_EQ(SectionNames(info), (QStringList{QStringLiteral("ALIAS"), QStringLiteral("ATTRIBUTES"), QStringLiteral("OTHER")}));
}

// ---- The call lock --------------------------------------------------------------------------------

TEST_F(ClientConnectionTest, TheCallLockIsReentrantForItsHolderAndRefusedToOtherThreads)
{
    TDruvClientConnectionZQ connection;
    // BeginCall takes the lock without an open connection.
    connection.BeginCall();
    // The holder enters again, so the lock is now held twice and needs two EndCall calls.
    EXPECT_TRUE(connection.TryBeginCall()); // the holder enters again
    // Balances the reentry; the lock is still held once.
    connection.EndCall();

    // Starts as true, so a false value proves the other thread ran TryBeginCall and was refused.
    bool entered = true;
    // join before the check makes the thread's write to entered visible here.
    std::thread([&] { entered = connection.TryBeginCall(); }).join();
    EXPECT_FALSE(entered);

    // The last EndCall frees the lock for other threads.
    connection.EndCall();
    // The other thread must release what it took, or the connection would stay locked when it is
    // destroyed.
    std::thread([&] {
        entered = connection.TryBeginCall();
        if (entered)
            connection.EndCall();
    }).join();
    EXPECT_TRUE(entered);
}
