// The remote object and function components over a client connection component, with linked
// data sets played by a test double.

#include "DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

using namespace pelk::test::client;
using namespace pelk::test::components;

namespace {

// Tests drive function components on the fixture's connection. PreparedFunction builds prepared
// functions, TFakeDataSet doubles are linked through AddTable, and control.FailNextCall makes the
// next native call fail. Each test then checks the shared log, the doubles' Active and
// ClosedWhilePrepared flags and each component's Prepared state. All doubles write "name:post" and
// "name:refresh" into one log vector, so one comparison checks the order of steps across data
// sets. Tests that register handlers or create components inside a loop clear and free them before
// the next row, because the lambdas capture loop locals.
struct TActiveListener
{
    // Each notification appends the connection's new state, so one forced disconnect leaves
    // exactly {false}.
    std::vector<bool> Changes;
    void Changed(TObject*, bool active) { Changes.push_back(active); }
};

class FunctionCompTest : public DataSetTest
{
protected:
    void SetUp() override
    {
        DataSetTest::SetUp();
        // Every test starts from a logged-on connection; a test that needs it off switches it off
        // itself.
        connection->SetActive(true);
    }

    // Name and connection are set before SetPrepared(true), so preparing has both to work with;
    // root owns the new component.
    TDruvClientCompFunctionZQ* PreparedFunction(TDruvClientCompConnectionZQ* on, const char* name = "STFC_CONNECTION")
    {
        auto* function = CreateComponent<TDruvClientCompFunctionZQ>(root.get());
        function->SetObjName(QString::fromUtf8(name));
        function->SetConnection(on);
        function->SetPrepared(true);
        return function;
    }

    /// A data set that outlives the components (they are freed in TearDown).
    TFakeDataSet& DataSet(const char* name, const TDruvClientCompRemoteObjectZQ* owner = nullptr)
    {
        // A deque keeps earlier elements in place as more are added, so each returned reference
        // stays valid while a test keeps creating data sets.
        return dataSets.emplace_back(name, log, owner);
    }

    // Shared by every TFakeDataSet, so the entries of all data sets interleave in the order they
    // happened.
    std::vector<std::string> log;
    std::deque<TFakeDataSet> dataSets;
};

TEST_F(FunctionCompTest, ExecFunctionPostsTheActiveDataSetsCallsAndRefreshesThemInRegistrationOrder)
{
    TDruvClientCompFunctionZQ* function = PreparedFunction(connection);
    TFakeDataSet& first = DataSet("first");
    TFakeDataSet& closed = DataSet("closed");
    TFakeDataSet& second = DataSet("second");
    // An inactive data set is left out: "closed" appears in neither the posts nor the refreshes.
    closed.Active = false;
    for (TFakeDataSet* dataSet : {&first, &closed, &second})
        function->AddTable(dataSet);
    // The repeated registration is ignored, which is why "first:post" appears only once in the
    // expected log.
    function->AddTable(&first); // once only
    bool postedBeforeCall = false;
    function->SetBeforeCall([&](TObject* sender) {
        EXPECT_EQ(sender, function);
        // Takes a snapshot of the log when the call starts, proving that the posts happen before
        // the call and the refreshes after it.
        postedBeforeCall = log == std::vector<std::string>{"first:post", "second:post"};
    });

    function->InParameters()->ItemByName(QStringLiteral("REQUTEXT"))->SetAsString(QStringLiteral("hello"));
    EXPECT_TRUE(function->ExecFunction());
    EXPECT_TRUE(postedBeforeCall);
    EXPECT_EQ(log, (std::vector<std::string>{"first:post", "second:post", "first:refresh", "second:refresh"}));
    EXPECT_EQ(function->OutParameters()->ItemByName(QStringLiteral("ECHOTEXT"))->AsString().trimmed(),
              QStringLiteral("hello"));

    // After removal only the first data set is posted and refreshed.
    function->RemoveTable(&second);
    log.clear();
    function->ExecFunction();
    EXPECT_EQ(log, (std::vector<std::string>{"first:post", "first:refresh"}));
}

// A failure of the external group on one function unprepares every function on the same connection
// and closes their data sets, but leaves the connection logged on. A function on a second
// connection, and its data set, are untouched.
TEST_F(FunctionCompTest, ACode15ErrorDuringExecFunctionUnpreparesEveryComponentOfTheConnection)
{
    TDruvClientCompFunctionZQ* failing = PreparedFunction(connection);
    TDruvClientCompFunctionZQ* sibling = PreparedFunction(connection, "RFC_PING");
    auto* otherConnection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    // The login prompt is off and the demo logon is set, so this connection can log on without any
    // dialog.
    otherConnection->SetLoginPrompt(false);
    SetDemoLogon(*otherConnection->Params());
    otherConnection->SetActive(true);
    TDruvClientCompFunctionZQ* elsewhere = PreparedFunction(otherConnection);
    TFakeDataSet& a = DataSet("a", failing);
    TFakeDataSet& b = DataSet("b", sibling);
    TFakeDataSet& c = DataSet("c", elsewhere);
    failing->AddTable(&a);
    sibling->AddTable(&b);
    elsewhere->AddTable(&c);

    // Arms one failure for the next RfcInvoke only, with the given code, group, key and message.
    control.FailNextCall(u"RfcInvoke", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, u"K", u"M");
    // NativeErrorOf catches the native exception thrown by the lambda, so its code can be
    // compared.
    EXPECT_EQ(NativeErrorOf([&] { failing->ExecFunction(); }).Code, RFC_EXTERNAL_FAILURE);

    EXPECT_FALSE(failing->Prepared());
    EXPECT_FALSE(sibling->Prepared());
    EXPECT_FALSE(a.Active);
    EXPECT_FALSE(b.Active);
    EXPECT_TRUE(connection->GetActive()); // the connection itself stays
    EXPECT_TRUE(elsewhere->Prepared());
    EXPECT_TRUE(c.Active);
}

TEST_F(FunctionCompTest, AForcedDisconnectClosesTheLinkedDataSetsBeforeTheTablesGo)
{
    struct TCase
    {
        const char* Name;
        RFC_RC Code;
        RFC_ERROR_GROUP Group;
    };
    // Each of the three codes forces a disconnect: the connection goes inactive and every linked
    // data set is closed while its function is still prepared.
    for (const TCase& row : {TCase{"communication failure", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE},
                             TCase{"ABAP runtime failure", RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE},
                             TCase{"closed", RFC_CLOSED, COMMUNICATION_FAILURE}}) {
        SCOPED_TRACE(row.Name);
        // The previous row left the connection inactive, so each row logs on again.
        connection->SetActive(true);
        TDruvClientCompFunctionZQ* function = PreparedFunction(connection);
        TDruvClientCompFunctionZQ* sibling = PreparedFunction(connection, "RFC_PING");
        TFakeDataSet& own = DataSet("own", function);
        TFakeDataSet& other = DataSet("other", sibling);
        function->AddTable(&own);
        sibling->AddTable(&other);
        TActiveListener listener;
        // Unregistered again further down, because listener is a local that dies at the end of
        // each row.
        connection->RegisterActiveChangeHandler(&listener, &TActiveListener::Changed);
        int disconnects = 0;
        // Counts the disconnects, so the check below proves that AfterDisconnect fired exactly
        // once per failure.
        connection->SetAfterDisconnect([&](TObject* sender) {
            EXPECT_EQ(sender, connection);
            ++disconnects;
        });

        control.FailNextCall(u"RfcInvoke", row.Code, row.Group, u"K", u"M");
        EXPECT_THROW(function->ExecFunction(), EDruvNativeExceptionZQ);

        EXPECT_FALSE(connection->GetActive());
        EXPECT_EQ(disconnects, 1);
        EXPECT_EQ(listener.Changes, std::vector<bool>{false}); // the components are told
        connection->UnregisterActiveChangeHandler(&listener, &TActiveListener::Changed);
        for (const TFakeDataSet* dataSet : {&own, &other}) {
            EXPECT_FALSE(dataSet->Active);
            // The data set was closed while its function was still prepared, i.e. before the
            // function's tables were released.
            EXPECT_TRUE(dataSet->ClosedWhilePrepared);
        }
        EXPECT_FALSE(function->Prepared());
        EXPECT_FALSE(sibling->Prepared());
        // The handler captures this row's counter, so it is cleared before that counter goes out
        // of scope.
        connection->SetAfterDisconnect({});
        // The functions are freed so that the next row's connection carries only that row's
        // components.
        function->Free();
        sibling->Free();
    }
}

TEST_F(FunctionCompTest, EveryUnprepareClosesTheLinkedDataSetsFirst)
{
    auto* other = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    other->SetLoginPrompt(false);
    SetDemoLogon(*other->Params());
    struct TCase
    {
        const char* Name;
        std::function<void(TDruvClientCompFunctionZQ*)> Unprepare;
    };
    // Six paths that unprepare a function. "other" is never logged on, so moving the function to
    // it also leaves the function unprepared. The last case unprepares through the connection and
    // not through the function.
    const TCase cases[] = {
        {"Prepared = False", [](TDruvClientCompFunctionZQ* f) { f->SetPrepared(false); }},
        {"Unprepare", [](TDruvClientCompFunctionZQ* f) { f->Unprepare(); }},
        {"ObjName changed", [](TDruvClientCompFunctionZQ* f) { f->SetObjName(QStringLiteral("RFC_PING")); }},
        {"Connection changed", [other](TDruvClientCompFunctionZQ* f) { f->SetConnection(other); }},
        {"Connection cleared", [](TDruvClientCompFunctionZQ* f) { f->SetConnection(nullptr); }},
        {"connection inactive", [this](TDruvClientCompFunctionZQ*) { connection->SetActive(false); }},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // The last case leaves the connection inactive, and every row needs it logged on again.
        connection->SetActive(true);
        TDruvClientCompFunctionZQ* function = PreparedFunction(connection);
        TFakeDataSet& dataSet = DataSet("ds", function);
        function->AddTable(&dataSet);
        row.Unprepare(function);
        EXPECT_FALSE(function->Prepared());
        EXPECT_FALSE(dataSet.Active);
        EXPECT_TRUE(dataSet.ClosedWhilePrepared);
        function->Free();
    }
}

TEST_F(FunctionCompTest, RemovingTheConnectionComponentClearsConnectionOnEveryFunction)
{
    TDruvClientCompFunctionZQ* first = PreparedFunction(connection);
    TDruvClientCompFunctionZQ* second = PreparedFunction(connection, "RFC_PING");
    TFakeDataSet& dataSet = DataSet("ds", first);
    first->AddTable(&dataSet);

    // Freeing the connection clears it on every function and on each inner RFCFunction, and
    // unprepares them, which closes the linked data set.
    connection->Free();
    for (TDruvClientCompFunctionZQ* function : {first, second}) {
        EXPECT_EQ(function->Connection(), nullptr);
        EXPECT_FALSE(function->Prepared());
        EXPECT_EQ(function->RFCFunction()->Connection(), nullptr);
    }
    EXPECT_FALSE(dataSet.Active);
}

TEST_F(FunctionCompTest, ObjectEventsCarryTheComponentAsSenderAndPrepareActivatesTheConnection)
{
    // The connection starts off here, so the check after Prepare proves that preparing logs the
    // connection on.
    connection->SetActive(false);
    auto* function = CreateComponent<TDruvClientCompFunctionZQ>(root.get());
    function->SetObjName(QStringLiteral("stfc_connection"));
    function->SetConnection(connection);
    std::vector<std::string> events;
    auto record = [&](const char* name) {
        return [&events, name, function](TObject* sender) {
            EXPECT_EQ(sender, function) << name;
            events.emplace_back(name);
        };
    };
    function->SetBeforePrepare(record("BeforePrepare"));
    function->SetAfterPrepare(record("AfterPrepare"));
    function->SetBeforeUnPrepare(record("BeforeUnPrepare"));
    function->SetAfterUnPrepare(record("AfterUnPrepare"));
    function->SetBeforeCall(record("BeforeCall"));
    function->SetAfterCall(record("AfterCall"));
    TObject* errorSender = nullptr;
    function->SetOnError([&](TObject* sender, const std::exception&, TDruvErrorActionZQ&) { errorSender = sender; });

    // The name is stored upper-cased: "stfc_connection" reads back as "STFC_CONNECTION".
    EXPECT_EQ(function->ObjName(), QStringLiteral("STFC_CONNECTION"));
    function->Prepare();
    EXPECT_TRUE(connection->GetActive());
    function->ExecFunction();
    // An ABAP message failure still reaches OnError with the function as sender and is then
    // rethrown. It raises no AfterCall of its own beyond the pair the expected list shows.
    control.FailNextCall(u"RfcInvoke", RFC_ABAP_MESSAGE, ABAP_APPLICATION_FAILURE, u"K", u"M");
    EXPECT_THROW(function->ExecFunction(), EDruvNativeExceptionZQ);
    // Unpreparing produces the BeforeUnPrepare and AfterUnPrepare pair that closes the expected
    // list.
    function->SetPrepared(false);

    EXPECT_EQ(errorSender, function);
    EXPECT_EQ(events, (std::vector<std::string>{"BeforePrepare", "AfterPrepare", "BeforeCall", "AfterCall", "BeforeCall",
                                                "AfterCall", "BeforeUnPrepare", "AfterUnPrepare"}));
}

TEST_F(FunctionCompTest, TheEasyDataMoveComponentWrapsATableReadingTransfer)
{
    auto* move = CreateComponent<TDruvClientCompEasyDataMoveZQ>(root.get());
    move->SetObjName(QStringLiteral("zpelk_country"));
    // The name reaches the inner data move at once and upper-cased, before any connection is set.
    EXPECT_EQ(move->RFCDataMove()->Name(), QStringLiteral("ZPELK_COUNTRY"));
    move->SetConnection(connection);
    move->SetPrepared(true);
    // Preparing the component prepares the data move it wraps.
    EXPECT_TRUE(move->RFCDataMove()->Prepared());
}

} // namespace
