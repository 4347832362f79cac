// The function pages and their dialogs in the explorer's window, offscreen, against the
// stand-in's two-byte demo system PLK and its one-byte system NUC: the list and group pages, the
// function page's interface grids and field pane, the execute dialog from the values typed to the
// results, the source generator dialog from its rows to the header written, and connections lost
// under a page or a dialog.

#include "DialogDriver.h"
#include "ExplorerWindowSupport.h"
#include "QueuedInput.h"
#include "client/ClientConnectionSupport.h"
#include "zqDruvAliasNode.h"
#include "zqDruvClientComp.h"
#include "zqDruvClientVclLoginFrm.h"
#include "zqDruvDataSetGrid.h"
#include "zqDruvExplorerFrm.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvFunctionCodeGeneratorFrm.h"
#include "zqDruvFunctionContainerNodeFrm.h"
#include "zqDruvFunctionExecuteFrm.h"
#include "zqDruvFunctionNodeFrm.h"
#include "zqDruvFunctionNodes.h"
#include "zqGuiPrompts.h"

#include "dataset/zqDataSetModels.h"
#include "registry/zqRegistryStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <utility>

using pelk::test::DeliverQueuedInput;
using pelk::test::QueueClick;
using pelk::test::QueueCloseRequest;
using pelk::test::QueueKey;
using pelk::test::TDialogDriver;
using pelk::test::explorer::ChildNamed;
using pelk::test::explorer::ExplorerWindowTest;
using pelk::test::explorer::Flush;
using pelk::test::client::TInjectedFault;
using pelk::test::client::TStandinControl;

namespace {

// The alias names as WriteAliases stores them and as the tree shows them.
const QString kPlk = QStringLiteral("PLK");
const QString kNuc = QStringLiteral("NUC");

/// The cells of a grid, row by row.
std::vector<QStringList> Cells(const QTableWidget* grid)
{
    // A cell with no item reads as an empty string, so rows with unset cells still compare.
    std::vector<QStringList> rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->columnCount(); ++c)
            row << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        rows.push_back(row);
    }
    return rows;
}

// Expects an item in every cell of the column; it is used for the Length columns, which every row
// fills.
QStringList Column(const QTableWidget* grid, int column)
{
    QStringList cells;
    for (int r = 0; r < grid->rowCount(); ++r)
        cells << grid->item(r, column)->text();
    return cells;
}

// Reads each column's header item; every column is expected to have one.
QStringList HeaderTitles(const QTableWidget* grid)
{
    QStringList titles;
    for (int c = 0; c < grid->columnCount(); ++c)
        titles << grid->horizontalHeaderItem(c)->text();
    return titles;
}

/// A click on a grid's cell, as the user makes it.
void ClickCell(QTableWidget* grid, int row, int column = 1)
{
    // visualRect gives an invalid rect for a row that does not exist; the ASSERT then returns from
    // this helper only, and the test carries on.
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    ASSERT_TRUE(cell.isValid()) << "row " << row;
    // Clicking the viewport at the cell's center goes through the grid's own mouse handling, so
    // selection and current-row changes happen as for a user.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // Flush lets the page handle what the click queued, such as reading a structure's fields,
    // before the test looks.
    Flush();
}

/// The execute dialogs that exist.
int ExecuteDialogs()
{
    // Counts top-level execute dialogs; tests use it to show that none is left once a run has
    // ended or failed.
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<const TfrmDruvFunctionExecuteZQ*>(widget) ? 1 : 0;
    return count;
}

void ClickTab(QTabWidget* pages, QWidget* sheet)
{
    // A hidden tab has no usable rect, so the tab must be visible before the click.
    const int index = pages->indexOf(sheet);
    ASSERT_TRUE(pages->isTabVisible(index));
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(index).center());
    Flush();
}

// ---- The execute dialog's grids ------------------------------------------------------------------------

/// The tree index of the field with that full name ("IMPORTSTRUCT.RFCCHAR4"), in column 1.
QModelIndex ValueIndex(const TDataSetTreeModel& model, const QString& fullName, const QModelIndex& parent = {})
{
    // Depth-first over the whole tree: "IMPORTSTRUCT.RFCCHAR4" is not among the top rows, so the
    // search goes down into IMPORTSTRUCT's children and returns column 1 of the matching row; an
    // invalid index means no match.
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        // Rows without a field are skipped for the match but still searched below.
        if (model.fieldAt(index) && model.fieldAt(index)->FullName() == fullName)
            return model.index(r, 1, parent);
        if (const QModelIndex child = ValueIndex(model, fullName, index); child.isValid())
            return child;
    }
    return {};
}

QString Value(const TDataSetTreeModel& model, const QString& fullName)
{
    const QModelIndex index = ValueIndex(model, fullName);
    // A miss is recorded without stopping the test.
    EXPECT_TRUE(index.isValid()) << fullName.toStdString();
    return model.data(index).toString();
}

void SetValue(TDataSetTreeModel& model, const QString& fullName, const QString& value)
{
    const QModelIndex index = ValueIndex(model, fullName);
    ASSERT_TRUE(index.isValid()) << fullName.toStdString();
    // setData answers false for a value the field refuses, and lastError then says why, as the
    // date, time and too-long checks below show.
    EXPECT_TRUE(model.setData(index, value)) << model.lastError().toStdString();
}

int GridColumn(const TDruvDataSetGridZQ& grid, const QString& fieldName)
{
    // Matches by field name over the model's columns; a miss is reported and falls back to column
    // 0.
    for (int c = 0; c < grid.Model()->columnCount(); ++c)
        if (grid.Model()->fieldAt(c)->FieldName() == fieldName)
            return c;
    ADD_FAILURE() << "no column " << fieldName.toStdString();
    return 0;
}

QString Cell(const TDruvDataSetGridZQ& grid, int row, const QString& fieldName)
{
    // Trimmed before it is returned, so blanks around the cell text do not count in comparisons.
    return grid.Model()->data(grid.Model()->index(row, GridColumn(grid, fieldName))).toString().trimmed();
}

void SetCell(TDruvDataSetGridZQ& grid, int row, const QString& fieldName, const QString& value)
{
    TDataSetTableModel& model = *grid.Model();
    EXPECT_TRUE(model.setData(model.index(row, GridColumn(grid, fieldName)), value)) << model.lastError().toStdString();
}

/// The table's grid, after a click on its name in the list of tables.
TDruvDataSetGridZQ& ShowTable(TfrmDruvFunctionExecuteZQ& form, const QString& name)
{
    // The Tables page is made current first so the list of tables is on screen and the click below
    // lands on its item.
    form.pcMainPages->setCurrentWidget(form.tsTables);
    const QList<QListWidgetItem*> items = form.lvTables->findItems(name, Qt::MatchExactly);
    EXPECT_EQ(items.size(), 1) << name.toStdString();
    const QRect rect = form.lvTables->visualItemRect(items.value(0));
    QTest::mouseClick(form.lvTables->viewport(), Qt::LeftButton, {}, rect.center());
    // The item's row in the list is the index of its grid in pcTables and in TableGrids(); the
    // check confirms that the click switched to it.
    const int index = form.lvTables->row(items.value(0));
    EXPECT_EQ(form.pcTables->currentIndex(), index) << "the list switches the grid";
    return *form.TableGrids().at(std::size_t(index));
}

void ClickExecute(TfrmDruvFunctionExecuteZQ& form)
{
    // A disabled Execute is reported and the helper returns without clicking.
    ASSERT_TRUE(form.btnExecute->isEnabled());
    QTest::mouseClick(form.btnExecute, Qt::LeftButton);
    // processEvents handles what the call left queued before the test checks the dialog.
    QCoreApplication::processEvents();
}

/// Watches the buttons and the closing of the dialog during its calls.
struct TDuringCall
{
    TfrmDruvFunctionExecuteZQ* Form = nullptr;
    int Calls = 0;
    bool ButtonsEnabled = false;
    bool Closed = false;

    // Registered as a BeforeCallEvent handler, so it runs at the start of each call, while the
    // dialog is meant to be busy.
    void BeforeCall(TObject*)
    {
        ++Calls;
        // Or-ed in, so one call with an enabled button is enough to fail the later check.
        ButtonsEnabled = ButtonsEnabled || Form->btnExecute->isEnabled() || Form->btnOk->isEnabled();
        // close() returns true when the dialog actually closed; reject() is tried as well, and
        // visibility afterwards shows whether either took effect.
        Closed = Closed || Form->close();
        Form->reject();
        Closed = Closed || !Form->isVisible();
    }
};

// ---- The fixture ---------------------------------------------------------------------------------------

class FunctionPages : public ExplorerWindowTest
{
protected:
    void SetUp() override
    {
        // Without the test control nothing below can be checked, so the test stops here.
        ASSERT_TRUE(control.Ok()) << "the stand-in lacks its test control";
        // Reset before the window exists, so counters and injected faults start clear for the
        // test's own logons.
        control.Reset();
        ExplorerWindowTest::SetUp();
        // Written after the base setup, into the folder current at that time.
        WriteAliases();
    }

    void TearDown() override
    {
        ExplorerWindowTest::TearDown();
        // Reset after the window is gone, so a fault a test injected but never used does not reach
        // the next test.
        control.Reset();
    }

    /// PLK: the demo system's client 100; NUC: the one-byte system's client 800.
    static void WriteAliases()
    {
        // The list is opened from DruvAliases.ini in the current folder; each alias is added,
        // filled and handed to Modify.
        TDruvClientFileAliasListZQ list;
        list.SetFileName(QDir::current().absoluteFilePath(QStringLiteral("DruvAliases.ini")));
        list.Open();
        // Both aliases log on as DEMO in EN; no password is stored here, FunctionList types it
        // into the login dialog.
        const auto add = [&list](const QString& name, const char* host, const char* sysnr, const char* client) {
            TDruvClientAliasZQ* alias = list.Add();
            alias->SetName(name);
            alias->SetASHOST(QString::fromLatin1(host));
            alias->SetSYSNR(QString::fromLatin1(sysnr));
            alias->SetCLIENT(QString::fromLatin1(client));
            alias->SetUSER(QStringLiteral("DEMO"));
            alias->SetLANG(QStringLiteral("EN"));
            list.Modify(alias);
        };
        add(kPlk, "pelkdemo", "00", "100");
        add(kNuc, "pelknuc", "10", "800");
    }

    /// The window, listing every function module (not only RFC*).
    TfrmDruvExplorerZQ& NewWindow()
    {
        // Hints off and a function filter of "*", set on the window's options through the
        // callback.
        return ExplorerWindowTest::NewWindow(true, [](TfrmDruvExplorerZQ& window) {
            window.Options()->SetShowHints(false);
            window.Options()->SetFunctionFilter(QStringLiteral("*"));
        });
    }

    /// Connects the alias through the login dialog and expands its function list.
    QTreeWidgetItem* FunctionList(const QString& alias)
    {
        // A missing alias is recorded and answered with null, which callers check before use.
        QTreeWidgetItem* item = AliasItem(alias);
        EXPECT_NE(item, nullptr);
        if (!item)
            return nullptr;
        {
            // The driver handles the login dialog that expanding the alias brings up: it types the
            // password and clicks OK.
            const TDialogDriver driver({[](QDialog& dialog) {
                                           auto& login = dynamic_cast<TfrmDruvClientVclLoginZQ&>(dialog);
                                           login.edtPassword->setText(QStringLiteral("demo"));
                                           QTest::mouseClick(login.btnOk, Qt::LeftButton);
                                       }},
                                       Prompts());
            // Expanding the alias connects; the block ends the driver before the list is expanded,
            // which asks for no dialog.
            item->setExpanded(true);
            Flush();
        }
        // The list item exists only once the connection is up, hence the "connected" note on
        // failure.
        QTreeWidgetItem* list = ChildNamed(item, QStringLiteral("RFC Function List"));
        EXPECT_NE(list, nullptr) << "connected";
        if (list) {
            // Expanding the list runs its search and fills it with function items.
            list->setExpanded(true);
            Flush();
        }
        return list;
    }

    /// The page of the function, selected in the alias's list.
    TfrmDruvFunctionNodeZQ* OpenFunction(QTreeWidgetItem* list, const QString& name)
    {
        // A missing function name is recorded and answered with null.
        QTreeWidgetItem* item = ChildNamed(list, name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        if (!item)
            return nullptr;
        // Making the item current is what makes the window show that node's page.
        FWindow->tvLeft->setCurrentItem(item);
        Flush();
        // qobject_cast yields null if the window shows a page of another kind.
        auto* page = qobject_cast<TfrmDruvFunctionNodeZQ*>(FWindow->Page());
        EXPECT_NE(page, nullptr);
        return page;
    }

    /// Runs Execute... of the page with the dialog driven by step (the dialog is closed with Close
    /// when the step leaves it open); answers how many dialogs ran.
    std::size_t RunExecute(TfrmDruvFunctionNodeZQ* page, const std::function<void(TfrmDruvFunctionExecuteZQ&)>& step)
    {
        // The step drives the dialog; if it leaves the dialog open with Close enabled, Close is
        // clicked so the modal run ends and the trigger below returns.
        const TDialogDriver driver({[step](QDialog& dialog) {
                                       auto& form = dynamic_cast<TfrmDruvFunctionExecuteZQ&>(dialog);
                                       step(form);
                                       if (form.isVisible() && form.btnOk->isEnabled())
                                           QTest::mouseClick(form.btnOk, Qt::LeftButton);
                                   }},
                                   Prompts());
        // trigger returns only after the dialog has ended, or at once when it fails before
        // showing.
        page->acFunctionExecute->trigger();
        Flush();
        // Zero when the dialog never showed, as when a parameter cannot be described or the
        // connection is gone.
        return driver.Runs();
    }

    /// No wait bracket left open, the default cursor.
    void ExpectNoWait() const
    {
        // Both have to be clear: the window's wait count and the application's override cursor,
        // which shows the wait cursor during a call.
        EXPECT_EQ(FWindow->WaitCount(), 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }

    // The one control object for all tests; SetUp and TearDown reset it.
    const TStandinControl& control = TStandinControl::Get();
};

// ---- List, group and function pages --------------------------------------------------------------------

TEST_F(FunctionPages, ListGroupAndFunctionPagesShowTheirNodesReadOnly)
{
    TfrmDruvExplorerZQ& window = NewWindow();
    // Groups on with "ZPELK_C*", so the list shows ZPELK_CALC and its group page can be checked.
    window.Options()->SetAllowFunctionGroups(true);
    window.Options()->SetGroupFilter(QStringLiteral("ZPELK_C*"));
    QTreeWidgetItem* list = FunctionList(kPlk);
    ASSERT_NE(list, nullptr);

    Select(list);
    auto* listPage = qobject_cast<TfrmDruvFunctionContainerNodeZQ*>(window.Page());
    ASSERT_NE(listPage, nullptr);
    // The list's page is a container page, not a function page.
    EXPECT_EQ(qobject_cast<TfrmDruvFunctionNodeZQ*>(window.Page()), nullptr);
    EXPECT_EQ(window.lblPageTitle->text(), QStringLiteral("RFC Function List"));
    EXPECT_EQ(listPage->edtName->text(), QStringLiteral("RFC Function List"));
    EXPECT_EQ(listPage->edtDescription->text(), QString());
    // The list's page offers no popup, unlike the function page below.
    EXPECT_EQ(listPage->GetPopup(), nullptr);

    QTreeWidgetItem* group = ChildNamed(list, QStringLiteral("ZPELK_CALC"));
    Select(group);
    auto* groupPage = qobject_cast<TfrmDruvFunctionContainerNodeZQ*>(window.Page());
    ASSERT_NE(groupPage, nullptr);
    EXPECT_EQ(window.lblPageTitle->text(), QStringLiteral("RFC Function Group"));
    EXPECT_EQ(groupPage->edtName->text(), QStringLiteral("ZPELK_CALC"));
    EXPECT_EQ(groupPage->edtDescription->text(), QStringLiteral("Demo: changing parameters and defaults"));
    // Both fields of a group page are read-only.
    for (const QLineEdit* edit : {groupPage->edtName, groupPage->edtDescription})
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();

    // Expanding the group runs its function search so that its functions become items.
    group->setExpanded(true);
    Flush();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(group, QStringLiteral("Z_PELK_CHANGING"));
    ASSERT_NE(page, nullptr);
    // The current item is the function OpenFunction selected, so its node is a function node.
    const auto* node = static_cast<const TDruvFunctionNodeZQ*>(TfrmDruvExplorerZQ::NodeOfItem(window.tvLeft->currentItem()));
    EXPECT_EQ(window.lblPageTitle->text(), QStringLiteral("RFC Function"));
    EXPECT_EQ(page->edtName->text(), QStringLiteral("Z_PELK_CHANGING"));
    EXPECT_EQ(page->edtDescription->text(), QStringLiteral("Adds to changing parameters"));
    EXPECT_EQ(page->edtGroup->text(), QStringLiteral("ZPELK_CALC"));
    EXPECT_EQ(page->edtApplication->text(), QStringLiteral("F"));
    // The host is compared with the node's own value rather than with a fixed name.
    EXPECT_EQ(page->edtHost->text(), node->Host());
    for (const QLineEdit* edit : {page->edtName, page->edtDescription, page->edtGroup, page->edtHost, page->edtApplication})
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();

    // The page's popup in the tree's.
    ASSERT_EQ(page->GetPopup(), page->pmFunction);
    // The tree's popup carries the same actions as the page's pmFunction.
    EXPECT_EQ(window.pmTree->actions(), page->pmFunction->actions());
    EXPECT_EQ(page->acFunctionGenerate->text(), QStringLiteral("Generate..."));
    EXPECT_EQ(page->acFunctionExecute->text(), QStringLiteral("Execute..."));
    // UpdateActions brings the enabled states up to date before they are read.
    window.UpdateActions();
    EXPECT_TRUE(page->acFunctionExecute->isEnabled());
    EXPECT_TRUE(page->acFunctionGenerate->isEnabled());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(FunctionPages, AGridsTabShowsOnlyWithRowsInTheReadersLayout)
{
    struct TCase
    {
        const char* Function;
        int Parameters;
        int Tables;
        int Exceptions;
    };
    // Row counts per grid; RFC_PING has none at all, so no grid tab shows for it.
    const TCase cases[] = {
        {"RFC_PING", 0, 0, 0},
        {"Z_PELK_RAISE", 2, 0, 2},
        {"RFC_FUNCTION_SEARCH", 3, 1, 2},
        {"STFC_CONNECTION", 3, 0, 0},
    };
    NewWindow();
    QTreeWidgetItem* list = FunctionList(kPlk);
    // The list node's connection, used below to read each interface apart from the page.
    TDruvClientCompConnectionZQ* connection = TfrmDruvExplorerZQ::NodeOfItem(list)->Connection();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Function);
        TfrmDruvFunctionNodeZQ* page = OpenFunction(list, QString::fromLatin1(c.Function));
        ASSERT_NE(page, nullptr);
        // A second reading of the interface through the same connection gives the rows the page's
        // grids should show.
        TDruvFunctionInterfaceZQ read;
        read.Read(connection->RfcConnection(), QString::fromLatin1(c.Function));
        const struct
        {
            QTableWidget* Grid;
            QWidget* Sheet;
            int Rows;
            const TDruvGridRowsZQ& Read;
        } grids[] = {
            {page->sgParams, page->tsParams, c.Parameters, read.Parameters()},
            {page->sgTables, page->tsTables, c.Tables, read.Tables()},
            {page->sgExceptions, page->tsExceptions, c.Exceptions, read.Exceptions()},
        };
        for (const auto& g : grids) {
            SCOPED_TRACE(g.Grid->objectName().toStdString());
            // A tab is visible exactly when its grid has rows.
            EXPECT_EQ(page->pcInterface->isTabVisible(page->pcInterface->indexOf(g.Sheet)), g.Rows > 0);
            EXPECT_EQ(g.Grid->rowCount(), g.Rows);
            EXPECT_EQ(Cells(g.Grid), g.Read);
            if (g.Rows > 0) {
                EXPECT_EQ(g.Grid->rowHeight(0), 18);
                EXPECT_EQ(g.Grid->currentRow(), 0) << "the first row is selected";
            }
        }
        // When any grid has rows, the current tab is one of the visible ones.
        if (c.Parameters + c.Tables + c.Exceptions > 0) {
            EXPECT_TRUE(page->pcInterface->isTabVisible(page->pcInterface->currentIndex())) << "a page with rows shows";
        }
    }

    // The grids' columns (STFC_CONNECTION's page): the readers' titles and widths (wider where a
    // text would be cut: "Import" in Class), resizable, whole rows selected.
    auto* page = qobject_cast<TfrmDruvFunctionNodeZQ*>(FWindow->Page());
    // After the loop the window shows the page of the last case, STFC_CONNECTION.
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(HeaderTitles(page->sgParams), (QStringList{"", "Class", "Name", "Type", "Table", "Field", "Position", "Length",
                                                          "Decimals", "Default", "Optional", "Description"}));
    EXPECT_EQ(HeaderTitles(page->sgTables), (QStringList{"", "Name", "Table", "Length", "Description"}));
    EXPECT_EQ(HeaderTitles(page->sgExceptions), (QStringList{"", "Name", "Description"}));
    EXPECT_EQ(HeaderTitles(page->sgTableFields),
              (QStringList{"", "Name", "Type", "Position", "Offset", "Length", "Decimals"}));
    // Each parameter column is at least as wide as its declared width and as its content's size
    // hint, so no text is cut.
    for (std::size_t i = 0; i < TDruvFunctionInterfaceZQ::ParameterColumns.size(); ++i) {
        EXPECT_GE(page->sgParams->columnWidth(int(i)), TDruvFunctionInterfaceZQ::ParameterColumns[i].Width) << i;
        EXPECT_GE(page->sgParams->columnWidth(int(i)),
                  static_cast<const QAbstractItemView*>(page->sgParams)->sizeHintForColumn(int(i)))
            << i;
    }
    // Whole rows are selected, column 1 can be resized by hand, and no cell can be edited.
    for (const QTableWidget* grid : {page->sgParams, page->sgTables, page->sgExceptions, page->sgTableFields}) {
        EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

// The interface was read with two-byte lengths and AdjustIntLength doubled them again: a CHAR 255
// showed 1020 on the two-byte system and 510 on the one-byte one.
TEST_F(FunctionPages, TheLengthColumnShowsTheSameOnOneAndTwoByteSystems)
{
    NewWindow();
    QTreeWidgetItem* plk = FunctionList(kPlk);
    // Both aliases are connected in the same window, so one function can be opened on each.
    QTreeWidgetItem* nuc = FunctionList(kNuc);
    ASSERT_NE(nuc, nullptr);
    for (const char* function : {"STFC_CONNECTION", "STFC_STRUCTURE"}) {
        SCOPED_TRACE(function);
        TfrmDruvFunctionNodeZQ* page = OpenFunction(plk, QString::fromLatin1(function));
        ASSERT_NE(page, nullptr);
        // Column 7 of the parameters grid and column 3 of the tables grid are the Length columns,
        // per the header titles checked in AGridsTabShowsOnlyWithRowsInTheReadersLayout.
        const QStringList unicodeLengths = Column(page->sgParams, 7);
        const QStringList unicodeTableLengths = Column(page->sgTables, 3);
        page = OpenFunction(nuc, QString::fromLatin1(function));
        ASSERT_NE(page, nullptr);
        // The one-byte system must show the same lengths as the two-byte one.
        EXPECT_EQ(Column(page->sgParams, 7), unicodeLengths);
        EXPECT_EQ(Column(page->sgTables, 3), unicodeTableLengths);
        EXPECT_EQ(Cells(page->sgParams).back()[7], QStringLiteral("510")) << "a CHAR 255 (SY-LISEL)";
    }
}

// ---- The field pane ------------------------------------------------------------------------------------

TEST_F(FunctionPages, TheFieldPaneFollowsTheSelectionAndReadsEachStructureOnce)
{
    NewWindow();
    QTreeWidgetItem* list = FunctionList(kPlk);
    // Counts RfcGetTypeDesc calls, one per structure read.
    const auto reads = [this] { return control.Calls(u"RfcGetTypeDesc"); };
    const unsigned long long before = reads();
    // Opening the page already reads the first parameter's structure, as the count below shows.
    TfrmDruvFunctionNodeZQ* page = OpenFunction(list, QStringLiteral("STFC_STRUCTURE"));
    ASSERT_NE(page, nullptr);

    // IMPORTSTRUCT, selected at first, is a structure.
    EXPECT_EQ(page->pcInterface->currentWidget(), page->tsParams);
    EXPECT_FALSE(page->pnlFields->isHidden());
    // RFCTEST's 12 fields fill the field grid.
    EXPECT_EQ(page->CurTableName(), QStringLiteral("RFCTEST"));
    EXPECT_EQ(page->sgTableFields->rowCount(), 12);
    EXPECT_EQ(Cells(page->sgTableFields).front(), (QStringList{"1", "RFCFLOAT", "F", "1", "0", "8", "16"}));
    EXPECT_EQ(reads(), before + 1);

    // RESPTEXT is none: the pane goes and the interface panel fills the page.
    page->Splitter1->setSizes({150, page->Splitter1->height() - 150});
    Flush();
    // With the interface panel split at 150 pixels, its height is a known value to compare with
    // when the pane comes back.
    const int interfaceHeight = page->pnlInterface->height();
    // Row 2 is RESPTEXT, a scalar, so the pane hides.
    ClickCell(page->sgParams, 2);
    EXPECT_TRUE(page->pnlFields->isHidden());
    // The height before hiding is kept so that the pane can come back at the same split.
    EXPECT_EQ(page->PrevPnlIntfHeight(), interfaceHeight);
    EXPECT_GT(page->pnlInterface->height(), interfaceHeight);

    // ECHOSTRUCT brings it back at the former height, without reading RFCTEST again.
    ClickCell(page->sgParams, 1);
    // Row 1, ECHOSTRUCT, is RFCTEST again: the pane returns and its rows come from the earlier
    // read.
    EXPECT_FALSE(page->pnlFields->isHidden());
    EXPECT_EQ(page->pnlInterface->height(), interfaceHeight);
    EXPECT_EQ(page->sgTableFields->rowCount(), 12);

    // The table RFCTABLE has the same structure; clicking it twice reads nothing.
    ClickTab(page->pcInterface, page->tsTables);
    // ClickTab has switched to the tables tab, whose first row is current at once.
    EXPECT_EQ(page->sgTables->currentRow(), 0);
    ClickCell(page->sgTables, 0);
    ClickCell(page->sgTables, 0);
    EXPECT_FALSE(page->pnlFields->isHidden());
    EXPECT_EQ(page->CurTableName(), QStringLiteral("RFCTEST"));
    // Still one read: RFCTABLE's structure, RFCTEST, was read already.
    EXPECT_EQ(reads(), before + 1);

    // Another module's page starts afresh: a scalar first, so no pane.
    page = OpenFunction(list, QStringLiteral("STFC_CONNECTION"));
    ASSERT_NE(page, nullptr);
    // The new page's first row is a scalar, so there is no pane and no read.
    EXPECT_TRUE(page->pnlFields->isHidden());
    EXPECT_EQ(page->CurTableName(), QString());
    EXPECT_EQ(reads(), before + 1);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    ExpectNoWait();
}

// A failed read kept the former structure's fields under the new name, and that name was never
// read again.
TEST_F(FunctionPages, AFailedFieldReadEmptiesThePaneAndTheNextClickReadsAgain)
{
    NewWindow();
    QTreeWidgetItem* list = FunctionList(kPlk);
    TfrmDruvFunctionNodeZQ* page = OpenFunction(list, QStringLiteral("RFC_FUNCTION_SEARCH"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->pnlFields->isHidden()) << "FUNCNAME is no structure";

    // Baseline for the read count.
    const unsigned long long before = control.Calls(u"RfcGetTypeDesc");
    // The fault is injected at the RfcGetTypeDesc entry point, so the next structure read fails.
    TInjectedFault{TInjectedFault::EntryPoint, u"RfcGetTypeDesc", RFC_NOT_FOUND, LOGON_FAILURE}.Inject(control);
    ClickTab(page->pcInterface, page->tsTables); // FUNCTIONS: RFCFUNC
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("injected failure"))) << Errors[0].toStdString();
    // The pane stays visible but empty, and CurTableName is cleared, so the failed structure is
    // not taken as already read.
    EXPECT_FALSE(page->pnlFields->isHidden());
    EXPECT_EQ(page->sgTableFields->rowCount(), 0);
    EXPECT_EQ(page->CurTableName(), QString());
    ExpectNoWait();

    // Switching away and back selects the table row anew and reads RFCFUNC again.
    ClickTab(page->pcInterface, page->tsParams);
    ClickTab(page->pcInterface, page->tsTables);
    // before + 2: the failed read and the repeat that succeeds.
    EXPECT_EQ(control.Calls(u"RfcGetTypeDesc"), before + 2) << "read again";
    EXPECT_EQ(page->CurTableName(), QStringLiteral("RFCFUNC"));
    EXPECT_GT(page->sgTableFields->rowCount(), 0);
    // The repeat adds no error.
    EXPECT_EQ(Errors.size(), 1);
}

// ---- The execute dialog --------------------------------------------------------------------------------

TEST_F(FunctionPages, ExecuteCallsTheFunctionWithTheValuesTypedAndShowsTheResults)
{
    struct TCase
    {
        const char* Function;
        const char* Pages; // the tabs shown: I(mport), E(xport), V(ar), T(ables)
        std::function<void(TfrmDruvFunctionExecuteZQ&, const TStandinControl&)> Run;
    };
    // Worked numbers of the Z_PELK_CHANGING case: counter 5 plus step 2 gives 7, a second call 9;
    // the amounts 1.25 and 2.5 give the total 3.75.
    const TCase cases[] = {
        {"STFC_CONNECTION", "IE",
         [](TfrmDruvFunctionExecuteZQ& form, const TStandinControl& standin) {
             // Typed into the import tree before the call, the text must reach the module's
             // REQUTEXT import unchanged.
             SetValue(*form.dsImportDataSource, QStringLiteral("REQUTEXT"), QStringLiteral("Hello from the explorer"));
             ClickExecute(form);
             EXPECT_EQ(standin.Import(u"STFC_CONNECTION", u"REQUTEXT"), QStringLiteral("Hello from the explorer"));
             EXPECT_EQ(Value(*form.dsExportDataSource, QStringLiteral("ECHOTEXT")),
                       QStringLiteral("Hello from the explorer"));
             // RESPTEXT only has to be filled.
             EXPECT_FALSE(Value(*form.dsExportDataSource, QStringLiteral("RESPTEXT")).isEmpty());
         }},
        // An empty input table gets a row from the grid's commands: Down in the empty grid
        // appends one, the popup's Append Row another, Ctrl+Del deletes that one again.
        {"STFC_STRUCTURE", "IET",
         [](TfrmDruvFunctionExecuteZQ& form, const TStandinControl&) {
             SetValue(*form.dsImportDataSource, QStringLiteral("IMPORTSTRUCT.RFCCHAR4"), QStringLiteral("IMPT"));
             // The tables page already shows the first table's grid.
             EXPECT_EQ(form.pcTables->currentIndex(), 0) << "the first table shows at once";
             TDruvDataSetGridZQ& grid = ShowTable(form, QStringLiteral("RFCTABLE"));
             ASSERT_EQ(grid.Model()->rowCount(), 0);
             QCoreApplication::processEvents();
             // The buffer window covers at least the rows that fit: a 300 pixel viewport with 20
             // pixel rows, for example, needs 15 visible rows or more.
             EXPECT_GE(grid.Model()->visibleRows(), grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize())
                 << "the data set's buffer window follows the grid's height";
             EXPECT_GT(grid.Model()->visibleRows(), 1);
             grid.setFocus();
             // Down in an empty grid appends a row and makes it current.
             QTest::keyClick(&grid, Qt::Key_Down);
             ASSERT_EQ(grid.Model()->rowCount(), 1);
             EXPECT_EQ(grid.currentIndex().row(), 0);
             SetCell(grid, 0, QStringLiteral("RFCCHAR4"), QStringLiteral("MINE"));
             // UpdateActions brings the actions' state up to date before Append Row is triggered.
             grid.UpdateActions();
             grid.actAppendRow->trigger();
             ASSERT_EQ(grid.Model()->rowCount(), 2);
             EXPECT_EQ(grid.currentIndex().row(), 1);
             // Ctrl+Del deletes the current row, the one just appended, leaving the "MINE" row
             // only.
             QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
             ASSERT_EQ(grid.Model()->rowCount(), 1);
             ClickExecute(form);
             // The module echoes the structure and appends a row of its own to the table.
             EXPECT_EQ(Value(*form.dsExportDataSource, QStringLiteral("ECHOSTRUCT.RFCCHAR4")), QStringLiteral("IMPT"));
             // The user's row stays first and the module's row comes second.
             ASSERT_EQ(grid.Model()->rowCount(), 2);
             EXPECT_EQ(Cell(grid, 0, QStringLiteral("RFCCHAR4")), QStringLiteral("MINE"));
             EXPECT_EQ(Cell(grid, 1, QStringLiteral("RFCCHAR4")), QStringLiteral("PLK"));
         }},
        {"RFC_READ_TABLE", "IT",
         [](TfrmDruvFunctionExecuteZQ& form, const TStandinControl&) {
             // QUERY_TABLE names the table to read; OPTIONS gets the condition and FIELDS the one
             // column asked for.
             SetValue(*form.dsImportDataSource, QStringLiteral("QUERY_TABLE"), QStringLiteral("ZPELK_COUNTRY"));
             TDruvDataSetGridZQ& options = ShowTable(form, QStringLiteral("OPTIONS"));
             options.setFocus();
             // Down appends the first OPTIONS row, as in the case above.
             QTest::keyClick(&options, Qt::Key_Down);
             SetCell(options, 0, QStringLiteral("TEXT"), QStringLiteral("WAERS = 'EUR'"));
             TDruvDataSetGridZQ& fields = ShowTable(form, QStringLiteral("FIELDS"));
             fields.UpdateActions();
             // FIELDS gets its row from the popup's Append Row instead.
             fields.actAppendRow->trigger();
             SetCell(fields, 0, QStringLiteral("FIELDNAME"), QStringLiteral("LAND1"));
             ClickExecute(form);
             TDruvDataSetGridZQ& data = ShowTable(form, QStringLiteral("DATA"));
             QStringList countries;
             // Collects the WA column of every returned row, in order.
             for (int row = 0; row < data.Model()->rowCount(); ++row)
                 countries << Cell(data, row, QStringLiteral("WA"));
             EXPECT_EQ(countries, (QStringList{"AT", "DE", "ES", "FR", "IE", "IT"}));
         }},
        // Changing parameters go in and come back; the values stay between two calls.
        {"Z_PELK_CHANGING", "IEV",
         [](TfrmDruvFunctionExecuteZQ& form, const TStandinControl&) {
             SetValue(*form.dsImportDataSource, QStringLiteral("IV_STEP"), QStringLiteral("2"));
             SetValue(*form.dsImportDataSource, QStringLiteral("IV_AMOUNT1"), QStringLiteral("1.25"));
             SetValue(*form.dsImportDataSource, QStringLiteral("IV_AMOUNT2"), QStringLiteral("2.5"));
             SetValue(*form.dsVarDataSource, QStringLiteral("CV_COUNTER"), QStringLiteral("5"));
             SetValue(*form.dsVarDataSource, QStringLiteral("CV_TEXT"), QStringLiteral("as it came"));
             ClickExecute(form);
             // 5 + 2 = 7, and the text passes through unchanged.
             EXPECT_EQ(Value(*form.dsVarDataSource, QStringLiteral("CV_COUNTER")), QStringLiteral("7"));
             EXPECT_EQ(Value(*form.dsVarDataSource, QStringLiteral("CV_TEXT")), QStringLiteral("as it came"));
             // Compared as a number: 1.25 + 2.5 = 3.75.
             EXPECT_EQ(Value(*form.dsExportDataSource, QStringLiteral("EV_TOTAL")).toDouble(), 3.75);
             ClickExecute(form);
             // The 7 from the first call stays in the grid and goes in again: 7 + 2 = 9.
             EXPECT_EQ(Value(*form.dsVarDataSource, QStringLiteral("CV_COUNTER")), QStringLiteral("9"));
         }},
    };
    TfrmDruvExplorerZQ& window = NewWindow();
    QTreeWidgetItem* list = FunctionList(kPlk);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Function);
        // Each case opens its own page in the same window and list.
        TfrmDruvFunctionNodeZQ* page = OpenFunction(list, QString::fromLatin1(c.Function));
        ASSERT_NE(page, nullptr);
        // Set inside the step, so the test knows the dialog really ran.
        bool ran = false;
        EXPECT_EQ(RunExecute(page, [&](TfrmDruvFunctionExecuteZQ& form) {
                      ran = true;
                      ExpectNoWait();
                      EXPECT_EQ(form.windowTitle(), QStringLiteral("Execute RFC Function - ") + QString::fromLatin1(c.Function));
                      const QString pages = QString::fromLatin1(c.Pages);
                      // A tab shows exactly when its letter is in Pages: for "IE" the Var and
                      // Tables tabs are hidden.
                      const std::pair<QWidget*, QChar> sheets[] = {
                          {form.tsImport, u'I'}, {form.tsExport, u'E'}, {form.tsVar, u'V'}, {form.tsTables, u'T'}};
                      for (const auto& [sheet, letter] : sheets)
                          EXPECT_EQ(form.pcMainPages->isTabVisible(form.pcMainPages->indexOf(sheet)), pages.contains(letter))
                              << sheet->objectName().toStdString();
                      EXPECT_FALSE(form.lblExecTime->isVisible()) << "no time before the first call";

                      // Registered only around Run, so only the calls the case makes are watched.
                      TDuringCall during{&form};
                      form.oRFCFunction->RFCFunction()->BeforeCallEvent().Add(&during, &TDuringCall::BeforeCall);
                      c.Run(form, control);
                      form.oRFCFunction->RFCFunction()->BeforeCallEvent().Remove(&during, &TDuringCall::BeforeCall);
                      // The case must have made at least one call for the checks on during to mean
                      // anything.
                      EXPECT_GT(during.Calls, 0);
                      EXPECT_FALSE(during.ButtonsEnabled) << "Execute and Close are disabled during the call";
                      EXPECT_FALSE(during.Closed) << "the dialog does not close during the call";
                      EXPECT_TRUE(form.isVisible());
                      EXPECT_TRUE(form.btnExecute->isEnabled());
                      EXPECT_TRUE(form.btnOk->isEnabled());
                      EXPECT_TRUE(form.lblExecTimeCapt->isVisible());
                      // The execution time shows as a number once a call has run.
                      bool number = false;
                      form.lblExecTime->text().toDouble(&number);
                      EXPECT_TRUE(number) << form.lblExecTime->text().toStdString();
                      ExpectNoWait();
                  }),
                  1u);
        EXPECT_TRUE(ran);
        // The dialog does not replace the page it was started from.
        EXPECT_EQ(window.Page(), page) << "the page stays";
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
        ExpectNoWait();
    }
}

TEST_F(FunctionPages, DateAndTimeCellsTakeSapsFormAndIsoInParametersAndTables)
{
    NewWindow();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("STFC_STRUCTURE"));
    ASSERT_NE(page, nullptr);
    RunExecute(page, [](TfrmDruvFunctionExecuteZQ& form) {
        TDruvDataSetGridZQ& grid = ShowTable(form, QStringLiteral("RFCTABLE"));
        grid.UpdateActions();
        // A row is appended first so that the cells of row 0 can be set.
        grid.actAppendRow->trigger();
        ASSERT_EQ(grid.Model()->rowCount(), 1);
        // Each round types both fields in one form, once in the import tree and once in the table;
        // both forms read back as ISO, for example "20241231" and "2024-12-31" both as
        // "2024-12-31".
        for (const auto& [date, time] : {std::pair{"20241231", "235959"}, std::pair{"2024-12-31", "23:59:59"}}) {
            SCOPED_TRACE(date);
            SetValue(*form.dsImportDataSource, QStringLiteral("IMPORTSTRUCT.RFCDATE"), QString::fromLatin1(date));
            SetValue(*form.dsImportDataSource, QStringLiteral("IMPORTSTRUCT.RFCTIME"), QString::fromLatin1(time));
            SetCell(grid, 0, QStringLiteral("RFCDATE"), QString::fromLatin1(date));
            SetCell(grid, 0, QStringLiteral("RFCTIME"), QString::fromLatin1(time));
            EXPECT_EQ(Value(*form.dsImportDataSource, QStringLiteral("IMPORTSTRUCT.RFCDATE")), QStringLiteral("2024-12-31"));
            EXPECT_EQ(Value(*form.dsImportDataSource, QStringLiteral("IMPORTSTRUCT.RFCTIME")), QStringLiteral("23:59:59"));
            EXPECT_EQ(Cell(grid, 0, QStringLiteral("RFCDATE")), QStringLiteral("2024-12-31"));
            EXPECT_EQ(Cell(grid, 0, QStringLiteral("RFCTIME")), QStringLiteral("23:59:59"));
        }
        // The call echoes the structure, so the export shows the same ISO values.
        ClickExecute(form);
        EXPECT_EQ(Value(*form.dsExportDataSource, QStringLiteral("ECHOSTRUCT.RFCDATE")), QStringLiteral("2024-12-31"));
        EXPECT_EQ(Value(*form.dsExportDataSource, QStringLiteral("ECHOSTRUCT.RFCTIME")), QStringLiteral("23:59:59"));

        // A text of neither form names both.
        TDataSetTreeModel& model = *form.dsImportDataSource;
        // "31.12.2024" is of neither form: setData refuses it, and the error names both accepted
        // forms.
        EXPECT_FALSE(model.setData(ValueIndex(model, QStringLiteral("IMPORTSTRUCT.RFCDATE")), QStringLiteral("31.12.2024")));
        EXPECT_TRUE(model.lastError().endsWith(QStringLiteral(": use YYYYMMDD or YYYY-MM-DD"))) << model.lastError().toStdString();
        TDataSetTableModel& rows = *grid.Model();
        // "2359" has no seconds and is refused the same way for a time.
        EXPECT_FALSE(rows.setData(rows.index(0, GridColumn(grid, QStringLiteral("RFCTIME"))), QStringLiteral("2359")));
        EXPECT_TRUE(rows.lastError().endsWith(QStringLiteral(": use HHMMSS or HH:MM:SS"))) << rows.lastError().toStdString();
    });
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(FunctionPages, AFailedCallKeepsTheDialogOpenAndShowsItsTime)
{
    NewWindow();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("Z_PELK_RAISE"));
    ASSERT_NE(page, nullptr);
    RunExecute(page, [this](TfrmDruvFunctionExecuteZQ& form) {
        // No time shows before the first call.
        EXPECT_TRUE(form.lblExecTime->isHidden());
        // A value the parameter cannot hold, typed into the grid, is reported, not dropped.
        const QModelIndex what = ValueIndex(*form.dsImportDataSource, QStringLiteral("IV_WHAT"));
        // The value goes through the import grid's editor, as a user types it, not through
        // setData.
        form.dbgImport->setCurrentIndex(what);
        form.dbgImport->edit(what);
        auto* editor = form.dbgImport->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("EXCEPTION_AND_MORE_TEXT"));
        // Return commits the editor's text to the grid.
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the delegate commits with a queued call
        // "EXCEPTION_AND_MORE_TEXT" has 23 characters against IV_WHAT's 20, so it is refused with
        // this message.
        EXPECT_EQ(Errors, QStringList{"Value of field 'IV_WHAT' is too long: 23 characters, at most 20."});
        // Cleared so that the count below holds only the call's error.
        Errors.clear();

        // With "EXCEPTION" the module raises, and the error names NOT_FOUND.
        SetValue(*form.dsImportDataSource, QStringLiteral("IV_WHAT"), QStringLiteral("EXCEPTION"));
        ClickExecute(form);
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains(QStringLiteral("NOT_FOUND"))) << Errors[0].toStdString();
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.lblExecTime->isVisible()) << "the time of a failed call";
        EXPECT_TRUE(form.lblExecTimeCapt->isVisible());
        EXPECT_TRUE(form.btnExecute->isEnabled());
        EXPECT_TRUE(form.btnOk->isEnabled());
        ExpectNoWait();

        // Still usable: the next call succeeds.
        SetValue(*form.dsImportDataSource, QStringLiteral("IV_WHAT"), QString());
        // An empty IV_WHAT makes the module answer "No error", which shows the dialog still works
        // after the failure.
        ClickExecute(form);
        EXPECT_EQ(Errors.size(), 1);
        EXPECT_EQ(Value(*form.dsExportDataSource, QStringLiteral("EV_RESULT")), QStringLiteral("No error"));
    });
    ExpectNoWait();
}

/// Records whether each button was disabled when it was last painted.
class TPaintRecorder final : public QObject
{
public:
    // Filters the events of each widget given, to see their paints.
    explicit TPaintRecorder(std::initializer_list<QWidget*> widgets)
    {
        for (QWidget* widget : widgets)
            widget->installEventFilter(this);
    }
    // A widget that was never painted answers false.
    [[nodiscard]] bool PaintedDisabled(const QWidget* widget) const { return FDisabled.value(widget, false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Notes the enabled state at each paint; the last paint before a query is what counts.
        if (event->type() == QEvent::Paint)
            FDisabled[watched] = !static_cast<QWidget*>(watched)->isEnabled();
        // Returning false lets the paint go on.
        return false;
    }

private:
    // Keyed by the watched object.
    QHash<const QObject*, bool> FDisabled;
};

TEST_F(FunctionPages, ASlowCallShowsTheBusyStateBeforeItStartsAndRefusesACloseRequestedDuringIt)
{
    NewWindow();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("Z_PELK_WAIT"));
    ASSERT_NE(page, nullptr);
    RunExecute(page, [this](TfrmDruvFunctionExecuteZQ& form) {
        // 300 milliseconds keep the call blocking long enough for a close to be posted while it
        // runs.
        SetValue(*form.dsImportDataSource, QStringLiteral("IV_MILLISECONDS"), QStringLiteral("300"));
        EXPECT_FALSE(form.lblCallState->isVisible());
        // Made before the click, so the paints that happen before the call starts are seen.
        const TPaintRecorder painted({form.btnExecute, form.btnOk});
        struct TSeen
        {
            TfrmDruvFunctionExecuteZQ* Form;
            const TPaintRecorder* Painted;
            bool ButtonsPaintedDisabled = false;
            bool StatusShown = false;
            bool WaitCursor = false;
            void BeforeCall(TObject*)
            {
                // True only if both buttons were last painted disabled before the call blocked,
                // that is, the dialog repainted before calling.
                ButtonsPaintedDisabled = Painted->PaintedDisabled(Form->btnExecute) && Painted->PaintedDisabled(Form->btnOk);
                StatusShown = Form->lblCallState->isVisible();
                WaitCursor = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
                // The window manager's close request, queued while the call blocks.
                QCoreApplication::postEvent(Form, new QCloseEvent);
            }
        } seen{&form, &painted};
        form.oRFCFunction->RFCFunction()->BeforeCallEvent().Add(&seen, &TSeen::BeforeCall);
        ClickExecute(form);
        // Flush delivers the posted close after the call; the dialog must stay.
        Flush();
        form.oRFCFunction->RFCFunction()->BeforeCallEvent().Remove(&seen, &TSeen::BeforeCall);
        EXPECT_TRUE(seen.ButtonsPaintedDisabled) << "Execute and Close are painted disabled before the call";
        EXPECT_TRUE(seen.StatusShown) << "a status line says that a call runs";
        EXPECT_TRUE(seen.WaitCursor);
        EXPECT_TRUE(form.isVisible()) << "a close requested during the call is ignored";
        EXPECT_EQ(Value(*form.dsExportDataSource, QStringLiteral("EV_DONE")), QStringLiteral("X")) << "the result shows";
        EXPECT_TRUE(form.btnExecute->isEnabled());
        EXPECT_TRUE(form.btnOk->isEnabled());
        // The status line goes once the call is over.
        EXPECT_FALSE(form.lblCallState->isVisible());
        ExpectNoWait();
    });
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    ExpectNoWait();
}

// What the user does while a slow call blocks waits in the window system's queue. It is dropped
// when the call ends, not replayed onto the buttons enabled again: no second run of the module, no
// dialog closed before its result is seen.
TEST_F(FunctionPages, InputMadeDuringASlowCallIsDroppedNotReplayedAfterIt)
{
    const struct
    {
        const char* What;
        std::function<void(TfrmDruvFunctionExecuteZQ&)> Queue;
    } cases[] = {
        {"a click on the greyed Execute", [](TfrmDruvFunctionExecuteZQ& form) { QueueClick(form.btnExecute); }},
        {"a click on the greyed Close", [](TfrmDruvFunctionExecuteZQ& form) { QueueClick(form.btnOk); }},
        {"Escape", [](TfrmDruvFunctionExecuteZQ& form) { QueueKey(&form, Qt::Key_Escape); }},
        {"Alt+E, the key of Execute",
         [](TfrmDruvFunctionExecuteZQ& form) { QueueKey(&form, Qt::Key_E, Qt::AltModifier, QStringLiteral("e")); }},
        {"the title bar's close", [](TfrmDruvFunctionExecuteZQ& form) { QueueCloseRequest(&form); }},
    };
    NewWindow();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("Z_PELK_WAIT"));
    ASSERT_NE(page, nullptr);
    // Each case gets a new dialog from RunExecute on the same page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(RunExecute(page,
                             [&](TfrmDruvFunctionExecuteZQ& form) {
                                 // 100 milliseconds: long enough for the queued input to arrive
                                 // while the call runs.
                                 SetValue(*form.dsImportDataSource, QStringLiteral("IV_MILLISECONDS"), QStringLiteral("100"));
                                 // The user works in the dialog: its keys go there.
                                 form.activateWindow();
                                 ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
                                 // The input arrives once the first call has begun.
                                 struct TUser
                                 {
                                     TfrmDruvFunctionExecuteZQ* Form;
                                     const std::function<void(TfrmDruvFunctionExecuteZQ&)>* Queue;
                                     bool Queued = false;
                                     void BeforeCall(TObject*)
                                     {
                                         // std::exchange returns the old false on the first call
                                         // only, so the input is queued once even if the case
                                         // makes several calls.
                                         if (!std::exchange(Queued, true))
                                             (*Queue)(*Form);
                                     }
                                 } user{&form, &c.Queue};
                                 // Baseline of module runs for the ran-once check.
                                 const unsigned long long runs = control.Runs(u"Z_PELK_WAIT");
                                 form.oRFCFunction->RFCFunction()->BeforeCallEvent().Add(&user, &TUser::BeforeCall);
                                 ClickExecute(form);
                                 form.oRFCFunction->RFCFunction()->BeforeCallEvent().Remove(&user, &TUser::BeforeCall);
                                 // Hands the queued input on after the call has ended; it must be
                                 // dropped then.
                                 DeliverQueuedInput();
                                 QTest::qWait(150); // a button's key releases it 100 ms later
                                 EXPECT_EQ(control.Runs(u"Z_PELK_WAIT"), runs + 1) << "the module ran once";
                                 EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
                                 EXPECT_EQ(Value(*form.dsExportDataSource, QStringLiteral("EV_DONE")), QStringLiteral("X"))
                                     << "with the result shown";
                                 EXPECT_TRUE(form.btnExecute->isEnabled());
                                 EXPECT_TRUE(form.btnOk->isEnabled());
                                 ExpectNoWait();
                             }),
                  1u);
        // No dialog is left: RunExecute closed this case's dialog with Close.
        EXPECT_EQ(ExecuteDialogs(), 0);
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

// The same wherever the window waits for the system: a click on the tree and a close request of
// the window made meanwhile are dropped when the wait ends.
TEST_F(FunctionPages, InputMadeWhileTheWindowWaitsForTheSystemIsDropped)
{
    TfrmDruvExplorerZQ& window = NewWindow();
    // The user's input: a click on the top item, which would change the current item, and a close
    // request of the window.
    const auto user = [&] {
        QueueClick(window.tvLeft->viewport(), window.tvLeft->visualItemRect(Top()).center());
        QueueCloseRequest(&window);
    };
    auto* alias = dynamic_cast<TDruvAliasNodeZQ*>(TfrmDruvExplorerZQ::NodeOfItem(AliasItem(kPlk)));
    ASSERT_NE(alias, nullptr);
    // Logging on: the input arrives once the system has let the user in (the login dialog takes its
    // own input before).
    const auto logon = [&](const std::function<void()>& start) {
        // The hook is set only for the one logon that start begins and removed right after it.
        alias->Connection()->SetAfterConnect([&](TObject*) { user(); });
        const TDialogDriver driver({[](QDialog& dialog) {
                                       auto& login = dynamic_cast<TfrmDruvClientVclLoginZQ&>(dialog);
                                       login.edtPassword->setText(QStringLiteral("demo"));
                                       QTest::mouseClick(login.btnOk, Qt::LeftButton);
                                   }},
                                   Prompts());
        start();
        // Cleared so later logons queue no input.
        alias->Connection()->SetAfterConnect({});
        EXPECT_EQ(driver.Runs(), 1u);
    };
    // Looked up anew on each use, since Disconnect leaves the alias item without children.
    const auto list = [&] { return ChildNamed(AliasItem(kPlk), QStringLiteral("RFC Function List")); };
    // The cases run in order and build on each other: the logon comes first, Disconnect is
    // followed by Connect, and the group case needs the connection made before it.
    const struct
    {
        const char* What;
        std::function<void()> Run;
    } cases[] = {
        {"logging on by expanding the alias", [&] { logon([&] { AliasItem(kPlk)->setExpanded(true); }); }},
        {"loading the function list",
         [&] {
             user();
             list()->setExpanded(true);
         }},
        {"loading a function's interface",
         [&] {
             user();
             window.tvLeft->setCurrentItem(ChildNamed(list(), QStringLiteral("STFC_CONNECTION")));
         }},
        {"Disconnect",
         [&] {
             Select(AliasItem(kPlk));
             ASSERT_NE(AliasPage(), nullptr);
             user();
             AliasPage()->actConnectionClose->trigger();
         }},
        {"logging on with Connect",
         [&] {
             Select(AliasItem(kPlk));
             ASSERT_NE(AliasPage(), nullptr);
             logon([&] { AliasPage()->actConnectionOpen->trigger(); });
         }},
        {"loading a function group",
         [&] {
             // Flush lets the window act on the changed option before the list is looked up and
             // expanded.
             window.Options()->SetAllowFunctionGroups(true);
             Flush();
             ASSERT_NE(list(), nullptr);
             list()->setExpanded(true);
             Flush();
             // The group case needs a group item to expand.
             ASSERT_GT(list()->childCount(), 0);
             user();
             // Expanding the first group runs its search while the input waits.
             list()->child(0)->setExpanded(true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        c.Run();
        QTreeWidgetItem* current = window.tvLeft->currentItem();
        // Top must not be current already, or a replayed click could not be told from a dropped
        // one.
        ASSERT_NE(current, Top());
        // Input queued during the wait arrives now, after the wait has ended.
        DeliverQueuedInput();
        EXPECT_TRUE(window.isVisible()) << "the close request is dropped";
        EXPECT_EQ(window.tvLeft->currentItem(), current) << "the click is dropped";
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
        ExpectNoWait();
    }
}

TEST_F(FunctionPages, AFunctionWithoutParametersAndTablesShowsNoPagesAtMinimumHeight)
{
    NewWindow();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("RFC_PING"));
    ASSERT_NE(page, nullptr);
    RunExecute(page, [](TfrmDruvFunctionExecuteZQ& form) {
        // No parameters or tables, so the page control is hidden and the dialog sits at its
        // minimum height of 220.
        EXPECT_TRUE(form.pcMainPages->isHidden());
        EXPECT_EQ(form.height(), form.minimumHeight());
        EXPECT_EQ(form.minimumHeight(), 220);
        ClickExecute(form);
        EXPECT_TRUE(form.lblExecTime->isVisible());
        // Escape is the Close button.
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
        // Escape ends the dialog as Close does: Accepted, not Rejected.
        EXPECT_EQ(form.result(), QDialog::Accepted);
    });
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

// The library cannot describe INT8 parameters, table types or deep structures: its message names
// the parameter (or the structure's field), and no dialog or wait cursor is left behind.
TEST_F(FunctionPages, AParameterTheLibraryCannotDescribeFailsBeforeTheDialog)
{
    struct TCase
    {
        const char* Function;
        const char* Parameter;
    };
    // Each row pairs a module with the name its message must contain; for Z_PELK_ECHO_DEEP that is
    // a table inside a structure.
    const TCase cases[] = {
        {"Z_PELK_ECHO_TYPES", "IV_INT8"},
        {"Z_PELK_ECHO_STRUCTURE", "IT_ADDRESSES"},
        {"Z_PELK_ECHO_DEEP", "ITEMS"}, // the table inside the structure IS_ORDER
    };
    NewWindow();
    QTreeWidgetItem* list = FunctionList(kPlk);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Function);
        // Cleared per case, so exactly one error belongs to this module.
        Errors.clear();
        TfrmDruvFunctionNodeZQ* page = OpenFunction(list, QString::fromLatin1(c.Function));
        ASSERT_NE(page, nullptr);
        // The step fails the test if the dialog shows at all; 0 runs shows that it never did.
        EXPECT_EQ(RunExecute(page, [](TfrmDruvFunctionExecuteZQ&) { ADD_FAILURE() << "a dialog"; }), 0u);
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains(QString::fromLatin1(c.Parameter))) << Errors[0].toStdString();
        EXPECT_EQ(ExecuteDialogs(), 0);
        ExpectNoWait();
    }
}

// ---- Connections lost under a page or a dialog ----------------------------------------------------------

// A communication failure forces a disconnect: the alias node frees its function list and nodes and
// the window releases the function page while the page's own handler (the interface read, or Execute
// under its modal dialog) is still running. The wait bracket went to the freed node and the dialog's
// end called into it.
TEST_F(FunctionPages, AConnectionLostUnderThePageEmptiesTheAliasWithoutHarm)
{
    // Where the connection is lost: while the page reads the interface, before Execute shows its
    // dialog, or during a call in that dialog.
    enum TWhere { InterfaceRead, PrepareDialog, DialogCall };
    struct TCase
    {
        const char* Name;
        TWhere Where;
        std::size_t Dialogs;
    };
    // Only the dialog case shows a dialog, so only it counts one run.
    const TCase cases[] = {
        {"the interface read", InterfaceRead, 0},
        {"opening the dialog", PrepareDialog, 0},
        {"a call of the dialog", DialogCall, 1},
    };
    TfrmDruvExplorerZQ& window = NewWindow();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Errors.clear();
        // Each case connects anew, as the case before ended with the alias disconnected and
        // collapsed.
        QTreeWidgetItem* list = FunctionList(kPlk);
        ASSERT_NE(list, nullptr);
        QTreeWidgetItem* aliasItem = AliasItem(kPlk);
        auto* alias = dynamic_cast<TDruvAliasNodeZQ*>(TfrmDruvExplorerZQ::NodeOfItem(aliasItem));
        ASSERT_NE(alias, nullptr);
        // Has the test control drop the connection's handle; the next call on it fails with a
        // communication failure, as the checks below expect.
        const auto drop = [&] {
            ASSERT_EQ(control.DropConnection(alias->Connection()->RfcConnection()->Handle()), RFC_OK);
        };

        // QPointer becomes null when the page is deleted, which the end of each case checks.
        QPointer<TfrmDruvFunctionNodeZQ> page;
        std::size_t dialogs = 0;
        if (c.Where == InterfaceRead) {
            // The interface read fails with a communication failure as the function is selected.
            TInjectedFault{TInjectedFault::FunctionModule, u"RFC_GET_FUNCTION_INTERFACE_US", RFC_COMMUNICATION_FAILURE,
                           COMMUNICATION_FAILURE}
                .Inject(control);
            window.tvLeft->setCurrentItem(ChildNamed(list, QStringLiteral("STFC_STRUCTURE")));
            Flush();
        } else {
            page = OpenFunction(list, QStringLiteral("STFC_STRUCTURE"));
            ASSERT_NE(page, nullptr);
            // Dropped before Execute, so preparing the dialog fails and none shows.
            if (c.Where == PrepareDialog) {
                drop();
                dialogs = RunExecute(page, [](TfrmDruvFunctionExecuteZQ&) { ADD_FAILURE() << "a dialog"; });
            } else {
                dialogs = RunExecute(page, [&](TfrmDruvFunctionExecuteZQ& form) {
                    // Dropped inside the dialog, so the dialog's own call fails.
                    drop();
                    ClickExecute(form);
                    EXPECT_EQ(Errors.size(), 1);
                    EXPECT_TRUE(form.isVisible()) << "the dialog stays until it is closed";
                    // The dialog's event loop runs on, with the page released under it.
                    QTest::qWait(20);
                    // While RunExecute's trigger is still on the stack the page lives on, though
                    // the window has released it.
                    EXPECT_FALSE(page.isNull()) << "the page outlives its handler";
                    EXPECT_FALSE(alias->Active());
                    ExpectNoWait();
                    // Nothing logs on again behind the alias node's back.
                    const unsigned long long logons = control.Calls(u"RfcOpenConnection");
                    ClickExecute(form);
                    EXPECT_EQ(control.Calls(u"RfcOpenConnection"), logons);
                    ASSERT_EQ(Errors.size(), 2);
                    EXPECT_EQ(Errors[1], QStringLiteral("To perform this operation the connection must be active."));
                });
            }
        }
        EXPECT_EQ(dialogs, c.Dialogs);
        ASSERT_GE(Errors.size(), 1);
        // In every case the first error is the communication failure.
        EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("RFC_COMMUNICATION_FAILURE"))) << Errors[0].toStdString();
        EXPECT_FALSE(alias->Active());
        EXPECT_FALSE(alias->Connection()->GetActive());
        EXPECT_EQ(alias->Count(), 0);
        EXPECT_EQ(aliasItem->childCount(), 0);
        // The window selects the alias item and shows its page.
        EXPECT_EQ(window.tvLeft->currentItem(), aliasItem);
        EXPECT_NE(window.Page(), nullptr);
        EXPECT_EQ(qobject_cast<TfrmDruvFunctionNodeZQ*>(window.Page()), nullptr) << "the alias's page";
        EXPECT_TRUE(page.isNull()) << "the released page is gone once its handler has returned";
        EXPECT_EQ(ExecuteDialogs(), 0);
        ExpectNoWait();
        // Collapsed so that the next case's expansion is a real one and logs on again.
        aliasItem->setExpanded(false);
        Flush();
    }
}

// ---- The source generator dialog ----------------------------------------------------------------------

/// Runs Generate... of the page with the dialog driven by step once its types are loaded; answers
/// how many dialogs ran.
std::size_t RunGenerate(TfrmDruvFunctionNodeZQ* page, const TGuiPromptsZQ& prompts,
                        const std::function<void(TfrmDruvFunctionCodeGeneratorZQ&)>& step)
{
    // The prompts are passed through so a test can answer the dialog's questions itself, as the
    // overwrite test does with YesNo.
    const TDialogDriver driver({[step](QDialog& dialog) {
                                   auto& form = dynamic_cast<TfrmDruvFunctionCodeGeneratorZQ&>(dialog);
                                   Flush(); // the load queued when the dialog was shown
                                   step(form);
                               }},
                               prompts);
    page->acFunctionGenerate->trigger();
    Flush();
    // 1 when the dialog ran, 0 when it never showed.
    return driver.Runs();
}

/// The source generator dialog of STFC_STRUCTURE on PLK whose first read of the types fails, so that
/// Refresh reads again with the dialog on the screen.
class GeneratorAfterAFailedRead : public FunctionPages
{
protected:
    /// Runs Generate... with the dialog driven by step once the read has failed.
    void Run(const std::function<void(TfrmDruvFunctionCodeGeneratorZQ&)>& step)
    {
        NewWindow();
        TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("STFC_STRUCTURE"));
        ASSERT_NE(page, nullptr);
        // The interface read fails once with an ABAP exception, so the dialog opens without its
        // types.
        TInjectedFault{TInjectedFault::FunctionModule, u"RFC_GET_FUNCTION_INTERFACE_US", RFC_ABAP_EXCEPTION,
                       ABAP_APPLICATION_FAILURE}
            .Inject(control);
        // The dialog opens in spite of the failed read.
        EXPECT_EQ(RunGenerate(page, Prompts(), step), 1u);
    }
};

TEST_F(GeneratorAfterAFailedRead, TheFailureIsReportedOnceAndRefreshReadsAgain)
{
    Run([&](TfrmDruvFunctionCodeGeneratorZQ& form) {
        QTest::qWait(20); // the error box closing starts no second read
        Flush();
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains(QStringLiteral("injected failure"))) << Errors[0].toStdString();
        // Not initialized and without rows after the failed load.
        EXPECT_FALSE(form.Initialized());
        EXPECT_EQ(form.grdStructuredType->rowCount(), 0);
        ExpectNoWait();
        // Refresh reads again and succeeds with three rows, and the error count stays at one.
        QTest::mouseClick(form.btnReloadMap, Qt::LeftButton);
        EXPECT_TRUE(form.Initialized());
        EXPECT_EQ(form.grdStructuredType->rowCount(), 3);
        EXPECT_EQ(Errors.size(), 1);
    });
}

// A click on Cancel and a close request made while the dialog reads the function's types are
// dropped when the read ends.
TEST_F(GeneratorAfterAFailedRead, InputMadeWhileTheTypesAreReadIsDropped)
{
    Run([&](TfrmDruvFunctionCodeGeneratorZQ& form) {
        // The failed first read leaves the dialog uninitialized, so Refresh below really reads.
        ASSERT_FALSE(form.Initialized());
        Errors.clear();
        // Cancel and close are queued first; the click on Refresh then reads, and
        // DeliverQueuedInput hands the queued input on after the read.
        QueueClick(form.btnCancel);
        QueueCloseRequest(&form);
        QTest::mouseClick(form.btnReloadMap, Qt::LeftButton);
        DeliverQueuedInput();
        EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
        EXPECT_TRUE(form.Initialized());
        EXPECT_EQ(form.grdStructuredType->rowCount(), 3);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
        ExpectNoWait();
    });
}

/// The source generator dialog of a PLK function writing into a folder of the test's own.
class GeneratorDialog : public FunctionPages
{
protected:
    /// Opens the dialog of the function with the output folder set; step drives it.
    void Run(const QString& function, const std::function<void(TfrmDruvFunctionCodeGeneratorZQ&)>& step)
    {
        // Stops if the temporary folder could not be made.
        ASSERT_TRUE(output.isValid());
        NewWindow();
        TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), function);
        ASSERT_NE(page, nullptr);
        RunGenerate(page, Prompts(), [&](TfrmDruvFunctionCodeGeneratorZQ& form) {
            // The output folder is set before the step, so every Generate writes into the test's
            // own folder.
            form.edtOutputDir->setText(QDir::toNativeSeparators(output.path()));
            step(form);
        });
    }
    /// The files and folders written.
    [[nodiscard]] QStringList Written() const
    {
        // Files and folders both, so a stray subfolder shows too; "." and ".." are left out.
        return QDir(output.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Removed with its contents when the fixture goes.
    QTemporaryDir output;
};

TEST_F(FunctionPages, GenerateListsTheFunctionAndItsTypesOnceAndRefreshRestoresTheTemplateNames)
{
    NewWindow();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("STFC_STRUCTURE"));
    ASSERT_NE(page, nullptr);
    const QString unit = QStringLiteral("zqDruvSTFC_STRUCTURE");
    // The names follow the templates: the table template applied to RFCTEST gives
    // TDruvRFCTESTTableZQ, and all three rows share the unit zqDruvSTFC_STRUCTURE.
    const std::vector<QStringList> expected{
        {QStringLiteral("RFCTEST"), QStringLiteral("Str"), QStringLiteral("TDruvRFCTESTStructureZQ"),
         QStringLiteral("TDruvParameterZQ"), unit, QStringLiteral("Y")},
        {QStringLiteral("RFCTEST"), QStringLiteral("Tab"), QStringLiteral("TDruvRFCTESTTableZQ"),
         QStringLiteral("TDruvTableZQ"), unit, QStringLiteral("Y")},
        {QStringLiteral("STFC_STRUCTURE"), QStringLiteral("Fnc"), QStringLiteral("TDruvSTFC_STRUCTUREFunctionZQ"),
         QStringLiteral("TDruvClientFunctionZQ"), unit, QStringLiteral("Y")},
    };
    const std::size_t dialogs = RunGenerate(page, Prompts(), [&](TfrmDruvFunctionCodeGeneratorZQ& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Generate Source Code - STFC_STRUCTURE"));
        EXPECT_EQ(HeaderTitles(form.grdStructuredType),
                  (QStringList{QStringLiteral("Object"), QStringLiteral("Type"), QStringLiteral("Class Name"),
                               QStringLiteral("Base Class Name"), QStringLiteral("Unit"), QStringLiteral("Generate")}));
        EXPECT_EQ(Cells(form.grdStructuredType), expected);
        ExpectNoWait();

        // Whole names: each column as wide as its texts, and every column inside the grid.
        const QTableWidget* grid = form.grdStructuredType;
        const QFontMetrics metrics(grid->font());
        // Every cell's text fits its column's width in the grid's font.
        for (int c = 0; c < grid->columnCount(); ++c) {
            for (int r = 0; r < grid->rowCount(); ++r)
                EXPECT_GE(grid->columnWidth(c), metrics.horizontalAdvance(grid->item(r, c)->text())) << r << ", " << c;
        }
        // The columns together fit in the viewport, so none lies outside the visible area.
        EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width());

        // The output folder is one the user keeps files in, never the temporary one: the fixture's
        // working folder lies in it, so the home folder is proposed.
        const QString temp = QFileInfo(QDir::tempPath()).canonicalFilePath();
        // The precondition of the check below: the working folder lies under the temporary folder,
        // compared as canonical paths.
        ASSERT_TRUE(QFileInfo(QDir::currentPath()).canonicalFilePath().startsWith(temp + u'/'));
        EXPECT_EQ(QDir::fromNativeSeparators(form.edtOutputDir->text()), QDir::homePath());

        // Showing or activating the dialog again reads nothing.
        const unsigned long long invokes = control.Calls(u"RfcInvoke");
        QShowEvent show;
        QCoreApplication::sendEvent(&form, &show);
        form.activateWindow();
        Flush();
        EXPECT_EQ(control.Calls(u"RfcInvoke"), invokes);

        // Refresh discards edits in the grid and applies the templates as they are now.
        form.grdStructuredType->item(0, TfrmDruvFunctionCodeGeneratorZQ::colClass)->setText(QStringLiteral("Mine"));
        // Edits to row 0's class and row 2's unit, which Refresh must undo.
        form.grdStructuredType->item(2, TfrmDruvFunctionCodeGeneratorZQ::colUnit)->setText(QStringLiteral("zqOther"));
        QTest::mouseClick(form.btnReloadMap, Qt::LeftButton);
        EXPECT_EQ(Cells(form.grdStructuredType), expected);
        // With "T%sRows" the table row's class becomes "TRFCTESTRows": RFCTEST goes in place of
        // %s.
        form.edtTableName->setText(QStringLiteral("T%sRows"));
        QTest::mouseClick(form.btnReloadMap, Qt::LeftButton);
        EXPECT_EQ(form.grdStructuredType->item(1, TfrmDruvFunctionCodeGeneratorZQ::colClass)->text(),
                  QStringLiteral("TRFCTESTRows"));
        EXPECT_EQ(control.Calls(u"RfcInvoke"), invokes) << "the types are not read again";

        // A template without its one "%s" is the format error, the grid as it was.
        form.edtTableName->setText(QStringLiteral("TNoArgument"));
        // "TNoArgument" has no %s, so Refresh reports the format error and leaves the three rows.
        QTest::mouseClick(form.btnReloadMap, Qt::LeftButton);
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains(QStringLiteral("invalid or incompatible"))) << Errors[0].toStdString();
        EXPECT_EQ(form.grdStructuredType->rowCount(), 3);
        QTest::mouseClick(form.btnCancel, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(dialogs, 1u);
    ExpectNoWait();
}

TEST_F(FunctionPages, GenerateWritesTheHeaderAndAsksBeforeReplacingIt)
{
    NewWindow();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("STFC_STRUCTURE"));
    ASSERT_NE(page, nullptr);
    QTemporaryDir output;
    ASSERT_TRUE(output.isValid());
    // The header is named after the unit, zqDruvSTFC_STRUCTURE, with ".h".
    const QString path = output.filePath(QStringLiteral("zqDruvSTFC_STRUCTURE.h"));
    const auto generate = [&](TfrmDruvFunctionCodeGeneratorZQ& form) {
        form.edtOutputDir->setText(QDir::toNativeSeparators(output.path()));
        QTest::mouseClick(form.btnGenerate, Qt::LeftButton);
    };

    EXPECT_EQ(RunGenerate(page, Prompts(),
                          [&](TfrmDruvFunctionCodeGeneratorZQ& form) {
                              generate(form);
                              // Generate closes the dialog as accepted.
                              EXPECT_EQ(form.result(), QDialog::Accepted) << "closed after generating";
                          }),
              1u);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    // The header declares one class per grid row.
    for (const char* text : {"class TDruvSTFC_STRUCTUREFunctionZQ", "class TDruvRFCTESTTableZQ", "class TDruvRFCTESTStructureZQ"})
        EXPECT_TRUE(first.contains(text)) << text;
    ExpectNoWait();

    // A second run asks; No keeps the file as it was, and the dialog closes as generated.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file's content is replaced with "mine", so any rewrite would show.
    file.write("mine");
    file.close();
    QStringList asked;
    TGuiPromptsZQ prompts = Prompts();
    // The question is replaced by one that records its text and answers No.
    prompts.YesNo = [&asked](QWidget*, const QString&, const QString& text) {
        asked << text;
        return TGuiAnswerZQ::No;
    };
    RunGenerate(page, prompts, generate);
    ASSERT_EQ(asked.size(), 1);
    // The question names the file with native separators.
    EXPECT_TRUE(asked[0].contains(QDir::toNativeSeparators(path))) << asked[0].toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("mine"));
    file.close();
    // No other file was written beside it.
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Files), QStringList{QStringLiteral("zqDruvSTFC_STRUCTURE.h")});
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(FunctionPages, GenerateRefusesUnitsThatLeaveTheFolderAndWritesNothing)
{
    NewWindow();
    TfrmDruvFunctionNodeZQ* page = OpenFunction(FunctionList(kPlk), QStringLiteral("STFC_STRUCTURE"));
    ASSERT_NE(page, nullptr);
    QTemporaryDir output;
    ASSERT_TRUE(output.isValid());
    RunGenerate(page, Prompts(), [&](TfrmDruvFunctionCodeGeneratorZQ& form) {
        form.edtOutputDir->setText(QDir::toNativeSeparators(output.path()));
        // Each unit would leave the folder or name none: a parent folder, a subfolder by
        // backslash, the parent itself, and an empty name.
        for (const char* unit : {"../zqUp", "sub\\zqDown", "..", ""}) {
            SCOPED_TRACE(unit);
            Errors.clear();
            form.grdStructuredType->item(0, TfrmDruvFunctionCodeGeneratorZQ::colUnit)->setText(QString::fromUtf8(unit));
            // Each attempt gives exactly one error and leaves the dialog open, so the next unit
            // can be tried.
            QTest::mouseClick(form.btnGenerate, Qt::LeftButton);
            EXPECT_EQ(Errors.size(), 1);
            EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
            ExpectNoWait();
        }
    });
    EXPECT_TRUE(QDir(output.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // Nothing appeared beside the output folder either, where "../zqUp" would have put zqUp.h.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(output.path()).dir().filePath(QStringLiteral("zqUp.h"))));
}

TEST_F(GeneratorDialog, AcceptsItsOwnDefaultUnitOfANamespacedModule)
{
    RFC_ERROR_INFO error{};
    // Loads the systems of the fixture file; on failure the error's message is printed.
    ASSERT_EQ(control.LoadSystems(PELK_GENERATOR_FIXTURES_DIR u"/NamespacedSystem.json", &error), RFC_OK)
        << QString::fromUtf16(error.message).toStdString();
    Run(QStringLiteral("/PELK/FUNC"), [](TfrmDruvFunctionCodeGeneratorZQ& form) {
        // The default unit keeps the module's slashes: "zqDruv/PELK/FUNC".
        EXPECT_EQ(Column(form.grdStructuredType, TfrmDruvFunctionCodeGeneratorZQ::colUnit).value(0),
                  QStringLiteral("zqDruv/PELK/FUNC"));
        QTest::mouseClick(form.btnGenerate, Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Accepted);
    });
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    // The file written turns the slashes into underscores, zqDruv_PELK_FUNC.h, inside the folder.
    EXPECT_EQ(Written(), QStringList{QStringLiteral("zqDruv_PELK_FUNC.h")});
}

TEST_F(GeneratorDialog, MakesUnitNamesOfOneFileOneUnitInsteadOfOverwritingIt)
{
    Run(QStringLiteral("STFC_STRUCTURE"), [](TfrmDruvFunctionCodeGeneratorZQ& form) {
        // Three spellings that differ only in a dot for an underscore and in letter case, one per
        // row.
        const char* units[] = {"zqA.B", "zqA_B", "zqa.b"};
        ASSERT_EQ(form.grdStructuredType->rowCount(), 3);
        for (int r = 0; r < 3; ++r)
            form.grdStructuredType->item(r, TfrmDruvFunctionCodeGeneratorZQ::colUnit)->setText(QString::fromLatin1(units[r]));
        QTest::mouseClick(form.btnGenerate, Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Accepted);
    });
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    // All three name the one file zqA_B.h.
    EXPECT_EQ(Written(), QStringList{QStringLiteral("zqA_B.h")});
    QFile file(output.filePath(QStringLiteral("zqA_B.h")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Each class appears once: the rows go into one header rather than one overwriting another.
    for (const char* name : {"class TDruvSTFC_STRUCTUREFunctionZQ", "class TDruvRFCTESTTableZQ", "class TDruvRFCTESTStructureZQ"})
        EXPECT_EQ(text.count(name), 1) << name;
}

// Names that make one C++ class (also after "/" became "_" or a leading "_" was dropped) would be
// declared twice, or a class would derive from itself: the header would not compile.
TEST_F(GeneratorDialog, RefusesEmptyInvalidOrDuplicateClassNamesNamingTheRows)
{
    // Every case edits row 1, RFCTEST's table row; "_TDruvRFCTESTStructureZQ", for example, loses
    // its leading underscore and clashes with row 0's class, and the slash in
    // "TDruvSTFC/STRUCTUREFunctionZQ" becomes an underscore and clashes with the function row.
    const struct
    {
        int Column;
        const char* Text;
        const char* Message;
    } cases[] = {
        {TfrmDruvFunctionCodeGeneratorZQ::colClass, "", "The class name '' of RFCTEST (Tab) is no valid C++ class name"},
        {TfrmDruvFunctionCodeGeneratorZQ::colClass, "  ", "The class name '  ' of RFCTEST (Tab) is no valid C++ class name"},
        {TfrmDruvFunctionCodeGeneratorZQ::colClass, "TRows-1", "The class name 'TRows-1' of RFCTEST (Tab) is no valid C++ class name"},
        {TfrmDruvFunctionCodeGeneratorZQ::colBaseClass, "",
         "The base class name '' of RFCTEST (Tab) is no valid C++ class name"},
        {TfrmDruvFunctionCodeGeneratorZQ::colBaseClass, "TDruv TableZQ",
         "The base class name 'TDruv TableZQ' of RFCTEST (Tab) is no valid C++ class name"},
        {TfrmDruvFunctionCodeGeneratorZQ::colClass, "TDruvRFCTESTStructureZQ",
         "The class names 'TDruvRFCTESTStructureZQ' of RFCTEST (Str) and 'TDruvRFCTESTStructureZQ' of RFCTEST (Tab) "
         "both make the C++ class TDruvRFCTESTStructureZQ"},
        {TfrmDruvFunctionCodeGeneratorZQ::colClass, "_TDruvRFCTESTStructureZQ",
         "The class names 'TDruvRFCTESTStructureZQ' of RFCTEST (Str) and '_TDruvRFCTESTStructureZQ' of RFCTEST (Tab) "
         "both make the C++ class TDruvRFCTESTStructureZQ"},
        {TfrmDruvFunctionCodeGeneratorZQ::colClass, "TDruvSTFC/STRUCTUREFunctionZQ",
         "The class names 'TDruvSTFC/STRUCTUREFunctionZQ' of RFCTEST (Tab) and 'TDruvSTFC_STRUCTUREFunctionZQ' of "
         "STFC_STRUCTURE (Fnc) both make the C++ class TDruvSTFC_STRUCTUREFunctionZQ"},
        // A class named as its base would derive from itself.
        {TfrmDruvFunctionCodeGeneratorZQ::colClass, "TDruvTableZQ",
         "The class name 'TDruvTableZQ' and the base class name 'TDruvTableZQ' of RFCTEST (Tab) both make the C++ "
         "class TDruvTableZQ"},
        {TfrmDruvFunctionCodeGeneratorZQ::colClass, "_TDruvTableZQ",
         "The class name '_TDruvTableZQ' and the base class name 'TDruvTableZQ' of RFCTEST (Tab) both make the C++ "
         "class TDruvTableZQ"},
    };
    Run(QStringLiteral("STFC_STRUCTURE"), [&](TfrmDruvFunctionCodeGeneratorZQ& form) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Message);
            Errors.clear();
            // Refresh restores the template names before each case, so only the one edit is in the
            // grid.
            form.btnReloadMap->click();
            // Row 1 must be RFCTEST's row for the messages to match.
            ASSERT_EQ(Cells(form.grdStructuredType).at(1).value(0), QStringLiteral("RFCTEST"));
            form.grdStructuredType->item(1, c.Column)->setText(QString::fromLatin1(c.Text));
            QTest::mouseClick(form.btnGenerate, Qt::LeftButton);
            // Exactly the one message, naming the rows.
            EXPECT_EQ(Errors, QStringList{QString::fromLatin1(c.Message)});
            EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
            ExpectNoWait();
        }
    });
    // No case wrote anything.
    EXPECT_TRUE(Written().isEmpty());
}

TEST_F(FunctionPages, AConnectionLostWhileGeneratingFailsCleanly)
{
    TfrmDruvExplorerZQ& window = NewWindow();
    QTreeWidgetItem* list = FunctionList(kPlk);
    ASSERT_NE(list, nullptr);
    auto* alias = dynamic_cast<TDruvAliasNodeZQ*>(TfrmDruvExplorerZQ::NodeOfItem(AliasItem(kPlk)));
    ASSERT_NE(alias, nullptr);
    QPointer<TfrmDruvFunctionNodeZQ> page = OpenFunction(list, QStringLiteral("STFC_STRUCTURE"));
    ASSERT_NE(page, nullptr);
    QTemporaryDir output;
    ASSERT_TRUE(output.isValid());
    RunGenerate(page, Prompts(), [&](TfrmDruvFunctionCodeGeneratorZQ& form) {
        form.edtOutputDir->setText(QDir::toNativeSeparators(output.path()));
        // The connection is dropped inside the dialog, before Generate.
        ASSERT_EQ(control.DropConnection(alias->Connection()->RfcConnection()->Handle()), RFC_OK);
        QTest::mouseClick(form.btnGenerate, Qt::LeftButton);
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("RFC_COMMUNICATION_FAILURE"))) << Errors[0].toStdString();
        EXPECT_TRUE(form.isVisible());
        // The short wait runs the event loop before the alias is checked.
        QTest::qWait(20);
        EXPECT_FALSE(alias->Active());
        ExpectNoWait();
        // Nothing logs on again behind the alias node's back.
        const unsigned long long logons = control.Calls(u"RfcOpenConnection");
        QTest::mouseClick(form.btnGenerate, Qt::LeftButton);
        EXPECT_EQ(control.Calls(u"RfcOpenConnection"), logons);
        ASSERT_EQ(Errors.size(), 2);
        EXPECT_EQ(Errors[1], QStringLiteral("To perform this operation the connection must be active."));
    });
    // The page released by the disconnect is gone once the handler that ran the dialog has
    // returned.
    EXPECT_TRUE(page.isNull()) << "the released page is gone once its handler has returned";
    EXPECT_EQ(qobject_cast<TfrmDruvFunctionNodeZQ*>(window.Page()), nullptr);
    // No file was written.
    EXPECT_TRUE(QDir(output.path()).entryList(QDir::Files).isEmpty());
    ExpectNoWait();
}

// ---- The dialog alone ----------------------------------------------------------------------------------

TEST(FunctionExecuteDialog, AClosedConnectionRaisesWithoutLoggingOnAndClosesTheWaitBracket)
{
    const TStandinControl& control = TStandinControl::Get();
    // Reset so the logon count below starts at zero.
    control.Reset();
    // A connection that is never activated.
    TComponentPtr<TDruvClientCompConnectionZQ> connection(CreateComponent<TDruvClientCompConnectionZQ>(nullptr));
    pelk::test::SetDemoLogon(*connection->Params());
    connection->SetLoginPrompt(false);
    // waits counts how often a wait began, depth how many are open.
    int waits = 0;
    int depth = 0;
    const QString message = pelk::test::client::MessageOf<EDruvExceptionZQ>([&] {
        // Execute gets the connection, the module's name and the callbacks that open and close the
        // wait bracket.
        TfrmDruvFunctionExecuteZQ::Execute(
            connection.get(), QStringLiteral("STFC_CONNECTION"), [&] { ++waits, ++depth; }, [&] { --depth; });
    });
    EXPECT_EQ(message, QStringLiteral("To perform this operation the connection must be active."));
    // No logon was attempted.
    EXPECT_EQ(control.Calls(u"RfcOpenConnection"), 0u);
    EXPECT_FALSE(connection->GetActive());
    // One wait was opened and, with depth back at 0, closed again, although Execute raised.
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(ExecuteDialogs(), 0);
}

} // namespace
