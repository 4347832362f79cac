// The function pages on a real display (Xvfb): the function page of STFC_STRUCTURE with its field
// pane, the execute dialog after a call with a row appended to the input table RFCTABLE, the
// source generator dialog with the function's types, and the execute dialog of Z_PELK_WAIT while
// its slow call runs and after a click and a close request made during that call.

#include "TourSupport.h"
#include "TourXInput.h"
#include "support/Standin.h"
#include "zqDruvClientVclLoginFrm.h"
#include "zqDruvDataSetGrid.h"
#include "zqDruvExplorerFrm.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvFunctionCodeGeneratorFrm.h"
#include "zqDruvFunctionExecuteFrm.h"
#include "zqDruvFunctionNodeFrm.h"

#include "dataset/zqDataSetModels.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

namespace {

using namespace pelk::test::tour;

TEST(ExplorerTour, FunctionPageAndItsDialogs)
{
    const pelk::test::UseStandin standin;
    const DemoFolder work;
    TfrmDruvExplorerZQ window;
    window.Options()->SetFunctionFilter(QStringLiteral("*"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTreeWidgetItem* plk = ChildNamed(window.tvLeft->topLevelItem(0), QStringLiteral("PLK Application Server"));
    ASSERT_NE(plk, nullptr);
    WhenShown<TfrmDruvClientVclLoginZQ>([](TfrmDruvClientVclLoginZQ* login) {
        login->edtPassword->setText(QStringLiteral("demo"));
        login->btnOk->click();
    });
    plk->setExpanded(true);
    QApplication::processEvents();
    QTreeWidgetItem* list = ChildNamed(plk, QStringLiteral("RFC Function List"));
    ASSERT_NE(list, nullptr);
    list->setExpanded(true);
    QApplication::processEvents();
    QTreeWidgetItem* function = ChildNamed(list, QStringLiteral("STFC_STRUCTURE"));
    ASSERT_NE(function, nullptr);
    window.tvLeft->setCurrentItem(function);
    QApplication::processEvents();
    auto* page = qobject_cast<TfrmDruvFunctionNodeZQ*>(window.Page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->pnlFields->isVisible()) << "IMPORTSTRUCT's fields";
    EXPECT_EQ(page->sgTableFields->rowCount(), 12);
    SaveShot(&window, "explorer-function");

    bool shown = false;
    WhenShown<TfrmDruvFunctionExecuteZQ>([&shown](TfrmDruvFunctionExecuteZQ* form) {
        shown = true;
        // IMPORTSTRUCT's fields, beneath it.
        TDataSetTreeModel& imports = *form->dsImportDataSource;
        const QModelIndex structure = imports.index(0, 0);
        for (int row = 0; row < imports.rowCount(structure); ++row) {
            const QString name = imports.fieldAt(imports.index(row, 0, structure))->FieldName();
            if (name == u"RFCCHAR4")
                imports.setData(imports.index(row, 1, structure), QStringLiteral("TOUR"));
            else if (name == u"RFCINT4")
                imports.setData(imports.index(row, 1, structure), 41);
        }

        form->pcMainPages->setCurrentWidget(form->tsTables);
        TDruvDataSetGridZQ* grid = form->TableGrids().at(0);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down); // appends a row to the empty table
        TDataSetTableModel& rows = *grid->Model();
        EXPECT_EQ(rows.rowCount(), 1);
        for (int column = 0; column < rows.columnCount(); ++column)
            if (rows.fieldAt(column)->FieldName() == u"RFCCHAR4")
                rows.setData(rows.index(0, column), QStringLiteral("MINE"));
        form->btnExecute->click();
        QApplication::processEvents();
        EXPECT_EQ(rows.rowCount(), 2) << "the module appends a row of its own";
        EXPECT_TRUE(form->lblExecTime->isVisible());
        SaveShot(form, "explorer-execute");
        form->btnOk->click();
    });
    page->acFunctionExecute->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The dialog loads its types after it is shown, inside the window's wait bracket, which lets
    // events run: the shot waits for the load from outside it.
    shown = false;
    std::function<void(TfrmDruvFunctionCodeGeneratorZQ*, int)> shoot = [&](TfrmDruvFunctionCodeGeneratorZQ* form,
                                                                            int triesLeft) {
        if (!form->Initialized() && triesLeft > 0) {
            QTimer::singleShot(20, form, [&shoot, form, triesLeft] { shoot(form, triesLeft - 1); });
            return;
        }
        shown = true;
        EXPECT_EQ(form->grdStructuredType->rowCount(), 3) << "the function, RFCTEST as structure and as table";
        // Centred over the explorer's window, which the tour moved off the screen's centre.
        const QPoint offset = form->frameGeometry().center() - window.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << ", " << offset.y();
        SaveShot(form, "explorer-generator");
        form->btnCancel->click();
    };
    window.move(window.pos() - QPoint(150, 100));
    WhenShown<TfrmDruvFunctionCodeGeneratorZQ>([&shoot](TfrmDruvFunctionCodeGeneratorZQ* form) { shoot(form, 250); });
    page->acFunctionGenerate->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A slow call: the picture is taken as the call starts, while it blocks the event loop. Then
    // the user clicks the greyed Execute and the window manager asks the dialog to close; both
    // wait in the X queue until the call ends, and are dropped then.
    QTreeWidgetItem* wait = ChildNamed(list, QStringLiteral("Z_PELK_WAIT"));
    ASSERT_NE(wait, nullptr);
    window.tvLeft->setCurrentItem(wait);
    QApplication::processEvents();
    page = qobject_cast<TfrmDruvFunctionNodeZQ*>(window.Page());
    ASSERT_NE(page, nullptr);
    struct TBusyShot
    {
        TfrmDruvFunctionExecuteZQ* Form;
        TXServerInput User;
        int Calls = 0;
        void BeforeCall(TObject*)
        {
            if (Calls++ > 0)
                return;
            EXPECT_FALSE(Form->btnExecute->isEnabled());
            EXPECT_TRUE(Form->lblCallState->isVisible());
            SaveShotNow(Form, "explorer-execute-busy");
            User.Click(Form->btnExecute);
            User.CloseRequest(Form);
        }
    };
    shown = false;
    WhenShown<TfrmDruvFunctionExecuteZQ>([&shown](TfrmDruvFunctionExecuteZQ* form) {
        TDataSetTreeModel& imports = *form->dsImportDataSource;
        for (int row = 0; row < imports.rowCount(); ++row)
            if (imports.fieldAt(imports.index(row, 0))->FieldName() == u"IV_MILLISECONDS")
                imports.setData(imports.index(row, 1), 1500);
        TBusyShot shot{form, {}};
        form->oRFCFunction->RFCFunction()->BeforeCallEvent().Add(&shot, &TBusyShot::BeforeCall);
        form->btnExecute->click();
        QTest::qWait(300); // whatever the X server still holds arrives
        form->oRFCFunction->RFCFunction()->BeforeCallEvent().Remove(&shot, &TBusyShot::BeforeCall);
        shown = shot.Calls > 0;
        EXPECT_EQ(shot.Calls, 1) << "the greyed Execute's click ran no second call";
        ASSERT_TRUE(form->isVisible()) << "the close request made during the call is dropped";
        EXPECT_TRUE(form->btnExecute->isEnabled());
        EXPECT_TRUE(form->lblExecTime->isVisible());
        form->pcMainPages->setCurrentWidget(form->tsExport); // the call's result
        SaveShot(form, "explorer-execute-after-input");
        form->btnOk->click();
    });
    page->acFunctionExecute->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
