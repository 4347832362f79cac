// The connection component base, the handler components and the client connection component,
// against the stand-in's demo system.

#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <map>

using namespace pelk::test::client;
using namespace pelk::test::components;

namespace {

// Fixture for the tests below. Each test gets a fresh root component that owns what the test
// creates, and the component classes are registered so that form text can be read. TearDown frees
// the root before the base fixture's tear-down, so every owned component, including any still
// logged on, is gone before the base tear-down runs.
class ClientCompTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        RegisterComponentClasses();
        root = NewRoot();
    }
    void TearDown() override
    {
        root.reset();
        ClientTest::TearDown();
    }

    // Creates a connection component owned by the root with the demo logon parameters, but does
    // not activate it. LoginPrompt is off, so a later activation uses only the stored parameters;
    // the test at the end of this file shows that login providers are then not asked.
    TDruvClientCompConnectionZQ* DemoComponent(const char* name = "Conn1")
    {
        auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
        connection->SetName(QString::fromUtf8(name));
        connection->SetLoginPrompt(false);
        SetDemoLogon(*connection->Params());
        return connection;
    }

    // Creates a function component owned by the root that names a function module through ObjName
    // and is tied to the given connection. It is left unprepared, so each test chooses when to
    // prepare and whether the connection must be active first.
    TDruvClientCompFunctionZQ* Function(TDruvClientCompConnectionZQ* connection, const char* name = "STFC_CONNECTION")
    {
        auto* function = CreateComponent<TDruvClientCompFunctionZQ>(root.get());
        function->SetObjName(QString::fromUtf8(name));
        function->SetConnection(connection);
        return function;
    }

    TComponentPtr<TComponent> root;
};

/// Counts active-change notifications.
struct TActiveListener
{
    // One entry per notification, in arrival order: the sender and the new Active value. Tests
    // count notifications through its size and read the value through second.
    std::vector<std::pair<TObject*, bool>> Calls;
    void Changed(TObject* sender, bool active) { Calls.emplace_back(sender, active); }
};

/// Logs the busy periods it is told of.
std::vector<std::string> busyLog;

// Tag is the one-character prefix of every entry this handler writes to the shared busyLog, as in
// "A:begin". With several handlers registered, the log then shows which handler ran and in what
// order.
template <char Tag>
class TLoggingBusyHandler final : public IDruvClientCompConnectionBusyHandlerZQ
{
public:
    void BeginBusy(TDruvClientCompConnectionZQ*) override { busyLog.push_back(std::string(1, Tag) + ":begin"); }
    void EndBusy(TDruvClientCompConnectionZQ*) override { busyLog.push_back(std::string(1, Tag) + ":end"); }
};

// ---- Loading and saving ------------------------------------------------------------------------------

TEST_F(ClientCompTest, ActiveAndPreparedFromAFormApplyOnlyOnceTheWholeFormIsRead)
{
    // Active = True stands before the logon data, and the function (before its connection in the
    // form) asks for Prepared = True: both must wait until everything is read.
    TComponentPtr<TComponent> form = LoadFixture("client_active.dfm");
    // The fixture form's components are found by name; the asserts on them only hold if the
    // deferred values were applied once the whole form was read.
    auto* connection = Find<TDruvClientCompConnectionZQ>(*form, "Conn1");
    auto* function = Find<TDruvClientCompFunctionZQ>(*form, "Func1");
    ASSERT_TRUE(connection && function);
    EXPECT_TRUE(connection->GetActive());
    EXPECT_EQ(connection->RfcConnection()->ResultAlias()->USER(), QStringLiteral("DEMO"));
    EXPECT_EQ(function->Connection(), connection);
    EXPECT_TRUE(function->Prepared());
    // Exactly one logon: the deferred Active = True is applied once, after loading, and not again
    // when Prepared is applied.
    EXPECT_EQ(control.Calls(u"RfcOpenConnection"), 1u);
}

TEST_F(ClientCompTest, APreparedValueThatWaitsForItsConnectionSurvivesAFailedPrepare)
{
    RegisterComponentClasses();
    TComponentPtr<TComponent> form = NewRoot();
    // Removing the "Active = True" line leaves the connection inactive, while the function still
    // reads Prepared = True from the same text.
    zq::platform::readComponentText(*form, FormFixture("client_active.dfm").remove(QRegularExpression(QStringLiteral("\\n *Active = True"))));
    auto* connection = Find<TDruvClientCompConnectionZQ>(*form, "Conn1");
    auto* function = Find<TDruvClientCompFunctionZQ>(*form, "Func1");
    ASSERT_TRUE(connection && function);
    ASSERT_FALSE(connection->GetActive());

    // Preparing by hand fails while the connection is inactive. The Prepared value read from the
    // form still waits, and the next line's activation applies it.
    EXPECT_THROW(function->SetPrepared(true), EDruvExceptionZQ);
    connection->SetActive(true);
    EXPECT_TRUE(function->Prepared());
}

TEST_F(ClientCompTest, TheLegacyConnectedPropertyActivatesAfterLoading)
{
    TComponentPtr<TComponent> form = LoadFixture("client_legacy_connected.dfm");
    auto* connection = Find<TDruvClientCompConnectionZQ>(*form, "Conn1");
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->GetActive());
    // The old property is accepted when reading, but the writer no longer emits it, so a round
    // trip drops "Connected".
    EXPECT_FALSE(zq::platform::writeComponentText(*form).contains(QStringLiteral("Connected")));
}

TEST_F(ClientCompTest, EveryPropertySavesAndLoadsBackToTheSameForm)
{
    auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    connection->SetName(QStringLiteral("Conn1"));
    connection->SetAliasFileName(QStringLiteral("aliases.ini"));
    connection->SetAliasName(QStringLiteral("DEMO"));
    connection->Params()->SetPasswordMode(pmSaveZQ);
    connection->Params()->DataFormat()->SetIntType(itBigEndian);
    connection->SetLoginPrompt(false);
    // -19 has a name of its own, so it is saved as crAppStart (see the expected lines below).
    connection->SetWaitCursor(-19);
    auto* function = CreateComponent<TDruvClientCompFunctionZQ>(root.get());
    function->SetName(QStringLiteral("Func1"));
    // The name is given in lower case; the saved form expects 'STFC_CONNECTION', so ObjName is
    // upper-cased.
    function->SetObjName(QStringLiteral("stfc_connection"));
    function->SetConnection(connection);
    function->SetAsync(true);
    function->SetCallType(ftTransactionalZQ);
    function->DataFormat()->SetBytesPerChar(bcOne);

    const QString saved = zq::platform::writeComponentText(*root);
    for (const char* line : {"AliasFileName = 'aliases.ini'", "AliasName = 'DEMO'", "LoginPrompt = False",
                             "WaitCursor = crAppStart", "ObjName = 'STFC_CONNECTION'", "Connection = Conn1", "Async = True",
                             "CallType = ftTransactionalZQ"})
        EXPECT_TRUE(saved.contains(QString::fromUtf8(line))) << line << "\n" << saved.toStdString();
    // The connection is not active and the function is not prepared, so neither property is
    // written.
    EXPECT_FALSE(saved.contains(QStringLiteral("Active")));
    EXPECT_FALSE(saved.contains(QStringLiteral("Prepared")));

    TComponentPtr<TComponent> loaded = NewRoot();
    zq::platform::readComponentText(*loaded, saved);
    // Reading the saved text into a new root and writing it again must give the same text,
    // character for character.
    EXPECT_EQ(zq::platform::writeComponentText(*loaded), saved);
}

TEST_F(ClientCompTest, DefaultsAreNotSavedAndTheConfiguredAliasFileIsNotStored)
{
    // The configured alias file becomes the default AliasFileName of new connection components. It
    // is cleared again at 576 so that the setting does not leak into later tests.
    TDruvEnvironmentZQ::WriteCfgFileName(QStringLiteral("configured.ini"));
    auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    connection->SetName(QStringLiteral("Conn1"));
    const QString saved = zq::platform::writeComponentText(*root);
    TDruvEnvironmentZQ::WriteCfgFileName(QString());

    // The component reports the configured file and the default cursor and prompt, yet the saved
    // text contains none of these properties.
    EXPECT_EQ(connection->AliasFileName(), QStringLiteral("configured.ini"));
    EXPECT_EQ(connection->WaitCursor(), crHourGlass);
    EXPECT_TRUE(connection->LoginPrompt());
    for (const char* name : {"AliasFileName", "AliasName", "Active", "LoginPrompt", "WaitCursor"})
        EXPECT_FALSE(saved.contains(QString::fromUtf8(name))) << name;

    connection->SetAliasFileName(QStringLiteral("other.ini"));
    // IsAFNS reports true once a different, explicit alias file name has been set.
    EXPECT_TRUE(connection->IsAFNS());
}

TEST_F(ClientCompTest, TheLogonParametersSaveAndLoadBackWithoutThePasswordInEveryPasswordMode)
{
    // The fixture has CRLF line ends, hence the \r in the pattern. Dropping its Active line keeps
    // reading from logging on.
    const QString fixture = FormFixture("client_params.dfm").remove(QRegularExpression(QStringLiteral("\\n *Active = True\\r")));
    // 3 password modes × with or without a stored password = 6 round trips, each traced by name.
    for (const char* mode : {"pmNotSaveZQ", "pmSaveZQ", "pmSaveEncryptedZQ"}) {
        for (const bool withPassword : {true, false}) {
            SCOPED_TRACE(std::string(mode) + (withPassword ? ", with a password" : ", without a password"));
            // The fixture is written with pmSaveZQ; that text is replaced by the mode under test.
            QString text = QString(fixture).replace(QStringLiteral("pmSaveZQ"), QString::fromUtf8(mode));
            if (!withPassword)
                text.remove(QRegularExpression(QStringLiteral("\\n *Params.PASSWD = 'demo'\\r")));
            TComponentPtr<TComponent> form = NewRoot();
            zq::platform::readComponentText(*form, text);
            const QString saved = zq::platform::writeComponentText(*form);
            // In every mode the saved text holds neither the PASSWD key nor the password's value
            // 'demo'.
            EXPECT_FALSE(saved.contains(QStringLiteral("PASSWD"))) << saved.toStdString();
            EXPECT_FALSE(saved.contains(QStringLiteral("'demo'"))) << saved.toStdString();

            TComponentPtr<TComponent> reloaded = NewRoot();
            zq::platform::readComponentText(*reloaded, saved);
            const TDruvClientAliasZQ* first = Find<TDruvClientCompConnectionZQ>(*form, "Conn1")->Params();
            const TDruvClientAliasZQ* again = Find<TDruvClientCompConnectionZQ>(*reloaded, "Conn1")->Params();
            EXPECT_EQ(again->PasswordMode(), first->PasswordMode());
            // Member-function pointers compare each logon field read back against the first read.
            for (auto get : {&TDruvClientAliasZQ::CLIENT, &TDruvClientAliasZQ::USER, &TDruvClientAliasZQ::LANG,
                             &TDruvClientAliasZQ::ASHOST, &TDruvClientAliasZQ::SYSNR})
                EXPECT_EQ((again->*get)(), (first->*get)());
            EXPECT_EQ(again->ASHOST(), QStringLiteral("pelkdemo"));
            EXPECT_EQ(again->TRACE(), stBriefZQ);
            EXPECT_EQ(again->USE_SAPGUI(), usgInvisibleZQ);
            EXPECT_FALSE(again->LCHECK());
            EXPECT_EQ(again->DataFormat()->IntType(), itBigEndian);
            // The password does not come back from the saved text. Everything else, including
            // TRACE, USE_SAPGUI, LCHECK and the integer format, survives.
            EXPECT_TRUE(again->PASSWD().isEmpty());
            EXPECT_EQ(zq::platform::writeComponentText(*reloaded), saved);
        }
    }
}

// The Prepared value that waits for its connection is not lost on saving: the text keeps "Prepared
// = True" although Prepared() reads false.
TEST_F(ClientCompTest, APreparedValueThatWaitsForItsConnectionIsSavedAsItWasRead)
{
    TComponentPtr<TComponent> form = NewRoot();
    zq::platform::readComponentText(*form, FormFixture("client_active.dfm").remove(QRegularExpression(QStringLiteral("\\n *Active = True"))));
    auto* function = Find<TDruvClientCompFunctionZQ>(*form, "Func1");
    ASSERT_NE(function, nullptr);
    ASSERT_FALSE(function->Prepared());
    const QString saved = zq::platform::writeComponentText(*form);
    EXPECT_TRUE(saved.contains(QStringLiteral("Prepared = True"))) << saved.toStdString();

    // Given up by an unprepare, the value is saved as False again.
    function->SetPrepared(false);
    EXPECT_FALSE(zq::platform::writeComponentText(*form).contains(QStringLiteral("Prepared")));
}

// Each case gives the text read, the cursor value expected and the text expected on saving.
// "CRSQLWAIT" shows that reading ignores case while saving uses the canonical spelling
// "crSQLWait". "crSize" reads as -22 and saves as "crSizeAll". "-19" saves as its name
// "crAppStart". "-11" equals crHourGlass, the default, so it is not saved. 5 and -5 have no name
// and are saved as numbers.
TEST_F(ClientCompTest, WaitCursorReadsAndWritesTheHostsCursorIdentifiers)
{
    struct TCase
    {
        const char* Read;
        TCursor Value;
        const char* Saved; // null: not saved (the default)
    };
    const TCase cases[] = {
        {"crHourGlass", crHourGlass, nullptr}, {"crSQLWait", -17, "crSQLWait"}, {"CRSQLWAIT", -17, "crSQLWait"},
        {"crDefault", 0, "crDefault"},         {"crNone", -1, "crNone"},       {"crHandPoint", -21, "crHandPoint"},
        {"crSize", -22, "crSizeAll"},          {"crSizeAll", -22, "crSizeAll"}, {"-19", -19, "crAppStart"},
        {"-11", crHourGlass, nullptr},         {"5", 5, "5"},                  {"-5", -5, "-5"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Read);
        TComponentPtr<TComponent> form = NewRoot();
        zq::platform::readComponentText(
            *form, QStringLiteral("object DataModule1: TComponent\r\n  object Conn1: TDruvClientCompConnectionZQ\r\n"
                                  "    WaitCursor = %1\r\n  end\r\nend\r\n")
                       .arg(QString::fromUtf8(c.Read)));
        auto* connection = Find<TDruvClientCompConnectionZQ>(*form, "Conn1");
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->WaitCursor(), c.Value);
        const QString saved = zq::platform::writeComponentText(*form);
        if (c.Saved)
            EXPECT_TRUE(saved.contains(QStringLiteral("WaitCursor = %1\r\n").arg(QString::fromUtf8(c.Saved)))) << saved.toStdString();
        else
            EXPECT_FALSE(saved.contains(QStringLiteral("WaitCursor"))) << saved.toStdString();
    }

    for (const char* wrong : {"crNoSuchCursor", "'crHourGlass'", "4294967296"}) {
        TComponentPtr<TComponent> form = NewRoot();
        const QString message = MessageOf<zq::EReadError>([&] {
            zq::platform::readComponentText(
                *form, QStringLiteral("object DataModule1: TComponent\r\n  object Conn1: TDruvClientCompConnectionZQ\r\n"
                                      "    WaitCursor = %1\r\n  end\r\nend\r\n")
                           .arg(QString::fromUtf8(wrong)));
        });
        EXPECT_EQ(message, QStringLiteral("Error reading Conn1.WaitCursor at line 3: Invalid property value")) << wrong;
    }
}

// ---- Activation ----------------------------------------------------------------------------------------

TEST_F(ClientCompTest, SettingActiveToItsCurrentValueDoesNothing)
{
    // Setting Active to the value it already has must neither notify nor log on again.
    TDruvClientCompConnectionZQ* connection = DemoComponent();
    TActiveListener listener;
    connection->RegisterActiveChangeHandler(&listener, &TActiveListener::Changed);

    // The connection starts inactive, so setting false is a no-op with no notification.
    connection->SetActive(false);
    EXPECT_TRUE(listener.Calls.empty());
    connection->SetActive(true);
    connection->SetActive(true);
    // Two SetActive(true) calls, one RfcOpenConnection.
    EXPECT_EQ(control.Calls(u"RfcOpenConnection"), 1u);
    ASSERT_EQ(listener.Calls.size(), 1u);
    EXPECT_EQ(listener.Calls[0], std::make_pair(static_cast<TObject*>(connection), true));

    connection->SetActive(false);
    ASSERT_EQ(listener.Calls.size(), 2u); // one notification, although the close also disconnects
    EXPECT_FALSE(listener.Calls[1].second);
    // The listener lives on the stack, so it is unregistered before the test ends.
    connection->UnregisterActiveChangeHandler(&listener, &TActiveListener::Changed);
}

// Collects the text of every error box shown through the hook installed below.
QStringList errorBoxes;
void RecordErrorBox(const QString& text)
{
    errorBoxes << text;
}

TEST_F(ClientCompTest, AtDesignTimeAFailingActivationShowsOneErrorBoxThenAbortsSilently)
{
    auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    connection->SetLoginPrompt(false);
    // Only the host is set and no logon data, so every activation here fails.
    connection->Params()->SetASHOST(QStringLiteral("pelkdemo")); // no logon data
    errorBoxes.clear();
    DruvSetErrorBoxHook(&RecordErrorBox);

    // Run time: the error passes.
    const QString message = MessageOf<EDruvExceptionZQ>([&] { connection->SetActive(true); });
    EXPECT_TRUE(errorBoxes.isEmpty());

    // At design time the same failure shows one box with the same text and then throws EAbort,
    // which carries no message of its own.
    root->SetDesigning(true);
    EXPECT_THROW(connection->SetActive(true), zq::EAbort);
    // The hook is removed before the asserts, so a failing assert cannot leave it installed for
    // later tests.
    DruvSetErrorBoxHook(nullptr);
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_FALSE(errorBoxes[0].isEmpty());
    EXPECT_EQ(errorBoxes[0], message) << "the box shows the activation error's text";
    EXPECT_FALSE(connection->GetActive());
}

TEST_F(ClientCompTest, EventsOfTheRfcConnectionCarryTheComponentAsSender)
{
    TDruvClientCompConnectionZQ* connection = DemoComponent();
    std::vector<std::pair<std::string, TObject*>> events;
    // record(name) makes a handler that appends the event's name and sender to events, which is
    // captured by reference.
    auto record = [&events](const char* name) { return [&events, name](TObject* sender) { events.emplace_back(name, sender); }; };
    connection->SetBeforeConnect(record("BeforeConnect"));
    connection->SetAfterConnect(record("AfterConnect"));
    connection->SetBeforeDisconnect(record("BeforeDisconnect"));
    connection->SetAfterDisconnect(record("AfterDisconnect"));
    connection->SetOnEnterBusy(record("EnterBusy"));
    connection->SetOnExitBusy(record("ExitBusy"));
    TObject* errorSender = nullptr;
    connection->SetOnError([&errorSender](TObject* sender, const std::exception&, TDruvErrorActionZQ&) { errorSender = sender; });

    connection->SetActive(true);
    TDruvClientCompFunctionZQ* function = Function(connection);
    function->Prepare();
    // The fault at the RfcInvoke entry point makes the call fail with an ABAP message, so OnError
    // fires as well as the busy events.
    TInjectedFault{TInjectedFault::EntryPoint, u"RfcInvoke", RFC_ABAP_MESSAGE, ABAP_RUNTIME_FAILURE}.Inject(control);
    EXPECT_THROW(function->ExecFunction(), EDruvNativeExceptionZQ);
    connection->SetActive(false);

    EXPECT_EQ(errorSender, connection);
    std::vector<std::string> names;
    // Every recorded event must carry the component as its sender. Repeated consecutive names are
    // collapsed, so only which events occurred is checked, not how often.
    for (const auto& [name, sender] : events) {
        EXPECT_EQ(sender, connection) << name;
        if (names.empty() || names.back() != name)
            names.push_back(name);
    }
    for (const char* name : {"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect", "EnterBusy", "ExitBusy"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

/// A component that calls a function module when it is freed (to record a log-off, say).
class TCallWhenFreed final : public TComponent
{
public:
    // Runs a call through the given function when it is freed: BeforeDestruction calls
    // ExecFunction(true) after the base's own step.
    TCallWhenFreed(TComponent* owner, TDruvClientFunctionZQ* function) : TComponent(owner), FFunction(function) {}

    void BeforeDestruction() override
    {
        TComponent::BeforeDestruction();
        FFunction->ExecFunction(true);
    }

private:
    TDruvClientFunctionZQ* FFunction;
};

TEST_F(ClientCompTest, BusyAndIdleNotificationsAreIgnoredWhileTheComponentIsFreed)
{
    // A form frees its components from the last to the first, all of them marked as being freed
    // first: a component freed before the connection component may still call through it.
    TComponentPtr<TComponent> form = NewRoot();
    auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(form.get());
    connection->SetLoginPrompt(false);
    SetDemoLogon(*connection->Params());
    connection->SetActive(true);
    auto* function = CreateComponent<TDruvClientCompFunctionZQ>(form.get());
    function->SetObjName(QStringLiteral("STFC_CONNECTION"));
    function->SetConnection(connection);
    // This makes one call produce EnterBusy, ExitBusy and Idle, as the first check below expects.
    function->SetAsync(true); // an asynchronous call reports idle
    std::map<std::string, int> events;
    auto count = [&events](const char* name) { return [&events, name](TObject*) { ++events[name]; }; };
    connection->SetOnEnterBusy(count("EnterBusy"));
    connection->SetOnExitBusy(count("ExitBusy"));
    connection->SetOnIdle(count("Idle"));
    // Busy handlers are registered on the class, not on a connection, so this one sees every
    // connection's busy periods until it is unregistered at 808.
    const TDruvClientCompConnectionBusyHandlerRefZQ busyHandler = std::make_shared<TLoggingBusyHandler<'H'>>();
    TDruvClientCompConnectionZQ::RegisterBusyHandler(busyHandler);
    busyLog.clear();

    // One call with a live form: each event fires once, and the handler logs one begin and one
    // end.
    function->ExecFunction();
    EXPECT_EQ(events, (std::map<std::string, int>{{"EnterBusy", 1}, {"ExitBusy", 1}, {"Idle", 1}}));
    EXPECT_EQ(busyLog, (std::vector<std::string>{"H:begin", "H:end"}));

    // Created last on the form, so it is freed first, while the connection still exists but is
    // already marked as being freed.
    CreateComponent<TCallWhenFreed>(form.get(), function->RFCFunction());
    events.clear();
    busyLog.clear();
    const std::uint64_t callsBefore = control.Calls(u"RfcInvoke");
    form.reset();
    TDruvClientCompConnectionZQ::UnregisterBusyHandler(busyHandler);
    // The call made during the free reached RfcInvoke, but it produced no events and no
    // busy-handler entries.
    EXPECT_EQ(control.Calls(u"RfcInvoke"), callsBefore + 1) << "the call during the free was made";
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(busyLog.empty());
}

// Ten cases: five handlers × freeing either the form or the handler's own component. The free must
// wait until the running call has returned.
TEST_F(ClientCompTest, AHandlerOfARunningCallMayFreeItsComponentOrItsForm)
{
    enum TVictim { Form, Component };
    struct TCase
    {
        const char* Handler;
        TVictim Victim;
    };
    // The deferred free is posted to the event loop, as a host form's Release.
    int argc = 1;
    char name[] = "test_comp_client";
    char* argv[] = {name, nullptr};
    // A core application gives the posted events a queue; sendPostedEvents at 880 runs the
    // deferred frees.
    QCoreApplication application(argc, argv);
    const TCase cases[] = {
        {"OnEnterBusy", Form},     {"OnEnterBusy", Component},     {"OnExitBusy", Form},
        {"OnExitBusy", Component}, {"BeforeCall", Form},           {"BeforeCall", Component},
        {"AfterCall", Form},       {"AfterCall", Component},       {"AfterDisconnect", Form},
        {"AfterDisconnect", Component},
    };
    for (const TCase& c : cases) {
        const std::string handler = c.Handler;
        SCOPED_TRACE(handler + (c.Victim == Form ? " frees the form" : " frees its component"));
        TComponentPtr<TComponent> form = NewRoot();
        auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(form.get());
        connection->SetLoginPrompt(false);
        SetDemoLogon(*connection->Params());
        connection->SetActive(true);
        auto* function = CreateComponent<TDruvClientCompFunctionZQ>(form.get());
        function->SetObjName(QStringLiteral("STFC_CONNECTION"));
        function->SetConnection(connection);
        function->Prepare();

        // OnEnterBusy, OnExitBusy and AfterDisconnect belong to the connection; BeforeCall and
        // AfterCall belong to the function. component is whichever owns the handler under test.
        const bool onConnection = handler == "OnEnterBusy" || handler == "OnExitBusy" || handler == "AfterDisconnect";
        TComponent* const component = onConnection ? static_cast<TComponent*>(connection) : function;
        // QPointer becomes null once its object is deleted, so these show what the deferred free
        // has removed.
        const QPointer<TComponent> formAlive(form.get());
        const QPointer<TComponent> componentAlive(component);
        int freed = 0;
        // The handler frees the form or the component in the middle of the call.
        auto free = [&](TObject*) {
            ++freed;
            if (c.Victim == Form)
                form.reset();
            else
                component->Free();
        };
        if (handler == "OnEnterBusy")
            connection->SetOnEnterBusy(free);
        else if (handler == "OnExitBusy")
            connection->SetOnExitBusy(free);
        else if (handler == "AfterDisconnect")
            connection->SetAfterDisconnect(free);
        else if (handler == "BeforeCall")
            function->SetBeforeCall(free);
        else
            function->SetAfterCall(free);

        // AfterDisconnect only fires if the connection is lost, so a communication failure is
        // injected into the call. The forced disconnect, and with it the handler, then runs inside
        // ExecFunction.
        if (handler == "AfterDisconnect") {
            // The connection is lost during the call: the forced disconnect runs inside it.
            TInjectedFault{TInjectedFault::EntryPoint, u"RfcInvoke", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE}.Inject(control);
            EXPECT_THROW(function->ExecFunction(), EDruvNativeExceptionZQ);
        } else {
            function->ExecFunction();
        }
        // The handler ran once.
        EXPECT_EQ(freed, 1);
        // After the call returns, the component must still exist, because its free was only marked
        // as deferred.
        ASSERT_FALSE(componentAlive.isNull()) << "freed while its call still ran";
        EXPECT_TRUE(component->FreeDeferred() || formAlive->FreeDeferred());

        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(componentAlive.isNull());
        // Posted events perform the free: the component is always gone, and the form is gone only
        // when it was the victim.
        EXPECT_EQ(formAlive.isNull(), c.Victim == Form);
        if (c.Victim == Component && !formAlive.isNull()) {
            // The form held the connection and the function; freeing one leaves one.
            EXPECT_EQ(formAlive->ComponentCount(), 1);
        }
    }
}

// A prepare handler of the function component frees the connection component it works on: the
// prepare or unprepare ends on a whole connection, which goes at the event loop and leaves the
// function unprepared.
TEST_F(ClientCompTest, APrepareHandlerOfTheFunctionMayFreeItsConnection)
{
    int argc = 1;
    char name[] = "test_comp_client";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // Each case names a prepare or unprepare handler and says whether the step is a prepare.
    for (const TPrepareEventCase& c : PrepareEventCases()) {
        SCOPED_TRACE(c.Handler);
        // An empty name, so each iteration's new connection does not clash with the previous one
        // still owned by the root.
        TDruvClientCompConnectionZQ* connection = DemoComponent("");
        connection->SetActive(true);
        TDruvClientCompFunctionZQ* function = Function(connection);
        // The function starts in the opposite state, so the step under test really runs its
        // handler.
        function->SetPrepared(!c.Prepare);
        ExpectPrepareHandlerFreeingTheConnectionWaits(c, *function, connection);
    }
}

// ---- Transactions and alias lists --------------------------------------------------------------------

TEST_F(ClientCompTest, ATransactionErrorWithCode15TellsTheComponentsFirst)
{
    TDruvClientCompConnectionZQ* connection = DemoComponent();
    connection->SetActive(true);
    TActiveListener listener;
    connection->RegisterActiveChangeHandler(&listener, &TActiveListener::Changed);

    // The submit fails with RFC_EXTERNAL_FAILURE (code 15). The components hear of it first: one
    // notification with Active false.
    connection->BeginTransaction();
    control.FailNextCall(u"RfcSubmitTransaction", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, u"K", u"M");
    EXPECT_EQ(NativeErrorOf([&] { connection->EndTransaction(); }).Code, RFC_EXTERNAL_FAILURE);
    ASSERT_EQ(listener.Calls.size(), 1u);
    EXPECT_FALSE(listener.Calls[0].second);

    // The confirm fails with an ABAP message; no further notification arrives, and the error still
    // reaches the caller.
    connection->BeginTransaction();
    control.FailNextCall(u"RfcConfirmTransaction", RFC_ABAP_MESSAGE, ABAP_APPLICATION_FAILURE, u"K", u"M");
    EXPECT_THROW(connection->CancelTransaction(), EDruvNativeExceptionZQ);
    EXPECT_EQ(listener.Calls.size(), 1u); // another code passes unchanged
    connection->UnregisterActiveChangeHandler(&listener, &TActiveListener::Changed);
}

// A call failure after which the RFC library had closed the connection (an ABAP message, code 15
// from the stand-in) left the component active on the dead handle: every later call failed with
// RFC_INVALID_HANDLE until Active was toggled.
TEST_F(ClientCompTest, ACallFailureThatClosedTheRfcConnectionLeavesTheComponentInactiveAndReopenable)
{
    // name traces the case; code and group are the injected failure; disconnects tells whether the
    // connection must end up closed.
    struct TCase
    {
        const char* name;
        RFC_RC code;
        RFC_ERROR_GROUP group;
        bool disconnects;
    };
    // An ABAP message and an external failure close the connection; an ABAP exception leaves it
    // open.
    const TCase cases[] = {
        {"ABAP message", RFC_ABAP_MESSAGE, ABAP_APPLICATION_FAILURE, true},
        {"external failure", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, true},
        {"ABAP exception", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, false},
    };
    TDruvClientCompConnectionZQ* connection = DemoComponent();
    int afterDisconnect = 0;
    connection->SetAfterDisconnect([&afterDisconnect](TObject*) { ++afterDisconnect; });
    TDruvClientCompFunctionZQ* function = Function(connection);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-activating is a no-op when the previous case left the connection active, as the ABAP
        // exception case does.
        connection->SetActive(true);
        function->SetPrepared(true);
        TActiveListener listener;
        connection->RegisterActiveChangeHandler(&listener, &TActiveListener::Changed);
        afterDisconnect = 0;
        // The fault is tied to the function module STFC_CONNECTION, not to an RFC entry point.
        TInjectedFault{TInjectedFault::FunctionModule, u"STFC_CONNECTION", c.code, c.group}.Inject(control);

        EXPECT_EQ(NativeErrorOf([&] { function->ExecFunction(); }).Code, c.code);
        EXPECT_EQ(connection->GetActive(), !c.disconnects);
        EXPECT_EQ(afterDisconnect, c.disconnects ? 1 : 0);
        // The components hear of the lost connection once (code 15 tells them even when it stays).
        const bool told = c.disconnects || c.code == RFC_EXTERNAL_FAILURE;
        ASSERT_EQ(listener.Calls.size(), told ? 1u : 0u);
        if (told) {
            EXPECT_FALSE(listener.Calls[0].second);
        }
        // A told function is unprepared; one not told stays prepared.
        EXPECT_EQ(function->Prepared(), !told);
        connection->UnregisterActiveChangeHandler(&listener, &TActiveListener::Changed);

        // Activating again gives a working connection, and a call succeeds without toggling Active
        // by hand.
        connection->SetActive(true);
        EXPECT_TRUE(connection->GetActive());
        EXPECT_TRUE(function->ExecFunction());
    }
}

// An empty alias file name falls back to the configured default; an explicit name is used as
// given.
TEST_F(ClientCompTest, GetAliasListReadsTheComponentsFileOrTheConfiguredDefault)
{
    auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    connection->SetAliasFileName(QString());
    std::unique_ptr<TDruvClientCustomAliasListZQ> list = connection->GetAliasList();
    EXPECT_EQ(list->FileName(), TDruvEnvironmentZQ::ReadCfgFileName());
    connection->SetAliasFileName(QStringLiteral("mine.ini"));
    EXPECT_EQ(connection->GetAliasList()->FileName(), QStringLiteral("mine.ini"));
}

// ---- Busy and login handler components ----------------------------------------------------------------

template <char Tag>
class TLoggingBusy : public TDruvClientCompConnectionBusyZQ
{
public:
    using TDruvClientCompConnectionBusyZQ::TDruvClientCompConnectionBusyZQ;

protected:
    // The base class's reference counting registers this handler for the class while any instance
    // lives.
    TDruvClientCompConnectionBusyHandlerRefZQ CreateBusyHandler() override
    {
        return std::make_shared<TLoggingBusyHandler<Tag>>();
    }
};
using TBusyA = TLoggingBusy<'A'>;
using TBusyB = TLoggingBusy<'B'>;

// Handlers are per class and counted per typeid. Two A instances give a count of 2 but one
// registered handler, so each busy period logs "A:begin" once.
TEST_F(ClientCompTest, BusyHandlersRunInRegistrationOrderOncePerBusyPeriodAndLiveAsLongAsTheirClass)
{
    TDruvClientCompConnectionZQ* connection = DemoComponent();
    connection->SetActive(true);
    TDruvClientCompFunctionZQ* function = Function(connection);
    function->Prepare();
    auto execOnce = [&] {
        busyLog.clear();
        function->ExecFunction();
        return busyLog;
    };

    TComponentPtr<TBusyA> a1(CreateComponent<TBusyA>(nullptr));
    TComponentPtr<TBusyA> a2(CreateComponent<TBusyA>(nullptr));
    TComponentPtr<TBusyB> b1(CreateComponent<TBusyB>(nullptr));
    EXPECT_EQ(TDruvClientCompRefCountHandlerZQ::RefCount(typeid(TBusyA)), 2);
    EXPECT_EQ(TDruvClientCompRefCountHandlerZQ::RefCount(typeid(TBusyB)), 1);
    // Begins run in registration order, A before B, and then ends run in the same order.
    EXPECT_EQ(execOnce(), (std::vector<std::string>{"A:begin", "B:begin", "A:end", "B:end"}));

    a1.reset(); // another A lives: A stays registered
    EXPECT_EQ(execOnce(), (std::vector<std::string>{"A:begin", "B:begin", "A:end", "B:end"}));

    b1.reset(); // the last B unregisters B's handler, not A's
    EXPECT_EQ(TDruvClientCompRefCountHandlerZQ::RefCount(typeid(TBusyB)), 0);
    EXPECT_EQ(execOnce(), (std::vector<std::string>{"A:begin", "A:end"}));

    a2.reset();
    EXPECT_EQ(TDruvClientCompRefCountHandlerZQ::RefCount(typeid(TBusyA)), 0);
    EXPECT_TRUE(execOnce().empty());

    // Registering one handler twice still logs once per busy period, and a single unregister
    // removes it.
    const TDruvClientCompConnectionBusyHandlerRefZQ twice = std::make_shared<TLoggingBusyHandler<'X'>>();
    TDruvClientCompConnectionZQ::RegisterBusyHandler(twice);
    TDruvClientCompConnectionZQ::RegisterBusyHandler(twice);
    EXPECT_EQ(execOnce(), (std::vector<std::string>{"X:begin", "X:end"}));
    TDruvClientCompConnectionZQ::UnregisterBusyHandler(twice);
    EXPECT_TRUE(execOnce().empty());
}

// Records each cursor the busy handler would set instead of changing the host's cursor.
class TCursorHandler final : public TDruvClientCompConnectionBusyZQ::TBusyHandler
{
public:
    std::vector<TCursor> Cursors;

protected:
    void SetBusyCursor(TCursor cursor) override { Cursors.push_back(cursor); }
};

// Three busy periods overlap, and plain's wait cursor is crDefault. After three begins and the
// first end, the cursor has been set twice, both times crHourGlass. Ending the other two adds only
// one call, crDefault, once the last busy connection ends.
TEST_F(ClientCompTest, TheBusyCursorStaysUntilTheLastBusyConnectionEnds)
{
    auto* first = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    auto* second = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    auto* plain = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    plain->SetWaitCursor(crDefault);
    TCursorHandler handler;

    handler.BeginBusy(first);
    handler.BeginBusy(second);
    handler.BeginBusy(plain);
    handler.EndBusy(first);
    EXPECT_EQ(handler.Cursors, (std::vector<TCursor>{crHourGlass, crHourGlass}));
    handler.EndBusy(plain);
    handler.EndBusy(second);
    EXPECT_EQ(handler.Cursors, (std::vector<TCursor>{crHourGlass, crHourGlass, crDefault}));
}

// Each provider asked appends its Tag, so the order of asking can be read from it.
std::vector<std::string> loginLog;

// Tag names the provider in loginLog. Supplies decides whether it fills in DEMO/demo and reports
// success; otherwise it declines and returns false.
template <char Tag, bool Supplies>
class TLoggingLogin : public TDruvClientCompLoginZQ
{
public:
    using TDruvClientCompLoginZQ::TDruvClientCompLoginZQ;

protected:
    class TProvider final : public TLoginProvider
    {
    public:
        // Only the user and the password are filled; the other two fields are left untouched.
        bool GetLoginData(QString&, QString& user, QString& password, QString&) override
        {
            loginLog.push_back(std::string(1, Tag));
            if (Supplies) {
                user = QStringLiteral("DEMO");
                password = QStringLiteral("demo");
            }
            return Supplies;
        }
    };
    // The provider is made per class and registered while any instance of that class lives.
    TDruvClientLoginProviderRefZQ CreateLoginProvider() override { return std::make_shared<TProvider>(); }
};
using TLoginDecline = TLoggingLogin<'D', false>;
using TLoginSupply = TLoggingLogin<'S', true>;

// logon tries an activation with no user or password. LoginPrompt is on by default, as the test at
// 580 shows, so the registered providers are asked. A failure is swallowed; the function returns
// whether the activation worked and then logs off.
TEST_F(ClientCompTest, LoginProvidersArePerClassAndLeaveWithTheirLastInstance)
{
    auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    SetDemoLogon(*connection->Params());
    connection->Params()->SetUSER(QString());
    connection->Params()->SetPASSWD(QString());
    auto logon = [&] {
        loginLog.clear();
        try {
            connection->SetActive(true);
        } catch (const std::exception&) {
            // every provider declined
        }
        const bool active = connection->GetActive();
        connection->SetActive(false);
        return active;
    };

    TComponentPtr<TLoginDecline> decline(CreateComponent<TLoginDecline>(nullptr));
    TComponentPtr<TLoginSupply> supply1(CreateComponent<TLoginSupply>(nullptr));
    TComponentPtr<TLoginSupply> supply2(CreateComponent<TLoginSupply>(nullptr));
    // Two supplier instances share one provider, so each logon logs "S" only once.
    EXPECT_EQ(TDruvClientCompRefCountHandlerZQ::RefCount(typeid(TLoginSupply)), 2);
    EXPECT_TRUE(logon());
    // The decliner is asked first and the supplier second; the logon succeeds with the supplier's
    // data.
    EXPECT_EQ(loginLog, (std::vector<std::string>{"D", "S"}));

    decline.reset(); // the decliner's provider leaves, the supplier's stays
    EXPECT_TRUE(logon());
    EXPECT_EQ(loginLog, (std::vector<std::string>{"S"}));

    // supply2 still keeps the supplier's provider registered.
    supply1.reset();
    EXPECT_TRUE(logon());
    supply2.reset();
    // With no provider left, nobody is asked and the logon fails.
    EXPECT_FALSE(logon());
    EXPECT_TRUE(loginLog.empty());
}

TEST_F(ClientCompTest, ActivationPassesTheComponentsLoginPromptToTheConnection)
{
    auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    SetDemoLogon(*connection->Params());
    connection->Params()->SetPASSWD(QString());
    TComponentPtr<TLoginSupply> supply(CreateComponent<TLoginSupply>(nullptr));
    loginLog.clear();

    // With LoginPrompt off, a missing password is not asked for, so the activation fails.
    connection->SetLoginPrompt(false); // stored parameters only: the provider is not asked
    EXPECT_THROW(connection->SetActive(true), std::exception);
    EXPECT_TRUE(loginLog.empty());
    EXPECT_FALSE(connection->GetActive());

    connection->SetLoginPrompt(true);
    // With LoginPrompt on, the supplier is asked once and the logon succeeds.
    connection->SetActive(true);
    EXPECT_EQ(loginLog, std::vector<std::string>{"S"});
    EXPECT_TRUE(connection->GetActive());
}

TEST_F(ClientCompTest, ASavedActiveFormOpensAgainWithTheLoginComponentSupplyingThePassword)
{
    // The login component exists before the form is read, so its provider is registered when
    // loading applies Active = True.
    TComponentPtr<TLoginSupply> login(CreateComponent<TLoginSupply>(nullptr));
    TComponentPtr<TComponent> form = NewRoot();
    zq::platform::readComponentText(*form, FormFixture("client_params.dfm"));
    ASSERT_TRUE(Find<TDruvClientCompConnectionZQ>(*form, "Conn1")->GetActive());
    const QString saved = zq::platform::writeComponentText(*form);
    // Active = True is saved, but the password is not (see the password-mode test), so reloading
    // needs the provider.
    EXPECT_TRUE(saved.contains(QStringLiteral("Active = True"))) << saved.toStdString();

    TComponentPtr<TComponent> reloaded = NewRoot();
    zq::platform::readComponentText(*reloaded, saved);
    auto* connection = Find<TDruvClientCompConnectionZQ>(*reloaded, "Conn1");
    EXPECT_TRUE(connection->GetActive());
    // The reloaded connection logged on with the saved host, the password having come from the
    // login component.
    EXPECT_EQ(connection->RfcConnection()->ResultAlias()->ASHOST(), QStringLiteral("pelkdemo"));
}

} // namespace
