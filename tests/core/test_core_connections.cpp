// The connection base and connected objects: event order on close and forced disconnect, the busy
// counter, the object list, error actions, parameters, attributes and data formats. Connections
// here are opened by a test class (no logon); closing a held handle goes to the stand-in library.
#include "CoreModelSupport.h"

#include <QStringList>

using namespace pelk::test::core;

namespace {

/// Writes every event it receives into one log.
class TRecorder final
{
public:
    // One ordered log shared by every subscribed handler; the tests compare it whole against an
    // expected list, so the order and the number of entries both matter.
    QStringList Log;

    void BeforeDisconnect(TObject*) { Log << QStringLiteral("before-disconnect"); }
    void AfterDisconnect(TObject*) { Log << QStringLiteral("after-disconnect"); }
    void EnterBusy(TObject*) { Log << QStringLiteral("enter-busy"); }
    void ExitBusy(TObject*) { Log << QStringLiteral("exit-busy"); }
    void Idle(TObject*) { Log << QStringLiteral("idle"); }
    // Prepare and unprepare entries carry the sender's name through Named, so events from several
    // objects can be told apart in one log.
    void BeforePrepare(TObject* sender) { Log << Named(sender, "before-prepare"); }
    void AfterPrepare(TObject* sender) { Log << Named(sender, "after-prepare"); }
    void BeforeUnprepare(TObject* sender) { Log << Named(sender, "before-unprepare"); }
    void AfterUnprepare(TObject* sender) { Log << Named(sender, "after-unprepare"); }
    // The action arrives by reference, so setting eaSilence here is what the next connection
    // handler and the object's own run get to see.
    void Silence(TObject*, const std::exception&, TDruvErrorActionZQ& action)
    {
        Log << QStringLiteral("silence");
        action = eaSilence;
    }
    void ReRaise(TObject*, const std::exception&, TDruvErrorActionZQ& action)
    {
        Log << QStringLiteral("reraise");
        action = eaReRaise;
    }
    // Leaves the action unchanged and logs sender name and message, e.g. "error F boom" for object
    // F and an exception reading "boom".
    void Watch(TObject* sender, const std::exception& error, TDruvErrorActionZQ&)
    {
        Log << Named(sender, "error") + u' ' + QString::fromUtf8(error.what());
    }

private:
    // The dynamic_cast yields null for a sender that is not a connected object, such as a
    // connection, and then only the bare word is returned; object F1 with "before-prepare" gives
    // "before-prepare F1".
    static QString Named(TObject* sender, const char* what)
    {
        auto* object = dynamic_cast<TDruvConnectedObjectZQ*>(sender);
        return QString::fromLatin1(what) + (object ? u' ' + object->Name() : QString());
    }
};

/// Opens without logon; closes what it holds through the RFC library like any connection.
class TTestConnection final : public TDruvCustomConnectionZQ
{
public:
    // The recorder is optional; without one, closing and forced disconnects leave no
    // "internal-..." entries in any log.
    explicit TTestConnection(TRecorder* recorder = nullptr) : FRecorder(recorder) {}

    // CheckInactive raises if the connection is already open. After Open the tests expect
    // DetectedBytesPerChar to read bcOne, and a close to set it back to bcAutoDetect.
    void Open() override
    {
        CheckInactive();
        SetActive(true);
        DoDetectActualDataFormat();
    }
    // Sets the handle before Open, so a later Close passes this handle to the RFC library; the
    // failed-close test uses a handle the library rejects with RFC_INVALID_HANDLE.
    void OpenWithHandle(RFC_CONNECTION_HANDLE handle)
    {
        SetHandle(handle);
        Open();
    }
    // A const method returning a writable pointer, which the mutable member allows; the format
    // tests change the connection's read table through it.
    [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override { return &FFormat; }

protected:
    // Only logs; the close test expects this entry after every prepared object was unprepared and
    // before after-disconnect.
    void InternalClose() override
    {
        if (FRecorder)
            FRecorder->Log << QStringLiteral("internal-close");
    }
    void InternalForceDisconnect() override
    {
        if (FRecorder)
            FRecorder->Log << QStringLiteral("internal-force-disconnect");
    }

private:
    TRecorder* FRecorder;
    // Built around this connection as its hierarchy provider; the member is mutable so the const
    // GetDataFormat can hand out a non-const pointer.
    mutable TDruvDataFormatZQ FFormat{DruvUncounted<IDruvHierarchyDataFormatProviderZQ>(this)};
};

/// Logs its prepare work and the connection it unprepares against; may fail to unprepare.
class TTestObject final : public TDruvConnectedObjectZQ
{
public:
    // SetName upper-cases, so "z_old" is stored and reported as "Z_OLD"; error messages use the
    // upper-cased form too.
    explicit TTestObject(const QString& name, TRecorder* recorder = nullptr) : FRecorder(recorder) { SetName(name); }

    // When set, InternalUnprepare logs and records the connection, then throws before the base
    // unprepare runs; the tests clear it again before the object goes out of scope.
    bool FailUnprepare = false;
    // Holds the Connection() seen at unprepare time, which shows whether a move unprepared while
    // the old connection was still set.
    TDruvCustomConnectionZQ* UnpreparedAgainst = nullptr;

protected:
    // Logs before the base call, so the entry sits between before-prepare and after-prepare in the
    // expected sequence.
    void InternalPrepare() override
    {
        Log(QStringLiteral("prepare ") + Name());
        TDruvConnectedObjectZQ::InternalPrepare();
    }
    // The connection is recorded before the possible throw, so it is set even when unpreparing
    // fails.
    void InternalUnprepare() override
    {
        Log(QStringLiteral("unprepare ") + Name());
        UnpreparedAgainst = Connection();
        if (FailUnprepare)
            throw EDruvExceptionZQ(QStringLiteral("cannot unprepare"));
        TDruvConnectedObjectZQ::InternalUnprepare();
    }

private:
    void Log(const QString& text)
    {
        if (FRecorder)
            FRecorder->Log << text;
    }
    TRecorder* FRecorder;
};

// All watched connections and objects of one test report into the single recorder, so their events
// interleave in one log in the order they fire.
class ConnectionTest : public ::testing::Test
{
protected:
    // Subscribes the four disconnect and busy events; the idle event is added separately where a
    // test needs it.
    void Watch(TDruvCustomConnectionZQ& c)
    {
        c.BeforeDisconnectEvent().Add(&recorder, &TRecorder::BeforeDisconnect);
        c.AfterDisconnectEvent().Add(&recorder, &TRecorder::AfterDisconnect);
        c.OnEnterBusyEvent().Add(&recorder, &TRecorder::EnterBusy);
        c.OnExitBusyEvent().Add(&recorder, &TRecorder::ExitBusy);
    }
    // Subscribes the object's prepare and unprepare brackets; InternalPrepare and
    // InternalUnprepare log on their own only when the object was built with the recorder.
    void Watch(TDruvConnectedObjectZQ& o)
    {
        o.BeforePrepareEvent().Add(&recorder, &TRecorder::BeforePrepare);
        o.AfterPrepareEvent().Add(&recorder, &TRecorder::AfterPrepare);
        o.BeforeUnprepareEvent().Add(&recorder, &TRecorder::BeforeUnprepare);
        o.AfterUnprepareEvent().Add(&recorder, &TRecorder::AfterUnprepare);
    }

    TRecorder recorder;
};

// Traced: exit at zero logs nothing, enter gives 1 and "enter-busy", enter gives 2, exit gives 1
// and still busy, exit gives 0 and "exit-busy", a final exit stays at zero. Only the 0 to 1 and 1
// to 0 steps fire.
TEST_F(ConnectionTest, BusyCounterFiresOnceEachWayAndNeverGoesNegative)
{
    TTestConnection connection;
    Watch(connection);
    connection.ExitBusyState();
    EXPECT_TRUE(recorder.Log.isEmpty());
    connection.EnterBusyState();
    connection.EnterBusyState();
    connection.ExitBusyState();
    EXPECT_TRUE(connection.Busy());
    connection.ExitBusyState();
    connection.ExitBusyState();
    EXPECT_FALSE(connection.Busy());
    EXPECT_EQ(recorder.Log, QStringList({"enter-busy", "exit-busy"}));
}

TEST_F(ConnectionTest, CloseOnAnInactiveConnectionRaisesAndFiresNothing)
{
    TTestConnection connection;
    Watch(connection);
    // The empty log afterwards shows the active check comes before the busy bracket and the
    // before-disconnect event.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection.Close(); }),
              u"To perform this operation the connection must be active.");
    EXPECT_TRUE(recorder.Log.isEmpty());
    connection.Open();
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { connection.CheckInactive(); }),
              u"To perform this operation the connection must be inactive.");
}

// Runs the same expectations for Close and ForceDisconnect; only the internal step differs. F3 is
// attached but never prepared, so it gets no unprepare events.
TEST_F(ConnectionTest, CloseAndForceDisconnectFireTheirEventsInOrder)
{
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced disconnect" : "close");
        recorder.Log.clear();
        TTestConnection connection(&recorder);
        Watch(connection);
        RFC_ATTRIBUTES attributes{};
        // Five characters without a terminator; the value-initialized struct supplies the zeros
        // after them.
        std::copy_n(u"host1", 5, attributes.partnerHost);
        connection.Attributes()->Initialize(attributes);
        connection.Open();
        EXPECT_EQ(connection.DetectedBytesPerChar(), bcOne);
        TTestObject first(QStringLiteral("F1"), &recorder);
        TTestObject second(QStringLiteral("F2"), &recorder);
        TTestObject idle(QStringLiteral("F3"), &recorder);
        for (TTestObject* object : {&first, &second, &idle}) {
            Watch(*object);
            object->SetConnection(&connection);
        }
        first.SetPrepared(true);
        second.SetPrepared(true);
        // Cleared so that only the events of the close itself are compared.
        recorder.Log.clear();

        if (force)
            connection.ForceDisconnect();
        else
            connection.Close();

        // The busy bracket is outermost, then before-disconnect, then each prepared object in list
        // order, then the internal step and after-disconnect.
        EXPECT_EQ(recorder.Log, QStringList({"enter-busy", "before-disconnect", "before-unprepare F1", "unprepare F1",
                                             "after-unprepare F1", "before-unprepare F2", "unprepare F2",
                                             "after-unprepare F2",
                                             force ? "internal-force-disconnect" : "internal-close",
                                             "after-disconnect", "exit-busy"}));
        EXPECT_FALSE(connection.Active());
        EXPECT_EQ(connection.Handle(), nullptr);
        // Detection results go back to auto-detect, while the attribute snapshot taken before
        // opening survives.
        EXPECT_EQ(connection.DetectedIntType(), itAutoDetect);
        EXPECT_EQ(connection.DetectedFloatType(), ftAutoDetect);
        EXPECT_EQ(connection.DetectedBytesPerChar(), bcAutoDetect);
        EXPECT_EQ(connection.Attributes()->PartnerHost(), u"host1");
        EXPECT_EQ(connection.ObjectCount(), 3); // objects stay attached, unprepared
    }
}

TEST_F(ConnectionTest, FailedCloseLeavesTheConnectionResetWithoutAfterDisconnect)
{
    // Env() is called before the test reaches the RFC library through a handle, as in the logon
    // test.
    Env();
    RfcConnectionHandleRecord stale{nullptr}; // no connection of the RFC library
    TTestConnection connection(&recorder);
    Watch(connection);
    connection.OpenWithHandle(&stale);
    try {
        // The library rejects the handle, so Close raises a native exception carrying
        // RFC_INVALID_HANDLE.
        connection.Close();
        // Reached only if Close returned normally.
        FAIL() << "no exception";
    } catch (const EDruvNativeExceptionZQ& error) {
        EXPECT_EQ(error.RFCCode(), RFC_INVALID_HANDLE);
    }
    // The failure comes from the internal close, so after-disconnect never fires, yet exit-busy
    // does and the connection is still left inactive with a null handle.
    EXPECT_EQ(recorder.Log, QStringList({"enter-busy", "before-disconnect", "internal-close", "exit-busy"}));
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.Handle(), nullptr);
    EXPECT_FALSE(connection.Busy());
}

/// Logs on to the stand-in's demo system with its parameter list.
class TLogonConnection final : public TDruvCustomConnectionZQ
{
public:
    // Filled by the test before Open and turned into the parameter array there.
    TDruvConnectionParamsZQ Params;

    // Attributes are read into the snapshot before SetActive. AsArray points into Params' strings,
    // so Params must stay unchanged until RfcOpenConnection returns.
    void Open() override
    {
        CheckInactive();
        const std::vector<RFC_CONNECTION_PARAMETER> parameters = Params.AsArray();
        SetHandle(GetEnvironment()->RfcOpenConnection(parameters));
        RFC_ATTRIBUTES attributes{};
        GetEnvironment()->RfcGetConnectionAttributes(Handle(), attributes);
        Attributes()->Initialize(attributes);
        SetActive(true);
        DoDetectActualDataFormat();
    }
};

TEST_F(ConnectionTest, ClosingALoggedOnConnectionKeepsItsAttributeSnapshot)
{
    Env();
    TLogonConnection connection;
    Watch(connection);
    // The stand-in's built-in demo system and its documented demo logon.
    for (const auto& [name, value] : {std::pair{"ASHOST", "pelkdemo"}, {"SYSNR", "00"}, {"CLIENT", "100"},
                                      {"USER", "demo"}, {"PASSWD", "demo"}, {"LANG", "EN"}})
        connection.Params.Add(QString::fromLatin1(name), QString::fromLatin1(value));
    connection.Open();
    ASSERT_NE(connection.Handle(), nullptr);
    const QString partnerHost = connection.Attributes()->PartnerHost();
    EXPECT_FALSE(partnerHost.isEmpty());
    // Partner type "3" parses as an integer, and with it IsOldSystem reports true.
    EXPECT_EQ(connection.Attributes()->PartnerType(), u"3");
    EXPECT_TRUE(connection.IsOldSystem());
    TTestObject function(QStringLiteral("RFC_PING"), &recorder);
    function.SetConnection(&connection);
    function.SetPrepared(true);
    recorder.Log.clear();
    connection.Close();
    // The connection has no recorder and the object is not watched, so only the object's own
    // unprepare entry shows between the connection's events, and no internal-close entry appears.
    EXPECT_EQ(recorder.Log, QStringList({"enter-busy", "before-disconnect", "unprepare RFC_PING", "after-disconnect",
                                         "exit-busy"}));
    EXPECT_EQ(connection.Handle(), nullptr);
    // The snapshot taken at logon outlives the handle.
    EXPECT_EQ(connection.Attributes()->PartnerHost(), partnerHost);
}

TEST_F(ConnectionTest, ForceDisconnectResetsEvenWhenAnObjectFails)
{
    TTestConnection connection(&recorder);
    connection.Open();
    TTestObject failing(QStringLiteral("F"), &recorder);
    failing.SetConnection(&connection);
    failing.SetPrepared(true);
    failing.FailUnprepare = true;
    // The unprepare error reaches the caller, but the connection is still left inactive and not
    // busy.
    EXPECT_THROW(connection.ForceDisconnect(), EDruvExceptionZQ);
    EXPECT_FALSE(connection.Active());
    EXPECT_FALSE(connection.Busy());
    failing.FailUnprepare = false;
}

// Lookup ignores case ("z_read" finds Z_READ); the templated form also filters by class;
// ConnectedObjectByName raises with the name as passed; an index past the end raises EListError.
TEST_F(ConnectionTest, ObjectsAreFoundByNameAndClass)
{
    TTestConnection connection;
    TTestObject function(QStringLiteral("Z_READ"));
    function.SetConnection(&connection);
    EXPECT_EQ(connection.FindConnectedObject(QStringLiteral("z_read")), &function);
    EXPECT_EQ(connection.FindConnectedObject<TTestObject>(QStringLiteral("Z_READ")), &function);
    // A class never attached to the connection, so a lookup filtered by it finds nothing under a
    // name that exists.
    struct TOther : TDruvConnectedObjectZQ
    {
    };
    EXPECT_EQ(connection.FindConnectedObject<TOther>(QStringLiteral("Z_READ")), nullptr);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)connection.ConnectedObjectByName<TOther>(QStringLiteral("z_read")); }),
              u"Server function 'z_read' was not found.");
    EXPECT_EQ(connection.GetObjects(0), &function);
    EXPECT_THROW((void)connection.GetObjects(1), zq::EListError);
}

TEST_F(ConnectionTest, ErrorActionsPassFromHandlerToHandlerThenToTheObject)
{
    TTestConnection connection;
    TTestObject function(QStringLiteral("F"));
    function.SetConnection(&connection);
    function.OnErrorEvent().Add(&recorder, &TRecorder::Watch);
    const zq::Exception error(QStringLiteral("boom"));

    // No connection handler: the object's own run.
    TDruvErrorActionZQ action = eaDefault;
    // With no connection handler and eaDefault, the object's own error event runs.
    function.DoError(error, action);
    EXPECT_EQ(recorder.Log, QStringList({"error F boom"}));

    // Connection handlers see each other's action; the object's run only while it is eaDefault.
    recorder.Log.clear();
    connection.OnErrorEvent().Add(&recorder, &TRecorder::Silence);
    connection.OnErrorEvent().Add(&recorder, &TRecorder::ReRaise);
    action = eaDefault;
    // Silence runs first and ReRaise second, so the final action is eaReRaise; the object's
    // handler does not run, since the action is no longer eaDefault.
    function.DoError(error, action);
    EXPECT_EQ(action, eaReRaise);
    EXPECT_EQ(recorder.Log, QStringList({"silence", "reraise"}));

    recorder.Log.clear();
    // Removal takes the same object and method pair that was added.
    connection.OnErrorEvent().Remove(&recorder, &TRecorder::ReRaise);
    action = eaDefault;
    function.DoError(error, action);
    EXPECT_EQ(action, eaSilence);
    EXPECT_EQ(recorder.Log, QStringList({"silence"}));
}

TEST(ConnectionParamsTest, ArrayPointsIntoTheList)
{
    TDruvConnectionParamsZQ params;
    EXPECT_TRUE(params.IsEmpty());
    EXPECT_TRUE(params.AsArray().empty());
    params.Add(QStringLiteral("ASHOST"), QStringLiteral("host1"));
    // An empty value becomes a null pointer in the array.
    params.Add(QStringLiteral("PASSWD"), QString());
    // A repeated name is kept as its own entry in insertion order; nothing is merged.
    params.Add(QStringLiteral("ASHOST"), QStringLiteral("host2"));
    const std::vector<RFC_CONNECTION_PARAMETER> array = params.AsArray();
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(QString::fromUtf16(array[0].name), u"ASHOST");
    EXPECT_EQ(QString::fromUtf16(array[2].value), u"host2");
    EXPECT_EQ(array[1].value, nullptr);
    // Equal addresses show the array points into the list's strings, so it is valid only while
    // params lives and stays unchanged.
    EXPECT_EQ(static_cast<const void*>(array[0].name), static_cast<const void*>(params.Params(0).Name.constData())); // no copies
}

TEST(ConnectionAttributesTest, PartnerAgeAndTexts)
{
    const struct
    {
        const char16_t* type;
        const char16_t* release;
        bool older46D;
    } cases[] = {
        {u"3", u"46C", true},  {u"3", u"46d", false}, {u"3", u"620", false}, {u"2", u"31I", true},
        {u"3", u"700", false}, {u"E", u"45B", false}, {u"3", u"7", false},   {u"3", u"4", false},
    };
    // Per the table, only type "3" with release 46C and type "2" with 31I count as older;
    // lower-case "46d", the releases "620" and "700", type "E" and the short releases "7" and "4"
    // do not.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.release).toStdString());
        RFC_ATTRIBUTES attributes{};
        // One character copied; the rest of the value-initialized struct stays zero.
        std::copy_n(c.type, 1, attributes.partnerType);
        // The release is copied without its terminator, relying on the zeroed struct.
        std::copy(c.release, c.release + std::char_traits<char16_t>::length(c.release), attributes.partnerRel);
        TDruvConnectionAttributesZQ snapshot;
        snapshot.Initialize(attributes);
        EXPECT_EQ(snapshot.IsPartnerOlder46D(), c.older46D);
        EXPECT_EQ(snapshot.PartnerRel(), QString::fromUtf16(c.release));
    }
    RFC_ATTRIBUTES full{};
    std::fill(std::begin(full.sysId), std::end(full.sysId), u'S'); // no terminator: at most 9
    std::copy_n(u"4103", 4, full.codepage);
    TDruvConnectionAttributesZQ snapshot;
    snapshot.Initialize(full);
    // Nine characters come back, so the field is read no further than its size.
    EXPECT_EQ(snapshot.SystemID(), u"SSSSSSSSS");
    // The single codepage value feeds both the PCS codepage and the own codepage.
    EXPECT_EQ(snapshot.OwnCodepagePCS(), u"4103");
    EXPECT_EQ(snapshot.OwnCodePage(), u"4103");
}

TEST(ConnectionAttributesTest, OldSystemsByPartnerType)
{
    TTestConnection connection;
    RFC_ATTRIBUTES attributes{};
    attributes.partnerType[0] = u'3';
    connection.Attributes()->Initialize(attributes);
    // IsOldSystem parses the partner type as an integer; "3" succeeds.
    EXPECT_TRUE(connection.IsOldSystem());
    attributes.partnerType[0] = u'E';
    connection.Attributes()->Initialize(attributes);
    // 'E' cannot be parsed as an integer, so IsOldSystem raises EConvertError instead of
    // returning.
    EXPECT_EQ(MessageOf<zq::EConvertError>([&] { (void)connection.IsOldSystem(); }), u"'E' is not a valid integer value");
}

// ---- Connected objects ---------------------------------------------------------------------------

TEST_F(ConnectionTest, NamesAreUpperCaseAndARenameUnpreparesFirst)
{
    TTestConnection connection;
    connection.Open();
    TTestObject function(QStringLiteral("z_old"), &recorder);
    Watch(function);
    EXPECT_EQ(function.Name(), u"Z_OLD");
    function.SetConnection(&connection);
    function.SetPrepared(true);
    // The same name in another case is no rename, so the object stays prepared.
    function.SetName(QStringLiteral("Z_Old"));
    EXPECT_TRUE(function.Prepared());
    recorder.Log.clear();
    // A real rename unprepares first, under the old name, which is why the log shows Z_OLD.
    function.SetName(QStringLiteral("z_new"));
    EXPECT_EQ(recorder.Log, QStringList({"before-unprepare Z_OLD", "unprepare Z_OLD", "after-unprepare Z_OLD"}));
    EXPECT_EQ(function.Name(), u"Z_NEW");
    EXPECT_FALSE(function.Prepared());
}

TEST_F(ConnectionTest, PrepareChecksAndEvents)
{
    TTestObject function(QStringLiteral("f"), &recorder);
    Watch(function);
    // Without a connection, setting prepared raises naming the upper-cased object.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { function.SetPrepared(true); }),
              u"Connection for RFC object 'F' is undefined.");
    TTestConnection connection;
    function.SetConnection(&connection);
    // An inactive connection fails the active check before any prepare event fires.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { function.Prepare(); }),
              u"To perform this operation the connection must be active.");
    connection.Open();
    function.Prepare();
    EXPECT_EQ(recorder.Log, QStringList({"before-prepare F", "prepare F", "after-prepare F"}));
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { function.Prepare(); }), u"RFC object 'F' must be unprepared.");
    // SetPrepared compares with the current state first, so asking for the state already held does
    // nothing.
    function.SetPrepared(true); // compares first: no error
    function.Unprepare();
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { function.Unprepare(); }), u"RFC object 'F' must be prepared.");
    // Unpreparing needs no active connection.
    function.Prepare();
    // Forced disconnect unprepares the object along with the connection.
    connection.ForceDisconnect();
    EXPECT_FALSE(function.Prepared());
}

TEST_F(ConnectionTest, MovingToAnotherConnectionUnpreparesAgainstTheOldOne)
{
    TTestConnection oldConnection;
    TTestConnection newConnection;
    oldConnection.Open();
    TTestObject function(QStringLiteral("F"));
    function.SetConnection(&oldConnection);
    function.SetPrepared(true);
    // Moving unprepares while the old connection is still set, leaves the old list and joins the
    // new one.
    function.SetConnection(&newConnection);
    EXPECT_EQ(function.UnpreparedAgainst, &oldConnection);
    EXPECT_FALSE(function.Prepared());
    EXPECT_EQ(oldConnection.ObjectCount(), 0);
    EXPECT_EQ(newConnection.GetObjects(0), &function);

    // The move completes even when unpreparing fails; the error passes afterwards.
    newConnection.Open();
    function.SetPrepared(true);
    function.FailUnprepare = true;
    // With a failing unprepare the move still completes, then the error reaches the caller.
    EXPECT_THROW(function.SetConnection(&oldConnection), EDruvExceptionZQ);
    EXPECT_EQ(function.Connection(), &oldConnection);
    EXPECT_EQ(newConnection.ObjectCount(), 0);
    EXPECT_EQ(oldConnection.ObjectCount(), 1);
    function.FailUnprepare = false;
}

TEST_F(ConnectionTest, DestroyingDetachesAndDisposes)
{
    // Declared outside the block so it outlives the object it came from.
    TDruvDataFormatProviderRefZQ provider;
    auto connection = std::make_unique<TTestConnection>();
    TTestObject survivor(QStringLiteral("S"));
    {
        TTestObject function(QStringLiteral("F"));
        function.SetConnection(connection.get());
        survivor.SetConnection(connection.get());
        provider = function.GetDataFormatProvider();
        // Both pointers lead to the object's and the connection's formats while the object lives.
        EXPECT_EQ(provider->GetDataFormat(), function.GetDataFormat());
        EXPECT_EQ(provider->GetParentDataFormat(), connection->GetDataFormat());
        EXPECT_EQ(connection->ObjectCount(), 2);
    }
    // The object's destructor took it off the connection's list.
    EXPECT_EQ(connection->ObjectCount(), 1);
    // The provider survives the object but then answers null for all three formats.
    EXPECT_EQ(provider->GetDataFormat(), nullptr);
    EXPECT_EQ(provider->GetParentDataFormat(), nullptr);
    EXPECT_EQ(provider->GetConnectionDataFormat(), nullptr);
    connection.reset();
    // Destroying the connection clears the connection of an object still attached to it.
    EXPECT_EQ(survivor.Connection(), nullptr);
}

TEST_F(ConnectionTest, ObjectFormatsInheritFromTheConnectionAndItsDetection)
{
    TTestConnection connection;
    TTestObject function(QStringLiteral("F"));
    function.SetConnection(&connection);
    TDruvDataFormatZQ* format = function.GetDataFormat();
    // Set on the connection and seen through the object's format, which inherits it.
    connection.GetDataFormat()->SetReadTable(rtBinary);
    EXPECT_EQ(format->ReadTable(), rtBinary);
    // Before any detection, ActualBytesPerChar reads bcTwo.
    EXPECT_EQ(format->ActualBytesPerChar(), bcTwo); // nothing detected yet
    connection.Open();
    EXPECT_EQ(format->ActualBytesPerChar(), bcOne);
    // An explicit setting on the object wins over the detected value.
    format->SetBytesPerChar(bcFour);
    EXPECT_EQ(format->ActualBytesPerChar(), bcFour);
    TDruvDataFormatZQ source;
    source.SetIntType(itBigEndian);
    // The object's format pointer stays the same; only the settings are taken over.
    function.SetDataFormat(&source); // copied into the object's own format
    EXPECT_EQ(function.GetDataFormat(), format);
    EXPECT_EQ(format->ActualIntType(), itBigEndian);
}

/// Frees or moves the last object of a connection from inside another object's event.
struct TListChanger
{
    enum TAction { Free, Move };
    TAction Action = Free;
    // Points at the test's own unique_ptr, so Free destroys the object through reset and the test
    // then sees it null.
    std::unique_ptr<TTestObject>* Last = nullptr;
    TDruvCustomConnectionZQ* MoveTo = nullptr;
    // When set, the moved object is prepared on its new connection, so a walk that wrongly touched
    // it would unprepare it.
    bool PrepareMoved = false;

    // Runs from the first object's event, while the walk is at the first of three objects, and
    // changes the third.
    void Change(TObject*)
    {
        if (Action == Free) {
            Last->reset();
            return;
        }
        (*Last)->SetConnection(MoveTo);
        if (PrepareMoved)
            (*Last)->SetPrepared(true);
    }
};

// Close and the prepare and unprepare loops walked the live object list: an event handler that
// freed the last object left its stale address behind the list's new end, and the loop used it.
TEST_F(ConnectionTest, ObjectsLeavingTheListDuringAWalkAreSkipped)
{
    enum TWalk { Close, Force, Prepare };
    struct TCase
    {
        const char* name;
        TWalk walk;
        TListChanger::TAction action;
    };
    const TCase cases[] = {
        {"close, the last object is freed", Close, TListChanger::Free},
        {"close, the last object moves to another connection", Close, TListChanger::Move},
        {"forced disconnect, the last object moves", Force, TListChanger::Move},
        {"prepare, the last object is freed", Prepare, TListChanger::Free},
        {"prepare, the last object moves", Prepare, TListChanger::Move},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTestConnection connection;
        connection.Open();
        TTestConnection other;
        other.Open();
        TTestObject first(QStringLiteral("F1"));
        TTestObject second(QStringLiteral("F2"));
        auto last = std::make_unique<TTestObject>(QStringLiteral("F3"));
        for (TTestObject* object : {&first, &second, last.get()})
            object->SetConnection(&connection);
        // The close and forced-disconnect cases prepare the moved object on other; in the prepare
        // case it stays unprepared there, so a stray prepare would show.
        TListChanger changer{c.action, &last, &other, c.walk != Prepare};
        if (c.walk == Prepare) {
            // Fires as PrepareObjects reaches the first object, before the list's end is reached.
            first.BeforePrepareEvent().Add(&changer, &TListChanger::Change);
            connection.PrepareObjects();
        } else {
            for (TTestObject* object : {&first, &second, last.get()})
                object->SetPrepared(true);
            // Fires as the close walk reaches the first prepared object.
            first.BeforeUnprepareEvent().Add(&changer, &TListChanger::Change);
            if (c.walk == Close)
                connection.Close();
            else
                connection.ForceDisconnect();
            EXPECT_FALSE(connection.Active());
        }
        // After a prepare walk the second object is prepared, after a close walk it is not; either
        // way the walk went past the change.
        EXPECT_EQ(second.Prepared(), c.walk == Prepare) << "the walk goes on after the change";
        // Freed or moved, the third object is gone, so two remain.
        EXPECT_EQ(connection.ObjectCount(), 2);
        if (c.action == TListChanger::Move) {
            EXPECT_EQ(last->Connection(), &other);
            EXPECT_EQ(last->Prepared(), c.walk != Prepare) << "the walk must not touch an object that left";
            last.reset();
        }
        first.SetConnection(nullptr);
        second.SetConnection(nullptr);
    }
}

/// Raises from the handlers it is registered for.
struct TRaiser
{
    QString Text;
    // Throws whatever the sender, so one raiser can sit on any plain event.
    void Raise(TObject*) { throw EDruvExceptionZQ(Text); }
};

// The busy state was left in a destructor: an exit-busy handler that raised terminated the
// process, and an enter-busy handler that raised left the connection busy for ever.
TEST_F(ConnectionTest, BusyBracketsEndAndPassAHandlersError)
{
    TRaiser exitRaiser{QStringLiteral("exit handler failed")};
    TRaiser enterRaiser{QStringLiteral("enter handler failed")};
    TRaiser beforeRaiser{QStringLiteral("before-disconnect failed")};
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced disconnect" : "close");
        TTestConnection connection;
        connection.Open();
        connection.OnExitBusyEvent().Add(&exitRaiser, &TRaiser::Raise);
        // The exit handler's error reaches the caller only after the close finished: inactive and
        // not busy.
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { force ? connection.ForceDisconnect() : connection.Close(); }),
                  u"exit handler failed");
        EXPECT_FALSE(connection.Active());
        EXPECT_FALSE(connection.Busy());

        // The first error on its way wins; the exit handler's is only traced.
        connection.Open();
        connection.BeforeDisconnectEvent().Add(&beforeRaiser, &TRaiser::Raise);
        // The before-disconnect error is the one the caller sees, even with the exit raiser still
        // attached.
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { force ? connection.ForceDisconnect() : connection.Close(); }),
                  u"before-disconnect failed");
        EXPECT_FALSE(connection.Busy());
        connection.BeforeDisconnectEvent().Remove(&beforeRaiser, &TRaiser::Raise);
        connection.OnExitBusyEvent().Remove(&exitRaiser, &TRaiser::Raise);

        // Whether a failed before-disconnect left the connection open is not asserted, so it is
        // reopened only if needed; Open would raise on an active connection.
        if (!connection.Active())
            connection.Open();
        connection.OnEnterBusyEvent().Add(&enterRaiser, &TRaiser::Raise);
        // The enter handler raises before anything of the close runs, and the busy count is not
        // left raised.
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { force ? connection.ForceDisconnect() : connection.Close(); }),
                  u"enter handler failed");
        EXPECT_FALSE(connection.Busy());
        EXPECT_TRUE(connection.Active()) << "nothing of the close ran";
    }

    // A connected object whose connection refuses to become busy is not busy either.
    TTestConnection connection;
    connection.OnEnterBusyEvent().Add(&enterRaiser, &TRaiser::Raise);
    TTestObject function(QStringLiteral("F"));
    function.SetConnection(&connection);
    // The object enters busy through its connection; when that refuses, neither ends up busy.
    EXPECT_THROW(function.EnterBusyState(), EDruvExceptionZQ);
    EXPECT_FALSE(function.Busy());
    EXPECT_FALSE(connection.Busy());
    connection.OnEnterBusyEvent().Remove(&enterRaiser, &TRaiser::Raise);
    connection.OnExitBusyEvent().Add(&exitRaiser, &TRaiser::Raise);
    function.EnterBusyState();
    // The exit handler's error passes, yet both object and connection have left the busy state.
    EXPECT_THROW(function.ExitBusyState(), EDruvExceptionZQ);
    EXPECT_FALSE(function.Busy());
    EXPECT_FALSE(connection.Busy());
}

TEST_F(ConnectionTest, BusyAndIdleGoThroughTheConnection)
{
    TTestConnection connection;
    Watch(connection);
    connection.OnIdleEvent().Add(&recorder, &TRecorder::Idle);
    TTestObject function(QStringLiteral("F"));
    // An object without a connection cannot enter the busy state and raises.
    EXPECT_THROW(function.EnterBusyState(), EDruvExceptionZQ);
    function.SetConnection(&connection);
    function.EnterBusyState();
    EXPECT_TRUE(function.Busy());
    EXPECT_TRUE(connection.Busy());
    // The idle call reaches the connection's idle event, logged between enter-busy and exit-busy.
    function.DoIdle();
    function.ExitBusyState();
    EXPECT_FALSE(function.Busy());
    EXPECT_EQ(recorder.Log, QStringList({"enter-busy", "idle", "exit-busy"}));
}

} // namespace
