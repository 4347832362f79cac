// Server functions served through the stand-in's gateway: values of every direction, the RFC
// description built from the declaration, errors and their handlers, the routing of one function
// name over several connections, and unpreparing while a call is being served.
#include "client/ClientConnectionSupport.h"
#include "ServerTestSupport.h"
#include "zqDruvServer.h"

#include <array>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>

using namespace pelk::test::client;

namespace {

constexpr const char16_t* kProgramId = u"PELK.SRVF.TEST";
constexpr const char16_t* kOtherProgramId = u"PELK.SRVF.OTHER";

/// A registered program at the demo gateway: Open registers and prepares the connected objects,
/// a thread of the test listens until the registration is gone or the connection goes away.
class TTestServerConnection final : public TDruvCustomConnectionZQ
{
public:
    explicit TTestServerConnection(const char16_t* programId) : FProgramId(programId) {}
    ~TTestServerConnection() override
    {
        StopListening();
        if (Active()) {
            try {
                Close();
            } catch (const std::exception&) {
                // The stand-in closed the registration after a failed call.
            }
        }
    }
    TTestServerConnection(const TTestServerConnection&) = delete;
    TTestServerConnection& operator=(const TTestServerConnection&) = delete;

    void Open() override
    {
        CheckInactive();
        const RFC_CONNECTION_PARAMETER parameters[] = {
            {u"PROGRAM_ID", FProgramId}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};
        SetHandle(TDruvEnvironmentZQ::Instance()->RfcRegisterServer(parameters));
        SetActive(true);
        DoDetectActualDataFormat();
        PrepareObjects();
    }

    void StartListening()
    {
        RFC_CONNECTION_HANDLE handle = Handle();
        FThread = std::thread([this, handle] {
            while (!FStop.load()) {
                const RFC_RC rc = TDruvEnvironmentZQ::Instance()->RfcListenAndDispatch(handle, 1);
                if (rc != RFC_OK && rc != RFC_RETRY && rc != RFC_ABAP_EXCEPTION)
                    break; // the stand-in closed the registration
            }
        });
    }
    void StopListening()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }

private:
    const char16_t* FProgramId;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

/// A connection that borrows the handle of an open client connection to the demo system, so
/// that type look-ups reach the system's dictionary. Detaches without closing the handle.
class TBorrowedConnection final : public TDruvCustomConnectionZQ
{
public:
    explicit TBorrowedConnection(RFC_CONNECTION_HANDLE handle) : FBorrowed(handle) {}
    ~TBorrowedConnection() override { ForceDisconnect(); }
    void Open() override
    {
        SetHandle(FBorrowed);
        SetActive(true);
    }

private:
    RFC_CONNECTION_HANDLE FBorrowed;
};

/// A connection whose handle reaches the demo system's repository, for server functions whose
/// types are looked up there, and a client of the gateway that reads the descriptions they install.
struct TRepositoryView
{
    explicit TRepositoryView(TDruvClientConnectionZQ& demo) : Borrowed(demo.Handle()), Server(kProgramId)
    {
        Borrowed.Open();
        Server.Open();
        Server.StartListening();
        Client = GatewayClient(kProgramId);
    }

    TBorrowedConnection Borrowed;
    TTestServerConnection Server;
    std::unique_ptr<TDruvClientConnectionZQ> Client;
};

/// A server function implemented by overriding DoExecute.
class TOverridingFunction final : public TDruvServerFunctionZQ
{
protected:
    void DoExecute() override {}
    [[nodiscard]] bool OverridesDoExecute() const override { return true; }
};

TDruvParameterZQ* Declare(TDruvParameterCollectionZQ* collection, const QString& name, TDruvDataTypeZQ type,
                          std::uint32_t size = 0)
{
    TDruvParameterZQ* parameter = collection->Add();
    parameter->SetName(name);
    parameter->SetDataType(type);
    if (size)
        parameter->SetDataSize(size);
    return parameter;
}

TDruvFieldZQ* DeclareField(TDruvFieldCollectionZQ* fields, const QString& name, TDruvDataTypeZQ type,
                           std::uint32_t size = 0)
{
    TDruvFieldZQ* field = fields->Add();
    field->SetName(name);
    field->SetDataType(type);
    if (size)
        field->SetDataSize(size);
    return field;
}

TDruvTableZQ* DeclareTable(TDruvTableCollectionZQ* tables, const QString& name)
{
    TDruvTableZQ* table = tables->Add();
    table->SetName(name);
    return table;
}

/// An error handler that sets its action when it has one.
struct TActionHandler
{
    std::optional<TDruvErrorActionZQ> Action;
    std::atomic<int> Calls{0};
    void Handle(TObject*, const std::exception&, TDruvErrorActionZQ& action)
    {
        ++Calls;
        if (Action)
            action = *Action;
    }
};

/// The stand-in's hold of a function module between choosing its callback and calling it.
struct TDispatchHold
{
    decltype(&::PelkStandinHoldServerFunction) Hold = nullptr;
    decltype(&::PelkStandinReleaseServerFunction) Release = nullptr;
    decltype(&::PelkStandinHeldServerFunctionCount) Held = nullptr;

    static const TDispatchHold& Get()
    {
        static const TDispatchHold hold = [] {
            TStandinControl::Get();
            TDispatchHold h;
            const QByteArray path = (pelk::test::StandinDir() + QStringLiteral("/libsapnwrfc.so")).toLocal8Bit();
            if (void* library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD)) {
                h.Hold = reinterpret_cast<decltype(h.Hold)>(dlsym(library, "PelkStandinHoldServerFunction"));
                h.Release = reinterpret_cast<decltype(h.Release)>(dlsym(library, "PelkStandinReleaseServerFunction"));
                h.Held = reinterpret_cast<decltype(h.Held)>(dlsym(library, "PelkStandinHeldServerFunctionCount"));
                dlclose(library); // drops only the reference taken here
            }
            return h;
        }();
        return hold;
    }
};

class ServerFunctionTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        demo = DemoConnection();
        demo->Open();
        // RFC_SYSTEM_INFO for the clients' logon, served by any registration of the gateway.
        program = std::make_unique<TRegisteredProgram>(
            env, env->RfcGetFunctionDesc(demo->Handle(), QStringLiteral("RFC_SYSTEM_INFO")));
    }
    void TearDown() override
    {
        program.reset();
        demo.reset();
        ClientTest::TearDown();
    }

    /// A server function of the name on the connection with a handler (not yet prepared).
    static std::unique_ptr<TDruvServerFunctionZQ> Function(const QString& name, TDruvCustomConnectionZQ* connection,
                                                           TDruvServerFunctionExecuteEventZQ handler)
    {
        auto function = std::make_unique<TDruvServerFunctionZQ>();
        function->SetName(name);
        function->SetOnExecute(std::move(handler));
        function->SetConnection(connection);
        return function;
    }

    /// A server function of the name on the connection that answers its one export WHO with tag.
    static std::unique_ptr<TDruvServerFunctionZQ> AnsweringFunction(const QString& name,
                                                                    TDruvCustomConnectionZQ* connection,
                                                                    const QString& tag)
    {
        auto function = Function(name, connection, [tag](TDruvServerFunctionZQ* self) {
            self->OutParameters()->ItemByName(QStringLiteral("WHO"))->SetAsString(tag);
        });
        Declare(function->OutParameters(), QStringLiteral("WHO"), dtCharZQ, 20);
        return function;
    }

    /// A client connection that reaches the program id through the gateway.
    static std::unique_ptr<TDruvClientConnectionZQ> Client(const char16_t* programId = kProgramId)
    {
        return GatewayClient(programId);
    }

    static std::unique_ptr<TDruvClientFunctionZQ> ClientFunction(const QString& name, TDruvClientConnectionZQ* client)
    {
        return PreparedFunction(name, client);
    }

    /// The parameter description of the installed function, read by a client of the gateway.
    RFC_PARAMETER_DESC Described(TDruvClientConnectionZQ* client, const QString& function, const QString& parameter)
    {
        RFC_FUNCTION_DESC_HANDLE description = env->RfcGetFunctionDesc(client->Handle(), function);
        const unsigned count = env->RfcGetParameterCount(description);
        for (unsigned index = 0; index < count; ++index) {
            RFC_PARAMETER_DESC each{};
            env->RfcGetParameterDescByIndex(description, index, each);
            if (QString::fromUtf16(each.name) == parameter)
                return each;
        }
        ADD_FAILURE() << "no parameter " << parameter.toStdString();
        return {};
    }

    std::unique_ptr<TDruvClientConnectionZQ> demo;
    std::unique_ptr<TRegisteredProgram> program;
};

// ---- Served calls ----------------------------------------------------------------------------------

/// Z_PELK_SRVF_ALL: import TEXT and structure POINT (X, Y), export RESULT and TOTAL and the
/// structure ECHO (X, Y), changing COUNTER, table ROWS (TEXT, NUM); no structure names given.
void DeclareEveryDirection(TDruvServerFunctionZQ& function)
{
    Declare(function.InParameters(), QStringLiteral("TEXT"), dtCharZQ, 20);
    TDruvParameterZQ* point = Declare(function.InParameters(), QStringLiteral("POINT"), dtStructureZQ);
    DeclareField(point->AsStruct()->Fields(), QStringLiteral("X"), dtIntZQ);
    DeclareField(point->AsStruct()->Fields(), QStringLiteral("Y"), dtIntZQ);
    Declare(function.OutParameters(), QStringLiteral("RESULT"), dtCharZQ, 60);
    Declare(function.OutParameters(), QStringLiteral("TOTAL"), dtIntZQ);
    TDruvParameterZQ* echo = Declare(function.OutParameters(), QStringLiteral("ECHO"), dtStructureZQ);
    DeclareField(echo->AsStruct()->Fields(), QStringLiteral("X"), dtIntZQ);
    DeclareField(echo->AsStruct()->Fields(), QStringLiteral("Y"), dtIntZQ);
    Declare(function.VarParameters(), QStringLiteral("COUNTER"), dtIntZQ);
    TDruvTableZQ* rows = DeclareTable(function.Tables(), QStringLiteral("ROWS"));
    DeclareField(rows->GetFields(), QStringLiteral("TEXT"), dtCharZQ, 40);
    DeclareField(rows->GetFields(), QStringLiteral("NUM"), dtIntZQ);
}

void ServeEveryDirection(TDruvServerFunctionZQ* function)
{
    const QString text = function->InParameters()->ItemByName(QStringLiteral("TEXT"))->AsString().trimmed();
    TDruvFieldCollectionZQ* point = function->InParameters()->ItemByName(QStringLiteral("POINT"))->SubFields();
    const int x = point->ItemByName(QStringLiteral("X"))->AsInteger();
    const int y = point->ItemByName(QStringLiteral("Y"))->AsInteger();
    TDruvTableZQ* rows = function->Tables()->ItemByName(QStringLiteral("ROWS"));
    int sum = 0;
    for (rows->First(); !rows->GetEof(); rows->Next())
        sum += rows->FieldByName(QStringLiteral("NUM"))->AsInteger();
    rows->Append();
    rows->FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("added:") + text);
    rows->FieldByName(QStringLiteral("NUM"))->SetAsInteger(sum);
    rows->Post();
    function->OutParameters()->ItemByName(QStringLiteral("RESULT"))->SetAsString(QStringLiteral("got:") + text);
    function->OutParameters()->ItemByName(QStringLiteral("TOTAL"))->SetAsInteger(x + y + sum);
    TDruvFieldCollectionZQ* echo = function->OutParameters()->ItemByName(QStringLiteral("ECHO"))->SubFields();
    echo->ItemByName(QStringLiteral("X"))->SetAsInteger(x);
    echo->ItemByName(QStringLiteral("Y"))->SetAsInteger(y);
    TDruvParameterZQ* counter = function->VarParameters()->ItemByName(QStringLiteral("COUNTER"));
    counter->SetAsInteger(counter->AsInteger() + 1);
}

TEST_F(ServerFunctionTest, ACallCarriesEveryDirectionAndLeavesNoContainerBehind)
{
    TTestServerConnection server(kProgramId);
    auto function = Function(QStringLiteral("Z_PELK_SRVF_ALL"), &server, &ServeEveryDirection);
    DeclareEveryDirection(*function);
    server.Open();
    ASSERT_TRUE(function->Prepared());
    server.StartListening();

    auto client = Client();
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVF_ALL"), client.get());
    EXPECT_EQ(call->InParameterByName(QStringLiteral("POINT"))->StructName(), QStringLiteral("Z_PELK_SRVF_ALL.POINT"));
    EXPECT_EQ(call->TableByName(QStringLiteral("ROWS"))->GetStructName(), QStringLiteral("Z_PELK_SRVF_ALL.ROWS"));

    // Twice: the second call must not reach into the first call's container.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString text = QStringLiteral("hello%1").arg(round);
        call->InParameterByName(QStringLiteral("TEXT"))->SetAsString(text);
        TDruvFieldCollectionZQ* point = call->InParameterByName(QStringLiteral("POINT"))->SubFields();
        point->ItemByName(QStringLiteral("X"))->SetAsInteger(2 * round);
        point->ItemByName(QStringLiteral("Y"))->SetAsInteger(3);
        call->VarParameters()->ItemByName(QStringLiteral("COUNTER"))->SetAsInteger(41);
        TDruvTableZQ* rows = call->TableByName(QStringLiteral("ROWS"));
        rows->SetActive(true);
        rows->Erase();
        for (int num : {10, 20}) {
            rows->Append();
            rows->FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("row"));
            rows->FieldByName(QStringLiteral("NUM"))->SetAsInteger(num);
            rows->Post();
        }

        ASSERT_TRUE(call->ExecFunction(true));
        EXPECT_EQ(call->OutParameterByName(QStringLiteral("RESULT"))->AsString().trimmed(),
                  QStringLiteral("got:") + text);
        EXPECT_EQ(call->OutParameterByName(QStringLiteral("TOTAL"))->AsInteger(), 2 * round + 3 + 30);
        TDruvFieldCollectionZQ* echo = call->OutParameterByName(QStringLiteral("ECHO"))->SubFields();
        EXPECT_EQ(echo->ItemByName(QStringLiteral("X"))->AsInteger(), 2 * round);
        EXPECT_EQ(echo->ItemByName(QStringLiteral("Y"))->AsInteger(), 3);
        EXPECT_EQ(call->VarParameters()->ItemByName(QStringLiteral("COUNTER"))->AsInteger(), 42);
        ASSERT_EQ(rows->GetRecordCount(), 3);
        rows->Last();
        EXPECT_EQ(rows->FieldByName(QStringLiteral("TEXT"))->AsString().trimmed(), QStringLiteral("added:") + text);
        EXPECT_EQ(rows->FieldByName(QStringLiteral("NUM"))->AsInteger(), 30);
    }

    // The container is gone with the call: nothing of the function still refers to it.
    EXPECT_EQ(function->FunctionHandle(), nullptr);
    EXPECT_FALSE(function->Tables()->ItemByName(QStringLiteral("ROWS"))->GetActive());
    for (TDruvParameterCollectionZQ* collection : {function->InParameters(), function->OutParameters()}) {
        for (TDruvParameterZQ* parameter : *collection) {
            if (parameter->GetDataType() == dtStructureZQ) {
                EXPECT_EQ(parameter->AsStruct()->StructHandle(), nullptr) << parameter->Name().toStdString();
                EXPECT_EQ(parameter->AsStruct()->FieldList()->Count(), 2) << "the layout stays";
            }
        }
    }
}

// ---- The description ---------------------------------------------------------------------------

TEST_F(ServerFunctionTest, TheDescriptionHalvesCharacterLengthsAndSumsOffsets)
{
    TTestServerConnection server(kProgramId);
    auto function = Function(QStringLiteral("Z_PELK_SRVF_DESC"), &server, [](TDruvServerFunctionZQ*) {});
    Declare(function->InParameters(), QStringLiteral("NAME"), dtCharZQ, 20);
    Declare(function->InParameters(), QStringLiteral("AMOUNT"), dtBCDZQ, 8)->SetDecimals(2);
    Declare(function->OutParameters(), QStringLiteral("DAY"), dtDateZQ);
    TDruvParameterZQ* record = Declare(function->VarParameters(), QStringLiteral("RECORD"), dtStructureZQ);
    record->SetStructName(QStringLiteral("ZPELK_SRVF_RECORD"));
    DeclareField(record->AsStruct()->Fields(), QStringLiteral("ID"), dtIntZQ);           // 4
    DeclareField(record->AsStruct()->Fields(), QStringLiteral("CODE"), dtCharZQ, 6);     // 6
    DeclareField(record->AsStruct()->Fields(), QStringLiteral("RATE"), dtFloatZQ);       // 8
    server.Open();
    server.StartListening();
    auto client = Client();
    const QString name = QStringLiteral("Z_PELK_SRVF_DESC");

    struct TCase
    {
        const char* Parameter;
        RFCTYPE Type;
        RFC_DIRECTION Direction;
        unsigned UcLength;
        unsigned NucLength;
        unsigned Decimals;
    };
    for (const TCase& c : {TCase{"NAME", RFCTYPE_CHAR, RFC_IMPORT, 20, 10, 0},
                           TCase{"AMOUNT", RFCTYPE_BCD, RFC_IMPORT, 8, 8, 2},
                           TCase{"DAY", RFCTYPE_DATE, RFC_EXPORT, 16, 8, 0},
                           TCase{"RECORD", RFCTYPE_STRUCTURE, RFC_CHANGING, 18, 18, 0}}) {
        SCOPED_TRACE(c.Parameter);
        const RFC_PARAMETER_DESC described = Described(client.get(), name, QString::fromLatin1(c.Parameter));
        EXPECT_EQ(described.type, c.Type);
        EXPECT_EQ(described.direction, c.Direction);
        EXPECT_EQ(described.ucLength, c.UcLength);
        EXPECT_EQ(described.nucLength, c.NucLength);
        EXPECT_EQ(described.decimals, c.Decimals);
    }

    const RFC_TYPE_DESC_HANDLE type = Described(client.get(), name, QStringLiteral("RECORD")).typeDescHandle;
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(env->RfcGetTypeName(type), QStringLiteral("ZPELK_SRVF_RECORD"));
    struct TFieldCase
    {
        unsigned UcOffset;
        unsigned UcLength;
        unsigned NucOffset;
        unsigned NucLength;
    };
    const TFieldCase fields[] = {{0, 4, 0, 4}, {4, 6, 4, 3}, {10, 8, 7, 8}};
    ASSERT_EQ(env->RfcGetFieldCount(type), 3u);
    for (unsigned index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        RFC_FIELD_DESC field{};
        env->RfcGetFieldDescByIndex(type, index, field);
        EXPECT_EQ(field.ucOffset, fields[index].UcOffset);
        EXPECT_EQ(field.ucLength, fields[index].UcLength);
        EXPECT_EQ(field.nucOffset, fields[index].NucOffset);
        EXPECT_EQ(field.nucLength, fields[index].NucLength);
    }
    EXPECT_EQ(env->RfcGetTypeLength(type, true), 18u) << "no alignment gaps";
    EXPECT_EQ(env->RfcGetTypeLength(type, false), 15u);
}

TEST_F(ServerFunctionTest, ATypeTheLibraryKnowsIsReused)
{
    // The connection's handle reaches the demo system, whose dictionary knows RFCSI.
    TRepositoryView view(*demo);
    auto function = Function(QStringLiteral("Z_PELK_SRVF_REUSE"), &view.Borrowed, [](TDruvServerFunctionZQ*) {});
    Declare(function->OutParameters(), QStringLiteral("INFO"), dtStructureZQ)->SetStructName(QStringLiteral("RFCSI"));
    const auto created = control.Calls(u"RfcCreateTypeDesc");
    function->Prepare();
    EXPECT_EQ(control.Calls(u"RfcCreateTypeDesc"), created) << "no new type was built";
    EXPECT_EQ(Described(view.Client.get(), QStringLiteral("Z_PELK_SRVF_REUSE"), QStringLiteral("INFO")).typeDescHandle,
              env->RfcGetTypeDesc(demo->Handle(), QStringLiteral("RFCSI")));
}

TEST_F(ServerFunctionTest, PreparingChecksTheDefinition)
{
    TTestServerConnection server(kProgramId);
    server.Open();
    struct TCase
    {
        const char* Name;
        bool Handler;
        const char* Message;
    };
    for (const TCase& c : {TCase{"", true, "Server function name cannot be empty."},
                           TCase{"Z_PELK_SRVF_EMPTY", false, "Server function implementation cannot be empty."}}) {
        SCOPED_TRACE(c.Message);
        TDruvServerFunctionZQ function;
        function.SetName(QString::fromLatin1(c.Name));
        if (c.Handler)
            function.SetOnExecute([](TDruvServerFunctionZQ*) {});
        function.SetConnection(&server);
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { function.Prepare(); }), QString::fromLatin1(c.Message));
        EXPECT_FALSE(function.Prepared());
    }
    TOverridingFunction overriding;
    overriding.SetName(QStringLiteral("Z_PELK_SRVF_OVERRIDE"));
    overriding.SetConnection(&server);
    EXPECT_NO_THROW(overriding.Prepare());
}

// ---- Errors ----------------------------------------------------------------------------------------

TEST_F(ServerFunctionTest, AnErrorOfTheHandlerReachesTheCallerUnlessSilenced)
{
    const QString longMessage(600, u'x');
    enum TSilencer { None, ByFunction, ByConnection };
    struct TCase
    {
        const char* What;
        QString Message;
        TSilencer Silencer;
        QString Expected; // empty: the call succeeds
    };
    const TCase cases[] = {
        {"plain", QStringLiteral("Z_PELK failed"), None, QStringLiteral("Z_PELK failed")},
        {"cut", longMessage, None, QString(511, u'x')},
        {"silenced by the function", QStringLiteral("quiet"), ByFunction, QString()},
        {"silenced by the connection", QStringLiteral("quiet"), ByConnection, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTestServerConnection server(kProgramId);
        const QString message = c.Message;
        auto function = Function(QStringLiteral("Z_PELK_SRVF_FAIL"), &server, [message](TDruvServerFunctionZQ*) {
            throw EDruvExceptionZQ(message);
        });
        TActionHandler silencer;
        silencer.Action = eaSilence;
        if (c.Silencer == ByFunction)
            function->OnErrorEvent().Add(&silencer, &TActionHandler::Handle);
        if (c.Silencer == ByConnection)
            server.OnErrorEvent().Add(&silencer, &TActionHandler::Handle);
        server.Open();
        server.StartListening();
        auto client = Client();
        auto call = ClientFunction(QStringLiteral("Z_PELK_SRVF_FAIL"), client.get());

        if (c.Expected.isEmpty()) {
            EXPECT_NO_THROW(call->ExecFunction(true));
            EXPECT_EQ(silencer.Calls.load(), 1);
            continue;
        }
        const TNativeError error = NativeErrorOf([&] { call->ExecFunction(true); });
        EXPECT_EQ(error.Code, RFC_EXTERNAL_FAILURE);
        EXPECT_TRUE(error.Message.contains(c.Expected)) << error.Message.toStdString();
        EXPECT_FALSE(error.Message.contains(c.Expected + u'x')) << "cut to 511 characters";
    }
}

// ---- One name over several connections -----------------------------------------------------------

TEST_F(ServerFunctionTest, EachConnectionRunsItsOwnFunctionOfASharedName)
{
    const QString name = QStringLiteral("Z_PELK_SRVF_SAME");
    TTestServerConnection first(kProgramId);
    TTestServerConnection second(kOtherProgramId);
    auto firstFunction = AnsweringFunction(name, &first, QStringLiteral("first"));
    auto secondFunction = AnsweringFunction(name, &second, QStringLiteral("second"));
    first.Open();
    second.Open(); // installed last: the library holds the second function
    first.StartListening();
    second.StartListening();
    auto firstClient = Client(kProgramId);
    auto secondClient = Client(kOtherProgramId);
    auto callFirst = ClientFunction(name, firstClient.get());
    auto callSecond = ClientFunction(name, secondClient.get());
    const auto who = [](TDruvClientFunctionZQ& call) {
        call.ExecFunction(true);
        return call.OutParameterByName(QStringLiteral("WHO"))->AsString().trimmed();
    };
    EXPECT_EQ(who(*callFirst), QStringLiteral("first"));
    EXPECT_EQ(who(*callSecond), QStringLiteral("second"));

    // Uninstalling the installed one leaves the other's installed and served.
    secondFunction->Unprepare();
    EXPECT_EQ(who(*callFirst), QStringLiteral("first"));
    EXPECT_EQ(who(*callFirst), QStringLiteral("first"));

    // The second connection no longer has a function of the name.
    const TNativeError error = NativeErrorOf([&] { callSecond->ExecFunction(true); });
    EXPECT_EQ(error.Code, RFC_EXTERNAL_FAILURE);
    EXPECT_TRUE(error.Message.contains(QStringLiteral("Server function 'Z_PELK_SRVF_SAME' was not found.")))
        << error.Message.toStdString();
}

TEST_F(ServerFunctionTest, ACallDispatchedBeforeAnotherConnectionsFunctionLeavesIsStillRouted)
{
    const TDispatchHold& hold = TDispatchHold::Get();
    ASSERT_TRUE(hold.Hold && hold.Release && hold.Held);
    const char16_t* const name16 = u"Z_PELK_SRVF_LATE";
    const QString name = QString::fromUtf16(name16);
    TTestServerConnection first(kProgramId);
    TTestServerConnection second(kOtherProgramId);
    auto firstFunction = AnsweringFunction(name, &first, QStringLiteral("first"));
    auto secondFunction = AnsweringFunction(name, &second, QStringLiteral("second"));
    first.Open();
    second.Open(); // installed last: the library dispatches through the second function's callback
    first.StartListening();
    second.StartListening();
    auto client = Client(kProgramId);
    auto call = ClientFunction(name, client.get());
    const auto who = [&call] {
        call->ExecFunction(true);
        return call->OutParameterByName(QStringLiteral("WHO"))->AsString().trimmed();
    };

    // The call has its callback and waits at the stand-in while the second function leaves.
    hold.Hold(name16);
    auto late = std::async(std::launch::async, who);
    ASSERT_TRUE(pelk::test::server::WaitUntil([&] { return hold.Held(name16) == 1; })) << "the call never reached the hold";
    secondFunction->Unprepare();
    hold.Release(name16);
    EXPECT_EQ(late.get(), QStringLiteral("first"));
    EXPECT_EQ(who(), QStringLiteral("first")) << "the first registration stays open";
}

TEST_F(ServerFunctionTest, ItemsStayTheSameObjectsFromCallToCall)
{
    TTestServerConnection server(kProgramId);
    auto function = Function(QStringLiteral("Z_PELK_SRVF_ALL"), &server, &ServeEveryDirection);
    DeclareEveryDirection(*function);
    // Marks that a rebuilt item would lack (the description carries no item text).
    TDruvParameterZQ* text = function->InParameters()->ItemByName(QStringLiteral("TEXT"));
    TDruvParameterZQ* counter = function->VarParameters()->ItemByName(QStringLiteral("COUNTER"));
    TDruvFieldZQ* pointX = function->InParameters()->ItemByName(QStringLiteral("POINT"))->SubFields()->ItemByName(QStringLiteral("X"));
    TDruvFieldZQ* echoY = function->OutParameters()->ItemByName(QStringLiteral("ECHO"))->SubFields()->ItemByName(QStringLiteral("Y"));
    for (TDruvItemZQ* item : std::initializer_list<TDruvItemZQ*>{text, counter, pointX, echoY})
        item->SetDescription(QStringLiteral("declared"));

    // Each call reads and writes through the items declared above and through one kept from the
    // previous call's handler.
    struct TSeen
    {
        bool Same = false;
        QString Text;
        int X = 0;
    };
    std::vector<TSeen> seen;
    TDruvFieldZQ* keptX = nullptr;
    function->SetOnExecute([&](TDruvServerFunctionZQ* f) {
        TDruvFieldZQ* x = f->InParameters()->ItemByName(QStringLiteral("POINT"))->SubFields()->ItemByName(QStringLiteral("X"));
        TSeen now;
        now.Same = f->InParameters()->ItemByName(QStringLiteral("TEXT")) == text &&
                   f->VarParameters()->ItemByName(QStringLiteral("COUNTER")) == counter && x == pointX &&
                   (!keptX || keptX == x) && text->Description() == QStringLiteral("declared") &&
                   x->Description() == QStringLiteral("declared");
        if (now.Same) {
            now.Text = text->AsString().trimmed();
            now.X = keptX ? keptX->AsInteger() : pointX->AsInteger();
            echoY->SetAsInteger(now.X * 10);
            counter->SetAsInteger(counter->AsInteger() + 1);
        }
        keptX = x;
        seen.push_back(now);
    });
    server.Open();
    server.StartListening();
    auto client = Client();
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVF_ALL"), client.get());

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        call->InParameterByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("call%1").arg(round));
        call->InParameterByName(QStringLiteral("POINT"))->SubFields()->ItemByName(QStringLiteral("X"))->SetAsInteger(round);
        call->VarParameters()->ItemByName(QStringLiteral("COUNTER"))->SetAsInteger(round * 100);
        ASSERT_TRUE(call->ExecFunction(true));
        ASSERT_EQ(seen.size(), std::size_t(round));
        ASSERT_TRUE(seen.back().Same) << "the call replaced the declared items";
        EXPECT_EQ(seen.back().Text, QStringLiteral("call%1").arg(round));
        EXPECT_EQ(seen.back().X, round);
        EXPECT_EQ(call->OutParameterByName(QStringLiteral("ECHO"))->SubFields()->ItemByName(QStringLiteral("Y"))->AsInteger(),
                  round * 10);
        EXPECT_EQ(call->VarParameters()->ItemByName(QStringLiteral("COUNTER"))->AsInteger(), round * 100 + 1);
    }
    // Between calls the items hold no container: the structures find theirs again at the next call.
    EXPECT_EQ(keptX->Name(), QStringLiteral("X"));
    EXPECT_EQ(function->InParameters()->ItemByName(QStringLiteral("POINT"))->AsStruct()->StructHandle(), nullptr);
}

TEST_F(ServerFunctionTest, FieldsOfANestedStructureStayTheSameObjectsFromCallToCall)
{
    TTestServerConnection server(kProgramId);
    // DOC: ID, and the structure INNER (P, Q) nested in it.
    auto function = Function(QStringLiteral("Z_PELK_NEST"), &server, [](TDruvServerFunctionZQ*) {});
    TDruvParameterZQ* doc = Declare(function->InParameters(), QStringLiteral("DOC"), dtStructureZQ);
    DeclareField(doc->AsStruct()->Fields(), QStringLiteral("ID"), dtIntZQ);
    TDruvFieldZQ* nested = DeclareField(doc->AsStruct()->Fields(), QStringLiteral("INNER"), dtStructureZQ);
    TDruvFieldZQ* p = DeclareField(nested->AsStruct()->Fields(), QStringLiteral("P"), dtIntZQ);
    TDruvFieldZQ* q = DeclareField(nested->AsStruct()->Fields(), QStringLiteral("Q"), dtCharZQ, 20);
    // Marks that a rebuilt or reassigned field would lack (the container carries no item text).
    for (TDruvItemZQ* item : std::initializer_list<TDruvItemZQ*>{nested, p, q})
        item->SetDescription(QStringLiteral("declared"));

    struct TSeen
    {
        bool Same = false;
        int Id = 0;
        int P = 0;
        QString Q;
    };
    std::vector<TSeen> seen;
    function->SetOnExecute([&](TDruvServerFunctionZQ* f) {
        TDruvFieldCollectionZQ* fields = f->InParameters()->ItemByName(QStringLiteral("DOC"))->SubFields();
        TDruvFieldZQ* nowNested = fields->ItemByName(QStringLiteral("INNER"));
        TDruvFieldCollectionZQ* innerFields = nowNested->AsStruct()->Fields();
        TSeen now;
        now.Same = nowNested == nested && innerFields->ItemByName(QStringLiteral("P")) == p &&
                   innerFields->ItemByName(QStringLiteral("Q")) == q && innerFields->Count() == 2;
        for (TDruvItemZQ* item : std::initializer_list<TDruvItemZQ*>{nested, p, q})
            now.Same = now.Same && item->Description() == QStringLiteral("declared");
        now.Id = fields->ItemByName(QStringLiteral("ID"))->AsInteger();
        now.P = p->AsInteger();
        now.Q = q->AsString().trimmed();
        seen.push_back(now);
    });
    server.Open();
    ASSERT_TRUE(function->Prepared());
    server.StartListening();
    auto client = Client();
    auto call = ClientFunction(QStringLiteral("Z_PELK_NEST"), client.get());

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        TDruvFieldCollectionZQ* fields = call->InParameterByName(QStringLiteral("DOC"))->SubFields();
        fields->ItemByName(QStringLiteral("ID"))->SetAsInteger(round);
        TDruvFieldCollectionZQ* innerFields = fields->ItemByName(QStringLiteral("INNER"))->AsStruct()->Fields();
        innerFields->ItemByName(QStringLiteral("P"))->SetAsInteger(round * 10);
        innerFields->ItemByName(QStringLiteral("Q"))->SetAsString(QStringLiteral("q%1").arg(round));
        ASSERT_TRUE(call->ExecFunction(true));
        ASSERT_EQ(seen.size(), std::size_t(round));
        EXPECT_TRUE(seen.back().Same) << "the call replaced the nested structure's fields";
        EXPECT_EQ(seen.back().Id, round);
        EXPECT_EQ(seen.back().P, round * 10);
        EXPECT_EQ(seen.back().Q, QStringLiteral("q%1").arg(round));
    }
    EXPECT_EQ(nested->AsStruct()->StructHandle(), nullptr) << "no handle of a gone container is kept";
}

TEST_F(ServerFunctionTest, OutParametersTheHandlerLeavesAreNotWrittenTwiceAndReachTheCallerAsDefaults)
{
    TTestServerConnection server(kProgramId);
    auto function = Function(QStringLiteral("Z_PELK_SRVF_OUT"), &server, [](TDruvServerFunctionZQ*) {});
    // One out parameter of each primitive type, with a value the handler sets in some calls.
    struct TOut
    {
        const char* Name;
        TDruvDataTypeZQ Type;
        std::uint32_t Size;
        void (*Set)(TDruvParameterZQ*);
    };
    const TOut outs[] = {
        {"TEXT", dtCharZQ, 20, [](TDruvParameterZQ* p) { p->SetAsString(QStringLiteral("set")); }},
        {"LONGTEXT", dtStringZQ, 0, [](TDruvParameterZQ* p) { p->SetAsString(QStringLiteral("a longer text")); }},
        {"COUNT", dtIntZQ, 0, [](TDruvParameterZQ* p) { p->SetAsInteger(-7); }},
        {"SMALL", dtInt2ZQ, 0, [](TDruvParameterZQ* p) { p->SetAsWord(12); }},
        {"TINY", dtInt1ZQ, 0, [](TDruvParameterZQ* p) { p->SetAsByte(200); }},
        {"DIGITS", dtNumZQ, 12, [](TDruvParameterZQ* p) { p->SetAsString(QStringLiteral("42")); }},
        {"RATE", dtFloatZQ, 0, [](TDruvParameterZQ* p) { p->SetAsDouble(2.5); }},
        {"AMOUNT", dtBCDZQ, 8, [](TDruvParameterZQ* p) { p->SetAsString(QStringLiteral("12.5")); }},
        {"DAY", dtDateZQ, 0, [](TDruvParameterZQ* p) { p->SetAsDate(TDruvDateTimeZQ::EncodeDate(2024, 2, 29)); }},
        {"CLOCK", dtTimeZQ, 0, [](TDruvParameterZQ* p) { p->SetAsString(QStringLiteral("235958")); }},
        {"RAW", dtByteZQ, 4, [](TDruvParameterZQ* p) { p->SetAsBytes(QByteArray("\x01\x02\x03\x04", 4)); }},
        {"BLOB", dtXStringZQ, 0, [](TDruvParameterZQ* p) { p->SetAsBytes(QByteArray("\xAB\xCD", 2)); }},
    };
    for (const TOut& out : outs)
        Declare(function->OutParameters(), QString::fromLatin1(out.Name), out.Type, out.Size);
    // Each call's handler reads every out parameter first, then sets them when told.
    bool setting = false;
    std::vector<QStringList> seen;
    function->SetOnExecute([&](TDruvServerFunctionZQ* f) {
        QStringList texts;
        for (const TOut& out : outs)
            texts << f->OutParameters()->ItemByName(QString::fromLatin1(out.Name))->AsString();
        seen.push_back(texts);
        if (setting) {
            for (const TOut& out : outs)
                out.Set(f->OutParameters()->ItemByName(QString::fromLatin1(out.Name)));
        }
    });
    server.Open();
    server.StartListening();
    auto client = Client();
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVF_OUT"), client.get());
    const auto answered = [&] {
        QStringList texts;
        for (const TOut& out : outs)
            texts << call->OutParameterByName(QString::fromLatin1(out.Name))->AsString();
        return texts;
    };
    const TStandinControl& standin = TStandinControl::Get();
    const auto writes = [&standin] {
        unsigned long long count = 0;
        for (const char16_t* setter : {u"RfcSetChars", u"RfcSetString", u"RfcSetInt", u"RfcSetInt1", u"RfcSetInt2",
                                       u"RfcSetNum", u"RfcSetFloat", u"RfcSetDate", u"RfcSetTime", u"RfcSetBytes",
                                       u"RfcSetXString", u"RfcSetDecF16", u"RfcSetDecF34"})
            count += standin.Calls(setter);
        return count;
    };

    // A first call that sets nothing: the caller gets what a new container holds, every type's
    // initial value; after a call that set them, the handler finds the values erased.
    ASSERT_TRUE(call->ExecFunction(true));
    const QStringList initial = answered();
    std::optional<QStringList> erased;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        setting = true;
        ASSERT_TRUE(call->ExecFunction(true));
        if (erased) {
            EXPECT_EQ(seen.back(), *erased) << "the handler sees the previous call's values";
        }
        EXPECT_NE(answered(), initial);
        // A value given between calls is no value of the next call either.
        function->OutParameters()->ItemByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("between"));

        setting = false;
        const unsigned long long before = writes();
        ASSERT_TRUE(call->ExecFunction(true));
        EXPECT_EQ(writes(), before) << "a value the handler leaves is written into the call's container";
        if (!erased)
            erased = seen.back();
        EXPECT_EQ(seen.back(), *erased) << "the handler sees the previous call's values";
        EXPECT_EQ(answered(), initial) << "the caller gets the previous call's values";
    }
    EXPECT_EQ(erased->at(0), QString());
    EXPECT_EQ(erased->at(2), QStringLiteral("0"));
}

TEST_F(ServerFunctionTest, PreparingAndUnpreparingDoesNotPileUpThunks)
{
    TTestServerConnection server(kProgramId);
    auto function = Function(QStringLiteral("Z_PELK_SRVF_CYCLE"), &server, [](TDruvServerFunctionZQ* f) {
        f->OutParameters()->ItemByName(QStringLiteral("DONE"))->SetAsString(QStringLiteral("yes"));
    });
    Declare(function->OutParameters(), QStringLiteral("DONE"), dtCharZQ, 6);
    server.Open();
    ASSERT_TRUE(function->Prepared());
    function->Unprepare();
    function->Prepare();
    const std::size_t thunks = TDruvFuncWrapperZQ::ThunkCount();
    for (int round = 0; round < 50; ++round) {
        function->Unprepare();
        function->Prepare();
    }
    EXPECT_EQ(TDruvFuncWrapperZQ::ThunkCount(), thunks);

    // Still served after the cycles.
    server.StartListening();
    auto client = Client();
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVF_CYCLE"), client.get());
    ASSERT_TRUE(call->ExecFunction(true));
    EXPECT_EQ(call->OutParameterByName(QStringLiteral("DONE"))->AsString().trimmed(), QStringLiteral("yes"));
}

// A long-running server registers again and again: each registration installs the functions anew,
// and the descriptions it builds must not pile up in the RFC library.
TEST_F(ServerFunctionTest, ReRegisteringAFunctionWithStructuresAddsNoTypeDescriptions)
{
    const QString name = QStringLiteral("Z_PELK_SRVF_ALL");
    TTestServerConnection server(kProgramId);
    auto function = Function(name, &server, ServeEveryDirection);
    DeclareEveryDirection(*function); // POINT, ECHO and ROWS: three types
    server.Open();
    server.Close();
    const unsigned long long types = control.LiveTypeDescriptions();
    const auto created = control.Calls(u"RfcCreateTypeDesc");
    for (int round = 0; round < 20; ++round) {
        server.Open();
        ASSERT_TRUE(function->Prepared());
        server.Close();
    }
    EXPECT_EQ(control.LiveTypeDescriptions(), types);
    EXPECT_EQ(control.Calls(u"RfcCreateTypeDesc"), created) << "the types of the first registration are reused";

    // A changed declaration gets a type of its own.
    TDruvParameterZQ* point = function->InParameters()->ItemByName(QStringLiteral("POINT"));
    DeclareField(point->AsStruct()->Fields(), QStringLiteral("Z"), dtIntZQ);
    server.Open();
    EXPECT_EQ(control.Calls(u"RfcCreateTypeDesc"), created + 1);
    server.StartListening();
    auto client = Client();
    const RFC_TYPE_DESC_HANDLE type = Described(client.get(), name, QStringLiteral("POINT")).typeDescHandle;
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(env->RfcGetFieldCount(type), 3u);
}

// Same-name churn with callers: a function leaves while a call built from its description waits,
// so the library refuses to destroy that description; it is freed once the call is over, not lost
// with the function.
TEST_F(ServerFunctionTest, DescriptionsStillInUseWhenTheirFunctionGoesAreFreedLater)
{
    const TDispatchHold& hold = TDispatchHold::Get();
    ASSERT_TRUE(hold.Hold && hold.Release && hold.Held);
    const char16_t* const name16 = u"Z_PELK_SRVF_CHURN";
    const QString name = QString::fromUtf16(name16);
    TTestServerConnection first(kProgramId);
    TTestServerConnection second(kOtherProgramId);
    auto firstFunction = AnsweringFunction(name, &first, QStringLiteral("first"));
    first.Open();
    second.Open();
    first.StartListening();
    auto client = Client(kProgramId);
    auto call = ClientFunction(name, client.get());
    const auto who = [&call] {
        call->ExecFunction(true);
        return call->OutParameterByName(QStringLiteral("WHO"))->AsString().trimmed();
    };
    const auto churn = [&] {
        // Installed last: the library builds the first registration's calls from its description.
        auto passing = AnsweringFunction(name, &second, QStringLiteral("second"));
        passing->Prepare();
        hold.Hold(name16);
        auto late = std::async(std::launch::async, who);
        ASSERT_TRUE(pelk::test::server::WaitUntil([&] { return hold.Held(name16) == 1; }));
        passing.reset();
        hold.Release(name16);
        EXPECT_EQ(late.get(), QStringLiteral("first"));
    };
    churn();
    const unsigned long long functions = control.LiveFunctionDescriptions();
    for (int round = 0; round < 20; ++round)
        churn();
    EXPECT_EQ(control.LiveFunctionDescriptions(), functions);
}

// ---- Declarations of one structure name -------------------------------------------------------------

/// The places of Z_PELK_SRVF_POINT where its fields lie: the imported structure POINT, the exported
/// structure ECHO and the rows of the table ROWS (each of the type POINT), and the structure INNER
/// nested in the imported structure DOC (of the type ZDOC).
enum TPointPlace { InStructure, OutStructure, TableRow, NestedStructure, PlaceCount };

/// The value a case gives the field of that name: X 1, Y 2, Z 3.
int PointValue(const QString& field)
{
    return field.at(0).unicode() - u'W';
}

/// A function of the name (Z_PELK_SRVF_POINT by default) declaring the fields at each place. The
/// handler writes into ECHO the values of the fields it declares, and answers in SUM_IN, SUM_ROW
/// and SUM_INNER the sums of the values of the fields it declares in POINT, in the first row of
/// ROWS and in DOC-INNER.
std::unique_ptr<TDruvServerFunctionZQ> PointFunction(const QStringList& fields, TDruvCustomConnectionZQ* connection,
                                                     const QString& name = QStringLiteral("Z_PELK_SRVF_POINT"))
{
    auto function = std::make_unique<TDruvServerFunctionZQ>();
    function->SetName(name);
    function->SetConnection(connection);
    for (const char* sum : {"SUM_IN", "SUM_ROW", "SUM_INNER"})
        Declare(function->OutParameters(), QString::fromLatin1(sum), dtIntZQ);
    std::vector<TDruvFieldCollectionZQ*> places;
    for (TDruvParameterCollectionZQ* collection : {function->InParameters(), function->OutParameters()}) {
        TDruvParameterZQ* point = Declare(collection, collection == function->InParameters() ? QStringLiteral("POINT")
                                                                                              : QStringLiteral("ECHO"),
                                          dtStructureZQ);
        point->SetStructName(QStringLiteral("POINT"));
        places.push_back(point->AsStruct()->Fields());
    }
    TDruvTableZQ* rows = DeclareTable(function->Tables(), QStringLiteral("ROWS"));
    rows->SetStructName(QStringLiteral("POINT"));
    places.push_back(rows->GetFields());
    TDruvParameterZQ* doc = Declare(function->InParameters(), QStringLiteral("DOC"), dtStructureZQ);
    doc->SetStructName(QStringLiteral("ZDOC"));
    DeclareField(doc->AsStruct()->Fields(), QStringLiteral("ID"), dtIntZQ);
    TDruvFieldZQ* inner = DeclareField(doc->AsStruct()->Fields(), QStringLiteral("INNER"), dtStructureZQ);
    places.push_back(inner->AsStruct()->Fields());
    for (TDruvFieldCollectionZQ* place : places) {
        for (const QString& field : fields)
            DeclareField(place, field, dtIntZQ);
    }
    function->SetOnExecute([fields](TDruvServerFunctionZQ* f) {
        const auto sum = [&fields](TDruvFieldCollectionZQ* values) {
            int result = 0;
            for (const QString& field : fields)
                result += values->ItemByName(field)->AsInteger();
            return result;
        };
        TDruvParameterCollectionZQ* out = f->OutParameters();
        TDruvFieldCollectionZQ* point = f->InParameters()->ItemByName(QStringLiteral("POINT"))->SubFields();
        out->ItemByName(QStringLiteral("SUM_IN"))->SetAsInteger(sum(point));
        TDruvTableZQ* table = f->Tables()->ItemByName(QStringLiteral("ROWS"));
        table->First();
        out->ItemByName(QStringLiteral("SUM_ROW"))->SetAsInteger(sum(table->GetFields()));
        TDruvFieldZQ* nested = f->InParameters()->ItemByName(QStringLiteral("DOC"))->SubFields()->ItemByName(QStringLiteral("INNER"));
        out->ItemByName(QStringLiteral("SUM_INNER"))->SetAsInteger(sum(nested->AsStruct()->Fields()));
        TDruvFieldCollectionZQ* echo = out->ItemByName(QStringLiteral("ECHO"))->SubFields();
        for (const QString& field : fields)
            echo->ItemByName(field)->SetAsInteger(PointValue(field));
    });
    return function;
}

/// Calls Z_PELK_SRVF_POINT with every field the caller's description has at each place set to its
/// value; answers per place the sum the function computed, for ECHO the sum of the fields the
/// caller received; -1 everywhere after a failure.
std::array<int, PlaceCount> CallPoint(TDruvClientConnectionZQ* client)
try {
    auto call = PreparedFunction(QStringLiteral("Z_PELK_SRVF_POINT"), client);
    const auto fill = [](TDruvFieldCollectionZQ* fields) {
        for (TDruvFieldZQ* field : *fields)
            field->SetAsInteger(PointValue(field->Name()));
    };
    fill(call->InParameterByName(QStringLiteral("POINT"))->SubFields());
    TDruvTableZQ* rows = call->TableByName(QStringLiteral("ROWS"));
    rows->SetActive(true);
    rows->Append();
    fill(rows->GetFields());
    rows->Post();
    fill(call->InParameterByName(QStringLiteral("DOC"))->SubFields()->ItemByName(QStringLiteral("INNER"))->AsStruct()->Fields());
    call->ExecFunction(true);
    std::array<int, PlaceCount> sums{};
    sums[InStructure] = call->OutParameterByName(QStringLiteral("SUM_IN"))->AsInteger();
    for (TDruvFieldZQ* field : *call->OutParameterByName(QStringLiteral("ECHO"))->SubFields())
        sums[OutStructure] += field->AsInteger();
    sums[TableRow] = call->OutParameterByName(QStringLiteral("SUM_ROW"))->AsInteger();
    sums[NestedStructure] = call->OutParameterByName(QStringLiteral("SUM_INNER"))->AsInteger();
    return sums;
} catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
    return {-1, -1, -1, -1};
}

// Where the function's connection reaches a repository, the type a look-up by the structure's name
// finds there may be one that another declaration of the name added: each declaration is described
// by types of its own, in either order, down to the nested structure.
TEST_F(ServerFunctionTest, EachDeclarationOfAStructureNameIsDescribedByItsOwnType)
{
    TRepositoryView view(*demo);
    // The fields of the type the parameter's description refers to (for DOC, those of INNER).
    const auto fieldCount = [&](const QString& function, const QString& parameter) -> unsigned {
        RFC_TYPE_DESC_HANDLE type = Described(view.Client.get(), function, parameter).typeDescHandle;
        if (type && parameter == QStringLiteral("DOC")) {
            RFC_FIELD_DESC inner{};
            env->RfcGetFieldDescByName(type, QStringLiteral("INNER"), inner);
            type = inner.typeDescHandle;
        }
        return type ? env->RfcGetFieldCount(type) : 0;
    };
    const QString narrowName = QStringLiteral("Z_PELK_SRVF_NARROW");
    const QString wideName = QStringLiteral("Z_PELK_SRVF_WIDE");
    for (bool wideFirst : {false, true}) {
        SCOPED_TRACE(wideFirst ? "wide first" : "narrow first");
        auto narrow = PointFunction({QStringLiteral("X")}, &view.Borrowed, narrowName);
        auto wide =
            PointFunction({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")}, &view.Borrowed, wideName);
        for (TDruvServerFunctionZQ* function : wideFirst ? std::array{wide.get(), narrow.get()}
                                                         : std::array{narrow.get(), wide.get()})
            function->Prepare();
        for (const char* parameter : {"POINT", "ECHO", "ROWS", "DOC"}) {
            SCOPED_TRACE(parameter);
            EXPECT_EQ(fieldCount(narrowName, QString::fromLatin1(parameter)), 1u);
            EXPECT_EQ(fieldCount(wideName, QString::fromLatin1(parameter)), 3u);
        }
    }
}

// Two registrations each offer Z_PELK_SRVF_POINT, declaring the structure types POINT and ZDOC with
// other fields. The RFC library holds one description of the name, from which it builds the calls
// of both: whichever registers first, the wider declaration's is installed, and both registrations
// serve their calls.
TEST_F(ServerFunctionTest, TwoRegistrationsDeclaringOneStructureNameDifferentlyBothServe)
{
    const QStringList narrowFields{QStringLiteral("X")};
    const QStringList wideFields{QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
    for (bool wideFirst : {false, true}) {
        SCOPED_TRACE(wideFirst ? "wide first" : "narrow first");
        TTestServerConnection narrow(kProgramId);
        TTestServerConnection wide(kOtherProgramId);
        auto narrowFunction = PointFunction(narrowFields, &narrow);
        auto wideFunction = PointFunction(wideFields, &wide);
        for (TTestServerConnection* server : wideFirst ? std::array{&wide, &narrow} : std::array{&narrow, &wide}) {
            server->Open();
            server->StartListening();
        }
        auto narrowClient = Client(kProgramId);
        auto wideClient = Client(kOtherProgramId);
        for (int round = 0; round < 2; ++round) {
            const std::array<int, PlaceCount> narrowSums = CallPoint(narrowClient.get());
            const std::array<int, PlaceCount> wideSums = CallPoint(wideClient.get());
            for (int place = InStructure; place < PlaceCount; ++place) {
                SCOPED_TRACE(testing::Message() << "place " << place);
                EXPECT_EQ(narrowSums[std::size_t(place)], 1);
                EXPECT_EQ(wideSums[std::size_t(place)], 6);
            }
        }
    }
}

// Declarations of which neither holds all the other's fields cannot share the RFC library's one
// description of the function name: the second is refused with the clash named, the first serves on.
TEST_F(ServerFunctionTest, DeclarationsOfOneFunctionThatClashAreRefusedByName)
{
    TTestServerConnection first(kProgramId);
    TTestServerConnection second(kOtherProgramId);
    auto firstFunction = PointFunction({QStringLiteral("X"), QStringLiteral("Y")}, &first);
    auto secondFunction = PointFunction({QStringLiteral("X"), QStringLiteral("Z")}, &second);
    first.Open();
    first.StartListening();
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { second.Open(); }),
              QStringLiteral("Server function 'Z_PELK_SRVF_POINT' cannot be served beside another server function of "
                             "its name: neither declaration holds the other (POINT-Z here, POINT-Y there)."));
    EXPECT_FALSE(secondFunction->Prepared());
    auto client = Client(kProgramId);
    EXPECT_EQ(CallPoint(client.get()), (std::array<int, PlaceCount>{3, 3, 3, 3}));
}

// Clients of a program ask the RFC library for the function's description while another
// registration of the name reinstalls its function and registers again: each time it uninstalls,
// the library destroys the description it had installed, which a client may just have been handed.
TEST_F(ServerFunctionTest, ClientsPrepareCallsWhileAnotherRegistrationReinstallsItsFunction)
{
    const QString name = QStringLiteral("Z_PELK_SRVF_RACE");
    TTestServerConnection first(kProgramId);
    auto firstFunction = AnsweringFunction(name, &first, QStringLiteral("first"));
    first.Open();
    first.StartListening();
    TTestServerConnection second(kOtherProgramId);
    auto secondFunction = AnsweringFunction(name, &second, QStringLiteral("second"));

    constexpr int kClients = 4;
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::atomic<int> prepared{0};
    std::mutex failuresLock;
    QStringList failures;
    std::vector<std::thread> clients;
    // Ends the clients on every way out of the test.
    struct TJoin
    {
        std::atomic<bool>& Done;
        std::vector<std::thread>& Threads;
        ~TJoin()
        {
            Done = true;
            for (std::thread& thread : Threads)
                thread.join();
        }
    } join{done, clients};
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            const auto fail = [&](const QString& what) {
                std::lock_guard guard(failuresLock);
                failures << what;
            };
            try {
                auto client = Client(kProgramId);
                for (int round = 0; !done.load(); ++round) {
                    try {
                        // Mostly prepared only: the race lies between the description's look-up
                        // and the container made from it.
                        auto call = ClientFunction(name, client.get());
                        ++prepared;
                        if (round % 8 == 0) {
                            call->ExecFunction(true);
                            const QString who = call->OutParameterByName(QStringLiteral("WHO"))->AsString().trimmed();
                            if (who != QStringLiteral("first"))
                                fail(QStringLiteral("answered by ") + who);
                        }
                    } catch (const std::exception& error) {
                        fail(QString::fromUtf8(error.what()));
                    }
                    if (round == 0)
                        ++started;
                }
            } catch (const std::exception& error) {
                fail(QString::fromUtf8(error.what()));
                ++started;
            }
        });
    }
    ASSERT_TRUE(pelk::test::server::WaitUntil([&] { return started.load() == kClients; }));
    second.Open();
    for (int round = 1; round <= 2000; ++round) {
        // Installed last, the second registration's description is what the clients are handed.
        if (round % 100 == 0) {
            second.Close();
            second.Open();
        } else {
            secondFunction->Unprepare();
            secondFunction->Prepare();
        }
    }
    second.Close();
    done = true;
    for (std::thread& client : clients)
        client.join();
    clients.clear();
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failures, the first: " << failures.value(0).toStdString();
    EXPECT_GT(prepared.load(), kClients);
}

// ---- Unpreparing while a call is served -------------------------------------------------------------

/// A handler that signals its start and then waits until released; it records its end.
struct TBlockingHandler
{
    std::promise<void> Entered;
    std::promise<void> Release;
    std::shared_future<void> Released = Release.get_future().share();
    std::atomic<bool> Finished{false};

    void operator()(TDruvServerFunctionZQ* function)
    {
        Entered.set_value();
        Released.wait();
        function->OutParameters()->ItemByName(QStringLiteral("DONE"))->SetAsString(QStringLiteral("yes"));
        Finished = true;
    }
};

TEST_F(ServerFunctionTest, ChangingAFunctionWaitsForTheCallItServes)
{
    enum TChange { Unprepare, Rename, Destroy, CloseConnection };
    const QString name = QStringLiteral("Z_PELK_SRVF_SLOW");
    // Routed: another connection's function of the name was installed later, so the library
    // calls that one's callback, which hands the call over to this connection's function.
    for (bool routed : {false, true}) {
        for (TChange change : {Unprepare, Rename, Destroy, CloseConnection}) {
            SCOPED_TRACE(testing::Message() << "change " << int(change) << (routed ? ", routed" : ""));
            TTestServerConnection server(kProgramId);
            TTestServerConnection other(kOtherProgramId);
            TBlockingHandler handler;
            auto function = Function(name, &server, [&handler](TDruvServerFunctionZQ* f) { handler(f); });
            Declare(function->OutParameters(), QStringLiteral("DONE"), dtCharZQ, 6);
            server.Open();
            server.StartListening();
            std::unique_ptr<TDruvServerFunctionZQ> otherFunction;
            if (routed) {
                otherFunction = Function(name, &other, [](TDruvServerFunctionZQ*) {});
                Declare(otherFunction->OutParameters(), QStringLiteral("DONE"), dtCharZQ, 6);
                other.Open();
            }
            auto client = Client();
            auto call = ClientFunction(name, client.get());
            auto result = std::async(std::launch::async, [&] { return call->ExecFunction(true); });
            handler.Entered.get_future().wait();

            // Released only well after the change has begun: a change that does not wait
            // returns while the handler still runs.
            std::jthread releaser([&handler] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                handler.Release.set_value();
            });
            switch (change) {
            case Unprepare:
                function->Unprepare();
                break;
            case Rename:
                function->SetName(QStringLiteral("Z_PELK_SRVF_OTHER"));
                break;
            case Destroy:
                function.reset();
                break;
            case CloseConnection:
                server.Close();
                break;
            }
            EXPECT_TRUE(handler.Finished.load()) << "returned while the call still ran";
            releaser.join();
            EXPECT_TRUE(result.get());
            EXPECT_EQ(call->OutParameterByName(QStringLiteral("DONE"))->AsString().trimmed(), QStringLiteral("yes"));
            if (function) {
                EXPECT_FALSE(function->Prepared());
            }
        }
    }
}

TEST_F(ServerFunctionTest, AHandlerMayUnprepareItsOwnFunction)
{
    TTestServerConnection server(kProgramId);
    auto function = Function(QStringLiteral("Z_PELK_SRVF_SELF"), &server, [](TDruvServerFunctionZQ* self) {
        self->Unprepare();
        self->OutParameters()->ItemByName(QStringLiteral("DONE"))->SetAsString(QStringLiteral("yes"));
    });
    Declare(function->OutParameters(), QStringLiteral("DONE"), dtCharZQ, 6);
    server.Open();
    server.StartListening();
    auto client = Client();
    auto call = ClientFunction(QStringLiteral("Z_PELK_SRVF_SELF"), client.get());
    auto result = std::async(std::launch::async, [&] { return call->ExecFunction(true); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "deadlock";
    EXPECT_TRUE(result.get());
    EXPECT_EQ(call->OutParameterByName(QStringLiteral("DONE"))->AsString().trimmed(), QStringLiteral("yes"));
    EXPECT_FALSE(function->Prepared());
}

} // namespace
