#pragma once
// Shared pieces of the server connection tests: the fixture (stand-in loaded, RFC_SYSTEM_INFO
// served for the clients' logon, no worker left running afterwards), server connections and
// clients of the demo gateway, an echo server function and small synchronisation helpers.

#include "client/ClientConnectionSupport.h"
#include "zqDruvServer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace pelk::test::server {

using namespace pelk::test::client;

/// The stand-in's test control for registrations, beside the client tests' TStandinControl.
struct TRegistrationControl
{
    decltype(&::PelkStandinDropRegistrations) DropRegistrations = nullptr;

    static const TRegistrationControl& Get()
    {
        static const TRegistrationControl control = [] {
            TStandinControl::Get();
            TRegistrationControl c;
            const QByteArray path = (StandinDir() + QStringLiteral("/libsapnwrfc.so")).toLocal8Bit();
            // Pinned: the server application unloads the RFC library from an exit handler,
            // before the leak check runs, and the stand-in's process-wide tables (handle
            // registry, caches) would then count as leaked.
            if (void* library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
                c.DropRegistrations =
                    reinterpret_cast<decltype(c.DropRegistrations)>(dlsym(library, "PelkStandinDropRegistrations"));
                dlclose(library); // drops only the reference taken here
            }
            return c;
        }();
        return control;
    }
};

/// The text of an exception: the library's message, else what().
inline QString MessageText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const zq::Exception*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

/// Polls the condition every 10 ms for at most the bound; answers whether it held.
template <class F>
bool WaitUntil(F&& condition, std::chrono::milliseconds bound = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// A gate that opens once and stays open.
class TLatch
{
public:
    void Open()
    {
        std::lock_guard guard(FLock);
        FOpen = true;
        FOpened.notify_all();
    }
    void Wait()
    {
        std::unique_lock guard(FLock);
        FOpened.wait(guard, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FOpened;
    bool FOpen = false;
};

/// A notify handler that runs a callable.
struct THandler
{
    explicit THandler(std::function<void()> body) : Body(std::move(body)) {}
    void Run(TObject*) { Body(); }
    std::function<void()> Body;
};

/// What the echo function answered.
struct TEchoResult
{
    QString Result;
    int Counter = 0;
    QStringList Rows;
};

/// Base of the fixtures: the stand-in reset, RFC_SYSTEM_INFO answered at the gateway (the client
/// connection asks for it at logon), and every worker stopped afterwards.
class ServerTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_NE(registrations.DropRegistrations, nullptr);
        app = DruvServerApplication();
        demo = DemoConnection();
        demo->Open();
        program = std::make_unique<TRegisteredProgram>(
            env, env->RfcGetFunctionDesc(demo->Handle(), QStringLiteral("RFC_SYSTEM_INFO")));
    }
    void TearDown() override
    {
        app->Stop();
        app->SetUseTransactionControl(false);
        program.reset();
        demo.reset();
        ClientTest::TearDown();
    }

    /// A server connection registering the program id at the demo gateway, deaf to the process's
    /// own command line.
    static std::unique_ptr<TDruvServerConnectionZQ> Server(const char16_t* programId)
    {
        auto server = std::make_unique<TDruvServerConnectionZQ>();
        TDruvServerCommandLineZQ& commandLine = *server->CommandLine();
        commandLine.SetArguments(QStringList());
        commandLine.SetGWHOST(QStringLiteral("pelkdemo"));
        commandLine.SetGWSERV(QStringLiteral("sapgw00"));
        commandLine.SetPROGID(QString::fromUtf16(programId));
        return server;
    }

    /// A client connection that reaches the program id through the gateway.
    static std::unique_ptr<TDruvClientConnectionZQ> Client(const char16_t* programId)
    {
        return GatewayClient(programId);
    }

    static std::unique_ptr<TDruvClientFunctionZQ> ClientFunction(const QString& name, TDruvClientConnectionZQ* client)
    {
        return PreparedFunction(name, client);
    }

    using TEchoHook = std::function<void(TDruvServerFunctionZQ*, const QString& text)>;

    /// Z_PELK_SRVC_ECHO on the connection: import TEXT, export RESULT = "echo:" TEXT, changing
    /// COUNTER + 1, table ROWS (TEXT) with a row TEXT appended; the hook runs first.
    static std::unique_ptr<TDruvServerFunctionZQ> EchoFunction(TDruvServerConnectionZQ& connection,
                                                               TEchoHook hook = {})
    {
        auto function = std::make_unique<TDruvServerFunctionZQ>();
        function->SetName(QStringLiteral("Z_PELK_SRVC_ECHO"));
        auto declare = [](TDruvParameterCollectionZQ* collection, const QString& name, TDruvDataTypeZQ type,
                          std::uint32_t size) {
            TDruvParameterZQ* parameter = collection->Add();
            parameter->SetName(name);
            parameter->SetDataType(type);
            if (size)
                parameter->SetDataSize(size);
        };
        declare(function->InParameters(), QStringLiteral("TEXT"), dtCharZQ, 40);
        declare(function->OutParameters(), QStringLiteral("RESULT"), dtCharZQ, 100);
        declare(function->VarParameters(), QStringLiteral("COUNTER"), dtIntZQ, 0);
        TDruvTableZQ* rows = function->Tables()->Add();
        rows->SetName(QStringLiteral("ROWS"));
        TDruvFieldZQ* field = rows->GetFields()->Add();
        field->SetName(QStringLiteral("TEXT"));
        field->SetDataType(dtCharZQ);
        field->SetDataSize(40);
        function->SetOnExecute([hook = std::move(hook)](TDruvServerFunctionZQ* f) {
            const QString text = f->InParameters()->ItemByName(QStringLiteral("TEXT"))->AsString().trimmed();
            if (hook)
                hook(f, text);
            f->OutParameters()->ItemByName(QStringLiteral("RESULT"))->SetAsString(QStringLiteral("echo:") + text);
            TDruvParameterZQ* counter = f->VarParameters()->ItemByName(QStringLiteral("COUNTER"));
            counter->SetAsInteger(counter->AsInteger() + 1);
            TDruvTableZQ* table = f->Tables()->ItemByName(QStringLiteral("ROWS"));
            table->Append();
            table->FieldByName(QStringLiteral("TEXT"))->SetAsString(text);
            table->Post();
        });
        function->SetConnection(&connection);
        return function;
    }

    /// One call of Z_PELK_SRVC_ECHO with a row "first" in ROWS.
    static TEchoResult CallEcho(TDruvClientFunctionZQ& call, const QString& text, int counter)
    {
        call.InParameterByName(QStringLiteral("TEXT"))->SetAsString(text);
        call.VarParameters()->ItemByName(QStringLiteral("COUNTER"))->SetAsInteger(counter);
        TDruvTableZQ* rows = call.TableByName(QStringLiteral("ROWS"));
        rows->SetActive(true);
        rows->Erase();
        rows->Append();
        rows->FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("first"));
        rows->Post();
        call.ExecFunction(true);
        TEchoResult result;
        result.Result = call.OutParameterByName(QStringLiteral("RESULT"))->AsString().trimmed();
        result.Counter = call.VarParameters()->ItemByName(QStringLiteral("COUNTER"))->AsInteger();
        for (rows->First(); !rows->GetEof(); rows->Next())
            result.Rows << rows->FieldByName(QStringLiteral("TEXT"))->AsString().trimmed();
        return result;
    }

    const TRegistrationControl& registrations = TRegistrationControl::Get();
    TDruvServerApplicationZQ* app = nullptr;
    std::unique_ptr<TDruvClientConnectionZQ> demo;
    std::unique_ptr<TRegisteredProgram> program;
};

} // namespace pelk::test::server
