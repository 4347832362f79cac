// The server connection and server function components: loaded from forms, started by the server
// application and called by clients through the stand-in's gateway.

#include "ComponentTestSupport.h"
#include "server/ServerTestSupport.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QPointer>

#include <gtest/gtest.h>

#include <thread>

using namespace pelk::test::server;
using namespace pelk::test::components;

namespace {

// Tests for the server connection and server function components, loaded from form fixtures or
// created in code. Each test declares the echo interface in code, starts the server application
// held by the ServerTest fixture (`app`), and calls Z_PELK_SRVC_ECHO as a client registered under
// kProgramId. SetUp registers the component classes after the base set-up. TearDown stops the
// application before the form and its components are destroyed. The cases cover preparing that
// waits for the registration, DoExecute overrides, transaction events, handlers that free
// components on the worker, legacy and read-only properties, and round trips of form text.
constexpr const char16_t* kProgramId = u"PELK.COMP.ECHO";

/// Declares Z_PELK_SRVC_ECHO's interface (see EchoFunction) on the component's server function.
void DeclareEcho(TDruvServerCompFunctionZQ& component)
{
    // Appends one parameter to a collection; a size of 0 leaves the data size unset, which is how
    // the integer COUNTER is declared.
    auto declare = [](TDruvParameterCollectionZQ* collection, const char* name, TDruvDataTypeZQ type, std::uint32_t size) {
        TDruvParameterZQ* parameter = collection->Add();
        parameter->SetName(QString::fromUtf8(name));
        parameter->SetDataType(type);
        if (size)
            parameter->SetDataSize(size);
    };
    // AnswerEcho and the client calls look these parameters up by name, so TEXT, RESULT and
    // COUNTER must match exactly; RESULT's 100 characters leave room for a prefix such as
    // "override:" (9) plus a full 40-character TEXT.
    declare(component.InParameters(), "TEXT", dtCharZQ, 40);
    declare(component.OutParameters(), "RESULT", dtCharZQ, 100);
    declare(component.VarParameters(), "COUNTER", dtIntZQ, 0);
    // The ROWS table with its single 40-character TEXT field is declared only; AnswerEcho never
    // reads or fills it.
    TDruvTableZQ* rows = component.Tables()->Add();
    rows->SetName(QStringLiteral("ROWS"));
    TDruvFieldZQ* field = rows->GetFields()->Add();
    field->SetName(QStringLiteral("TEXT"));
    field->SetDataType(dtCharZQ);
    field->SetDataSize(40);
}

// Serves one echo call: RESULT becomes the prefix followed by the trimmed TEXT, and COUNTER goes
// up by one; for example TEXT "hi" with prefix "echo:" gives RESULT "echo:hi", and COUNTER 1
// becomes 2.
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
    // Answers with the "override:" prefix without any OnExecute handler being assigned.
    void DoExecute(TDruvServerFunctionZQ* function) override { AnswerEcho(function, QStringLiteral("override:")); }
    // Tells the base component that the class serves calls itself;
    // ADescendantsDoExecuteServesTheCall expects such a function to be prepared with no OnExecute.
    [[nodiscard]] bool OverridesDoExecute() const override { return true; }
};

class ServerCompTest : public ServerTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, then the component classes are registered so that the
        // fixtures can be read.
        ServerTest::SetUp();
        RegisterComponentClasses();
    }
    void TearDown() override
    {
        // Stopping first means no registration is still running while the form and its components
        // are destroyed.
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

    // Opens a client for kProgramId and a client function for the echo name, and returns only the
    // RESULT text; both objects are released on return.
    QString CallEchoThroughGateway(const QString& text)
    {
        auto client = Client(kProgramId);
        auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
        return CallEcho(*call, text, 1).Result;
    }

    // Owns every component loaded from the fixture; connection and function below point into it
    // and are valid only while it lives.
    TComponentPtr<TComponent> form;
    TDruvServerCompConnectionZQ* connection = nullptr;
    TDruvServerCompFunctionZQ* function = nullptr;
};

TEST_F(ServerCompTest, AFormsServerFunctionAnswersAClientCallOnceTheApplicationStarts)
{
    LoadEchoForm();
    // Prepared = True was read while the connection was inactive: it waits for the registration.
    EXPECT_FALSE(function->Prepared());
    // The underlying server function is bound to the connection's RFC connection as soon as the
    // form is loaded, before anything is prepared.
    EXPECT_EQ(function->RfcServerFunction()->Connection(), connection->RfcConnection());
    DeclareEcho(*function);
    std::thread::id executedOn;
    // Records the thread that served the call, so the test can show it was not the test thread.
    function->SetOnExecute([&executedOn](TDruvServerFunctionZQ* f) {
        executedOn = std::this_thread::get_id();
        AnswerEcho(f, QStringLiteral("echo:"));
    });
    // Atomic because the handler may run off the test thread; it is read only after Start returns.
    std::atomic<TObject*> connectSender{nullptr};
    connection->SetAfterConnect([&connectSender](TObject* sender) { connectSender = sender; });

    // Start activates the connection, gives it its own thread and prepares the function whose
    // Prepared value was waiting.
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
    // The saved text keeps the value as it was read, even though Prepared() currently reports
    // false.
    EXPECT_TRUE(zq::platform::writeComponentText(*form).contains(QStringLiteral("Prepared = True")));

    // Given up by an unprepare, the value is saved as False again.
    function->SetPrepared(false);
    EXPECT_FALSE(zq::platform::writeComponentText(*form).contains(QStringLiteral("Prepared")));
}

TEST_F(ServerCompTest, ADescendantsDoExecuteServesTheCall)
{
    LoadEchoForm();
    auto* overriding = CreateComponent<TOverridingEcho>(form.get());
    // Detaching the form's own function leaves the overriding component as the only one installed
    // under Z_PELK_SRVC_ECHO.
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
    // The echo function starts detached, so it is not installed when the application starts.
    function->SetConnection(nullptr);
    DeclareEcho(*function);
    function->SetOnExecute([](TDruvServerFunctionZQ* f) { AnswerEcho(f, QStringLiteral("late:")); });
    // The spare function stays attached, so the connection still has a function to install when it
    // starts.
    auto* spare = CreateComponent<TDruvServerCompFunctionZQ>(form.get());
    spare->SetObjName(QStringLiteral("Z_PELK_SRVC_SPARE"));
    spare->SetOnExecute([](TDruvServerFunctionZQ*) {});
    spare->SetConnection(connection);
    app->Start();

    // Attaching after Start is a change of connection, which leaves the function unprepared.
    function->SetConnection(connection);
    EXPECT_FALSE(function->Prepared()); // a change of connection unprepares
    // Preparing while the connection runs installs the function at once, which lets the following
    // call reach the "late:" handler.
    function->SetPrepared(true);
    EXPECT_EQ(CallEchoThroughGateway(QStringLiteral("y")), QStringLiteral("late:y"));
}

TEST_F(ServerCompTest, TransactionEventsCarryTheComponentAsSender)
{
    LoadEchoForm();
    DeclareEcho(*function);
    // Atomic because OnExecute runs on the registration's worker while the test thread reads the
    // count.
    std::atomic<int> executed{0};
    function->SetOnExecute([&executed](TDruvServerFunctionZQ* f) {
        ++executed;
        AnswerEcho(f, QString());
    });
    std::mutex lock;
    std::vector<std::string> events;
    // Builds a handler that checks the sender and the TID and then appends the event's name; name
    // is captured by value because record's own argument ends with each call.
    auto record = [&](const char* name) {
        return [&, name](TObject* sender, const QString& tid) {
            EXPECT_EQ(sender, connection) << name;
            EXPECT_FALSE(tid.isEmpty());
            // The lock guards events, which the worker appends to while the test thread clears and
            // compares it.
            std::lock_guard guard(lock);
            events.emplace_back(name);
        };
    };
    // The OnCheckTID handler copies this value into its result, and each loop row changes it
    // before the call.
    TDruvCheckTIDResultZQ answer = crOkZQ;
    connection->SetOnCheckTID([&](TObject* sender, const QString& tid, TDruvCheckTIDResultZQ& result) {
        record("check")(sender, tid);
        result = answer;
    });
    connection->SetOnCommit(record("commit"));
    connection->SetOnConfirm(record("confirm"));
    connection->SetOnRollback(record("rollback"));
    // Transaction control is switched on before Start, so the registration raises the check,
    // commit and confirm events.
    app->SetUseTransactionControl(true);
    app->Start();

    // The rows run in order: crOkZQ first, then crCancelZQ, each with a fresh client, a fresh
    // transaction and cleared records.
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
        // With crOkZQ the function runs once between check and commit; with crCancelZQ neither the
        // function nor commit runs, but confirm still follows.
        if (row == crOkZQ) {
            EXPECT_EQ(events, (std::vector<std::string>{"check", "commit", "confirm"}));
            EXPECT_EQ(executed.load(), 1);
        } else { // executed before: the check answers 16 and the function is skipped
            EXPECT_EQ(events, (std::vector<std::string>{"check", "confirm"}));
            EXPECT_EQ(executed.load(), 0);
        }
    }
}

// A handler running on the registration's worker frees its component or the whole form: the free
// is carried out on the form's thread once the handler has returned, and the worker is stopped
// from there (the worker never destroys the connection it runs on).
TEST_F(ServerCompTest, AHandlerOnTheWorkerMayFreeItsComponentOrItsForm)
{
    // The free is posted to the form's thread, as a host form's Release.
    int argc = 1;
    // A QCoreApplication gives the posted frees an event loop on this thread, which
    // sendPostedEvents below pumps.
    char name[] = "test_comp_server";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // The trigger is what the test does after Start to make the chosen handler fire; Start and
    // Idle need nothing more.
    enum TTrigger { Start, Idle, Call, FailingCall, Transaction, Stop };
    enum TVictim { Form, Component };
    struct TCase
    {
        std::string Handler;
        TTrigger Trigger;
        bool OnFunction;
    };
    // There are 14 cases; OnError appears twice, once on the connection and once on the function,
    // and each case runs once for each victim.
    const TCase cases[] = {
        {"BeforeConnect", Start, false},     {"AfterConnect", Start, false},   {"OnEnterBusy", Start, false},
        {"OnExitBusy", Start, false},        {"AfterPrepare", Start, true},    {"OnIdle", Idle, false},
        {"OnExecute", Call, true},           {"OnError", FailingCall, false},  {"OnError", FailingCall, true},
        {"OnCheckTID", Transaction, false},  {"OnCommit", Transaction, false}, {"BeforeDisconnect", Stop, false},
        {"AfterDisconnect", Stop, false},    {"BeforeUnPrepare", Stop, true},
    };
    for (const TCase& c : cases) {
        for (TVictim victim : {Form, Component}) {
            SCOPED_TRACE(c.Handler + (c.OnFunction ? " of the function" : " of the connection") +
                         (victim == Form ? " frees the form" : " frees its component"));
            LoadEchoForm();
            DeclareEcho(*function);
            // The component that is freed is the one whose handler is under test: the function for
            // function events, otherwise the connection.
            TComponent* const component = c.OnFunction ? static_cast<TComponent*>(function) : connection;
            // The QPointers turn null when their objects are destroyed, which is how the test sees
            // when and whether the free took effect.
            const QPointer<TComponent> formAlive(form.get());
            const QPointer<TComponent> componentAlive(component);
            // claimed makes the free happen at most once, even for handlers such as OnIdle that
            // can fire again; done tells the test thread that the handler has returned from the
            // free.
            std::atomic<bool> claimed{false};
            std::atomic<bool> done{false};
            const auto free = [&] {
                if (claimed.exchange(true))
                    return;
                if (victim == Form)
                    form.reset();
                else
                    component->Free();
                done = true;
            };
            const auto notify = [&](TObject*) { free(); };
            const auto error = [&](TObject*, const std::exception&, TDruvErrorActionZQ&) { free(); };
            const auto step = [&](TObject*, const QString&) { free(); };
            // OnExecute is always assigned, so the function can be prepared and answer; it frees
            // only in the OnExecute case and throws on the text "FAIL" to drive the OnError cases.
            function->SetOnExecute([&](TDruvServerFunctionZQ* f) {
                if (c.Handler == "OnExecute")
                    free();
                if (f->InParameters()->ItemByName(QStringLiteral("TEXT"))->AsString().trimmed() == QLatin1String("FAIL"))
                    throw EDruvExceptionZQ(QStringLiteral("failed"));
                AnswerEcho(f, QStringLiteral("echo:"));
            });
            if (c.OnFunction) {
                if (c.Handler == "AfterPrepare")
                    function->SetAfterPrepare(notify);
                else if (c.Handler == "BeforeUnPrepare")
                    function->SetBeforeUnPrepare(notify);
                else if (c.Handler == "OnError")
                    function->SetOnError(error);
            } else if (c.Handler == "BeforeConnect") {
                connection->SetBeforeConnect(notify);
            } else if (c.Handler == "AfterConnect") {
                connection->SetAfterConnect(notify);
            } else if (c.Handler == "OnEnterBusy") {
                connection->SetOnEnterBusy(notify);
            } else if (c.Handler == "OnExitBusy") {
                connection->SetOnExitBusy(notify);
            } else if (c.Handler == "OnIdle") {
                connection->SetOnIdle(notify);
            } else if (c.Handler == "OnError") {
                connection->SetOnError(error);
            } else if (c.Handler == "OnCheckTID") {
                connection->SetOnCheckTID([&](TObject*, const QString&, TDruvCheckTIDResultZQ&) { free(); });
            } else if (c.Handler == "OnCommit") {
                connection->SetOnCommit(step);
            } else if (c.Handler == "BeforeDisconnect") {
                connection->SetBeforeDisconnect(notify);
            } else if (c.Handler == "AfterDisconnect") {
                connection->SetAfterDisconnect(notify);
            }

            // Transaction control is on only for the OnCheckTID and OnCommit cases, and it is
            // switched off again at the end of each round.
            app->SetUseTransactionControl(c.Trigger == Transaction);
            app->Start();
            switch (c.Trigger) {
            case Start:
            case Idle:
                break;
            case Call:
                EXPECT_EQ(CallEchoThroughGateway(QStringLiteral("hi")), QStringLiteral("echo:hi"));
                break;
            case FailingCall:
                // A call with TEXT "FAIL" makes OnExecute throw, which raises the OnError handlers
                // and makes the client call throw.
                EXPECT_ANY_THROW(CallEchoThroughGateway(QStringLiteral("FAIL")));
                break;
            case Transaction: {
                auto client = Client(kProgramId);
                client->BeginTransaction();
                auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
                call->SetCallType(ftTransactionalZQ);
                call->InParameterByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("t"));
                EXPECT_NO_THROW(call->ExecFunction(true));
                client->EndTransaction();
                break;
            }
            case Stop:
                app->Stop();
                break;
            }
            // The handler has run and returned from free(), yet the component must still exist:
            // the free was only posted.
            ASSERT_TRUE(WaitUntil([&] { return done.load(); })) << "the handler never ran";
            EXPECT_FALSE(componentAlive.isNull()) << "freed on the worker";
            // Pumping posted events on the test thread, which owns the form, is what carries out
            // the free.
            ASSERT_TRUE(WaitUntil([&] {
                QCoreApplication::sendPostedEvents();
                return componentAlive.isNull();
            })) << "the free never reached the form's thread";
            // The form itself goes only when it was the victim; freeing a single component leaves
            // the form alive.
            EXPECT_EQ(formAlive.isNull(), victim == Form);
            // Stops the application and releases whatever is left of the form, so the next round
            // loads a fresh one.
            app->Stop();
            app->SetUseTransactionControl(false);
            form.reset();
        }
    }
}

// A prepare handler of a server function component frees the server connection component it is
// installed on: the prepare or unprepare ends on a whole connection, which goes at the event loop.
TEST_F(ServerCompTest, APrepareHandlerOfTheServerFunctionMayFreeItsConnection)
{
    int argc = 1;
    char name[] = "test_comp_server";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // Each prepare-event case from the shared support loads a fresh form, starts the application
    // and leaves the function prepared.
    for (const TPrepareEventCase& c : PrepareEventCases()) {
        SCOPED_TRACE(c.Handler);
        LoadEchoForm();
        DeclareEcho(*function);
        function->SetOnExecute([](TDruvServerFunctionZQ* f) { AnswerEcho(f, QStringLiteral("echo:")); });
        app->Start();
        ASSERT_TRUE(function->Prepared());
        // Sets Prepared to the opposite of the case's Prepare flag before the shared helper checks
        // the handler that frees the connection.
        function->SetPrepared(!c.Prepare);
        ExpectPrepareHandlerFreeingTheConnectionWaits(c, *function, connection);
        app->Stop();
        form.reset();
    }
}

TEST_F(ServerCompTest, RemovingTheServerConnectionClearsConnectionOnEveryServerFunction)
{
    LoadEchoForm();
    auto* second = CreateComponent<TDruvServerCompFunctionZQ>(form.get());
    second->SetConnection(connection);

    // Freeing the connection clears the connection on each server function attached to it, both on
    // the component and on its underlying server function.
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
    // The fixture's legacy trace setting is read into CommandLine.TRACE.
    EXPECT_EQ(connection->CommandLine()->TRACE(), stFullTraceZQ);
    // The connection is not active after loading.
    EXPECT_FALSE(connection->GetActive());

    // Only the current property name is written back; none of the legacy names appear in the saved
    // text.
    const QString saved = zq::platform::writeComponentText(*form);
    EXPECT_TRUE(saved.contains(QStringLiteral("CommandLine.TRACE = stFullTraceZQ")));
    for (const char* legacy : {"WaitCursor", "Connected", "RFC_TRACE"})
        EXPECT_FALSE(saved.contains(QString::fromUtf8(legacy))) << legacy;
}

TEST_F(ServerCompTest, ActiveCannotBeSetNeitherInCodeNorFromAForm)
{
    // Active is found through the meta-object and must have no setter.
    const QMetaProperty active = TDruvServerCompConnectionZQ::staticMetaObject.property(
        TDruvServerCompConnectionZQ::staticMetaObject.indexOfProperty("Active"));
    ASSERT_TRUE(active.isValid());
    EXPECT_FALSE(active.isWritable());
    TComponentPtr<TComponent> root = NewRoot();
    // A minimal form that tries to set Active; reading it must fail with an EReadError that names
    // the property.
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

    // The saved text must equal the fixture file exactly, so any change to a default value or to
    // property order breaks this test.
    EXPECT_EQ(zq::platform::writeComponentText(*form), FormFixture("all_components.dfm"));
}

TEST_F(ServerCompTest, EveryServerPropertySavesAndLoadsBackToTheSameForm)
{
    TComponentPtr<TComponent> root = NewRoot();
    auto* server = CreateComponent<TDruvServerCompConnectionZQ>(root.get());
    server->SetName(QStringLiteral("SrvConn1"));
    TDruvServerCommandLineZQ& commandLine = *server->CommandLine();
    // Sets every command-line, data-format, documentation and naming property, so that each one
    // appears in the saved text.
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
    // Saved as 'Z_SERVED': the saved ObjName is expected in upper case.
    served->SetObjName(QStringLiteral("z_served"));
    served->DataFormat()->SetFloatType(ftIEEE);

    const QString saved = zq::platform::writeComponentText(*root);
    for (const char* line : {"CommandLine.PROGID = 'PELK.COMP'", "CommandLine.TRACE = stVerboseZQ",
                             "CommandLine.SNC_MYNAME = 'p:me'", "DataFormat.IntType = itBigEndian",
                             "Connection = SrvConn1", "ObjName = 'Z_SERVED'", "'second line'"})
        EXPECT_TRUE(saved.contains(QString::fromUtf8(line))) << line << "\n" << saved.toStdString();
    // Active is never written, even for a connection created in code.
    EXPECT_FALSE(saved.contains(QStringLiteral("Active")));

    // Reading the saved text into a new root and writing it again must give the same text, so
    // every property survives the round trip.
    TComponentPtr<TComponent> loaded = NewRoot();
    zq::platform::readComponentText(*loaded, saved);
    EXPECT_EQ(zq::platform::writeComponentText(*loaded), saved);
}

} // namespace
