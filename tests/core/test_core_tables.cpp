// The description reader, structures and the table cursor over function containers of the
// stand-in RFC library.
#include "CoreModelSupport.h"

#include <QStringList>

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace pelk::test::core;

namespace {

/// Z_TABLES: a table ROWS of ZROW and one parameter of each direction; a container per test.
class FunctionTest : public ::testing::Test
{
protected:
    // Builds the ZROW row type and the Z_TABLES description once for the whole suite; both live in
    // static fields, so each test's container is created from the same description.
    static void SetUpTestSuite()
    {
        // Lengths are in bytes with two-byte characters: NAME holds 10 characters, NUM3 holds 3
        // digits and DAY holds 8, so a row is 20 + 6 + 16 = 42 bytes, the length given to
        // IN_STRUCT and ROWS.
        rowType = MakeType(Env(), QStringLiteral("ZROW"),
                           {{u"NAME", RFCTYPE_CHAR, 20}, {u"NUM3", RFCTYPE_NUM, 6}, {u"DAY", RFCTYPE_DATE, 16}});
        description = Env()->RfcCreateFunctionDesc(QStringLiteral("Z_TABLES"));
        // Adds one parameter per direction: import gets two (IN_TEXT and IN_STRUCT); export,
        // changing and tables get one each. VAR_P is a 4-byte BCD with 2 decimals.
        for (const RFC_PARAMETER_DESC& parameter :
             {ParameterDesc(u"IN_TEXT", RFCTYPE_CHAR, RFC_IMPORT, 8), ParameterDesc(u"IN_STRUCT", RFCTYPE_STRUCTURE, RFC_IMPORT, 42, rowType),
              ParameterDesc(u"OUT_INT", RFCTYPE_INT, RFC_EXPORT, 4), ParameterDesc(u"VAR_P", RFCTYPE_BCD, RFC_CHANGING, 4, nullptr, 2),
              ParameterDesc(u"ROWS", RFCTYPE_TABLE, RFC_TABLES, 42, rowType)})
            Env()->RfcAddParameter(description, parameter);
    }
    // Each test gets a fresh container. The table collection is refreshed so it reads ROWS from
    // the description, and `rows` is the raw handle of that same table, so tests can fill or
    // inspect rows behind the cursor's back.
    void SetUp() override
    {
        container = Env()->RfcCreateFunction(description);
        function = std::make_unique<TTestFunction>(QStringLiteral("Z_TABLES"), container);
        tables = std::make_unique<TDruvTableCollectionZQ>(function->Handles(), function.get(), NoFormat(), ErrorHandler());
        tables->Refresh();
        // ASSERT stops SetUp here if the collection does not hold exactly one table; `table` and
        // `rows` then stay null.
        ASSERT_EQ(tables->Count(), 1);
        table = tables->GetItems(0);
        Env()->RfcGetTable(container, QStringLiteral("ROWS"), rows);
    }
    // The wrappers are released before the container they were built on, so neither the table
    // collection nor the function holds a handle of a destroyed container.
    void TearDown() override
    {
        tables.reset();
        function.reset();
        Env()->RfcDestroyFunction(container);
    }

    // Appends `count` rows through the raw table handle, not the cursor, named ROW1 to ROWcount; a
    // count of zero or less adds nothing. Every other field keeps the row's initial value.
    void AddRawRows(int count)
    {
        for (int i = 1; i <= count; ++i) {
            RFC_STRUCTURE_HANDLE row = Env()->RfcAppendNewRow(rows);
            Env()->RfcSetString(row, QStringLiteral("NAME"), QStringLiteral("ROW%1").arg(i));
        }
    }
    // Reads NAME of every row straight from the library, bypassing the cursor. It moves the RFC
    // table's own current row, which is left on the last row afterwards.
    QStringList RawNames()
    {
        QStringList names;
        const unsigned count = Env()->RfcGetRowCount(rows);
        for (unsigned i = 0; i < count; ++i) {
            Env()->RfcMoveTo(rows, i);
            // Sixteen code units are enough, because NAME holds at most 10 characters.
            SAP_UC text[16] = {};
            unsigned length = 0;
            Env()->RfcGetString(rows, QStringLiteral("NAME"), text, 16, length);
            names << QString::fromUtf16(text, length);
        }
        return names;
    }
    // Looks up "name" in lower case while SetName uses "NAME"; the tests rely on the lookup
    // accepting both.
    QString Name() { return table->FieldByName(QStringLiteral("name"))->AsString(); }
    void SetName(const QString& value) { table->FieldByName(QStringLiteral("NAME"))->SetAsString(value); }
    /// The cursor as one text: "RecNo/RecordCount bof eof state".
    QString Cursor()
    {
        return QStringLiteral("%1/%2 %3 %4 %5")
            .arg(table->GetRecNo())
            .arg(table->GetRecordCount())
            .arg(table->GetBof() ? QStringLiteral("bof") : QStringLiteral("-"))
            .arg(table->GetEof() ? QStringLiteral("eof") : QStringLiteral("-"))
            .arg(int(table->GetState()));
    }
    // Rows go in before Open, and Refresh is needed as well: as
    // OpenAssumesPreallocatedRowsUntilRefresh shows, Open alone reports a record count of 0.
    void OpenWithRows(int count)
    {
        AddRawRows(count);
        table->Open();
        table->Refresh();
    }
    /// Rows ROW1.. whose NUM3 is their number.
    void OpenWithNumberedRows(int count)
    {
        AddRawRows(count);
        // Writes go to the raw table's current row, so each row is moved to first; row n ends up
        // with NUM3 equal to n.
        for (int i = 0; i < count; ++i) {
            Env()->RfcMoveTo(rows, unsigned(i));
            Env()->RfcSetNum(rows, QStringLiteral("NUM3"), QString::number(i + 1));
        }
        table->Open();
        table->Refresh();
    }

    // Shared by every test of the suite and set only in SetUpTestSuite.
    static inline RFC_TYPE_DESC_HANDLE rowType = nullptr;
    static inline RFC_FUNCTION_DESC_HANDLE description = nullptr;
    // Per-test container; it is destroyed in TearDown after the wrappers built on it.
    RFC_FUNCTION_HANDLE container = nullptr;
    // Filled by RfcGetTable in SetUp; it is the same ROWS table the cursor `table` works over.
    RFC_TABLE_HANDLE rows = nullptr;
    std::unique_ptr<TTestFunction> function;
    std::unique_ptr<TDruvTableCollectionZQ> tables;
    // Owned by `tables`, so it must not be used after `tables` is reset.
    TDruvTableZQ* table = nullptr;
};

// ---- The description reader ----------------------------------------------------------------------

TEST_F(FunctionTest, ParametersAreReadByDirection)
{
    // Three collections over the same function, each taking only the parameters of its own
    // direction (ptInZQ, ptOutZQ, ptVarZQ).
    TDruvParameterCollectionZQ in(function.get(), function.get(), ptInZQ, NoFormat(), ErrorHandler());
    TDruvParameterCollectionZQ out(function.get(), function.get(), ptOutZQ, NoFormat(), ErrorHandler());
    TDruvParameterCollectionZQ var(function.get(), function.get(), ptVarZQ, NoFormat(), ErrorHandler());
    // The value is written into the container before Refresh, so the in-collection reads "AB" back
    // through AsString.
    Env()->RfcSetString(container, QStringLiteral("IN_TEXT"), QStringLiteral("AB"));
    in.Refresh();
    out.Refresh();
    var.Refresh();
    ASSERT_EQ(in.Count(), 2);
    EXPECT_EQ(in.GetItems(0)->Name(), u"IN_TEXT");
    EXPECT_EQ(in.GetItems(0)->GetDataType(), dtCharZQ);
    // IN_TEXT was declared with 8 bytes, which gives 4 characters of two bytes each.
    EXPECT_EQ(in.GetItems(0)->GetCharacterSize(), 4u);
    EXPECT_EQ(in.GetItems(0)->AsString(), u"AB");
    TDruvParameterZQ* structure = in.GetItems(1);
    EXPECT_EQ(structure->StructName(), u"ZROW");
    EXPECT_EQ(structure->GetDataType(), dtStructureZQ);
    // The structure parameter carries ZROW's three fields; field 1 is NUM3, hence dtNumZQ.
    ASSERT_EQ(structure->SubFields()->Count(), 3);
    EXPECT_EQ(structure->SubFields()->GetItems(1)->GetDataType(), dtNumZQ);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_EQ(out.GetItems(0)->GetDataType(), dtIntZQ);
    ASSERT_EQ(var.Count(), 1);
    // Decimals and data size come straight from VAR_P's ParameterDesc: 2 decimals, 4 bytes.
    EXPECT_EQ(var.GetItems(0)->Decimals(), 2);
    EXPECT_EQ(var.GetItems(0)->GetDataSize(), 4u);
    // The tables collection holds only the TABLES parameter, with its row type.
    EXPECT_EQ(table->Name(), u"ROWS");
    // The row type name and its three fields are read from the description of ROWS.
    EXPECT_EQ(table->GetStructName(), u"ZROW");
    EXPECT_EQ(table->GetFields()->Count(), 3);
}

TEST_F(FunctionTest, UnsupportedParameterLeavesNoHalfBuiltItem)
{
    // A separate description whose import part holds a TABLE-typed parameter between two valid
    // ones.
    RFC_FUNCTION_DESC_HANDLE bad = Env()->RfcCreateFunctionDesc(QStringLiteral("Z_BAD"));
    Env()->RfcAddParameter(bad, ParameterDesc(u"IN_A", RFCTYPE_INT, RFC_IMPORT, 4));
    Env()->RfcAddParameter(bad, ParameterDesc(u"BAD_TAB", RFCTYPE_TABLE, RFC_IMPORT, 42, rowType));
    Env()->RfcAddParameter(bad, ParameterDesc(u"OUT_A", RFCTYPE_INT, RFC_EXPORT, 4));
    TDruvParameterCollectionZQ in(function.get(), function.get(), ptInZQ, NoFormat(), ErrorHandler());
    // GetParamsFromDescription raises on BAD_TAB and names the unsupported type in its message.
    EXPECT_EQ(MessageOf<EDruvNotSupportedDataTypeExceptionZQ>(
                  [&] { TDruvRfcDataReaderZQ::GetParamsFromDescription(&in, bad); }),
              u"Cannot add the parameter BAD_TAB.\r\nThe data type RFCTYPE_TABLE is not supported.\r\n"
              u"Please, consider to wrap your RFC using TABLES instead of this parameter type.");
    // IN_A, read before the failing parameter, stays in the collection; BAD_TAB is not added even
    // in part.
    ASSERT_EQ(in.Count(), 1);
    EXPECT_EQ(in.GetItems(0)->Name(), u"IN_A");
    TDruvParameterCollectionZQ out(function.get(), function.get(), ptOutZQ, NoFormat(), ErrorHandler());
    // The export collection reads the same description without raising, because BAD_TAB is only
    // read for the import direction; it takes OUT_A only.
    TDruvRfcDataReaderZQ::GetParamsFromDescription(&out, bad);
    EXPECT_EQ(out.Count(), 1);
    Env()->RfcDestroyFunctionDesc(bad);
}

// ---- Structures ----------------------------------------------------------------------------------

TEST_F(FunctionTest, NamedStructureFindsItsContainerWhenItComes)
{
    // With no container, the structure is built without fields; they are looked up once a
    // container is set.
    function->SetContainer(nullptr);
    TDruvNamedStructureZQ structure(function->Handles(), QStringLiteral("IN_STRUCT"), NoFormat(), ErrorHandler(),
                                    TDruvTransportValueAdapterClassZQ::Of<TDruvImportExportValueAdapterZQ>());
    EXPECT_EQ(structure.Fields()->Count(), 0);
    // Setting the container is enough for the next Fields access to find IN_STRUCT's three fields.
    function->SetContainer(container);
    ASSERT_EQ(structure.Fields()->Count(), 3);
    EXPECT_EQ(structure.GetName(nullptr), u"IN_STRUCT");
    // A field's name is the structure name followed by the field name in brackets.
    EXPECT_EQ(structure.Fields()->GetName(structure.Fields()->GetItems(0)), u"IN_STRUCT[NAME]");

    // Setting a field writes through to the structure handle at once, as the raw read below
    // confirms.
    structure.Fields()->ItemByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("SET"));
    RFC_STRUCTURE_HANDLE handle = structure.StructHandle();
    ASSERT_NE(handle, nullptr);
    SAP_UC text[16] = {};
    unsigned length = 0;
    Env()->RfcGetString(handle, QStringLiteral("NAME"), text, 16, length);
    EXPECT_EQ(QString::fromUtf16(text, length), u"SET");

    // Erase clears the values and forgets the handle; the next access looks it up again.
    structure.Erase();
    EXPECT_EQ(structure.StructHandle(), nullptr);
    // Reading the old handle gives length 0, so Erase cleared the value in the container as well,
    // not only in the field cache.
    Env()->RfcGetString(handle, QStringLiteral("NAME"), text, 16, length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(structure.Fields()->ItemByName(QStringLiteral("NAME"))->AsString(), QString());
    // RefreshValues looks the handle up again and gets the same handle as before.
    structure.RefreshValues();
    EXPECT_EQ(structure.StructHandle(), handle);

    // The RFC library's unload makes it forget its handles without calling the library.
    structure.OnUnload();
    EXPECT_EQ(structure.StructHandle(), nullptr);
    // Assigning the structure to itself keeps its three fields.
    structure.Assign(&structure);
    EXPECT_EQ(structure.Fields()->Count(), 3);
}

// Each constructor argument is checked on its own. Missing provider or handle errors carry the
// TDruvNamedStructureZQ prefix; missing adapter class, format provider or error handler errors
// carry the TDruvStructureBaseZQ prefix.
TEST(StructureTest, ConstructorArgumentsAreChecked)
{
    const auto adapters = TDruvTransportValueAdapterClassZQ::Of<TDruvImportExportValueAdapterZQ>();
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] {
                  TDruvNamedStructureZQ s(TDruvHandleProviderRefZQ(), QStringLiteral("S"), NoFormat(), ErrorHandler(),
                                          adapters);
              }),
              u"TDruvNamedStructureZQ.Create: Argument 'Container Handle Provider' is not assigned.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] {
                  // The null pointer is cast to DATA_CONTAINER_HANDLE so that the handle overload
                  // is chosen rather than the provider overload.
                  TDruvNamedStructureZQ s(DATA_CONTAINER_HANDLE(nullptr), QStringLiteral("S"), NoFormat(), ErrorHandler(),
                                          adapters);
              }),
              u"TDruvNamedStructureZQ.Create: Argument 'Container Handle' is not assigned.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] {
                  // This overload takes no container at all, so only the base-class checks apply
                  // here.
                  TDruvNamedStructureZQ s(QStringLiteral("S"), NoFormat(), ErrorHandler(),
                                          TDruvTransportValueAdapterClassZQ());
              }),
              u"TDruvStructureBaseZQ.Create: Argument 'Value Adapter Class' is not assigned.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] {
                  TDruvNamedStructureZQ s(QStringLiteral("S"), TDruvDataFormatProviderRefZQ(), ErrorHandler(), adapters);
              }),
              u"TDruvStructureBaseZQ.Create: Argument 'Data Format Provider' is not assigned.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] {
                  TDruvNamedStructureZQ s(QStringLiteral("S"), NoFormat(), TDruvErrorHandlerRefZQ(), adapters);
              }),
              u"TDruvStructureBaseZQ.Create: Argument 'Error Handler' is not assigned.");
}

// ---- Tables --------------------------------------------------------------------------------------

TEST_F(FunctionTest, OpenAssumesPreallocatedRowsUntilRefresh)
{
    // The five rows exist before Open, yet Open alone reports RecNo 1 of 0 with both bof and eof
    // set, and the fields read empty.
    AddRawRows(5);
    table->Open();
    EXPECT_EQ(Cursor(), u"1/0 bof eof 1");
    EXPECT_EQ(Name(), QString());
    // Refresh reads the row count and lands on row 1, which clears both bof and eof.
    table->Refresh();
    EXPECT_EQ(Cursor(), u"1/5 - - 1");
    EXPECT_EQ(Name(), u"ROW1");
    // A table that is already active refuses a second Open.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->Open(); }), u"Table must be inactive to perform operation.");
    // Close resets the count to 0 and the state to 0, the value that marks an inactive table.
    table->Close();
    EXPECT_EQ(Cursor(), u"1/0 bof eof 0");
    EXPECT_EQ(Name(), QString());
}

/// An entry point of the stand-in's test control, resolved in the library the environment loaded
/// (null when it is not there).
template <class Fn>
Fn StandinControl(const char* symbol)
{
    // RTLD_NOLOAD only looks up a library that is already loaded and never loads it, so the result
    // is null when the environment has not loaded it or when the symbol is missing.
    const QByteArray path = (pelk::test::StandinDir() + QStringLiteral("/libsapnwrfc.so")).toLocal8Bit();
    void* library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    // The entry point stays valid after dlclose only because the environment keeps its own
    // reference to the library.
    const auto entryPoint = reinterpret_cast<Fn>(dlsym(library, symbol));
    dlclose(library); // drops only the reference taken here
    return entryPoint;
}

// Opening a table with no known fields first gets the table handle and then describes its row
// type; here that description fails once.
TEST_F(FunctionTest, OpenThatFailedAfterGettingTheHandleCanBeOpenedAgain)
{
    // The stand-in's test control: the next call of an entry point fails.
    using FailNextCallFn = RFC_RC (*)(const SAP_UC*, RFC_RC, RFC_ERROR_GROUP, const SAP_UC*, const SAP_UC*);
    // Resolves the library's control that makes the next call of a named entry point fail with the
    // given code and error group.
    const auto failNextCall = StandinControl<FailNextCallFn>("PelkStandinFailNextCall");
    // Without the control, the failure below could not be arranged, so the test stops here.
    ASSERT_NE(failNextCall, nullptr);

    // A table whose fields are not known yet reads its row type after it has its handle.
    AddRawRows(2);
    // A table built straight on the function's handles, with no fields read yet.
    TDruvTableZQ fresh(function->Handles(), NoFormat(), ErrorHandler());
    fresh.SetName(QStringLiteral("ROWS"));
    // Arms exactly one failure of RfcDescribeType, so the first Open fails and the next one
    // succeeds.
    ASSERT_EQ(failNextCall(u"RfcDescribeType", RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE, u"RFC_INVALID_HANDLE",
                           u"gone for a moment"),
              RFC_OK);
    // Open raises EDruvNativeExceptionZQ and leaves the table inactive, so it can be opened again.
    EXPECT_THROW(fresh.Open(), EDruvNativeExceptionZQ);
    EXPECT_FALSE(fresh.GetActive());
    fresh.Open(); // raised "Table is already open." for ever
    // After the second Open, Refresh reads the two raw rows as usual.
    fresh.Refresh();
    EXPECT_EQ(fresh.GetRecordCount(), 2);
    EXPECT_EQ(fresh.FieldByName(QStringLiteral("NAME"))->AsString(), u"ROW1");
    fresh.Close();
}

TEST_F(FunctionTest, InvalidDateInARowFailsOnlyReadingThatField)
{
    AddRawRows(3);
    // Row 2 has month 13, so it names no real date; rows 1 and 3 are valid dates.
    const char16_t* days[] = {u"20240229", u"20231340", u"20240301"}; // row 2: no such date
    for (unsigned i = 0; i < 3; ++i) {
        // RFC_DATE is zeroed and then filled with the eight digit characters.
        RFC_DATE date{};
        std::copy_n(days[i], 8, date);
        Env()->RfcMoveTo(rows, i);
        Env()->RfcSetDate(rows, QStringLiteral("DAY"), date);
    }
    table->Open();
    table->Refresh();
    QStringList visited;
    for (table->First(); !table->GetEof(); table->Next()) { // Next raised on row 2
        visited << Name();
        TDruvFieldZQ* day = table->FieldByName(QStringLiteral("DAY"));
        // Only the field of the bad row raises. The field stays uninitialized rather than keeping
        // row 1's value.
        if (table->GetRecNo() == 2) {
            EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)day->AsDate(); }),
                      u"Cannot get value of DAY. Invalid argument to date encode");
            EXPECT_FALSE(day->IsInitialized()); // nothing of row 1 answers for it
        } else {
            // Valid rows round-trip: DateToStr of the read date gives back the digits that were
            // written.
            EXPECT_EQ(TDruvDateTimeUtilsZQ::DateToStr(day->AsDate()), QString::fromUtf16(days[table->GetRecNo() - 1]));
        }
    }
    // All three rows are visited, so a bad field value does not stop the cursor from moving.
    EXPECT_EQ(visited, QStringList({"ROW1", "ROW2", "ROW3"}));
    // Positioning on the bad row and refreshing there does not raise either; only reading DAY
    // would.
    table->SetRecNo(2);
    table->Refresh(); // raised too
    EXPECT_EQ(Name(), u"ROW2");
}

TEST(RowFieldTest, GettersOfTheFieldsOwnTypeAnswerAsAfterAnotherGetter)
{
    // Every primitive type; row 2 holds a NUM beyond 64 bits and a date that does not exist. A
    // field read first by the getter of its own type (which reads the row straight into the cache)
    // answers, values and errors alike, as one read first through AsVariant.
    RFC_TYPE_DESC_HANDLE type = MakeType(Env(), QStringLiteral("ZALLTYPES"),
                                         {{u"C", RFCTYPE_CHAR, 16}, {u"S", RFCTYPE_STRING, 8}, {u"N", RFCTYPE_NUM, 50},
                                          {u"I", RFCTYPE_INT, 4}, {u"I2", RFCTYPE_INT2, 2}, {u"I1", RFCTYPE_INT1, 1},
                                          {u"F", RFCTYPE_FLOAT, 8}, {u"D", RFCTYPE_DATE, 16}, {u"T", RFCTYPE_TIME, 12},
                                          {u"P", RFCTYPE_BCD, 8, 2}, {u"B", RFCTYPE_BYTE, 4}, {u"X", RFCTYPE_XSTRING, 8}});
    // Each container holds a single ROWS table of ZALLTYPES.
    RFC_FUNCTION_HANDLE container =
        Env()->RfcCreateFunction(MakeRowsFunctionDesc(Env(), QStringLiteral("Z_ALLTYPES"), type));
    RFC_TABLE_HANDLE rows = nullptr;
    Env()->RfcGetTable(container, QStringLiteral("ROWS"), rows);
    // Row 2's date does not exist; row 3 holds zero digits for both date and time.
    const char16_t* days[] = {u"20240229", u"20231340", u"00000000"};
    const char16_t* hours[] = {u"235959", u"000001", u"000000"};
    for (int i = 0; i < 3; ++i) {
        RFC_STRUCTURE_HANDLE row = Env()->RfcAppendNewRow(rows);
        // Row 2's CHAR is empty; rows 0 and 1 end with a blank, which the expected "C0" shows is
        // trimmed on reading.
        Env()->RfcSetString(row, QStringLiteral("C"), i == 2 ? QString() : QStringLiteral("C%1 ").arg(i));
        Env()->RfcSetString(row, QStringLiteral("S"), QStringLiteral("text %1").arg(i));
        // N is 50 bytes, so 25 digits fit; row 1's 25-digit value is too large for 64 bits.
        Env()->RfcSetNum(row, QStringLiteral("N"), i == 1 ? QStringLiteral("1234567890123456789012345") : QString::number(i));
        // INT values near the lower limit: -2147483647, -2147483646, -2147483645.
        Env()->RfcSetInt(row, QStringLiteral("I"), -2147483647 + i);
        Env()->RfcSetInt2(row, QStringLiteral("I2"), RFC_INT2(-32768 + i));
        // 255, 254 and 253 all fit an unsigned byte.
        Env()->RfcSetInt1(row, QStringLiteral("I1"), RFC_INT1(255 - i));
        // Row 0 holds 0.1; rows 1 and 2 hold -1e300 and -2e300.
        Env()->RfcSetFloat(row, QStringLiteral("F"), i == 0 ? 0.1 : -1e300 * i);
        RFC_DATE day{};
        std::copy_n(days[i], 8, day);
        Env()->RfcSetDate(row, QStringLiteral("D"), day);
        RFC_TIME hour{};
        std::copy_n(hours[i], 6, hour);
        Env()->RfcSetTime(row, QStringLiteral("T"), hour);
        Env()->RfcSetString(row, QStringLiteral("P"), i == 0 ? QStringLiteral("-12345678901.99") : QString::number(i));
        // B is 4 bytes wide; row 0 writes only 3 bytes ("00ff10").
        Env()->RfcSetBytes(row, QStringLiteral("B"), QByteArray::fromHex(i == 0 ? "00ff10" : "deadbeef"));
        // X holds i bytes of 0xA5, so row 0's XSTRING is empty.
        Env()->RfcSetXString(row, QStringLiteral("X"), QByteArray(i, char(0xA5)));
    }
    // Turns a thrown exception into text starting with "raised: ", so values and errors can be
    // compared as strings.
    const auto outcome = [](const std::function<QString()>& read) {
        try {
            return read();
        } catch (const std::exception& error) {
            return QStringLiteral("raised: ") + QString::fromUtf8(error.what());
        }
    };
    // The own type's getter of each field, its answer as text.
    const std::vector<std::pair<QString, std::function<QString(TDruvFieldZQ*)>>> getters = {
        {QStringLiteral("C"), [](TDruvFieldZQ* f) { return f->AsString(); }},
        {QStringLiteral("S"), [](TDruvFieldZQ* f) { return f->AsVarString(); }},
        {QStringLiteral("N"), [](TDruvFieldZQ* f) { return QString::number(f->AsNumber()); }},
        {QStringLiteral("I"), [](TDruvFieldZQ* f) { return QString::number(f->AsInteger()); }},
        {QStringLiteral("I2"), [](TDruvFieldZQ* f) { return QString::number(f->AsWord()); }},
        {QStringLiteral("I1"), [](TDruvFieldZQ* f) { return QString::number(f->AsByte()); }},
        {QStringLiteral("F"), [](TDruvFieldZQ* f) { return QString::number(f->AsDouble(), 'g', 17); }},
        {QStringLiteral("D"), [](TDruvFieldZQ* f) { return QString::number(f->AsDate(), 'g', 17); }},
        {QStringLiteral("T"), [](TDruvFieldZQ* f) { return QString::number(f->AsTime(), 'g', 17); }},
        {QStringLiteral("P"), [](TDruvFieldZQ* f) { return f->AsBCD().ToString(); }},
        {QStringLiteral("B"), [](TDruvFieldZQ* f) { return QString::fromLatin1(f->AsBytes().toHex()); }},
        {QStringLiteral("X"), [](TDruvFieldZQ* f) { return QString::fromLatin1(f->AsVarBytes().toHex()); }},
    };
    // Each pass opens its own table over the same container, so the field caches start empty. The
    // variant-first pass reads AsVariant first and throws its answer away before calling the
    // field's own getter.
    const auto readAll = [&](bool variantFirst) {
        TOpenFirstTable open(QStringLiteral("Z_ALLTYPES"), container);
        QStringList answers;
        for (open.Table->First(); !open.Table->GetEof(); open.Table->Next()) {
            for (const auto& [name, getter] : getters) {
                TDruvFieldZQ* field = open.Table->FieldByName(name);
                if (variantFirst)
                    (void)outcome([&] { return field->AsVariant().toString(); });
                // Twice: the second answers from the cache either way.
                answers << name + u'=' + outcome([&] { return getter(field); }) + u'|' +
                               outcome([&] { return getter(field); });
            }
        }
        return answers;
    };
    // Same container and rows in both passes; only the order of getters differs.
    const QStringList ownTypeFirst = readAll(false);
    const QStringList variantFirst = readAll(true);
    // Three rows times twelve fields give 36 answers.
    ASSERT_EQ(ownTypeFirst.size(), 36);
    for (qsizetype i = 0; i < ownTypeFirst.size(); ++i)
        EXPECT_EQ(ownTypeFirst[i], variantFirst[i]);
    // Both calls raise the same message, so a failed read is not cached as a value; the second
    // call raises again.
    EXPECT_TRUE(ownTypeFirst.contains(QStringLiteral("D=raised: Cannot get value of D. Invalid argument to date encode|raised: "
                                                     "Cannot get value of D. Invalid argument to date encode")))
        << ownTypeFirst.join(u'\n').toStdString();
    EXPECT_TRUE(ownTypeFirst.contains(QStringLiteral("C=C0|C0")));
    // The BCD keeps all 13 digits and both decimals through AsBCD and ToString.
    EXPECT_TRUE(ownTypeFirst.contains(QStringLiteral("P=-12345678901.99|-12345678901.99")));
    Env()->RfcDestroyFunction(container);
}

TEST_F(FunctionTest, CursorMoves)
{
    // Loop and moves below use the same cursor, so each move starts where the previous one ended.
    OpenWithRows(5);
    QStringList visited;
    for (table->First(); !table->GetEof(); table->Next())
        visited << Name();
    EXPECT_EQ(visited, QStringList({"ROW1", "ROW2", "ROW3", "ROW4", "ROW5"}));
    EXPECT_EQ(Cursor(), u"5/5 - eof 1"); // Next on the last row keeps the row
    EXPECT_EQ(Name(), u"ROW5");

    // Each entry holds a move, the Cursor() text expected after it and the NAME read on the
    // resulting row.
    const struct
    {
        const char* what;
        std::function<void(TDruvTableZQ&)> move;
        const char16_t* cursor;
        const char16_t* name;
    } moves[] = {
        {"First", [](auto& t) { t.First(); }, u"1/5 bof - 1", u"ROW1"},
        {"Prior on row 1", [](auto& t) { t.Prior(); }, u"1/5 bof - 1", u"ROW1"},
        {"Next", [](auto& t) { t.Next(); }, u"2/5 - - 1", u"ROW2"},
        {"Prior", [](auto& t) { t.Prior(); }, u"1/5 - - 1", u"ROW1"},
        {"Last", [](auto& t) { t.Last(); }, u"5/5 - eof 1", u"ROW5"},
        {"RecNo 3", [](auto& t) { t.SetRecNo(3); }, u"3/5 - - 1", u"ROW3"},
        {"RecNo -5", [](auto& t) { t.SetRecNo(-5); }, u"0/5 bof - 1", u""},
        {"RecNo beyond", [](auto& t) { t.SetRecNo(99); }, u"6/5 - eof 1", u""},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        move.move(*table);
        EXPECT_EQ(Cursor(), QString::fromUtf16(move.cursor));
        EXPECT_EQ(Name(), QString::fromUtf16(move.name));
    }
}

/// How often the stand-in's entry point was called so far.
unsigned long long CallCount(const char16_t* entryPoint)
{
    using CallCountFn = unsigned long long (*)(const SAP_UC*);
    // Returns 0 when the control entry point cannot be resolved.
    const auto count = StandinControl<CallCountFn>("PelkStandinCallCount");
    return count ? count(entryPoint) : 0;
}

TEST_F(FunctionTest, RowMovesReadOnlyTheFieldsThatAreUsed)
{
    // Four rows with NUM3 equal to 1 to 4.
    OpenWithNumberedRows(4);
    // Fetched before any move; the same field object follows the cursor from row to row.
    TDruvFieldZQ* num = table->FieldByName(QStringLiteral("NUM3"));
    // Baselines are taken after OpenWithNumberedRows, whose raw writes and reads are already
    // counted.
    const unsigned long long numReads = CallCount(u"RfcGetNum");
    const unsigned long long dateReads = CallCount(u"RfcGetDate");
    QStringList visited;
    // The loop reads only NAME, so neither NUM3 nor DAY is read from the library.
    for (table->First(); !table->GetEof(); table->Next())
        visited << Name();
    EXPECT_EQ(visited, QStringList({"ROW1", "ROW2", "ROW3", "ROW4"}));
    EXPECT_EQ(CallCount(u"RfcGetNum"), numReads); // was once per field and row
    EXPECT_EQ(CallCount(u"RfcGetDate"), dateReads);

    // A row passed over without reading a field costs no call; a row read costs its move once.
    const unsigned long long moves = CallCount(u"RfcMoveTo");
    const unsigned long long rowFetches = CallCount(u"RfcGetCurrentRow");
    // Moving without reading a field calls neither RfcMoveTo nor RfcGetCurrentRow.
    table->First();
    table->Next();
    table->Next();
    EXPECT_EQ(CallCount(u"RfcMoveTo"), moves);
    EXPECT_EQ(CallCount(u"RfcGetCurrentRow"), rowFetches);
    Env()->RfcMoveTo(rows, 0); // the RFC table's own current row moved behind the cursor
    // The read moves the RFC table back to the cursor's row 3 before reading, so it still answers
    // ROW3.
    EXPECT_EQ(Name(), u"ROW3");
    EXPECT_EQ(Name(), u"ROW3");
    // Two moves: the test's own RfcMoveTo to row 0 and one move for the first NAME read on row 3.
    // The second read answers from the cache.
    EXPECT_EQ(CallCount(u"RfcMoveTo"), moves + 2);
    EXPECT_EQ(CallCount(u"RfcGetCurrentRow"), rowFetches);

    // A field read late still reads the row it is on, also a row changed behind the cursor.
    table->SetRecNo(2);
    Env()->RfcMoveTo(rows, 1);
    Env()->RfcSetNum(rows, QStringLiteral("NUM3"), QStringLiteral("77"));
    // The late read sees the raw value 77, not the 2 the row held when the cursor arrived.
    EXPECT_EQ(num->AsNumber(), 77u);
    table->SetRecNo(3);
    EXPECT_EQ(num->AsNumber(), 3u);
    EXPECT_EQ(num->AsNumber(), 3u);
    // One RfcGetNum for row 2 and one for row 3; the repeated read on row 3 came from the cache.
    EXPECT_EQ(CallCount(u"RfcGetNum"), numReads + 2); // once per row the field was read on
    EXPECT_TRUE(num->IsInitialized());

    // Edit, Append and Post write only the fields that were set.
    const unsigned long long numWrites = CallCount(u"RfcSetNum");
    const unsigned long long dateWrites = CallCount(u"RfcSetDate");
    // Edit stays on row 3; Post writes only NAME.
    table->Edit();
    SetName(QStringLiteral("THIRD"));
    table->Post();
    // Append adds a fifth row at the end, again with only NAME set.
    table->Append();
    SetName(QStringLiteral("FIFTH"));
    table->Post();
    EXPECT_EQ(CallCount(u"RfcSetNum"), numWrites);
    EXPECT_EQ(CallCount(u"RfcSetDate"), dateWrites);
    EXPECT_EQ(RawNames(), QStringList({"ROW1", "ROW2", "THIRD", "ROW4", "FIFTH"}));
    // After Post the cursor sits on the appended row, whose NUM3 still holds its initial 0.
    EXPECT_EQ(num->AsNumber(), 0u); // the appended row's, not the third's
    table->Prior();
    // Prior goes back to row 4, whose number is read fresh as 4.
    EXPECT_EQ(num->AsNumber(), 4u);
}

TEST_F(FunctionTest, ReadingARowCostsOneMoveAndNoRowFetch)
{
    // Each row has NUM3 equal to its number and DAY left at its initial value.
    OpenWithNumberedRows(4);
    TDruvFieldZQ* num = table->FieldByName(QStringLiteral("NUM3"));
    TDruvFieldZQ* day = table->FieldByName(QStringLiteral("DAY"));
    const char16_t* const calls[] = {u"RfcMoveTo", u"RfcGetCurrentRow", u"RfcGetChars", u"RfcGetString"};
    // Per row, three fields are read but the library sees one RfcMoveTo and no RfcGetCurrentRow.
    // NAME is read with RfcGetChars and never RfcGetString.
    const unsigned long long perRow[] = {1, 0, 1, 0}; // one move, as a C caller makes; CHAR as characters
    unsigned long long before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = CallCount(calls[i]);
    QStringList visited;
    for (table->First(); !table->GetEof(); table->Next())
        visited << QStringLiteral("%1 %2 %3").arg(Name()).arg(num->AsNumber()).arg(day->AsString());
    // DAY was never set, so each row answers the initial "00000000".
    EXPECT_EQ(visited, QStringList({"ROW1 1 00000000", "ROW2 2 00000000", "ROW3 3 00000000", "ROW4 4 00000000"}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CallCount(calls[i]) - before[i], 4 * perRow[i]) << QString::fromUtf16(calls[i]).toStdString();

    // The RFC table moved behind the cursor between two fields of a row: the next field moves back.
    table->SetRecNo(2);
    EXPECT_EQ(Name(), u"ROW2");
    // The raw table is moved to its last row (index 3) between NAME and NUM3 of row 2.
    Env()->RfcMoveTo(rows, 3);
    // NUM3 still answers row 2's value, because the read moves the table back first.
    EXPECT_EQ(num->AsNumber(), 2u);
    table->SetRecNo(3);
    EXPECT_EQ(num->AsNumber(), 3u);
    // Appending a raw row makes it the RFC table's current row; the cursor's read of row 3 still
    // answers ROW3.
    Env()->RfcAppendNewRow(rows); // a new row is the table's current one
    EXPECT_EQ(Name(), u"ROW3");
}

TEST_F(FunctionTest, RefreshOfAnEmptyTableIsBeforeAndAfterEverything)
{
    table->Open();
    table->Refresh();
    // An empty table after Refresh is at RecNo 0 with both bof and eof set.
    EXPECT_EQ(Cursor(), u"0/0 bof eof 1");
    // Rows arriving later (a call): the next Refresh lands on row 1 and is no longer at the end.
    AddRawRows(3);
    table->Refresh();
    // Refresh lands on row 1 with bof still set but eof cleared.
    EXPECT_EQ(Cursor(), u"1/3 bof - 1");
    EXPECT_EQ(Name(), u"ROW1");
}

TEST_F(FunctionTest, EditOnAnEmptyTableAppends)
{
    table->Open();
    table->Refresh();
    // On an empty table, Edit switches to the insert state instead of raising.
    table->Edit();
    EXPECT_EQ(table->GetState(), rsInsertZQ);
    SetName(QStringLiteral("FIRST"));
    table->Post();
    // Posting the new row leaves the cursor on it: 1 of 1, browse state.
    EXPECT_EQ(Cursor(), u"1/1 - - 1");
    EXPECT_EQ(RawNames(), QStringList({"FIRST"}));
}

TEST_F(FunctionTest, InsertAtThreeOfFiveAndDeletes)
{
    OpenWithRows(5);
    // Insert on row 3 adds the new row before the old third row.
    table->SetRecNo(3);
    table->Insert();
    // The inserted row's fields read empty, not the values of the row it was inserted before.
    EXPECT_EQ(Name(), QString());
    SetName(QStringLiteral("NEW"));
    table->FieldByName(QStringLiteral("NUM3"))->SetAsNumber(42);
    table->Post();
    // After Post the cursor stays on position 3, now NEW, and the count is 6.
    EXPECT_EQ(Cursor(), u"3/6 - - 1");
    EXPECT_EQ(RawNames(), QStringList({"ROW1", "ROW2", "NEW", "ROW3", "ROW4", "ROW5"}));
    EXPECT_EQ(table->FieldByName(QStringLiteral("NUM3"))->AsNumber(), 42u);

    // Last goes to row 6 (ROW5); Delete removes it and lands on the new last row 5, ROW4, with eof
    // set.
    table->Last();
    table->Delete();
    EXPECT_EQ(Cursor(), u"5/5 - eof 1");
    EXPECT_EQ(Name(), u"ROW4");
    // Append adds after the last row and the cursor follows it to 6 of 6.
    table->Append();
    SetName(QStringLiteral("END"));
    table->Post();
    EXPECT_EQ(Cursor(), u"6/6 - - 1");
    EXPECT_EQ(RawNames().last(), u"END");
}

TEST_F(FunctionTest, DeletingTheOnlyRowEmptiesTheCursor)
{
    OpenWithRows(1);
    // Deleting the only row leaves an empty cursor in browse state, with bof and eof both set, and
    // the raw table empty too.
    table->Delete();
    EXPECT_EQ(Cursor(), u"0/0 bof eof 1");
    EXPECT_EQ(Env()->RfcGetRowCount(rows), 0u);
}

TEST_F(FunctionTest, EraseOnlyWhenActive)
{
    AddRawRows(2);
    table->Erase(); // inactive: nothing, no error
    EXPECT_EQ(Env()->RfcGetRowCount(rows), 2u);
    table->Open();
    // Once active, Erase removes every raw row and resets the cursor to 0/0 without a Refresh.
    table->Erase();
    EXPECT_EQ(Cursor(), u"0/0 bof eof 1");
    EXPECT_EQ(Env()->RfcGetRowCount(rows), 0u);
}

TEST_F(FunctionTest, EditChangesTheRowInPlaceAndCancelRestoresIt)
{
    OpenWithRows(3);
    table->SetRecNo(2);
    // Edit on row 2 buffers the change; the raw row still holds ROW2 until Post.
    table->Edit();
    SetName(QStringLiteral("CHANGED"));
    EXPECT_EQ(RawNames()[1], u"ROW2"); // nothing written before Post
    table->Post();
    EXPECT_EQ(RawNames(), QStringList({"ROW1", "CHANGED", "ROW3"}));

    table->SetRecNo(3);
    table->Edit();
    SetName(QStringLiteral("DROPPED"));
    // Cancel drops the buffered NAME and leaves the cursor on row 3 in browse state.
    table->Cancel();
    EXPECT_EQ(Name(), u"ROW3");
    EXPECT_EQ(Cursor(), u"3/3 - - 1");
    EXPECT_EQ(RawNames()[2], u"ROW3");
}

TEST_F(FunctionTest, StateAndReadOnlyChecks)
{
    // The checks run in order: on a closed table Edit raises the browsing-state error.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->Edit(); }),
              u"Table must be in browsing state to perform operation.");
    OpenWithRows(2);
    // Post in browse state raises, since there is no edit or insert to post.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->Post(); }),
              u"Table must be in editing/inserting state to perform operation.");
    table->Edit();
    // ReadOnly cannot change while a row is being edited.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->SetReadOnly(true); }),
              u"Table must not be in editing state to perform operation.");
    table->Post();
    // Once read-only, both Edit and Delete raise the same message.
    table->SetReadOnly(true);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->Edit(); }), u"Table is read only.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->Delete(); }), u"Table is read only.");
}

TEST_F(FunctionTest, RowFieldWriteOutsideTheEditBracketRaises)
{
    OpenWithRows(2);
    // Setting a row field in browse state raises, and the row keeps its value.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { SetName(QStringLiteral("LOST")); }),
              u"Table must be in editing/inserting state to perform operation.");
    EXPECT_EQ(Name(), u"ROW1");
    // The failed write does not stop the cursor from moving and reading rows.
    table->Next();
    EXPECT_EQ(Name(), u"ROW2"); // moving still reads the rows
}

TEST_F(FunctionTest, FailingPostLeavesNoRowBehind)
{
    OpenWithRows(3);
    // Both cases run in turn on the same table; each starts a new row and then makes its Post
    // fail.
    const struct
    {
        const char* what;
        std::function<void(TDruvTableZQ&)> start;
    } cases[] = {
        {"append", [](auto& t) { t.Append(); }},
        {"insert at 2", [](auto& t) {
             t.SetRecNo(2);
             t.Insert();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.start(*table);
        SetName(QStringLiteral("HALF"));
        // "12AB" is accepted when set but cannot convert to the NUM field, so Post raises.
        table->FieldByName(QStringLiteral("NUM3"))->SetAsString(QStringLiteral("12AB")); // refused at Post
        try {
            table->Post();
            FAIL() << "no exception";
        } catch (const EDruvExceptionZQ& error) {
            EXPECT_EQ(error.message(), u"Cannot set value of NUM3. Could not convert variant of type (UnicodeString) "
                                       u"into type (UInt64)");
        }
        // After the failure, the half-built row is gone from both the raw table and the cursor
        // count. The table is back in browse state and its fields are no longer updating.
        EXPECT_EQ(RawNames(), QStringList({"ROW1", "ROW2", "ROW3"}));
        EXPECT_EQ(table->GetRecordCount(), 3);
        EXPECT_EQ(table->GetState(), rsBrowseZQ);
        EXPECT_FALSE(table->GetFields()->IsUpdating());
    }
    // An edited row that fails half-way gets its values back.
    table->SetRecNo(2);
    table->Edit();
    // NAME is written before NUM3 fails during Post, yet the raw row ends up holding ROW2 again.
    SetName(QStringLiteral("PART")); // written before NUM3 fails
    table->FieldByName(QStringLiteral("NUM3"))->SetAsString(QStringLiteral("12AB"));
    EXPECT_THROW(table->Post(), EDruvExceptionZQ);
    EXPECT_EQ(RawNames(), QStringList({"ROW1", "ROW2", "ROW3"}));
    EXPECT_EQ(Name(), u"ROW2");
    // The table edits normally afterwards.
    table->First();
    // An ordinary Edit and Post still work after the failures.
    table->Edit();
    SetName(QStringLiteral("OK"));
    table->Post();
    EXPECT_EQ(RawNames().first(), u"OK");
}

TEST(TypedRowTest, AppendedRowsReadTheDefaultsWhateverTheRowBeforeHeld)
{
    TDruvEnvironmentZQ* environment = Env();
    RFC_TYPE_DESC_HANDLE type = MakeType(environment, QStringLiteral("ZTYPEDROW"),
                                         {{u"SMALL", RFCTYPE_INT2, 2},
                                          {u"TINY", RFCTYPE_INT1, 1},
                                          {u"COUNT", RFCTYPE_INT, 4},
                                          {u"RATE", RFCTYPE_FLOAT, 8},
                                          {u"AMOUNT", RFCTYPE_BCD, 8, 2},
                                          {u"NUMBER", RFCTYPE_NUM, 20},
                                          {u"HOUR", RFCTYPE_TIME, 12},
                                          {u"NOTE", RFCTYPE_STRING, 8}});
    // A description whose only parameter is a ROWS table of ZTYPEDROW.
    RFC_FUNCTION_DESC_HANDLE description = MakeRowsFunctionDesc(environment, QStringLiteral("Z_TYPED"), type);
    RFC_FUNCTION_HANDLE container = environment->RfcCreateFunction(description);
    {
        // The open table lives in this inner scope so it is gone before the container is
        // destroyed.
        TOpenFirstTable open(QStringLiteral("Z_TYPED"), container);
        TDruvTableZQ* table = open.Table;
        const auto field = [&](const char* name) { return table->FieldByName(QString::fromLatin1(name)); };
        const struct
        {
            const char* name;
            std::function<void(TDruvFieldZQ*)> set;
        } cases[] = {
            {"SMALL", [](TDruvFieldZQ* f) { f->SetAsWord(-7); }},
            {"TINY", [](TDruvFieldZQ* f) { f->SetAsByte(200); }},
            {"COUNT", [](TDruvFieldZQ* f) { f->SetAsInteger(12345); }},
            {"RATE", [](TDruvFieldZQ* f) { f->SetAsDouble(-0.5); }},
            {"AMOUNT", [](TDruvFieldZQ* f) { f->SetAsBCD(TBcd::Parse(u"12.30")); }},
            {"NUMBER", [](TDruvFieldZQ* f) { f->SetAsNumber(987654321); }},
            {"HOUR", [](TDruvFieldZQ* f) { f->SetAsTime(0.5); }},
            {"NOTE", [](TDruvFieldZQ* f) { f->SetAsVarString(QStringLiteral("text")); }},
        };
        // What a field of the first appended row answers, before and after anything was set.
        table->Append();
        // Records what every field of a freshly appended row answers before anything is set; these
        // serve as the defaults to compare against.
        std::vector<QVariant> firstDefaults;
        for (const auto& c : cases)
            firstDefaults.push_back(field(c.name)->AsVariant());
        // Every field is then given a non-default value and the first row is posted.
        for (const auto& c : cases)
            c.set(field(c.name));
        table->Post();

        // The second appended row answers the same defaults, in the same types, though its fields'
        // caches held the first row's values; a field set to its default keeps the row's initial value.
        for (const bool cancelFirst : {true, false}) {
            SCOPED_TRACE(cancelFirst ? "after a cancelled append" : "after a posted row");
            table->Append();
            if (cancelFirst) {
                for (const auto& c : cases)
                    c.set(field(c.name));
                table->Cancel();
                table->Append();
            }
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                SCOPED_TRACE(cases[i].name);
                const QVariant value = field(cases[i].name)->AsVariant();
                // Both the variant type and the value must match the first row's defaults.
                EXPECT_EQ(value.typeId(), firstDefaults[i].typeId());
                EXPECT_TRUE(TDruvVariantZQ::SameValue(value, firstDefaults[i]));
            }
            const unsigned long long smallWrites = CallCount(u"RfcSetInt2");
            // SMALL is set to 0, its default, so Post makes no RfcSetInt2 call; COUNT is set to 5
            // and is written.
            field("SMALL")->SetAsWord(0);
            field("COUNT")->SetAsInteger(5);
            table->Post();
            EXPECT_EQ(CallCount(u"RfcSetInt2"), smallWrites);
            EXPECT_EQ(field("SMALL")->AsWord(), 0);
            EXPECT_EQ(field("COUNT")->AsInteger(), 5);
            EXPECT_EQ(field("AMOUNT")->AsString(), u"0");
        }
        // The first row plus one per pass; the cancelled append adds no row.
        EXPECT_EQ(table->GetRecordCount(), 3);
        table->First();
        // The first row keeps its posted values -7 and 12.30.
        EXPECT_EQ(field("SMALL")->AsWord(), -7);
        EXPECT_EQ(field("AMOUNT")->AsString(), u"12.30");
    }
    environment->RfcDestroyFunction(container);
}

TEST(TypedRowTest, AppendedRowWritesOnlyTheFieldsThatLeftTheirDefault)
{
    TDruvEnvironmentZQ* environment = Env();
    RFC_TYPE_DESC_HANDLE type = MakeType(environment, QStringLiteral("ZDEFAULTROW"),
                                         {{u"NAME", RFCTYPE_CHAR, 20},
                                          {u"SMALL", RFCTYPE_INT2, 2},
                                          {u"TINY", RFCTYPE_INT1, 1},
                                          {u"COUNT", RFCTYPE_INT, 4},
                                          {u"RATE", RFCTYPE_FLOAT, 8},
                                          {u"AMOUNT", RFCTYPE_BCD, 8, 2},
                                          {u"NUMBER", RFCTYPE_NUM, 20},
                                          {u"DAY", RFCTYPE_DATE, 16},
                                          {u"HOUR", RFCTYPE_TIME, 12},
                                          {u"NOTE", RFCTYPE_STRING, 8}});
    RFC_FUNCTION_DESC_HANDLE description = MakeRowsFunctionDesc(environment, QStringLiteral("Z_DEFAULTS"), type);
    RFC_FUNCTION_HANDLE container = environment->RfcCreateFunction(description);
    {
        TOpenFirstTable open(QStringLiteral("Z_DEFAULTS"), container);
        TDruvTableZQ* table = open.Table;
        // DAY and HOUR take this unassigned value as their default.
        const TDateTime unassigned = TDruvDateTimeUtilsZQ::Unassigned();
        const struct
        {
            const char* name;
            const char16_t* setter;
            std::function<void(TDruvFieldZQ*)> setDefault;
            std::function<void(TDruvFieldZQ*)> setValue;
        } cases[] = {
            {"NAME", u"RfcSetString", [](auto* f) { f->SetAsString(QString()); },
             [](auto* f) { f->SetAsString(QStringLiteral("A")); }},
            {"SMALL", u"RfcSetInt2", [](auto* f) { f->SetAsWord(0); }, [](auto* f) { f->SetAsWord(-1); }},
            {"TINY", u"RfcSetInt1", [](auto* f) { f->SetAsByte(0); }, [](auto* f) { f->SetAsByte(1); }},
            {"COUNT", u"RfcSetInt", [](auto* f) { f->SetAsInteger(0); }, [](auto* f) { f->SetAsInteger(1); }},
            {"RATE", u"RfcSetFloat", [](auto* f) { f->SetAsDouble(0); }, [](auto* f) { f->SetAsDouble(0.25); }},
            {"AMOUNT", u"RfcSetString", [](auto* f) { f->SetAsBCD(TBcd()); },
             [](auto* f) { f->SetAsBCD(TBcd::Parse(u"0.01")); }},
            {"AMOUNT", u"RfcSetString", [](auto* f) { f->SetAsBCD(TBcd::Parse(u"-0.00")); },
             [](auto* f) { f->SetAsBCD(TBcd::Parse(u"-0.01")); }},
            {"NUMBER", u"RfcSetNum", [](auto* f) { f->SetAsNumber(0); }, [](auto* f) { f->SetAsNumber(1); }},
            {"DAY", u"RfcSetDate", [=](auto* f) { f->SetAsDate(unassigned); }, [](auto* f) { f->SetAsDate(45000); }},
            {"HOUR", u"RfcSetTime", [=](auto* f) { f->SetAsTime(unassigned); }, [](auto* f) { f->SetAsTime(0.5); }},
            {"NOTE", u"RfcSetString", [](auto* f) { f->SetAsVarString(QString()); },
             [](auto* f) { f->SetAsVarString(QStringLiteral("n")); }},
        };
        // Each case appends two rows, checking how many times the field's setter is called for
        // each.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TDruvFieldZQ* field = table->FieldByName(QString::fromLatin1(c.name));
            const unsigned long long before = CallCount(c.setter);
            table->Append();
            c.setValue(field);
            table->Post();
            // A row whose field left its default costs exactly one setter call.
            EXPECT_EQ(CallCount(c.setter), before + 1);
            // The field had a value, so the next row's bracket opens on the type's default; a value
            // set and then taken back to the default is no change.
            table->Append();
            c.setValue(field);
            c.setDefault(field);
            table->Post();
            // The second row set the value and then set it back to the default, so the count is
            // still before + 1.
            EXPECT_EQ(CallCount(c.setter), before + 1);
        }
        // Two rows per case: 11 cases give 22 rows.
        EXPECT_EQ(table->GetRecordCount(), int(2 * std::size(cases)));
    }
    environment->RfcDestroyFunction(container);
}

TEST_F(FunctionTest, PathsOfRowFieldsAndIndexErrors)
{
    OpenWithRows(1);
    TDruvFieldCollectionZQ* fields = table->GetFields();
    // A row field's path: the function name, "Tables", the table name and the field name.
    EXPECT_EQ(fields->GetName(fields->GetItems(0)), u"Z_TABLES.Tables[ROWS][NAME]");
    // There are three fields, so index 7 is out of range; the message names the table's path.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)fields->GetItems(7); }),
              u"Cannot access Z_TABLES.Tables[ROWS] due to error 'List index out of bounds (7)'.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)tables->ItemByName(QStringLiteral("NONE")); }),
              u"Item with name 'NONE' was not found.");
    // The record size is the row length of 42 bytes: 20 + 6 + 16.
    EXPECT_EQ(table->GetRecordSize(), 42u);
    EXPECT_EQ(table->ItemTypeName(), u"Table");
    EXPECT_EQ(tables->CollectionTypeName(), u"Tables");
}

TEST_F(FunctionTest, CopyRecordLaysTheCurrentRowOut)
{
    OpenWithRows(2);
    table->Next();
    table->Edit();
    table->FieldByName(QStringLiteral("NUM3"))->SetAsNumber(7);
    table->FieldByName(QStringLiteral("DAY"))->SetAsDate(45351.0);
    // Row 2 now holds NUM3 7 and the date that the expected text shows as 20240229.
    table->Post();
    TTestFormatter formatter;
    // The buffer is pre-filled with 0x7f, so any byte CopyRecord does not write would show.
    QByteArray record(42, '\x7f');
    // Without a formatter CopyRecord raises.
    EXPECT_THROW(table->CopyRecord(record.data(), 42, nullptr), EDruvExceptionZQ);
    table->CopyRecord(record.data(), 42, &formatter);
    // 21 characters (42 bytes): NAME padded to 10, NUM3 zero-padded to 3 digits ("007"), then the
    // 8 date digits.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(record.constData()), 21),
              u"ROW2      00720240229");
    table->Edit();
    // CopyRecord requires browse state, so it raises while editing.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->CopyRecord(record.data(), 42, &formatter); }),
              u"Table must be in browsing state to perform operation.");
    table->Cancel();
}

TEST_F(FunctionTest, AssignCopiesEveryRow)
{
    OpenWithRows(3);
    // A second container from the same description, so its ROWS table has the same row type.
    RFC_FUNCTION_HANDLE otherContainer = Env()->RfcCreateFunction(description);
    {
        TTestFunction other(QStringLiteral("Z_OTHER"), otherContainer);
        TDruvTableCollectionZQ otherTables(other.Handles(), &other, NoFormat(), ErrorHandler());
        otherTables.Refresh();
        TDruvTableZQ* copy = otherTables.GetItems(0);
        copy->Open();
        // Assign copies all three rows of the source table into the opened copy.
        copy->Assign(table);
        EXPECT_EQ(copy->GetRecordCount(), 3);
        QStringList names;
        for (copy->First(); !copy->GetEof(); copy->Next())
            names << copy->FieldByName(QStringLiteral("NAME"))->AsString();
        EXPECT_EQ(names, QStringList({"ROW1", "ROW2", "ROW3"}));
    }
    Env()->RfcDestroyFunction(otherContainer);
}

// Threads fill and read tables of containers of their own at once, each cursor moving its own
// rows while the others move theirs; an adapter over each table handle reads the row it is on.
TEST_F(FunctionTest, TablesOfTheirOwnContainersOnSeveralThreads)
{
    // Four threads with 200 rows each.
    constexpr int kThreads = 4;
    constexpr int kRows = 200;
    // Failures are counted atomically and checked once after every thread has joined.
    std::atomic<int> failures{0};
    const auto work = [&](int thread) {
        // Each thread works on its own container made from the shared description.
        RFC_FUNCTION_HANDLE own = Env()->RfcCreateFunction(description);
        {
            TTestFunction ownFunction(QStringLiteral("Z_OWN"), own);
            TDruvTableCollectionZQ ownTables(ownFunction.Handles(), &ownFunction, NoFormat(), ErrorHandler());
            ownTables.Refresh();
            TDruvTableZQ* cursor = ownTables.GetItems(0);
            cursor->Open();
            TDruvFieldZQ* name = cursor->FieldByName(QStringLiteral("NAME"));
            TDruvFieldZQ* num = cursor->FieldByName(QStringLiteral("NUM3"));
            // Rows are appended through the cursor, each with a name and number unique to the
            // thread and row.
            for (int i = 0; i < kRows; ++i) {
                cursor->Append();
                name->SetAsString(QStringLiteral("T%1R%2").arg(thread).arg(i));
                num->SetAsNumber(std::uint64_t(i));
                cursor->Post();
            }
            // An import-only adapter over the cursor's table handle reads NAME of the RFC table's
            // current row, so it tracks where the cursor is.
            TDruvImportOnlyValueAdapterZQ current(QStringLiteral("NAME"), cursor->TableHandle(), NoFormat(),
                                                  ErrorHandler());
            // Declared as CHAR of 20 bytes, matching NAME in ZROW.
            current.SetDataType(dtCharZQ);
            current.SetDataSize(20);
            // Three passes compare the field reads and the adapter read against the expected
            // values row by row.
            for (int pass = 0; pass < 3; ++pass) {
                int i = 0;
                for (cursor->First(); !cursor->GetEof(); cursor->Next(), ++i) {
                    const QString expected = QStringLiteral("T%1R%2").arg(thread).arg(i);
                    if (name->AsString() != expected || num->AsNumber() != std::uint64_t(i) ||
                        current.GetAsString() != expected)
                        failures.fetch_add(1);
                }
                // A pass that visits any number of rows other than 200 also counts as a failure.
                if (i != kRows)
                    failures.fetch_add(1);
            }
        }
        // The table objects are gone by now, since their scope closed above.
        Env()->RfcDestroyFunction(own);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t);
    // Every thread is joined before failures are read.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
