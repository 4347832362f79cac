#include "zqDruvDataSetGrid.h"

#include "zqGuiGuard.h"

#include "dataset/zqDataSetModels.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaProperty>

#include <algorithm>

void TDruvDataSetDelegateZQ::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // Qt's delegate ignores what setData answers; the value is taken from the editor as it does.
    const QByteArray property = editor->metaObject()->userProperty().name();
    if (property.isEmpty()) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    if (model->setData(index, editor->property(property.constData()), Qt::EditRole))
        return;
    QString message;
    if (const auto* table = qobject_cast<const TDataSetTableModel*>(model))
        message = table->lastError();
    else if (const auto* tree = qobject_cast<const TDataSetTreeModel*>(model))
        message = tree->lastError();
    if (!message.isEmpty())
        ShowErrorMessage(editor->window(), message);
}

TDruvDataSetGridZQ::TDruvDataSetGridZQ(QWidget* parent) : QTableView(parent), FModel(new TDataSetTableModel(this))
{
    setModel(FModel);
    setItemDelegate(new TDruvDataSetDelegateZQ(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    actAppendRow = new QAction(QStringLiteral("&Append Row"), this);
    actAppendRow->setObjectName(QStringLiteral("actAppendRow"));
    connect(actAppendRow, &QAction::triggered, this, [this] { Command(actAppendRow, &TDruvDataSetGridZQ::AppendRow); });
    actDeleteRow = new QAction(QStringLiteral("&Delete Row"), this);
    actDeleteRow->setObjectName(QStringLiteral("actDeleteRow"));
    actDeleteRow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    actDeleteRow->setShortcutContext(Qt::WidgetShortcut);
    connect(actDeleteRow, &QAction::triggered, this, [this] { Command(actDeleteRow, &TDruvDataSetGridZQ::DeleteRow); });
    addAction(actDeleteRow); // its key works while the grid has the focus

    pmRows = new QMenu(this);
    pmRows->setObjectName(QStringLiteral("pmRows"));
    pmRows->addAction(actAppendRow);
    pmRows->addAction(actDeleteRow);
    const auto update = [this] { GuardGuiHandler(this, [this] { UpdateActions(); }); };
    connect(pmRows, &QMenu::aboutToShow, this, update);
    // The key of Delete Row works only while the action is enabled: its state follows the rows.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, update);
    connect(FModel, &QAbstractItemModel::modelReset, this, update);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, update);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, update);
    UpdateActions();
}

TDruvDataSetGridZQ::~TDruvDataSetGridZQ()
{
    FModel->setDataSet(nullptr);
}

TDataSet* TDruvDataSetGridZQ::DataSet() const
{
    return FModel->dataSet();
}

void TDruvDataSetGridZQ::SetDataSet(TDataSet* dataSet)
{
    FModel->setDataSet(dataSet);
    FitBufferWindow();
    UpdateActions();
}

void TDruvDataSetGridZQ::AppendRow()
{
    TDataSet* dataSet = DataSet();
    if (!dataSet)
        return;
    dataSet->AppendRecord({});
    SelectRow(FModel->currentRow());
    UpdateActions();
}

void TDruvDataSetGridZQ::DeleteRow()
{
    TDataSet* dataSet = DataSet();
    const int row = currentIndex().row();
    if (!dataSet || row < 0)
        return;
    // The grid's current row is the record the user chose; the data set's own current record may
    // be another one (the grid never moves it just by showing rows).
    dataSet->SetRecNo(row + 1);
    dataSet->Delete();
    SelectRow(std::min(row, FModel->rowCount() - 1));
    UpdateActions();
}

void TDruvDataSetGridZQ::UpdateActions()
{
    TDataSet* dataSet = DataSet();
    const bool canModify = dataSet && dataSet->Active() && dataSet->CanModify();
    actAppendRow->setEnabled(canModify);
    actDeleteRow->setEnabled(canModify && currentIndex().isValid() && FModel->rowCount() > 0);
}

void TDruvDataSetGridZQ::keyPressEvent(QKeyEvent* event)
{
    // Down on the last row (or in an empty grid) appends a row, as in a data grid.
    if (event->key() == Qt::Key_Down && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && state() != QAbstractItemView::EditingState
        && (FModel->rowCount() == 0 || currentIndex().row() == FModel->rowCount() - 1)) {
        Command(actAppendRow, &TDruvDataSetGridZQ::AppendRow);
        event->accept();
        return;
    }
    // Ctrl+Del also when the shortcut map did not see the key (the grid's window not active).
    if (QKeySequence(event->keyCombination()) == actDeleteRow->shortcut()) {
        Command(actDeleteRow, &TDruvDataSetGridZQ::DeleteRow);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDruvDataSetGridZQ::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (index.isValid())
        setCurrentIndex(index);
    // UpdateActions runs when the menu is about to show.
    pmRows->popup(event->globalPos());
    event->accept();
}

void TDruvDataSetGridZQ::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // A larger window reads more records, which may fail.
    GuardGuiHandler(this, [this] { FitBufferWindow(); });
}

void TDruvDataSetGridZQ::Command(const QAction* action, void (TDruvDataSetGridZQ::*command)())
{
    GuardGuiHandler(this, [this, action, command] {
        UpdateActions();
        if (action->isEnabled())
            (this->*command)();
    });
}

void TDruvDataSetGridZQ::FitBufferWindow()
{
    // The rows that fit into the viewport, a partly visible one included.
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    FModel->setVisibleRows(std::max(1, viewport()->height() / rowHeight + 1));
}

void TDruvDataSetGridZQ::SelectRow(int row)
{
    if (row < 0 || FModel->columnCount() == 0) {
        setCurrentIndex(QModelIndex());
        return;
    }
    const int column = std::max(0, currentIndex().column());
    setCurrentIndex(FModel->index(row, std::min(column, FModel->columnCount() - 1)));
}
