// Server connections with their worker threads and the server application, against the
// stand-in's gateway: served calls, errors and broken registrations, pause, resume and stop, the
// registration lock, transactions and their callbacks, the event counter, and actions and
// connection changes from worker threads.
#include "ServerTestSupport.h"
#include "support/TraceFileReader.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

using namespace pelk::test::server;

namespace {

// Two program ids, so that two server connections can be registered at the gateway at the same
// time.
constexpr const char16_t* kProgramId = u"PELK.SRVC.TEST";
constexpr const char16_t* kOtherProgramId = u"PELK.SRVC.OTHER";

/// Counts a connection's connect and disconnect events and keeps the abort message the
/// disconnect handlers saw.
struct TConnectionEvents
{
    // The counters are atomic because worker threads raise the events while the test thread reads
    // the counts.
    std::atomic<int> AfterConnect{0};
    std::atomic<int> BeforeDisconnect{0};
    std::atomic<int> AfterDisconnect{0};
    // Written on the worker in BeforeDisconnect; it is read only after a stop or a wait for the
    // worker has returned.
    QString AbortMessage;

    void Attach(TDruvServerConnectionZQ& connection)
    {
        connection.AfterConnectEvent().Add(this, &TConnectionEvents::OnAfterConnect);
        connection.BeforeDisconnectEvent().Add(this, &TConnectionEvents::OnBeforeDisconnect);
        connection.AfterDisconnectEvent().Add(this, &TConnectionEvents::OnAfterDisconnect);
    }
    void OnAfterConnect(TObject*) { ++AfterConnect; }
    // Takes the abort text from the connection that raised the event. A disconnect that is no
    // abort leaves it empty.
    void OnBeforeDisconnect(TObject* sender)
    {
        AbortMessage = static_cast<TDruvServerConnectionZQ*>(sender)->AbortMessage();
        ++BeforeDisconnect;
    }
    void OnAfterDisconnect(TObject*) { ++AfterDisconnect; }
};

/// Error handlers of a connection: the messages they saw, and the action they answer.
struct TErrorLog
{
    // The action given back for every error; eaDefault unless a case asks for eaSilence.
    TDruvErrorActionZQ Action = eaDefault;
    std::mutex Lock;
    QStringList Messages;

    // Error handlers can run on a worker thread, so the message is added under the lock; the
    // action is set without it, since only that handler's caller reads it.
    void Handle(TObject*, const std::exception& error, TDruvErrorActionZQ& action)
    {
        {
            std::lock_guard guard(Lock);
            Messages << MessageText(error);
        }
        action = Action;
    }
    // Returns a copy taken under the lock, so the caller can compare it while workers may still
    // add messages.
    QStringList Seen()
    {
        std::lock_guard guard(Lock);
        return Messages;
    }
};

// Adds nothing to ServerTest; it groups these cases under one name.
class ServerConnectionTest : public ServerTest
{
};

// ---- Served calls ----------------------------------------------------------------------------------

TEST_F(ServerConnectionTest, ACallIsServedEndToEndAndStopClosesTheConnection)
{
    TConnectionEvents events; // outlives the server, whose destructor still disconnects
    auto server = Server(kProgramId);
    events.Attach(*server);
    auto function = EchoFunction(*server);
    // Attaching a function does not prepare it; preparing happens only when the connection opens.
    EXPECT_FALSE(function->Prepared());

    app->Start();
    EXPECT_TRUE(server->Active());
    EXPECT_TRUE(function->Prepared()) << "Open prepares, and so installs, the attached functions";
    EXPECT_EQ(events.AfterConnect.load(), 1);
    EXPECT_FALSE(app->Terminated());
    EXPECT_TRUE(app->CanStop());
    EXPECT_FALSE(app->CanStart());
    // The lookup finds the function even though its name is given in lowercase here.
    EXPECT_EQ(server->FindServerFunction(QStringLiteral("z_pelk_srvc_echo")), function.get());
    // Unlike FindServerFunction, ServerFunctionByName raises, with this message, when no function
    // has the name.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)server->ServerFunctionByName(QStringLiteral("Z_NONE")); }),
              QStringLiteral("Server function 'Z_NONE' was not found."));

    auto client = Client(kProgramId);
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
    // Two rounds show the registration serves more than one call. The expectations show what the
    // echo does: "echo:" plus the text, the counter 41 raised to 42, and the rows "first" and then
    // the text.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const TEchoResult result = CallEcho(*call, QStringLiteral("hello%1").arg(round), 41);
        EXPECT_EQ(result.Result, QStringLiteral("echo:hello%1").arg(round));
        EXPECT_EQ(result.Counter, 42);
        EXPECT_EQ(result.Rows, (QStringList{QStringLiteral("first"), QStringLiteral("hello%1").arg(round)}));
    }

    // Stop undoes what Start did: the function is unprepared, the thread is freed, one
    // AfterDisconnect is raised, and the application may start again.
    app->Stop();
    EXPECT_FALSE(server->Active());
    EXPECT_FALSE(function->Prepared());
    EXPECT_EQ(server->Thread(), nullptr) << "the stop frees the thread";
    EXPECT_EQ(events.AfterDisconnect.load(), 1);
    EXPECT_TRUE(app->Terminated());
    EXPECT_TRUE(app->CanStart());
}

// A server function that fails answers a system failure with its message cut to 511 characters;
// the RFC library then closes the registration (listen answers 15), so the worker disconnects and
// ends, and the next start registers again.
TEST_F(ServerConnectionTest, ExecuteErrorAnswersSystemFailureThenTheConnectionEndsAndRestarts)
{
    TConnectionEvents events; // outlives the server, whose destructor still disconnects
    auto server = Server(kProgramId);
    events.Attach(*server);
    // 600 characters, so that the cut to 511 shows: the message holds 511 x's in a row but not
    // 512.
    const QString longMessage = QString(600, u'x');
    auto function = EchoFunction(*server, [&](TDruvServerFunctionZQ*, const QString& text) {
        if (text == QLatin1String("FAIL"))
            throw EDruvExceptionZQ(longMessage);
    });
    app->Start();
    {
        auto client = Client(kProgramId);
        auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
        call->InParameterByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("FAIL"));
        const TNativeError error = NativeErrorOf([&] { call->ExecFunction(true); });
        EXPECT_EQ(error.Code, RFC_EXTERNAL_FAILURE);
        EXPECT_TRUE(error.Message.contains(QString(511, u'x'))) << error.Message.toStdString();
        EXPECT_FALSE(error.Message.contains(QString(512, u'x')));
    }
    // No Stop is called; the worker ends by itself after the failed call, so the test waits for
    // the application to report it terminated.
    ASSERT_TRUE(WaitUntil([&] { return app->Terminated(); })) << "the worker ends after the failure";
    EXPECT_FALSE(server->Active());
    EXPECT_EQ(events.AfterDisconnect.load(), 1);
    EXPECT_TRUE(events.AbortMessage.isEmpty()) << "a forced disconnect, not an abort";
    EXPECT_TRUE(app->CanStart());

    // The second start registers anew and raises AfterConnect a second time; the echo shows the
    // function is served again.
    app->Start();
    EXPECT_TRUE(server->Active());
    EXPECT_EQ(events.AfterConnect.load(), 2);
    auto client = Client(kProgramId);
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
    EXPECT_EQ(CallEcho(*call, QStringLiteral("again"), 0).Result, QStringLiteral("echo:again"));
}

TEST_F(ServerConnectionTest, DroppedRegistrationDisconnectsAndStartQualifiesTheConnectionAgain)
{
    TConnectionEvents events; // outlives the server, whose destructor still disconnects
    auto server = Server(kProgramId);
    events.Attach(*server);
    auto function = EchoFunction(*server);
    app->Start();
    // Waits until the gateway lists one listener for the program, so the drop finds exactly one
    // registration to remove.
    ASSERT_TRUE(WaitUntil([&] { return control.ListeningCount(kProgramId) == 1; }));

    // Removing the registration at the gateway makes the worker's listen fail. The worker then
    // raises both disconnect events and ends without any Stop.
    EXPECT_EQ(registrations.DropRegistrations(kProgramId), 1u);
    ASSERT_TRUE(WaitUntil([&] { return app->Terminated(); }));
    EXPECT_EQ(events.BeforeDisconnect.load(), 1);
    EXPECT_EQ(events.AfterDisconnect.load(), 1);
    EXPECT_FALSE(server->Active());
    EXPECT_FALSE(function->Prepared());
    EXPECT_TRUE(app->CanStart());
    // Nothing runs after the worker ends, so the application can start but not stop.
    EXPECT_FALSE(app->CanStop());

    app->Start();
    EXPECT_TRUE(server->Active());
    EXPECT_TRUE(WaitUntil([&] { return control.ListeningCount(kProgramId) == 1; }));
    auto client = Client(kProgramId);
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
    EXPECT_EQ(CallEcho(*call, QStringLiteral("back"), 0).Result, QStringLiteral("echo:back"));
}

// Start right after the registration was lost, while its worker is still ending (held here in its
// AfterDisconnect handler until a moment after Start began): Start waits for that worker and
// registers again, round after round, instead of taking the connection for a running one.
TEST_F(ServerConnectionTest, StartRightAfterALostRegistrationWaitsForTheEndingWorkerAndRegistersAgain)
{
    // Both ways of losing the registration are tried, three rounds each, with a Start issued while
    // the ending worker is held in its AfterDisconnect handler.
    enum TLoss { FailingCall, DroppedRegistration };
    for (TLoss loss : {FailingCall, DroppedRegistration}) {
        SCOPED_TRACE(loss == FailingCall ? "a failing call" : "a dropped registration");
        auto server = Server(kProgramId);
        auto function = EchoFunction(*server, [](TDruvServerFunctionZQ*, const QString& text) {
            if (text == QLatin1String("FAIL"))
                throw EDruvExceptionZQ(QStringLiteral("failed"));
        });
        std::mutex lock;
        std::condition_variable releasedEvent;
        // True to begin with, so disconnects outside a round's hold, such as the final Stop, pass
        // through at once.
        bool released = true;
        std::atomic<bool> holding{false};
        // Runs on the ending worker: it marks that the worker has reached the handler, then blocks
        // until the releaser sets released.
        THandler hold([&] {
            holding = true;
            std::unique_lock guard(lock);
            releasedEvent.wait(guard, [&] { return released; });
        });
        server->AfterDisconnectEvent().Add(&hold, &THandler::Run);
        app->Start();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            // Each round starts from a listening registration, whether it comes from the first
            // Start or from the previous round's Start.
            ASSERT_TRUE(WaitUntil([&] { return control.ListeningCount(kProgramId) == 1; }));
            {
                // Cleared before the loss, so the worker that ends because of it stays in its
                // AfterDisconnect handler.
                std::lock_guard guard(lock);
                released = false;
            }
            holding = false;
            // The failing call makes the worker end, as in the earlier failure case. Only the
            // dropped registration waits below for the handler to be reached.
            if (loss == FailingCall) {
                auto client = Client(kProgramId);
                auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
                call->InParameterByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("FAIL"));
                EXPECT_EQ(NativeErrorOf([&] { call->ExecFunction(true); }).Code, RFC_EXTERNAL_FAILURE);
            } else {
                EXPECT_EQ(registrations.DropRegistrations(kProgramId), 1u);
                // Makes sure the worker sits in the handler before Start is called, so Start meets
                // a worker that is still ending.
                ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
            }
            // Frees the worker 200 ms later from another thread, since Start blocks this one for
            // as long as it waits.
            std::thread releaser([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::lock_guard guard(lock);
                released = true;
                releasedEvent.notify_all();
            });
            // If Start waits for the ending worker, released is already true when Start returns;
            // if it returned early, released would still be false.
            app->Start();
            bool waited = false;
            {
                std::lock_guard guard(lock);
                waited = released;
            }
            releaser.join();
            EXPECT_TRUE(waited) << "Start returned while the worker was still ending";
            EXPECT_TRUE(server->Active()) << "the registration stayed down";
            auto client = Client(kProgramId);
            auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
            EXPECT_EQ(CallEcho(*call, QStringLiteral("back"), 0).Result, QStringLiteral("echo:back"));
        }
        // hold is destroyed before server at the end of each iteration, and the server's
        // destructor still disconnects, so the handler is removed after the Stop.
        app->Stop();
        server->AfterDisconnectEvent().Remove(&hold, &THandler::Run);
    }
}

// An error while opening: silenced, the thread ends quietly and closes the connection; otherwise
// the connection is aborted with "[class] message" for its disconnect handlers. A registration
// that fails leaves nothing to abort; one whose attributes cannot be read is closed again.
TEST_F(ServerConnectionTest, OpenErrorsEndTheThreadAndAbortOnlyAnActiveConnection)
{
    // Each case gives the error handler one error while opening. The abort message and the counts
    // of disconnect events and closes show how far the opening got: an unimplemented function
    // aborts, unless the error is silenced; a refused registration closes nothing; unreadable
    // attributes close the registration without disconnect events.
    enum TFault { NoFault, BadGateway, NoAttributes };
    struct TCase
    {
        const char* What;
        TFault Fault;
        TDruvErrorActionZQ Action;
        const char* AbortMessage;
        int Disconnects;
        int Closes;
    };
    const TCase cases[] = {
        {"function without implementation", NoFault, eaDefault,
         "[EDruvExceptionZQ] Server function implementation cannot be empty.", 1, 1},
        {"silenced", NoFault, eaSilence, "", 1, 1},
        {"registration refused", BadGateway, eaDefault, "", 0, 0},
        {"attributes not read", NoAttributes, eaDefault, "", 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto server = Server(kProgramId);
        // A different gateway service, so the registration itself is refused.
        if (c.Fault == BadGateway)
            server->CommandLine()->SetGWSERV(QStringLiteral("sapgw01"));
        if (c.Fault == NoAttributes) {
            // Fails only the next call of that entry point, so the registration succeeds and the
            // attribute read that follows it fails.
            ASSERT_EQ(control.FailNextCall(u"RfcGetConnectionAttributes", RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE,
                                           u"INVALID", u"no attributes"),
                      RFC_OK);
        }
        // Counted before the start, so the difference afterwards is the number of closes this case
        // caused.
        const auto closes = control.Calls(u"RfcCloseConnection");
        TConnectionEvents events;
        events.Attach(*server);
        TErrorLog errors;
        errors.Action = c.Action;
        server->OnErrorEvent().Add(&errors, &TErrorLog::Handle);
        // Attached in every case; it only produces the error when the registration and the
        // attribute read both succeed and the connection goes on to prepare its objects.
        TDruvServerFunctionZQ unimplemented;
        unimplemented.SetName(QStringLiteral("Z_PELK_SRVC_EMPTY"));
        unimplemented.SetConnection(server.get());

        app->Start();
        EXPECT_FALSE(server->Active());
        EXPECT_EQ(server->Thread(), nullptr) << "a thread that ended is freed by the action";
        // Exactly one error per case, whichever step failed.
        EXPECT_EQ(errors.Seen().size(), 1);
        EXPECT_EQ(events.AbortMessage, QString::fromLatin1(c.AbortMessage));
        EXPECT_EQ(events.AfterDisconnect.load(), c.Disconnects);
        EXPECT_EQ(control.Calls(u"RfcCloseConnection") - closes, unsigned(c.Closes)) << "no registration is left";
        EXPECT_TRUE(app->Terminated());
    }
}

// ---- Pause, resume and stop -------------------------------------------------------------------------

TEST_F(ServerConnectionTest, PausedConnectionKeepsCallsWaitingUntilResumed)
{
    auto server = Server(kProgramId);
    auto function = EchoFunction(*server);
    app->Start();
    EXPECT_FALSE(app->Suspended());
    // The client's logon calls the program too: before the pause.
    auto client = Client(kProgramId);
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());

    // Pause returns only once the worker is suspended, while the connection stays registered.
    app->Pause();
    EXPECT_TRUE(server->Thread()->IsSuspended()) << "paused once the action returns";
    EXPECT_TRUE(app->Suspended());
    EXPECT_TRUE(app->CanResume());
    EXPECT_FALSE(app->CanPause());
    EXPECT_TRUE(server->Active()) << "a pause keeps the registration";
    // The call runs on another thread, because with the worker paused it waits; the 300 ms timeout
    // shows nothing serves it.
    auto served = std::async(std::launch::async, [&] { return CallEcho(*call, QStringLiteral("waiting"), 0); });
    EXPECT_EQ(served.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "nobody listens";

    // Resume wakes the worker, which then serves the waiting call.
    app->Resume();
    EXPECT_FALSE(app->Suspended());
    EXPECT_EQ(served.get().Result, QStringLiteral("echo:waiting"));

    app->Pause();
    app->Stop(); // a stop wakes the paused thread, which closes its connection
    EXPECT_FALSE(server->Active());
    EXPECT_EQ(server->Thread(), nullptr);
    EXPECT_TRUE(app->Terminated());
}

// Start, Pause and Stop right after one another, three times over. Each round must end with the
// connection closed and the application terminated, whatever state the worker had reached when the
// stop came.
TEST_F(ServerConnectionTest, PauseImmediatelyFollowedByStopNeverHangs)
{
    auto server = Server(kProgramId);
    auto function = EchoFunction(*server);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        app->Start();
        app->Pause();
        app->Stop();
        EXPECT_FALSE(server->Active());
        EXPECT_TRUE(app->Terminated());
    }
}

// ---- The registration lock ------------------------------------------------------------------------

// The first connection holds the registration lock while its objects are prepared; the second,
// started in the same action, waits for it within its TimeOut: it either fails with "Connection
// cannot be opened." and leaves the lock as it was, or registers after the first.
TEST_F(ServerConnectionTest, RegistrationsRunOneAfterTheOtherWithinTimeOut)
{
    // The second connection's TimeOut decides what happens: 300 ms ends in the open error, while
    // INFINITE waits until the first has released the lock.
    struct TCase
    {
        std::uint32_t TimeOut;
        bool SecondOpens;
    };
    for (const TCase& c : {TCase{300, false}, TCase{INFINITE, true}}) {
        SCOPED_TRACE(c.TimeOut);
        auto first = Server(kProgramId);
        auto second = Server(kOtherProgramId);
        // Only the second connection waits for the lock, so only its TimeOut matters.
        second->SetTimeOut(c.TimeOut);
        TErrorLog secondErrors;
        second->OnErrorEvent().Add(&secondErrors, &TErrorLog::Handle);

        // The first's before-prepare handler runs under the registration lock and waits there.
        TLatch firstRegistering;
        TLatch releaseFirst;
        // An object attached to the first connection, whose BeforePrepare handler holds the
        // registration lock until the test lets go.
        TDruvConnectedObjectZQ holder;
        holder.SetName(QStringLiteral("HOLDER"));
        THandler holdLock([&] {
            firstRegistering.Open();
            releaseFirst.Wait();
        });
        holder.BeforePrepareEvent().Add(&holdLock, &THandler::Run);
        holder.SetConnection(first.get());
        // The second begins only once the first holds the lock.
        THandler afterFirst([&] { firstRegistering.Wait(); });
        second->BeforeConnectEvent().Add(&afterFirst, &THandler::Run);

        const auto begin = std::chrono::steady_clock::now();
        // Start runs on another thread because it blocks until releaseFirst is opened.
        auto started = std::async(std::launch::async, [&] { app->Start({first.get(), second.get()}); });
        if (!c.SecondOpens) {
            // The second's error arrives while the first still holds the lock. The error must come
            // after at least 290 ms (300 ms less a small margin for the clock) and well before 5
            // s.
            ASSERT_TRUE(WaitUntil([&] { return !secondErrors.Seen().isEmpty(); }));
            const auto waited = std::chrono::steady_clock::now() - begin;
            EXPECT_GE(waited, std::chrono::milliseconds(290));
            EXPECT_LT(waited, std::chrono::seconds(5));
            EXPECT_EQ(secondErrors.Seen(), QStringList{QStringLiteral("Connection cannot be opened.")});
        } else {
            // With INFINITE the Start is still running after 300 ms, since the second waits for
            // the lock.
            EXPECT_EQ(started.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        }
        // Releasing the first lets it finish registering; Start then returns once both connections
        // have been handled.
        releaseFirst.Open();
        started.get();
        EXPECT_TRUE(first->Active());
        EXPECT_EQ(second->Active(), c.SecondOpens);

        // The lock is free again: the second registers at its next start.
        holder.SetConnection(nullptr);
        app->Start({second.get()});
        EXPECT_TRUE(second->Active());
        app->Stop();
    }
}

// ---- Transactions ----------------------------------------------------------------------------------

/// What the transaction events and the function saw, in order.
struct TTransactionLog
{
    // The result the check handler gives, crOkZQ unless a case changes it; the server reads it
    // while the test thread sets it between transactions.
    TDruvCheckTIDResultZQ Answer = crOkZQ;
    std::mutex Lock;
    // Events and Tids are kept in step, one entry in each per event. Entries for function calls
    // carry an empty id.
    std::vector<std::string> Events;
    QStringList Tids;

    // Called from the worker thread, so both lists are changed under the lock.
    void Add(const std::string& event, const QString& tid)
    {
        std::lock_guard guard(Lock);
        Events.push_back(event);
        Tids << tid;
    }
    void Attach(TDruvServerConnectionZQ& connection)
    {
        connection.OnCheckTIDEvent().Add(this, &TTransactionLog::OnCheck);
        connection.OnCommitEvent().Add(this, &TTransactionLog::OnCommit);
        connection.OnRollbackEvent().Add(this, &TTransactionLog::OnRollback);
        connection.OnConfirmEvent().Add(this, &TTransactionLog::OnConfirm);
    }
    void OnCheck(TObject*, const QString& tid, TDruvCheckTIDResultZQ& result)
    {
        Add("check", tid);
        result = Answer;
    }
    void OnCommit(TObject*, const QString& tid) { Add("commit", tid); }
    void OnRollback(TObject*, const QString& tid) { Add("rollback", tid); }
    void OnConfirm(TObject*, const QString& tid) { Add("confirm", tid); }
    // A copy taken under the lock, for comparing with the expected order.
    std::vector<std::string> Seen()
    {
        std::lock_guard guard(Lock);
        return Events;
    }
};

// The check's answer decides the rest: crOkZQ runs both queued functions, then commit and confirm;
// crCancelZQ goes straight to confirm; crErrorZQ stops after the check and makes the client's
// EndTransaction raise.
TEST_F(ServerConnectionTest, TransactionRunsCheckFunctionsCommitAndConfirmInOrder)
{
    struct TCase
    {
        TDruvCheckTIDResultZQ Answer;
        bool Submitted;
        std::vector<std::string> Events;
    };
    const TCase cases[] = {
        {crOkZQ, true, {"check", "function", "function", "commit", "confirm"}},
        {crCancelZQ, true, {"check", "confirm"}}, // executed before: the functions are skipped
        {crErrorZQ, false, {"check"}},            // cannot be stored now: the sender retries
    };
    // Set before Start, since it raises while the application runs.
    app->SetUseTransactionControl(true);
    auto server = Server(kProgramId);
    TTransactionLog log;
    log.Attach(*server);
    // The function logs with an empty id; the id check at the end skips those entries.
    auto function = EchoFunction(*server, [&](TDruvServerFunctionZQ*, const QString&) { log.Add("function", {}); });
    app->Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Answer);
        // The answer changes between cases while the server keeps running, since the check handler
        // reads it at each check.
        log.Answer = c.Answer;
        {
            std::lock_guard guard(log.Lock);
            log.Events.clear();
            log.Tids.clear();
        }
        // A new client per case, so that the failed submit of the crErrorZQ case cannot affect the
        // others.
        auto client = Client(kProgramId);
        const QString tid = client->BeginTransaction();
        for (int i = 0; i < 2; ++i) {
            auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
            // Transactional calls only queue. The events show the functions running after the
            // check, when EndTransaction submits them.
            call->SetCallType(ftTransactionalZQ);
            call->InParameterByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("queued"));
            ASSERT_TRUE(call->ExecFunction(true));
        }
        if (c.Submitted) {
            client->EndTransaction();
        } else {
            EXPECT_THROW(client->EndTransaction(), EDruvExceptionZQ);
        }
        EXPECT_EQ(log.Seen(), c.Events);
        std::lock_guard guard(log.Lock);
        // Every event that carries an id must carry the id BeginTransaction returned.
        for (const QString& seen : log.Tids) {
            if (!seen.isEmpty()) {
                EXPECT_EQ(seen, tid);
            }
        }
    }
}

TEST_F(ServerConnectionTest, TransactionCallbacksAreInstalledOnceAndUninstalledAfterTheLastThread)
{
    app->SetUseTransactionControl(true);
    auto first = Server(kProgramId);
    auto second = Server(kOtherProgramId);
    // Counts the calls of the install entry point; the second increase after the last stop shows
    // that uninstalling goes through it too.
    const auto installs = [&] { return control.Calls(u"RfcInstallTransactionHandlers"); };
    const auto before = installs();

    app->Start({first.get()});
    // The first connection already runs, so this start installs nothing more; the count rises by
    // one in all.
    app->Start({second.get()}); // the first runs: nothing more to install
    EXPECT_TRUE(app->HasTransactionControl());
    EXPECT_EQ(installs(), before + 1);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { app->SetUseTransactionControl(false); }),
              QStringLiteral("Cannot set UseTransactionControl value when the server application is running."));
    EXPECT_TRUE(app->UseTransactionControl());

    // The callbacks stay installed while any connection runs; only stopping the last one removes
    // them.
    app->Stop({first.get()});
    EXPECT_TRUE(app->HasTransactionControl()) << "the second still runs";
    EXPECT_EQ(installs(), before + 1);
    app->Stop({second.get()});
    EXPECT_FALSE(app->HasTransactionControl());
    EXPECT_EQ(installs(), before + 2) << "uninstalled once";
}

// Without the callbacks tRFC would run with no id checks, so a failed install fails the start and
// the next start tries again.
TEST_F(ServerConnectionTest, FailedInstallOfTheCallbacksFailsTheStartAndIsRetried)
{
    app->SetUseTransactionControl(true);
    auto server = Server(kProgramId);
    // Fails only the next install, so the start below raises and the retry after it succeeds.
    ASSERT_EQ(control.FailNextCall(u"RfcInstallTransactionHandlers", RFC_MEMORY_INSUFFICIENT, EXTERNAL_RUNTIME_FAILURE,
                                   u"NO_MEMORY", u"no memory"),
              RFC_OK);
    // The native error reaches Start's caller, and no worker thread is left behind.
    const TNativeError error = NativeErrorOf([&] { app->Start(); });
    EXPECT_EQ(error.Code, RFC_MEMORY_INSUFFICIENT);
    EXPECT_FALSE(app->HasTransactionControl());
    EXPECT_EQ(server->Thread(), nullptr) << "nothing started";

    // The log and the function are attached only after the failed start, for the retry.
    TTransactionLog log;
    log.Attach(*server);
    auto function = EchoFunction(*server);
    app->Start();
    EXPECT_TRUE(app->HasTransactionControl());
    auto client = Client(kProgramId);
    client->BeginTransaction();
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
    call->SetCallType(ftTransactionalZQ);
    ASSERT_TRUE(call->ExecFunction(true));
    client->EndTransaction();
    // The default echo function logs nothing, so only the transaction events appear.
    EXPECT_EQ(log.Seen(), (std::vector<std::string>{"check", "commit", "confirm"}));
}

/// A transaction handler that raises.
struct TRaisingTransactionHandlers
{
    void Check(TObject*, const QString&, TDruvCheckTIDResultZQ&) { throw EDruvExceptionZQ(QStringLiteral("check")); }
    void Step(TObject*, const QString&) { throw EDruvExceptionZQ(QStringLiteral("step")); }
};

/// Check handlers that answer crCancelZQ or crErrorZQ, and one that records what it found.
struct TCheckChain
{
    // The result the Record handler finds when its turn comes; Record leaves that result as it is.
    TDruvCheckTIDResultZQ Seen = crOkZQ;
    void SetCancel(TObject*, const QString&, TDruvCheckTIDResultZQ& result) { result = crCancelZQ; }
    void SetError(TObject*, const QString&, TDruvCheckTIDResultZQ& result) { result = crErrorZQ; }
    void Record(TObject*, const QString&, TDruvCheckTIDResultZQ& result) { Seen = result; }
};

// No exception crosses the C callbacks: an unknown handle or a raising handler answers 15 for
// check and commit and 0 for rollback and confirm.
TEST_F(ServerConnectionTest, TransactionCallbacksAnswerACodeForEveryFailure)
{
    // Calls the application's transaction callbacks directly, with a real handle and with one that
    // belongs to no connection.
    auto server = Server(kProgramId);
    app->Start();
    const RFC_CONNECTION_HANDLE handle = server->Handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(app->FindConnection(handle), server.get());
    // A handle that no connection holds, so the lookup by handle fails.
    auto* unknown = reinterpret_cast<RFC_CONNECTION_HANDLE>(std::uintptr_t(0x10));
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)app->ConnectionByHandle(unknown); }),
              QStringLiteral("Server connection not found."));

    // A 24-character id of the form the client's own transactions use.
    const SAP_UC* tid = u"0A1B2C3D4E5F60718293A4B5";
    struct TCase
    {
        const char* What;
        RFC_CONNECTION_HANDLE Handle;
        RFC_RC Check, Commit, Rollback, Confirm;
    };
    // With no handlers attached, check and commit go on.
    EXPECT_EQ(app->CheckTIDHandler(handle, tid), RFC_OK) << "no handler: go on";
    EXPECT_EQ(app->CommitHandler(handle, tid), RFC_OK);

    TRaisingTransactionHandlers raising;
    server->OnCheckTIDEvent().Add(&raising, &TRaisingTransactionHandlers::Check);
    server->OnCommitEvent().Add(&raising, &TRaisingTransactionHandlers::Step);
    server->OnRollbackEvent().Add(&raising, &TRaisingTransactionHandlers::Step);
    server->OnConfirmEvent().Add(&raising, &TRaisingTransactionHandlers::Step);
    // An unknown handle fails before any handler runs, and the raising handlers fail inside their
    // calls; both end in the same codes, and no exception reaches the caller.
    for (const TCase& c : {TCase{"unknown handle", unknown, RFC_EXTERNAL_FAILURE, RFC_EXTERNAL_FAILURE, RFC_OK, RFC_OK},
                           TCase{"raising handlers", handle, RFC_EXTERNAL_FAILURE, RFC_EXTERNAL_FAILURE, RFC_OK, RFC_OK}}) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(app->CheckTIDHandler(c.Handle, tid), c.Check);
        EXPECT_EQ(app->CommitHandler(c.Handle, tid), c.Commit);
        EXPECT_EQ(app->RollbackHandler(c.Handle, tid), c.Rollback);
        EXPECT_EQ(app->ConfirmHandler(c.Handle, tid), c.Confirm);
    }
    // Only the check handler is removed; the other raising handlers stay, but the steps below call
    // only the check.
    server->OnCheckTIDEvent().Remove(&raising, &TRaisingTransactionHandlers::Check);

    // Check handlers share one result: the second sees what the first set.
    TCheckChain chain;
    // Handlers run in the order they were added, and all share one result: Record sees the
    // crCancelZQ that SetCancel set, and the callback answers RFC_EXECUTED.
    server->OnCheckTIDEvent().Add(&chain, &TCheckChain::SetCancel);
    server->OnCheckTIDEvent().Add(&chain, &TCheckChain::Record);
    EXPECT_EQ(app->CheckTIDHandler(handle, tid), RFC_EXECUTED);
    EXPECT_EQ(chain.Seen, crCancelZQ);
    server->OnCheckTIDEvent().Remove(&chain, &TCheckChain::SetCancel);
    server->OnCheckTIDEvent().Remove(&chain, &TCheckChain::Record);
    server->OnCheckTIDEvent().Add(&chain, &TCheckChain::SetError);
    EXPECT_EQ(app->CheckTIDHandler(handle, tid), RFC_EXTERNAL_FAILURE) << "crErrorZQ: the id cannot be stored now";
    server->OnCheckTIDEvent().Remove(&chain, &TCheckChain::SetError);

    // The mapping the callback uses for each check result: ok goes on, cancel means already
    // executed, error is a failure.
    EXPECT_EQ(TDruvServerApplicationZQ::CheckResultCode(crOkZQ), RFC_OK);
    EXPECT_EQ(TDruvServerApplicationZQ::CheckResultCode(crCancelZQ), RFC_EXECUTED);
    EXPECT_EQ(TDruvServerApplicationZQ::CheckResultCode(crErrorZQ), RFC_EXTERNAL_FAILURE);
}

/// The commit handler raises for the first transaction it sees.
struct TFailingFirstCommit
{
    // Set by the first commit, so that only the first transaction fails.
    bool Failed = false;
    void Commit(TObject*, const QString&)
    {
        // Turns Failed on and returns its old value: false only at the first commit, which
        // therefore raises.
        if (!std::exchange(Failed, true))
            throw EDruvExceptionZQ(QStringLiteral("disk full"));
    }
};

// A commit handler that raises answers 15: the transaction is rolled back, the client's submit
// fails with the error, and the same id sent again runs once, committed and confirmed.
TEST_F(ServerConnectionTest, AFailedCommitIsRolledBackAndTheSenderRetriesUnderItsId)
{
    app->SetUseTransactionControl(true);
    auto server = Server(kProgramId);
    TTransactionLog log;
    log.Attach(*server);
    TFailingFirstCommit failing;
    server->OnCommitEvent().Add(&failing, &TFailingFirstCommit::Commit);
    auto function = EchoFunction(*server, [&](TDruvServerFunctionZQ*, const QString&) { log.Add("function", {}); });
    app->Start();

    auto client = Client(kProgramId);
    QString tid;
    // An empty id lets BeginTransaction make a new one; passing the kept id sends the same
    // transaction again.
    const auto send = [&](const QString& id) {
        tid = client->BeginTransaction(id);
        auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
        call->SetCallType(ftTransactionalZQ);
        call->InParameterByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("queued"));
        EXPECT_TRUE(call->ExecFunction(true));
        client->EndTransaction();
    };
    // The failure surfaces at EndTransaction inside send, and tid already holds the id that was
    // given out.
    const TNativeError error = NativeErrorOf([&] { send(QString()); });
    ASSERT_EQ(tid.size(), 24);
    EXPECT_EQ(error.Code, RFC_EXTERNAL_FAILURE);
    // The client's message quotes the server's error, which names the transaction's id.
    EXPECT_EQ(error.Message, QStringLiteral("Transaction can not be submitted.\r\nGroup=") +
                                 ErrorGroupName(EXTERNAL_APPLICATION_FAILURE) +
                                 QStringLiteral(", key='RFC_EXTERNAL_FAILURE', Message='The server could not commit the "
                                                "transaction ") +
                                 tid + QStringLiteral("'"));
    EXPECT_FALSE(client->TransActive());
    // A failed commit is followed by a rollback and no confirm, so the id is not confirmed as
    // done.
    EXPECT_EQ(log.Seen(), (std::vector<std::string>{"check", "function", "commit", "rollback"}));
    // A system failure closes the RFC connection: the sender logs on again.
    client->Close();
    client->Open();

    {
        std::lock_guard guard(log.Lock);
        log.Events.clear();
        log.Tids.clear();
    }
    // Resent under the kept id: this time the check lets it run again, and the commit succeeds.
    const QString kept = tid;
    send(kept);
    EXPECT_EQ(tid, kept);
    EXPECT_EQ(log.Seen(), (std::vector<std::string>{"check", "function", "commit", "confirm"}));
    std::lock_guard guard(log.Lock);
    for (const QString& seen : log.Tids) {
        if (!seen.isEmpty()) {
            EXPECT_EQ(seen, tid);
        }
    }
}

// ---- The event counter ------------------------------------------------------------------------------

TEST(EventCounterTest, WaitOutlastsItsTimeOutUntilEveryEventHasEnded)
{
    TDruvEventCounterZQ counter;
    // No event has begun, so Wait returns at once despite its timeout.
    counter.Wait(100); // nothing begun: at once
    counter.BeginEvent();
    const auto begin = std::chrono::steady_clock::now();
    // Ends the event after 350 ms, well past Wait's 100 ms timeout.
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        counter.EndEvent();
    });
    counter.Wait(100);
    const auto waited = std::chrono::steady_clock::now() - begin;
    ender.join();
    // Wait returned only after EndEvent, so not before roughly 350 ms (less a small margin for the
    // clock), and within 5 s.
    EXPECT_GE(waited, std::chrono::milliseconds(340));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(counter.Count(), 0u);
}

// ---- Work on the worker threads ---------------------------------------------------------------------

// An action on a worker thread would wait for that thread itself: it raises instead.
TEST_F(ServerConnectionTest, ActionsFromAWorkerThreadRaise)
{
    auto server = Server(kProgramId);
    QStringList messages;
    TDruvServerApplicationZQ* application = app;
    // The handler runs on the worker while it serves the call. Each of the four actions raises
    // instead of waiting for that same worker, and the call still completes.
    auto function = EchoFunction(*server, [application, &messages](TDruvServerFunctionZQ*, const QString&) {
        messages << MessageOf<EDruvExceptionZQ>([application] { application->Pause(); });
        messages << MessageOf<EDruvExceptionZQ>([application] { application->Resume(); });
        messages << MessageOf<EDruvExceptionZQ>([application] { application->Start(); });
        messages << MessageOf<EDruvExceptionZQ>([application] { application->Stop(); });
    });
    app->Start();
    auto client = Client(kProgramId);
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
    EXPECT_EQ(CallEcho(*call, QStringLiteral("x"), 0).Result, QStringLiteral("echo:x"));
    ASSERT_EQ(messages.size(), 4);
    const char* names[] = {"Pause", "Resume", "Start", "Stop"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(messages[i], QStringLiteral("%1: the server application's actions cannot run on a worker thread of a "
                                              "server connection.")
                                   .arg(QString::fromLatin1(names[i])));
    // None of the actions took effect: the connection is still registered.
    EXPECT_TRUE(server->Active());
}

/// Runs an action that must return; a deadlocked one cannot be undone, so the program ends.
template <class F>
void ReturnsWithinAMinute(const char* what, F&& action)
{
    // Runs the action on its own thread. A thread stuck in a deadlock can neither be joined nor
    // stopped, so after a minute the process aborts instead of hanging.
    std::packaged_task<void()> task(std::forward<F>(action));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return: deadlock\n", what);
        std::abort();
    }
    runner.join();
    // Passes on any exception the action raised.
    done.get();
}

// Handlers on a worker (idle while a pause waits, disconnect during a stop) that set
// UseTransactionControl get the error at once, while the action waits for that very worker.
TEST_F(ServerConnectionTest, SettingTransactionControlOnAWorkerDuringAnActionRaisesAndTheActionReturns)
{
    const QString running = QStringLiteral("Cannot set UseTransactionControl value when the server application is running.");
    auto server = Server(kProgramId);
    TDruvServerApplicationZQ* application = app;
    std::mutex lock;
    QStringList pausing;
    QStringList stopping;
    // Both handlers run on workers, so each message is stored under the lock.
    const auto attempt = [&](QStringList& messages) {
        const QString message = MessageOf<EDruvExceptionZQ>([application] { application->SetUseTransactionControl(true); });
        std::lock_guard guard(lock);
        messages << message;
    };
    // Runs whenever the worker is idle; the empty check keeps only the first attempt made while
    // the pause waits.
    THandler onIdle([&] {
        // Only once the pause asked this worker to suspend, that is while the pause waits for it.
        if (TDruvServerConnectionThreadZQ::Current()->State() == tsSuspendZQ && pausing.isEmpty())
            attempt(pausing);
    });
    // Runs during the stop while Stop waits for this worker; the attempt must raise at once for
    // Stop to return.
    THandler onDisconnect([&] { attempt(stopping); });
    server->OnIdleEvent().Add(&onIdle, &THandler::Run);
    server->BeforeDisconnectEvent().Add(&onDisconnect, &THandler::Run);
    app->Start();
    ASSERT_TRUE(server->Active());

    ReturnsWithinAMinute("Pause", [&] { app->Pause(); });
    EXPECT_TRUE(app->Suspended());
    app->Resume();
    ReturnsWithinAMinute("Stop", [&] { app->Stop(); });
    EXPECT_TRUE(app->Terminated());
    std::lock_guard guard(lock);
    EXPECT_EQ(pausing, QStringList{running});
    EXPECT_EQ(stopping, QStringList{running});
    // Both attempts raised, so the setting stays as it was.
    EXPECT_FALSE(app->UseTransactionControl());
}

// While a stop waits, a disconnect handler on one worker creates a connection and destroys another
// connection that the same stop addresses: no deadlock, and the stop skips the destroyed one.
TEST_F(ServerConnectionTest, HandlersOnWorkersMayCreateAndDestroyConnectionsWhileAnActionWaits)
{
    auto first = Server(kProgramId);
    auto second = Server(kOtherProgramId);
    std::atomic<bool> created{false};
    // Runs on the first's worker during the stop. It creates a connection, which counts as a third
    // while it lives, then destroys the second, which the same stop addresses.
    THandler onDisconnect([&] {
        {
            TDruvServerConnectionZQ extra;
            created = app->ConnectionCount() == 3;
        }
        second.reset();
    });
    first->BeforeDisconnectEvent().Add(&onDisconnect, &THandler::Run);
    app->Start();
    ASSERT_TRUE(second->Active());
    app->Stop();
    EXPECT_TRUE(created.load());
    // The handler destroyed the second, so only the first remains registered with the application.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(app->ConnectionCount(), 1);
    EXPECT_FALSE(first->Active());
    EXPECT_TRUE(app->Terminated());
}

// Destroying a connection while its worker serves a call waits for the call to end.
TEST_F(ServerConnectionTest, DestroyingAConnectionWaitsForTheCallBeingServed)
{
    auto server = Server(kProgramId);
    TLatch entered;
    TLatch release;
    std::atomic<bool> callEnded{false};
    // Signals that the call has begun, waits for release, and sleeps 50 ms before marking the end,
    // so that a destructor returning early would read false.
    auto function = EchoFunction(*server, [&](TDruvServerFunctionZQ*, const QString&) {
        entered.Open();
        release.Wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        callEnded = true;
    });
    app->Start();
    auto client = Client(kProgramId);
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_ECHO"), client.get());
    // The call runs on another thread, because the function blocks until release is opened.
    auto served = std::async(std::launch::async, [&] { return CallEcho(*call, QStringLiteral("slow"), 0); });
    entered.Wait();

    // The connection is destroyed on another thread, and callEnded is read once the destructor has
    // returned.
    auto destroyed = std::async(std::launch::async, [&] {
        server.reset();
        return callEnded.load();
    });
    // The destructor is still waiting after 200 ms, because the call has not ended.
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.Open();
    EXPECT_TRUE(destroyed.get()) << "the destructor returned only after the call";
    EXPECT_EQ(served.get().Result, QStringLiteral("echo:slow"));
    // Destroying the connection also removed it from the application.
    EXPECT_EQ(app->ConnectionCount(), 0);
}

// ---- Application state ------------------------------------------------------------------------------

TEST_F(ServerConnectionTest, WithoutConnectionsTheApplicationCountsAsSuspendedAndTerminated)
{
    // With no connections, the application counts as suspended and terminated, and it can neither
    // start nor stop.
    ASSERT_EQ(app->ConnectionCount(), 0);
    EXPECT_TRUE(app->Suspended());
    EXPECT_TRUE(app->Terminated());
    EXPECT_FALSE(app->CanStart());
    EXPECT_FALSE(app->CanStop());
}

TEST_F(ServerConnectionTest, StartWithEveryConnectionRunningTracesNoProperConnections)
{
    auto server = Server(kProgramId);
    // The first Start runs every connection, so the second finds none to start.
    app->Start();
    QTemporaryDir folder;
    const QString trace = folder.filePath(QStringLiteral("server.trc"));
    // Tracing is on only for the second Start, so the file holds just its lines.
    DruvSetTracing(true, trace);
    const auto begin = std::chrono::steady_clock::now();
    app->Start();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500)) << "returns at once";
    DruvSetTracing(false, QString());
    QStringList texts;
    // Keeps each line's text after its first five columns, so the lines can be compared by their
    // text alone.
    for (const QString& line : pelk::test::ReadTraceFile(trace).lines)
        texts << pelk::test::AfterColumns(line, 5).trimmed();
    const qsizetype at = texts.indexOf(QStringLiteral("Start: No proper connections"));
    // The found line must have one line before it, so that the check on the line before can look
    // there.
    ASSERT_GE(at, 1) << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts[at - 1], QStringLiteral("Start: begin"));
    EXPECT_EQ(texts[at + 1], QStringLiteral("Start: end"));
}

} // namespace
