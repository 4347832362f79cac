// The server connection and server function components: loaded from forms, started by the server
// application and called by clients through the stand-in's gateway.

#include "ComponentTestSupport.h"
#include "server/ServerTestSupport.h"

#include <QMetaProperty>

#include <gtest/gtest.h>

#include <thread>

using namespace pelk::test::server;
using namespace pelk::test::components;

namespace {

constexpr const char16_t* kProgramId = u"PELK.COMP.ECHO";

/// Declares Z_PELK_SRVC_ECHO's interface (see EchoFunction) on the component's server function.
void DeclareEcho(TDruvServerCompFunctionZQ& component)
{
    auto declare = [](TDruvParameterCollectionZQ* collection, const char* name, TDruvDataTypeZQ type, std::uint32_t size) {
        TDruvParameterZQ* parameter = collection->Add();
        parameter->SetName(QString::fromUtf8(name));
        parameter->SetDataType(type);
        if (size)
            parameter->SetDataSize(size);
    };
    declare(component.InParameters(), "TEXT", dtCharZQ, 40);
    declare(component.OutParameters(), "RESULT", dtCharZQ, 100);
    declare(component.VarParameters(), "COUNTER", dtIntZQ, 0);
    TDruvTableZQ* rows = component.Tables()->Add();
    rows->SetName(QStringLiteral("ROWS"));
    TDruvFieldZQ* field = rows->GetFields()->Add();
    field->SetName(QStringLiteral("TEXT"));
    field->SetDataType(dtCharZQ);
    field->SetDataSize(40);
}

void AnswerEcho(TDruvServerFunctionZQ* f, const QString& prefix)
{
    const QString text = f->InParameters()->ItemByName(QStringLiteral("TEXT"))->AsString().trimmed();
    f->OutParameters()->ItemByName(QStringLiteral("RESULT"))->SetAsString(prefix + text);
    TDruvParameterZQ* counter = f->VarParameters()->ItemByName(QStringLiteral("COUNTER"));
    counter->SetAsInteger(counter->AsInteger() + 1);
}

/// A server function component whose class serves the call itself.
class TOverridingEcho final : public TDruvServerCompFunctionZQ
{
public:
    using TDruvServerCompFunctionZQ::TDruvServerCompFunctionZQ;

protected:
    void DoExecute(TDruvServerFunctionZQ* function) override { AnswerEcho(function, QStringLiteral("override:")); }
    [[nodiscard]] bool OverridesDoExecute() const override { return true; }
};

class ServerCompTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        RegisterComponentClasses();
    }
    void TearDown() override
    {
        app->Stop();
        form.reset();
        ServerTest::TearDown();
    }

    /// Loads the echo form; the command line ignores the process's arguments.
    void LoadEchoForm()
    {
        form = LoadFixture("server_echo.dfm");
        connection = Find<TDruvServerCompConnectionZQ>(*form, "SrvConn1");
        function = Find<TDruvServerCompFunctionZQ>(*form, "EchoFunc");
        ASSERT_TRUE(connection && function);
        connection->CommandLine()->SetArguments(QStringList());
    }

    QString CallEchoThroughGateway(const QString& text)
    {
        auto client = Client(kProgramId);
        auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
        return CallEcho(*call, text, 1).Result;
    }

    TComponentPtr<TComponent> form;
    TDruvServerCompConnectionZQ* connection = nullptr;
    TDruvServerCompFunctionZQ* function = nullptr;
};

TEST_F(ServerCompTest, AFormsServerFunctionAnswersAClientCallOnceTheApplicationStarts)
{
    LoadEchoForm();
    // Prepared = True was read while the connection was inactive: it waits for the registration.
    EXPECT_FALSE(function->Prepared());
    EXPECT_EQ(function->RfcServerFunction()->Connection(), connection->RfcConnection());
    DeclareEcho(*function);
    std::thread::id executedOn;
    function->SetOnExecute([&executedOn](TDruvServerFunctionZQ* f) {
        executedOn = std::this_thread::get_id();
        AnswerEcho(f, QStringLiteral("echo:"));
    });
    std::atomic<TObject*> connectSender{nullptr};
    connection->SetAfterConnect([&connectSender](TObject* sender) { connectSender = sender; });

    app->Start();
    EXPECT_TRUE(connection->GetActive());
    EXPECT_NE(connection->Thread(), nullptr);
    EXPECT_TRUE(function->Prepared());
    EXPECT_EQ(connectSender.load(), connection);

    EXPECT_EQ(CallEchoThroughGateway(QStringLiteral("hi")), QStringLiteral("echo:hi"));
    EXPECT_NE(executedOn, std::this_thread::get_id()); // served on the registration's worker
}

TEST_F(ServerCompTest, APreparedValueThatWaitsForTheRegistrationIsSavedAsItWasRead)
{
    LoadEchoForm();
    ASSERT_FALSE(function->Prepared());
    EXPECT_TRUE(zq::platform::writeComponentText(*form).contains(QStringLiteral("Prepared = True")));

    // Given up by an unprepare, the value is saved as False again.
    function->SetPrepared(false);
    EXPECT_FALSE(zq::platform::writeComponentText(*form).contains(QStringLiteral("Prepared")));
}

TEST_F(ServerCompTest, ADescendantsDoExecuteServesTheCall)
{
    LoadEchoForm();
    auto* overriding = CreateComponent<TOverridingEcho>(form.get());
    function->SetConnection(nullptr);
    overriding->SetObjName(QStringLiteral("Z_PELK_SRVC_ECHO"));
    DeclareEcho(*overriding);
    overriding->SetConnection(connection); // no OnExecute: the class implements DoExecute

    app->Start();
    EXPECT_TRUE(overriding->Prepared());
    EXPECT_EQ(CallEchoThroughGateway(QStringLiteral("x")), QStringLiteral("override:x"));
}

TEST_F(ServerCompTest, PreparedSetWhileTheConnectionRunsInstallsTheFunction)
{
    LoadEchoForm();
    function->SetConnection(nullptr);
    DeclareEcho(*function);
    function->SetOnExecute([](TDruvServerFunctionZQ* f) { AnswerEcho(f, QStringLiteral("late:")); });
    auto* spare = CreateComponent<TDruvServerCompFunctionZQ>(form.get());
    spare->SetObjName(QStringLiteral("Z_PELK_SRVC_SPARE"));
    spare->SetOnExecute([](TDruvServerFunctionZQ*) {});
    spare->SetConnection(connection);
    app->Start();

    function->SetConnection(connection);
    EXPECT_FALSE(function->Prepared()); // a change of connection unprepares
    function->SetPrepared(true);
    EXPECT_EQ(CallEchoThroughGateway(QStringLiteral("y")), QStringLiteral("late:y"));
}

TEST_F(ServerCompTest, TransactionEventsCarryTheComponentAsSender)
{
    LoadEchoForm();
    DeclareEcho(*function);
    std::atomic<int> executed{0};
    function->SetOnExecute([&executed](TDruvServerFunctionZQ* f) {
        ++executed;
        AnswerEcho(f, QString());
    });
    std::mutex lock;
    std::vector<std::string> events;
    auto record = [&](const char* name) {
        return [&, name](TObject* sender, const QString& tid) {
            EXPECT_EQ(sender, connection) << name;
            EXPECT_FALSE(tid.isEmpty());
            std::lock_guard guard(lock);
            events.emplace_back(name);
        };
    };
    TDruvCheckTIDResultZQ answer = crOkZQ;
    connection->SetOnCheckTID([&](TObject* sender, const QString& tid, TDruvCheckTIDResultZQ& result) {
        record("check")(sender, tid);
        result = answer;
    });
    connection->SetOnCommit(record("commit"));
    connection->SetOnConfirm(record("confirm"));
    connection->SetOnRollback(record("rollback"));
    app->SetUseTransactionControl(true);
    app->Start();

    for (TDruvCheckTIDResultZQ row : {crOkZQ, crCancelZQ}) {
        SCOPED_TRACE(row);
        answer = row;
        executed = 0;
        {
            std::lock_guard guard(lock);
            events.clear();
        }
        auto client = Client(kProgramId);
        client->BeginTransaction();
        auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
        call->SetCallType(ftTransactionalZQ);
        ASSERT_TRUE(call->ExecFunction(true));
        client->EndTransaction();
        std::lock_guard guard(lock);
        if (row == crOkZQ) {
            EXPECT_EQ(events, (std::vector<std::string>{"check", "commit", "confirm"}));
            EXPECT_EQ(executed.load(), 1);
        } else { // executed before: the check answers 16 and the function is skipped
            EXPECT_EQ(events, (std::vector<std::string>{"check", "confirm"}));
            EXPECT_EQ(executed.load(), 0);
        }
    }
}

TEST_F(ServerCompTest, RemovingTheServerConnectionClearsConnectionOnEveryServerFunction)
{
    LoadEchoForm();
    auto* second = CreateComponent<TDruvServerCompFunctionZQ>(form.get());
    second->SetConnection(connection);

    connection->Free();
    for (TDruvServerCompFunctionZQ* f : {function, second}) {
        EXPECT_EQ(f->Connection(), nullptr);
        EXPECT_EQ(f->RfcServerFunction()->Connection(), nullptr);
    }
}

TEST_F(ServerCompTest, AnOlderFormLoadsItsLegacyPropertiesAndNeverWritesThem)
{
    form = LoadFixture("server_legacy.dfm");
    connection = Find<TDruvServerCompConnectionZQ>(*form, "SrvConn1");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->CommandLine()->TRACE(), stFullTraceZQ);
    EXPECT_FALSE(connection->GetActive());

    const QString saved = zq::platform::writeComponentText(*form);
    EXPECT_TRUE(saved.contains(QStringLiteral("CommandLine.TRACE = stFullTraceZQ")));
    for (const char* legacy : {"WaitCursor", "Connected", "RFC_TRACE"})
        EXPECT_FALSE(saved.contains(QString::fromUtf8(legacy))) << legacy;
}

TEST_F(ServerCompTest, ActiveCannotBeSetNeitherInCodeNorFromAForm)
{
    const QMetaProperty active = TDruvServerCompConnectionZQ::staticMetaObject.property(
        TDruvServerCompConnectionZQ::staticMetaObject.indexOfProperty("Active"));
    ASSERT_TRUE(active.isValid());
    EXPECT_FALSE(active.isWritable());
    TComponentPtr<TComponent> root = NewRoot();
    const QString text = QStringLiteral("object DataModule1: TComponent\r\n  object SrvConn1: TDruvServerCompConnectionZQ\r\n"
                                        "    Active = True\r\n  end\r\nend\r\n");
    const QString message = MessageOf<zq::EReadError>([&] { zq::platform::readComponentText(*root, text); });
    EXPECT_TRUE(message.contains(QStringLiteral("Property Active is read-only"))) << message.toStdString();
}

TEST_F(ServerCompTest, AFormOfEveryComponentLoadsAndSavesBackByteForByte)
{
    // Server components make the server application: this test lives with the server fixture.
    form = LoadFixture("all_components.dfm");
    auto* server = Find<TDruvServerCompConnectionZQ>(*form, "SrvConn1");
    auto* served = Find<TDruvServerCompFunctionZQ>(*form, "SrvFunc1");
    ASSERT_TRUE(server && served);
    EXPECT_EQ(served->Connection(), server);
    EXPECT_EQ(served->Docu(), (QStringList{QStringLiteral("first line"), QStringLiteral("second line")}));
    EXPECT_EQ(server->CommandLine()->TRACE(), stVerboseZQ);
    EXPECT_EQ(Find<TDruvClientCompFunctionZQ>(*form, "Func1")->GetCallType(), ftTransactionalZQ);

    EXPECT_EQ(zq::platform::writeComponentText(*form), FormFixture("all_components.dfm"));
}

TEST_F(ServerCompTest, EveryServerPropertySavesAndLoadsBackToTheSameForm)
{
    TComponentPtr<TComponent> root = NewRoot();
    auto* server = CreateComponent<TDruvServerCompConnectionZQ>(root.get());
    server->SetName(QStringLiteral("SrvConn1"));
    TDruvServerCommandLineZQ& commandLine = *server->CommandLine();
    commandLine.SetGWHOST(QStringLiteral("pelkdemo"));
    commandLine.SetGWSERV(QStringLiteral("sapgw00"));
    commandLine.SetPROGID(QStringLiteral("PELK.COMP"));
    commandLine.SetTRACE(stVerboseZQ);
    commandLine.SetSNC_LIB(QStringLiteral("libsnc.so"));
    commandLine.SetSNC_MYNAME(QStringLiteral("p:me"));
    server->DataFormat()->SetIntType(itBigEndian);
    auto* served = CreateComponent<TDruvServerCompFunctionZQ>(root.get());
    served->SetName(QStringLiteral("Func1"));
    served->SetConnection(server);
    served->SetDocu({QStringLiteral("first line"), QStringLiteral("second line")});
    served->SetObjName(QStringLiteral("z_served"));
    served->DataFormat()->SetFloatType(ftIEEE);

    const QString saved = zq::platform::writeComponentText(*root);
    for (const char* line : {"CommandLine.PROGID = 'PELK.COMP'", "CommandLine.TRACE = stVerboseZQ",
                             "CommandLine.SNC_MYNAME = 'p:me'", "DataFormat.IntType = itBigEndian",
                             "Connection = SrvConn1", "ObjName = 'Z_SERVED'", "'second line'"})
        EXPECT_TRUE(saved.contains(QString::fromUtf8(line))) << line << "\n" << saved.toStdString();
    EXPECT_FALSE(saved.contains(QStringLiteral("Active")));

    TComponentPtr<TComponent> loaded = NewRoot();
    zq::platform::readComponentText(*loaded, saved);
    EXPECT_EQ(zq::platform::writeComponentText(*loaded), saved);
}

} // namespace
