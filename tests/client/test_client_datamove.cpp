// The table-reading transfer against the stand-in's demo tables.
#include "ClientConnectionSupport.h"

#include "zqDruvClientDataMove.h"
#include "zqDruvCoreUtils.h"

using namespace pelk::test::client;
using namespace Qt::StringLiterals;

namespace {

class DataMoveTest : public ConnectedClientTest
{
protected:
    void SetUp() override
    {
        ConnectedClientTest::SetUp();
        move = std::make_unique<TDruvClientDataMoveZQ>();
        move->SetConnection(connection.get());
        move->SetName(QStringLiteral("zpelk_delivery"));
    }
    void TearDown() override
    {
        move.reset();
        ConnectedClientTest::TearDown();
    }

    [[nodiscard]] unsigned long long ReadTableRuns() const { return control.Runs(u"RFC_READ_TABLE"); }
    [[nodiscard]] TDruvFieldZQ* Field(const char* name) const
    {
        return move->Table()->GetFields()->ItemByName(QString::fromLatin1(name));
    }
    [[nodiscard]] QStringList Column(const char* name) const
    {
        QStringList values;
        IDruvTableZQ* table = move->Table();
        for (table->First(); !table->GetEof(); table->Next())
            values << Field(name)->AsString().trimmed();
        return values;
    }

    std::unique_ptr<TDruvClientDataMoveZQ> move;
};

/// "NAME offset size" of each description.
QStringList Layout(const TDruvFieldDescriptionListZQ& descriptions)
{
    QStringList layout;
    for (const TDruvFieldDescriptionZQ& description : descriptions)
        layout << QStringLiteral("%1 %2 %3").arg(description.Name).arg(description.Offset).arg(description.Size);
    return layout;
}

/// Counts the calls of a notify event.
struct TChangeCounter : TObject
{
    int Count = 0;
    void Handle(TObject*) { ++Count; }
};

struct TErrorRecorder : TObject
{
    QStringList Messages;
    TDruvErrorActionZQ Action = eaDefault;
    void Handle(TObject*, const std::exception& error, TDruvErrorActionZQ& action)
    {
        Messages << QString::fromUtf8(error.what());
        action = Action;
    }
};

} // namespace

TEST_F(DataMoveTest, DescribesTheFieldsAndReadsTypedRows)
{
    EXPECT_EQ(move->Name(), u"ZPELK_DELIVERY");
    TChangeCounter before;
    TChangeCounter after;
    move->BeforeCallEvent().Add(&before, &TChangeCounter::Handle);
    move->AfterCallEvent().Add(&after, &TChangeCounter::Handle);
    move->Open();
    EXPECT_EQ(before.Count, 2); // the read function's calls are the transfer's
    EXPECT_EQ(after.Count, 2);
    EXPECT_FALSE(move->Busy());
    EXPECT_TRUE(move->Active());
    EXPECT_TRUE(move->Prepared());
    EXPECT_EQ(move->DefinitionState(), dsCheckedDynamicZQ);
    EXPECT_EQ(ReadTableRuns(), 2u); // the describe call and the data call

    // An empty Select describes every field in table order; offsets and sizes are bytes of
    // UTF-16 text (the column lengths the module reports: N 10, C 20, D 8, T 6, P 13, I 10, X 16,
    // F 16).
    EXPECT_EQ(Layout(move->FieldDescriptions()),
              (QStringList{u"DELIV 0 20"_s, u"CARRIER 20 40"_s, u"SHIPDATE 60 16"_s, u"SHIPTIME 76 12"_s,
                           u"WEIGHT 88 26"_s, u"PARCELS 114 20"_s, u"LABEL 134 32"_s, u"DISTANCE 166 32"_s}));
    const std::vector<TDruvDataTypeZQ> types{dtNumZQ, dtCharZQ, dtDateZQ, dtTimeZQ,
                                             dtBCDZQ, dtIntZQ,  dtByteZQ, dtFloatZQ};
    TDruvFieldCollectionZQ* fields = move->Table()->GetFields();
    ASSERT_EQ(fields->Count(), int(types.size()));
    for (int i = 0; i < fields->Count(); ++i)
        EXPECT_EQ(fields->GetItems(i)->GetDataType(), types[std::size_t(i)]) << i;
    // The packed field's length and decimals come from the dictionary, not from LENGTH.
    EXPECT_EQ(Field("WEIGHT")->GetDataSize(), 7u);
    EXPECT_EQ(Field("WEIGHT")->Decimals(), 3);
    EXPECT_EQ(Field("CARRIER")->GetCharacterSize(), 20u);
    EXPECT_EQ(Field("PARCELS")->GetDataSize(), 4u);
    EXPECT_EQ(Field("LABEL")->GetDataSize(), 16u) << "a RAW field keeps its length in bytes";

    IDruvTableZQ* table = move->Table();
    EXPECT_EQ(table->GetRecordCount(), 5);
    EXPECT_EQ(table->GetStructName(), u"ZPELK_DELIVERY");
    EXPECT_EQ(table->GetTableFormat(), rtText);
    table->First();
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000001u);
    EXPECT_EQ(Field("CARRIER")->AsString().trimmed(), u"Nordlicht Cargo");
    EXPECT_EQ(Field("SHIPDATE")->AsDate(), TDruvDateTimeUtilsZQ::ParseDate(QStringLiteral("20240305")));
    EXPECT_EQ(Field("SHIPTIME")->AsTime(), TDruvDateTimeUtilsZQ::ParseTime(QStringLiteral("081500")));
    EXPECT_EQ(Field("WEIGHT")->AsString(), u"1250.750");
    EXPECT_EQ(Field("PARCELS")->AsInteger(), 12);
    EXPECT_DOUBLE_EQ(Field("DISTANCE")->AsDouble(), 412.5);

    // Values follow the cursor; a packed text of full length keeps every digit.
    EXPECT_EQ(Column("WEIGHT"), (QStringList{u"1250.750"_s, u"-3.125"_s, u"999999999.999"_s, u"0.000"_s, u"0"_s}));
    EXPECT_EQ(Column("PARCELS"), (QStringList{u"12"_s, u"1"_s, u"2147483647"_s, u"-7"_s, u"0"_s}));
    EXPECT_EQ(Column("DISTANCE").mid(3, 1), QStringList{u"-1.5"_s});
    // A RAW field arrives as hex text, one digit per byte of the field: the 16-byte labels read as
    // their first 8 bytes, a blank field as no bytes.
    std::vector<std::string> labels;
    for (table->First(); !table->GetEof(); table->Next())
        labels.push_back(Field("LABEL")->AsBytes().toHex().toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"0a1b2c3d4e5f6071", "ffeeddccbbaa9988", "0000000000000000",
                                                "c0ffee0000000000", ""}));
    table->Last();
    // Blank fields read as their type's initial value.
    EXPECT_EQ(Field("SHIPDATE")->AsDate(), TDruvDateTimeUtilsZQ::Unassigned());
    EXPECT_EQ(Field("CARRIER")->AsString().trimmed(), QString());
    EXPECT_EQ(Field("PARCELS")->AsInteger(), 0);

    move->Close();
    EXPECT_FALSE(move->Active());
    EXPECT_FALSE(table->GetActive());
    EXPECT_TRUE(move->Prepared());
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { move->Close(); }), u"RFC object 'ZPELK_DELIVERY' must be active.");
}

TEST_F(DataMoveTest, ASelectChangeDescribesAgainWhileAWhereChangeOnlyReadsAgain)
{
    TChangeCounter changes;
    move->ChangedEvent().Add(&changes, &TChangeCounter::Handle);
    move->Open();
    move->Close();
    ASSERT_EQ(ReadTableRuns(), 2u);

    move->Where()->Add(QStringLiteral("CARRIER = 'Nordlicht Cargo'"));
    EXPECT_EQ(changes.Count, 1);
    EXPECT_TRUE(move->Prepared());
    move->Open();
    EXPECT_EQ(ReadTableRuns(), 3u); // no describe call
    EXPECT_EQ(Column("DELIV"), (QStringList{u"80000001"_s, u"80000004"_s}));
    move->Close();

    move->Where()->SetText(QStringLiteral("PARCELS > 1 AND\nPARCELS < 100"));
    move->Open();
    EXPECT_EQ(ReadTableRuns(), 4u);
    EXPECT_EQ(Column("PARCELS"), QStringList{u"12"_s});

    // A change of Select unprepares (closing the open transfer); the next Open describes again.
    move->Select()->Assign({QStringLiteral("PARCELS"), QStringLiteral("CARRIER")});
    EXPECT_FALSE(move->Prepared());
    EXPECT_FALSE(move->Active());
    EXPECT_EQ(changes.Count, 3);
    move->Open();
    EXPECT_EQ(ReadTableRuns(), 6u);
    EXPECT_EQ(Layout(move->FieldDescriptions()), (QStringList{u"PARCELS 0 20"_s, u"CARRIER 20 40"_s}));
    EXPECT_EQ(Column("CARRIER"), QStringList{u"Nordlicht Cargo"_s});

    // The name is a change too; setting the same name again is none.
    move->SetName(QStringLiteral("ZPELK_DELIVERY"));
    EXPECT_EQ(changes.Count, 3);
    move->SetName(QStringLiteral("ZPELK_COUNTRY"));
    EXPECT_EQ(changes.Count, 4);
    EXPECT_FALSE(move->Prepared());
}

TEST_F(DataMoveTest, RowCountAndRowSkipsReachTheModuleUnchanged)
{
    struct TCase
    {
        int Count;
        int Skips;
        QStringList Expected;
    };
    const std::vector<TCase> cases{
        {0, 0, {u"80000001"_s, u"80000002"_s, u"80000003"_s, u"80000004"_s, u"80000005"_s}},
        {2, 0, {u"80000001"_s, u"80000002"_s}},
        {2, 1, {u"80000002"_s, u"80000003"_s}},
        {0, 3, {u"80000004"_s, u"80000005"_s}},
        {1, 5, {}},
    };
    TChangeCounter changes;
    move->ChangedEvent().Add(&changes, &TChangeCounter::Handle);
    int expectedChanges = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Count * 100 + c.Skips);
        expectedChanges += int(c.Count != move->RowCount()) + int(c.Skips != move->RowSkips());
        move->SetRowCount(c.Count);
        move->SetRowSkips(c.Skips);
        EXPECT_EQ(changes.Count, expectedChanges);
        move->Open();
        EXPECT_EQ(move->ReadFunction()->InParameterByName(QStringLiteral("ROWCOUNT"))->AsInteger(), c.Count);
        EXPECT_EQ(move->ReadFunction()->InParameterByName(QStringLiteral("ROWSKIPS"))->AsInteger(), c.Skips);
        EXPECT_EQ(Column("DELIV"), c.Expected);
        move->Close();
    }
    EXPECT_EQ(ReadTableRuns(), 1u + cases.size()); // one describe call for all
}

TEST_F(DataMoveTest, TheBinaryFormatKeepsCharacterOffsetsForEveryField)
{
    connection->GetDataFormat()->SetReadTable(rtBinary);
    move->Open();
    EXPECT_EQ(move->Table()->GetTableFormat(), rtBinary);
    // NUMC, CHAR, DATE, TIME and RAW take their adjusted lengths; offsets stay twice the
    // characters, also after the packed, integer and RAW fields.
    EXPECT_EQ(Layout(move->FieldDescriptions()),
              (QStringList{u"DELIV 0 20"_s, u"CARRIER 20 40"_s, u"SHIPDATE 60 16"_s, u"SHIPTIME 76 12"_s,
                           u"WEIGHT 88 26"_s, u"PARCELS 114 20"_s, u"LABEL 134 16"_s, u"DISTANCE 166 32"_s}));
    move->Table()->First();
    EXPECT_EQ(Field("CARRIER")->AsString().trimmed(), u"Nordlicht Cargo");
    EXPECT_EQ(Field("PARCELS")->AsInteger(), 12);
    EXPECT_DOUBLE_EQ(Field("DISTANCE")->AsDouble(), 412.5);
}

TEST_F(DataMoveTest, FailuresOfTheModuleLeaveTheTransferUnprepared)
{
    // A row wider than the 512 characters of a DATA line fails the describe call already.
    move->SetName(QStringLiteral("ZPELK_NOTE"));
    const TNativeError wide = NativeErrorOf([&] { move->Open(); });
    EXPECT_EQ(wide.Code, RFC_ABAP_EXCEPTION);
    EXPECT_TRUE(wide.Message.contains(u"DATA_BUFFER_EXCEEDED")) << wide.Message.toStdString();
    EXPECT_FALSE(move->Prepared());
    EXPECT_FALSE(move->Active());
    EXPECT_FALSE(move->ReadFunction()->Prepared());
    for (TDruvTableZQ* table : *move->ReadFunction()->Tables())
        EXPECT_FALSE(table->GetActive()) << table->Name().toStdString();

    // Reading the narrow field alone fits.
    move->Select()->Add(QStringLiteral("ID"));
    move->Open();
    EXPECT_EQ(Column("ID"), (QStringList{u"1"_s, u"2"_s}));
    move->Close();

    // The transfer's own error event sees the module's error after the connection's handlers;
    // silencing it ends the open silently, still unprepared.
    TErrorRecorder recorder;
    move->OnErrorEvent().Add(&recorder, &TErrorRecorder::Handle);
    move->Select()->Assign({QStringLiteral("NOPE")});
    EXPECT_EQ(NativeErrorOf([&] { move->Open(); }).Code, RFC_ABAP_EXCEPTION);
    ASSERT_EQ(recorder.Messages.size(), 1);
    EXPECT_TRUE(recorder.Messages[0].contains(u"FIELD_NOT_VALID"));
    recorder.Action = eaSilence;
    EXPECT_THROW(move->Open(), zq::EAbort);
    EXPECT_FALSE(move->Prepared());

    // An error of the data call leaves the transfer active until it is closed.
    move->Select()->Clear();
    move->SetName(QStringLiteral("ZPELK_DELIVERY"));
    recorder.Action = eaDefault;
    move->Where()->Add(QStringLiteral("NOPE = 1"));
    EXPECT_EQ(NativeErrorOf([&] { move->Open(); }).Code, RFC_ABAP_EXCEPTION);
    EXPECT_TRUE(move->Active());
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { move->Open(); }), u"RFC object 'ZPELK_DELIVERY' must be inactive.");
    move->Close();
    EXPECT_FALSE(move->Active());
}

// The transfer's busy state was entered from the read function's before-call event and left
// from its after-call event: a later before-call handler that raised left the transfer and the
// connection busy for good.
TEST_F(DataMoveTest, ARaisingBeforeCallHandlerOfTheReadFunctionLeavesNothingBusy)
{
    struct TRaiser : TObject
    {
        void Raise(TObject*) { throw EDruvExceptionZQ(QStringLiteral("handler failed")); }
    } raiser;
    TChangeCounter enterBusy;
    TChangeCounter exitBusy;
    TChangeCounter beforeCall;
    TChangeCounter afterCall;
    connection->OnEnterBusyEvent().Add(&enterBusy, &TChangeCounter::Handle);
    connection->OnExitBusyEvent().Add(&exitBusy, &TChangeCounter::Handle);
    move->BeforeCallEvent().Add(&beforeCall, &TChangeCounter::Handle);
    move->AfterCallEvent().Add(&afterCall, &TChangeCounter::Handle);

    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "the data call" : "the describe call");
        if (prepared)
            move->Prepare();
        const auto runs = ReadTableRuns();
        move->ReadFunction()->BeforeCallEvent().Add(&raiser, &TRaiser::Raise);
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { move->Open(); }), u"handler failed");
        move->ReadFunction()->BeforeCallEvent().Remove(&raiser, &TRaiser::Raise);
        EXPECT_EQ(ReadTableRuns(), runs);
        EXPECT_FALSE(move->Busy());
        EXPECT_FALSE(move->ReadFunction()->Busy());
        EXPECT_FALSE(connection->Busy());
        EXPECT_EQ(enterBusy.Count, exitBusy.Count);
        EXPECT_EQ(beforeCall.Count, afterCall.Count);
        if (move->Active())
            move->Close();
    }

    // Without the raising handler the transfer reads, inside one busy period per call.
    const int periods = enterBusy.Count;
    move->Open();
    EXPECT_EQ(Column("DELIV").size(), 5);
    EXPECT_EQ(enterBusy.Count - periods, 1);
    EXPECT_EQ(exitBusy.Count, enterBusy.Count);
    EXPECT_EQ(beforeCall.Count, afterCall.Count);
    EXPECT_FALSE(connection->Busy());
    connection->OnEnterBusyEvent().Remove(&enterBusy, &TChangeCounter::Handle);
    connection->OnExitBusyEvent().Remove(&exitBusy, &TChangeCounter::Handle);
}

TEST_F(DataMoveTest, AWhereLineLongerThanAnOptionsRowIsRefused)
{
    move->Where()->Add(QStringLiteral("CARRIER = '%1'").arg(QString(70, u'x')));
    const QString message = MessageOf<EDruvExceptionZQ>([&] { move->Open(); });
    EXPECT_TRUE(message.contains(u"longer than 72 characters")) << message.toStdString();
    EXPECT_FALSE(move->Active());
    EXPECT_EQ(ReadTableRuns(), 0u);

    // 72 characters fit exactly.
    move->Where()->SetText(QStringLiteral("CARRIER = '%1'").arg(QString(60, u'x')));
    ASSERT_EQ(move->Where()->Strings().first().size(), 72);
    move->Open();
    EXPECT_EQ(move->Table()->GetRecordCount(), 0);
}

TEST_F(DataMoveTest, TheTableViewIsReadOnly)
{
    move->Open();
    TDruvCustomTableZQ* table = move->CustomTable();
    table->First();
    EXPECT_TRUE(table->GetReadOnly());
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"Append", [&] { table->Append(); }}, {"Insert", [&] { table->Insert(); }},
        {"Edit", [&] { table->Edit(); }},     {"Post", [&] { table->Post(); }},
        {"Cancel", [&] { table->Cancel(); }}, {"Delete", [&] { table->Delete(); }},
        {"Erase", [&] { table->Erase(); }},   {"Assign", [&] { table->Assign(nullptr); }},
    };
    for (const auto& [name, change] : changes)
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>(change), u"Table is read only.") << name;
    EXPECT_EQ(MessageOf<zq::Exception>([&] { table->SetReadOnly(false); }), u"Table is read only.");
    EXPECT_EQ(table->GetRecordCount(), 5);

    // A typed field written through the view would change the line outside an edit: refused, and
    // the line keeps its value.
    const QString refused = MessageOf<EDruvExceptionZQ>([&] { Field("CARRIER")->SetAsString(QStringLiteral("Other")); });
    EXPECT_TRUE(refused.contains(u"editing/inserting state")) << refused.toStdString();
    table->Next();
    table->First();
    EXPECT_EQ(Field("CARRIER")->AsString().trimmed(), u"Nordlicht Cargo");
    // Refreshing the typed fields reads the line again and writes nothing back into it.
    table->Next();
    table->GetFields()->RefreshValues();
    EXPECT_EQ(Field("CARRIER")->AsString().trimmed(), u"Fjord Freight");
    EXPECT_EQ(Field("WEIGHT")->AsString(), u"-3.125");

    // Read-only is passed on to the source; closing still clears its rows.
    table->SetReadOnly(true);
    EXPECT_TRUE(table->Source()->GetReadOnly());
    move->Close();
    move->Open();
    EXPECT_EQ(table->GetRecordCount(), 5);
}

TEST_F(DataMoveTest, TypedFieldsReadAnEditedSourceRowFromItsWAValueAndTheRowAgainAfterCancel)
{
    move->Open();
    TDruvCustomTableZQ* table = move->CustomTable();
    TDruvTableZQ* source = table->Source();
    table->Next(); // the second row: the line of the first was read on the way
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000002u);
    EXPECT_EQ(Field("CARRIER")->AsString().trimmed(), u"Fjord Freight");

    // Editing the WA value changes no container: the fields must not keep the row's line.
    TDruvFieldZQ* wa = source->FieldByName(QStringLiteral("WA"));
    source->Edit();
    wa->SetAsString(QStringLiteral("0080000099") + wa->AsString().mid(10));
    table->GetFields()->RefreshValues();
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000099u);
    EXPECT_EQ(Field("CARRIER")->AsString().trimmed(), u"Fjord Freight");

    source->Cancel();
    table->GetFields()->RefreshValues();
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000002u);
    table->Prior();
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000001u);
}

TEST_F(DataMoveTest, TypedFieldsReadTheCursorRowWhenTheRfcTableWasMovedBehindIt)
{
    move->Open();
    TDruvCustomTableZQ* table = move->CustomTable();
    RFC_TABLE_HANDLE data = table->Source()->TableHandle();
    TDruvEnvironmentZQ* environment = TDruvEnvironmentZQ::Instance();
    table->Next();
    environment->RfcMoveTo(data, 3);
    const unsigned long long rowHandles = control.Calls(u"RfcGetCurrentRow");
    const unsigned long long lineReads = control.Calls(u"RfcGetChars");
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000002u);
    // Once read, the line serves every field of the row; a move of the RFC table behind the
    // cursor has it read again, from the cursor's row.
    EXPECT_EQ(Field("PARCELS")->AsInteger(), 1);
    environment->RfcMoveTo(data, 0);
    EXPECT_EQ(Field("CARRIER")->AsString().trimmed(), u"Fjord Freight");
    table->Next();
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000003u);
    // A row's line is one read of WA, without asking for the row's own handle.
    EXPECT_EQ(control.Calls(u"RfcGetChars"), lineReads + 3);
    EXPECT_EQ(control.Calls(u"RfcGetCurrentRow"), rowHandles);
}

TEST_F(DataMoveTest, TypedFieldsReadARowPostedThroughTheSourceAgain)
{
    move->Open();
    TDruvCustomTableZQ* table = move->CustomTable();
    TDruvTableZQ* source = table->Source();
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000001u); // the row's line is read and kept
    const QString carrier = Field("CARRIER")->AsString();

    // Posting writes the row itself: the same row of the same table, but not the same line.
    TDruvFieldZQ* wa = source->FieldByName(QStringLiteral("WA"));
    source->Edit();
    wa->SetAsString(QStringLiteral("0080000077") + wa->AsString().mid(10));
    source->Post();
    table->GetFields()->RefreshValues();
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000077u);
    EXPECT_EQ(Field("CARRIER")->AsString(), carrier);
}

TEST_F(DataMoveTest, AnAdapterKeptAcrossANewDescribeReadsItsFieldAtItsNewPlace)
{
    move->Open();
    TDruvCustomTableZQ* table = move->CustomTable();
    const TDruvValueAdapterRefZQ carrier = table->CreateAdapter(Field("CARRIER"));
    carrier->SetDataType(dtCharZQ);
    carrier->SetDataSize(40);
    table->First();
    EXPECT_EQ(carrier->GetAsString().trimmed(), u"Nordlicht Cargo");

    // Described again with CARRIER first: the place found before now holds other characters.
    move->Select()->Assign({QStringLiteral("CARRIER"), QStringLiteral("DELIV")});
    move->Open();
    ASSERT_EQ(Layout(move->FieldDescriptions()), (QStringList{u"CARRIER 0 40"_s, u"DELIV 40 20"_s}));
    table->First();
    EXPECT_EQ(carrier->GetAsString().trimmed(), u"Nordlicht Cargo");
    table->Next();
    EXPECT_EQ(carrier->GetAsString().trimmed(), u"Fjord Freight");
    EXPECT_EQ(Field("DELIV")->AsNumber(), 80000002u);
}

TEST_F(DataMoveTest, CopyRecordHandsATextFormatterTheLineUnchanged)
{
    move->Open();
    move->Table()->First();
    const std::uint32_t size = move->Table()->GetRecordSize();
    ASSERT_EQ(size, 1024u);
    QByteArray buffer(int(size), '\0');
    TDruvTextValueFormatterZQ text;
    move->Table()->CopyRecord(buffer.data(), size, &text);
    const QString line = QString(reinterpret_cast<const QChar*>(buffer.constData()), int(size / 2));
    EXPECT_TRUE(line.startsWith(u"0080000001Nordlicht Cargo     2024030508150"));
    EXPECT_EQ(line.size(), 512);
}

TEST_F(DataMoveTest, ClosingTheConnectionUnpreparesTheTransfer)
{
    move->Open();
    connection->Close();
    EXPECT_FALSE(move->Active());
    EXPECT_FALSE(move->Prepared());
    connection->Open();
    move->Open();
    EXPECT_EQ(move->Table()->GetRecordCount(), 5);
}

namespace {

/// What the getter of the adapter's own type answers, as text; "raises: ..." for an error.
QString Answer(IDruvValueAdapterZQ* adapter)
{
    try {
        switch (adapter->GetDataType()) {
        case dtNumZQ: return QString::number(adapter->GetAsNumber());
        case dtCharZQ: return adapter->GetAsString();
        case dtDateZQ: return QString::number(adapter->GetAsDate(), 'g', 17);
        case dtTimeZQ: return QString::number(adapter->GetAsTime(), 'g', 17);
        case dtBCDZQ: return adapter->GetAsBCD().ToString();
        case dtIntZQ: return QString::number(adapter->GetAsInteger());
        case dtInt2ZQ: return QString::number(adapter->GetAsWord());
        case dtInt1ZQ: return QString::number(adapter->GetAsByte());
        case dtFloatZQ: return QString::number(adapter->GetAsDouble(), 'g', 17);
        case dtNullZQ:
        case dtByteZQ:
        case dtStructureZQ:
        case dtStringZQ:
        case dtXStringZQ:
        case dtLineTypeZQ: break;
        }
    } catch (const std::exception& error) {
        return QStringLiteral("raises: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("no getter");
}

} // namespace

// A field reads its slot as the text formatter reads it into an adapter of the field's type:
// values, blanks, unreadable text and errors. Each case is read by an adapter that held a value
// of the row before (read in place), by a new one (through the setters) and by the formatter.
TEST_F(DataMoveTest, TypedFieldsReadTheirSlotAsTheTextFormatterDoes)
{
    struct TCase
    {
        const char* Field;
        TDruvDataTypeZQ Type;
        QString Text;
    };
    const std::vector<TCase> cases{
        {"DELIV", dtNumZQ, u"0080000001"_s},
        {"DELIV", dtNumZQ, u"  42"_s},
        {"DELIV", dtNumZQ, u"12a4"_s},
        {"DELIV", dtNumZQ, u""_s},
        {"CARRIER", dtCharZQ, u"  Fjord Freight"_s},
        {"CARRIER", dtCharZQ, u""_s},
        {"SHIPDATE", dtDateZQ, u"20240229"_s},
        {"SHIPDATE", dtDateZQ, u"00000000"_s},
        {"SHIPDATE", dtDateZQ, u"20241340"_s},
        {"SHIPDATE", dtDateZQ, u""_s},
        {"SHIPTIME", dtTimeZQ, u"235959"_s},
        {"SHIPTIME", dtTimeZQ, u"240000"_s},
        {"SHIPTIME", dtTimeZQ, u"0815xx"_s},
        {"WEIGHT", dtBCDZQ, u"1250750"_s},
        {"WEIGHT", dtBCDZQ, u"3.125-"_s},
        {"WEIGHT", dtBCDZQ, u"12.3456"_s},   // more decimals than the field: rounded
        {"WEIGHT", dtBCDZQ, u"1234567.5"_s}, // fits as text, not as a packed number of 7 bytes
        {"WEIGHT", dtBCDZQ, u"abc"_s},
        {"WEIGHT", dtBCDZQ, u""_s},
        {"PARCELS", dtIntZQ, u"-7"_s},
        {"PARCELS", dtIntZQ, u"2147483648"_s},
        {"PARCELS", dtIntZQ, u"1 2"_s},
        {"PARCELS", dtInt1ZQ, u"-56"_s},
        {"PARCELS", dtInt2ZQ, u"40000"_s},
        {"PARCELS", dtInt2ZQ, u""_s},
        {"DISTANCE", dtFloatZQ, u"-1.5E3"_s},
        {"DISTANCE", dtFloatZQ, u"1,5"_s},
        {"DISTANCE", dtFloatZQ, u""_s},
    };
    move->Open();
    TDruvCustomTableZQ* table = move->CustomTable();
    TDruvTableZQ* source = table->Source();
    TDruvFieldZQ* wa = source->FieldByName(QStringLiteral("WA"));
    table->First();
    const QString row = wa->AsString().leftJustified(int(table->GetRecordSize() / 2), u' ');
    const auto adapterOf = [&](TDruvFieldZQ* field, TDruvDataTypeZQ type) {
        TDruvValueAdapterRefZQ adapter = table->CreateAdapter(field);
        adapter->SetDataType(type);
        if (type == field->GetDataType()) {
            adapter->SetDataSize(field->GetDataSize());
            adapter->SetDecimals(field->Decimals());
        }
        return adapter;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 '%3'").arg(QLatin1String(c.Field)).arg(int(c.Type)).arg(c.Text).toStdString());
        TDruvFieldZQ* field = Field(c.Field);
        const TDruvValueAdapterRefZQ held = adapterOf(field, c.Type);
        ASSERT_FALSE(Answer(held.get()).startsWith(u"raises")) << "the row's own value reads";
        const TDruvValueAdapterRefZQ fresh = adapterOf(field, c.Type);

        const TDruvFieldDescriptionZQ* slot = nullptr;
        for (const TDruvFieldDescriptionZQ& description : move->FieldDescriptions())
            if (description.Name == QLatin1String(c.Field))
                slot = &description;
        ASSERT_NE(slot, nullptr);
        QString line = row;
        line.replace(slot->Offset / 2, slot->Size / 2, c.Text.leftJustified(slot->Size / 2, u' '));

        // The formatter, into an adapter of the type that held the row's value before.
        auto expected = std::make_shared<TDruvImportExportValueAdapterZQ>(
            QString::fromLatin1(c.Field), TDruvHandleProviderRefZQ(), move->GetDataFormatProvider(),
            move->ReadFunction()->ErrorHandler());
        expected->SetDataType(c.Type);
        expected->SetDataSize(held->GetDataSize());
        expected->SetDecimals(held->GetDecimals());
        TDruvFieldLayoutTextFormatterZQ formatter(&move->FieldDescriptions());
        QString formatterError;
        for (const QString& text : {row, line}) {
            QString chars = text;
            formatter.SetBuffer(chars.data(), std::uint32_t(chars.size() * 2));
            try {
                formatter.Read(QString::fromLatin1(c.Field), expected.get(), move->GetDataFormat());
            } catch (const std::exception& error) {
                formatterError = QString::fromUtf8(error.what());
            }
        }

        source->Edit();
        wa->SetAsString(line);
        TDruvEnvironmentZQ::ContainersChanged(); // as a call does: the held value is stale
        const QString inPlace = Answer(held.get());
        const QString throughSetters = Answer(fresh.get());
        source->Cancel();

        EXPECT_EQ(inPlace.toStdString(), throughSetters.toStdString());
        if (formatterError.isEmpty()) {
            EXPECT_EQ(inPlace.toStdString(), Answer(expected.get()).toStdString());
        } else {
            EXPECT_TRUE(inPlace.startsWith(u"raises")) << inPlace.toStdString();
            EXPECT_TRUE(inPlace.contains(formatterError)) << inPlace.toStdString() << " / " << formatterError.toStdString();
        }
    }
}
