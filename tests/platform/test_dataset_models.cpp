// The Qt item models over the in-memory data set, checked by QAbstractItemModelTester.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>

#include <functional>
#include <memory>

#include "dataset/zqDataSetModels.h"
#include "platform/test_dataset_mapper.h"
#include "platform/test_dataset_memory.h"

namespace {

using TMemPtr = TComponentPtr<TMemDataSet>;

TMemPtr MakeRows(int count)
{
    TMemPtr ds(CreateComponent<TMemDataSet>(
        nullptr, std::vector<TMemColumn>{{"ID", ftInteger}, {"NAME", ftWideString, 20}, {"CODE", ftInteger, 0, true}}));
    for (int id = 1; id <= count; ++id)
        ds->AddRow({id, QStringLiteral("N%1").arg(id), id});
    return ds;
}

std::vector<int> ModelIds(const QAbstractItemModel& model)
{
    std::vector<int> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.push_back(model.data(model.index(row, 0), Qt::EditRole).toInt());
    return ids;
}

} // namespace

TEST(DataSetTableModel, FollowsOpenInsertDeleteEditAndClose)
{
    TMemPtr ds = MakeRows(5);
    TDataSetTableModel model;
    // The Fatal tester checks the model's consistency on every change the data set drives below,
    // so a malformed signal sequence stops the test at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The window of three rows is set before the data set is attached and is smaller than the five
    // rows, so the row count that follows does not depend on it.
    model.setVisibleRows(3);
    model.setDataSet(ds.get());
    // The data set is attached but not open, so the model shows no rows until Open.
    EXPECT_EQ(model.rowCount(), 0);

    ds->Open();
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "NAME");
    EXPECT_EQ(model.data(model.index(4, 1)).toString(), "N5");
    EXPECT_TRUE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.flags(model.index(0, 2)).testFlag(Qt::ItemIsEditable)); // read-only field

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Record 3 is model row 2. Insert puts the new record before it, so rowsInserted reports first
    // row 2, and the old IDs 3, 4 and 5 move down one row.
    ds->SetRecNo(3);
    ds->Insert();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(model.rowCount(), 6);
    // The value is written to the record being inserted and not yet posted, and the model already
    // shows it at row 2.
    ds->FieldByName("ID")->SetAsInteger(30);
    EXPECT_EQ(model.data(model.index(2, 0), Qt::EditRole).toInt(), 30);
    ds->Post();
    EXPECT_EQ(ModelIds(model), (std::vector<int>{1, 2, 30, 3, 4, 5}));

    // Append adds the record after the six existing rows, at row 6, and Cancel takes it out again
    // with a matching rowsRemoved for row 6.
    ds->Append();
    EXPECT_EQ(inserted.last().at(1).toInt(), 6);
    ds->Cancel();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 6);
    EXPECT_EQ(model.rowCount(), 6);

    // Record 2 is model row 1, the row holding ID 2, so Delete removes row 1 and leaves 30 in its
    // place.
    ds->SetRecNo(2);
    ds->Delete();
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed.last().at(1).toInt(), 1);
    EXPECT_EQ(ModelIds(model), (std::vector<int>{1, 30, 3, 4, 5}));

    // A setData that succeeds writes the record through to the stored row and leaves the data set
    // in browse state.
    EXPECT_TRUE(model.setData(model.index(4, 1), "five"));
    EXPECT_EQ(ds->RowValue(4, 1).toString(), "five");
    EXPECT_EQ(model.data(model.index(4, 1)).toString(), "five");
    EXPECT_EQ(ds->State(), dsBrowse);
    // A value that cannot convert makes setData answer false with the conversion message in
    // lastError. The data set is back in browse state and the stored ID is still 1.
    EXPECT_FALSE(model.setData(model.index(0, 0), "not a number"));
    EXPECT_EQ(model.lastError(), "'not a number' is not a valid integer value for field 'ID'");
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RowValue(0, 0).toInt(), 1);

    // Refresh rereads the rows. The five posted records remain, because the appended one was
    // cancelled.
    ds->Refresh();
    EXPECT_EQ(model.rowCount(), 5);
    ds->AddRow({6, "N6", 6}); // behind the data set's back: a refresh shows it
    ds->Refresh();
    EXPECT_EQ(ModelIds(model), (std::vector<int>{1, 30, 3, 4, 5, 6}));
    // Closing empties both dimensions. Reopening shows the same six rows, including the one added
    // behind the data set's back.
    ds->Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    ds->Open();
    EXPECT_EQ(ModelIds(model), (std::vector<int>{1, 30, 3, 4, 5, 6}));
}

TEST(DataSetTableModel, ScrollsHundredThousandRowsWithoutMovingTheDataSet)
{
    // There are 100000 rows and a window of 25. The test reads every row in both directions and
    // then jumps around, checking that the record buffers never grow past the window.
    constexpr int rows = 100000;
    constexpr int visible = 25;
    TMemPtr ds = MakeRows(rows);
    TDataSetTableModel model;
    model.setVisibleRows(visible);
    model.setDataSet(ds.get());
    ds->Open();
    ASSERT_EQ(model.rowCount(), rows);
    // The data set's buffer count follows the model's visible rows as soon as it opens.
    EXPECT_EQ(ds->BufferCount(), visible);
    // Record 7 is made current before any reading, so the final checks can show that reading never
    // moved it.
    ds->SetRecNo(7);

    int scrolls = 0;
    // Any scroll event counts. Reading cells must not scroll the program's record, so the count
    // has to stay at zero.
    ds->BeforeScroll = [&](TDataSet*) { ++scrolls; };
    ds->AfterScroll = [&](TDataSet*) { ++scrolls; };
    int largestWindow = 0;
    // readRow checks that row r shows ID r+1 and name "N" followed by r+1. For example, row 0 must
    // show ID 1 and "N1". It also records the largest window the data set used while serving the
    // read.
    auto readRow = [&](int row) {
        const int id = model.data(model.index(row, 0), Qt::EditRole).toInt();
        const QString name = model.data(model.index(row, 1)).toString();
        largestWindow = std::max(largestWindow, ds->WindowRecordCount());
        return id == row + 1 && name == QStringLiteral("N%1").arg(row + 1);
    };
    int wrong = 0;
    for (int row = 0; row < rows; ++row)
        wrong += !readRow(row);
    for (int row = rows - 1; row >= 0; --row)
        wrong += !readRow(row);
    // These jumps cover the far ends and random middles that the two linear passes do not.
    for (int row : {50000, 12, 99999, 0, 77777})
        wrong += !readRow(row);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(largestWindow, visible);
    EXPECT_EQ(ds->BufferCount(), visible);
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(ds->RecNo(), 7);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
}

// A view that painted rows far from the current record must not decide which record the
// program edits, and shows every row while a record is edited.
TEST(DataSetTableModel, PaintingLeavesTheProgramsRecordAlone)
{
    TMemPtr ds = MakeRows(600);
    TDataSetTableModel model; // the default window: one row
    model.setDataSet(ds.get());
    ds->Open();
    QSignalSpy current(&model, &TDataSetTableModel::currentRowChanged);
    // paint reads column 1 (NAME) of 30 rows from top, as a view would. It walks every column, but
    // only NAME values are collected, so index i of the result is row top+i.
    auto paint = [&](int top) {
        QStringList names;
        for (int row = top; row < top + 30; ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                if (column == 1)
                    names << model.data(model.index(row, column)).toString();
        return names;
    };
    // Record 3 is model row 2. Painting rows 0–29 and 500–529 must not emit currentRowChanged.
    ds->SetRecNo(3);
    current.clear();
    paint(0);
    paint(500);
    EXPECT_EQ(current.count(), 0);
    // While record 3 is edited, its row shows the edit buffer ("edited" at index 2). Every other
    // row, near or far, still shows its stored value.
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("edited");
    const QStringList top = paint(0);
    EXPECT_EQ(top.at(2), "edited");
    EXPECT_EQ(top.at(3), "N4");
    EXPECT_EQ(top.at(29), "N30");
    EXPECT_EQ(paint(500).at(0), "N501");
    // After Post only row 2 holds the new name. Rows 25 and 525, both read during painting, are
    // unchanged, and the current record is still 3.
    ds->Post();
    EXPECT_EQ(ds->RowValue(2, 1).toString(), "edited");
    EXPECT_EQ(ds->RowValue(25, 1).toString(), "N26");
    EXPECT_EQ(ds->RowValue(525, 1).toString(), "N526");
    EXPECT_EQ(ds->RecNo(), 3);

    // A cell edited by the user makes its row current.
    EXPECT_TRUE(model.setData(model.index(520, 1), "user"));
    // Record numbers are one-based, so model row 520 is record 521.
    EXPECT_EQ(ds->RowValue(520, 1).toString(), "user");
    EXPECT_EQ(ds->RecNo(), 521);
    EXPECT_EQ(model.currentRow(), 520);
}

TEST(DataSetTreeModel, ShowsObjectFieldsWithTheirChildren)
{
    // S is an object column with children X and Y, where the fourth initializer marks Y read-only.
    // The row's values are given flat, as A, S.X, S.Y, C, which gives the four values for three
    // top-level fields.
    TMemPtr ds(CreateComponent<TMemDataSet>(
        nullptr, std::vector<TMemColumn>{
                     {"A", ftInteger},
                     {"S", ftADT, 0, false, {{"X", ftWideString, 10}, {"Y", ftInteger, 0, true}}},
                     {"C", ftWideString, 10}}));
    ds->AddRow({7, "ex", 8, "see"});
    TDataSetTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setDataSet(ds.get());
    EXPECT_EQ(model.rowCount(), 0);
    ds->Open();
    // In object view the top level lists the fields A, S and C. Column 0 holds the field name and
    // column 1 holds its value.
    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex s = model.index(1, 0);
    EXPECT_EQ(model.data(s).toString(), "S");
    ASSERT_EQ(model.rowCount(s), 2);
    const QModelIndex x = model.index(0, 1, s);
    EXPECT_EQ(model.data(model.index(0, 0, s)).toString(), "X");
    EXPECT_EQ(model.data(x).toString(), "ex");
    // Child X's parent is S's index in column 0, even though X itself was taken from column 1.
    EXPECT_EQ(model.parent(x), s);
    EXPECT_EQ(model.fieldAt(x)->FullName(), "S.X");
    EXPECT_FALSE(model.flags(model.index(1, 1, s)).testFlag(Qt::ItemIsEditable)); // read-only Y
    EXPECT_FALSE(model.flags(model.index(1, 1)).testFlag(Qt::ItemIsEditable));    // the object itself

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Editing a child field posts the record and emits dataChanged, leaving browse state.
    EXPECT_TRUE(model.setData(x, "why"));
    EXPECT_EQ(ds->RowValue(0, 1).toString(), "why");
    EXPECT_EQ(model.data(x).toString(), "why");
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(ds->State(), dsBrowse);

    ds->Close();
    EXPECT_EQ(model.rowCount(), 0);
    // Object view is switched off while the data set is closed. After reopening, the top level
    // shows A, S, S.X, S.Y and C, which is five rows, and S has no children.
    ds->SetObjectView(false);
    ds->Open();
    EXPECT_EQ(model.rowCount(), 5); // the children at the top level, the object without children
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
}

// A value typed into a line edit that QDataWidgetMapper maps onto either model, refused by a
// handler: the mapper's submit answers false, the model says why and the record keeps its value.
// The next submit answers for what was written after it; revert() forgets a refusal.
TEST(DataSetModels, AMappersSubmitAnswersFalseForARefusedValue)
{
    using namespace pelk::test::dataset;
    // QLineEdit needs a QApplication. argc and argv are locals that outlive it within this test.
    int argc = 1;
    char name[] = "test_dataset_models";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    // TModelKind describes one model type for the mapper. New builds it over a data set, LastError
    // reaches lastError through the concrete type because QAbstractItemModel has none, and
    // Orientation, Section and Current place the mapper on NAME of the first record.
    struct TModelKind
    {
        const char* What;
        std::function<std::unique_ptr<QAbstractItemModel>(TDataSet*)> New;
        std::function<QString(const QAbstractItemModel&)> LastError;
        Qt::Orientation Orientation;
        int Section; // NAME of the first record: its column, or its row in the tree
        // The mapper's current index is row 0 of the table, or column 1 (the value column) of the
        // tree.
        int Current;
    };
    const TModelKind kinds[] = {
        {"table model",
         [](TDataSet* ds) {
             auto model = std::make_unique<TDataSetTableModel>();
             model->setDataSet(ds);
             return std::unique_ptr<QAbstractItemModel>(std::move(model));
         },
         [](const QAbstractItemModel& model) { return static_cast<const TDataSetTableModel&>(model).lastError(); },
         Qt::Horizontal, 1, 0},
        {"tree model",
         [](TDataSet* ds) {
             auto model = std::make_unique<TDataSetTreeModel>();
             model->setDataSet(ds);
             return std::unique_ptr<QAbstractItemModel>(std::move(model));
         },
         [](const QAbstractItemModel& model) { return static_cast<const TDataSetTreeModel&>(model).lastError(); },
         Qt::Vertical, 1, 1},
    };
    // Every model kind is run against every refusal, with SCOPED_TRACE naming the pair in any
    // failure.
    for (const TModelKind& kind : kinds) {
        for (const TMapperRefusal& refusal : MapperRefusals()) {
            SCOPED_TRACE(std::string(kind.What) + ", " + refusal.What);
            TMemPtr ds = MakeRows(2);
            ds->Open();
            // The refusal is installed on NAME before the model is built, so the model never sees
            // the field without it.
            refusal.Install(*ds, "NAME");
            const std::unique_ptr<QAbstractItemModel> model = kind.New(ds.get());
            QDataWidgetMapper mapper;
            mapper.setOrientation(kind.Orientation);
            // ManualSubmit means typed text reaches the model only through the submit in
            // TypeAndSubmit, whose answer the test checks.
            mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
            mapper.setModel(model.get());
            QLineEdit edit;
            mapper.addMapping(&edit, kind.Section);
            mapper.setCurrentIndex(kind.Current);
            ASSERT_EQ(edit.text(), "N1");

            // After the refusal, the model's lastError carries the refusal's message and the
            // stored NAME keeps "N1". Some refusals also close the data set.
            EXPECT_FALSE(TypeAndSubmit(mapper, edit, "bad"));
            EXPECT_EQ(kind.LastError(*model), refusal.Message);
            EXPECT_EQ(ds->RowValue(0, 1).toString(), "N1");
            EXPECT_EQ(ds->Active(), !refusal.Closes);
            EXPECT_EQ(ds->State(), refusal.Closes ? dsInactive : dsBrowse);
            // A refusal that closed the data set leaves it inactive, so it is reopened and the
            // mapper is put back on the record before the next value.
            if (refusal.Closes) {
                ds->Open();
                mapper.setCurrentIndex(kind.Current);
            }

            EXPECT_TRUE(TypeAndSubmit(mapper, edit, "good")) << kind.LastError(*model).toStdString();
            EXPECT_EQ(ds->RowValue(0, 1).toString(), "good");

            // NAME of record 1 is cell (0, 1) in the table. In the tree it is row 1 in value
            // column 1.
            const QModelIndex nameIndex = kind.Orientation == Qt::Horizontal ? model->index(0, kind.Section)
                                                                             : model->index(kind.Section, kind.Current);
            // revert() drops the refused setData, so the following submit succeeds.
            EXPECT_FALSE(model->setData(nameIndex, "bad"));
            model->revert();
            EXPECT_TRUE(model->submit());

            // A value accepted after a refused one: the submit still fails, with the refusal's reason.
            if (!refusal.Closes) {
                // The refusal of "bad" is remembered across the accepted "later" until a submit
                // reports it. After that, a clean setData and submit succeed and clear lastError.
                EXPECT_FALSE(model->setData(nameIndex, "bad"));
                EXPECT_TRUE(model->setData(nameIndex, "later"));
                EXPECT_FALSE(model->submit());
                EXPECT_EQ(kind.LastError(*model), refusal.Message);
                EXPECT_TRUE(model->setData(nameIndex, "again"));
                EXPECT_TRUE(model->submit());
                EXPECT_EQ(kind.LastError(*model), "");
            }
        }
    }
}
