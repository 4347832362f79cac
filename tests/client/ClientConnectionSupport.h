#pragma once
// Shared pieces of the client connection tests: the stand-in's test control, the demo logon, a
// registered program at the stand-in's gateway served on a thread of the test, and small helpers.

#include "support/DemoLogon.h"
#include "support/Standin.h"
#include "zqDruvClient.h"
#include "zqStandinControl.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace pelk::test::client {

/// Loads the stand-in through the environment once; keeps the registry hives of the test run in a
/// folder of their own when CTest has not set one.
inline TDruvEnvironmentZQ* Environment()
{
    static pelk::test::UseStandin standin;
    static QTemporaryDir registry;
    if (!qEnvironmentVariableIsSet("PELK_REGISTRY_DIR"))
        qputenv("PELK_REGISTRY_DIR", registry.path().toLocal8Bit());
    return TDruvEnvironmentZQ::Instance();
}

/// The stand-in's test control, resolved in the library the environment loaded.
struct TStandinControl
{
    decltype(&::PelkStandinLoadSystems) LoadSystems = nullptr;
    decltype(&::PelkStandinReset) Reset = nullptr;
    decltype(&::PelkStandinFailNextCall) FailNextCall = nullptr;
    decltype(&::PelkStandinFailNextFunction) FailNextFunction = nullptr;
    decltype(&::PelkStandinDropConnection) DropConnection = nullptr;
    decltype(&::PelkStandinCallCount) CallCount = nullptr;
    decltype(&::PelkStandinFunctionCount) FunctionCount = nullptr;
    decltype(&::PelkStandinListeningCount) ListeningCount = nullptr;
    decltype(&::PelkStandinLastImport) LastImport = nullptr;
    decltype(&::PelkStandinLiveTypeDescriptions) LiveTypeDescriptions = nullptr;
    decltype(&::PelkStandinLiveFunctionDescriptions) LiveFunctionDescriptions = nullptr;

    static const TStandinControl& Get()
    {
        static const TStandinControl control = [] {
            Environment();
            TStandinControl c;
            const QByteArray path = (StandinDir() + QStringLiteral("/libsapnwrfc.so")).toLocal8Bit();
            void* library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
            if (library) {
                c.LoadSystems = reinterpret_cast<decltype(c.LoadSystems)>(dlsym(library, "PelkStandinLoadSystems"));
                c.Reset = reinterpret_cast<decltype(c.Reset)>(dlsym(library, "PelkStandinReset"));
                c.FailNextCall = reinterpret_cast<decltype(c.FailNextCall)>(dlsym(library, "PelkStandinFailNextCall"));
                c.FailNextFunction =
                    reinterpret_cast<decltype(c.FailNextFunction)>(dlsym(library, "PelkStandinFailNextFunction"));
                c.DropConnection = reinterpret_cast<decltype(c.DropConnection)>(dlsym(library, "PelkStandinDropConnection"));
                c.CallCount = reinterpret_cast<decltype(c.CallCount)>(dlsym(library, "PelkStandinCallCount"));
                c.FunctionCount = reinterpret_cast<decltype(c.FunctionCount)>(dlsym(library, "PelkStandinFunctionCount"));
                c.ListeningCount = reinterpret_cast<decltype(c.ListeningCount)>(dlsym(library, "PelkStandinListeningCount"));
                c.LastImport = reinterpret_cast<decltype(c.LastImport)>(dlsym(library, "PelkStandinLastImport"));
                c.LiveTypeDescriptions =
                    reinterpret_cast<decltype(c.LiveTypeDescriptions)>(dlsym(library, "PelkStandinLiveTypeDescriptions"));
                c.LiveFunctionDescriptions = reinterpret_cast<decltype(c.LiveFunctionDescriptions)>(
                    dlsym(library, "PelkStandinLiveFunctionDescriptions"));
                dlclose(library); // drops only the reference taken here
            }
            return c;
        }();
        return control;
    }
    [[nodiscard]] bool Ok() const
    {
        return LoadSystems && Reset && FailNextCall && ListeningCount && LastImport && LiveTypeDescriptions &&
               LiveFunctionDescriptions;
    }

    [[nodiscard]] unsigned long long Calls(const char16_t* entryPoint) const { return CallCount(entryPoint); }
    [[nodiscard]] unsigned long long Runs(const char16_t* functionName) const { return FunctionCount(functionName); }
    /// The import's text in the module's latest run in a simulated system; a null text when the
    /// module has not run or has no such import.
    [[nodiscard]] QString Import(const char16_t* functionName, const char16_t* parameterName) const
    {
        SAP_UC buffer[256];
        const int length = LastImport(functionName, parameterName, buffer, 256);
        return length < 0 ? QString() : QString::fromUtf16(buffer, std::min(length, 255));
    }
};

using pelk::test::SetDemoLogon;

/// A client connection that logs on to the demo system without a login prompt.
inline std::unique_ptr<TDruvClientConnectionZQ> DemoConnection()
{
    auto connection = std::make_unique<TDruvClientConnectionZQ>();
    connection->SetLoginPrompt(false);
    SetDemoLogon(*connection->Params());
    return connection;
}

/// An open client connection that reaches the program registered under programId at the demo
/// gateway, logged on as the demo user.
inline std::unique_ptr<TDruvClientConnectionZQ> GatewayClient(const char16_t* programId)
{
    auto client = std::make_unique<TDruvClientConnectionZQ>();
    client->SetLoginPrompt(false);
    TDruvClientAliasZQ& alias = *client->Params();
    alias.SetGWHOST(QStringLiteral("pelkdemo"));
    alias.SetGWSERV(QStringLiteral("sapgw00"));
    alias.SetTPNAME(QString::fromUtf16(programId));
    alias.SetCLIENT(QStringLiteral("100"));
    alias.SetUSER(QStringLiteral("DEMO"));
    alias.SetPASSWD(QStringLiteral("demo"));
    alias.SetLANG(QStringLiteral("EN"));
    client->Open();
    return client;
}

/// A prepared client function of that name over the connection.
inline std::unique_ptr<TDruvClientFunctionZQ> PreparedFunction(const QString& name, TDruvClientConnectionZQ* client)
{
    auto function = std::make_unique<TDruvClientFunctionZQ>();
    function->SetName(name);
    function->SetConnection(client);
    function->Prepare();
    return function;
}

/// The message of the exception of class E that the statement raises (a failure otherwise).
template <class E, class F>
QString MessageOf(F&& statement)
{
    try {
        statement();
    } catch (const E& error) {
        return error.message();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

/// The code and message of the native exception that the statement raises (a failure when it
/// raises nothing or anything else).
struct TNativeError
{
    RFC_RC Code = RFC_OK;
    QString Message;
};

template <class F>
TNativeError NativeErrorOf(F&& statement)
{
    try {
        statement();
    } catch (const EDruvNativeExceptionZQ& error) {
        return {error.RFCCode(), error.message()};
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

/// A failure the stand-in makes happen: in the next call of an RFC entry point, or in the next
/// run of a function module.
struct TInjectedFault
{
    enum TKind { EntryPoint, FunctionModule };
    TKind Kind;
    const char16_t* Target;
    RFC_RC Code;
    RFC_ERROR_GROUP Group;

    void Inject(const TStandinControl& control) const
    {
        const RFC_RC rc = Kind == EntryPoint ? control.FailNextCall(Target, Code, Group, u"INJECTED", u"injected failure")
                                             : control.FailNextFunction(Target, Code, Group, u"INJECTED", u"injected failure");
        EXPECT_EQ(rc, RFC_OK);
    }
};

/// Base of the fixtures: the environment loaded, the stand-in reset around each test.
class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env = Environment();
        ASSERT_TRUE(control.Ok()) << "the stand-in lacks its test control";
        control.Reset();
    }
    void TearDown() override
    {
        DruvSetTracing(false, QString());
        control.Reset();
    }

    TDruvEnvironmentZQ* env = nullptr;
    const TStandinControl& control = TStandinControl::Get();
};

/// A client test with an open connection to the demo system, closed before the test control
/// is reset.
class ConnectedClientTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        connection = DemoConnection();
        connection->Open();
    }
    void TearDown() override
    {
        connection.reset();
        ClientTest::TearDown();
    }

    std::unique_ptr<TDruvClientConnectionZQ> connection;
};

/// What the registered program's RFC_SYSTEM_INFO answers.
struct TSystemInfoAnswer
{
    QString CharType = QStringLiteral("4103");
    QString IntType = QStringLiteral("LIT");
    QString FloatType = QStringLiteral("IE3");
    int CurrentResources = 10;
    int MaximalResources = 10;
};

/// A program registered at the demo gateway under a program id, served by a thread of the test.
/// It offers Z_PELK_SERVER_ECHO (import IN, export OUT = "echo:" IN, changing COUNTER + 1, table
/// ROWS with a row TEXT = IN appended), RFC_SYSTEM_INFO answering Answer(), and
/// SYSTEM_ATTACH_GUI (no parameters, does nothing).
class TRegisteredProgram final
{
public:
    static constexpr const char16_t* kProgramId = u"PELK.CLIENT.TEST";

    explicit TRegisteredProgram(TDruvEnvironmentZQ* environment, RFC_FUNCTION_DESC_HANDLE systemInfoDescription)
        : FEnvironment(environment)
    {
        InstallFunctions(systemInfoDescription);
        const RFC_CONNECTION_PARAMETER parameters[] = {
            {u"PROGRAM_ID", kProgramId}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};
        FServer = FEnvironment->RfcRegisterServer(parameters);
        FThread = std::thread([this] {
            while (!FStop.load()) {
                const RFC_RC rc = FEnvironment->RfcListenAndDispatch(FServer, 1);
                if (rc == RFC_CLOSED || rc == RFC_INVALID_HANDLE || rc == RFC_COMMUNICATION_FAILURE)
                    break; // the registration is gone
            }
        });
    }
    ~TRegisteredProgram()
    {
        FStop = true;
        FThread.join();
        try {
            FEnvironment->RfcCloseConnection(FServer);
            for (RFC_FUNCTION_DESC_HANDLE description : FInstalled)
                FEnvironment->RfcInstallServerFunction(QString(), description, nullptr);
            for (RFC_FUNCTION_DESC_HANDLE description : FCreated)
                FEnvironment->RfcDestroyFunctionDesc(description);
            FEnvironment->RfcDestroyTypeDesc(FRowType);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
    TRegisteredProgram(const TRegisteredProgram&) = delete;
    TRegisteredProgram& operator=(const TRegisteredProgram&) = delete;

    /// The logon of a client that reaches the program.
    static void SetLogon(TDruvClientAliasZQ& alias)
    {
        alias.SetGWHOST(QStringLiteral("pelkdemo"));
        alias.SetGWSERV(QStringLiteral("sapgw00"));
        alias.SetTPNAME(QString::fromUtf16(kProgramId));
        alias.SetCLIENT(QStringLiteral("100"));
        alias.SetUSER(QStringLiteral("DEMO"));
        alias.SetPASSWD(QStringLiteral("demo"));
        alias.SetLANG(QStringLiteral("EN"));
    }

    static TSystemInfoAnswer& Answer()
    {
        static TSystemInfoAnswer answer;
        return answer;
    }

private:
    void InstallFunctions(RFC_FUNCTION_DESC_HANDLE systemInfoDescription)
    {
        TDruvEnvironmentZQ& e = *FEnvironment;
        RFC_TYPE_DESC_HANDLE row = FRowType = e.RfcCreateTypeDesc(QStringLiteral("ZPELK_SERVER_ROW"));
        RFC_FIELD_DESC text{};
        std::copy_n(u"TEXT", 5, text.name);
        text.type = RFCTYPE_CHAR;
        text.nucLength = 10;
        text.ucLength = 20;
        e.RfcAddTypeField(row, text);
        e.RfcSetTypeLength(row, 10, 20);

        RFC_FUNCTION_DESC_HANDLE echo = e.RfcCreateFunctionDesc(QStringLiteral("Z_PELK_SERVER_ECHO"));
        e.RfcAddParameter(echo, Parameter(u"IN", RFCTYPE_CHAR, RFC_IMPORT, 20));
        e.RfcAddParameter(echo, Parameter(u"OUT", RFCTYPE_CHAR, RFC_EXPORT, 30));
        e.RfcAddParameter(echo, Parameter(u"COUNTER", RFCTYPE_INT, RFC_CHANGING, 4));
        RFC_PARAMETER_DESC rows = Parameter(u"ROWS", RFCTYPE_TABLE, RFC_TABLES, 20);
        rows.typeDescHandle = row;
        e.RfcAddParameter(echo, rows);
        FCreated.push_back(echo);
        Install(echo, &Echo);

        Install(systemInfoDescription, &SystemInfo);
        FCreated.push_back(e.RfcCreateFunctionDesc(QStringLiteral("SYSTEM_ATTACH_GUI")));
        Install(FCreated.back(), &AttachGui);
    }

    void Install(RFC_FUNCTION_DESC_HANDLE description, RFC_SERVER_FUNCTION function)
    {
        FEnvironment->RfcInstallServerFunction(QString(), description, function);
        FInstalled.push_back(description);
    }

    static RFC_PARAMETER_DESC Parameter(std::u16string_view name, RFCTYPE type, RFC_DIRECTION direction,
                                        unsigned ucLength)
    {
        RFC_PARAMETER_DESC description{};
        std::copy(name.begin(), name.end(), description.name);
        description.type = type;
        description.direction = direction;
        description.ucLength = ucLength;
        description.nucLength = type == RFCTYPE_CHAR ? ucLength / 2 : ucLength;
        description.optional = 1;
        return description;
    }

    /// Runs a server function body; an error becomes the RFC library's system failure.
    static RFC_RC Serve(RFC_ERROR_INFO* errorInfo, const std::function<void(TDruvEnvironmentZQ&)>& body)
    {
        try {
            body(*TDruvEnvironmentZQ::Instance());
            return RFC_OK;
        } catch (const std::exception& error) {
            const std::u16string message = QString::fromUtf8(error.what()).left(500).toStdU16String();
            std::copy(message.begin(), message.end(), errorInfo->message);
            errorInfo->message[message.size()] = 0;
            return RFC_EXTERNAL_FAILURE;
        }
    }

    static RFC_RC Echo(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo)
    {
        return Serve(errorInfo, [function](TDruvEnvironmentZQ& e) {
            SAP_UC buffer[21] = {};
            unsigned length = 0;
            e.RfcGetString(function, QStringLiteral("IN"), buffer, 21, length);
            const QString in = QString::fromUtf16(buffer, length);
            e.RfcSetString(function, QStringLiteral("OUT"), QStringLiteral("echo:") + in);
            RFC_INT counter = 0;
            e.RfcGetInt(function, QStringLiteral("COUNTER"), counter);
            e.RfcSetInt(function, QStringLiteral("COUNTER"), counter + 1);
            RFC_TABLE_HANDLE rows = nullptr;
            e.RfcGetTable(function, QStringLiteral("ROWS"), rows);
            e.RfcSetString(e.RfcAppendNewRow(rows), QStringLiteral("TEXT"), in);
        });
    }

    static RFC_RC SystemInfo(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo)
    {
        return Serve(errorInfo, [function](TDruvEnvironmentZQ& e) {
            const TSystemInfoAnswer& answer = Answer();
            RFC_STRUCTURE_HANDLE export_ = nullptr;
            e.RfcGetStructure(function, QStringLiteral("RFCSI_EXPORT"), export_);
            e.RfcSetString(export_, QStringLiteral("RFCCHARTYP"), answer.CharType);
            e.RfcSetString(export_, QStringLiteral("RFCINTTYP"), answer.IntType);
            e.RfcSetString(export_, QStringLiteral("RFCFLOTYP"), answer.FloatType);
            e.RfcSetInt(function, QStringLiteral("CURRENT_RESOURCES"), answer.CurrentResources);
            e.RfcSetInt(function, QStringLiteral("MAXIMAL_RESOURCES"), answer.MaximalResources);
        });
    }

    static RFC_RC AttachGui(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE, RFC_ERROR_INFO*) { return RFC_OK; }

    TDruvEnvironmentZQ* FEnvironment;
    RFC_CONNECTION_HANDLE FServer = nullptr;
    RFC_TYPE_DESC_HANDLE FRowType = nullptr;
    std::vector<RFC_FUNCTION_DESC_HANDLE> FInstalled;
    std::vector<RFC_FUNCTION_DESC_HANDLE> FCreated;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace pelk::test::client
