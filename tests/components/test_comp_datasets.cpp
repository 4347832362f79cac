// The table data set over a table parameter of a function component: its fields, navigation,
// search, bookmarks and edits against the stand-in, through code and through the table model;
// and the forms of the three data sets.

#include "DataSetTestSupport.h"
#include "DataSetWidgetSupport.h"

#include "components/zqComponentStreaming.h"
#include "dataset/zqDataSetModels.h"
#include "platform/test_dataset_free.h"
#include "platform/test_dataset_mapper.h"
#include "platform/test_dataset_memory.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTableView>
#include <QTest>
#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace pelk::test::client;
using namespace pelk::test::components;

namespace {

/// A data set over a one-row table that the test fills: fields the stand-in's dictionary cannot
/// define (a CHAR of no length, two fields of one name).
class TOneRowDataSet final : public TDruvClientCompCustomTableZQ
{
public:
    // The data set stays closed until Open, and the test must set Row before opening, because
    // AllocateTable hands out whatever Row holds at that moment.
    explicit TOneRowDataSet(TComponent* owner) : TDruvClientCompCustomTableZQ(owner) {}
    // The data set owns the standalone table that the test fills with fields and values. It only
    // lends the raw pointer to the base class while open, so the row and its values outlive a
    // Close and come back on the next Open.
    std::unique_ptr<TDruvStandaloneTableZQ> Row;

protected:
    // Closing only drops the borrowed pointer. Row keeps ownership of the table, so a close
    // followed by an open reads the same fields and values again.
    void FreeTable() override { FTable = nullptr; }
    // Opening hands the base class Row's table. If Row was never assigned, FTable becomes null.
    void AllocateTable() override { FTable = Row.get(); }
    [[nodiscard]] IDruvTableZQ* GetTable() const override { return FTable; }

private:
    // This is the table currently lent to the base class: Row's table while open, null once
    // FreeTable has run.
    IDruvTableZQ* FTable = nullptr;
};

// The fixture gives every test a logged-on fixture connection. It also holds the function the last
// helper or test created, which RfcRows and the per-iteration Free calls read back.
class TableDataSetTest : public DataSetTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that the connection it sets up exists before the fixture
        // system is chosen and the connection is logged on.
        DataSetTest::SetUp();
        UseFixtureSystem();
        connection->SetActive(true);
    }

    /// The table data set over T_ROWS of Z_DS_ROWS, open, with a row per name.
    TDruvClientCompTableZQ* Rows(const QStringList& names = {})
    {
        // Each call overwrites function without freeing the previous one. RfcRows and the tests'
        // function->Free() therefore always reach the function of the latest helper call.
        function = Function("Z_DS_ROWS");
        TDruvClientCompTableZQ* table = Table(function, "T_ROWS");
        // The data set is opened before AppendRows because the rows are appended through the open
        // data set. With no names it is left open on an empty table.
        table->Open();
        // The rows land in the function's RFC table T_ROWS, which RfcRows reads directly.
        AppendRows(*table, QStringLiteral("NAME"), names);
        return table;
    }

    /// The RFC table the data set shows.
    IDruvTableZQ& RfcRows() { return *function->RFCFunction()->TableByName(QStringLiteral("T_ROWS")); }

    /// A one-row data set over an empty standalone table in Z_DS_ROWS's data format, for the test
    /// to give its fields.
    TOneRowDataSet* OneRowDataSet()
    {
        // The function is prepared before its in-parameters are asked for their data format
        // provider and error handler, which the standalone table is built with.
        function = Function("Z_DS_ROWS");
        function->SetPrepared(true);
        // The data set is owned by root, so it goes with the fixture. Row, held inside it, goes
        // with it.
        auto* dataSet = CreateComponent<TOneRowDataSet>(root.get());
        // The standalone table has no owner and starts with no fields. The test adds each field,
        // with its type and size, before opening the data set.
        dataSet->Row = std::make_unique<TDruvStandaloneTableZQ>(nullptr, function->InParameters()->DataFormatProvider(),
                                                                 function->InParameters()->ErrorHandler());
        return dataSet;
    }

    /// A new form (into form) with a logged-on connection, Z_DS_ROWS and the table data set over
    /// T_ROWS, open on the first of the rows A, B and C.
    TDruvClientCompTableZQ* NewRowsForm(TComponentPtr<TComponent>& form) const
    {
        // NewFunctionForm returns the new form together with the Z_DS_ROWS function on it. The
        // form owns every component created below, so freeing the form frees the data set too.
        auto [rowsForm, rfc] = NewFunctionForm("Z_DS_ROWS");
        // The caller's pointer takes ownership of the form. This method is const and leaves the
        // fixture's function member untouched, so RfcRows does not reach this form's function.
        form = std::move(rowsForm);
        auto* rows = CreateComponent<TDruvClientCompTableZQ>(form.get());
        rows->SetFunc(rfc);
        rows->SetTableName(QStringLiteral("T_ROWS"));
        // The data set is opened before the three rows are appended through it. First then makes A
        // the current record, which the handler cases expect to start from.
        rows->Open();
        AppendRows(*rows, QStringLiteral("NAME"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        rows->First();
        return rows;
    }

    // This stays null until Rows, OneRowDataSet or a test assigns it, and RfcRows dereferences it
    // without a check.
    TDruvClientCompFunctionZQ* function = nullptr;
};

// ---- Fields ---------------------------------------------------------------------------------------

TEST_F(TableDataSetTest, EveryTableFieldBecomesAHostFieldOfItsTypeNumberedInOrder)
{
    // The data set is opened with no rows, so only its field definitions are checked, not any
    // values.
    TDruvClientCompTableZQ* table = Rows();
    struct TCase
    {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    // The cases are listed in the table's field order. FieldNo is 1-based, so case i must carry
    // FieldNo i + 1. For ftBCD the expected Size is the scale: 2 for AMOUNT, 0 for NUM20.
    const TCase cases[] = {
        {"NAME", ftWideString, 10},
        {"RAW4", ftVarBytes, 8192}, // up to 8 bytes: no usable size
        {"RAW16", ftVarBytes, 16},
        {"NUM2", ftSmallint, 0},    // data size 4
        {"NUM4", ftInteger, 0},     // data size 8
        {"NUM6", ftLargeint, 0},    // data size 12
        {"NUM20", ftBCD, 0},        // beyond what a 64-bit integer holds: exact
        {"AMOUNT", ftBCD, 2},
        {"DAY", ftDate, 0},
        {"COUNT", ftInteger, 0},
    };
    // Asserting the count first keeps Items(i) inside the list for every case.
    ASSERT_EQ(table->FieldDefs().Count(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        const TFieldDef* def = table->FieldDefs().Items(i);
        EXPECT_EQ(def->Name(), QString::fromUtf8(c.Name));
        EXPECT_EQ(def->DataType(), c.Type);
        EXPECT_EQ(def->Size(), c.Size);
        EXPECT_EQ(def->FieldNo(), i + 1);
        // This also checks the field object created from the definition, not just the definition's
        // type.
        EXPECT_EQ(table->FieldByName(QString::fromUtf8(c.Name))->DataType(), c.Type);
    }
}

TEST_F(TableDataSetTest, TwoFieldsOfOneNameAndACharWithoutSizeGetTheirOwnHostFieldsAndValues)
{
    // A CHAR without length and a second NAME: a one-row table of the test's own.
    auto* dataSet = OneRowDataSet();
    // Each Add appends a field to the row's collection. The items are read back later by position
    // 0, 1 and 2 in the order they were added.
    TDruvFieldCollectionZQ* fields = dataSet->Row->GetFields();
    // Two CHAR fields share the name NAME with 20 bytes each, and TEXT is a CHAR of size 0.
    for (const auto& [fieldName, dataSize] : {std::pair{"NAME", 20u}, std::pair{"NAME", 20u}, std::pair{"TEXT", 0u}}) {
        TDruvFieldZQ* field = fields->Add();
        field->SetName(QString::fromUtf8(fieldName));
        field->SetDataType(dtCharZQ);
        field->SetDataSize(dataSize);
    }
    // The values are written into the row before Open, so the data set must read them when it
    // opens.
    fields->GetItems(0)->SetAsString(QStringLiteral("first"));
    fields->GetItems(1)->SetAsString(QStringLiteral("second"));
    fields->GetItems(2)->SetAsString(QStringLiteral("free"));

    dataSet->Open();
    ASSERT_EQ(dataSet->FieldDefs().Count(), 3);
    EXPECT_EQ(dataSet->FieldDefs().Items(0)->Name(), QStringLiteral("NAME"));
    // The second field of the name NAME gets the suffix _1, and its value stays its own: "second",
    // not "first".
    EXPECT_EQ(dataSet->FieldDefs().Items(1)->Name(), QStringLiteral("NAME_1"));
    EXPECT_EQ(dataSet->FieldDefs().Items(2)->DataType(), ftWideString);
    // The CHAR of size 0 becomes a wide string field of size 8192, which lets it still carry its
    // text "free".
    EXPECT_EQ(dataSet->FieldDefs().Items(2)->Size(), 8192);
    EXPECT_EQ(dataSet->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("first"));
    EXPECT_EQ(dataSet->FieldByName(QStringLiteral("NAME_1"))->AsString(), QStringLiteral("second"));
    EXPECT_EQ(dataSet->FieldByName(QStringLiteral("TEXT"))->AsString(), QStringLiteral("free"));

    // Editing NAME_1 must reach item 1 only. The items are trimmed because the stored CHAR text
    // can carry padding that the data-set field does not show.
    dataSet->Edit();
    dataSet->FieldByName(QStringLiteral("NAME_1"))->SetAsString(QStringLiteral("changed"));
    dataSet->Post();
    EXPECT_EQ(fields->GetItems(0)->AsString().trimmed(), QStringLiteral("first"));
    EXPECT_EQ(fields->GetItems(1)->AsString().trimmed(), QStringLiteral("changed"));
    EXPECT_EQ(dataSet->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("first"));
    dataSet->Close();
}

TEST_F(TableDataSetTest, AnUnassignedDateReadsAsNull)
{
    // AppendRows leaves the last appended row, "dated", as the current record, so the edit below
    // gives a date to the second row only.
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("no date"), QStringLiteral("dated")});
    table->Edit();
    table->FieldByName(QStringLiteral("DAY"))->SetAsString(QStringLiteral("2024-02-29"));
    table->Post();

    // Column shows a null value as "<null>". The first row, whose date was never set, reads as
    // null.
    EXPECT_EQ(Column(*table, QStringLiteral("DAY")), (QStringList{QStringLiteral("<null>"), QStringLiteral("2024-02-29")}));
    // The RFC table keeps the unassigned date as eight zeros and the set date as yyyyMMdd text, so
    // 2024-02-29 becomes 20240229.
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("DAY")), (QStringList{QStringLiteral("00000000"), QStringLiteral("20240229")}));
}

// ---- Search and bookmarks ---------------------------------------------------------------------------

TEST_F(TableDataSetTest, LocateComparesTextAsTheOptionsSayAndFindsNullKeys)
{
    // The third row gets a null QString, so the Null-key case has a row to find.
    TDruvClientCompTableZQ* table =
        Rows({QStringLiteral("XABC"), QStringLiteral("ABC"), QString(), QStringLiteral("abx"), QStringLiteral("Zed")});
    struct TCase
    {
        const char* What;
        QVariant Key;
        TLocateOptions Options;
        int Row; // 0: none
    };
    // Trace of "case-sensitive prefix" with "ab": XABC starts with X, ABC differs in case and row
    // 3 is null, so abx at row 4 is the first match. Row numbers are 1-based, and 0 means no
    // match.
    const TCase cases[] = {
        {"case-insensitive prefix", QStringLiteral("ab"), loCaseInsensitive | loPartialKey, 2},
        {"case-sensitive prefix", QStringLiteral("ab"), loPartialKey, 4},
        {"case-insensitive whole text", QStringLiteral("abc"), loCaseInsensitive, 2},
        {"exact text", QStringLiteral("ABC"), {}, 2},
        {"exact text of another case", QStringLiteral("abc"), {}, 0},
        {"prefix is no whole text", QStringLiteral("Ze"), {}, 0},
        {"Null key", QVariant(), {}, 3},
        {"nothing matches", QStringLiteral("nothing"), loCaseInsensitive | loPartialKey, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from the last row, so a failed search must leave the record at 5.
        table->Last();
        int scrolls = 0;
        table->AfterScroll = [&](TDataSet*) { ++scrolls; };
        const bool found = table->Locate(QStringLiteral("NAME"), c.Key, c.Options);
        table->AfterScroll = nullptr;
        EXPECT_EQ(found, c.Row != 0);
        EXPECT_EQ(table->RecNo(), c.Row != 0 ? c.Row : 5);
        EXPECT_EQ(scrolls, c.Row != 0 ? 1 : 0);
        const QStringList names{QStringLiteral("XABC"), QStringLiteral("ABC"), QString(), QStringLiteral("abx"),
                                QStringLiteral("Zed")};
        // With no match the current record is still row 5, "Zed" at list index 4.
        EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), names.at(c.Row != 0 ? c.Row - 1 : 4));
    }
    // A key list naming a field the table lacks throws with that field's name, and the record
    // stays at row 5.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->Locate(QStringLiteral("NAME;NOSUCH"), QVariantList{}, {}); }),
              QStringLiteral("Item with name 'NOSUCH' was not found."));
    EXPECT_EQ(table->RecNo(), 5);
}

TEST_F(TableDataSetTest, LocateRestoresThePositionWhenNothingMatchesAndReachesRowsOutsideTheWindow)
{
    QStringList names;
    for (int i = 1; i <= 40; ++i)
        names << QStringLiteral("N%1").arg(i);
    TDruvClientCompTableZQ* table = Rows(names);
    TDataSetTableModel model;
    // The model keeps a window of only three rows, far smaller than the 40 rows of the table.
    model.setVisibleRows(3);
    model.setDataSet(table);
    table->First();
    table->Next();
    ASSERT_EQ(table->RecNo(), 2);

    // The failed search must restore the position fully, not just RecNo: the field still reads N2
    // and Next moves on to N3.
    EXPECT_FALSE(table->Locate(QStringLiteral("NAME"), QStringLiteral("N99"), {}));
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("N2"));
    table->Next();
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("N3"));

    // Row 35 lies outside the three-row window around row 2, and Locate must still reach it.
    ASSERT_TRUE(table->Locate(QStringLiteral("NAME"), QStringLiteral("N35"), {}));
    EXPECT_EQ(table->RecNo(), 35);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("N35"));
    // The model counts rows from 0, so record 35 is model row 34.
    EXPECT_EQ(model.currentRow(), 34);
    EXPECT_EQ(model.data(model.index(34, 0)).toString(), QStringLiteral("N35"));
    table->Next();
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("N36"));
}

TEST_F(TableDataSetTest, LookupAnswersDataAndCalculatedFieldsWithoutMoving)
{
    function = Function("Z_DS_ROWS");
    TDruvClientCompTableZQ* table = Table(function, "T_ROWS");
    // Persistent fields are created before Open. LENGTH is calculated, so its value only exists
    // through OnCalcFields.
    auto* name = new TWideStringField(10);
    name->SetFieldName(QStringLiteral("NAME"));
    name->SetDataSet(table);
    auto* count = new TIntegerField();
    count->SetFieldName(QStringLiteral("COUNT"));
    count->SetDataSet(table);
    auto* length = new TIntegerField();
    length->SetFieldName(QStringLiteral("LENGTH"));
    length->SetFieldKind(fkCalculated);
    length->SetDataSet(table);
    // The calculation gives LENGTH the length of NAME, for example 5 for "three".
    table->OnCalcFields = [](TDataSet* dataSet) {
        dataSet->FieldByName(QStringLiteral("LENGTH"))
            ->SetAsInteger(int(dataSet->FieldByName(QStringLiteral("NAME"))->AsString().size()));
    };
    table->Open();
    // The rows are one (COUNT 30), three (50) and seventeen (90), since COUNT is ten times the
    // name's length.
    for (const char* text : {"one", "three", "seventeen"}) {
        table->Append();
        name->SetAsString(QString::fromUtf8(text));
        count->SetAsInteger(int(std::strlen(text)) * 10);
        table->Post();
    }
    table->First();
    int scrolls = 0;
    table->AfterScroll = [&](TDataSet*) { ++scrolls; };

    // With two result fields, Lookup answers a QVariantList in the order named: LENGTH 5, then
    // COUNT 50.
    EXPECT_EQ(table->Lookup(QStringLiteral("NAME"), QStringLiteral("three"), QStringLiteral("LENGTH;COUNT")),
              QVariant(QVariantList{5, 50}));
    // With one result field the answer is the plain value, not a one-item list.
    EXPECT_EQ(table->Lookup(QStringLiteral("COUNT"), 90, QStringLiteral("NAME")), QVariant(QStringLiteral("seventeen")));
    // The key comparison is case-sensitive, so "THREE" finds nothing and Lookup answers an invalid
    // QVariant.
    EXPECT_FALSE(table->Lookup(QStringLiteral("NAME"), QStringLiteral("THREE"), QStringLiteral("COUNT")).isValid());
    // With two key fields every key must match: three with 50 finds a row, while three with 90
    // finds none.
    EXPECT_EQ(table->Lookup(QStringLiteral("NAME;COUNT"), QVariantList{QStringLiteral("three"), 50}, QStringLiteral("LENGTH")),
              QVariant(5));
    EXPECT_FALSE(table->Lookup(QStringLiteral("NAME;COUNT"), QVariantList{QStringLiteral("three"), 90}, QStringLiteral("LENGTH"))
                     .isValid());

    // Lookup must leave the record where it was. No scroll event fires, and the calculated field
    // still holds 3 for "one".
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(table->RecNo(), 1);
    EXPECT_EQ(name->AsString(), QStringLiteral("one"));
    EXPECT_EQ(length->AsInteger(), 3);
    table->Next();
    EXPECT_EQ(name->AsString(), QStringLiteral("three"));
}

TEST_F(TableDataSetTest, BookmarksCompareByRowAndARemovedRowsBookmarkIsInvalid)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                          QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                          QStringLiteral("7")});
    // Bookmarks are taken of rows 3, 5 and 7 through SetRecNo.
    table->SetRecNo(3);
    const TBookmark third = table->GetBookmark();
    table->SetRecNo(5);
    const TBookmark fifth = table->GetBookmark();
    table->SetRecNo(7);
    const TBookmark seventh = table->GetBookmark();
    table->First();
    // A second bookmark of row 3 is reached another way, through First and MoveBy(2), so equality
    // cannot rest on how the bookmark was taken.
    table->MoveBy(2);
    const TBookmark thirdAgain = table->GetBookmark();

    struct TCase
    {
        const char* What;
        TBookmark First;
        TBookmark Second;
        int Answer;
    };
    // An earlier row compares as -1 and a later one as 1. An empty bookmark compares after any
    // row's bookmark, and two empty bookmarks compare equal.
    for (const TCase& c : {TCase{"rows 3 and 5", third, fifth, -1}, TCase{"rows 5 and 3", fifth, third, 1},
                           TCase{"row 3 taken twice", third, thirdAgain, 0}, TCase{"second missing", third, {}, -1},
                           TCase{"first missing", {}, third, 1}, TCase{"both missing", {}, {}, 0}}) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(table->CompareBookmarks(c.First, c.Second), c.Answer);
    }

    table->GotoBookmark(fifth);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("5"));
    EXPECT_TRUE(table->BookmarkValid(seventh));
    table->Last();
    // Last followed by two Deletes removes rows 7 and 6, leaving five rows. The bookmark of row 7
    // then points at no row, while row 5's stays good.
    table->Delete();
    table->Delete();
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_FALSE(table->BookmarkValid(seventh));
    EXPECT_TRUE(table->BookmarkValid(fifth));
    table->Close();
    // Once the data set is closed, even row 5's bookmark is refused.
    EXPECT_FALSE(table->BookmarkValid(fifth));
}

TEST_F(TableDataSetTest, FilteringIsRefusedWithTheClassName)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("A")});
    const QString expected = QStringLiteral("Filter is not implemented in 'TDruvClientCompTableZQ'.");
    // Turning filtering on and setting a filter text both throw an exception that names the class.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->SetFiltered(true); }), expected);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { table->SetFilterText(QStringLiteral("NAME = 'A'")); }), expected);
    EXPECT_FALSE(table->Filtered());
    // Turning filtering off and clearing the text ask for no filter, so they are accepted. The
    // single row stays visible.
    EXPECT_NO_THROW(table->SetFiltered(false));
    EXPECT_NO_THROW(table->SetFilterText(QString()));
    EXPECT_EQ(table->RecordCount(), 1);
}

// ---- Opening and closing ---------------------------------------------------------------------------

TEST_F(TableDataSetTest, WithoutFuncOrTableNameTheDataSetDoesNotOpen)
{
    TDruvClientCompFunctionZQ* rows = Function("Z_DS_ROWS");
    const QString message = QStringLiteral("RFC Function or TableName properties is not defined.");
    // A table name that is empty counts as not defined, just like a missing function.
    auto* withoutName = Table(rows, "");
    EXPECT_EQ(MessageOf<zq::EDatabaseError>([&] { withoutName->Open(); }), message);
    auto* withoutFunc = Table(nullptr, "T_ROWS");
    withoutFunc->SetName(QStringLiteral("Table1"));
    // A named component prefixes its name and ": " to the message, while an unnamed one gives the
    // bare message.
    EXPECT_EQ(MessageOf<zq::EDatabaseError>([&] { withoutFunc->Open(); }), QStringLiteral("Table1: ") + message);
    EXPECT_FALSE(withoutName->Active());
    EXPECT_FALSE(withoutFunc->Active());
    // Neither failed open prepares the function.
    EXPECT_FALSE(rows->Prepared());
}

TEST_F(TableDataSetTest, ChangingTableNameOrFuncOrUnpreparingClosesTheDataSetAndClosingKeepsTheFunctionPrepared)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("A")});
    EXPECT_TRUE(function->Prepared());
    // Setting the same table name again keeps the data set open, while a different name closes it
    // without unpreparing the function.
    table->SetTableName(QStringLiteral("T_ROWS"));
    EXPECT_TRUE(table->Active());
    table->SetTableName(QStringLiteral("T_OTHER"));
    EXPECT_FALSE(table->Active());
    EXPECT_TRUE(function->Prepared());

    table->SetTableName(QStringLiteral("T_ROWS"));
    table->Open();
    // The data set closed, but the row appended earlier stays in the function's RFC table, so the
    // reopened data set shows it again.
    EXPECT_EQ(table->RecordCount(), 1); // the rows stay in the function
    // Switching to another function, a new Z_DS_ROWS instance, closes the data set.
    table->SetFunc(Function("Z_DS_ROWS"));
    EXPECT_FALSE(table->Active());

    table->SetFunc(function);
    table->Open();
    function->SetPrepared(false); // the table goes with the function's container
    EXPECT_FALSE(table->Active());
    table->Open();
    function->Free(); // the data set forgets a function that goes
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->GetFunc(), nullptr);
}

TEST_F(TableDataSetTest, ARefusedCloseKeepsTheFunctionAndItsNotification)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("A")});
    // The handler refuses every close. SetFunc has to close first, so the refusal must leave both
    // the open state and the old function in place.
    table->BeforeClose = [](TDataSet*) { throw zq::EAbort(); };
    EXPECT_THROW(table->SetFunc(Function("Z_DS_ROWS")), zq::EAbort);
    EXPECT_TRUE(table->Active());
    EXPECT_EQ(table->GetFunc(), function);

    // The handler is removed so that the close which the function's Free triggers is not refused
    // too.
    table->BeforeClose = nullptr;
    function->Free(); // closes the data set and lets it forget the function
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->GetFunc(), nullptr);
}

// ---- Values and edits (mended faults) ----------------------------------------------------------------

TEST_F(TableDataSetTest, APackedAmountOf31DigitsThroughAGridEditStaysExact)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("amount")});
    TDataSetTableModel model;
    model.setDataSet(table);
    // The model's column for a field is the field's index, here AMOUNT's.
    const int column = table->FieldByName(QStringLiteral("AMOUNT"))->Index();
    // The first two amounts carry 29 integer and 2 decimal digits, 31 in all, more than a double
    // holds exactly.
    for (const char* amount : {"12345678901234567890123456789.12", "-98765432109876543210987654321.99", "0.01"}) {
        SCOPED_TRACE(amount);
        const QString text = QString::fromUtf8(amount);
        // The single setData call both edits and posts, so the state must be back to browse
        // afterwards.
        ASSERT_TRUE(model.setData(model.index(0, column), text)) << model.lastError().toStdString();
        EXPECT_EQ(table->State(), dsBrowse);
        EXPECT_EQ(table->FieldByName(QStringLiteral("AMOUNT"))->AsString(), text);
        EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("AMOUNT")), QStringList{text});
    }
    // Closing and reopening reads the value back from the RFC table, which holds the last amount
    // written, 0.01.
    table->Close();
    table->Open();
    EXPECT_EQ(table->FieldByName(QStringLiteral("AMOUNT"))->AsString(), QStringLiteral("0.01"));
}

TEST_F(TableDataSetTest, ARowInsertedInTheMiddleLandsWhereItWasInserted)
{
    // The test runs with a one-row model window and with a five-row window.
    for (const int visibleRows : {1, 5}) {
        SCOPED_TRACE(visibleRows);
        TDruvClientCompTableZQ* table =
            Rows({QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3"), QStringLiteral("N4"), QStringLiteral("N5")});
        TDataSetTableModel model;
        model.setVisibleRows(visibleRows);
        model.setDataSet(table);
        // Insert at record 3 places the new row before N3.
        table->SetRecNo(3);
        table->Insert();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("INS"));
        // A grid paints every row while the record is inserted.
        for (int row = 0; row < model.rowCount(); ++row)
            (void)model.data(model.index(row, 0));
        table->Post();

        // After Post the record stays at 3 on the inserted row, and both the RFC table and the
        // data set list it third.
        EXPECT_EQ(table->RecNo(), 3);
        EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("INS"));
        const QStringList expected{QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("INS"),
                                   QStringLiteral("N3"), QStringLiteral("N4"), QStringLiteral("N5")};
        EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), expected);
        EXPECT_EQ(Column(*table, QStringLiteral("NAME")), expected);
        // The model lets go of the data set before the table is freed. Table and function are then
        // freed, so the next iteration's Rows starts from a new function with empty T_ROWS.
        model.setDataSet(nullptr);
        table->Free();
        function->Free();
    }
}

TEST_F(TableDataSetTest, DeletingTheRecordBeingEditedDropsTheEditAndDeletesTheRow)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
    // The pending edit gives record 2 the name E2, but Delete discards it.
    table->SetRecNo(2);
    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("E2"));
    table->Delete();
    EXPECT_EQ(table->State(), dsBrowse);
    // The deleted row's successor N3 becomes current, and no row reads E2.
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("N3"));
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), (QStringList{"N1", "N3"}));
    EXPECT_EQ(Column(*table, QStringLiteral("NAME")), (QStringList{"N1", "N3"}));
}

TEST_F(TableDataSetTest, ClosingDuringAnEditOrInsertLeavesTheTableFreeForTheNextEditAndTheCall)
{
    for (const bool inserting : {false, true}) {
        SCOPED_TRACE(inserting ? "insert" : "edit");
        TDruvClientCompTableZQ* table = Rows({QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
        table->SetRecNo(2);
        if (inserting)
            table->Insert();
        else
            table->Edit();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("DROPPED"));
        // Closing in the middle of an edit or insert drops the unposted change.
        table->Close();

        table->Open();
        // The reopened data set shows the three original rows only, with no leftover inserted row.
        EXPECT_EQ(Column(*table, QStringLiteral("NAME")), (QStringList{"N1", "N2", "N3"}));
        table->SetRecNo(2);
        table->Edit();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("E2"));
        table->Post();
        EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), (QStringList{"N1", "E2", "N3"}));
        // After the dropped edit, a regular edit and the function call still succeed.
        EXPECT_TRUE(function->ExecFunction());
        table->Free();
        function->Free();
    }
}

TEST_F(TableDataSetTest, AfterAFailedPostTheRecordCanBePostedAgainOrCancelled)
{
    struct TCase
    {
        const char* What;
        bool Inserting;
        const char16_t* FailingCall;
        bool PostAgain;
        QStringList Rows;
    };
    // An insert fails in RfcInsertNewRow and an edit in RfcSetString. Each is followed either by a
    // second Post or by a Cancel.
    const TCase cases[] = {
        {"insert posted again", true, u"RfcInsertNewRow", true, {"N1", "NEW", "N2", "N3"}},
        {"insert cancelled", true, u"RfcInsertNewRow", false, {"N1", "N2", "N3"}},
        {"edit posted again", false, u"RfcSetString", true, {"N1", "NEW", "N3"}},
        {"edit cancelled", false, u"RfcSetString", false, {"N1", "N2", "N3"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDruvClientCompTableZQ* table = Rows({QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
        table->SetRecNo(2);
        if (c.Inserting)
            table->Insert();
        else
            table->Edit();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("NEW"));
        // The failure is armed for the next call of that name only, which is why a second Post of
        // the same record goes through.
        ASSERT_EQ(control.FailNextCall(c.FailingCall, RFC_MEMORY_INSUFFICIENT, EXTERNAL_RUNTIME_FAILURE, u"MEMORY",
                                       u"no room for the row"),
                  RFC_OK);
        // The failed Post leaves the data set in insert or edit state with the typed value, so it
        // can be posted again or cancelled.
        EXPECT_EQ(NativeErrorOf([&] { table->Post(); }).Code, RFC_MEMORY_INSUFFICIENT);
        EXPECT_EQ(table->State(), c.Inserting ? dsInsert : dsEdit);
        EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("NEW"));
        // Trace of "insert posted again": NEW is inserted before N2 at record 2, giving N1, NEW,
        // N2, N3.
        if (c.PostAgain)
            table->Post();
        else
            table->Cancel();
        EXPECT_EQ(table->State(), dsBrowse);
        EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), c.Rows);
        EXPECT_EQ(Column(*table, QStringLiteral("NAME")), c.Rows);
        table->Free();
        function->Free();
    }
}

TEST_F(TableDataSetTest, NumericTextsAreWrittenInTheSizeOfTheirFieldAndLongOnesStayExact)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("numbers")});
    struct TCase
    {
        const char* Field;
        const char* Value;
    };
    // Each value fills its NUM field's digits: 2, 4, 6 and 20.
    const TCase cases[] = {
        {"NUM2", "42"},
        {"NUM4", "9999"},
        {"NUM6", "123456"},
        {"NUM20", "12345678901234567890"}, // more than a signed 64-bit integer holds
    };
    table->Edit();
    for (const TCase& c : cases)
        table->FieldByName(QString::fromUtf8(c.Field))->SetAsString(QString::fromUtf8(c.Value));
    // Each field is read back as written: no value runs over into its neighbour.
    for (const TCase& c : cases)
        EXPECT_EQ(table->FieldByName(QString::fromUtf8(c.Field))->AsString(), QString::fromUtf8(c.Value)) << c.Field;
    // After Post each value must read back through the field and appear as the same text in the
    // RFC table.
    table->Post();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field);
        EXPECT_EQ(table->FieldByName(QString::fromUtf8(c.Field))->AsString(), QString::fromUtf8(c.Value));
        EXPECT_EQ(TableColumn(RfcRows(), QString::fromUtf8(c.Field)), QStringList{QString::fromUtf8(c.Value)});
    }
    // The short NUM fields also read as integers: 42 and 123456.
    EXPECT_EQ(table->FieldByName(QStringLiteral("NUM2"))->AsInteger(), 42);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NUM6"))->AsLargeInt(), 123456);
    // NAME sits in the same row and must be untouched by the numeric writes.
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("numbers"));
}

TEST_F(TableDataSetTest, TheRowsACallReturnsAreShown)
{
    function = Function("Z_DS_ROWS");
    TDruvClientCompTableZQ* table = Table(function, "T_ROWS");
    table->Open();
    AppendRows(*table, QStringLiteral("NAME"), {QStringLiteral("SENT")});
    // The call sends the SENT row, and afterwards the data set lists both it and the returned row.
    ASSERT_TRUE(function->ExecFunction());
    EXPECT_EQ(Column(*table, QStringLiteral("NAME")), (QStringList{QStringLiteral("SENT"), QStringLiteral("RETURNED")}));
    // The current record after the call holds a 20-digit NUM20 and COUNT 7.
    EXPECT_EQ(table->FieldByName(QStringLiteral("NUM20"))->AsString(), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("COUNT"))->AsInteger(), 7);
}

TEST_F(TableDataSetTest, ANumericTextBeyond64BitsIsReadAndPostedExactly)
{
    function = Function("Z_DS_BIG_NUMC");
    TDruvClientCompTableZQ* table = Table(function, "T_ROWS");
    table->Open();
    // The call returns a row whose NUM20 holds 20 digits, more than a 64-bit integer holds. It is
    // read exactly, and a value one higher is posted exactly.
    ASSERT_TRUE(function->ExecFunction());
    EXPECT_EQ(table->FieldByName(QStringLiteral("NUM20"))->AsString(), QStringLiteral("98765432109876543210"));
    table->Edit();
    table->FieldByName(QStringLiteral("NUM20"))->SetAsString(QStringLiteral("98765432109876543211"));
    table->Post();
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NUM20")), QStringList{QStringLiteral("98765432109876543211")});
}

TEST_F(TableDataSetTest, AnIntegerUnderTheBigEndianIntegerTypeShowsItsValue)
{
    function = Function("Z_DS_ROWS");
    // The integer type is set on the function's data format before the data set is created over
    // it.
    function->DataFormat()->SetIntType(itBigEndian);
    TDruvClientCompTableZQ* table = Table(function, "T_ROWS");
    table->Open();
    table->Append();
    table->FieldByName(QStringLiteral("COUNT"))->SetAsInteger(1234);
    table->Post();
    // The RFC table shows 1234 as its text, so the value was written in the integer type the
    // format names.
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("COUNT")), QStringList{QStringLiteral("1234")});

    // Reopening reads the value back, and the negative value -56789 then goes both ways too.
    table->Close();
    table->Open();
    EXPECT_EQ(table->FieldByName(QStringLiteral("COUNT"))->AsInteger(), 1234);
    table->Edit();
    table->FieldByName(QStringLiteral("COUNT"))->SetAsInteger(-56789);
    table->Post();
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("COUNT")), QStringList{QStringLiteral("-56789")});
    EXPECT_EQ(table->FieldByName(QStringLiteral("COUNT"))->AsInteger(), -56789);
}

TEST_F(TableDataSetTest, ClearingAFieldErasesItsValueInTheRow)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("erase me"), QStringLiteral("keep")});
    table->First();
    table->Edit();
    table->FieldByName(QStringLiteral("AMOUNT"))->SetAsString(QStringLiteral("1.50"));
    table->FieldByName(QStringLiteral("COUNT"))->SetAsInteger(7);
    table->Post();
    // Before clearing, the row holds 1.5 in AMOUNT and 7 in COUNT.
    ASSERT_EQ(TableColumn(RfcRows(), QStringLiteral("AMOUNT")).first().toDouble(), 1.5);

    table->Edit();
    // Clear empties NAME, AMOUNT and COUNT of the first row.
    for (const char* name : {"NAME", "AMOUNT", "COUNT"})
        table->FieldByName(QString::fromUtf8(name))->Clear();
    table->Post();

    // The RFC table has no Null: an erased value is the type's initial value.
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), (QStringList{QString(), QStringLiteral("keep")}));
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("AMOUNT")).first().toDouble(), 0.0);
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("COUNT")).first(), QStringLiteral("0"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QString());
    EXPECT_EQ(table->FieldByName(QStringLiteral("AMOUNT"))->AsFloat(), 0.0);
    EXPECT_EQ(table->FieldByName(QStringLiteral("COUNT"))->AsInteger(), 0);
}

TEST_F(TableDataSetTest, TheValueOfACancelledEditComesBack)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("before")});
    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("after"));
    // Cancel brings back "before" in the record.
    table->Cancel();
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("before"));
    table->Edit();
    table->FieldByName(QStringLiteral("COUNT"))->SetAsInteger(3);
    // A later edit of COUNT alone must post the name "before", not the cancelled "after".
    table->Post();
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), QStringList{QStringLiteral("before")});
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("COUNT")), QStringList{QStringLiteral("3")});
}

TEST_F(TableDataSetTest, AWideRowOfLongStringsAndByteStringsKeepsEveryValue)
{
    function = Function("Z_DS_WIDE");
    TDruvClientCompTableZQ* table = Table(function, "T_WIDE");
    table->Open();
    const QStringList names{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3"), QStringLiteral("S4"),
                            QStringLiteral("S5")};
    // The 9000 bytes follow i * 7 cut to a char, so neighbouring bytes differ.
    QByteArray bytes(9000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    for (int row = 1; row <= 3; ++row) {
        table->Append();
        table->FieldByName(QStringLiteral("ID"))->SetAsInteger(row);
        for (int i = 0; i < names.size(); ++i)
            table->FieldByName(names[i])->SetAsString(QString(10000 - i, QChar(u'a' + row + i)) + QStringLiteral(" end "));
        // Each row's BLOB has one extra byte, the row number, so the rows' values differ.
        table->FieldByName(QStringLiteral("BLOB"))->SetAsVariant(bytes + char(row));
        table->Post();
    }

    TDruvTableZQ* rfc = function->RFCFunction()->TableByName(QStringLiteral("T_WIDE"));
    table->First();
    // The data set moves by Next in the loop step and the RFC table by SetRecNo, so both read the
    // same row.
    for (int row = 1; row <= 3; ++row, table->Next()) {
        SCOPED_TRACE(row);
        rfc->SetRecNo(row);
        EXPECT_EQ(table->FieldByName(QStringLiteral("ID"))->AsInteger(), row);
        for (int i = 0; i < names.size(); ++i) {
            const QString expected = QString(10000 - i, QChar(u'a' + row + i)) + QStringLiteral(" end ");
            EXPECT_EQ(table->FieldByName(names[i])->AsString(), expected) << names[i].toStdString();
            EXPECT_EQ(rfc->GetFields()->ItemByName(names[i])->AsVarString(), expected) << names[i].toStdString();
        }
        EXPECT_EQ(table->FieldByName(QStringLiteral("BLOB"))->AsVariant().toByteArray(), bytes + char(row));
        EXPECT_EQ(rfc->GetFields()->ItemByName(QStringLiteral("BLOB"))->AsVarBytes(), bytes + char(row));
    }
}

// Values longer than 8192 units in the rows the data set reads first: it opens, every row
// shows, moves land on their row and the long values are edited whole.
TEST_F(TableDataSetTest, StringsLongerThan8192UnitsOpenShowAndEditWhole)
{
    function = Function("Z_DS_WIDE");
    // The function is prepared so that its RFC table can be filled directly, before the data set
    // exists.
    function->SetPrepared(true);
    TDruvTableZQ* rfc = function->RFCFunction()->TableByName(QStringLiteral("T_WIDE"));
    rfc->SetActive(true);
    const QString longText = QString(10000, u'L') + QStringLiteral("!");
    const QByteArray longBytes(9000, '\x5a');
    // Rows 1, 3 and 5 hold the 10001-unit text, and row 1 alone holds the 9000-byte BLOB.
    for (int row = 1; row <= 6; ++row) {
        rfc->Append();
        rfc->FieldByName(QStringLiteral("ID"))->SetAsString(QString::number(row));
        rfc->FieldByName(QStringLiteral("S1"))->SetAsVarString(row % 2 == 1 ? longText : QStringLiteral("short %1").arg(row));
        rfc->FieldByName(QStringLiteral("BLOB"))->SetAsVarBytes(row == 1 ? longBytes : QByteArray("b", 1));
        rfc->Post();
    }
    TDruvClientCompTableZQ* table = Table(function, "T_WIDE");
    TDataSetTableModel model;
    model.setVisibleRows(3);
    // The model is attached before Open with a three-row window, and after Open it must count all
    // six rows.
    model.setDataSet(table);
    table->Open();
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(table->FieldByName(QStringLiteral("S1"))->AsString(), longText);
    EXPECT_EQ(table->FieldByName(QStringLiteral("BLOB"))->AsVariant().toByteArray(), longBytes);
    const int s1 = table->FieldByName(QStringLiteral("S1"))->Index();
    const int id = table->FieldByName(QStringLiteral("ID"))->Index();
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(model.data(model.index(row, id)).toInt(), row + 1);
        // Model row r is record r + 1, so the even model rows 0, 2 and 4 hold the long text.
        EXPECT_EQ(model.data(model.index(row, s1)).toString(), row % 2 == 0 ? longText : QStringLiteral("short %1").arg(row + 1));
    }
    // SetRecNo(5) must land on the odd record 5, whose ID is 5 and whose S1 is the long text.
    table->SetRecNo(5);
    EXPECT_EQ(table->RecNo(), 5);
    EXPECT_EQ(table->FieldByName(QStringLiteral("ID"))->AsInteger(), 5);
    EXPECT_EQ(table->FieldByName(QStringLiteral("S1"))->AsString(), longText);

    const QString longer = longText + QString(3000, u'+');
    // Model row 1 is record 2. The longer text of 13001 units must reach the field and RFC row 2
    // whole.
    ASSERT_TRUE(model.setData(model.index(1, s1), longer)) << model.lastError().toStdString();
    EXPECT_EQ(table->FieldByName(QStringLiteral("S1"))->AsString(), longer);
    rfc->SetRecNo(2);
    EXPECT_EQ(rfc->FieldByName(QStringLiteral("S1"))->AsVarString(), longer);
}

TEST_F(TableDataSetTest, ShortStringsAndByteStringsAreNotCut)
{
    function = Function("Z_DS_WIDE");
    TDruvClientCompTableZQ* table = Table(function, "T_WIDE");
    table->Open();
    table->Append();
    // The trailing blank of "longer than four " must be kept.
    table->FieldByName(QStringLiteral("S1"))->SetAsString(QStringLiteral("longer than four "));
    // Text set into the BLOB field is read as hexadecimal, so the RFC table holds twelve bytes and
    // the field shows them as the same upper-case text.
    table->FieldByName(QStringLiteral("BLOB"))->SetAsString(QStringLiteral("00112233445566778899AABB"));
    table->Post();
    EXPECT_EQ(table->FieldByName(QStringLiteral("S1"))->AsString(), QStringLiteral("longer than four "));
    EXPECT_EQ(table->FieldByName(QStringLiteral("BLOB"))->AsString(), QStringLiteral("00112233445566778899AABB"));
    TDruvTableZQ* rfc = function->RFCFunction()->TableByName(QStringLiteral("T_WIDE"));
    rfc->SetRecNo(1);
    EXPECT_EQ(rfc->GetFields()->ItemByName(QStringLiteral("S1"))->AsVarString(), QStringLiteral("longer than four "));
    EXPECT_EQ(rfc->GetFields()->ItemByName(QStringLiteral("BLOB"))->AsVarBytes(),
              QByteArray::fromHex("00112233445566778899AABB"));
}

TEST_F(TableDataSetTest, AReadOnlyDataSetRefusesEdits)
{
    function = Function("Z_DS_ROWS");
    TDruvClientCompTableZQ* table = Table(function, "T_ROWS");
    // ReadOnly is set before Open. CanModify is then false and the RFC table refuses changes as
    // well.
    table->SetReadOnly(true);
    table->Open();
    EXPECT_FALSE(table->CanModify());
    EXPECT_TRUE(table->RFCTable()->GetReadOnly()); // the RFC table refuses changes too
    // Append throws, and no row reaches the RFC table.
    EXPECT_THROW(table->Append(), zq::EDatabaseError);
    EXPECT_EQ(table->RFCTable()->GetRecordCount(), 0);
    EXPECT_THROW(table->SetReadOnly(false), zq::EDatabaseError); // only while closed
    table->Close();
    // Once the data set is closed, ReadOnly can be cleared and the reopened data set can modify
    // again.
    table->SetReadOnly(false);
    table->Open();
    EXPECT_TRUE(table->CanModify());
    EXPECT_FALSE(table->RFCTable()->GetReadOnly());
}

// ---- What a grid shows and edits ------------------------------------------------------------------

// Painting reads rows for display: it must never decide which record the program edits, nor run
// scroll events, and every row shows while a record is edited.
TEST_F(TableDataSetTest, AViewReadingRowsNeverMovesTheRecordTheProgramWorksOn)
{
    QStringList names;
    for (int i = 1; i <= 600; ++i)
        names << QStringLiteral("N%1").arg(i);
    TDruvClientCompTableZQ* table = Rows(names);
    // The model is given no visible-row count here.
    TDataSetTableModel model; // a window of one row, however many rows the view shows
    model.setDataSet(table);
    const int column = table->FieldByName(QStringLiteral("NAME"))->Index();
    int scrolls = 0;
    // Both scroll events count, so any move by painting shows up in the counter.
    table->BeforeScroll = [&](TDataSet*) { ++scrolls; };
    table->AfterScroll = [&](TDataSet*) { ++scrolls; };
    // One repaint of a view 30 rows high whose top row is top: the names it shows.
    auto paint = [&](int top) {
        QStringList shown;
        for (int row = top; row < top + 30; ++row) {
            for (int c = 0; c < model.columnCount(); ++c)
                (void)model.data(model.index(row, c));
            shown << model.data(model.index(row, column)).toString();
        }
        return shown;
    };
    auto expected = [&](int top) { return names.mid(top, 30); };

    // The record is set to 3 and the counter is reset, so only moves caused by painting are
    // counted.
    table->SetRecNo(3);
    scrolls = 0;
    EXPECT_EQ(paint(0), expected(0));
    EXPECT_EQ(table->RecNo(), 3);
    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("EDIT3"));
    QStringList whileEditing = expected(0);
    // Record 3 is list index 2, so the view shows the unposted EDIT3 there while other rows stay
    // as they were.
    whileEditing[2] = QStringLiteral("EDIT3");
    EXPECT_EQ(paint(0), whileEditing);
    // Painting rows 501 to 530 during the edit must neither post it nor move it.
    EXPECT_EQ(paint(500), expected(500));
    table->Post();

    EXPECT_EQ(paint(500), expected(500)); // the view scrolled far away
    table->SetRecNo(4);
    scrolls = 0;
    // After painting far rows, the edit and post act on record 4 and no scroll event fires.
    EXPECT_EQ(paint(500), expected(500));
    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("EDIT4"));
    table->Post();
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(table->RecNo(), 4);

    // The expected names change at indexes 2 and 3, records 3 and 4.
    QStringList rows = names;
    rows[2] = QStringLiteral("EDIT3");
    rows[3] = QStringLiteral("EDIT4");
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), rows);
    EXPECT_EQ(paint(0), rows.mid(0, 30));
}

// A view that reads far rows while it is told of a change (inside Insert, Post, Delete) must not
// move what those operations work on.
TEST_F(TableDataSetTest, AViewReadingInsideNotificationsLeavesInsertPostAndDeleteInPlace)
{
    QStringList names;
    for (int i = 1; i <= 60; ++i)
        names << QStringLiteral("N%1").arg(i);
    TDruvClientCompTableZQ* table = Rows(names);
    TDataSetTableModel model;
    // The tester stops the test at the first signal that breaks the item-model rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setDataSet(table);
    int reads = 0;
    // The handler reads the last ten rows each time the model reports a change, so reading happens
    // during Insert, Post and Delete.
    auto readFar = [&] {
        for (int row = model.rowCount() - 10; row < model.rowCount(); ++row)
            reads += model.data(model.index(row, 0)).isValid();
    };
    QObject::connect(&model, &QAbstractItemModel::dataChanged, readFar);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, readFar);
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, readFar);
    QObject::connect(&model, &QAbstractItemModel::modelReset, readFar);

    table->SetRecNo(5);
    // Record 5 is taken by the inserted row, and the record must stay there after Post.
    table->Insert();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("INS"));
    table->Post();
    EXPECT_EQ(table->RecNo(), 5);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("INS"));
    table->SetRecNo(10);
    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("ED"));
    table->Post();
    EXPECT_EQ(table->RecNo(), 10);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("ED"));
    table->SetRecNo(20);
    // Deleting record 20 leaves the record at 20, now on the row that followed it.
    table->Delete();
    EXPECT_EQ(table->RecNo(), 20);
    EXPECT_GT(reads, 0);

    // The expected list repeats the same steps: insert at index 4, replace index 9, then remove
    // index 19.
    QStringList rows = names;
    rows.insert(4, QStringLiteral("INS"));
    rows[9] = QStringLiteral("ED");
    rows.removeAt(19);
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), rows);
    // Index 19 of the final list is the row that followed the deleted one.
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), rows.at(19));
    EXPECT_EQ(Column(*table, QStringLiteral("NAME")), rows);
}

// Qt's own delegate over every column of a row: an editor committed unchanged keeps the value,
// a text typed into a byte cell is taken as hexadecimal.
TEST_F(TableDataSetTest, QtsDelegateCommitsAnUnchangedCellUnchangedInEveryColumn)
{
    TDruvClientCompTableZQ* table = Rows();
    // A single row is appended and every field of T_ROWS is given a value, so each column has
    // something to commit.
    table->Append();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Grid"));
    table->FieldByName(QStringLiteral("RAW4"))->SetAsString(QStringLiteral("0A0B0C0D"));
    table->FieldByName(QStringLiteral("RAW16"))->SetAsString(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    table->FieldByName(QStringLiteral("NUM2"))->SetAsString(QStringLiteral("42"));
    table->FieldByName(QStringLiteral("NUM4"))->SetAsString(QStringLiteral("1234"));
    table->FieldByName(QStringLiteral("NUM6"))->SetAsString(QStringLiteral("123456"));
    table->FieldByName(QStringLiteral("NUM20"))->SetAsString(QStringLiteral("12345678901234567890"));
    table->FieldByName(QStringLiteral("AMOUNT"))->SetAsString(QStringLiteral("12345678901234.56"));
    table->FieldByName(QStringLiteral("DAY"))->SetAsVariant(QDate(2024, 2, 29));
    table->FieldByName(QStringLiteral("COUNT"))->SetAsInteger(-7);
    table->Post();

    TDataSetTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setDataSet(table);
    ASSERT_EQ(model.rowCount(), 1);
    QStringList before;
    // Each field's text is taken before any editor opens, and it is compared after each unchanged
    // commit.
    for (int c = 0; c < model.columnCount(); ++c)
        before << table->Fields().Fields(c)->AsString();
    for (int c = 0; c < model.columnCount(); ++c) {
        SCOPED_TRACE(table->Fields().Fields(c)->FieldName().toStdString());
        // Each column is edited and committed unchanged through the delegate, and must leave the
        // browse state and the text as they were.
        EditThroughDelegate(model, model.index(0, c));
        EXPECT_EQ(table->State(), dsBrowse) << model.lastError().toStdString();
        EXPECT_EQ(table->Fields().Fields(c)->AsString(), before.at(c)) << model.lastError().toStdString();
    }
    const int raw4 = table->FieldByName(QStringLiteral("RAW4"))->Index();
    // The typed text has three bytes for the four-byte RAW4, so the RFC field holds CAFE0100 and
    // the cell shows that text.
    EditThroughDelegate(model, model.index(0, raw4), TypeText(QStringLiteral("cafe01")));
    RfcRows().SetRecNo(1);
    EXPECT_EQ(RfcRows().GetFields()->ItemByName(QStringLiteral("RAW4"))->AsBytes(), QByteArray::fromHex("CAFE0100"));
    EXPECT_EQ(model.data(model.index(0, raw4), Qt::EditRole).toString(), QStringLiteral("CAFE0100"));
}

// Qt's default cell editor holds 32767 characters: a longer STRING, or an XSTRING whose hexadecimal
// text is longer, is not edited in its cell (which says why) and an Enter in the view keeps it
// whole; a short value commits unchanged, and a refused text is quoted only by its start.
TEST_F(TableDataSetTest, QtsCellEditorNeverCutsALongStringOrByteString)
{
    // A widget application is needed for the view, its editors and the key click.
    EnsureWidgetsApplication();
    function = Function("Z_DS_WIDE");
    TDruvClientCompTableZQ* table = Table(function, "T_WIDE");
    table->Open();
    // S1 holds 100003 characters. BLOB's 20000 bytes make 40000 hexadecimal characters, which is
    // the length each tooltip must state.
    const QString longText = QString(100000, u'x') + QStringLiteral("end");
    const QByteArray longBytes(20000, '\x5a');
    table->Append();
    table->FieldByName(QStringLiteral("ID"))->SetAsInteger(1);
    table->FieldByName(QStringLiteral("S1"))->SetAsString(longText);
    table->FieldByName(QStringLiteral("S2"))->SetAsString(QStringLiteral("short"));
    table->FieldByName(QStringLiteral("BLOB"))->SetAsVariant(longBytes);
    table->Post();
    TDataSetTreeModel tree;
    tree.setDataSet(table);
    TDataSetTableModel model;
    model.setDataSet(table);
    QTableView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.show();

    struct TCase
    {
        const char* Field;
        bool InPlace;
        int Length; // of the edit text
    };
    const TCase cases[] = {{"S1", false, 100003}, {"BLOB", false, 40000}, {"S2", true, 5}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field);
        TField* field = table->FieldByName(QString::fromUtf8(c.Field));
        const QString before = field->AsString();
        const QModelIndex index = model.index(0, field->Index());
        // Only the short S2 is editable in place, in both the table model and the tree model. In
        // the tree model, fields are rows and column 1 holds the value.
        EXPECT_EQ(bool(model.flags(index) & Qt::ItemIsEditable), c.InPlace);
        const QModelIndex treeIndex = tree.index(field->Index(), 1);
        EXPECT_EQ(bool(tree.flags(treeIndex) & Qt::ItemIsEditable), c.InPlace);
        // A cell not editable in place explains itself in a tooltip that gives its text length,
        // while S2 has no tooltip.
        for (const QVariant& tip : {model.data(index, Qt::ToolTipRole), tree.data(treeIndex, Qt::ToolTipRole)}) {
            if (c.InPlace)
                EXPECT_FALSE(tip.isValid());
            else
                EXPECT_TRUE(tip.toString().contains(QStringLiteral("%1 characters").arg(c.Length))) << tip.toString().toStdString();
        }

        view.setCurrentIndex(index);
        view.edit(index);
        // Only the in-place cell gets a QLineEdit, and Return commits it unchanged.
        auto* editor = qobject_cast<QLineEdit*>(view.indexWidget(index));
        EXPECT_EQ(editor != nullptr, c.InPlace);
        if (editor)
            QTest::keyClick(editor, Qt::Key_Return); // committed unchanged
        // Posted deferred deletes are delivered so that the closed editor is really gone before
        // the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(table->State(), dsBrowse) << model.lastError().toStdString();
        EXPECT_EQ(field->AsString().size(), before.size());
        // The size is compared first and the texts with == so that a failure does not print 100000
        // characters.
        EXPECT_TRUE(field->AsString() == before);
    }
    EXPECT_TRUE(table->FieldByName(QStringLiteral("S1"))->AsString() == longText);
    EXPECT_TRUE(table->FieldByName(QStringLiteral("BLOB"))->AsVariant().toByteArray() == longBytes);

    // A text cut by an editor is refused with a message of its start.
    const QModelIndex blob = model.index(0, table->FieldByName(QStringLiteral("BLOB"))->Index());
    // The 32767 characters that the default editor holds are refused as a BLOB value. The message
    // quotes only the start, so it stays under 200 characters and begins with '5555.
    EXPECT_FALSE(model.setData(blob, QString(32767, u'5')));
    EXPECT_LT(model.lastError().size(), 200) << model.lastError().left(200).toStdString();
    EXPECT_TRUE(model.lastError().startsWith(QStringLiteral("'5555"))) << model.lastError().left(200).toStdString();
    EXPECT_TRUE(table->FieldByName(QStringLiteral("BLOB"))->AsVariant().toByteArray() == longBytes);
    // Code still sets a long value through the model.
    const QString longer = longText + QStringLiteral("+");
    // A value set from code through the model is not limited by the editor, so the text one
    // character longer is accepted.
    ASSERT_TRUE(model.setData(model.index(0, table->FieldByName(QStringLiteral("S1"))->Index()), longer))
        << model.lastError().toStdString();
    EXPECT_TRUE(table->FieldByName(QStringLiteral("S1"))->AsString() == longer);
}

// A value typed into a line edit that QDataWidgetMapper maps onto the table model, refused by a
// handler: the mapper's submit answers false, the model says why and neither the record nor the
// RFC table takes the value; the next submit answers for what was written after it.
TEST_F(TableDataSetTest, AMappersSubmitAnswersFalseForARefusedValue)
{
    using namespace pelk::test::dataset;
    EnsureWidgetsApplication();
    // Each refusal installs its own handler on NAME, over a fresh data set.
    for (const TMapperRefusal& refusal : MapperRefusals()) {
        SCOPED_TRACE(refusal.What);
        TDruvClientCompTableZQ* table = Rows({QStringLiteral("A"), QStringLiteral("B")});
        table->First();
        refusal.Install(*table, QStringLiteral("NAME"));
        TDataSetTableModel model;
        model.setDataSet(table);
        QDataWidgetMapper mapper;
        // With manual submit only TypeAndSubmit writes to the model, so each submit answers for
        // the one typed value.
        mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
        mapper.setModel(&model);
        QLineEdit edit;
        mapper.addMapping(&edit, table->FieldByName(QStringLiteral("NAME"))->Index());
        mapper.toFirst();
        ASSERT_EQ(edit.text().trimmed(), QStringLiteral("A"));

        EXPECT_FALSE(TypeAndSubmit(mapper, edit, QStringLiteral("bad")));
        EXPECT_EQ(model.lastError(), refusal.Message);
        EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
        // A refusal may close the data set. The test then reopens it and moves the mapper back to
        // the first row before reading.
        EXPECT_EQ(table->State(), refusal.Closes ? dsInactive : dsBrowse);
        if (refusal.Closes) {
            table->Open();
            mapper.toFirst();
        }
        EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), QStringLiteral("A"));

        // After the refusal, a good value submits, and the RFC table's first row becomes "good".
        EXPECT_TRUE(TypeAndSubmit(mapper, edit, QStringLiteral("good"))) << model.lastError().toStdString();
        EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), QStringList({QStringLiteral("good"), QStringLiteral("B")}));
    }
}

// A value longer than its RFC field is refused naming the field, through the field and through
// the model, and the record keeps its value.
TEST_F(TableDataSetTest, AValueTooLongForItsFieldIsRefusedNamingTheField)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("kept")});
    struct TCase
    {
        const char* Field;
        QVariant Value;
        const char* Message;
    };
    // Hexadecimal text counts in bytes, so 34 ones make 17 bytes for RAW16 and 10 hex digits make
    // 5 for RAW4. A number counts its digits, so 12345 has 5 for NUM4.
    const TCase cases[] = {
        {"NAME", QStringLiteral("ELEVENCHARS"), "Value of field 'NAME' is too long: 11 characters, at most 10."},
        {"RAW4", QStringLiteral("0102030405"), "Value of field 'RAW4' is too long: 5 bytes, at most 4."},
        {"RAW4", QByteArray("\x01\x02\x03\x04\x05", 5), "Value of field 'RAW4' is too long: 5 bytes, at most 4."},
        {"RAW16", QString(34, u'1'), "Value of field 'RAW16' is too long: 17 bytes, at most 16."},
        {"NUM4", 12345, "Value of field 'NUM4' is too long: 5 digits, at most 4."},
        {"NUM2", QStringLiteral("123"), "Value of field 'NUM2' is too long: 3 digits, at most 2."},
        {"NUM20", QStringLiteral("123456789012345678901"), "Value of field 'NUM20' is too long: 21 digits, at most 20."},
    };
    TDataSetTableModel model;
    model.setDataSet(table);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field);
        const QString field = QString::fromUtf8(c.Field);
        const QString before = table->FieldByName(field)->AsString();
        // The field path refuses the value inside an edit, and Cancel leaves browse state for the
        // model path.
        table->Edit();
        EXPECT_EQ(MessageOf<zq::Exception>([&] { table->FieldByName(field)->SetAsVariant(c.Value); }), QString::fromUtf8(c.Message));
        table->Cancel();
        const int column = table->FieldByName(field)->Index();
        // The model refuses the same value with the same message, and leaves the data set browsing
        // with the old value.
        EXPECT_FALSE(model.setData(model.index(0, column), c.Value));
        EXPECT_EQ(model.lastError(), QString::fromUtf8(c.Message));
        EXPECT_EQ(table->State(), dsBrowse);
        EXPECT_EQ(table->FieldByName(field)->AsString(), before);
    }
    EXPECT_EQ(TableColumn(RfcRows(), QStringLiteral("NAME")), QStringList{QStringLiteral("kept")});
}

TEST_F(TableDataSetTest, AnInvalidValueAndAnEmptyKeyListGiveMessagesThatSayWhat)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("one")});
    table->Edit();
    // The year 10000 is refused, with a message that names the field DAY.
    const QString message =
        MessageOf<zq::Exception>([&] { table->FieldByName(QStringLiteral("DAY"))->SetAsVariant(QDate(10000, 1, 1)); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Invalid value for field 'DAY': "))) << message.toStdString();
    table->Cancel();
    // Both an empty list and a list of blanks between separators name no key field, and Locate and
    // Lookup refuse them alike.
    for (const QString& keys : {QString(), QStringLiteral(" ; ")}) {
        EXPECT_EQ(MessageOf<zq::Exception>([&] { table->Locate(keys, QStringLiteral("one"), {}); }),
                  QStringLiteral("Locate and Lookup need at least one key field"));
        EXPECT_EQ(MessageOf<zq::Exception>([&] { (void)table->Lookup(keys, QStringLiteral("one"), QStringLiteral("NAME")); }),
                  QStringLiteral("Locate and Lookup need at least one key field"));
    }
}

// Keys of dates, times, packed numbers and long NUMs match the rows that hold them, in the types
// the data-set fields give and in text.
TEST_F(TableDataSetTest, LocateAndLookupConvertTheKeyToTheTypeOfTheField)
{
    TDruvClientCompTableZQ* table = Rows();
    // Row r gets DAY 2024-01-r, AMOUNT r.25 and a 20-digit NUM20 ending in r.
    for (int row = 1; row <= 3; ++row) {
        table->Append();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("R%1").arg(row));
        table->FieldByName(QStringLiteral("DAY"))->SetAsVariant(QDate(2024, 1, row));
        table->FieldByName(QStringLiteral("AMOUNT"))->SetAsString(QStringLiteral("%1.25").arg(row));
        table->FieldByName(QStringLiteral("NUM20"))->SetAsString(QStringLiteral("1234567890123456789%1").arg(row));
        table->Post();
    }
    struct TCase
    {
        const char* What;
        const char* Field;
        QVariant Key;
        int Row; // 0: none
    };
    const TCase cases[] = {
        {"date", "DAY", QDate(2024, 1, 2), 2},
        {"date as ISO text", "DAY", QStringLiteral("2024-01-03"), 3},
        {"date of no row", "DAY", QDate(2024, 1, 9), 0},
        {"packed as double", "AMOUNT", 2.25, 2},
        {"packed as text", "AMOUNT", QStringLiteral("3.25"), 3},
        {"packed as text with another scale", "AMOUNT", QStringLiteral("1.250"), 1},
        {"NUM beyond 18 digits as text", "NUM20", QStringLiteral("12345678901234567892"), 2},
        {"NUM beyond 18 digits off by one", "NUM20", QStringLiteral("12345678901234567894"), 0},
        {"key that does not convert", "DAY", QStringLiteral("not a date"), 0},
    };
    // Each case starts at record 1, so a miss leaves RecNo at 1 and Lookup answers an invalid
    // QVariant.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        table->First();
        EXPECT_EQ(table->Locate(QString::fromUtf8(c.Field), c.Key, {}), c.Row != 0);
        EXPECT_EQ(table->RecNo(), c.Row != 0 ? c.Row : 1);
        const QVariant name = table->Lookup(QString::fromUtf8(c.Field), c.Key, QStringLiteral("NAME"));
        EXPECT_EQ(name, c.Row != 0 ? QVariant(QStringLiteral("R%1").arg(c.Row)) : QVariant());
    }

    // Times get their own function and table. A key one second off matches no row.
    function = Function("Z_DS_WHEN");
    TDruvClientCompTableZQ* times = Table(function, "T_WHEN");
    times->Open();
    for (const QTime& time : {QTime(8, 0), QTime(13, 45, 30), QTime(23, 59, 59)}) {
        times->Append();
        times->FieldByName(QStringLiteral("HOUR"))->SetAsVariant(time);
        times->Post();
    }
    EXPECT_TRUE(times->Locate(QStringLiteral("HOUR"), QTime(13, 45, 30), {}));
    EXPECT_EQ(times->RecNo(), 2);
    EXPECT_TRUE(times->Locate(QStringLiteral("HOUR"), QStringLiteral("23:59:59"), {}));
    EXPECT_EQ(times->RecNo(), 3);
    EXPECT_FALSE(times->Locate(QStringLiteral("HOUR"), QTime(13, 45, 31), {}));
}

// A BYTE or XSTRING field shows and takes its value as hexadecimal text: Locate and Lookup read a
// text key the same way.
TEST_F(TableDataSetTest, LocateAndLookupOnABytesFieldReadATextKeyAsHexadecimal)
{
    TDruvClientCompTableZQ* table = Rows();
    for (int row = 1; row <= 3; ++row) {
        table->Append();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("R%1").arg(row));
        // RAW4 of row r is the text CAFE00 followed by r in two digits, for example CAFE0002 for
        // row 2.
        table->FieldByName(QStringLiteral("RAW4"))->SetAsString(QStringLiteral("CAFE00%1").arg(row, 2, 10, QChar(u'0')));
        table->Post();
    }
    function = Function("Z_DS_WIDE");
    TDruvClientCompTableZQ* wide = Table(function, "T_WIDE");
    wide->Open();
    for (int row = 1; row <= 3; ++row) {
        wide->Append();
        wide->FieldByName(QStringLiteral("ID"))->SetAsInteger(row);
        // BLOB of row r is three bytes of 0xA0 + r, so row 2 shows A2A2A2.
        wide->FieldByName(QStringLiteral("BLOB"))->SetAsVariant(QByteArray(3, char(0xA0 + row)));
        wide->Post();
    }
    struct TCase
    {
        const char* What;
        TDruvClientCompTableZQ* Table;
        const char* Field;
        QVariant Key;
        int Row; // 0: none
    };
    // After the appends, the current record is row 3, so the first case's key is the text
    // CAFE0003. CAFE000 has an odd number of digits and matches no row.
    const TCase cases[] = {
        {"BYTE as the text its cell shows", table, "RAW4", table->FieldByName(QStringLiteral("RAW4"))->AsString(), 3},
        {"BYTE as lower-case text", table, "RAW4", QStringLiteral("cafe0002"), 2},
        {"BYTE as bytes", table, "RAW4", QByteArray::fromHex("CAFE0001"), 1},
        {"BYTE of no row", table, "RAW4", QStringLiteral("CAFE0009"), 0},
        {"BYTE as text that is not hexadecimal", table, "RAW4", QStringLiteral("CAFE000"), 0},
        {"XSTRING as text", wide, "BLOB", QStringLiteral("A2A2A2"), 2},
        {"XSTRING as bytes", wide, "BLOB", QByteArray(3, char(0xA3)), 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Table->First();
        EXPECT_EQ(c.Table->Locate(QString::fromUtf8(c.Field), c.Key, {}), c.Row != 0);
        EXPECT_EQ(c.Table->RecNo(), c.Row != 0 ? c.Row : 1);
        c.Table->First();
        // The table's Lookup answers NAME, which is R plus the row, and the wide one answers its
        // ID.
        const QString result = c.Table == table ? QStringLiteral("NAME") : QStringLiteral("ID");
        const QVariant expected = c.Row == 0 ? QVariant() : c.Table == table ? QVariant(QStringLiteral("R%1").arg(c.Row)) : QVariant(c.Row);
        EXPECT_EQ(c.Table->Lookup(QString::fromUtf8(c.Field), c.Key, result), expected);
    }
}

// Each handler the table data set's operations run frees the form (a window closing itself): the
// operation finishes on a whole data set, and the form goes at the event loop.
TEST_F(TableDataSetTest, AHandlerFreeingTheFormWaitsForTheTablesOperationToReturn)
{
    using namespace pelk::test::dataset;
    EnsureWidgetsApplication();
    const TDataSetAction change = [](TDataSet& ds) { ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed")); };
    // The cases come from the shared helpers of the dataset namespace, with NAME as key field, "B"
    // as key and change as the edit they make.
    const std::vector<TFreeFromHandlerCase> cases = RecordsFreeCases(QStringLiteral("NAME"), QStringLiteral("B"), change);
    ExpectFreeWaitsForTheOperation(
        [this] {
            // Each case gets a new form with open rows A, B and C, handed over together with its
            // data set.
            TComponentPtr<TComponent> form;
            TDataSet* rows = NewRowsForm(form);
            return std::pair<TComponentPtr<TComponent>, TDataSet*>(std::move(form), rows);
        },
        cases);
}

TEST_F(TableDataSetTest, LookupOnAClosedTableRaisesTheClosedDataSetError)
{
    TDruvClientCompTableZQ* table = Rows({QStringLiteral("A")});
    // Lookup on the closed data set raises the common closed-data-set message.
    table->Close();
    EXPECT_EQ(pelk::test::dataset::ErrorMessageOf([&] {
                  (void)table->Lookup(QStringLiteral("NAME"), QStringLiteral("A"), QStringLiteral("NAME"));
              }),
              QString::fromLatin1(zq::DataSetMessages::DataSetClosed));
}

// Each handler that the table data set's operations run with more of them to follow closes it,
// unprepares its function, logs the connection off or frees either: a close stops the operation
// with the closed-data-set error, a free waits for it, and nothing freed is touched.
TEST_F(TableDataSetTest, AHandlerClosingTheTableOrTakingAwayWhatItReadsStopsItsOperationSafely)
{
    using namespace pelk::test::dataset;
    EnsureWidgetsApplication();
    const TDataSetAction change = [](TDataSet& ds) { ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed")); };
    std::vector<THandlerCase> cases = RecordsHandlerCases(QStringLiteral("NAME"), change);
    // A handler on BeforeScroll frees the form while SetRecNo moves to row 3.
    cases.push_back({"BeforeScroll of RecNo", FreeOn(&TDataSet::BeforeScroll), {}, [](TDataSet& ds) { ds.SetRecNo(3); }});
    // Locate with an edit pending posts first, so AfterPost runs inside Locate.
    cases.push_back({"AfterPost of Locate's post", FreeOn(&TDataSet::AfterPost), EditAnd(change), [](TDataSet& ds) {
                         ds.Locate(QStringLiteral("NAME"), QStringLiteral("C"), {});
                     }});
    // The model's setData starts an edit, so AfterEdit runs inside it. A refused setData is turned
    // into an exception carrying the model's message.
    cases.push_back({"AfterEdit of a view's edit", FreeOn(&TDataSet::AfterEdit), {}, [](TDataSet& ds) {
                         TDataSetTableModel model;
                         model.setDataSet(&ds);
                         if (!model.setData(model.index(0, 0), QStringLiteral("viewed"), Qt::EditRole))
                             throw zq::Exception(model.lastError());
                     }});
    ExpectHandlerStepsEndTheOperationSafely([this](TComponentPtr<TComponent>& form) { return NewRowsForm(form); }, cases,
                                            RfcHandlerSteps());
}

// A handler of one data set of a function frees another data set of it while the function posts,
// refreshes or closes them all: the function goes on with the data sets that are left.
TEST_F(TableDataSetTest, AHandlerFreeingAnotherDataSetOfTheFunctionLeavesItOutOfThePostRefreshAndClose)
{
    using namespace pelk::test::dataset;
    struct TCase
    {
        const char* What;
        TDataSetNotifyEvent TDataSet::*Event;
        std::function<void(TDruvClientCompFunctionZQ&)> Operation;
        bool Edited;
    };
    // BeforePost only runs for a pending edit, so that case edits the first data set beforehand.
    const TCase cases[] = {
        {"BeforePost of the call's post", &TDataSet::BeforePost, [](TDruvClientCompFunctionZQ& f) { EXPECT_TRUE(f.ExecFunction()); }, true},
        {"AfterRefresh of the call's refresh", &TDataSet::AfterRefresh, [](TDruvClientCompFunctionZQ& f) { EXPECT_TRUE(f.ExecFunction()); }, false},
        {"BeforeClose of an unprepare", &TDataSet::BeforeClose, [](TDruvClientCompFunctionZQ& f) { f.SetPrepared(false); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto [form, rfc] = NewFunctionForm("Z_DS_ROWS");
        // The structured bindings are captured through init-captures. Each new data set belongs to
        // the form and shows the function's T_ROWS.
        auto newRows = [&form = form, rfc = rfc] {
            auto* rows = CreateComponent<TDruvClientCompTableZQ>(form.get());
            rows->SetFunc(rfc);
            rows->SetTableName(QStringLiteral("T_ROWS"));
            rows->Open();
            return rows;
        };
        TDruvClientCompTableZQ* first = newRows();
        AppendRows(*first, QStringLiteral("NAME"), {QStringLiteral("A")});
        // QPointer becomes null once the second data set is freed, so the handler frees it at most
        // once and the test can tell it is gone.
        const QPointer<TComponent> second(newRows());
        if (c.Edited) {
            first->Edit();
            first->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("B"));
        }
        first->*c.Event = [&second](TDataSet*) {
            if (!second.isNull())
                second->Free();
        };
        // The function's post, refresh or unprepare runs the handler of the first data set, and
        // must end with the second gone.
        c.Operation(*rfc);
        EXPECT_TRUE(second.isNull());
    }
}

// A handler of a data set frees its function while the function closes the data set for an
// unprepare: the function stays until that is done and goes at the event loop.
TEST_F(TableDataSetTest, AHandlerFreeingTheFunctionWhileItClosesItsDataSetsWaitsForTheClose)
{
    EnsureWidgetsApplication();
    auto [form, rfc] = NewFunctionForm("Z_DS_ROWS");
    auto* rows = CreateComponent<TDruvClientCompTableZQ>(form.get());
    rows->SetFunc(rfc);
    rows->SetTableName(QStringLiteral("T_ROWS"));
    rows->Open();
    const QPointer<TComponent> functionAlive(rfc);
    // The handler frees the function from inside the close that its own unprepare started.
    rows->BeforeClose = [rfc = rfc](TDataSet*) { rfc->Free(); };
    // Changing the function's name closes its data sets, which runs the handler above.
    rfc->SetObjName(QStringLiteral("Z_DS_ABC"));
    ASSERT_FALSE(functionAlive.isNull()) << "freed while it closed its data sets";
    EXPECT_FALSE(rows->Active());
    // The function only goes when posted events are delivered.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(functionAlive.isNull());
}

// ---- Opening and closing from their own handlers ------------------------------------------------

// A BeforeOpen that opens the data set, and a BeforeClose that closes it (itself, or by logging off
// the connection it reads through, with an edit pending where it edits), in every kind of data
// set: the open or close is done once, each handler runs once, and the data set opens and closes
// as before afterwards.
TEST_F(DataSetTest, AnOpenOrCloseAskedForByItsBeforeHandlerIsDoneOnce)
{
    connection->SetActive(true);
    struct TKind
    {
        const char* What;
        std::function<TDataSet*()> New;
        // Only the server table is given no field to edit, so only it closes without an edit
        // pending.
        QString EditField; // empty: the data set does not edit
        bool ReadsThroughTheConnection;
    };
    const TKind kinds[] = {
        {"table", [this] { return Table(Function("STFC_STRUCTURE"), "RFCTABLE"); }, QStringLiteral("RFCCHAR4"), true},
        {"parameters", [this] { return Parameters(Function("STFC_CONNECTION"), zqDruvClientCompEnums::ptInZQ); },
         QStringLiteral("REQUTEXT"), true},
        {"server table",
         [this] {
             auto* table = CreateComponent<TDruvClientCompServerTableZQ>(root.get());
             table->SetConnection(connection);
             table->SetTableName(QStringLiteral("ZPELK_COUNTRY"));
             return table;
         },
         QString(), true},
        {"application's own",
         [this] {
             auto* own = CreateComponent<TMemDataSet>(root.get(), std::vector<TMemColumn>{{"ID", ftInteger}, {"NAME", ftWideString, 20}});
             own->AddRow({1, "one"});
             return own;
         },
         QStringLiteral("NAME"), false},
    };
    struct TStep
    {
        const char* What;
        std::function<void(TDataSet&)> Run;
        bool ThroughTheConnection;
    };
    const TStep closeSteps[] = {
        {"closes it", [](TDataSet& ds) { ds.Close(); }, false},
        {"logs the connection off", [this](TDataSet&) { connection->SetActive(false); }, true},
    };
    // A handler that asked again each time it ran would recurse without end: it stops at 50.
    constexpr int runaway = 50;
    for (const TKind& kind : kinds) {
        SCOPED_TRACE(kind.What);
        TDataSet* ds = kind.New();
        int befores = 0;
        int afters = 0;
        // The handler asks to open again from inside BeforeOpen. Since befores must be 1, that
        // nested Open runs no second BeforeOpen.
        ds->BeforeOpen = [&befores](TDataSet* dataSet) {
            if (++befores < runaway)
                dataSet->Open();
        };
        ds->AfterOpen = [&afters](TDataSet*) { ++afters; };
        ds->Open();
        EXPECT_TRUE(ds->Active());
        EXPECT_EQ(befores, 1);
        EXPECT_EQ(afters, 1);
        ds->BeforeOpen = nullptr;
        ds->AfterOpen = nullptr;

        for (const TStep& step : closeSteps) {
            // The memory data set reads through no connection, so the log-off step is skipped for
            // it.
            if (step.ThroughTheConnection && !kind.ReadsThroughTheConnection)
                continue;
            SCOPED_TRACE(step.What);
            ds->Open();
            // An edit is left pending so that the close must drop it.
            if (!kind.EditField.isEmpty()) {
                ds->Edit();
                ds->FieldByName(kind.EditField)->SetAsString(QStringLiteral("X"));
            }
            befores = 0;
            afters = 0;
            ds->BeforeClose = [&befores, &step](TDataSet* dataSet) {
                if (++befores < runaway)
                    step.Run(*dataSet);
            };
            ds->AfterClose = [&afters](TDataSet*) { ++afters; };
            ds->Close();
            EXPECT_FALSE(ds->Active());
            EXPECT_EQ(befores, 1);
            EXPECT_EQ(afters, 1);
            ds->BeforeClose = nullptr;
            ds->AfterClose = nullptr;
            // The connection is logged on again after the log-off step, so that the data set
            // reopens in browse state.
            connection->SetActive(true);
            ds->Open();
            EXPECT_TRUE(ds->Active());
            EXPECT_EQ(ds->State(), dsBrowse);
            ds->Close();
        }
    }
}

// ---- Forms -----------------------------------------------------------------------------------------

TEST(DataSetFormTest, AFormOfTheThreeDataSetsLoadsEveryPropertyAndSavesBackTheSameText)
{
    // The fixture form holds a connection, a function, a table, a parameters data set and a server
    // table. They are found by name below.
    TComponentPtr<TComponent> form = LoadFixture("datasets.dfm");
    auto* connection = Find<TDruvClientCompConnectionZQ>(*form, "Conn1");
    auto* function = Find<TDruvClientCompFunctionZQ>(*form, "Func1");
    auto* table = Find<TDruvClientCompTableZQ>(*form, "Table1");
    auto* parameters = Find<TDruvClientCompParametersZQ>(*form, "Params1");
    auto* server = Find<TDruvClientCompServerTableZQ>(*form, "Server1");
    ASSERT_TRUE(connection && function && table && parameters && server);

    EXPECT_EQ(table->GetFunc(), function);
    EXPECT_EQ(table->TableName(), QStringLiteral("RFCTABLE"));
    EXPECT_TRUE(table->ReadOnly());
    EXPECT_FALSE(table->AutoCalcFields());
    EXPECT_TRUE(table->ObjectView());
    EXPECT_EQ(parameters->GetFunc(), function);
    EXPECT_EQ(parameters->ParameterTypes(), zqDruvClientCompEnums::ptInZQ | zqDruvClientCompEnums::ptOutZQ |
                                                zqDruvClientCompEnums::ptVarZQ);
    EXPECT_TRUE(parameters->ReadOnly());
    EXPECT_FALSE(parameters->ObjectView());
    EXPECT_TRUE(parameters->AutoCalcFields());
    EXPECT_EQ(server->Connection(), connection);
    EXPECT_EQ(server->TableName(), QStringLiteral("ZPELK_COUNTRY"));
    EXPECT_EQ(server->RowCount(), 10);
    EXPECT_EQ(server->RowSkips(), 2);
    EXPECT_EQ(server->Select(), (QStringList{QStringLiteral("LAND1"), QStringLiteral("LANDX")}));
    EXPECT_EQ(server->Where(), (QStringList{QStringLiteral("WAERS = 'EUR'"), QStringLiteral("AND LAND1 <> 'AT'")}));
    EXPECT_EQ(server->DataFormat()->ReadTable(), rtText);
    EXPECT_TRUE(server->ReadOnly());
    EXPECT_FALSE(server->AutoCalcFields());
    // All three data sets load closed.
    for (TDataSet* dataSet : std::initializer_list<TDataSet*>{table, parameters, server})
        EXPECT_FALSE(dataSet->Active());

    // Writing the loaded form must give back the fixture's text exactly.
    EXPECT_EQ(zq::platform::writeComponentText(*form).toStdString(), FormFixture("datasets.dfm").toStdString());
}

// The opens a form asks for run once every component is loaded, the function's and connection's
// before the data set's: every order of the three components loads and ends open.
TEST_F(DataSetTest, ADataSetStoredOpenOpensWhateverTheOrderOfItsFunctionAndConnection)
{
    const TDruvClientAliasZQ& logon = *connection->Params();
    // The stored connection is active, so it logs on while the form loads, using the logon lines.
    const QString connectionObject = QStringLiteral("  object Conn1: TDruvClientCompConnectionZQ\r\n"
                                                    "    Active = True\r\n"
                                                    "    LoginPrompt = False\r\n")
                                     + LogonLines(logon) + QStringLiteral("  end\r\n");
    const QString dataSetObjects[] = {
        QStringLiteral("  object DataSet1: TDruvClientCompTableZQ\r\n"
                       "    Func = Func1\r\n"
                       "    TableName = 'RFCTABLE'\r\n"
                       "    Active = True\r\n"
                       "  end\r\n"),
        QStringLiteral("  object DataSet1: TDruvClientCompParametersZQ\r\n"
                       "    Func = Func1\r\n"
                       "    Active = True\r\n"
                       "  end\r\n"),
    };
    for (const QString& dataSetObject : dataSetObjects) {
        // The function is stored both with and without Prepared = True.
        for (const bool prepared : {false, true}) {
            const QString parts[] = {
                connectionObject,
                QStringLiteral("  object Func1: TDruvClientCompFunctionZQ\r\n"
                               "    ObjName = 'STFC_STRUCTURE'\r\n"
                               "%1"
                               "    Connection = Conn1\r\n"
                               "  end\r\n")
                    .arg(prepared ? QStringLiteral("    Prepared = True\r\n") : QString()),
                dataSetObject,
            };
            // Starting from the sorted order, next_permutation walks all six orders of the three
            // parts. Two data-set kinds times two prepared states times six orders make 24 loads.
            std::array<int, 3> order{0, 1, 2};
            do {
                QString text = QStringLiteral("object DataModule1: TComponent\r\n");
                for (const int part : order)
                    text += parts[part];
                text += QStringLiteral("end\r\n");
                SCOPED_TRACE(text.toStdString());
                TComponentPtr<TComponent> form = NewRoot();
                try {
                    zq::platform::readComponentText(*form, text);
                } catch (const zq::Exception& error) {
                    ADD_FAILURE() << error.message().toStdString();
                    // In a do-while loop, continue jumps to the condition, so a failed load still
                    // moves on to the next order.
                    continue;
                }
                auto* dataSet = Find<TDataSet>(*form, "DataSet1");
                auto* function = Find<TDruvClientCompFunctionZQ>(*form, "Func1");
                auto* loadedConnection = Find<TDruvClientCompConnectionZQ>(*form, "Conn1");
                ASSERT_TRUE(dataSet && function && loadedConnection);
                EXPECT_TRUE(dataSet->Active());
                EXPECT_TRUE(function->Prepared());
                EXPECT_TRUE(loadedConnection->GetActive());
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

TEST_F(DataSetTest, AFormTheLibrarySavedWithTheDataSetBeforeItsConnectionLoadsOpen)
{
    TComponentPtr<TComponent> saved = NewRoot();
    // The table is created before the function and the connection, so it is written ahead of them,
    // which the assertion checks.
    auto* table = CreateComponent<TDruvClientCompTableZQ>(saved.get());
    table->SetName(QStringLiteral("Table1"));
    auto* function = CreateComponent<TDruvClientCompFunctionZQ>(saved.get());
    function->SetName(QStringLiteral("Func1"));
    function->SetObjName(QStringLiteral("STFC_STRUCTURE"));
    auto* savedConnection = CreateComponent<TDruvClientCompConnectionZQ>(saved.get());
    savedConnection->SetName(QStringLiteral("Conn2"));
    savedConnection->SetLoginPrompt(false);
    pelk::test::SetDemoLogon(*savedConnection->Params());
    function->SetConnection(savedConnection);
    table->SetFunc(function);
    table->SetTableName(QStringLiteral("RFCTABLE"));
    savedConnection->SetActive(true);
    table->Open();
    const QString text = zq::platform::writeComponentText(*saved);
    ASSERT_LT(text.indexOf(QStringLiteral("Table1")), text.indexOf(QStringLiteral("Conn2"))) << text.toStdString();

    // The form keeps no logon parameters (a program sets them, or an alias holds them): they go
    // back in as a hand-written form holds them.
    const QString loginLine = QStringLiteral("    LoginPrompt = False\r\n");
    ASSERT_TRUE(text.contains(loginLine)) << text.toStdString();
    const TDruvClientAliasZQ& logon = *savedConnection->Params();
    const QString logonLines = LogonLines(logon);
    TComponentPtr<TComponent> loaded = NewRoot();
    zq::platform::readComponentText(*loaded, QString(text).replace(loginLine, loginLine + logonLines));
    auto* loadedTable = Find<TDruvClientCompTableZQ>(*loaded, "Table1");
    ASSERT_NE(loadedTable, nullptr);
    EXPECT_TRUE(loadedTable->Active());
    // Writing the loaded form gives the saved text back, with no logon lines in it.
    EXPECT_EQ(zq::platform::writeComponentText(*loaded), text);
}

TEST(DataSetFormTest, DefaultsAreNotSavedAndNoPropertyIsSavedTwice)
{
    // This test has no fixture, so the component classes are registered here before the form is
    // written and read.
    RegisterComponentClasses();
    TComponentPtr<TComponent> root = NewRoot();
    auto* table = CreateComponent<TDruvClientCompTableZQ>(root.get());
    table->SetName(QStringLiteral("Table1"));
    auto* parameters = CreateComponent<TDruvClientCompParametersZQ>(root.get());
    parameters->SetName(QStringLiteral("Params1"));
    auto* server = CreateComponent<TDruvClientCompServerTableZQ>(root.get());
    server->SetName(QStringLiteral("Server1"));
    // Three components with only their defaults write nothing but their object lines.
    EXPECT_EQ(zq::platform::writeComponentText(*root),
              QStringLiteral("object DataModule1: TComponent\r\n"
                             "  object Table1: TDruvClientCompTableZQ\r\n  end\r\n"
                             "  object Params1: TDruvClientCompParametersZQ\r\n  end\r\n"
                             "  object Server1: TDruvClientCompServerTableZQ\r\n  end\r\n"
                             "end\r\n"));

    // A non-default value of each property is written once, and the reloaded form writes the same
    // text.
    table->SetAutoCalcFields(false);
    parameters->SetObjectView(false);
    const QString saved = zq::platform::writeComponentText(*root);
    EXPECT_EQ(saved.count(QStringLiteral("AutoCalcFields = False")), 1) << saved.toStdString();
    EXPECT_EQ(saved.count(QStringLiteral("ObjectView = False")), 1) << saved.toStdString();
    TComponentPtr<TComponent> loaded = NewRoot();
    zq::platform::readComponentText(*loaded, saved);
    EXPECT_EQ(zq::platform::writeComponentText(*loaded), saved);
}

} // namespace

// ---- Values of every type ---------------------------------------------------------------------------

namespace {

double Bits(std::uint64_t bits)
{
    double value = 0;
    // The eight bytes are copied unchanged, so the double has exactly the given bit pattern, with
    // no conversion of values.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t BitsOf(double value)
{
    std::uint64_t bits = 0;
    // This is the inverse of Bits. The bits distinguish values that compare equal as doubles, such
    // as -0.0 and 0.0.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/// One value written into a field of a fresh row of T_TYPES, and how the data set shows it.
struct TTypeCase
{
    const char* What;
    const char* Field;
    std::function<void(TDruvFieldZQ*)> Set; // null: the row's initial value
    const char* Shown;                      // the data-set field's AsString, or "<null>"
};

const std::vector<TTypeCase>& TypeCases()
{
    // Case i fills row i + 1 of T_TYPES, so the order here is the row order. Every field listed
    // has an "initial" case with no setter, which InitialRow finds.
    static const std::vector<TTypeCase> cases = {
        {"initial CHAR", "NAME", nullptr, "<null>"},
        {"initial NUMC", "NUMBER", nullptr, "qlonglong 0"},
        {"initial long NUMC", "BIG", nullptr, "BCD 0"},
        {"initial INT", "COUNT", nullptr, "int 0"},
        {"initial INT2", "SMALL", nullptr, "int 0"},
        {"initial INT1", "TINY", nullptr, "int 0"},
        {"initial FLOAT", "RATE", nullptr, "double 0000000000000000"},
        {"initial DATE", "DAY", nullptr, "<null>"},
        {"initial TIME", "HOUR", nullptr, "<null>"},
        {"initial packed", "AMOUNT", nullptr, "BCD 0.00"},
        {"NUMC with leading zeros", "NUMBER", [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("0000000042")); }, "qlonglong 42"},
        {"NUMC of ten nines", "NUMBER", [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("9999999999")); }, "qlonglong 9999999999"},
        {"NUMC of zeros", "NUMBER", [](TDruvFieldZQ* f) { f->SetAsNumber(0); }, "qlonglong 0"},
        {"NUMC beyond 64 bits", "BIG", [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("98765432109876543210")); }, "BCD 98765432109876543210"},
        {"INT lowest", "COUNT", [](TDruvFieldZQ* f) { f->SetAsInteger(std::numeric_limits<std::int32_t>::min()); }, "int -2147483648"},
        {"INT highest", "COUNT", [](TDruvFieldZQ* f) { f->SetAsInteger(std::numeric_limits<std::int32_t>::max()); }, "int 2147483647"},
        {"INT zero", "COUNT", [](TDruvFieldZQ* f) { f->SetAsInteger(0); }, "int 0"},
        {"INT2 lowest", "SMALL", [](TDruvFieldZQ* f) { f->SetAsWord(-32768); }, "int -32768"},
        {"INT2 highest", "SMALL", [](TDruvFieldZQ* f) { f->SetAsWord(32767); }, "int 32767"},
        {"INT1 highest", "TINY", [](TDruvFieldZQ* f) { f->SetAsByte(255); }, "int 255"},
        {"INT1 above 127", "TINY", [](TDruvFieldZQ* f) { f->SetAsByte(200); }, "int 200"},
        {"FLOAT tenth", "RATE", [](TDruvFieldZQ* f) { f->SetAsDouble(0.1); }, "double 3fb999999999999a"},
        {"FLOAT negative zero", "RATE", [](TDruvFieldZQ* f) { f->SetAsDouble(-0.0); }, "double 0000000000000000"},
        {"FLOAT largest", "RATE", [](TDruvFieldZQ* f) { f->SetAsDouble(std::numeric_limits<double>::max()); }, "double 7fefffffffffffff"},
        {"FLOAT smallest subnormal", "RATE", [](TDruvFieldZQ* f) { f->SetAsDouble(std::numeric_limits<double>::denorm_min()); }, "double 0000000000000001"},
        {"FLOAT last bit", "RATE", [](TDruvFieldZQ* f) { f->SetAsDouble(Bits(0x3FF0000000000001ull)); }, "double 3ff0000000000001"},
        {"FLOAT infinity", "RATE", [](TDruvFieldZQ* f) { f->SetAsDouble(std::numeric_limits<double>::infinity()); }, "double 7ff0000000000000"},
        {"FLOAT not a number", "RATE", [](TDruvFieldZQ* f) { f->SetAsDouble(std::numeric_limits<double>::quiet_NaN()); }, "double 7ff8000000000000"},
        {"DATE leap day", "DAY", [](TDruvFieldZQ* f) { f->SetAsDate(TDruvDateTimeZQ::EncodeDate(2024, 2, 29)); }, "QDate 2024-02-29"},
        {"DATE first", "DAY", [](TDruvFieldZQ* f) { f->SetAsDate(TDruvDateTimeZQ::EncodeDate(1, 1, 1)); }, "QDate 0001-01-01"},
        {"DATE last", "DAY", [](TDruvFieldZQ* f) { f->SetAsDate(TDruvDateTimeZQ::EncodeDate(9999, 12, 31)); }, "QDate 9999-12-31"},
        {"DATE day zero", "DAY", [](TDruvFieldZQ* f) { f->SetAsDate(0.0); }, "QDate 1899-12-30"},
        {"DATE with a time of day", "DAY", [](TDruvFieldZQ* f) { f->SetAsDate(45000.75); }, "QDate 2023-03-15"},
        {"TIME afternoon", "HOUR", [](TDruvFieldZQ* f) { f->SetAsTime(TDruvDateTimeZQ::EncodeTime(13, 45, 30, 0)); }, "13:45:30.000"},
        {"TIME last second", "HOUR", [](TDruvFieldZQ* f) { f->SetAsTime(TDruvDateTimeZQ::EncodeTime(23, 59, 59, 0)); }, "23:59:59.000"},
        {"TIME midnight", "HOUR", [](TDruvFieldZQ* f) { f->SetAsTime(0.0); }, "<null>"},
        {"TIME with milliseconds", "HOUR", [](TDruvFieldZQ* f) { f->SetAsTime(0.5 + 1.0 / 86400.0 * 0.75); }, "12:00:00.000"},
        {"TIME as a fraction just below a second", "HOUR", [](TDruvFieldZQ* f) { f->SetAsTime(49003 / 86400.0); }, "13:36:43.000"},
        {"packed negative", "AMOUNT", [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("-1234.56")); }, "BCD -1234.56"},
        {"packed below one", "AMOUNT", [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("0.05")); }, "BCD 0.05"},
        {"packed zero", "AMOUNT", [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("0")); }, "BCD 0.00"},
        {"packed of all its digits", "AMOUNT", [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("9999999999999.99")); }, "BCD 9999999999999.99"},
        {"packed lowest", "AMOUNT", [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("-9999999999999.99")); }, "BCD -9999999999999.99"},
    };
    // The vector is built once, on the first call, and shared by every test, so row numbers stay
    // stable.
    return cases;
}

/// A data-set field's value with everything that tells values apart: the variant's type, a
/// time's milliseconds, a float's bits.
QString ShownVariant(const QVariant& value)
{
    // Both an invalid variant and a null one read as "<null>".
    if (!value.isValid() || value.isNull())
        return QStringLiteral("<null>");
    switch (value.typeId()) {
    case QMetaType::Double:
        // A double shows its 64 bits as 16 hexadecimal digits padded with zeros, so for example
        // 0.1 shows as 3fb999999999999a.
        return QStringLiteral("double %1").arg(BitsOf(value.toDouble()), 16, 16, QChar(u'0'));
    case QMetaType::QTime:
        // A time shows its milliseconds, so 12:00:00.750 would not pass as 12:00:00.000.
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default:
        // Other variants show their type name with their text, for example "int 0" or "qlonglong
        // 42".
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(value.typeName()), value.toString());
    }
}

/// A packed field's exact text, any other's value as ShownVariant.
QString Shown(const TField* field)
{
    // A non-null packed field shows its exact text, while a null one falls through to "<null>".
    if (field->DataType() == ftBCD && !field->IsNull())
        return QStringLiteral("BCD %1").arg(field->AsString());
    return ShownVariant(field->AsVariant());
}

} // namespace

/// Z_DS_TYPES prepared, with a row of T_TYPES per case; the data set over it, closed.
class TypesDataSetTest : public TableDataSetTest
{
protected:
    void SetUp() override
    {
        // Z_DS_TYPES is prepared, and its RFC table is filled directly with one row per case, in
        // order. The data set over it is created closed.
        TableDataSetTest::SetUp();
        function = Function("Z_DS_TYPES");
        function->SetPrepared(true);
        rows = function->RFCFunction()->TableByName(QStringLiteral("T_TYPES"));
        rows->SetActive(true);
        for (const TTypeCase& c : TypeCases()) {
            rows->Append();
            // A case without a setter leaves the appended row's initial value.
            if (c.Set)
                c.Set(rows->GetFields()->ItemByName(QString::fromUtf8(c.Field)));
            rows->Post();
        }
        table = Table(function, "T_TYPES");
    }

    /// The case's item in the RFC table's row.
    TDruvFieldZQ* Item(int row, const TTypeCase& c)
    {
        // The RFC table's current row is moved as a side effect, and later calls rely on no
        // particular position.
        rows->SetRecNo(row);
        return rows->GetFields()->ItemByName(QString::fromUtf8(c.Field));
    }

    /// The row that keeps the initial value of the case's field.
    static int InitialRow(const TTypeCase& c)
    {
        const auto& cases = TypeCases();
        // The first case with the same field and no setter holds the field's initial value. Its
        // 1-based index is its row.
        const auto initial = std::find_if(cases.begin(), cases.end(), [&c](const TTypeCase& other) {
            return !other.Set && std::strcmp(other.Field, c.Field) == 0;
        });
        return int(initial - cases.begin()) + 1;
    }

    IDruvTableZQ* rows = nullptr;
    TDruvClientCompTableZQ* table = nullptr;
};

TEST_F(TypesDataSetTest, EveryTypeReadsAsTheTableHoldsItInFieldsAndInTheModel)
{
    table->Open();
    TDataSetTableModel model;
    model.setDataSet(table);
    for (int row = 1; row <= int(TypeCases().size()); ++row) {
        const TTypeCase& c = TypeCases()[std::size_t(row - 1)];
        SCOPED_TRACE(c.What);
        table->SetRecNo(row);
        TField* field = table->FieldByName(QString::fromUtf8(c.Field));
        EXPECT_EQ(Shown(field), QString::fromUtf8(c.Shown));
        // The model reads the row on its own, with the record elsewhere.
        table->SetRecNo(row == 1 ? 2 : 1);
        const QVariant cell = model.data(model.index(row - 1, field->Index()), Qt::EditRole);
        table->SetRecNo(row);
        // Packed numbers as their exact text.
        const QVariant expected = field->DataType() == ftBCD && !field->IsNull() ? QVariant(field->AsString()) : field->AsVariant();
        EXPECT_EQ(ShownVariant(cell), ShownVariant(expected));
    }
}

// Each value goes back through the data set unchanged: an edit posted, an edit cancelled, a
// record appended; a cleared field reaches the table as its initial value.
TEST_F(TypesDataSetTest, EveryTypeWrittenThroughTheDataSetReachesTheTableAsItWas)
{
    table->Open();
    const int count = int(TypeCases().size());
    for (int row = 1; row <= count; ++row) {
        const TTypeCase& c = TypeCases()[std::size_t(row - 1)];
        if (!c.Set)
            continue;
        SCOPED_TRACE(c.What);
        const QString name = QString::fromUtf8(c.Field);
        table->SetRecNo(row);
        TField* field = table->FieldByName(name);
        // Value, text and null state are captured before the field is cleared, so they can be
        // written back.
        const QVariant value = field->AsVariant();
        const QString text = field->AsString();
        const bool hasValue = !field->IsNull();
        // A null value needs no write, because the cleared field already is null.
        const auto write = [&] {
            if (!hasValue)
                return;
            if (field->DataType() == ftBCD)
                field->SetAsString(text); // exact, where a double would round
            else
                field->SetAsVariant(value);
        };
        // This is the RFC table's text of the row before any change, and each write must bring it
        // back.
        const QString held = Item(row, c)->AsString();

        table->Edit();
        field->Clear();
        table->Post();
        // A cleared field must reach the table as that field's initial value, as held in
        // InitialRow's row.
        EXPECT_EQ(Item(row, c)->AsString(), Item(InitialRow(c), c)->AsString());
        table->Edit();
        write();
        table->Post();
        EXPECT_EQ(Shown(field), QString::fromUtf8(c.Shown));
        EXPECT_EQ(Item(row, c)->AsString(), held);

        table->Edit();
        field->Clear();
        // A cancelled clear brings the shown value back.
        table->Cancel();
        EXPECT_EQ(Shown(field), QString::fromUtf8(c.Shown));

        table->Append();
        write();
        table->Post();
        EXPECT_EQ(Shown(field), QString::fromUtf8(c.Shown));
        // The appended record is the table's last row and must hold the same text. Delete removes
        // it again so that row numbers keep matching the cases.
        EXPECT_EQ(Item(rows->GetRecordCount(), c)->AsString(), held);
        table->Delete();
    }
}

// Values that an RFC table cannot hold but a row in memory can (a time with milliseconds, a date
// with a time of day, a negative zero, a NUM of blanks) read as the record's text gives them back.
TEST_F(TableDataSetTest, ValuesBetweenTheRecordsStepsReadAsTheRecordGivesThemBack)
{
    auto* dataSet = OneRowDataSet();
    struct TCase
    {
        const char* What;
        TDruvDataTypeZQ Type;
        std::uint32_t Size;
        std::function<void(TDruvFieldZQ*)> Set;
        const char* Shown;
    };
    const TCase cases[] = {
        {"time with milliseconds", dtTimeZQ, 12, [](TDruvFieldZQ* f) { f->SetAsTime(0.5 + 0.75 / 86400.0); }, "12:00:00.000"},
        {"time a hair below a second", dtTimeZQ, 12, [](TDruvFieldZQ* f) { f->SetAsTime(49003 / 86400.0 - 1e-12); }, "13:36:43.000"},
        {"time at midnight", dtTimeZQ, 12, [](TDruvFieldZQ* f) { f->SetAsTime(0.0); }, "<null>"},
        {"time of a day", dtTimeZQ, 12, [](TDruvFieldZQ* f) { f->SetAsTime(45000.25); }, "06:00:00.000"},
        {"date with a time of day", dtDateZQ, 16, [](TDruvFieldZQ* f) { f->SetAsDate(45000.75); }, "QDate 2023-03-15"},
        {"date a hair below midnight", dtDateZQ, 16, [](TDruvFieldZQ* f) { f->SetAsDate(45001.0 - 1e-10); }, "QDate 2023-03-16"},
        {"date before day zero", dtDateZQ, 16, [](TDruvFieldZQ* f) { f->SetAsDate(-1.5); }, "QDate 1899-12-29"},
        {"unassigned date", dtDateZQ, 16, [](TDruvFieldZQ* f) { f->SetAsDate(-693594.0); }, "<null>"},
        {"negative zero", dtFloatZQ, 8, [](TDruvFieldZQ* f) { f->SetAsDouble(-0.0); }, "double 0000000000000000"},
        {"negative infinity", dtFloatZQ, 8, [](TDruvFieldZQ* f) { f->SetAsDouble(-std::numeric_limits<double>::infinity()); }, "double fff0000000000000"},
        {"NUM of blanks", dtNumZQ, 20, [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("    ")); }, "<null>"},
        {"NUM of four digits", dtNumZQ, 8, [](TDruvFieldZQ* f) { f->SetAsString(QStringLiteral("0042")); }, "int 42"},
        {"packed with more decimals", dtBCDZQ, 8, [](TDruvFieldZQ* f) { f->SetAsBCD(TBcd::Parse(QStringLiteral("1.005"))); }, "BCD 1.01"},
        {"INT1 above 127", dtInt1ZQ, 1, [](TDruvFieldZQ* f) { f->SetAsByte(200); }, "int 200"},
    };
    TDruvFieldCollectionZQ* fields = dataSet->Row->GetFields();
    for (const TCase& c : cases) {
        TDruvFieldZQ* field = fields->Add();
        // Each field is named from its case, upper-cased with blanks as underscores, for example
        // TIME_WITH_MILLISECONDS.
        field->SetName(QString::fromUtf8(c.What).toUpper().replace(u' ', u'_'));
        field->SetDataType(c.Type);
        field->SetDataSize(c.Size);
        // With two decimals, 1.005 shows as 1.01.
        if (c.Type == dtBCDZQ)
            field->SetDecimals(2);
        // A setter that throws is reported as a failure, and the remaining fields are still added
        // before Open.
        try {
            c.Set(field);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.What << ": " << e.what();
        }
    }
    dataSet->Open();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].What);
        // Field i of the data set is case i's field, in the order the fields were added.
        EXPECT_EQ(Shown(dataSet->Fields().Fields(i)), QString::fromUtf8(cases[i].Shown));
    }
    dataSet->Close();
}
