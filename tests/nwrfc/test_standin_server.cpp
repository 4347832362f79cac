// Registered servers at the simulated gateway, clients reaching them, transactions and units, and
// the load test of the gateway.

#include "StandinDescriptions.h"
#include "StandinSystem.h"

#include <array>
#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

using namespace pelk::test;

namespace {

// The server callbacks are plain C functions with no access to the fixture's rfc member, so they
// reach the library's function table through this shared instance.
const NwRfcApi& api()
{
    return StandinLibrary::shared().api();
}

// ---- The server functions: plain C callbacks, as the library calls them ----------------------

// Z_SERVER_ECHO: OUT = "echo:" IN; IN "FAIL" raises the ABAP exception SERVER_FAILED, "CRASH"
// answers a system failure.
RFC_RC echoServer(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo)
{
    // Holds up to 21 code units. RfcGetString reports how many characters it wrote in length, and
    // the text is built from that count, not from a terminator.
    SAP_UC in[21] = {};
    unsigned length = 0;
    api().RfcGetString(function, u"IN", in, 21, &length, nullptr);
    const std::u16string text(in, length);
    if (text == u"FAIL" || text == u"CRASH") {
        // FAIL and CRASH each fill the key and the message, each ending in a terminator. The
        // return code then decides what the client sees: RFC_ABAP_EXCEPTION keeps both
        // connections, and RFC_EXTERNAL_FAILURE closes them (see
        // ServerErrorsReachTheClientAsSapDescribes).
        const std::u16string key = text == u"FAIL" ? u"SERVER_FAILED" : u"SERVER_BROKE";
        std::copy(key.begin(), key.end(), errorInfo->key);
        errorInfo->key[key.size()] = 0;
        const std::u16string message = u"The server says no";
        std::copy(message.begin(), message.end(), errorInfo->message);
        errorInfo->message[message.size()] = 0;
        return text == u"FAIL" ? RFC_ABAP_EXCEPTION : RFC_EXTERNAL_FAILURE;
    }
    // Prefixes "echo:" to IN and sets OUT using the explicit length.
    const std::u16string out = u"echo:" + text;
    api().RfcSetChars(function, u"OUT", out.data(), unsigned(out.size()), nullptr);
    return RFC_OK;
}

// Z_SERVER_ECHO answering IN's code without touching the error record: "EXTERNAL" a system
// failure, "EXCEPTION" an ABAP exception.
RFC_RC silentFailingServer(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO*)
{
    SAP_UC in[21] = {};
    unsigned length = 0;
    api().RfcGetString(function, u"IN", in, 21, &length, nullptr);
    // Leaves the error record untouched on purpose, so the test can check that the library itself
    // fills the code, group, key and message.
    return std::u16string(in, length) == u"EXCEPTION" ? RFC_ABAP_EXCEPTION : RFC_EXTERNAL_FAILURE;
}

// What the transaction callbacks saw, in order.
struct TransactionLog
{
    // Guards events and committed. The callbacks run on the server thread, and the test reads the
    // log only after stopServer has joined that thread.
    std::mutex mutex;
    std::vector<std::string> events;
    // The TIDs whose commit succeeded. onCheck answers RFC_EXECUTED for these, which makes a
    // resubmitted transaction skip its functions.
    std::vector<std::u16string> committed;
    // Lets a test make onCommit fail. SetUp resets it to RFC_OK before each test.
    RFC_RC commitAnswer = RFC_OK;

    void add(const std::string& event)
    {
        const std::lock_guard lock(mutex);
        events.push_back(event);
    }
} transactionLog;

RFC_RC onCheck(RFC_CONNECTION_HANDLE, const SAP_UC* tid)
{
    // add takes the mutex itself, so it is called before the lock_guard below. Calling it while
    // already holding the non-recursive std::mutex would deadlock.
    transactionLog.add("check");
    const std::lock_guard lock(transactionLog.mutex);
    for (const auto& done : transactionLog.committed) {
        if (done == tid)
            return RFC_EXECUTED;
    }
    return RFC_OK;
}
RFC_RC onCommit(RFC_CONNECTION_HANDLE, const SAP_UC* tid)
{
    transactionLog.add("commit");
    const std::lock_guard lock(transactionLog.mutex);
    // A TID is recorded only when the commit succeeds. A failed commit therefore leaves the TID
    // unknown, and a resubmission runs the functions again.
    if (transactionLog.commitAnswer == RFC_OK)
        transactionLog.committed.push_back(tid);
    return transactionLog.commitAnswer;
}
RFC_RC onRollback(RFC_CONNECTION_HANDLE, const SAP_UC*)
{
    transactionLog.add("rollback");
    return RFC_OK;
}
RFC_RC onConfirm(RFC_CONNECTION_HANDLE, const SAP_UC*)
{
    transactionLog.add("confirm");
    return RFC_OK;
}
RFC_RC loggingEchoServer(RFC_CONNECTION_HANDLE connection, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo)
{
    // Logs "function" before each call, so the events show how calls interleave with the
    // transaction callbacks.
    transactionLog.add("function");
    return echoServer(connection, function, errorInfo);
}

// The server registers as PELK.TEST and the client names the same program as its TPNAME.
// RegistrationChecksItsParameters shows that a different host or service fails with
// RFC_COMMUNICATION_FAILURE.
const Parameters kServerParameters = {
    {u"PROGRAM_ID", u"PELK.TEST"}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};
const Parameters kClientParameters = {
    {u"TPNAME", u"PELK.TEST"}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};

class StandinServer : public StandinSystemTest
{
protected:
    void SetUp() override
    {
        // Builds and installs Z_SERVER_ECHO with a CHAR import IN and a CHAR export OUT for the
        // callbacks to serve.
        StandinSystemTest::SetUp();
        RFC_ERROR_INFO info;
        description_ = rfc.RfcCreateFunctionDesc(u"Z_SERVER_ECHO", &info);
        RFC_PARAMETER_DESC in = parameterDesc(u"IN", RFCTYPE_CHAR, RFC_IMPORT, 20, 40);
        RFC_PARAMETER_DESC out = parameterDesc(u"OUT", RFCTYPE_CHAR, RFC_EXPORT, 30, 60);
        rfc.RfcAddParameter(description_, &in, &info);
        rfc.RfcAddParameter(description_, &out, &info);
        ASSERT_TRUE(succeeded(rfc.RfcInstallServerFunction(nullptr, description_, echoServer, &info), info));
        // The log is global and shared by all tests, so it is emptied here, before any server
        // thread starts. That is why this access needs no lock.
        transactionLog.events.clear();
        transactionLog.committed.clear();
        transactionLog.commitAnswer = RFC_OK;
    }
    void TearDown() override
    {
        // The listening thread is joined before the registrations are closed, so it never
        // dispatches on a closed handle. Uninstalling the function and the transaction handlers
        // leaves nothing installed for the next test.
        stopServer();
        for (RFC_CONNECTION_HANDLE server : servers_)
            rfc.RfcCloseConnection(server, nullptr);
        rfc.RfcInstallServerFunction(nullptr, description_, nullptr, nullptr);
        rfc.RfcInstallTransactionHandlers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        StandinSystemTest::TearDown();
        // The fixture created this description, so it destroys it.
        rfc.RfcDestroyFunctionDesc(description_, nullptr);
    }

    // Keeps every handle, including failed nullptr ones, for TearDown to close. It uses EXPECT
    // rather than ASSERT because it returns a value.
    RFC_CONNECTION_HANDLE registerServer(const Parameters& parameters = kServerParameters)
    {
        const std::vector<RFC_CONNECTION_PARAMETER> list = parameterArray(parameters);
        RFC_ERROR_INFO info;
        RFC_CONNECTION_HANDLE server = rfc.RfcRegisterServer(list.data(), unsigned(list.size()), &info);
        EXPECT_NE(server, nullptr) << describe(info);
        servers_.push_back(server);
        return server;
    }

    // A server thread listening until stopServer(); it records what each dispatch returned.
    void startServer(RFC_CONNECTION_HANDLE server)
    {
        stop_ = false;
        // Waits at most one second per call, so stopServer returns within about a second.
        // RFC_RETRY only means that no call came, so the loop checks stop_ again. Any code other
        // than RFC_OK or RFC_ABAP_EXCEPTION ends the thread, as happens after a system failure.
        thread_ = std::thread([this, server] {
            while (!stop_) {
                RFC_ERROR_INFO info;
                const RFC_RC rc = rfc.RfcListenAndDispatch(server, 1, &info);
                if (rc == RFC_RETRY)
                    continue;
                const std::lock_guard lock(mutex_);
                answers_.push_back(rc);
                if (rc != RFC_OK && rc != RFC_ABAP_EXCEPTION)
                    break; // the registration is gone
            }
        });
    }
    // stop_ is atomic so the thread sees it. join makes answers() and the transaction log final
    // afterwards.
    void stopServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Returns a copy taken under the lock, since the thread may still be appending.
    std::vector<RFC_RC> answers()
    {
        const std::lock_guard lock(mutex_);
        return answers_;
    }

    RFC_CONNECTION_HANDLE openClient() { return openExpectingSuccess(kClientParameters); }

    RFC_FUNCTION_DESC_HANDLE description_ = nullptr;

private:
    std::vector<RFC_CONNECTION_HANDLE> servers_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<RFC_RC> answers_;
};

} // namespace

TEST_F(StandinServer, RegisteredServerAnswersAClientFromItsOwnThread)
{
    RFC_CONNECTION_HANDLE server = registerServer();
    startServer(server);
    RFC_CONNECTION_HANDLE client = openClient();
    RFC_ERROR_INFO info;
    RFC_FUNCTION_DESC_HANDLE description = rfc.RfcGetFunctionDesc(client, u"Z_SERVER_ECHO", &info);
    unsigned count = 0;
    rfc.RfcGetParameterCount(description, &count, &info);
    // The client gets the interface the program installed, with 2 parameters.
    EXPECT_EQ(count, 2u) << "the interface the program installed";
    RFC_FUNCTION_HANDLE f = function(client, u"Z_SERVER_ECHO");
    set(f, u"IN", u"hello");
    ASSERT_TRUE(succeeded(rfc.RfcInvoke(client, f, &info), info));
    EXPECT_EQ(get(f, u"OUT"), u"echo:hello");
    EXPECT_TRUE(succeeded(rfc.RfcPing(client, &info), info));

    RFC_ATTRIBUTES a;
    rfc.RfcGetConnectionAttributes(client, &a, &info);
    // The client sees the partner as type E. The server side has role S, and its partner's client
    // field is empty while no call is running.
    EXPECT_EQ(u16(a.partnerType), u"E");
    EXPECT_EQ(u16(a.progName), u"PELK.TEST");
    rfc.RfcGetConnectionAttributes(server, &a, &info);
    EXPECT_EQ(u16(a.rfcRole), u"S");
    EXPECT_EQ(u16(a.client), u"") << "partner fields are empty outside a call";

    EXPECT_EQ(rfc.RfcGetFunctionDesc(client, u"Z_NOT_INSTALLED", &info), nullptr);
    EXPECT_EQ(text(info.key), "FU_NOT_FOUND");
    stopServer();
    // Only the RfcInvoke shows up as a dispatch result; neither the description lookups nor the
    // ping add an entry.
    EXPECT_EQ(answers(), std::vector<RFC_RC>{RFC_OK});
}

// The program owns the descriptions it installs (SAP's library does not copy them) and destroys
// them once others are installed: what a client was handed for the function stays valid, one
// interface installed again and again is handed out as one description, a changed one as changed,
// and the program's types remain its own to destroy.
TEST_F(StandinServer, AClientsDescriptionOutlivesTheOneTheProgramInstalled)
{
    RFC_CONNECTION_HANDLE server = registerServer();
    startServer(server);
    RFC_CONNECTION_HANDLE client = openClient();
    RFC_ERROR_INFO info;
    RFC_TYPE_DESC_HANDLE row = rfc.RfcCreateTypeDesc(u"ZPELK_ECHO_ROW", &info);
    RFC_FIELD_DESC text = fieldDesc(u"TEXT", RFCTYPE_CHAR, 10, 0, 20, 0);
    rfc.RfcAddTypeField(row, &text, &info);
    rfc.RfcSetTypeLength(row, 10, 20, &info);
    // The program's own descriptions of Z_SERVER_ECHO, each installed in place of the fixture's.
    const auto install = [&](bool extra) {
        RFC_FUNCTION_DESC_HANDLE own = rfc.RfcCreateFunctionDesc(u"Z_SERVER_ECHO", &info);
        RFC_PARAMETER_DESC in = parameterDesc(u"IN", RFCTYPE_CHAR, RFC_IMPORT, 20, 40);
        RFC_PARAMETER_DESC out = parameterDesc(u"OUT", RFCTYPE_CHAR, RFC_EXPORT, 30, 60);
        RFC_PARAMETER_DESC rows = parameterDesc(u"ROWS", RFCTYPE_TABLE, RFC_TABLES, 10, 20, row);
        RFC_PARAMETER_DESC more = parameterDesc(u"EXTRA", RFCTYPE_INT, RFC_IMPORT, 4, 4);
        for (const RFC_PARAMETER_DESC* parameter : {&in, &out, &rows, &more}) {
            if (parameter != &more || extra)
                rfc.RfcAddParameter(own, parameter, &info);
        }
        EXPECT_TRUE(succeeded(rfc.RfcInstallServerFunction(nullptr, own, echoServer, &info), info));
        return own;
    };
    // Installs the fixture's description again before destroying the program's own, so the
    // installed description is never one that has been destroyed.
    const auto retire = [&](RFC_FUNCTION_DESC_HANDLE own) {
        EXPECT_TRUE(succeeded(rfc.RfcInstallServerFunction(nullptr, description_, echoServer, &info), info));
        EXPECT_TRUE(succeeded(rfc.RfcDestroyFunctionDesc(own, &info), info)) << "the program's own to destroy";
    };
    const auto parameterCount = [&](RFC_FUNCTION_DESC_HANDLE description) {
        unsigned count = 0;
        rfc.RfcGetParameterCount(description, &count, &info);
        return count;
    };

    RFC_FUNCTION_DESC_HANDLE own = install(false);
    RFC_FUNCTION_DESC_HANDLE handed = rfc.RfcGetFunctionDesc(client, u"Z_SERVER_ECHO", &info);
    ASSERT_NE(handed, nullptr) << describe(info);
    retire(own);
    // The handed description still works after the program's own has been destroyed: a function
    // can be created from it and invoked.
    RFC_FUNCTION_HANDLE f = rfc.RfcCreateFunction(handed, &info);
    ASSERT_NE(f, nullptr) << describe(info);
    set(f, u"IN", u"kept");
    ASSERT_TRUE(succeeded(rfc.RfcInvoke(client, f, &info), info));
    EXPECT_EQ(get(f, u"OUT"), u"echo:kept");
    EXPECT_TRUE(succeeded(rfc.RfcDestroyFunction(f, &info), info));
    EXPECT_EQ(parameterCount(handed), 3u);
    // The library keeps the handed description, so the client cannot destroy it and gets
    // RFC_ILLEGAL_STATE.
    EXPECT_EQ(rfc.RfcDestroyFunctionDesc(handed, &info), RFC_ILLEGAL_STATE) << "the library's to keep";

    for (int round = 0; round < 3; ++round) {
        own = install(false);
        // Installing the same 3-parameter interface again hands out the same handle each round.
        // Adding EXTRA hands out a 4-parameter description, and going back to 3 parameters returns
        // the first handle again.
        EXPECT_EQ(rfc.RfcGetFunctionDesc(client, u"Z_SERVER_ECHO", &info), handed);
        retire(own);
    }
    own = install(true);
    EXPECT_EQ(parameterCount(rfc.RfcGetFunctionDesc(client, u"Z_SERVER_ECHO", &info)), 4u);
    retire(own);
    own = install(false);
    EXPECT_EQ(rfc.RfcGetFunctionDesc(client, u"Z_SERVER_ECHO", &info), handed);
    retire(own);
    // The row type can be destroyed while handed descriptions still refer to the table parameter,
    // because they hold their own copy of it.
    EXPECT_TRUE(succeeded(rfc.RfcDestroyTypeDesc(row, &info), info)) << "the handed descriptions hold their own";
}

TEST_F(StandinServer, ServerErrorsReachTheClientAsSapDescribes)
{
    RFC_CONNECTION_HANDLE server = registerServer();
    startServer(server);
    RFC_CONNECTION_HANDLE client = openClient();
    RFC_FUNCTION_HANDLE f = function(client, u"Z_SERVER_ECHO");
    set(f, u"IN", u"FAIL");
    RFC_ERROR_INFO info;
    EXPECT_EQ(rfc.RfcInvoke(client, f, &info), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(info.group, ABAP_APPLICATION_FAILURE);
    EXPECT_EQ(text(info.key), "SERVER_FAILED");
    EXPECT_EQ(text(info.message), "The server says no");
    // After an ABAP exception, OUT stays empty and the ping shows the client connection still
    // open.
    EXPECT_EQ(get(f, u"OUT"), u"") << "no exports after an exception";
    EXPECT_TRUE(succeeded(rfc.RfcPing(client, &info), info)) << "an ABAP exception keeps both connections";

    set(f, u"IN", u"CRASH");
    EXPECT_EQ(rfc.RfcInvoke(client, f, &info), RFC_EXTERNAL_FAILURE);
    EXPECT_EQ(info.group, EXTERNAL_APPLICATION_FAILURE);
    EXPECT_EQ(text(info.key), "SERVER_BROKE");
    int valid = 1;
    rfc.RfcIsConnectionHandleValid(client, &valid, nullptr);
    // The external failure invalidates the client's handle. The server's dispatch also returns a
    // failure, so startServer's loop ends and answers() holds exactly the two codes.
    EXPECT_EQ(valid, 0) << "a system failure closes the client's connection";
    stopServer();
    EXPECT_EQ(answers(), (std::vector<RFC_RC>{RFC_ABAP_EXCEPTION, RFC_EXTERNAL_FAILURE}));
    rfc.RfcIsConnectionHandleValid(server, &valid, nullptr);
    EXPECT_EQ(valid, 0) << "and the server's: it must register again";

    // No registration left: the program is unknown to the gateway.
    EXPECT_EQ(open(kClientParameters, info), nullptr);
    EXPECT_EQ(info.code, RFC_COMMUNICATION_FAILURE);
}

// A handler that fails without filling its record: RfcListenAndDispatch's record (and the client's)
// still has the code, its group, a key and a message, as every failure's.
TEST_F(StandinServer, HandlerFailingWithAnEmptyRecordStillFillsTheListenRecord)
{
    RFC_ERROR_INFO info;
    ASSERT_TRUE(succeeded(rfc.RfcInstallServerFunction(nullptr, description_, silentFailingServer, &info), info));
    const struct
    {
        const char16_t* in;
        RFC_RC code;
        RFC_ERROR_GROUP group;
        const char* key;
        RFC_RC clientCode;
        RFC_ERROR_GROUP clientGroup;
    } cases[] = {
        {u"EXTERNAL", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, "RFC_EXTERNAL_FAILURE", RFC_EXTERNAL_FAILURE,
         EXTERNAL_APPLICATION_FAILURE},
        {u"EXCEPTION", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, "RFC_ABAP_EXCEPTION", RFC_ABAP_EXCEPTION,
         ABAP_APPLICATION_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.in));
        // A new registration for each case, because an external failure ends the previous one. All
        // handles go into servers_ and are closed in TearDown.
        RFC_CONNECTION_HANDLE server = registerServer(); // a system failure ends a registration
        RFC_CONNECTION_HANDLE client = openClient();
        RFC_FUNCTION_HANDLE f = function(client, u"Z_SERVER_ECHO");
        set(f, u"IN", c.in);
        RFC_ERROR_INFO clientInfo;
        // RfcInvoke blocks until its call is dispatched. Dispatching happens here on the test
        // thread, so the client runs on its own thread and is joined after the dispatch returns.
        std::thread caller([&] { rfc.RfcInvoke(client, f, &clientInfo); });
        const RFC_RC rc = rfc.RfcListenAndDispatch(server, 10, &info);
        caller.join();
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.group, c.group) << describe(info);
        // With no key set by the handler, the library uses the name of the return code as the key,
        // both at the listener and at the client.
        EXPECT_EQ(text(info.key), c.key);
        EXPECT_NE(text(info.message), "");
        EXPECT_EQ(clientInfo.code, c.clientCode);
        EXPECT_EQ(clientInfo.group, c.clientGroup) << describe(clientInfo);
        EXPECT_EQ(text(clientInfo.key), c.key);
        EXPECT_NE(text(clientInfo.message), "");
    }
}

TEST_F(StandinServer, ListenWaitsWithoutSpinningAndAnswersRetry)
{
    RFC_CONNECTION_HANDLE server = registerServer();
    RFC_ERROR_INFO info;
    auto start = std::chrono::steady_clock::now();
    // A timeout of 0 returns RFC_RETRY at once. A timeout of 1 must actually wait close to a
    // second (at least 900 ms) instead of returning early.
    EXPECT_EQ(rfc.RfcListenAndDispatch(server, 0, &info), RFC_RETRY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "at once for 0";
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(rfc.RfcListenAndDispatch(server, 1, &info), RFC_RETRY);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    // A held program's calls wait at the gateway until released.
    control.PelkStandinHoldRegistrations(u"pelk.test");
    RFC_CONNECTION_HANDLE client = openClient();
    RFC_FUNCTION_HANDLE f = function(client, u"Z_SERVER_ECHO");
    set(f, u"IN", u"held");
    std::atomic<RFC_RC> clientAnswer{RFC_UNKNOWN_ERROR};
    std::thread caller([&] { clientAnswer = rfc.RfcInvoke(client, f, nullptr); });
    // While the program is held, the client's call stays at the gateway, so a one-second listen
    // finds nothing. After the release, the next listen takes the call and the client thread gets
    // RFC_OK.
    EXPECT_EQ(rfc.RfcListenAndDispatch(server, 1, &info), RFC_RETRY) << "held: no call to take";
    control.PelkStandinReleaseRegistrations(u"PELK.TEST");
    EXPECT_TRUE(succeeded(rfc.RfcListenAndDispatch(server, 5, &info), info));
    caller.join();
    EXPECT_EQ(clientAnswer.load(), RFC_OK);
    EXPECT_EQ(get(f, u"OUT"), u"echo:held");

    // A dropped registration ends the wait of its listener.
    std::atomic<RFC_RC> listened{RFC_UNKNOWN_ERROR};
    std::thread listener([&] { listened = rfc.RfcListenAndDispatch(server, 30, nullptr); });
    // Dropping the registration only tests the end of a wait if the listener is already inside
    // one, so the loop polls until the gateway counts a listener.
    while (control.PelkStandinListeningCount(u"PELK.TEST") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(control.PelkStandinDropRegistrations(u"PELK.TEST"), 1u);
    listener.join();
    EXPECT_EQ(listened.load(), RFC_CLOSED);
    // After the drop the handle itself is invalid, not merely closed.
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcListenAndDispatch(server, 0, &info), info));
}

TEST_F(StandinServer, RegistrationChecksItsParameters)
{
    RFC_ERROR_INFO info;
    // A missing PROGRAM_ID or GWHOST is an invalid parameter. An unknown host or service fails as
    // a communication failure. RfcStartServer with no arguments is refused as an invalid
    // parameter.
    const std::vector<std::pair<Parameters, RFC_RC>> cases = {
        {{{u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}}, RFC_INVALID_PARAMETER},
        {{{u"PROGRAM_ID", u"P"}, {u"GWSERV", u"sapgw00"}}, RFC_INVALID_PARAMETER},
        {{{u"PROGRAM_ID", u"P"}, {u"GWHOST", u"nohost"}, {u"GWSERV", u"sapgw00"}}, RFC_COMMUNICATION_FAILURE},
        {{{u"PROGRAM_ID", u"P"}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw01"}}, RFC_COMMUNICATION_FAILURE},
    };
    for (const auto& [parameters, code] : cases) {
        const std::vector<RFC_CONNECTION_PARAMETER> list = parameterArray(parameters);
        EXPECT_EQ(rfc.RfcRegisterServer(list.data(), unsigned(list.size()), &info), nullptr);
        EXPECT_EQ(info.code, code) << describe(info);
    }
    EXPECT_EQ(rfc.RfcStartServer(0, nullptr, nullptr, 0, &info), nullptr);
    EXPECT_EQ(info.code, RFC_INVALID_PARAMETER);
}

// ---- Transactions and units ---------------------------------------------------------------------

TEST_F(StandinServer, TransactionRunsOnceUnderResubmissionInTheSystem)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    RFC_TID tid;
    ASSERT_TRUE(succeeded(rfc.RfcGetTransactionID(connection, tid, &info), info));
    // The TID is 24 characters long.
    EXPECT_EQ(u16(tid).size(), 24u);
    RFC_FUNCTION_HANDLE f = function(connection, u"STFC_CONNECTION");
    set(f, u"REQUTEXT", u"once");
    // Three submits under the same TID, each through a new transaction handle, run STFC_CONNECTION
    // only once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        RFC_TRANSACTION_HANDLE t = rfc.RfcCreateTransaction(connection, tid, nullptr, &info);
        ASSERT_NE(t, nullptr) << describe(info);
        ASSERT_TRUE(succeeded(rfc.RfcInvokeInTransaction(t, f, &info), info));
        EXPECT_TRUE(succeeded(rfc.RfcSubmitTransaction(t, &info), info)) << "attempt " << attempt;
        EXPECT_TRUE(succeeded(rfc.RfcDestroyTransaction(t, &info), info));
    }
    EXPECT_EQ(control.PelkStandinFunctionCount(u"STFC_CONNECTION"), 1u);
    EXPECT_EQ(get(f, u"ECHOTEXT"), u"") << "a transaction returns no exports";

    // Confirmed, the id is forgotten: the same id runs again.
    RFC_TRANSACTION_HANDLE t = rfc.RfcCreateTransaction(connection, tid, nullptr, &info);
    rfc.RfcConfirmTransaction(t, &info);
    rfc.RfcInvokeInTransaction(t, f, &info);
    EXPECT_TRUE(succeeded(rfc.RfcSubmitTransaction(t, &info), info));
    EXPECT_EQ(control.PelkStandinFunctionCount(u"STFC_CONNECTION"), 2u);
    rfc.RfcDestroyTransaction(t, &info);
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcSubmitTransaction(t, &info), info));
}

// A second submit runs nothing, so a function queued after a successful submit would silently
// never run: the transaction (and a unit alike) refuses it. A failed submit may be completed and
// submitted again.
TEST_F(StandinServer, FunctionQueuedAfterASubmitIsRefusedNotLost)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    RFC_FUNCTION_HANDLE f = function(connection, u"STFC_CONNECTION");
    RFC_TID tid;
    rfc.RfcGetTransactionID(connection, tid, &info);
    RFC_TRANSACTION_HANDLE t = rfc.RfcCreateTransaction(connection, tid, nullptr, &info);
    ASSERT_NE(t, nullptr) << describe(info);
    ASSERT_TRUE(succeeded(rfc.RfcInvokeInTransaction(t, f, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcSubmitTransaction(t, &info), info));
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcInvokeInTransaction(t, f, &info), info));
    // The refusal message names the transaction's TID.
    EXPECT_NE(text(info.message).find(text(tid)), std::string::npos) << describe(info);
    // The second submit and the confirm succeed without running anything, and after the confirm
    // the transaction still refuses new functions. The count stays at 1.
    EXPECT_TRUE(succeeded(rfc.RfcSubmitTransaction(t, &info), info));
    EXPECT_TRUE(succeeded(rfc.RfcConfirmTransaction(t, &info), info));
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcInvokeInTransaction(t, f, &info), info));
    rfc.RfcDestroyTransaction(t, nullptr);
    EXPECT_EQ(control.PelkStandinFunctionCount(u"STFC_CONNECTION"), 1u);

    RFC_UNITID uid;
    rfc.RfcGetUnitID(connection, uid, &info);
    RFC_UNIT_IDENTIFIER identifier{};
    RFC_UNIT_HANDLE unit = rfc.RfcCreateUnit(connection, uid, nullptr, 0, nullptr, &identifier, &info);
    ASSERT_NE(unit, nullptr) << describe(info);
    ASSERT_TRUE(succeeded(rfc.RfcInvokeInUnit(unit, f, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcSubmitUnit(unit, &info), info));
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcInvokeInUnit(unit, f, &info), info));
    rfc.RfcDestroyUnit(unit, nullptr);
    // The unit behaves the same way: it runs once, the count goes to 2, and a function queued
    // after its submit is refused.
    EXPECT_EQ(control.PelkStandinFunctionCount(u"STFC_CONNECTION"), 2u);

    // The first submit fails (an ABAP exception keeps the connection): more may still join.
    rfc.RfcGetTransactionID(connection, tid, &info);
    t = rfc.RfcCreateTransaction(connection, tid, nullptr, &info);
    ASSERT_TRUE(succeeded(rfc.RfcInvokeInTransaction(t, f, &info), info));
    ASSERT_EQ(control.PelkStandinFailNextFunction(u"STFC_CONNECTION", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE,
                                                  u"FAILED", u"failed once"),
              RFC_OK);
    EXPECT_EQ(rfc.RfcSubmitTransaction(t, &info), RFC_ABAP_EXCEPTION);
    EXPECT_TRUE(succeeded(rfc.RfcInvokeInTransaction(t, f, &info), info));
    EXPECT_TRUE(succeeded(rfc.RfcSubmitTransaction(t, &info), info));
    rfc.RfcDestroyTransaction(t, nullptr);
    // The arithmetic is 2 before, plus 1 for the failed run, plus 2 when the resubmit runs both
    // queued functions, giving 5.
    EXPECT_EQ(control.PelkStandinFunctionCount(u"STFC_CONNECTION"), 5u) << "failed run, then both functions";
}

TEST_F(StandinServer, TransactionCallbacksOfARegisteredProgramRunInSapsOrder)
{
    RFC_ERROR_INFO info;
    // Installs all four callbacks for all systems, then swaps in the logging echo so that every
    // function call appears in the event log.
    ASSERT_TRUE(succeeded(rfc.RfcInstallTransactionHandlers(nullptr, onCheck, onCommit, onRollback, onConfirm, &info), info));
    rfc.RfcInstallServerFunction(nullptr, description_, loggingEchoServer, &info);
    RFC_CONNECTION_HANDLE server = registerServer();
    startServer(server);
    RFC_CONNECTION_HANDLE client = openClient();
    RFC_FUNCTION_HANDLE f = function(client, u"Z_SERVER_ECHO");
    set(f, u"IN", u"queued");
    RFC_TID tid;
    rfc.RfcGetTransactionID(client, tid, &info);
    // Each submit queues the same function twice under the current TID through a new transaction
    // handle, then destroys the handle.
    auto submit = [&](const SAP_UC* in) {
        set(f, u"IN", in);
        RFC_TRANSACTION_HANDLE t = rfc.RfcCreateTransaction(client, tid, nullptr, &info);
        rfc.RfcInvokeInTransaction(t, f, &info);
        rfc.RfcInvokeInTransaction(t, f, &info);
        const RFC_RC rc = rfc.RfcSubmitTransaction(t, &info);
        rfc.RfcDestroyTransaction(t, nullptr);
        return rc;
    };
    EXPECT_EQ(submit(u"queued"), RFC_OK) << describe(info);
    // onCheck answers RFC_EXECUTED for the committed TID, so only "check" is logged and both
    // functions are skipped.
    EXPECT_EQ(submit(u"queued"), RFC_OK) << "executed already: the functions are skipped";
    RFC_TRANSACTION_HANDLE t = rfc.RfcCreateTransaction(client, tid, nullptr, &info);
    EXPECT_TRUE(succeeded(rfc.RfcConfirmTransaction(t, &info), info));
    rfc.RfcDestroyTransaction(t, nullptr);
    // Another id whose function fails: rolled back.
    rfc.RfcGetTransactionID(client, tid, &info);
    // The first function raises, so the log shows one "function" and then "rollback", and the
    // second function never runs.
    EXPECT_EQ(submit(u"FAIL"), RFC_ABAP_EXCEPTION);
    // A commit that fails is rolled back, and the submit fails so that the client sends it again.
    rfc.RfcGetTransactionID(client, tid, &info);
    transactionLog.commitAnswer = RFC_EXTERNAL_FAILURE;
    // The commit fails, so it is followed by a rollback, and the submit returns the external
    // failure with a message naming the TID.
    EXPECT_EQ(submit(u"queued"), RFC_EXTERNAL_FAILURE);
    EXPECT_EQ(info.code, RFC_EXTERNAL_FAILURE);
    EXPECT_EQ(info.group, EXTERNAL_APPLICATION_FAILURE);
    EXPECT_EQ(text(info.key), "RFC_EXTERNAL_FAILURE");
    EXPECT_EQ(text(info.message), "The server could not commit the transaction " + text(tid));
    transactionLog.commitAnswer = RFC_OK;
    // The external failure invalidated the client, so a new connection and function are needed.
    // The same TID is resubmitted; because it was never recorded as committed, it runs both
    // functions again.
    rfc.RfcCloseConnection(client, nullptr); // a system failure closed it
    client = openClient();
    f = function(client, u"Z_SERVER_ECHO");
    EXPECT_EQ(submit(u"queued"), RFC_OK) << describe(info);
    stopServer();
    EXPECT_EQ(transactionLog.events,
              (std::vector<std::string>{"check", "function", "function", "commit", "check", "confirm", "check",
                                        "function", "rollback", "check", "function", "function", "commit",
                                        "rollback", "check", "function", "function", "commit"}));
}

TEST_F(StandinServer, UnitsGoThroughSapsStates)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    auto state = [&](const RFC_UNIT_IDENTIFIER& identifier) {
        RFC_UNIT_STATE s = RFC_UNIT_NOT_FOUND;
        // RfcGetUnitState takes a non-const identifier, so a copy is passed.
        RFC_UNIT_IDENTIFIER copy = identifier;
        EXPECT_TRUE(succeeded(rfc.RfcGetUnitState(connection, &copy, &s, &info), info));
        return s;
    };
    auto submit = [&](const SAP_UC* what, const SAP_UC** queues, unsigned queueCount, const RFC_UNIT_ATTRIBUTES* attributes,
                      RFC_UNIT_IDENTIFIER& identifier) {
        RFC_UNITID uid;
        rfc.RfcGetUnitID(connection, uid, &info);
        // A unit ID is 32 characters long.
        EXPECT_EQ(u16(uid).size(), 32u);
        RFC_UNIT_HANDLE unit = rfc.RfcCreateUnit(connection, uid, queues, queueCount, attributes, &identifier, &info);
        EXPECT_NE(unit, nullptr) << describe(info);
        EXPECT_EQ(state(identifier), RFC_UNIT_NOT_FOUND);
        RFC_FUNCTION_HANDLE f = function(connection, u"Z_PELK_RAISE");
        set(f, u"IV_WHAT", what);
        rfc.RfcInvokeInUnit(unit, f, &info);
        const RFC_RC rc = rfc.RfcSubmitUnit(unit, &info);
        // Resubmitted: a committed or waiting unit does not run again, a rolled-back one does.
        EXPECT_EQ(rfc.RfcSubmitUnit(unit, &info), rc);
        rfc.RfcDestroyUnit(unit, &info);
        return rc;
    };
    RFC_UNIT_IDENTIFIER done{};
    EXPECT_EQ(submit(u"", nullptr, 0, nullptr, done), RFC_OK);
    // A unit without queues is of type T and, once confirmed, reads as confirmed.
    EXPECT_EQ(done.unitType, u'T');
    EXPECT_EQ(state(done), RFC_UNIT_COMMITTED);
    EXPECT_EQ(control.PelkStandinFunctionCount(u"Z_PELK_RAISE"), 1u) << "submitted twice, run once";
    ASSERT_TRUE(succeeded(rfc.RfcConfirmUnit(connection, &done, &info), info));
    EXPECT_EQ(state(done), RFC_UNIT_CONFIRMED);

    RFC_UNIT_IDENTIFIER failed{};
    EXPECT_EQ(submit(u"EXCEPTION", nullptr, 0, nullptr, failed), RFC_ABAP_EXCEPTION);
    EXPECT_EQ(state(failed), RFC_UNIT_ROLLED_BACK);
    // The failed unit ran at both submits, so the count is 1 + 2 = 3.
    EXPECT_EQ(control.PelkStandinFunctionCount(u"Z_PELK_RAISE"), 3u) << "a rolled-back unit runs again";

    const SAP_UC* queues[] = {u"PELK_QUEUE"};
    RFC_UNIT_ATTRIBUTES locked{};
    locked.lock = 1;
    RFC_UNIT_IDENTIFIER waiting{};
    EXPECT_EQ(submit(u"", queues, 1, &locked, waiting), RFC_OK);
    // With a queue the unit is of type Q. With the lock attribute set, it stays in process instead
    // of running.
    EXPECT_EQ(waiting.unitType, u'Q');
    EXPECT_EQ(state(waiting), RFC_UNIT_IN_PROCESS) << "queued with the lock: not processed";
}

// ---- Load -----------------------------------------------------------------------------------

namespace {

constexpr int kServerThreads = 8;
constexpr int kClientThreads = 8;
constexpr int kCallsPerClient = 10000;

// One counter per client and call. loadServer is a plain C callback with no context, so the
// counters are global. A counter of 0 means the call was lost; one above 1 means it was answered
// twice.
std::array<std::array<std::atomic<int>, kCallsPerClient>, kClientThreads> served{};

// Z_LOAD: CLIENT and SEQ come back in CLIENT_OUT and SEQ_OUT; each (client, seq) is counted.
RFC_RC loadServer(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO*)
{
    RFC_INT client = -1, seq = -1;
    api().RfcGetInt(function, u"CLIENT", &client, nullptr);
    api().RfcGetInt(function, u"SEQ", &seq, nullptr);
    // CLIENT and SEQ are checked against the array bounds before indexing. Out-of-range values are
    // still echoed back, so the client counts them as wrong answers.
    if (client >= 0 && client < kClientThreads && seq >= 0 && seq < kCallsPerClient)
        served[std::size_t(client)][std::size_t(seq)].fetch_add(1);
    api().RfcSetInt(function, u"CLIENT_OUT", client, nullptr);
    api().RfcSetInt(function, u"SEQ_OUT", seq, nullptr);
    return RFC_OK;
}

// Measures CPU time for the calling thread only, so an idle server's measurement excludes the time
// used by other threads.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

TEST_F(StandinServer, LoadEightServersEightClientsNoCallLostOrAnsweredTwice)
{
    RFC_ERROR_INFO info;
    RFC_FUNCTION_DESC_HANDLE description = rfc.RfcCreateFunctionDesc(u"Z_LOAD", &info);
    for (const auto& [name, direction] : {std::pair{u"CLIENT", RFC_IMPORT}, {u"SEQ", RFC_IMPORT},
                                          {u"CLIENT_OUT", RFC_EXPORT}, {u"SEQ_OUT", RFC_EXPORT}}) {
        RFC_PARAMETER_DESC p = parameterDesc(name, RFCTYPE_INT, direction, 4, 4);
        rfc.RfcAddParameter(description, &p, &info);
    }
    ASSERT_TRUE(succeeded(rfc.RfcInstallServerFunction(nullptr, description, loadServer, &info), info));
    // The counters are global and keep values from any earlier run in the same process, so they
    // are zeroed before the servers start.
    for (auto& row : served)
        for (auto& count : row)
            count = 0;

    std::atomic<bool> stop{false};
    // Each thread registers its own server under the given program and dispatches until stop is
    // set or a code other than RFC_OK or RFC_RETRY arrives. CPU time is recorded only when cpu is
    // given. These registrations are not in servers_, so each thread closes its own.
    auto serve = [&](const char16_t* program, double* cpu) {
        const std::u16string id = program;
        const RFC_CONNECTION_PARAMETER parameters[] = {{u"PROGRAM_ID", id.c_str()}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};
        RFC_ERROR_INFO serverInfo;
        RFC_CONNECTION_HANDLE server = rfc.RfcRegisterServer(parameters, 3, &serverInfo);
        if (!server)
            return;
        const double start = threadCpuSeconds();
        while (!stop) {
            const RFC_RC rc = rfc.RfcListenAndDispatch(server, 1, &serverInfo);
            if (rc != RFC_OK && rc != RFC_RETRY)
                break;
        }
        if (cpu)
            *cpu = threadCpuSeconds() - start;
        rfc.RfcCloseConnection(server, nullptr);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kServerThreads; ++i)
        threads.emplace_back(serve, u"PELK.LOAD", nullptr);
    // Registered servers nobody calls: they must not burn CPU while they wait.
    std::array<double, 2> idleCpu{};
    for (double& cpu : idleCpu)
        threads.emplace_back(serve, u"PELK.IDLE", &cpu);
    // Clients start only after all 8 load servers and both idle servers are listening. Otherwise
    // an early open could find no registered server.
    while (control.PelkStandinListeningCount(u"PELK.LOAD") < unsigned(kServerThreads)
           || control.PelkStandinListeningCount(u"PELK.IDLE") < idleCpu.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::atomic<int> wrongAnswers{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kClientThreads; ++c) {
        clients.emplace_back([&, c] {
            const RFC_CONNECTION_PARAMETER parameters[] = {{u"TPNAME", u"PELK.LOAD"}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};
            RFC_ERROR_INFO clientInfo;
            RFC_CONNECTION_HANDLE connection = rfc.RfcOpenConnection(parameters, 3, &clientInfo);
            if (!connection) {
                // A client that cannot connect counts all its calls as failures, so the
                // zero-failure check catches it.
                failures += kCallsPerClient;
                return;
            }
            RFC_FUNCTION_HANDLE f = rfc.RfcCreateFunction(rfc.RfcGetFunctionDesc(connection, u"Z_LOAD", &clientInfo), &clientInfo);
            for (int seq = 0; seq < kCallsPerClient; ++seq) {
                rfc.RfcSetInt(f, u"CLIENT", c, nullptr);
                rfc.RfcSetInt(f, u"SEQ", seq, nullptr);
                if (rfc.RfcInvoke(connection, f, &clientInfo) != RFC_OK) {
                    ++failures;
                    continue;
                }
                RFC_INT client = -1, answered = -1;
                rfc.RfcGetInt(f, u"CLIENT_OUT", &client, nullptr);
                rfc.RfcGetInt(f, u"SEQ_OUT", &answered, nullptr);
                // Checks the echoed CLIENT and SEQ against what this client sent, so a call
                // answered with another caller's data counts as wrong.
                if (client != c || answered != seq)
                    ++wrongAnswers;
            }
            rfc.RfcDestroyFunction(f, nullptr);
            rfc.RfcCloseConnection(connection, nullptr);
        });
    }
    for (std::thread& client : clients)
        client.join();
    // The time covers only the client calls. Setting stop afterwards lets each server leave its
    // loop within its one-second wait.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrongAnswers.load(), 0);
    int lost = 0, twice = 0;
    for (const auto& row : served) {
        for (const auto& count : row) {
            lost += count == 0;
            twice += count > 1;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    // The library's count must equal all calls made: 8 × 10000 = 80000.
    EXPECT_EQ(control.PelkStandinFunctionCount(u"Z_LOAD"), unsigned(kClientThreads * kCallsPerClient));
    for (const double cpu : idleCpu)
        EXPECT_LT(cpu, 0.05) << "an idle server used " << cpu << " s of CPU in " << seconds << " s";
    std::cout << kClientThreads * kCallsPerClient << " calls in " << seconds << " s; idle servers' CPU: "
              << idleCpu[0] << " s, " << idleCpu[1] << " s\n";
    // Uninstalls Z_LOAD before destroying its description, since the program owns what it
    // installed.
    rfc.RfcInstallServerFunction(nullptr, description, nullptr, nullptr);
    rfc.RfcDestroyFunctionDesc(description, nullptr);
}
