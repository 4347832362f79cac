/*
 * The page of a function node: three read-only edits (group, host, application), execute and
 * generate actions, and a vertical splitter with the interface panel (parameter, table and
 * exception grids on tabs) above the field pane. LoadData reads the interface into FInterface on
 * the node's RFC connection inside the window's wait bracket and fills the grids; sgTablesClick
 * then reads the selected structure into FFields for the field pane. Every handler runs as a
 * TCommand. A deferred delete that arrives while FCommandDepth is above zero is only recorded in
 * FDeleteWhenIdle, and the last command to end queues the real deletion.
 */
#include "zqDruvFunctionNodeFrm.h"

#include "zqDruvAsyncExecutor.h"
#include "zqDruvClientComp.h"
#include "zqDruvExplorerImages.h"
#include "zqDruvFunctionCodeGeneratorFrm.h"
#include "zqDruvFunctionNodes.h"

#include "host/zqHostExceptions.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using zqDruvExplorerImages::SetupAction;

namespace {

// Every grid row is this many pixels high: it is both the minimum and the default section size,
// and the fixed resize mode keeps the user from changing it.
constexpr int kGridRowHeight = 18;
/// The interface panel's height when the page is made (the field pane takes the rest).
constexpr int kInterfaceHeight = 190;

/// The page's actions: 0 execute, 1 generate.
QIcon FunctionPageImage(int index)
{
    // Index 0 gives the play icon; any other index gives the detailed-view icon.
    return QApplication::style()->standardIcon(index == 0 ? QStyle::SP_MediaPlay : QStyle::SP_FileDialogDetailedView);
}

/// A read-only grid of whole rows with the given columns: titles in the header (the number column
/// has none), the widths in pixels, resizable.
template <std::size_t N>
QTableWidget* NewGrid(QWidget* parent, const char* name, const std::array<TDruvGridColumnZQ, N>& columns)
{
    auto* grid = new QTableWidget(parent);
    grid->setObjectName(QString::fromLatin1(name));
    // The column count comes from the template size N, so the title and width loops below always
    // cover exactly the grid's columns.
    grid->setColumnCount(int(N));
    QStringList titles;
    for (const TDruvGridColumnZQ& column : columns)
        titles << QString::fromUtf16(column.Title);
    grid->setHorizontalHeaderLabels(titles);
    for (std::size_t i = 0; i < N; ++i)
        grid->setColumnWidth(int(i), columns[i].Width);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(kGridRowHeight);
    grid->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    return grid;
}

/// The grid's rows replaced by the texts; the first row is current.
void FillGrid(QTableWidget* grid, const TDruvGridRowsZQ& rows)
{
    // Clearing the grid and setting its current cell would otherwise emit currentCellChanged,
    // which on sgParams and sgTables runs the field-pane handler in the middle of a fill.
    const QSignalBlocker block(grid);
    grid->clearContents();
    grid->setRowCount(int(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        // Cells past the grid's column count are dropped, and a short row leaves its trailing
        // cells without items.
        for (int c = 0; c < cells.size() && c < grid->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->setItem(int(r), c, item);
        }
    }
    // The widths are the original's, in pixels of a smaller font: a column whose texts would be
    // cut grows to show them.
    const QAbstractItemView* view = grid; // sizeHintForColumn is public here
    for (int c = 0; c < grid->columnCount(); ++c) {
        // Columns only grow. With a width of 60, content needing 85 gives 85, while content
        // needing 40 leaves 60.
        const int fit = std::max(view->sizeHintForColumn(c), grid->horizontalHeader()->sectionSizeHint(c));
        if (fit > grid->columnWidth(c))
            grid->setColumnWidth(c, fit);
    }
    // With no rows no cell is made current, and since signals are blocked nothing reacts to the
    // emptied grid.
    if (!rows.empty())
        grid->setCurrentCell(0, 0);
}

/// A page of the interface panel holding one grid.
QWidget* NewSheet(QTabWidget* pages, const char* name, const QString& caption, QTableWidget*& grid,
                  QTableWidget* (*make)(QWidget*))
{
    auto* sheet = new QWidget(pages);
    sheet->setObjectName(QString::fromLatin1(name));
    // The grid is built with the sheet as its parent and written to the caller's member through
    // the reference before the tab is added.
    grid = make(sheet);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    pages->addTab(sheet, caption);
    return sheet;
}

} // namespace

/// One handler of the page: while any runs, the page is not deleted (see the class comment).
class TfrmDruvFunctionNodeZQ::TCommand final
{
public:
    // Commands nest, so the depth counts every handler on the stack and not just the outermost.
    explicit TCommand(TfrmDruvFunctionNodeZQ* page) : FPage(page) { ++FPage->FCommandDepth; }
    ~TCommand()
    {
        // Only the last command to end, and only after a deferred delete was swallowed by event,
        // deletes the page.
        if (--FPage->FCommandDepth != 0 || !FPage->FDeleteWhenIdle)
            return;
        // Queued, not deleteLater: the window's deleteLater was taken already, and a second one
        // may be merged into it by Qt.
        try {
            // If the page is deleted some other way before the queued call runs, data() is null
            // and the delete does nothing.
            const QPointer<TfrmDruvFunctionNodeZQ> page(FPage);
            TDruvAsyncExecutorZQ::ExecuteAndFree([page] { delete page.data(); });
        } catch (...) {
            std::fputs("A released function page could not be deleted.\n", stderr);
        }
    }
    TCommand(const TCommand&) = delete;
    TCommand& operator=(const TCommand&) = delete;

private:
    TfrmDruvFunctionNodeZQ* FPage;
};

// ---- Creation ------------------------------------------------------------------------------------------

TfrmDruvFunctionNodeZQ::TfrmDruvFunctionNodeZQ(TDruvFunctionNodeZQ* node, QWidget* parent)
    : TfrmDruvFunctionContainerNodeZQ(node, parent)
{
    setObjectName(QStringLiteral("frmDruvFunctionNode"));
    setMinimumWidth(350);
    const QString category = QStringLiteral("Function");

    // Each action handler runs inside RunCommand, so the page survives a forced disconnect that
    // releases it during the call.
    acFunctionExecute = CreateAction([this] { RunCommand([this] { acFunctionExecuteExecute(); }); });
    acFunctionExecute->setObjectName(QStringLiteral("acFunctionExecute"));
    SetupAction(*acFunctionExecute, QStringLiteral("Execute..."), QStringLiteral("Execute the function"),
                FunctionPageImage(0), 0, category);
    acFunctionGenerate = CreateAction([this] { RunCommand([this] { acFunctionGenerateExecute(); }); });
    acFunctionGenerate->setObjectName(QStringLiteral("acFunctionGenerate"));
    SetupAction(*acFunctionGenerate, QStringLiteral("Generate..."), QStringLiteral("Generate the function's source"),
                FunctionPageImage(1), 1, category);

    pmFunction = new QMenu(this);
    pmFunction->setObjectName(QStringLiteral("pmFunction"));
    pmFunction->addAction(acFunctionGenerate);
    pmFunction->addAction(acFunctionExecute);

    edtGroup = AddTopEdit(QStringLiteral("&Group:"), QStringLiteral("edtGroup"));
    edtHost = AddTopEdit(QStringLiteral("&Host:"), QStringLiteral("edtHost"));
    edtApplication = AddTopEdit(QStringLiteral("&Application:"), QStringLiteral("edtApplication"));
    btnExecute = CreateActionButton(acFunctionExecute, QStringLiteral("btnExecute"));
    btnGenerate = CreateActionButton(acFunctionGenerate, QStringLiteral("btnGenerate"));
    for (QToolButton* button : {btnExecute, btnGenerate})
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    TopLayout()->addWidget(btnExecute, 0, 2);
    TopLayout()->addWidget(btnGenerate, 1, 2);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither panel can be dragged down to nothing.
    Splitter1->setChildrenCollapsible(false);
    pnlInterface = new QGroupBox(QStringLiteral("Interface"), Splitter1);
    pnlInterface->setObjectName(QStringLiteral("pnlInterface"));
    pcInterface = new QTabWidget(pnlInterface);
    pcInterface->setObjectName(QStringLiteral("pcInterface"));
    tsParams = NewSheet(pcInterface, "tsParams", QStringLiteral("Parameters"), sgParams, [](QWidget* sheet) {
        return NewGrid(sheet, "sgParams", TDruvFunctionInterfaceZQ::ParameterColumns);
    });
    tsTables = NewSheet(pcInterface, "tsTables", QStringLiteral("Tables"), sgTables, [](QWidget* sheet) {
        return NewGrid(sheet, "sgTables", TDruvFunctionInterfaceZQ::TableColumns);
    });
    tsExceptions = NewSheet(pcInterface, "tsExceptions", QStringLiteral("Exceptions"), sgExceptions,
                            [](QWidget* sheet) {
                                return NewGrid(sheet, "sgExceptions", TDruvFunctionInterfaceZQ::ExceptionColumns);
                            });
    auto* interfaceLayout = new QVBoxLayout(pnlInterface);
    interfaceLayout->addWidget(pcInterface);
    pnlFields = new QGroupBox(QStringLiteral("Fields"), Splitter1);
    pnlFields->setObjectName(QStringLiteral("pnlFields"));
    sgTableFields = NewGrid(pnlFields, "sgTableFields", TDruvStructureFieldsZQ::Columns);
    auto* fieldsLayout = new QVBoxLayout(pnlFields);
    fieldsLayout->addWidget(sgTableFields);
    Splitter1->addWidget(pnlInterface);
    Splitter1->addWidget(pnlFields);
    // Extra height on resize goes to the field pane; the interface panel keeps its height.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({kInterfaceHeight, kInterfaceHeight});
    PageLayout()->addWidget(Splitter1, 1);
    // This seeds the height that ShowFieldPane restores the first time the pane comes back.
    FPrevPnlIntfHeight = kInterfaceHeight;

    // One handler serves a tab change and a current-row change in either grid, so the field pane
    // follows whatever is selected.
    const auto click = [this] { Guarded([this] { RunCommand([this] { sgTablesClick(); }); }); };
    connect(pcInterface, &QTabWidget::currentChanged, this, click);
    connect(sgParams, &QTableWidget::currentCellChanged, this, click);
    connect(sgTables, &QTableWidget::currentCellChanged, this, click);
}

TfrmDruvFunctionNodeZQ::~TfrmDruvFunctionNodeZQ() = default;

TDruvFunctionNodeZQ* TfrmDruvFunctionNodeZQ::FunctionNode() const
{
    return static_cast<TDruvFunctionNodeZQ*>(ObjectNode());
}

QMenu* TfrmDruvFunctionNodeZQ::GetPopup()
{
    return pmFunction;
}

bool TfrmDruvFunctionNodeZQ::event(QEvent* event)
{
    // Returning true keeps the base class from deleting the page while a handler runs; TCommand's
    // destructor deletes it once the depth drops to zero.
    if (event->type() == QEvent::DeferredDelete && FCommandDepth > 0) {
        FDeleteWhenIdle = true;
        return true;
    }
    return TfrmDruvFunctionContainerNodeZQ::event(event);
}

void TfrmDruvFunctionNodeZQ::RunCommand(const std::function<void()>& handler)
{
    // The command lives until the handler returns or unwinds, so depth is restored on exceptions
    // too.
    const TCommand command(this);
    handler();
}

TDruvWaitEventZQ TfrmDruvFunctionNodeZQ::WaitEvent(bool begin) const
{
    // The handler the window gave the node, taken now: it calls into the window, which outlives
    // the node. It is told of no node, as the node may be gone by the time it runs.
    const TDruvBaseNodeZQ* node = ObjectNode();
    TDruvNodeEventZQ handler;
    if (node)
        handler = begin ? node->OnBeginWait() : node->OnEndWait();
    // The handler is captured by value, so the event works after the node is gone; without a node
    // it does nothing.
    return [handler] {
        if (handler)
            handler(nullptr);
    };
}

TDruvCustomConnectionZQ* TfrmDruvFunctionNodeZQ::RfcConnection() const
{
    const TDruvFunctionNodeZQ* node = FunctionNode();
    TDruvClientCompConnectionZQ* connection = node ? node->Connection() : nullptr;
    // This covers both a missing node and a node that has no connection above it.
    if (!connection)
        throw zq::EAssertionFailed(
            QStringLiteral("A function page needs a connection above its node. (zqDruvFunctionNodeFrm)"));
    return connection->RfcConnection();
}

// ---- Loading -------------------------------------------------------------------------------------------

void TfrmDruvFunctionNodeZQ::LoadData()
{
    // LoadData counts as a command, so a release during the read waits until it returns.
    const TCommand command(this);
    const TDruvFunctionNodeZQ* node = FunctionNode();
    if (!node)
        return;
    edtGroup->setText(node->Group());
    edtHost->setText(node->Host());
    edtApplication->setText(node->Appl());

    const TDruvWaitEventZQ beginWait = WaitEvent(true);
    const TDruvWaitEventZQ endWait = WaitEvent(false);
    beginWait();
    try {
        FInterface.Read(RfcConnection(), node->Name());
    } catch (...) {
        endWait();
        FillInterfaceGrids();
        throw;
    }
    endWait();
    // A failed read may have freed the node (a forced disconnect): it is looked up again.
    if (!ObjectNode())
        return;
    FillInterfaceGrids();
    sgTablesClick();
    // The base loads name and description last, and only while the node still exists.
    TfrmDruvFunctionContainerNodeZQ::LoadData();
}

void TfrmDruvFunctionNodeZQ::FillInterfaceGrids()
{
    // Showing and hiding tabs can change the current tab; blocking currentChanged keeps the
    // field-pane handler from running until the caller invokes it.
    const QSignalBlocker block(pcInterface);
    const struct
    {
        QTableWidget* Grid;
        QWidget* Sheet;
        const TDruvGridRowsZQ& Rows;
    } grids[] = {
        {sgParams, tsParams, FInterface.Parameters()},
        {sgTables, tsTables, FInterface.Tables()},
        {sgExceptions, tsExceptions, FInterface.Exceptions()},
    };
    for (const auto& g : grids) {
        FillGrid(g.Grid, g.Rows);
        // A tab is visible only when its grid has rows.
        pcInterface->setTabVisible(pcInterface->indexOf(g.Sheet), !g.Rows.empty());
    }
    // The first page with rows is shown unless the one shown has rows.
    if (!pcInterface->isTabVisible(pcInterface->currentIndex())) {
        // When no page has rows, the current index is left as it is.
        for (int i = 0; i < pcInterface->count(); ++i) {
            if (pcInterface->isTabVisible(i)) {
                pcInterface->setCurrentIndex(i);
                break;
            }
        }
    }
}

// ---- The field pane ------------------------------------------------------------------------------------

void TfrmDruvFunctionNodeZQ::sgTablesClick()
{
    QString structure;
    // A hidden tab can still be the current one, so a sheet counts as shown only when it is both
    // current and visible.
    const auto shown = [this](QWidget* sheet) {
        return pcInterface->currentWidget() == sheet && pcInterface->isTabVisible(pcInterface->indexOf(sheet));
    };
    // The Exceptions tab, and a grid with no current row, leave the structure empty, which hides
    // the pane.
    if (shown(tsParams) && sgParams->currentRow() >= 0)
        structure = FInterface.ParameterStructure(std::size_t(sgParams->currentRow()));
    else if (shown(tsTables) && sgTables->currentRow() >= 0)
        structure = FInterface.TableStructure(std::size_t(sgTables->currentRow()));
    ShowFieldPane(!structure.isEmpty());
    // The structure already shown is not read again; a change of selection to another structure
    // reads anew.
    if (structure.isEmpty() || structure == FFields.CurrentName())
        return;

    const TDruvWaitEventZQ beginWait = WaitEvent(true);
    const TDruvWaitEventZQ endWait = WaitEvent(false);
    beginWait();
    try {
        FFields.Show(RfcConnection(), structure);
    } catch (...) {
        endWait();
        // The grid shows whatever FFields holds after the failed read before the error propagates.
        FillGrid(sgTableFields, FFields.Rows());
        throw;
    }
    endWait();
    FillGrid(sgTableFields, FFields.Rows());
}

void TfrmDruvFunctionNodeZQ::ShowFieldPane(bool show)
{
    // A request for the state the pane already has does nothing, which keeps the saved height from
    // being overwritten by a second hide.
    if (show == !pnlFields->isHidden())
        return;
    if (!show) {
        // The interface panel fills the page; its height comes back with the pane.
        FPrevPnlIntfHeight = pnlInterface->height();
        pnlFields->hide();
        return;
    }
    pnlFields->show();
    // For example, a splitter 500 high with a 5-pixel handle and a saved height of 190 gives sizes
    // {190, 305}; max keeps the pane at least 1 pixel high when the saved height exceeds the
    // total.
    const int total = Splitter1->height() - Splitter1->handleWidth();
    Splitter1->setSizes({FPrevPnlIntfHeight, std::max(1, total - FPrevPnlIntfHeight)});
}

// ---- Commands ------------------------------------------------------------------------------------------

void TfrmDruvFunctionNodeZQ::acFunctionExecuteExecute()
{
    const TDruvFunctionNodeZQ* node = FunctionNode();
    if (!node)
        return;
    // The dialog's result is ignored, and its errors propagate out of the command; the wait events
    // come from the window's handlers, not the node's.
    TfrmDruvFunctionExecuteZQ::Execute(node->Connection(), node->Name(), WaitEvent(true), WaitEvent(false));
    // The node may have gone under the dialog (a forced disconnect): nothing of it is used here.
}

void TfrmDruvFunctionNodeZQ::acFunctionGenerateExecute()
{
    const TDruvFunctionNodeZQ* node = FunctionNode();
    if (!node)
        return;
    // The generator dialog gets the same connection, function name and wait bracket as the execute
    // dialog.
    TfrmDruvFunctionCodeGeneratorZQ::Execute(node->Connection(), node->Name(), WaitEvent(true), WaitEvent(false));
    // The node may have gone under the dialog (a forced disconnect): nothing of it is used here.
}
