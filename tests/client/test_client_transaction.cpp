// Transactions of the client connection against the demo system: ids, state checks, a unit that
// runs exactly once however often it is submitted, failed submits and cancelling.
#include "ClientConnectionSupport.h"

#include <chrono>
#include <future>
#include <optional>

using namespace pelk::test::client;

namespace {

// A caller-chosen 24-character transaction ID; every unit here reuses it, so a resubmitted unit
// reaches the system under the same ID.
const QString kTid = QStringLiteral("0A1B2C3D4E5F60718293A4B5");

// Fixture that adds helpers for building a transactional call and for running one whole unit under
// kTid.
class ClientTransactionTest : public ConnectedClientTest
{
protected:
    /// A transactional STFC_CONNECTION on the connection.
    std::unique_ptr<TDruvClientFunctionZQ> TransactionalCall()
    {
        // Each call is a fresh STFC_CONNECTION marked ftTransactionalZQ and prepared on the
        // fixture's connection; executing it only adds it to the open transaction, since
        // STFC_CONNECTION's run count stays 0 until a submit succeeds.
        auto function = std::make_unique<TDruvClientFunctionZQ>();
        function->SetName(QStringLiteral("STFC_CONNECTION"));
        function->SetConnection(connection.get());
        function->SetCallType(ftTransactionalZQ);
        function->Prepare();
        function->InParameterByName(QStringLiteral("REQUTEXT"))->SetAsString(QStringLiteral("once"));
        return function;
    }

    /// Begins the transaction under kTid, adds the call and ends it; answers the error, if any.
    std::optional<RFC_RC> RunUnit()
    {
        // An earlier unit's communication failure may have closed the connection; reopening lets
        // the same unit be submitted again.
        if (!connection->Active())
            connection->Open();
        // Beginning with a given ID must answer that ID itself.
        EXPECT_EQ(connection->BeginTransaction(kTid), kTid);
        auto call = TransactionalCall();
        EXPECT_TRUE(call->ExecFunction(true));
        // Only EndTransaction's native exception becomes a return value; after it the transaction
        // must no longer be active.
        try {
            connection->EndTransaction();
        } catch (const EDruvNativeExceptionZQ& error) {
            EXPECT_FALSE(connection->TransActive());
            return error.RFCCode();
        }
        // nullopt means the unit was submitted and confirmed without error.
        return std::nullopt;
    }

};

struct TSilencer
{
    // Sets the action to eaSilence, so the connection's errors are not raised to the caller.
    void Handle(TObject*, const std::exception&, TDruvErrorActionZQ& action) { action = eaSilence; }
};

struct TRaiser
{
    // Throws from the before-disconnect event to stop a forced disconnect part way.
    void Raise(TObject*) { throw EDruvExceptionZQ(QStringLiteral("before-disconnect failed")); }
};

} // namespace

// A generated ID has 24 characters, like kTid; a given ID of 23 or 25 characters is refused while
// the connection stays active and no transaction starts.
TEST_F(ClientTransactionTest, TransactionIdsAreGeneratedOrTakenAsGiven)
{
    const QString generated = connection->BeginTransaction();
    EXPECT_EQ(generated.size(), 24);
    EXPECT_EQ(connection->TransactionID(), generated);
    EXPECT_TRUE(connection->TransActive());
    connection->CancelTransaction();
    EXPECT_FALSE(connection->TransActive());
    EXPECT_TRUE(connection->TransactionID().isEmpty());

    EXPECT_EQ(connection->BeginTransaction(kTid), kTid);
    // A second begin fails and does not replace the first transaction's ID.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection->BeginTransaction(); }),
              QStringLiteral("To perform this operation the connection must not have started a transaction."));
    EXPECT_EQ(connection->TransactionID(), kTid) << "the first transaction stays";
    connection->CancelTransaction();

    for (const QString& wrong : {kTid.left(23), kTid + u'0'}) {
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection->BeginTransaction(wrong); }),
                  QStringLiteral("Transactions ID has wrong format"));
        EXPECT_FALSE(connection->TransActive());
        EXPECT_TRUE(connection->Active());
    }
}

// The state checks fail before any transaction entry point is called, which the call counts at the
// end confirm.
TEST_F(ClientTransactionTest, StateChecksComeBeforeAnyRfcCall)
{
    const QString missing = QStringLiteral("To perform this operation the connection must have started a transaction.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection->EndTransaction(); }), missing);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection->CancelTransaction(); }), missing);

    // Executing a transactional call while no transaction is open is refused, and the connection
    // stays open.
    auto call = TransactionalCall();
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { call->ExecFunction(true); }),
              QStringLiteral("Transactional function must be executed within a transaction."));
    EXPECT_TRUE(connection->Active());

    connection->Close();
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection->BeginTransaction(); }),
              QStringLiteral("To perform this operation the connection must be active."));
    // Summing all four transaction entry points shows no transaction step reached the library.
    EXPECT_EQ(control.Calls(u"RfcGetTransactionID") + control.Calls(u"RfcCreateTransaction") +
                  control.Calls(u"RfcSubmitTransaction") + control.Calls(u"RfcConfirmTransaction"),
              0u);
}

// The same unit is submitted three times under kTid: the first submit fails before anything ran,
// the second runs the unit but loses the confirmation, the third succeeds without running it
// again, so Runs stays 1.
TEST_F(ClientTransactionTest, AUnitRunsExactlyOnceWhenSubmittedAgainUnderItsId)
{
    // The submit fails before the unit ran: the connection is lost, nothing ran.
    control.FailNextCall(u"RfcSubmitTransaction", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, u"LOST", u"line down");
    EXPECT_EQ(RunUnit(), RFC_COMMUNICATION_FAILURE);
    // A communication failure on submit closes the connection; the next RunUnit reopens it.
    EXPECT_FALSE(connection->Active());
    EXPECT_EQ(control.Runs(u"STFC_CONNECTION"), 0u);

    // The unit ran but its confirmation is lost: the application submits it again.
    control.FailNextCall(u"RfcConfirmTransaction", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, u"LOST", u"line down");
    EXPECT_EQ(RunUnit(), RFC_COMMUNICATION_FAILURE);
    EXPECT_EQ(control.Runs(u"STFC_CONNECTION"), 1u);

    // Submitted again under the same ID, the unit is confirmed without a second run.
    EXPECT_EQ(RunUnit(), std::nullopt);
    EXPECT_EQ(control.Runs(u"STFC_CONNECTION"), 1u);
    EXPECT_TRUE(connection->Active());
    EXPECT_FALSE(connection->TransActive());
}

// A submit failing with RFC_EXTERNAL_FAILURE keeps the library's code, destroys the transaction
// exactly once and leaves the connection open.
TEST_F(ClientTransactionTest, AFailedSubmitKeepsTheLibrarysTextAndDropsTheTransaction)
{
    ASSERT_EQ(connection->BeginTransaction(kTid), kTid);
    auto call = TransactionalCall();
    ASSERT_TRUE(call->ExecFunction(true));
    control.FailNextCall(u"RfcSubmitTransaction", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, u"QUEUE_FULL",
                         u"The queue is full");
    // Baseline count, so only the destroys caused by this EndTransaction are counted.
    const auto destroyed = control.Calls(u"RfcDestroyTransaction");
    const TNativeError error = NativeErrorOf([&] { connection->EndTransaction(); });
    EXPECT_EQ(error.Code, RFC_EXTERNAL_FAILURE);
    // The message is fixed text, CRLF, then the group name and the key and message passed to
    // FailNextCall, each quoted.
    EXPECT_EQ(error.Message, QStringLiteral("Transaction can not be submitted.\r\nGroup=") +
                                 ErrorGroupName(EXTERNAL_APPLICATION_FAILURE) +
                                 QStringLiteral(", key='QUEUE_FULL', Message='The queue is full'"));
    EXPECT_FALSE(connection->TransActive());
    EXPECT_EQ(control.Calls(u"RfcDestroyTransaction") - destroyed, 1u);
    EXPECT_TRUE(connection->Active()) << "only codes 1 and 6 drop the connection";
    EXPECT_EQ(control.Runs(u"STFC_CONNECTION"), 0u);
}

TEST_F(ClientTransactionTest, ASilencedErrorEndsBeginWithAnEmptyIdAndEndQuietly)
{
    TSilencer silencer;
    connection->OnErrorEvent().Add(&silencer, &TSilencer::Handle);
    // With the silencing handler, a malformed ID makes Begin answer an empty string instead of
    // throwing.
    EXPECT_TRUE(connection->BeginTransaction(QStringLiteral("short")).isEmpty());
    EXPECT_FALSE(connection->TransActive());

    ASSERT_EQ(connection->BeginTransaction(kTid), kTid);
    control.FailNextCall(u"RfcSubmitTransaction", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, u"K", u"M");
    // The failed submit is silenced too: EndTransaction returns normally, but the transaction is
    // still gone.
    connection->EndTransaction();
    EXPECT_FALSE(connection->TransActive());
}

// Cancelling goes through RfcConfirmTransaction, never submit: a failed confirm makes the cancel
// throw and keeps the transaction, and a second cancel succeeds with nothing submitted or run.
TEST_F(ClientTransactionTest, CancellingConfirmsWithoutRunningAndAFailedCancelKeepsTheTransaction)
{
    ASSERT_EQ(connection->BeginTransaction(kTid), kTid);
    auto call = TransactionalCall();
    ASSERT_TRUE(call->ExecFunction(true));
    control.FailNextCall(u"RfcConfirmTransaction", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, u"K", u"M");
    EXPECT_THROW(connection->CancelTransaction(), EDruvNativeExceptionZQ);
    EXPECT_TRUE(connection->TransActive());

    connection->CancelTransaction();
    EXPECT_FALSE(connection->TransActive());
    EXPECT_EQ(control.Calls(u"RfcSubmitTransaction"), 0u);
    EXPECT_EQ(control.Runs(u"STFC_CONNECTION"), 0u);
}

TEST_F(ClientTransactionTest, ClosingOrReopeningDropsAPendingTransaction)
{
    connection->BeginTransaction();
    auto destroyed = control.Calls(u"RfcDestroyTransaction");
    // Close destroys a pending transaction exactly once.
    connection->Close();
    EXPECT_FALSE(connection->TransActive());
    EXPECT_EQ(control.Calls(u"RfcDestroyTransaction") - destroyed, 1u);

    // A forced disconnect stopped by a failing handler leaves the connection inactive with its
    // transaction pending; opening again drops it.
    connection->Open();
    connection->BeginTransaction();
    TRaiser raiser;
    connection->BeforeDisconnectEvent().Add(&raiser, &TRaiser::Raise);
    // The throwing handler stops the forced disconnect midway, leaving the connection inactive but
    // the transaction still active.
    EXPECT_THROW(connection->ForceDisconnect(), EDruvExceptionZQ);
    connection->BeforeDisconnectEvent().Remove(&raiser, &TRaiser::Raise);
    ASSERT_FALSE(connection->Active());
    ASSERT_TRUE(connection->TransActive());
    destroyed = control.Calls(u"RfcDestroyTransaction");
    // Opening such a connection destroys the leftover transaction exactly once and clears its ID.
    connection->Open();
    EXPECT_FALSE(connection->TransActive());
    EXPECT_TRUE(connection->TransactionID().isEmpty());
    EXPECT_EQ(control.Calls(u"RfcDestroyTransaction") - destroyed, 1u);
}

TEST_F(ClientTransactionTest, ForcedDisconnectOnCodeSixInTransactions)
{
    enum TStep { Call, Begin, End };
    struct TCase
    {
        const char* name;
        TStep step;
        const char16_t* entryPoint;
        RFC_RC code;
        bool disconnects;
    };
    // Per case, the step to fail, the entry point to fail, the code to answer and whether a forced
    // disconnect must follow: RFC_CLOSED and RFC_COMMUNICATION_FAILURE disconnect,
    // RFC_EXTERNAL_FAILURE does not.
    const TCase cases[] = {
        {"a transactional call, closed", Call, u"RfcInvokeInTransaction", RFC_CLOSED, true},
        {"a transactional call, communication failure", Call, u"RfcInvokeInTransaction", RFC_COMMUNICATION_FAILURE, true},
        {"a transactional call, external failure", Call, u"RfcInvokeInTransaction", RFC_EXTERNAL_FAILURE, false},
        {"begin, closed", Begin, u"RfcCreateTransaction", RFC_CLOSED, true},
        {"submit, closed", End, u"RfcSubmitTransaction", RFC_CLOSED, true},
        {"confirm, closed", End, u"RfcConfirmTransaction", RFC_CLOSED, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A previous case may have disconnected, so the connection is reopened first.
        if (!connection->Active())
            connection->Open();
        // In the Begin case the failure hits RfcCreateTransaction itself, so no transaction is
        // begun beforehand; the other cases need one.
        if (c.step != Begin) {
            ASSERT_EQ(connection->BeginTransaction(kTid), kTid);
        }
        auto call = TransactionalCall();
        // For End the call must already be in the transaction so that the submit has work; for
        // Call the failing invocation is the ExecFunction below.
        if (c.step == End) {
            ASSERT_TRUE(call->ExecFunction(true));
        }
        const auto destroyed = control.Calls(u"RfcDestroyTransaction");
        // The failure is armed for the next call of this case's entry point only.
        ASSERT_EQ(control.FailNextCall(c.entryPoint, c.code, COMMUNICATION_FAILURE, u"LOST", u"line down"), RFC_OK);

        const TNativeError error = NativeErrorOf([&] {
            switch (c.step) {
            case Call:
                call->ExecFunction(true);
                break;
            case Begin:
                connection->BeginTransaction(kTid);
                break;
            case End:
                connection->EndTransaction();
                break;
            }
        });
        EXPECT_EQ(error.Code, c.code);
        EXPECT_EQ(connection->Active(), !c.disconnects);
        // A forced disconnect also unprepares the function, so Prepared follows Active.
        EXPECT_EQ(call->Prepared(), !c.disconnects);
        // Busy must be cleared on every path, the failing one included.
        EXPECT_FALSE(connection->Busy());
        if (c.disconnects) {
            EXPECT_FALSE(connection->TransActive());
            EXPECT_EQ(connection->Handle(), nullptr);
            // A transaction is destroyed only when one existed: none in the Begin case, one
            // otherwise.
            EXPECT_EQ(control.Calls(u"RfcDestroyTransaction") - destroyed, c.step == Begin ? 0u : 1u);
        } else {
            EXPECT_TRUE(connection->TransActive()) << "the transaction stays for another try";
            // Cancelled so the next case can begin under kTid again.
            connection->CancelTransaction();
        }
    }
}

/// A call of another thread that holds the call lock while a transaction step of this thread
/// fails: the call waits (inside its idle handling) until the step has ended or a bound passed,
/// and notes whether its function was still prepared.
struct TCallDuringTransaction
{
    TDruvClientFunctionZQ* Function = nullptr;
    // Set once the call is inside Idle, and so holds the call lock, to tell the main thread it may
    // arm the failure.
    std::promise<void> InCall;
    std::promise<void> StepEnded;
    // Shared future taken from StepEnded at construction; Idle waits on it and the step thread
    // sets its promise.
    std::shared_future<void> StepEndedFuture = StepEnded.get_future().share();
    std::optional<bool> PreparedAtEnd;

    // Runs on the caller thread in the async call's idle handling; it must be entered only once,
    // because a second set_value on InCall would throw.
    void Idle(TObject*)
    {
        InCall.set_value();
        // Waiting for the call lock, the step cannot end: this wait then ends at its bound.
        StepEndedFuture.wait_for(std::chrono::seconds(1));
        // The recorded value is expected to be true, meaning the forced disconnect had not yet
        // unprepared the function.
        PreparedAtEnd = Function->Prepared();
    }
};

// A transaction step's error handling forced the disconnect while another thread's call ran on
// the connection: that call lost its function container in the middle.
TEST_F(ClientTransactionTest, ATransactionStepWaitsForARunningCall)
{
    // A transactional call is queued in the open transaction first, so EndTransaction below has a
    // submit to fail.
    ASSERT_EQ(connection->BeginTransaction(kTid), kTid);
    auto queued = TransactionalCall();
    ASSERT_TRUE(queued->ExecFunction(true));
    auto running = std::make_unique<TDruvClientFunctionZQ>();
    running->SetName(QStringLiteral("RFC_PING"));
    running->SetConnection(connection.get());
    // Async, so the call goes through idle handling, where Idle blocks.
    running->SetAsync(true);
    running->Prepare();
    TCallDuringTransaction during;
    during.Function = running.get();
    running->OnIdleEvent().Add(&during, &TCallDuringTransaction::Idle);
    std::future<void> inCall = during.InCall.get_future();

    bool answered = false;
    // answered is written by the caller thread and read only after the join.
    std::thread caller([&] { answered = running->ExecFunction(true); });
    // Waits until the caller is inside Idle before arming the submit failure, so the step starts
    // while the call is running.
    ASSERT_EQ(inCall.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(control.FailNextCall(u"RfcSubmitTransaction", RFC_CLOSED, COMMUNICATION_FAILURE, u"LOST", u"line down"),
              RFC_OK);
    // EndTransaction on a third thread fails with RFC_CLOSED, which forces a disconnect; only then
    // is StepEnded set, releasing Idle's wait.
    std::thread step([&] {
        EXPECT_EQ(NativeErrorOf([&] { connection->EndTransaction(); }).Code, RFC_CLOSED);
        during.StepEnded.set_value();
    });
    // Both threads are joined before the checks: the ping answered, its function stayed prepared
    // through the call, and only afterwards did the disconnect close the connection and unprepare
    // it.
    caller.join();
    step.join();

    EXPECT_TRUE(answered);
    ASSERT_TRUE(during.PreparedAtEnd.has_value());
    EXPECT_TRUE(*during.PreparedAtEnd) << "the forced disconnect ran during the other thread's call";
    EXPECT_FALSE(connection->Active());
    EXPECT_FALSE(running->Prepared());
}
