// The data-set engine over an in-memory data set written with the RFC data set's overrides.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/test_dataset_free.h"
#include "platform/test_dataset_memory.h"

namespace {

using TMemPtr = TComponentPtr<TMemDataSet>;

// Column order fixes the column indexes that RowValue uses in these tests: ID is 0, NAME 1, AMOUNT
// 2 and CODE 3. CODE's fourth member is true, and the read-only tests show that this makes CODE a
// read-only field with the faReadonly attribute.
std::vector<TMemColumn> OrderColumns()
{
    return {{"ID", ftInteger}, {"NAME", ftWideString, 20}, {"AMOUNT", ftFloat}, {"CODE", ftSmallint, 0, true}};
}

// A data set of rows ID 1..count, NAME "N<id>", AMOUNT id * 1.5, CODE id.
TMemPtr MakeOrders(int count, bool open = true)
{
    // No owning component is passed, so the returned TMemPtr alone holds the data set.
    TMemPtr ds(CreateComponent<TMemDataSet>(nullptr, OrderColumns()));
    // Rows are added before Open, and the loop starts at 1, so a count of 0 gives an empty data
    // set. For example, id 3 stores {3, "N3", 4.5, 3}.
    for (int id = 1; id <= count; ++id)
        ds->AddRow({id, QStringLiteral("N%1").arg(id), id * 1.5, id});
    // Passing open = false lets a caller attach views, declare fields, set flags or install
    // handlers before the data set opens.
    if (open)
        ds->Open();
    return ds;
}

// Reads through the field object, so it sees the current record's buffer, including unposted edits
// and inserts. StoredIds instead reads the stored rows.
int Id(TDataSet& ds)
{
    return ds.FieldByName("ID")->AsInteger();
}

// The IDs of the stored rows, in order (read directly).
std::vector<int> StoredIds(const TMemDataSet& ds)
{
    // Reads column 0 of every stored row by index, ignoring the cursor and any pending edit. For
    // example, inserting 99 at RecNo 3 of rows 1..5 reads back {1, 2, 99, 3, 4, 5}.
    std::vector<int> ids;
    for (int row = 0; row < ds.RowCount(); ++row)
        ids.push_back(ds.RowValue(row, 0).toInt());
    return ids;
}

// A view that asks for a number of buffers and records the events it gets.
class TRecordingView : public TDataSetView
{
public:
    // Events in the order the data set sent them. Tests clear this list before the step they
    // check.
    std::vector<TDataEvent> events;
    // Counts ActiveChanged calls. The views test expects 2 for attaching and then opening.
    int activeChanges = 0;

protected:
    // The event's info argument is ignored; only the event kind is recorded.
    void DataEvent(TDataEvent event, std::intptr_t) override { events.push_back(event); }
    void ActiveChanged() override { ++activeChanges; }
};

// Returns the message of an E thrown by action, or an empty QString if nothing is thrown.
// Exceptions of other types leave ErrorOf and fail the test, so naming a narrower E also checks
// the exception's type.
template <class E = zq::Exception>
QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        return e.message();
    }
    // An empty result stands for no error. Cases compare it with QString::fromLatin1(""), which is
    // equal to an empty QString.
    return {};
}

} // namespace

// ---- State machine -----------------------------------------------------------------------------

TEST(DataSetStates, OperationsPerState)
{
    // The state each case prepares before running its operation. Inactive means the data set is
    // never opened.
    enum Start { Inactive, Browse, Editing, Inserting };
    struct Case
    {
        const char* what;
        Start start;
        std::function<void(TDataSet&)> operation;
        TDataSetState after;
        const char* error; // empty: no error
    };
    // Some rows here are not obvious. Post in browse raises but leaves the state alone. Edit
    // during insert stays in insert. Delete during insert cancels the new record. Next and Prior
    // during edit or insert return to browse.
    const std::vector<Case> cases = {
        {"First on a closed data set", Inactive, [](TDataSet& d) { d.First(); }, dsInactive, "Cannot perform this operation on a closed dataset"},
        {"Edit on a closed data set", Inactive, [](TDataSet& d) { d.Edit(); }, dsInactive, "Cannot perform this operation on a closed dataset"},
        {"Delete on a closed data set", Inactive, [](TDataSet& d) { d.Delete(); }, dsInactive, "Cannot perform this operation on a closed dataset"},
        {"Post on a closed data set", Inactive, [](TDataSet& d) { d.Post(); }, dsInactive, "Dataset not in edit or insert mode"},
        {"Open", Inactive, [](TDataSet& d) { d.Open(); }, dsBrowse, ""},
        {"Edit in browse", Browse, [](TDataSet& d) { d.Edit(); }, dsEdit, ""},
        {"Insert in browse", Browse, [](TDataSet& d) { d.Insert(); }, dsInsert, ""},
        {"Append in browse", Browse, [](TDataSet& d) { d.Append(); }, dsInsert, ""},
        {"Post in browse", Browse, [](TDataSet& d) { d.Post(); }, dsBrowse, "Dataset not in edit or insert mode"},
        {"Cancel in browse", Browse, [](TDataSet& d) { d.Cancel(); }, dsBrowse, ""},
        {"Delete in browse", Browse, [](TDataSet& d) { d.Delete(); }, dsBrowse, ""},
        {"Refresh in browse", Browse, [](TDataSet& d) { d.Refresh(); }, dsBrowse, ""},
        {"Close in browse", Browse, [](TDataSet& d) { d.Close(); }, dsInactive, ""},
        {"Open when open", Browse, [](TDataSet& d) { d.Open(); }, dsBrowse, ""},
        {"Edit in edit", Editing, [](TDataSet& d) { d.Edit(); }, dsEdit, ""},
        {"Post in edit", Editing, [](TDataSet& d) { d.Post(); }, dsBrowse, ""},
        {"Cancel in edit", Editing, [](TDataSet& d) { d.Cancel(); }, dsBrowse, ""},
        {"Insert in edit", Editing, [](TDataSet& d) { d.Insert(); }, dsInsert, ""},
        {"Next in edit", Editing, [](TDataSet& d) { d.Next(); }, dsBrowse, ""},
        {"Delete in edit", Editing, [](TDataSet& d) { d.Delete(); }, dsBrowse, ""},
        {"Close in edit", Editing, [](TDataSet& d) { d.Close(); }, dsInactive, ""},
        {"Edit in insert", Inserting, [](TDataSet& d) { d.Edit(); }, dsInsert, ""},
        {"Post in insert", Inserting, [](TDataSet& d) { d.Post(); }, dsBrowse, ""},
        {"Cancel in insert", Inserting, [](TDataSet& d) { d.Cancel(); }, dsBrowse, ""},
        {"Delete in insert cancels", Inserting, [](TDataSet& d) { d.Delete(); }, dsBrowse, ""},
        {"Prior in insert", Inserting, [](TDataSet& d) { d.Prior(); }, dsBrowse, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh three-row data set, so cases cannot affect one another.
        TMemPtr ds = MakeOrders(3, c.start != Inactive);
        if (c.start == Editing) {
            ds->Edit();
            // Changing NAME makes the edit modified, so operations that leave the record have
            // something to post or discard.
            ds->FieldByName("NAME")->SetAsString("changed");
        } else if (c.start == Inserting) {
            ds->Insert();
            // Setting ID gives the new record content, since an unmodified insert is dropped
            // rather than posted.
            ds->FieldByName("ID")->SetAsInteger(9);
        }
        // The state is checked even when an error is expected, which shows that a refused
        // operation leaves the state as it was.
        const QString error = ErrorOf([&] { c.operation(*ds); });
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        EXPECT_EQ(ds->State(), c.after);
    }
}

TEST(DataSetStates, ModifiedEditPostsOnScrollAndUnmodifiedInsertIsDropped)
{
    TMemPtr ds = MakeOrders(3);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("kept");
    ds->Next();
    // Row 0 is the record that was edited. Next posted its NAME before moving.
    EXPECT_EQ(ds->RowValue(0, 1).toString(), "kept");

    ds->Insert(); // nothing set: leaving the record drops it
    ds->Next();
    // The row count is still 3: the empty new record was never stored.
    EXPECT_EQ(ds->RowCount(), 3);

    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("dropped");
    ds->Close(); // closing never posts
    // Row 1 keeps its stored NAME, so the edit pending at Close was discarded.
    EXPECT_EQ(ds->RowValue(1, 1).toString(), "N2");
}

// ---- Navigation -----------------------------------------------------------------------------

TEST(DataSetNavigation, BofEofAndOrderForEverySizeAndWindow)
{
    // Row counts from empty to seven, each crossed with windows smaller and larger than the data,
    // so buffer shifting is exercised in every combination.
    for (int count : {0, 1, 2, 7}) {
        for (int window : {1, 3, 10}) {
            SCOPED_TRACE(testing::Message() << count << " rows, window " << window);
            TMemPtr ds = MakeOrders(count, false);
            TRecordingView view;
            // The buffer count is set and the view attached before Open, so the data set opens
            // with that window. WindowRecordCount must never exceed it.
            view.SetBufferCount(window);
            view.SetDataSet(ds.get());
            ds->Open();
            // Bof is true right after Open even when rows exist. Eof is true only for an empty
            // data set.
            EXPECT_TRUE(ds->Bof());
            EXPECT_EQ(ds->Eof(), count == 0);
            EXPECT_EQ(ds->IsEmpty(), count == 0);
            EXPECT_EQ(ds->RecordCount(), count);
            EXPECT_LE(ds->WindowRecordCount(), window);

            std::vector<int> forward;
            for (ds->First(); !ds->Eof(); ds->Next())
                forward.push_back(Id(*ds));
            std::vector<int> expected;
            for (int id = 1; id <= count; ++id)
                expected.push_back(id);
            EXPECT_EQ(forward, expected);
            EXPECT_TRUE(ds->Eof());

            std::vector<int> backward;
            for (ds->Last(); !ds->Bof(); ds->Prior())
                backward.push_back(Id(*ds));
            std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(backward, expected);

            ds->First();
            // MoveBy returns how far it actually moved. From the first record the limit is count -
            // 1, so 7 rows give 6 and 0 rows give 0, and overshooting sets Eof.
            EXPECT_EQ(ds->MoveBy(count + 5), std::max(count - 1, 0));
            EXPECT_EQ(ds->Eof(), true);
            if (count > 0) {
                EXPECT_EQ(ds->RecNo(), count);
                // Moving back by more than the data holds returns the negative distance covered,
                // -6 for 7 rows, and sets Bof on ID 1.
                EXPECT_EQ(ds->MoveBy(-(count + 5)), -(count - 1));
                EXPECT_TRUE(ds->Bof());
                EXPECT_EQ(Id(*ds), 1);
                // SetRecNo is 1-based: SetRecNo(count) lands on the row with ID count.
                ds->SetRecNo(count);
                EXPECT_EQ(Id(*ds), count);
            }
            EXPECT_LE(ds->WindowRecordCount(), window);
        }
    }
}

// ---- Editing --------------------------------------------------------------------------------

TEST(DataSetEditing, InsertInTheMiddleAppendAndCancel)
{
    // Windows of 1, 2 and 4 are all smaller than the five rows, so inserting must shift records
    // inside a partial window.
    for (int window : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "window " << window);
        TMemPtr ds = MakeOrders(5, false);
        TRecordingView view;
        view.SetBufferCount(window);
        view.SetDataSet(ds.get());
        ds->Open();
        ds->SetRecNo(3);
        ds->Insert();
        // A new record has an empty bookmark and Null fields until values are set.
        EXPECT_TRUE(ds->GetBookmark().isEmpty());
        EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
        ds->FieldByName("ID")->SetAsInteger(99);
        ds->Post();
        // Insert stores the new row before the current one, at index 2 when RecNo is 3. The cursor
        // stays on the new row, and Next reaches the former ID 3.
        EXPECT_EQ(StoredIds(*ds), (std::vector<int>{1, 2, 99, 3, 4, 5}));
        EXPECT_EQ(Id(*ds), 99);
        EXPECT_EQ(ds->RecNo(), 3);
        ds->Next();
        EXPECT_EQ(Id(*ds), 3);

        // Append stores at the end whatever the current row is. After Post the new row is current,
        // and Next goes straight to Eof.
        ds->Append();
        ds->FieldByName("ID")->SetAsInteger(100);
        ds->Post();
        EXPECT_EQ(StoredIds(*ds), (std::vector<int>{1, 2, 99, 3, 4, 5, 100}));
        EXPECT_EQ(Id(*ds), 100);
        ds->Next();
        EXPECT_TRUE(ds->Eof());

        ds->SetRecNo(2);
        ds->Insert();
        ds->FieldByName("ID")->SetAsInteger(7);
        ds->Cancel();
        // Cancelling the insert stores nothing: there are still 7 rows, and the cursor returns to
        // ID 2, the record the insert was placed before.
        EXPECT_EQ(ds->RowCount(), 7);
        EXPECT_EQ(Id(*ds), 2);

        ds->Edit();
        ds->FieldByName("NAME")->SetAsString("edited");
        ds->Cancel();
        // Cancelling an edit restores the field from the stored row.
        EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "N2");
        ds->Edit();
        ds->FieldByName("NAME")->SetAsString("edited");
        ds->Post();
        // Row index 1 holds ID 2 here, because 99 was inserted after it at index 2.
        EXPECT_EQ(ds->RowValue(1, 1).toString(), "edited");
        EXPECT_EQ(Id(*ds), 2);
    }
}

TEST(DataSetEditing, InsertIntoEmptyAndAddRecord)
{
    TMemPtr ds = MakeOrders(0);
    ds->Edit(); // an empty data set inserts
    EXPECT_EQ(ds->State(), dsInsert);
    ds->FieldByName("ID")->SetAsInteger(1);
    ds->Post();
    // The posted record is the only one, and the cursor rests on it, so Eof is false.
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_FALSE(ds->Eof());

    // AppendRecord and InsertRecord take values in column order, and columns left out are not
    // given. InsertRecord at ID 1 stores 0 before it and leaves the new row current, as the NAME
    // check shows.
    ds->AppendRecord({3, "three"});
    ds->First();
    ds->InsertRecord({0, "zero"});
    EXPECT_EQ(StoredIds(*ds), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "zero");
}

TEST(DataSetEditing, DeleteTheLastRowsDownToEmpty)
{
    TMemPtr ds = MakeOrders(3);
    ds->Last();
    // Deleting the last row moves the cursor back to the new last row, ID 2.
    ds->Delete();
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(Id(*ds), 2);
    ds->First();
    // Deleting the first row moves the cursor to the row that followed it, which is ID 2 again.
    ds->Delete();
    EXPECT_EQ(Id(*ds), 2);
    ds->Delete();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    // Once the data set is empty but still open, Delete raises the empty-data-set message, not the
    // closed-data-set one.
    EXPECT_EQ(ErrorOf([&] { ds->Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST(DataSetEditing, ReadOnlyAndNotEditingErrors)
{
    TMemPtr ds = MakeOrders(2, false);
    // The name becomes the "Orders: " prefix of the EDatabaseError messages below. Data sets
    // without a name raise unprefixed messages.
    ds->SetName("Orders");
    ds->SetReadOnly(true);
    ds->Open();
    EXPECT_FALSE(ds->CanModify());
    for (const auto& [what, action] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"Edit", [&] { ds->Edit(); }},
             {"Insert", [&] { ds->Insert(); }},
             {"Append", [&] { ds->Append(); }},
             {"Delete", [&] { ds->Delete(); }}}) {
        SCOPED_TRACE(what);
        // Each refused modification raises EDatabaseError and leaves the data set in browse.
        EXPECT_EQ(ErrorOf<zq::EDatabaseError>(action), "Orders: Cannot modify a read-only dataset");
        EXPECT_EQ(ds->State(), dsBrowse);
    }
    // ReadOnly is set and cleared only while the data set is closed. The data set is reopened to
    // test writable behaviour.
    ds->Close();
    ds->SetReadOnly(false);
    ds->Open();

    // Writing a field in browse is refused. A field write does not start an edit on its own.
    EXPECT_EQ(ErrorOf<zq::EDatabaseError>([&] { ds->FieldByName("NAME")->SetAsString("x"); }),
              "Orders: Dataset not in edit or insert mode");
    ds->Edit();
    TField* code = ds->FieldByName("CODE");
    EXPECT_TRUE(code->ReadOnly());
    // CODE is read-only from its column definition, so the write is refused even in edit. The
    // value stays 1, the CODE stored for row 1.
    EXPECT_EQ(ErrorOf<zq::EDatabaseError>([&] { code->SetAsInteger(5); }), "Orders: Field 'CODE' cannot be modified");
    EXPECT_EQ(code->AsInteger(), 1);
}

// ---- Bookmarks --------------------------------------------------------------------------------

TEST(DataSetBookmarks, GotoCompareAndValid)
{
    TMemPtr ds = MakeOrders(5);
    ds->SetRecNo(3);
    const TBookmark third = ds->GetBookmark();
    ds->SetRecNo(5);
    const TBookmark fifth = ds->GetBookmark();
    ds->First();
    ds->GotoBookmark(third);
    EXPECT_EQ(Id(*ds), 3);
    const TBookmark thirdAgain = ds->GetBookmark();

    // Bookmarks compare by row position. An empty bookmark sorts after any real one, and two empty
    // bookmarks compare equal.
    EXPECT_EQ(ds->CompareBookmarks(third, fifth), -1);
    EXPECT_EQ(ds->CompareBookmarks(fifth, third), 1);
    EXPECT_EQ(ds->CompareBookmarks(third, thirdAgain), 0);
    EXPECT_EQ(ds->CompareBookmarks(third, {}), -1);
    EXPECT_EQ(ds->CompareBookmarks({}, third), 1);
    EXPECT_EQ(ds->CompareBookmarks({}, {}), 0);

    EXPECT_TRUE(ds->BookmarkValid(fifth));
    const qint32 seven = 7;
    // A hand-built four-byte bookmark that matches no row of this five-row data set is rejected.
    EXPECT_FALSE(ds->BookmarkValid(TBookmark(reinterpret_cast<const char*>(&seven), 4)));
    ds->Close();
    // After Close no bookmark is valid, even one taken while the data set was open.
    EXPECT_FALSE(ds->BookmarkValid(fifth));
}

// ---- Calculated fields ----------------------------------------------------------------------------

TEST(DataSetCalcFields, ComputedOnFetchAndOnChangeWithAutoCalcFields)
{
    // Both settings are run. They differ only while a field changes during an edit.
    for (bool autoCalc : {true, false}) {
        SCOPED_TRACE(autoCalc ? "AutoCalcFields" : "no AutoCalcFields");
        TMemPtr ds = MakeOrders(3, false);
        // Declaring fields before Open makes DefaultFields false, and these fields survive Close,
        // unlike the default fields in the object-field test.
        for (const TMemColumn& column : OrderColumns()) {
            TField* field = CreateFieldOfType(column.type, column.size).release();
            field->SetFieldName(column.name);
            field->SetDataSet(ds.get());
        }
        auto* twice = new TIntegerField;
        twice->SetFieldName("TWICE");
        twice->SetFieldKind(fkCalculated);
        twice->SetDataSet(ds.get());
        int calcRuns = 0;
        // The handler checks that the data set is in dsCalcFields while it runs. It skips records
        // whose ID is Null, such as new records.
        ds->OnCalcFields = [&](TDataSet* d) {
            ++calcRuns;
            EXPECT_EQ(d->State(), dsCalcFields);
            if (!d->FieldByName("ID")->IsNull())
                d->FieldByName("TWICE")->SetAsInteger(d->FieldByName("ID")->AsInteger() * 2);
        };
        ds->SetAutoCalcFields(autoCalc);
        ds->Open();
        EXPECT_FALSE(ds->DefaultFields());
        EXPECT_EQ(ds->CalcFieldsSize(), 1 + 4);
        // Row 1 gives 1 * 2 = 2. After Next, ID 2 gives 4.
        EXPECT_EQ(twice->AsInteger(), 2);
        ds->Next();
        EXPECT_EQ(twice->AsInteger(), 4);
        EXPECT_GT(calcRuns, 0);

        // A calculated field cannot be written in browse.
        EXPECT_EQ(ErrorOf([&] { twice->SetAsInteger(1); }), "Dataset not in edit or insert mode");
        ds->Edit();
        ds->FieldByName("ID")->SetAsInteger(10);
        // With AutoCalcFields, changing ID to 10 recomputes TWICE at once as 20. Without it, TWICE
        // keeps 4 until Post recomputes it.
        EXPECT_EQ(twice->AsInteger(), autoCalc ? 20 : 4);
        ds->Post();
        EXPECT_EQ(twice->AsInteger(), 20);

        // Lookup computes calculated fields for the row it finds (ID 3 gives 6) and leaves the
        // cursor on the record with ID 10.
        EXPECT_EQ(ds->Lookup("ID", 3, "TWICE").toInt(), 6);
        EXPECT_EQ(Id(*ds), 10);
        ds->Close();
        // The data set's four columns plus TWICE give 5 fields.
        EXPECT_EQ(ds->FieldList().Count(), 5); // declared fields stay
    }
}

// ---- Events ---------------------------------------------------------------------------------------

TEST(DataSetEvents, BeforeAndAfterEventsInOrder)
{
    TMemPtr ds = MakeOrders(3, false);
    std::vector<QString> log;
    // Each handler made here appends its own name. The handler captures log by reference and the
    // name pointer by value.
    auto note = [&](const char* name) { return [&log, name](TDataSet*) { log.push_back(QString::fromLatin1(name)); }; };
    ds->BeforeOpen = note("BeforeOpen");
    ds->AfterOpen = note("AfterOpen");
    ds->BeforeClose = note("BeforeClose");
    ds->AfterClose = note("AfterClose");
    ds->BeforeInsert = note("BeforeInsert");
    ds->AfterInsert = note("AfterInsert");
    ds->BeforeEdit = note("BeforeEdit");
    ds->AfterEdit = note("AfterEdit");
    ds->BeforePost = note("BeforePost");
    ds->AfterPost = note("AfterPost");
    ds->BeforeCancel = note("BeforeCancel");
    ds->AfterCancel = note("AfterCancel");
    ds->BeforeDelete = note("BeforeDelete");
    ds->AfterDelete = note("AfterDelete");
    ds->BeforeScroll = note("BeforeScroll");
    ds->AfterScroll = note("AfterScroll");
    ds->BeforeRefresh = note("BeforeRefresh");
    ds->AfterRefresh = note("AfterRefresh");
    // OnNewRecord runs between BeforeInsert and AfterInsert, and it may set field values of the
    // new record.
    ds->OnNewRecord = [&](TDataSet* d) {
        log.push_back("OnNewRecord");
        d->FieldByName("NAME")->SetAsString("new");
    };

    struct Step
    {
        const char* what;
        std::function<void()> action;
        std::vector<QString> expected;
    };
    // The steps run in sequence on one data set, and each expects exactly the events it logs. Open
    // fires AfterScroll without BeforeScroll. Scrolling off a modified edit posts before it
    // scrolls. Delete fires BeforeScroll ahead of AfterDelete.
    const std::vector<Step> steps = {
        {"Open", [&] { ds->Open(); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
        {"Next", [&] { ds->Next(); }, {"BeforeScroll", "AfterScroll"}},
        {"Edit", [&] { ds->Edit(); }, {"BeforeEdit", "AfterEdit"}},
        {"Post", [&] { ds->FieldByName("ID")->SetAsInteger(5); ds->Post(); }, {"BeforePost", "AfterPost"}},
        {"Insert", [&] { ds->Insert(); }, {"BeforeInsert", "OnNewRecord", "AfterInsert"}},
        {"Cancel", [&] { ds->Cancel(); }, {"BeforeCancel", "AfterCancel"}},
        {"Edit then scroll posts", [&] { ds->Edit(); ds->FieldByName("ID")->SetAsInteger(6); ds->Next(); },
         {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
        {"Delete", [&] { ds->Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"Refresh", [&] { ds->Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
        {"Close", [&] { ds->Close(); }, {"BeforeClose", "AfterClose"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log.clear();
        step.action();
        EXPECT_EQ(log, step.expected);
    }
    // TMemDataSet counts the refreshes that reach it; only the Refresh step does.
    EXPECT_EQ(ds->refreshCount, 1);
}

TEST(DataSetEvents, PostErrorActions)
{
    struct Case
    {
        TDataAction action;
        const char* error;
        TDataSetState after;
        int stored; // ID of the first row afterwards
    };
    // daFail re-raises the original error and daAbort raises "Operation aborted". Both leave the
    // edit open and row 0 unchanged. daRetry repeats the post, which stores 42 and returns to
    // browse with no error.
    for (const Case& c : std::vector<Case>{{daFail, "disk full", dsEdit, 1}, {daAbort, "Operation aborted", dsEdit, 1}, {daRetry, "", dsBrowse, 42}}) {
        SCOPED_TRACE(int(c.action));
        TMemPtr ds = MakeOrders(2);
        int calls = 0;
        // The handler receives the post's error and picks the action. A count of 1 shows it runs
        // once, even when the post is retried.
        ds->OnPostError = [&](TDataSet*, const zq::Exception& e, TDataAction& action) {
            ++calls;
            EXPECT_EQ(e.message(), "disk full");
            action = c.action;
        };
        ds->Edit();
        ds->FieldByName("ID")->SetAsInteger(42);
        // The failure is armed after the value is set, so only the Post that follows fails.
        ds->FailNextPost("disk full");
        EXPECT_EQ(ErrorOf([&] { ds->Post(); }), QString::fromLatin1(c.error));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ds->State(), c.after);
        EXPECT_EQ(ds->RowValue(0, 0).toInt(), c.stored);
    }
}

namespace {

// Five orders with declared fields and the calculated field TWICE, open, on form.
TMemDataSet* NewOrdersOnForm(TComponent& form)
{
    // The form is passed to CreateComponent, so tests that free the form count on the data set
    // going with it. The raw pointer stays usable only while the form lives.
    auto* ds = CreateComponent<TMemDataSet>(&form, OrderColumns());
    for (int id = 1; id <= 5; ++id)
        ds->AddRow({id, QStringLiteral("N%1").arg(id), id * 1.5, id});
    // Declares the same fields and the calculated TWICE as the calculated-field test, but installs
    // no handler. The cases install their own.
    for (const TMemColumn& column : OrderColumns()) {
        TField* field = CreateFieldOfType(column.type, column.size).release();
        field->SetFieldName(column.name);
        field->SetDataSet(ds);
    }
    auto* twice = new TIntegerField;
    twice->SetFieldName("TWICE");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(ds);
    ds->Open();
    return ds;
}

// Makes the next post fail, with an OnPostError that runs action and asks for a retry.
void OnFailingPostRetryAfter(TDataSet& ds, const pelk::test::dataset::TFreeAction& action)
{
    // Requires ds to be a TMemDataSet, which every data set passed here is.
    static_cast<TMemDataSet&>(ds).FailNextPost("disk full");
    // The action is captured by value because the handler outlives this call. retry is set after
    // the action runs, so the post is repeated afterwards.
    ds.OnPostError = [action](TDataSet*, const zq::Exception&, TDataAction& retry) {
        action();
        retry = daRetry;
    };
}

} // namespace

// Each handler an operation runs frees the form that owns the data set (a window closing itself):
// the operation finishes on a whole data set, and the form goes at the event loop.
TEST(DataSetEvents, AHandlerFreeingTheFormWaitsForItsOperationToReturn)
{
    using namespace pelk::test::dataset;
    int argc = 1;
    char name[] = "test_dataset";
    char* argv[] = {name, nullptr};
    // The application object lets the freed form be deleted from the event loop. argc and argv
    // must live as long as the application, and here all three are locals of the test.
    QCoreApplication application(argc, argv);

    const TDataSetAction change = [](TDataSet& ds) { ds.FieldByName("ID")->SetAsInteger(7); };
    // The shared cases are extended with ones for this data set. Each entry gives a name, a
    // handler installer, an optional preparation and the operation.
    std::vector<TFreeFromHandlerCase> cases = RecordsFreeCases("ID", 2, change);
    const TDataSetAction edited = EditAnd(change);
    cases.push_back({"OnCalcFields", FreeOn(&TDataSet::OnCalcFields), [](TDataSet& ds) { ds.Edit(); }, change});
    // There is no preparation. Last fetches records, which runs OnCalcFields.
    cases.push_back({"OnCalcFields of a fetch", FreeOn(&TDataSet::OnCalcFields), {}, [](TDataSet& ds) { ds.Last(); }});
    cases.push_back({"OnPostError", OnFailingPostRetryAfter, edited, [](TDataSet& ds) { ds.Post(); }});
    cases.push_back({"AfterPost of AppendRecord", FreeOn(&TDataSet::AfterPost), {}, [](TDataSet& ds) { ds.AppendRecord({9}); }});
    // Calling TDataSet::Lookup bypasses TMemDataSet's override, so the engine's Locate walks the
    // records and fires AfterScroll.
    cases.push_back({"AfterScroll of Lookup's Locate", FreeOn(&TDataSet::AfterScroll), {},
                     [](TDataSet& ds) { EXPECT_EQ(ds.TDataSet::Lookup("ID", 3, "NAME"), QVariant("N3")); }});

    // The factory builds a fresh form and data set for each case. It hands back the form's
    // ownership together with the data set pointer.
    ExpectFreeWaitsForTheOperation(
        [] {
            TComponentPtr<TComponent> form(CreateComponent<TComponent>(nullptr));
            TDataSet* ds = NewOrdersOnForm(*form);
            return std::pair<TComponentPtr<TComponent>, TDataSet*>(std::move(form), ds);
        },
        cases);
}

// Each handler an operation runs with more of it to follow closes the data set (an application's
// own data set): the operation stops with the closed-data-set error, touching nothing of the
// closed cursor.
TEST(DataSetEvents, AHandlerClosingTheDataSetStopsItsOperation)
{
    using namespace pelk::test::dataset;
    const TDataSetAction change = [](TDataSet& ds) { ds.FieldByName("ID")->SetAsInteger(7); };
    std::vector<THandlerCase> cases = RecordsHandlerCases("ID", change);
    cases.push_back({"OnCalcFields of a field change", FreeOn(&TDataSet::OnCalcFields), [](TDataSet& ds) { ds.Edit(); }, change});
    cases.push_back({"OnCalcFields of a fetch", FreeOn(&TDataSet::OnCalcFields), {}, [](TDataSet& ds) { ds.Last(); }});
    cases.push_back({"OnPostError asking for a retry", OnFailingPostRetryAfter, EditAnd(change), [](TDataSet& ds) { ds.Post(); }});
    // Each handler step closes the data set, and the operation must end with the closed-data-set
    // error.
    ExpectHandlerStepsEndTheOperationSafely(
        [](TComponentPtr<TComponent>& form) {
            form.reset(CreateComponent<TComponent>(nullptr));
            return NewOrdersOnForm(*form);
        },
        cases, {CloseStep()});
}

// A handler that takes the data set into another state without closing it, where what is left of
// the operation does not need the old state, lets the operation end as before.
TEST(DataSetEvents, AHandlerChangingTheStateWhereNothingMoreNeedsItLetsTheOperationEnd)
{
    struct TCase
    {
        const char* What;
        TDataSetNotifyEvent TDataSet::*Event;
        std::function<void(TDataSet&)> Handler;
        std::function<void(TDataSet&)> Operation;
        TDataSetState After;
        int Id; // of the current record afterwards (0: Null)
    };
    const TCase cases[] = {
        {"AfterOpen appends", &TDataSet::AfterOpen, [](TDataSet& ds) { ds.Append(); }, [](TDataSet& ds) { ds.Open(); }, dsInsert, 0},
        {"AfterDelete edits the next record", &TDataSet::AfterDelete, [](TDataSet& ds) { ds.Edit(); },
         [](TDataSet& ds) { ds.Delete(); }, dsEdit, 2},
        {"BeforeCancel posts the record", &TDataSet::BeforeCancel, [](TDataSet& ds) { ds.Post(); },
         [](TDataSet& ds) {
             ds.Edit();
             ds.FieldByName("ID")->SetAsInteger(9);
             ds.Cancel();
         },
         dsBrowse, 9},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMemPtr ds = MakeOrders(3, false);
        // The AfterOpen case installs its handler while the data set is still closed. Every other
        // case opens first.
        if (c.Event != &TDataSet::AfterOpen)
            ds->Open();
        int ran = 0;
        (*ds).*c.Event = [&ran, &c](TDataSet* dataSet) {
            if (ran++ == 0)
                c.Handler(*dataSet);
        };
        // None of these operations raise. Open ends in insert on a Null ID (0). Deleting ID 1
        // leaves an edit on ID 2. BeforeCancel's Post stores 9, so the Cancel has nothing left to
        // undo.
        EXPECT_EQ(ErrorOf([&] { c.Operation(*ds); }), QString());
        EXPECT_EQ(ds->State(), c.After);
        EXPECT_EQ(Id(*ds), c.Id);
    }
}

// A handler of an edit or insert looks a record up, and OnCalcFields of the look-up closes the data
// set (and may open it again): the look-up's temporary state does not bring the closed edit back,
// so nothing after it works on the freed record buffers.
TEST(DataSetEvents, ADataSetClosedInsideATemporaryStateStaysClosed)
{
    using namespace pelk::test::dataset;
    // The exact message every operation here must raise once the data set is closed under it.
    const QString closed = QString::fromLatin1(zq::DataSetMessages::DataSetClosed);
    const TDataSetAction change = [](TDataSet& ds) { ds.FieldByName("NAME")->SetAsString("changed"); };
    const TDataSetAction edit = [](TDataSet& ds) { ds.Edit(); };
    const std::vector<THandlerCase> cases = {
        {"BeforePost", FreeOn(&TDataSet::BeforePost), EditAnd(change), [](TDataSet& ds) { ds.Post(); }},
        {"OnValidate", FreeOnField("NAME", &TField::OnValidate), edit, change},
        {"OnChange", FreeOnField("NAME", &TField::OnChange), edit, change},
        {"OnNewRecord", FreeOn(&TDataSet::OnNewRecord), {}, [](TDataSet& ds) { ds.Append(); }},
        {"BeforeCancel", FreeOn(&TDataSet::BeforeCancel), EditAnd(change), [](TDataSet& ds) { ds.Cancel(); }},
        {"AfterEdit", FreeOn(&TDataSet::AfterEdit), {}, edit},
        {"AfterInsert", FreeOn(&TDataSet::AfterInsert), {}, [](TDataSet& ds) { ds.Insert(); }},
    };
    for (const bool reopens : {false, true}) {
        for (const THandlerCase& c : cases) {
            SCOPED_TRACE(std::string(c.Handler) + (reopens ? " closes and opens" : " closes"));
            TMemPtr ds = MakeOrders(3);
            // The cursor sits on ID 2, so the Lookup of ID 3 inside the handler has to move away
            // and come back.
            ds->Next();
            if (c.Prepare)
                c.Prepare(*ds);
            bool armed = false;
            // std::exchange clears armed on the first run, so only the first OnCalcFields after
            // arming closes the data set. Calculations during fetches and reopening do nothing.
            ds->OnCalcFields = [&armed, reopens](TDataSet* dataSet) {
                if (!std::exchange(armed, false))
                    return;
                dataSet->Close();
                if (reopens)
                    dataSet->Open();
            };
            // The installed handler arms the close and then looks up ID 3. OnCalcFields of that
            // look-up closes the data set.
            c.Install(*ds, [&armed, &ds] {
                armed = true;
                (void)ds->Lookup("ID", 3, "NAME");
            });
            EXPECT_EQ(ErrorOf([&] { c.Operation(*ds); }), closed);
            // ASSERT is used because the checks after it depend on the state. A reopened data set
            // must be in browse, and a closed one inactive.
            ASSERT_EQ(ds->State(), reopens ? dsBrowse : dsInactive);
            // A reopened data set browses normally; a closed one still raises on First.
            EXPECT_EQ(ErrorOf([&] { ds->First(); }), reopens ? QString() : closed);
            if (!reopens)
                ds->Open();
            // The stored data is untouched: three rows, no posted change and no inserted row, and
            // the look-up works again.
            EXPECT_EQ(ds->RecordCount(), 3);
            EXPECT_EQ(Id(*ds), 1);
            EXPECT_EQ(ds->Lookup("ID", 3, "NAME"), QVariant("N3"));
            EXPECT_EQ(StoredIds(*ds), (std::vector<int>{1, 2, 3}));
        }
    }
    // Like the engine's, the look-up of a closed data set raises.
    TMemPtr ds = MakeOrders(3, false);
    // The data set was never opened here.
    EXPECT_EQ(ErrorOf([&] { (void)ds->Lookup("ID", 3, "NAME"); }), closed);
}

TEST(DataSetEvents, FailingOnNewRecordLeavesNoNewRecord)
{
    TMemPtr ds = MakeOrders(2);
    ds->OnNewRecord = [](TDataSet*) { throw zq::EDatabaseError("no"); };
    // The exception from OnNewRecord leaves Insert unchanged. The data set returns to browse on ID
    // 1 with still 2 rows and no new record.
    EXPECT_EQ(ErrorOf([&] { ds->Insert(); }), "no");
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(Id(*ds), 1);
}

TEST(DataSetEvents, ViewsHearOfChangesAndActivation)
{
    TMemPtr ds = MakeOrders(3, false);
    TRecordingView view;
    view.SetDataSet(ds.get());
    // Here the view is attached before it sets its buffer count, the opposite order from the
    // navigation tests.
    view.SetBufferCount(2);
    ds->Open();
    EXPECT_EQ(view.activeChanges, 2); // attach, open
    // The data set's buffer count follows the attached view's request, and it falls back to 1 once
    // the view detaches.
    EXPECT_EQ(ds->BufferCount(), 2);
    view.events.clear();
    ds->Next();
    ds->Next();
    // Each Next sends deCheckBrowseMode and then deDataSetScroll.
    EXPECT_EQ(view.events, (std::vector<TDataEvent>{deCheckBrowseMode, deDataSetScroll, deCheckBrowseMode, deDataSetScroll}));
    view.events.clear();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("x");
    // Only the presence of deFieldChange is checked, not the full sequence the edit produced.
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), deFieldChange), view.events.end());
    view.SetDataSet(nullptr);
    EXPECT_EQ(ds->BufferCount(), 1);
}

// ---- Locate and Lookup -------------------------------------------------------------------------

TEST(DataSetLocate, KeysOptionsAndFieldLists)
{
    // The rows mix letter case and prefixes, and ID 4 has a Null NAME. CODE is left out of every
    // row.
    TMemPtr ds(CreateComponent<TMemDataSet>(nullptr, OrderColumns()));
    ds->AddRow({1, "ABC", 1.0});
    ds->AddRow({2, "XABC", 2.0});
    ds->AddRow({3, "abd", 3.0});
    ds->AddRow({4, QVariant(), 4.0});
    ds->AddRow({5, "Abc", 5.0});
    ds->Open();
    struct Case
    {
        const char* what;
        QString fields;
        QVariant keys;
        TLocateOptions options;
        int found; // ID, 0: none
    };
    // The search starts from the first row whatever the current row is. For example,
    // case-sensitive "ab" skips "ABC" and finds "abd" (ID 3). A partial key matches only at the
    // start, so "BC" misses "XABC". "2" as text matches the integer 2.
    const std::vector<Case> cases = {
        {"case-insensitive partial", "NAME", "ab", loCaseInsensitive | loPartialKey, 1},
        {"partial only", "NAME", "ab", loPartialKey, 3},
        {"case-insensitive whole", "NAME", "abc", loCaseInsensitive, 1},
        {"exact, no match", "NAME", "abc", {}, 0},
        {"exact", "NAME", "Abc", {}, 5},
        {"partial does not match inside", "NAME", "BC", loPartialKey | loCaseInsensitive, 0},
        {"Null key finds the Null field", "NAME", QVariant(), {}, 4},
        {"number", "ID", 3, {}, 3},
        {"number as text", "ID", "2", {}, 2},
        {"one field, key in a list", "ID", QVariantList{4}, {}, 4},
        {"two fields", "ID; NAME", QVariantList{5, "abc"}, loCaseInsensitive, 5},
        {"two fields, no match", "ID;NAME", QVariantList{3, "ABC"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cursor is put on ID 2 before each search, so a miss can be seen to leave it there.
        ds->SetRecNo(2);
        const bool found = ds->Locate(c.fields, c.keys, c.options);
        EXPECT_EQ(found, c.found != 0);
        EXPECT_EQ(Id(*ds), found ? c.found : 2);
    }
    // An unknown field raises, without a name prefix because this data set has no name.
    EXPECT_EQ(ErrorOf([&] { ds->Locate("NOPE", 1, {}); }), "Field 'NOPE' not found");

    ds->SetRecNo(1);
    // Several result fields give a QVariantList in the listed order, and a miss gives an invalid
    // QVariant. Neither moves the cursor from ID 1.
    EXPECT_EQ(ds->Lookup("NAME", "abd", "ID;AMOUNT"), QVariant(QVariantList{3, 3.0}));
    EXPECT_FALSE(ds->Lookup("NAME", "zzz", "ID").isValid());
    EXPECT_EQ(Id(*ds), 1);

    // The engine's own Locate and Lookup, which walk the records.
    ds->SetRecNo(2);
    EXPECT_TRUE(ds->TDataSet::Locate("NAME", "ab", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(Id(*ds), 1);
    EXPECT_TRUE(ds->TDataSet::Locate("NAME", QVariant(), {}));
    EXPECT_EQ(Id(*ds), 4);
    // A failed engine Locate leaves the cursor on the record it was on (ID 4), and the engine's
    // Lookup restores it as well.
    EXPECT_FALSE(ds->TDataSet::Locate("NAME", "zzz", loPartialKey));
    EXPECT_EQ(Id(*ds), 4);
    EXPECT_EQ(ds->TDataSet::Lookup("ID", 5, "NAME"), QVariant("Abc"));
    EXPECT_EQ(Id(*ds), 4);
}

// A bytes field shows and takes hexadecimal text: the engine's search reads a text key the same way.
TEST(DataSetLocate, ATextKeyOfABytesFieldIsReadAsHexadecimal)
{
    TMemPtr ds(CreateComponent<TMemDataSet>(nullptr, std::vector<TMemColumn>{{"ID", ftInteger}, {"RAW", ftVarBytes, 4}}));
    // Row id holds the three bytes from hex "CAFE00" followed by the byte id, four bytes in all,
    // which fits the column size.
    for (int id = 1; id <= 3; ++id)
        ds->AddRow({id, QByteArray::fromHex("CAFE00") + char(id)});
    ds->Open();
    struct Case
    {
        const char* what;
        QVariant key;
        int id; // 0: none
    };
    // Text keys are read as hexadecimal, ignoring case and surrounding blanks. Text that is not
    // hexadecimal matches no row instead of raising.
    const std::vector<Case> cases = {
        {"the text the field shows", QStringLiteral("CAFE0002"), 2},
        {"lower-case text with blanks around", QStringLiteral(" cafe0003 "), 3},
        {"bytes", QByteArray::fromHex("CAFE0001"), 1},
        {"text of no row", QStringLiteral("CAFE0009"), 0},
        {"text that is not hexadecimal", QStringLiteral("CAFE00x1"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ds->First();
        EXPECT_EQ(ds->Locate("RAW", c.key, {}), c.id != 0);
        // On a miss the cursor stays where First put it, on ID 1.
        EXPECT_EQ(Id(*ds), c.id != 0 ? c.id : 1);
        ds->First();
        EXPECT_EQ(ds->Lookup("RAW", c.key, "ID"), c.id != 0 ? QVariant(c.id) : QVariant());
    }
}

// ---- Fields ---------------------------------------------------------------------------------------

TEST(DataSetFields, ObjectFieldsWithChildren)
{
    // ADDR is an object column with two children, giving five fields in all: ID, ADDR, STREET,
    // CITY and NOTE.
    const std::vector<TMemColumn> columns = {
        {"ID", ftInteger},
        {"ADDR", ftADT, 0, false, {{"STREET", ftWideString, 30}, {"CITY", ftWideString, 20}}},
        {"NOTE", ftWideString, 10},
    };
    for (bool objectView : {true, false}) {
        SCOPED_TRACE(objectView ? "ObjectView" : "flat");
        TMemPtr ds(CreateComponent<TMemDataSet>(nullptr, columns));
        // Row values are flattened in field order, with ADDR's children after ID. Row 2 gives only
        // an ID, so its ADDR is Null.
        ds->AddRow({1, "Main St", "Oslo", "n"});
        ds->AddRow({2});
        ds->SetObjectView(objectView);
        ds->Open();
        // With ObjectView, Fields lists only the three top-level fields; without it, all five.
        // FieldList always holds all five.
        EXPECT_EQ(ds->Fields().Count(), objectView ? 3 : 5);
        EXPECT_EQ(ds->FieldList().Count(), 5);
        auto* addr = dynamic_cast<TObjectField*>(ds->FieldByName("ADDR"));
        ASSERT_NE(addr, nullptr);
        ASSERT_EQ(addr->Fields().Count(), 2);
        TField* city = addr->Fields().Fields(1);
        EXPECT_EQ(city->FullName(), "ADDR.CITY");
        // FindField matches dotted full names regardless of case.
        EXPECT_EQ(ds->FindField("addr.city"), city);
        EXPECT_EQ(city->ParentField(), addr);
        std::vector<int> numbers;
        for (TField* field : ds->FieldList())
            numbers.push_back(field->FieldNo());
        // FieldNo numbers every field in FieldList order from 1, parents before their children.
        EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(city->AsString(), "Oslo");
        EXPECT_EQ(addr->AsString(), "(ADT)");
        EXPECT_FALSE(addr->IsNull());
        ds->Next();
        EXPECT_TRUE(addr->IsNull());
        ds->Edit();
        city->SetAsString("Bergen");
        ds->Post();
        // Column 2 of the flattened row is CITY (ID is 0, STREET 1), so the post stored the
        // child's value.
        EXPECT_EQ(ds->RowValue(1, 2).toString(), "Bergen");
        // An object field refuses text. The open edit is then cancelled before Close.
        EXPECT_EQ(ErrorOf([&] { ds->Edit(); addr->SetAsString("x"); }), "Cannot access field 'ADDR' as type String");
        ds->Cancel();
        ds->Close();
        // No fields were declared, so the default fields are removed at Close.
        EXPECT_EQ(ds->FieldList().Count(), 0); // default fields go at close
    }
}

TEST(DataSetFields, FieldDefinitionsWithoutOpening)
{
    TMemPtr ds = MakeOrders(1, false);
    // Update reads the field definitions without opening the data set.
    ds->FieldDefs().Update();
    ASSERT_EQ(ds->FieldDefs().Count(), 4);
    EXPECT_FALSE(ds->Active());
    // Find matches names regardless of case. CODE is the fourth definition and carries the
    // read-only attribute from its column.
    const TFieldDef* code = ds->FieldDefs().Find("code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->DataType(), ftSmallint);
    EXPECT_EQ(code->FieldNo(), 4);
    EXPECT_TRUE(code->Attributes().testFlag(faReadonly));
    EXPECT_EQ(ds->FieldDefs().Find("NAME")->Size(), 20);
}

TEST(DataSetFields, TypedAccessAndNativeLayout)
{
    const std::vector<TMemColumn> columns = {
        {"S", ftWideString, 5}, {"I2", ftSmallint}, {"I4", ftInteger}, {"I8", ftLargeint}, {"F", ftFloat},
        {"D", ftDate}, {"T", ftTime}, {"B", ftVarBytes, 4}, {"X", ftBCD, 2},
    };
    TMemPtr ds(CreateComponent<TMemDataSet>(nullptr, columns));
    // One row with no values gives every field a row to be edited.
    ds->AddRow({});
    ds->Open();
    ds->Edit();
    struct Case
    {
        const char* field;
        QVariant written;   // through SetAsVariant
        QString asString;   // then read back
        QVariant asVariant; // then read back
    };
    // Each case writes through SetAsVariant and expects the given text and variant back. I8's
    // value is 2^53 + 1, which a double cannot hold exactly, so it must stay an integer. Bytes
    // show as upper-case hexadecimal.
    const std::vector<Case> cases = {
        {"S", "hello", "hello", "hello"},
        {"I2", -1234, "-1234", -1234},
        {"I4", "2147483647", "2147483647", 2147483647},
        {"I8", Q_INT64_C(9007199254740993), "9007199254740993", Q_INT64_C(9007199254740993)},
        {"F", 0.1, "0.1", 0.1},
        {"D", QDate(2024, 2, 29), "2024-02-29", QDate(2024, 2, 29)},
        {"T", QTime(13, 45, 30, 250), "13:45:30.250", QTime(13, 45, 30, 250)},
        {"B", QByteArray("\x01\xab", 2), "01AB", QByteArray("\x01\xab", 2)},
        {"X", "12345678901234567890.05", "12345678901234567890.05", 12345678901234567890.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        TField* field = ds->FieldByName(c.field);
        field->SetAsVariant(c.written);
        EXPECT_EQ(field->AsString(), c.asString);
        EXPECT_EQ(field->AsVariant(), c.asVariant);
        // Writing back the text the field showed must reproduce the same text, so display and
        // parsing agree.
        field->SetAsString(c.asString);
        EXPECT_EQ(field->AsString(), c.asString);
        // Clear makes the field Null, which reads as "" and as an invalid QVariant.
        field->Clear();
        EXPECT_TRUE(field->IsNull());
        EXPECT_EQ(field->AsString(), "");
        EXPECT_FALSE(field->AsVariant().isValid());
    }

    // Native layouts the RFC data set's formatter writes.
    TField* date = ds->FieldByName("D");
    date->SetAsVariant(QDate(1899, 12, 30));
    qint32 day = 0;
    ASSERT_TRUE(date->GetData(&day));
    EXPECT_EQ(day, 693594);
    // The date that reads back as day 0.0 is the one stored as the raw day count checked just
    // above.
    EXPECT_EQ(date->AsDateTime(), 0.0);
    // A date field keeps only the whole part of 1.75, day 1, which is the day after day 0.
    date->SetAsDateTime(1.75);
    EXPECT_EQ(date->AsVariant(), QVariant(QDate(1899, 12, 31)));
    // Before day 0 the whole part is still the day and the fraction's magnitude the time.
    date->SetAsDateTime(-1.25);
    // The whole part of -1.25 is -1, the day before day 0.
    EXPECT_EQ(date->AsVariant(), QVariant(QDate(1899, 12, 29)));
    TField* time = ds->FieldByName("T");
    time->SetAsDateTime(0.5);
    qint32 msecs = 0;
    ASSERT_TRUE(time->GetData(&msecs));
    // The time is stored as milliseconds since midnight: 0.5 of a day is 12 * 3600 * 1000 =
    // 43200000.
    EXPECT_EQ(msecs, 43200000);
    time->SetAsDateTime(-1.25);
    // The fraction of -1.25 has magnitude 0.25 of a day, which is 6 hours.
    EXPECT_EQ(time->AsVariant(), QVariant(QTime(6, 0)));

    struct Bad
    {
        const char* field;
        QString text;
        QString message;
    };
    // The first text is not a number and 40000 is outside the Smallint range. The string has 11
    // characters against a limit of 5, and "0102030405" is 5 bytes against 4. "1.005" has more
    // decimals than scale 2 and is refused rather than rounded.
    for (const Bad& bad : std::vector<Bad>{
             {"I4", "abc", "'abc' is not a valid integer value for field 'I4'"},
             {"I2", "40000", "'40000' is not a valid Smallint value for field 'I2'"},
             {"D", "2024-13-01", "'2024-13-01' is not a valid date value for field 'D': use YYYYMMDD or YYYY-MM-DD"},
             {"S", "hello world", "Value of field 'S' is too long: 11 characters, at most 5."},
             {"B", "0102030405", "Value of field 'B' is too long: 5 bytes, at most 4."},
             {"X", "1.005", "'1.005' is not a valid BCD value for field 'X'"}}) {
        SCOPED_TRACE(bad.field);
        // The field is cleared first, so the Null check after a refusal shows that no value was
        // stored.
        ds->FieldByName(bad.field)->Clear();
        EXPECT_EQ(ErrorOf<zq::EConvertError>([&] { ds->FieldByName(bad.field)->SetAsString(bad.text); }), bad.message);
        EXPECT_TRUE(ds->FieldByName(bad.field)->IsNull());
    }
    ds->FieldByName("B")->SetAsString("01");
    // Reading a bytes field as Float raises EDatabaseError, not a conversion error.
    EXPECT_EQ(ErrorOf<zq::EDatabaseError>([&] { (void)ds->FieldByName("B")->AsFloat(); }), "Cannot access field 'B' as type Float");
}

// Text reads back padded to the column's scale: "7.5" at scale 2 gives "7.50" and "0" gives
// "0.00". Values wider than 64 bits keep every digit.
TEST(DataSetFields, BcdTextsOfEveryMagnitude)
{
    // Zeros before the point, signs, and values beyond 64 bits, at scales 0, 2 and 9.
    TMemPtr ds(CreateComponent<TMemDataSet>(
        nullptr, std::vector<TMemColumn>{{"X0", ftBCD, 0}, {"X2", ftBCD, 2}, {"X9", ftBCD, 9}}));
    ds->AddRow({});
    ds->Open();
    ds->Edit();
    const struct
    {
        const char* field;
        const char* written;
        const char* read;
    } cases[] = {
        {"X0", "0", "0"},
        {"X0", "-7", "-7"},
        {"X0", "18446744073709551616", "18446744073709551616"}, // 2^64
        {"X2", "0", "0.00"},
        {"X2", "-0.05", "-0.05"},
        {"X2", "7.5", "7.50"},
        {"X2", "-184467440737095516.16", "-184467440737095516.16"},
        {"X9", "0.000000001", "0.000000001"},
        {"X9", "-12345678901234567890.123456789", "-12345678901234567890.123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.written);
        TField* field = ds->FieldByName(c.field);
        field->SetAsString(QString::fromLatin1(c.written));
        EXPECT_EQ(field->AsString(), QString::fromLatin1(c.read));
    }
}

TEST(DataSetFields, DateAndTimeFieldsTakeSapsFormAndIsoAndNameBothWhenRefusing)
{
    TMemPtr ds(CreateComponent<TMemDataSet>(nullptr, std::vector<TMemColumn>{{"D", ftDate}, {"T", ftTime}}));
    ds->AddRow({});
    ds->Open();
    ds->Edit();
    const struct
    {
        const char* Field;
        const char* Text;
        QVariant Value; // invalid: refused
    } cases[] = {
        {"D", "20241231", QDate(2024, 12, 31)},
        {"D", "2024-12-31", QDate(2024, 12, 31)},
        {"D", " 20240229 ", QDate(2024, 2, 29)},
        {"D", "20230229", {}},
        {"D", "2024123", {}},
        {"D", "241231", {}},
        {"D", "31.12.2024", {}},
        {"T", "235959", QTime(23, 59, 59)},
        {"T", "23:59:59", QTime(23, 59, 59)},
        {"T", "23:59:59.250", QTime(23, 59, 59, 250)},
        {"T", " 000000", QTime(0, 0)},
        {"T", "240000", {}},
        {"T", "2359", {}},
        {"T", "23.59.59", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " " + c.Text);
        TField* field = ds->FieldByName(QString::fromLatin1(c.Field));
        field->Clear();
        if (c.Value.isValid()) {
            field->SetAsString(QString::fromLatin1(c.Text));
            EXPECT_EQ(field->AsVariant(), c.Value);
            continue;
        }
        // The message names both accepted forms for the field's type.
        const QString forms = field->DataType() == ftDate ? QStringLiteral("YYYYMMDD or YYYY-MM-DD") : QStringLiteral("HHMMSS or HH:MM:SS");
        EXPECT_EQ(ErrorOf<zq::EConvertError>([&] { field->SetAsString(QString::fromLatin1(c.Text)); }),
                  QStringLiteral("'%1' is not a valid %2 value for field '%3': use %4")
                      .arg(QString::fromLatin1(c.Text), QString::fromLatin1(field->DataType() == ftDate ? "date" : "time"),
                           field->FieldName(), forms));
        // The field was cleared at the top of the loop, so a refused text must leave it Null.
        EXPECT_TRUE(field->IsNull());
    }
}

TEST(DataSetFields, ValidationSeesTheNewValueAndCanRefuseIt)
{
    TMemPtr ds = MakeOrders(1);
    TField* amount = ds->FieldByName("AMOUNT");
    std::vector<double> seen;
    int changes = 0;
    // OnValidate sees the new value through the field before it is stored. Throwing refuses it,
    // which is why seen holds -1 while the field keeps 2.5.
    amount->OnValidate = [&](TField* f) {
        seen.push_back(f->AsFloat());
        if (f->AsFloat() < 0)
            throw zq::EDatabaseError("negative");
    };
    // OnChange runs only for accepted changes: one for 2.5, none for the refused -1.
    amount->OnChange = [&](TField*) { ++changes; };
    ds->Edit();
    amount->SetAsFloat(2.5);
    EXPECT_EQ(ErrorOf([&] { amount->SetAsFloat(-1); }), "negative");
    EXPECT_EQ(amount->AsFloat(), 2.5);
    EXPECT_EQ(seen, (std::vector<double>{2.5, -1}));
    EXPECT_EQ(changes, 1);
    // The accepted 2.5 alone marks the record modified.
    EXPECT_TRUE(ds->Modified());
}

TEST(DataSetFilters, RefusedFilterNamesTheClass)
{
    TMemPtr ds = MakeOrders(2);
    // SetFiltered(true) raises with the class name and leaves Filtered false. The filter text is
    // still stored and read back.
    EXPECT_EQ(ErrorOf([&] { ds->SetFiltered(true); }), "Filter is not implemented in 'TMemDataSet'.");
    EXPECT_FALSE(ds->Filtered());
    ds->SetFilterText("ID > 1");
    EXPECT_EQ(ds->Filter(), "ID > 1");
}
