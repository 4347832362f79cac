// Client functions against the stand-in: values of every direction and tables on the demo system
// and on a registered program, layouts, the call lock across threads, the error actions and the
// forced disconnect.
#include "ClientConnectionSupport.h"

#include <chrono>
#include <future>
#include <optional>

using namespace pelk::test::client;

namespace {

// Each test runs against the fixture's open connection and reads call and run counts through its
// control member; the helper below makes functions bound to that connection or to a second client.
class ClientFunctionTest : public ConnectedClientTest
{
protected:
    /// A function of the demo connection, prepared.
    std::unique_ptr<TDruvClientFunctionZQ> Function(const QString& name, TDruvClientConnectionZQ* owner = nullptr)
    {
        // No parameter is declared before Prepare, so the layout is read from the connection and
        // is dynamic, as the layout test checks with dsCheckedDynamicZQ.
        auto function = std::make_unique<TDruvClientFunctionZQ>();
        function->SetName(name);
        // A null owner falls back to the fixture's connection; the registered-program and GUI
        // tests pass their own client instead.
        function->SetConnection(owner ? owner : connection.get());
        function->Prepare();
        return function;
    }

};

/// Counts the notify events it is registered for.
struct TEventCounter
{
    // Counts once per raise of each event it was added to; it must outlive that registration, so
    // each test removes it or keeps it in scope.
    int Count = 0;
    void Handle(TObject*) { ++Count; }
};

/// An error handler that records its calls and leaves its action.
struct TErrorHandler
{
    // Empty leaves the action the library passed in untouched, which is how a handler that only
    // looks but does not decide is modelled.
    std::optional<TDruvErrorActionZQ> Action;
    int Calls = 0;
    void Handle(TObject*, const std::exception&, TDruvErrorActionZQ& action)
    {
        ++Calls;
        if (Action)
            action = *Action;
    }
};

// Walks the table from First until Eof, so it leaves the cursor past the last row; values are
// trimmed so padded character fields compare equal to their short texts.
QStringList Column(TDruvTableZQ* table, const QString& field)
{
    QStringList values;
    for (table->First(); !table->GetEof(); table->Next())
        values << table->FieldByName(field)->AsString().trimmed();
    return values;
}

// Parameters added this way before the first Prepare give the function a static layout that
// Prepare checks but does not replace.
TDruvParameterZQ* Declare(TDruvParameterCollectionZQ* collection, const QString& name, TDruvDataTypeZQ type)
{
    TDruvParameterZQ* parameter = collection->Add();
    parameter->SetName(name);
    parameter->SetDataType(type);
    return parameter;
}

// Post commits the appended row so the call sends it; the table must already be active, which each
// caller ensures with SetActive(true).
void AppendRow(TDruvTableZQ* table, const QString& field, const QString& value)
{
    table->Append();
    table->FieldByName(field)->SetAsString(value);
    table->Post();
}

/// Raises its text from the notify events it is registered for.
struct TRaiser
{
    // Thrown from inside an event, so the message "handler failed" is what a test sees when the
    // handler's error is the one that reaches the caller.
    QString Text;
    void Raise(TObject*) { throw EDruvExceptionZQ(Text); }
};

} // namespace

// ---- Values ---------------------------------------------------------------------------------------

TEST_F(ClientFunctionTest, ImportValuesComeBackAsExportsThroughADeclaredLayout)
{
    // The module also has INT8 parameters, which the library does not support: the application
    // declares the parameters it uses before the first prepare, and that layout is kept.
    TDruvClientFunctionZQ echo;
    // The name is given in lower case; the check below expects it back in upper case.
    echo.SetName(QStringLiteral("z_pelk_echo_types"));
    // The same six parameters are declared twice, IV_ ones as imports and EV_ ones as exports, so
    // each value sent can be compared with its echo.
    for (const auto& [prefix, collection] :
         {std::pair{QStringLiteral("IV_"), echo.InParameters()}, std::pair{QStringLiteral("EV_"), echo.OutParameters()}}) {
        // Ten characters hold "Hello" with five blanks of padding, which is why the echoed value
        // is trimmed before comparing.
        Declare(collection, prefix + QStringLiteral("CHAR"), dtCharZQ)->SetCharacterSize(10);
        Declare(collection, prefix + QStringLiteral("INT"), dtIntZQ);
        TDruvParameterZQ* packed = Declare(collection, prefix + QStringLiteral("PACKED"), dtBCDZQ);
        packed->SetDataSize(8);
        // Two decimals match the two places of -123.45, which comes back unchanged as the same
        // string.
        packed->SetDecimals(2);
        Declare(collection, prefix + QStringLiteral("DATE"), dtDateZQ);
        Declare(collection, prefix + QStringLiteral("STRING"), dtStringZQ);
        Declare(collection, prefix + QStringLiteral("XSTRING"), dtXStringZQ);
    }
    echo.SetConnection(connection.get());
    echo.Prepare(); // values live in the function container, which Prepare makes
    EXPECT_EQ(echo.Name(), QStringLiteral("Z_PELK_ECHO_TYPES"));
    // Static because the parameters were declared before Prepare; a dynamic layout would hold
    // every module parameter.
    EXPECT_EQ(echo.DefinitionState(), dsCheckedStaticZQ);
    echo.InParameterByName(QStringLiteral("IV_CHAR"))->SetAsString(QStringLiteral("Hello"));
    echo.InParameterByName(QStringLiteral("IV_INT"))->SetAsInteger(-42);
    echo.InParameterByName(QStringLiteral("IV_PACKED"))->SetAsString(QStringLiteral("-123.45"));
    echo.InParameterByName(QStringLiteral("IV_STRING"))->SetAsString(QStringLiteral("a longer text, kept whole"));
    echo.InParameterByName(QStringLiteral("IV_DATE"))->SetAsString(QStringLiteral("20240229"));
    // Three raw bytes, the first zero, so the check below also shows a byte string is not cut at a
    // zero byte.
    echo.InParameterByName(QStringLiteral("IV_XSTRING"))->SetAsBytes(QByteArray::fromHex("00FF10"));
    TEventCounter before;
    TEventCounter after;
    // Each handler runs once per call, so both counts are 1 after the single call.
    echo.BeforeCallEvent().Add(&before, &TEventCounter::Handle);
    echo.AfterCallEvent().Add(&after, &TEventCounter::Handle);

    // True means the call may wait for the connection's call lock; the result is true on success.
    EXPECT_TRUE(echo.ExecFunction(true));
    // Still six after the call: preparing against the module did not add its unsupported
    // parameters to the declared layout.
    EXPECT_EQ(echo.InParameters()->Count(), 6);
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("EV_CHAR"))->AsString().trimmed(), QStringLiteral("Hello"));
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("EV_INT"))->AsInteger(), -42);
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("EV_PACKED"))->AsString(), QStringLiteral("-123.45"));
    // Looked up in lower case, which finds EV_STRING, so lookups by name ignore case.
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("ev_string"))->AsString(), QStringLiteral("a longer text, kept whole"));
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("EV_DATE"))->AsString(), QStringLiteral("20240229"));
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("EV_XSTRING"))->AsBytes(), QByteArray::fromHex("00FF10"));
    EXPECT_EQ(before.Count, 1);
    EXPECT_EQ(after.Count, 1);
    EXPECT_FALSE(echo.Busy());
    EXPECT_FALSE(connection->Busy());
    // FindOutParameter answers null for an unknown name, whereas the ByName lookups raise with the
    // message checked below.
    EXPECT_EQ(echo.FindOutParameter(QStringLiteral("NOPE")), nullptr);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)echo.InParameterByName(QStringLiteral("NOPE")); }),
              QStringLiteral("Item with name 'NOPE' was not found."));
}

TEST_F(ClientFunctionTest, AnImportValueSetBeforeTheFirstPrepareWasLostFromTheCall)
{
    // A declared layout keeps a value set before any function container exists in its adapter's
    // cache; the container the implicit prepare makes must receive it before the call.
    TDruvClientFunctionZQ echo;
    echo.SetName(QStringLiteral("STFC_CONNECTION"));
    Declare(echo.InParameters(), QStringLiteral("REQUTEXT"), dtCharZQ)->SetCharacterSize(255);
    Declare(echo.OutParameters(), QStringLiteral("ECHOTEXT"), dtCharZQ)->SetCharacterSize(255);
    echo.SetConnection(connection.get());
    echo.InParameterByName(QStringLiteral("REQUTEXT"))->SetAsString(QStringLiteral("set before prepare"));
    // A null handle shows no container exists yet, so the value sits only in the adapter's cache
    // at this point.
    ASSERT_EQ(echo.FunctionHandle(), nullptr);

    // ExecFunction prepares on its own here, making the container that must take over the cached
    // value.
    ASSERT_TRUE(echo.ExecFunction(true));
    EXPECT_EQ(echo.DefinitionState(), dsCheckedStaticZQ);
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("ECHOTEXT"))->AsString().trimmed(),
              QStringLiteral("set before prepare"));

    // The same after an unprepare: the next container gets the value set in between.
    echo.Unprepare();
    echo.InParameterByName(QStringLiteral("REQUTEXT"))->SetAsString(QStringLiteral("set while unprepared"));
    ASSERT_TRUE(echo.ExecFunction(true));
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("ECHOTEXT"))->AsString().trimmed(),
              QStringLiteral("set while unprepared"));

    // A value that already reached the container stays there for the next call.
    ASSERT_TRUE(echo.ExecFunction(true));
    EXPECT_EQ(echo.OutParameterByName(QStringLiteral("ECHOTEXT"))->AsString().trimmed(),
              QStringLiteral("set while unprepared"));
}

TEST_F(ClientFunctionTest, ChangingValuesAreSentAndReadBackOnEveryCall)
{
    auto changing = Function(QStringLiteral("Z_PELK_CHANGING"));
    changing->InParameterByName(QStringLiteral("IV_STEP"))->SetAsInteger(5);
    changing->InParameterByName(QStringLiteral("IV_AMOUNT1"))->SetAsString(QStringLiteral("1.25"));
    changing->InParameterByName(QStringLiteral("IV_AMOUNT2"))->SetAsString(QStringLiteral("2.50"));
    // The same parameter object is read after each call, so it must receive the changed value in
    // place.
    TDruvParameterZQ* counter = changing->VarParameters()->ItemByName(QStringLiteral("CV_COUNTER"));
    counter->SetAsInteger(10);
    changing->VarParameters()->ItemByName(QStringLiteral("CV_TEXT"))->SetAsString(QStringLiteral("as it came"));

    ASSERT_TRUE(changing->ExecFunction(true));
    // The step of 5 is added to the counter: 10 + 5 gives 15 here and 15 + 5 gives 20 after the
    // second call.
    EXPECT_EQ(counter->AsInteger(), 15);
    EXPECT_EQ(changing->VarParameters()->ItemByName(QStringLiteral("CV_TEXT"))->AsString(), QStringLiteral("as it came"));
    // The two amounts are summed: 1.25 + 2.50 gives 3.75, kept at two decimals.
    EXPECT_EQ(changing->OutParameterByName(QStringLiteral("EV_TOTAL"))->AsString(), QStringLiteral("3.75"));

    ASSERT_TRUE(changing->ExecFunction(true));
    EXPECT_EQ(counter->AsInteger(), 20);
}

TEST_F(ClientFunctionTest, StructuresAndTablesTravelBothWays)
{
    auto stfc = Function(QStringLiteral("STFC_STRUCTURE"));
    TDruvFieldCollectionZQ* in = stfc->InParameterByName(QStringLiteral("IMPORTSTRUCT"))->AsStruct()->Fields();
    in->ItemByName(QStringLiteral("RFCINT4"))->SetAsInteger(41);
    in->ItemByName(QStringLiteral("RFCCHAR4"))->SetAsString(QStringLiteral("ABCD"));
    in->ItemByName(QStringLiteral("RFCDATA1"))->SetAsString(QStringLiteral("sent"));
    TDruvTableZQ* table = stfc->TableByName(QStringLiteral("RFCTABLE"));
    // The table must be active before rows can be appended to be sent.
    table->SetActive(true);
    AppendRow(table, QStringLiteral("RFCDATA1"), QStringLiteral("before"));

    ASSERT_TRUE(stfc->ExecFunction(true));
    TDruvFieldCollectionZQ* echo = stfc->OutParameterByName(QStringLiteral("ECHOSTRUCT"))->AsStruct()->Fields();
    EXPECT_EQ(echo->ItemByName(QStringLiteral("RFCINT4"))->AsInteger(), 41);
    EXPECT_EQ(echo->ItemByName(QStringLiteral("RFCCHAR4"))->AsString(), QStringLiteral("ABCD"));
    // The module keeps the sent row and appends one, giving two rows, the second carrying the
    // RFCDATA1 value "sent" from the import structure.
    EXPECT_EQ(table->GetRecordCount(), 2);
    EXPECT_EQ(Column(table, QStringLiteral("RFCDATA1")), (QStringList{QStringLiteral("before"), QStringLiteral("sent")}));
    // Column left the cursor past the end, so Last moves back onto the appended row.
    table->Last();
    // The appended row holds the import RFCINT4 plus one: 41 + 1 gives 42.
    EXPECT_EQ(table->FieldByName(QStringLiteral("RFCINT4"))->AsInteger(), 42);
}

// Reading an export structure after a call rebuilt its fields, so a field the application kept
// from the previous call was freed.
TEST_F(ClientFunctionTest, StructureFieldsStayTheSameObjectsAcrossCalls)
{
    auto stfc = Function(QStringLiteral("STFC_STRUCTURE"));
    TDruvFieldZQ* sent = stfc->InParameterByName(QStringLiteral("IMPORTSTRUCT"))->AsStruct()->Fields()->ItemByName(
        QStringLiteral("RFCINT4"));
    // This field pointer is reused for every later call, so it must also stay valid.
    sent->SetAsInteger(1);
    ASSERT_TRUE(stfc->ExecFunction(true));
    TDruvParameterZQ* echo = stfc->OutParameterByName(QStringLiteral("ECHOSTRUCT"));
    TDruvFieldCollectionZQ* fields = echo->AsStruct()->Fields();
    TDruvFieldZQ* kept = fields->ItemByName(QStringLiteral("RFCINT4"));
    EXPECT_EQ(kept->AsInteger(), 1);
    // Goes when the field goes (an address alone could be reused by a new field).
    const std::weak_ptr<IDruvValueAdapterZQ> keptAdapter = kept->ValueAdapter();

    // Two more calls with 2 and 3 each check that the collection, the field and its adapter are
    // the objects kept from the first call.
    for (const int value : {2, 3}) {
        sent->SetAsInteger(value);
        ASSERT_TRUE(stfc->ExecFunction(true));
        ASSERT_FALSE(keptAdapter.expired()) << "the kept field was freed";
        EXPECT_EQ(echo->AsStruct()->Fields(), fields);
        EXPECT_EQ(fields->ItemByName(QStringLiteral("RFCINT4")), kept);
        EXPECT_EQ(kept->AsInteger(), value);
    }
}

TEST_F(ClientFunctionTest, ARegisteredProgramServesEveryDirection)
{
    // The program is made from the RFC_SYSTEM_INFO description read on the fixture's connection
    // and stays registered while this object lives.
    TRegisteredProgram program(env, env->RfcGetFunctionDesc(connection->Handle(), QStringLiteral("RFC_SYSTEM_INFO")));
    TDruvClientConnectionZQ client;
    // The logon data is set in code below, so no prompt is asked for.
    client.SetLoginPrompt(false);
    TRegisteredProgram::SetLogon(*client.Params());
    client.Open();
    // The function is prepared on the second client, which reaches the registered program, not on
    // the fixture's connection.
    auto echo = Function(QStringLiteral("Z_PELK_SERVER_ECHO"), &client);
    echo->InParameterByName(QStringLiteral("IN"))->SetAsString(QStringLiteral("hello"));
    echo->VarParameters()->ItemByName(QStringLiteral("COUNTER"))->SetAsInteger(41);
    TDruvTableZQ* rows = echo->TableByName(QStringLiteral("ROWS"));
    rows->SetActive(true);
    AppendRow(rows, QStringLiteral("TEXT"), QStringLiteral("first"));

    ASSERT_TRUE(echo->ExecFunction(true));
    // The program answers "echo:" plus the import, adds 1 to the changing counter (41 to 42) and
    // appends the import text as a new row.
    EXPECT_EQ(echo->OutParameterByName(QStringLiteral("OUT"))->AsString().trimmed(), QStringLiteral("echo:hello"));
    EXPECT_EQ(echo->VarParameters()->ItemByName(QStringLiteral("COUNTER"))->AsInteger(), 42);
    EXPECT_EQ(Column(rows, QStringLiteral("TEXT")), (QStringList{QStringLiteral("first"), QStringLiteral("hello")}));
    // One run of the module shows the call reached the program once.
    EXPECT_EQ(control.Runs(u"Z_PELK_SERVER_ECHO"), 1u);
}

// ---- Layouts --------------------------------------------------------------------------------------

TEST_F(ClientFunctionTest, ADynamicLayoutIsDroppedAtUnprepareAndAStaticOneKept)
{
    auto dynamic = Function(QStringLiteral("Z_PELK_CHANGING"));
    // Three imports read from the system: IV_STEP, IV_AMOUNT1 and IV_AMOUNT2.
    EXPECT_EQ(dynamic->InParameters()->Count(), 3);
    dynamic->Unprepare();
    EXPECT_EQ(dynamic->InParameters()->Count(), 0);
    EXPECT_EQ(dynamic->VarParameters()->Count(), 0);
    // Unprepare of a dynamic layout empties every collection and drops the handle, but the state
    // still records the layout as dynamic.
    EXPECT_EQ(dynamic->FunctionHandle(), nullptr);
    EXPECT_EQ(dynamic->DefinitionState(), dsCheckedDynamicZQ);
    dynamic->Prepare();
    EXPECT_EQ(dynamic->InParameters()->Count(), 3);

    // Parameters added before the first prepare make the layout static.
    TDruvClientFunctionZQ fixed;
    fixed.SetName(QStringLiteral("Z_PELK_CHANGING"));
    TDruvParameterZQ* step = fixed.InParameters()->Add();
    step->SetName(QStringLiteral("IV_STEP"));
    step->SetDataType(dtIntZQ);
    TDruvParameterZQ* counter = fixed.VarParameters()->Add();
    counter->SetName(QStringLiteral("CV_COUNTER"));
    counter->SetDataType(dtIntZQ);
    fixed.SetConnection(connection.get());
    fixed.Prepare();
    EXPECT_EQ(fixed.DefinitionState(), dsCheckedStaticZQ);
    // Only one of the module's three imports was declared, and a static layout keeps just that
    // one.
    EXPECT_EQ(fixed.InParameters()->Count(), 1);
    step->SetAsInteger(2);
    counter->SetAsInteger(1);
    ASSERT_TRUE(fixed.ExecFunction(true));
    // A step of 2 added to a counter of 1 gives 3, using only the two declared parameters.
    EXPECT_EQ(counter->AsInteger(), 3);
    fixed.Unprepare();
    EXPECT_EQ(fixed.VarParameters()->Count(), 1);
    EXPECT_EQ(counter->AsInteger(), 0) << "values are erased";
}

TEST_F(ClientFunctionTest, AnUnknownFunctionStaysUnprepared)
{
    TDruvClientFunctionZQ function;
    function.SetName(QStringLiteral("Z_DOES_NOT_EXIST"));
    function.SetConnection(connection.get());
    // Preparing inside the call fails with the library's error, and the function is left
    // unprepared with no handle.
    EXPECT_THROW(function.ExecFunction(true), EDruvNativeExceptionZQ);
    EXPECT_FALSE(function.Prepared());
    EXPECT_EQ(function.FunctionHandle(), nullptr);

    TDruvClientFunctionZQ unbound;
    unbound.SetName(QStringLiteral("STFC_CONNECTION"));
    // Without a connection the call raises before anything is prepared, naming the function in the
    // message.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { unbound.ExecFunction(true); }),
              QStringLiteral("Connection for RFC object 'STFC_CONNECTION' is undefined."));
}

// ---- The call lock across threads -----------------------------------------------------------------

TEST_F(ClientFunctionTest, ACallThatMustNotWaitGivesUpWhileAnotherThreadHoldsTheLock)
{
    auto function = Function(QStringLiteral("STFC_STRUCTURE"));
    TEventCounter before;
    TEventCounter after;
    function->BeforeCallEvent().Add(&before, &TEventCounter::Handle);
    function->AfterCallEvent().Add(&after, &TEventCounter::Handle);
    // The invoke and row-count totals taken before the locked section show below that no call went
    // out.
    const auto invokes = control.Calls(u"RfcInvoke");
    const auto rowCounts = control.Calls(u"RfcGetRowCount");

    // The main thread now holds the call lock until EndCall.
    connection->BeginCall();
    bool answered = true;
    // A call that must not wait returns false at once instead of blocking behind the lock.
    std::thread([&] { answered = function->ExecFunction(false); }).join();
    EXPECT_FALSE(answered);
    EXPECT_EQ(control.Calls(u"RfcInvoke"), invokes);
    EXPECT_EQ(control.Calls(u"RfcGetRowCount"), rowCounts) << "tables must not be refreshed";
    // The before- and after-call events still run once for the call that gave up.
    EXPECT_EQ(before.Count, 1);
    EXPECT_EQ(after.Count, 1);
    // Busy stays false although the main thread holds the lock through BeginCall.
    EXPECT_FALSE(connection->Busy());

    // A waiting call blocks until the lock is free.
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        answered = function->ExecFunction(true);
        done = true;
    });
    // After 100 ms the waiting call must not have finished, since the lock is still held; EndCall
    // then lets it through.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    connection->EndCall();
    waiting.join();
    EXPECT_TRUE(answered);
    // Exactly one more invoke: the waiting call ran once after the lock was freed.
    EXPECT_EQ(control.Calls(u"RfcInvoke"), invokes + 1);

    // With the lock free again, a call that must not wait succeeds.
    std::thread([&] { answered = function->ExecFunction(false); }).join();
    EXPECT_TRUE(answered);
}

/// Lets a call of another thread run inside a call's error handling: the error handler starts it
/// and waits until it is inside the RFC call (its idle handling, under the call lock); there the
/// other call waits until the failing call has ended.
struct TInterleavedCall
{
    // Set before the failing call starts; the other thread runs this function.
    TDruvClientFunctionZQ* Other = nullptr;
    std::thread Thread;
    std::promise<void> OtherInCall;
    std::promise<void> FailingEnded;
    // Built from FailingEnded, which is declared above it and so constructed first; shared so the
    // other thread can wait on it while the test sets it.
    std::shared_future<void> FailingEndedFuture = FailingEnded.get_future().share();
    std::atomic<bool> OtherRan{false};
    // Filled only when the other call returns; it stays empty when that call raises, whose message
    // goes to OtherError.
    std::optional<bool> OtherAnswer;
    QString OtherError;

    void StartOther(TObject*, const std::exception&, TDruvErrorActionZQ&)
    {
        // The future is taken before the thread starts, so the other thread's set_value always has
        // a reader.
        std::future<void> inCall = OtherInCall.get_future();
        Thread = std::thread([this] {
            try {
                OtherAnswer = Other->ExecFunction(true);
            } catch (const EDruvExceptionZQ& error) {
                OtherError = error.message();
            }
        });
        // Holding the lock during the error handling, the other call cannot get in: this wait
        // then ends at its bound.
        inCall.wait_for(std::chrono::seconds(1));
    }
    // Runs as the other function's idle handling inside its call; it signals the error handler and
    // then holds that call open until the failing call has ended, at most 30 seconds.
    void OtherIdle(TObject*)
    {
        OtherRan = true;
        OtherInCall.set_value();
        FailingEndedFuture.wait_for(std::chrono::seconds(30));
    }
};

// A call's error handling and forced disconnect ran after its call lock was released, while
// another thread's call on the connection ran: that call answered success with its function
// unprepared and its exports gone.
TEST_F(ClientFunctionTest, ACallsErrorIsHandledBeforeItsCallLockIsReleased)
{
    auto failing = Function(QStringLiteral("STFC_CONNECTION"));
    auto other = Function(QStringLiteral("RFC_PING"));
    // Async makes the other call run its idle handling, where OtherIdle can record that it got in.
    other->SetAsync(true);
    TInterleavedCall interleaved;
    interleaved.Other = other.get();
    // The failing call's error handler starts the other call while the error is being handled.
    failing->OnErrorEvent().Add(&interleaved, &TInterleavedCall::StartOther);
    other->OnIdleEvent().Add(&interleaved, &TInterleavedCall::OtherIdle);
    // A failing entry point closes nothing in the stand-in, which would still serve the other
    // call; code 6 makes this side drop the connection.
    TInjectedFault{TInjectedFault::EntryPoint, u"RfcInvoke", RFC_CLOSED, COMMUNICATION_FAILURE}.Inject(control);

    // The failure is RFC_CLOSED, which disconnects the shared connection before the failing call
    // returns.
    EXPECT_EQ(NativeErrorOf([&] { failing->ExecFunction(true); }).Code, RFC_CLOSED);
    // Set before join so an other call held in OtherIdle is not kept waiting for its full 30
    // seconds.
    interleaved.FailingEnded.set_value();
    // Joinable only if the error handler ran and started the other thread.
    ASSERT_TRUE(interleaved.Thread.joinable());
    interleaved.Thread.join();

    EXPECT_FALSE(connection->Active());
    // The other call must not have entered its call while the failing call's error handling held
    // the lock.
    EXPECT_FALSE(interleaved.OtherRan) << "the other call ran during the error handling";
    EXPECT_FALSE(interleaved.OtherAnswer.has_value()) << "the other call answered " << *interleaved.OtherAnswer
                                                      << " with its function prepared: " << other->Prepared();
    // The other call only got the lock after the disconnect, so it raised for the closed
    // connection instead of answering.
    EXPECT_EQ(interleaved.OtherError.toStdString(), "To perform this operation the connection must be active.");
    EXPECT_FALSE(connection->Busy());
    EXPECT_FALSE(other->Busy());
}

TEST_F(ClientFunctionTest, AnAsynchronousCallRunsTheIdleHandlingOnceAfterTheCall)
{
    auto function = Function(QStringLiteral("STFC_CONNECTION"));
    function->SetAsync(true);
    TEventCounter functionIdle;
    TEventCounter connectionIdle;
    function->OnIdleEvent().Add(&functionIdle, &TEventCounter::Handle);
    connection->OnIdleEvent().Add(&connectionIdle, &TEventCounter::Handle);
    function->InParameterByName(QStringLiteral("REQUTEXT"))->SetAsString(QStringLiteral("ping"));

    ASSERT_TRUE(function->ExecFunction(true));
    // Each idle handler ran exactly once for the one asynchronous call, and the echo still
    // arrived.
    EXPECT_EQ(functionIdle.Count, 1);
    EXPECT_EQ(connectionIdle.Count, 1);
    EXPECT_EQ(function->OutParameterByName(QStringLiteral("ECHOTEXT"))->AsString().trimmed(), QStringLiteral("ping"));
}

// ---- Errors ---------------------------------------------------------------------------------------

TEST_F(ClientFunctionTest, ErrorActionsDecideWhetherACallErrorIsRaised)
{
    // One case per combination of connection and function error handlers, with what the call must
    // do.
    struct TCase
    {
        const char* name;
        // One connection handler per entry; an empty entry is a handler that leaves the action as
        // passed in.
        std::vector<std::optional<TDruvErrorActionZQ>> connectionActions;
        // An empty inner value would be a handler that leaves the action; an empty outer value
        // adds no handler at all.
        std::optional<std::optional<TDruvErrorActionZQ>> functionAction; // absent: no handler
        bool raised;
        bool functionAsked;
    };
    // The cases show the function's handler is asked only when no connection handler set an
    // action, and a later connection handler's action replaces an earlier one's.
    const TCase cases[] = {
        {"no handler", {}, std::nullopt, true, false},
        {"connection silences", {eaSilence}, eaReRaise, false, false},
        {"connection re-raises", {eaReRaise}, eaSilence, true, false},
        {"connection leaves the default, function silences", {std::nullopt}, eaSilence, false, true},
        {"function only, re-raises", {}, eaReRaise, true, true},
        {"a later connection handler wins", {eaSilence, eaReRaise}, std::nullopt, true, false},
    };
    auto function = Function(QStringLiteral("STFC_STRUCTURE"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<TErrorHandler>> connectionHandlers;
        for (const auto& action : c.connectionActions) {
            connectionHandlers.push_back(std::make_unique<TErrorHandler>());
            connectionHandlers.back()->Action = action;
            connection->OnErrorEvent().Add(connectionHandlers.back().get(), &TErrorHandler::Handle);
        }
        TErrorHandler functionHandler;
        if (c.functionAction) {
            functionHandler.Action = *c.functionAction;
            function->OnErrorEvent().Add(&functionHandler, &TErrorHandler::Handle);
        }
        // An ABAP exception is injected for each case so every iteration meets a failing call.
        TInjectedFault{TInjectedFault::FunctionModule, u"STFC_STRUCTURE", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE}
            .Inject(control);
        const auto rowCounts = control.Calls(u"RfcGetRowCount");
        if (c.raised) {
            EXPECT_EQ(NativeErrorOf([&] { function->ExecFunction(true); }).Code, RFC_ABAP_EXCEPTION);
        } else {
            // A silenced error makes the call return false, and the single table of the module is
            // still read back once.
            EXPECT_FALSE(function->ExecFunction(true));
            EXPECT_EQ(control.Calls(u"RfcGetRowCount") - rowCounts, 1u) << "the table is refreshed";
        }
        for (const auto& handler : connectionHandlers)
            EXPECT_EQ(handler->Calls, 1);
        EXPECT_EQ(functionHandler.Calls, c.functionAsked ? 1 : 0);
        // This failure must neither disconnect nor unprepare, which lets the same function serve
        // every case.
        EXPECT_TRUE(connection->Active()) << "an ABAP exception leaves the connection";
        EXPECT_TRUE(function->Prepared());
        EXPECT_FALSE(connection->Busy());

        // The handlers are local to the iteration, so they are removed before they go out of scope
        // and before the next case adds its own.
        for (const auto& handler : connectionHandlers)
            connection->OnErrorEvent().Remove(handler.get(), &TErrorHandler::Handle);
        function->OnErrorEvent().Remove(&functionHandler, &TErrorHandler::Handle);
    }
}

// Codes 1, 3 and 6 force the disconnect by themselves; after any other failure the library is
// asked. The connection stayed active on a handle the library had closed (an ABAP message, code
// 15 from the stand-in), and every later call failed with RFC_INVALID_HANDLE.
TEST_F(ClientFunctionTest, ACallFailureThatLeftTheHandleClosedForcesTheConnectionToDisconnect)
{
    struct TCase
    {
        const char* name;
        TInjectedFault fault;
        bool disconnects;
        bool silenced;
    };
    // The two ABAP-message cases differ only in where the failure is injected and expect opposite
    // outcomes, so for that code the disconnect follows the handle's state, not the code.
    const TCase cases[] = {
        {"communication failure",
         {TInjectedFault::FunctionModule, u"STFC_CONNECTION", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE}, true,
         false},
        {"ABAP run-time failure",
         {TInjectedFault::FunctionModule, u"STFC_CONNECTION", RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE}, true, false},
        {"closed", {TInjectedFault::EntryPoint, u"RfcInvoke", RFC_CLOSED, COMMUNICATION_FAILURE}, true, false},
        {"communication failure, silenced",
         {TInjectedFault::FunctionModule, u"STFC_CONNECTION", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE}, true,
         true},
        {"ABAP message, the library closed the connection",
         {TInjectedFault::FunctionModule, u"STFC_CONNECTION", RFC_ABAP_MESSAGE, ABAP_APPLICATION_FAILURE}, true, false},
        {"ABAP message, silenced",
         {TInjectedFault::FunctionModule, u"STFC_CONNECTION", RFC_ABAP_MESSAGE, ABAP_APPLICATION_FAILURE}, true, true},
        {"external failure, the library closed the connection",
         {TInjectedFault::FunctionModule, u"STFC_CONNECTION", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE}, true,
         false},
        {"ABAP message, the library kept the connection",
         {TInjectedFault::EntryPoint, u"RfcInvoke", RFC_ABAP_MESSAGE, ABAP_APPLICATION_FAILURE}, false, false},
        {"ABAP exception",
         {TInjectedFault::FunctionModule, u"STFC_CONNECTION", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE}, false,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A previous case may have disconnected; reopening gives each case an active connection.
        if (!connection->Active())
            connection->Open();
        // The open transaction shows whether a disconnect destroys it, counted through
        // RfcDestroyTransaction.
        connection->BeginTransaction();
        // A new function per case, because a disconnect drops a dynamic layout along with the
        // connection.
        auto function = Function(QStringLiteral("STFC_CONNECTION"));
        TEventCounter afterDisconnect;
        connection->AfterDisconnectEvent().Add(&afterDisconnect, &TEventCounter::Handle);
        TErrorHandler silencer;
        silencer.Action = eaSilence;
        if (c.silenced)
            connection->OnErrorEvent().Add(&silencer, &TErrorHandler::Handle);
        const auto destroyed = control.Calls(u"RfcDestroyTransaction");
        c.fault.Inject(control);

        // A silencing connection handler turns the error into a false result even when the
        // connection is dropped.
        if (c.silenced)
            EXPECT_FALSE(function->ExecFunction(true));
        else
            EXPECT_EQ(NativeErrorOf([&] { function->ExecFunction(true); }).Code, c.fault.Code);
        EXPECT_EQ(connection->Active(), !c.disconnects);
        EXPECT_EQ(function->Prepared(), !c.disconnects);
        EXPECT_EQ(afterDisconnect.Count, c.disconnects ? 1 : 0);
        // A disconnect ends the transaction and destroys it once; otherwise it stays open for
        // CancelTransaction below.
        EXPECT_EQ(connection->TransActive(), !c.disconnects);
        EXPECT_EQ(control.Calls(u"RfcDestroyTransaction") - destroyed, c.disconnects ? 1u : 0u);
        EXPECT_FALSE(connection->Busy());
        connection->AfterDisconnectEvent().Remove(&afterDisconnect, &TEventCounter::Handle);
        connection->OnErrorEvent().Remove(&silencer, &TErrorHandler::Handle);
        if (c.disconnects) {
            EXPECT_EQ(connection->Handle(), nullptr);
            EXPECT_EQ(function->InParameters()->Count(), 0) << "a dynamic layout goes with the connection";
            EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { function->ExecFunction(true); }),
                      QStringLiteral("To perform this operation the connection must be active."));
            // Reopening lets the same function prepare again on its next call.
            connection->Open();
        } else {
            // Cancelling closes this case's transaction so the next case can begin its own.
            connection->CancelTransaction();
        }
        // The connection serves the next call; a call that succeeds asks the library nothing more.
        const auto validityChecks = control.Calls(u"RfcIsConnectionHandleValid");
        EXPECT_TRUE(function->ExecFunction(true));
        // No validity check is asked for after a call that succeeds.
        EXPECT_EQ(control.Calls(u"RfcIsConnectionHandleValid"), validityChecks);
    }
}

// The busy state was left in a destructor: an after-call or exit-busy handler that raised
// terminated the process, and a before-call handler that raised left the connection busy.
TEST_F(ClientFunctionTest, BusyBracketsOfACallEndAndPassAHandlersError)
{
    enum TWhere { EnterBusy, BeforeCall, AfterCall, ExitBusy };
    struct TCase
    {
        const char* name;
        TWhere where;
        bool callFails;
        bool handlerErrorPasses; // otherwise the call's error passes
        bool called;
    };
    // A raise before the call keeps the module from running; after a failed call the call's own
    // error reaches the caller and the handler's is dropped.
    const TCase cases[] = {
        {"enter-busy raises", EnterBusy, false, true, false},
        {"before-call raises", BeforeCall, false, true, false},
        {"after-call raises after a good call", AfterCall, false, true, true},
        {"exit-busy raises after a good call", ExitBusy, false, true, true},
        {"after-call raises after a failed call", AfterCall, true, false, true},
        {"exit-busy raises after a failed call", ExitBusy, true, false, true},
    };
    auto function = Function(QStringLiteral("STFC_CONNECTION"));
    TRaiser raiser{QStringLiteral("handler failed")};
    // Maps each place to its event; ExitBusy leaves the switch, so every value reaches a return.
    const auto eventOf = [&](TWhere where) -> TDruvMulticastNotifyEventZQ& {
        switch (where) {
        case EnterBusy:
            return connection->OnEnterBusyEvent();
        case BeforeCall:
            return function->BeforeCallEvent();
        case AfterCall:
            return function->AfterCallEvent();
        case ExitBusy:
            break;
        }
        return connection->OnExitBusyEvent();
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Added for this case only and removed again below, so each case raises at one place.
        eventOf(c.where).Add(&raiser, &TRaiser::Raise);
        if (c.callFails)
            TInjectedFault{TInjectedFault::FunctionModule, u"STFC_CONNECTION", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE}
                .Inject(control);
        // The run count shows whether the module ran, which it does only for the after-call and
        // exit-busy cases.
        const auto runs = control.Runs(u"STFC_CONNECTION");
        if (c.handlerErrorPasses)
            EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { function->ExecFunction(true); }), QStringLiteral("handler failed"));
        else
            EXPECT_EQ(NativeErrorOf([&] { function->ExecFunction(true); }).Code, RFC_ABAP_EXCEPTION);
        EXPECT_EQ(control.Runs(u"STFC_CONNECTION") - runs, c.called ? 1u : 0u);
        // Neither the connection nor the function stays busy, whichever handler raised.
        EXPECT_FALSE(connection->Busy());
        EXPECT_FALSE(function->Busy());
        eventOf(c.where).Remove(&raiser, &TRaiser::Raise);

        // The lock was released: a call from another thread that must not wait gets through.
        bool answered = false;
        // A call that must not wait from another thread gets through only if the failed call
        // released the lock.
        std::thread([&] { answered = function->ExecFunction(false); }).join();
        EXPECT_TRUE(answered);
    }
}

TEST_F(ClientFunctionTest, SystemAttachGuiWithoutSapGuiIsRefusedWithoutCallingTheLibrary)
{
    // Registered for every case; each case logs on to it with its own client.
    TRegisteredProgram program(env, env->RfcGetFunctionDesc(connection->Handle(), QStringLiteral("RFC_SYSTEM_INFO")));
    struct TCase
    {
        const char* name;
        TDruvUseSapGUIZQ params;
        // Applied in OnLogin, after the parameters set below, so it can replace them for the
        // logon.
        std::optional<TDruvUseSapGUIZQ> atLogin; // set on the merged logon data by OnLogin
        bool refused;
    };
    const TCase cases[] = {
        {"off", usgOffZQ, std::nullopt, true},
        {"on", usgOnZQ, std::nullopt, false},
        {"invisible, given at login", usgOffZQ, usgInvisibleZQ, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset puts the counters at zero, so after logon the only invoke is RFC_SYSTEM_INFO.
        control.Reset();
        TDruvClientConnectionZQ client;
        TRegisteredProgram::SetLogon(*client.Params());
        client.Params()->SetUSE_SAPGUI(c.params);
        // Captures the case by reference; the case outlives Open, where the handler runs.
        client.SetOnLogin([&](TDruvCustomConnectionZQ*, TDruvClientAliasZQ* params) {
            if (c.atLogin)
                params->SetUSE_SAPGUI(*c.atLogin);
        });
        client.Open();
        auto attach = Function(QStringLiteral("SYSTEM_ATTACH_GUI"), &client);
        if (c.refused) {
            const TNativeError error = NativeErrorOf([&] { attach->ExecFunction(true); });
            EXPECT_EQ(error.Code, RFC_CLOSED);
            // The refusal names both accepted settings and the function, and is raised with
            // RFC_CLOSED.
            EXPECT_EQ(error.Message,
                      QStringLiteral("USE_SAPGUI must be set to usgOnZQ or usgInvisibleZQ to call \"SYSTEM_ATTACH_GUI\""));
            EXPECT_EQ(control.Calls(u"RfcInvoke"), 1u) << "only RFC_SYSTEM_INFO at logon";
            // The refusal also leaves the client disconnected, without any invoke of
            // SYSTEM_ATTACH_GUI.
            EXPECT_FALSE(client.Active());
        } else {
            // Invisible set at login allows the call although the parameters say off, so the check
            // reads the merged logon data.
            EXPECT_TRUE(attach->ExecFunction(true));
            EXPECT_EQ(control.Runs(u"SYSTEM_ATTACH_GUI"), 1u);
        }
    }
}
