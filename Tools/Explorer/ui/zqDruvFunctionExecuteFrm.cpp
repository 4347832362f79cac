/*
 * Builds the modal dialog that prepares one function module on the caller's connection and lets
 * the user call it. Import, export and var parameters each get a tree grid on a tab. Each table
 * gets a grid sheet, chosen from a list of names. Every data set hangs off the root component
 * FComponents, and the models and grids are detached from them before it is freed.
 * TDruvWaitBracketZQ wraps Prepare and each call in the busy state and the caller's wait events.
 * FCalling, done and keyPressEvent keep the dialog from closing while a call runs.
 */
#include "zqDruvFunctionExecuteFrm.h"

#include "zqDruvClientComp.h"
#include "zqDruvDataSetGrid.h"
#include "zqGuiBusy.h"
#include "zqGuiGuard.h"
#include "zqGuiPrompts.h"

#include "dataset/zqDataSetModels.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace {

/// The system's millisecond tick counter, which wraps at 2^32.
quint32 TickCount()
{
    // steady_clock milliseconds truncated to 32 bits. Only differences between two readings are
    // used.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

/// A grid of one record's parameters: a field per line, a structure's fields beneath it.
QTreeView* NewParameterGrid(QWidget* sheet, const char* name, const QString& hint, TDataSetTreeModel* model)
{
    auto* grid = new QTreeView(sheet);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setToolTip(hint);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setAlternatingRowColors(true);
    grid->setModel(model);
    // The delegate is parented to the grid and goes with it.
    grid->setItemDelegate(new TDruvDataSetDelegateZQ(grid));
    grid->header()->setSectionResizeMode(QHeaderView::Interactive);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    return grid;
}

/// Opens the parameters data set when its kind of parameters exists and shows its page's tab then.
void OpenParameterPage(QTabWidget* pages, QWidget* sheet, QTreeView* grid, TDruvClientCompParametersZQ* dataSet,
                       bool hasParameters)
{
    // A kind with no parameters keeps its tab hidden, and its data set is never opened.
    pages->setTabVisible(pages->indexOf(sheet), hasParameters);
    if (!hasParameters)
        return;
    dataSet->Open();
    // Expanding shows every structure's fields, and column 0 is then sized to the widest name.
    grid->expandAll();
    grid->resizeColumnToContents(0);
}

} // namespace

// ---- Wait bracket --------------------------------------------------------------------------------------

TDruvWaitBracketZQ::TDruvWaitBracketZQ(const TDruvWaitEventZQ& begin, TDruvWaitEventZQ end) : FEnd(std::move(end))
{
    // Busy starts before the begin event. If that event throws, the constructor never finished and
    // the destructor will not run, so busy is ended here. The end event is not called in that
    // case.
    GuiBeginBusy();
    try {
        if (begin)
            begin();
    } catch (...) {
        GuiEndBusy();
        throw;
    }
}

TDruvWaitBracketZQ::~TDruvWaitBracketZQ()
{
    End();
}

void TDruvWaitBracketZQ::End()
{
    // The first call clears FOpen, so End and the destructor together run the end event and
    // GuiEndBusy only once.
    if (!std::exchange(FOpen, false))
        return;
    if (FEnd)
        FEnd();
    GuiEndBusy();
}

// ---- Creation ------------------------------------------------------------------------------------------

TfrmDruvFunctionExecuteZQ::TfrmDruvFunctionExecuteZQ()
    : FComponents(CreateComponent<TComponent>(nullptr))
{
    setObjectName(QStringLiteral("frmDruvFunctionExecute"));
    setWindowTitle(QStringLiteral("RFC Function Execute"));
    setMinimumSize(320, 220);
    resize(439, 339);

    // The function and every data set are children of FComponents, freed only in the destructor.
    oRFCFunction = CreateComponent<TDruvClientCompFunctionZQ>(FComponents.get());
    oRFCFunction->setObjectName(QStringLiteral("oRFCFunction"));
    oRFCFunction->SetBeforeCall([this](TObject*) { oRFCFunctionBeforeCall(); });
    oRFCFunction->SetAfterCall([this](TObject*) { oRFCFunctionAfterCall(); });
    // Each parameter data set is bound to oRFCFunction and to one parameter kind, with
    // SetObjectView turned on.
    const auto parameters = [this](const char* name, TDruvParameterTypesZQ types) {
        auto* dataSet = CreateComponent<TDruvClientCompParametersZQ>(FComponents.get());
        dataSet->setObjectName(QString::fromLatin1(name));
        dataSet->SetFunc(oRFCFunction);
        dataSet->SetParameterTypes(types);
        dataSet->SetObjectView(true);
        return dataSet;
    };
    tabImportParams = parameters("tabImportParams", zqDruvClientCompEnums::ptInZQ);
    tabExportParams = parameters("tabExportParams", zqDruvClientCompEnums::ptOutZQ);
    tabVarParams = parameters("tabVarParams", zqDruvClientCompEnums::ptVarZQ);
    const auto source = [this](const char* name, TDruvClientCompParametersZQ* dataSet) {
        // The models are parented to the dialog, so they outlive the destructor body in which
        // FComponents is freed.
        auto* model = new TDataSetTreeModel(this);
        model->setObjectName(QString::fromLatin1(name));
        model->setDataSet(dataSet);
        return model;
    };
    dsImportDataSource = source("dsImportDataSource", tabImportParams);
    dsExportDataSource = source("dsExportDataSource", tabExportParams);
    dsVarDataSource = source("dsVarDataSource", tabVarParams);

    auto* layout = new QVBoxLayout(this);

    auto* pnlTitle = new QFrame(this);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    pnlTitle->setFrameShape(QFrame::StyledPanel);
    auto* titleLayout = new QHBoxLayout(pnlTitle);
    auto* imgTitle = new QLabel(pnlTitle);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    imgTitle->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize));
    imgTitle->setAlignment(Qt::AlignTop);
    lblTitleInfo = new QLabel(QStringLiteral("Before executing the function you may specify Import and Var parameters "
                                             "and Tables as well if they are defined in the funtion's interface.\r\n"
                                             "As soon as you define values press Execute."),
                              pnlTitle);
    lblTitleInfo->setObjectName(QStringLiteral("lblTitleInfo"));
    lblTitleInfo->setWordWrap(true);
    titleLayout->addWidget(imgTitle);
    titleLayout->addWidget(lblTitleInfo, 1);
    layout->addWidget(pnlTitle);

    pcMainPages = new QTabWidget(this);
    pcMainPages->setObjectName(QStringLiteral("pcMainPages"));
    const auto sheet = [this](QWidget*& target, const char* name, const QString& caption) {
        target = new QWidget(pcMainPages);
        target->setObjectName(QString::fromLatin1(name));
        pcMainPages->addTab(target, caption);
    };
    sheet(tsImport, "tsImport", QStringLiteral("Import Parameters"));
    sheet(tsExport, "tsExport", QStringLiteral("Export Parameters"));
    sheet(tsVar, "tsVar", QStringLiteral("Var Parameters"));
    sheet(tsTables, "tsTables", QStringLiteral("Tables"));
    dbgImport = NewParameterGrid(tsImport, "dbgImport", QStringLiteral("Importing into function module parameters"),
                                 dsImportDataSource);
    dbgExport = NewParameterGrid(tsExport, "dbgExport", QStringLiteral("Exporting from function module parameters"),
                                 dsExportDataSource);
    dbgVar = NewParameterGrid(tsVar, "dbgVar", QStringLiteral("Exporting from function module parameters"),
                              dsVarDataSource);

    auto* tablesSplitter = new QSplitter(Qt::Vertical, tsTables);
    tablesSplitter->setObjectName(QStringLiteral("splTables"));
    // Table names flow left to right and wrap. Row i of the list selects page i of the stack.
    lvTables = new QListWidget(tablesSplitter);
    lvTables->setObjectName(QStringLiteral("lvTables"));
    lvTables->setFlow(QListView::LeftToRight);
    lvTables->setWrapping(true);
    lvTables->setSpacing(2);
    pcTables = new QStackedWidget(tablesSplitter);
    pcTables->setObjectName(QStringLiteral("pcTables"));
    tablesSplitter->addWidget(lvTables);
    tablesSplitter->addWidget(pcTables);
    tablesSplitter->setStretchFactor(1, 1);
    tablesSplitter->setSizes({48, 200});
    auto* tablesLayout = new QVBoxLayout(tsTables);
    tablesLayout->setContentsMargins(0, 0, 0, 0);
    tablesLayout->addWidget(tablesSplitter);
    layout->addWidget(pcMainPages, 1);

    auto* pnlBottom = new QHBoxLayout;
    lblExecTimeCapt = new QLabel(QStringLiteral("Execution Time:"), this);
    lblExecTimeCapt->setObjectName(QStringLiteral("lblExecTimeCapt"));
    lblExecTime = new QLabel(this);
    lblExecTime->setObjectName(QStringLiteral("lblExecTime"));
    // The time labels stay hidden until the first call, and the call state label shows only during
    // a call.
    lblExecTimeCapt->hide();
    lblExecTime->hide();
    lblCallState = new QLabel(QStringLiteral("Calling the function module..."), this);
    lblCallState->setObjectName(QStringLiteral("lblCallState"));
    lblCallState->hide();
    btnExecute = new QPushButton(QStringLiteral("&Execute"), this);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnExecute->setDefault(true);
    btnOk = new QPushButton(QStringLiteral("&Close"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setAutoDefault(false);
    pnlBottom->addWidget(lblExecTimeCapt);
    pnlBottom->addWidget(lblExecTime);
    pnlBottom->addWidget(lblCallState);
    pnlBottom->addStretch(1);
    pnlBottom->addWidget(btnExecute);
    pnlBottom->addWidget(btnOk);
    layout->addLayout(pnlBottom);

    connect(btnExecute, &QPushButton::clicked, this, [this] { GuardGuiHandler(this, [this] { btnExecuteClick(); }); });
    connect(btnOk, &QPushButton::clicked, this, [this] { GuardGuiHandler(this, [this] { accept(); }); });
    connect(lvTables, &QListWidget::currentRowChanged, this,
            [this] { GuardGuiHandler(this, [this] { lvTablesClick(); }); });
}

// Models and grids drop their data sets first, so nothing still points at a freed data set. A
// failure while freeing is logged, not thrown out of the destructor.
TfrmDruvFunctionExecuteZQ::~TfrmDruvFunctionExecuteZQ()
{
    // The grids let go of the data sets before the components go.
    for (TDataSetTreeModel* model : {dsImportDataSource, dsExportDataSource, dsVarDataSource})
        model->setDataSet(nullptr);
    for (TDruvDataSetGridZQ* grid : FTableGrids)
        grid->SetDataSet(nullptr);
    try {
        FComponents.reset();
    } catch (...) {
        qWarning("Freeing the function execute dialog's components: %s", qUtf8Printable(CurrentExceptionMessage()));
    }
}

// ---- Running -------------------------------------------------------------------------------------------

bool TfrmDruvFunctionExecuteZQ::Execute(TDruvClientCompConnectionZQ* connection, const QString& functionName,
                                        const TDruvWaitEventZQ& beginWait, const TDruvWaitEventZQ& endWait)
{
    std::unique_ptr<TfrmDruvFunctionExecuteZQ> form(new TfrmDruvFunctionExecuteZQ);
    form->FBeginWait = beginWait;
    form->FEndWait = endWait;
    {
        // The bracket ends with this scope, before the dialog is shown. A Prepare exception leaves
        // Execute after the busy state ends and the form is deleted.
        const TDruvWaitBracketZQ wait(form->FBeginWait, form->FEndWait);
        form->Prepare(connection, functionName);
    }
    // True only for Accepted: the Close button, or Escape while Close is enabled.
    const bool closed = GuiExecDialog(*form) == QDialog::Accepted;
    form->FBeginWait = {};
    form->FEndWait = {};
    return closed;
}

void TfrmDruvFunctionExecuteZQ::Prepare(TDruvClientCompConnectionZQ* connection, const QString& functionName)
{
    setWindowTitle(QStringLiteral("Execute RFC Function - %1").arg(functionName.toUpper()));
    // Preparing the component would log on again with a connection that a failure has closed:
    // the connection belongs to the alias node, which connects and disconnects it.
    if (!connection || !connection->GetActive())
        throw EDruvExceptionZQ(QStringLiteral("To perform this operation the connection must be active."));
    oRFCFunction->SetConnection(connection);
    oRFCFunction->SetObjName(functionName);
    try {
        oRFCFunction->Prepare();
    } catch (const std::exception& error) {
        // A connection lost while the function is described is lost as in a call: it is
        // disconnected, so that the alias node drops what it showed for it instead of working on
        // with a handle the library has closed.
        TDruvClientConnectionZQ* rfcConnection = connection->RfcConnection();
        // A failed description is treated like a failed call: the connection is forced down when
        // the error shows its handle broken. The description's own error is then rethrown.
        if (rfcConnection->Active() && TDruvClientFunctionZQ::IsConnectionInvalid(rfcConnection->Handle(), error)) {
            try {
                rfcConnection->ForceDisconnect();
            } catch (...) {
                // the error of the description is the one to report
            }
        }
        throw;
    }

    OpenParameterPage(pcMainPages, tsImport, dbgImport, tabImportParams, oRFCFunction->InParameters()->Count() > 0);
    OpenParameterPage(pcMainPages, tsExport, dbgExport, tabExportParams, oRFCFunction->OutParameters()->Count() > 0);
    OpenParameterPage(pcMainPages, tsVar, dbgVar, tabVarParams, oRFCFunction->VarParameters()->Count() > 0);
    TDruvTableCollectionZQ* tables = oRFCFunction->Tables();
    pcMainPages->setTabVisible(pcMainPages->indexOf(tsTables), tables->Count() > 0);
    // Each table gets a sheet and an opened data set before any is selected.
    for (int i = 0; i < tables->Count(); ++i) {
        const TDruvTableZQ* table = tables->GetItems(i);
        AddTableSheet(table->Name(), table->Description());
    }
    // The first table's sheet is shown without waiting for a click.
    if (lvTables->count() > 0) {
        lvTables->setCurrentRow(0);
        lvTablesClick();
    }

    // Shows the first tab that has content. A function with only export parameters opens on the
    // Export tab.
    pcMainPages->hide();
    for (int i = 0; i < pcMainPages->count(); ++i) {
        if (pcMainPages->isTabVisible(i)) {
            pcMainPages->setCurrentIndex(i);
            pcMainPages->show();
            break;
        }
    }
    // With no visible tab the page area stays hidden, and the dialog shrinks to its minimum
    // height.
    if (pcMainPages->isHidden())
        resize(width(), minimumHeight());
}

void TfrmDruvFunctionExecuteZQ::AddTableSheet(const QString& tableName, const QString& description)
{
    // The sheet and the list item are added together, so their indexes stay equal.
    auto* sheet = new QWidget(pcTables);
    sheet->setToolTip(description);
    auto* grid = new TDruvDataSetGridZQ(sheet);
    grid->setObjectName(QStringLiteral("dbg") + tableName);
    grid->setFrameShape(QFrame::NoFrame);
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->addWidget(grid);
    pcTables->addWidget(sheet);
    lvTables->addItem(tableName);
    FTableGrids.push_back(grid);

    // The table data set is owned by FComponents and opened immediately, filled by the function's
    // table of that name.
    auto* dataSet = CreateComponent<TDruvClientCompTableZQ>(FComponents.get());
    FTableDataSets.push_back(dataSet);
    dataSet->SetFunc(oRFCFunction);
    dataSet->SetTableName(tableName);
    grid->SetDataSet(dataSet);
    dataSet->Open();
}

void TfrmDruvFunctionExecuteZQ::lvTablesClick()
{
    // currentRow is -1 when no row is current, and then no page is selected.
    const int index = lvTables->currentRow();
    if (index >= 0 && index < pcTables->count())
        pcTables->setCurrentIndex(index);
}

void TfrmDruvFunctionExecuteZQ::btnExecuteClick()
{
    // The call blocks the UI thread: the busy state is painted before it starts.
    SetCalling(true);
    TDruvWaitBracketZQ wait(FBeginWait, FEndWait);
    repaint();
    const quint32 start = TickCount();
    // finish shows the time, then ends the wait, then re-enables the buttons. The destructor of
    // the wait does nothing afterwards, since End already ran.
    const auto finish = [this, start, &wait] {
        ShowExecutionTime(start);
        // What the user did during the call (a click on a greyed button, Escape, a close request)
        // is dropped before the buttons work again.
        wait.End();
        SetCalling(false);
    };
    try {
        oRFCFunction->ExecFunction(true);
    } catch (...) {
        // The time of a failed call is shown too; the error then goes to the error box.
        finish();
        throw;
    }
    finish();
}

void TfrmDruvFunctionExecuteZQ::SetCalling(bool calling)
{
    // done and oRFCFunctionAfterCall read this flag.
    FCalling = calling;
    btnExecute->setEnabled(!calling);
    btnOk->setEnabled(!calling);
    lblCallState->setVisible(calling);
}

void TfrmDruvFunctionExecuteZQ::ShowExecutionTime(quint32 startTick)
{
    // Unsigned subtraction wraps correctly: a start of 4294967000 and an end of 200 give 496 ms.
    const quint32 elapsed = TickCount() - startTick; // modulo 2^32, as the counter wraps
    // Seconds in the user's locale with the fewest digits needed, so 1234 ms shows as 1.234, or
    // 1,234 where comma is the decimal sign.
    lblExecTime->setText(QLocale().toString(double(elapsed) / 1000.0, 'g', QLocale::FloatingPointShortest));
    lblExecTime->show();
    lblExecTimeCapt->show();
}

void TfrmDruvFunctionExecuteZQ::oRFCFunctionBeforeCall()
{
    // Runs for every call of the component, including ones not started from Execute.
    btnExecute->setEnabled(false);
    btnOk->setEnabled(false);
}

void TfrmDruvFunctionExecuteZQ::oRFCFunctionAfterCall()
{
    // Execute's own busy state ends after the input queued during the call is dropped.
    btnExecute->setEnabled(!FCalling);
    btnOk->setEnabled(!FCalling);
}

// ---- Closing -------------------------------------------------------------------------------------------

void TfrmDruvFunctionExecuteZQ::done(int result)
{
    // Accept, reject and window close all end here, and while a call runs they are ignored.
    if (FCalling || oRFCFunction->RFCRemoteObject()->Busy())
        return;
    QDialog::done(result);
}

void TfrmDruvFunctionExecuteZQ::keyPressEvent(QKeyEvent* event)
{
    // Escape clicks Close only when it is enabled, so it closes with Accepted. The key is accepted
    // either way, so QDialog never rejects on Escape.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (btnOk->isEnabled())
            btnOk->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
