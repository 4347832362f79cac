#pragma once
// A grid over the records of a data set, with the row commands of a data grid: Append Row and
// Delete Row in its popup, Down on the last row appends, Ctrl+Del deletes the current row. The
// data set's buffer window follows the rows the grid shows. UI thread only.

#include <QStyledItemDelegate>
#include <QTableView>

class QAction;
class QMenu;
class TDataSet;
class TDataSetTableModel;

/// The editor delegate of the data-set grids: Qt's own, except that a value the data set refuses
/// (too long, not a number) is reported in the error box instead of being dropped silently.
class TDruvDataSetDelegateZQ final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

/// Owns its model (TDataSetTableModel); the data set is not owned and may go first (the model
/// detaches). Commands run through the shared guard; a refused edit shows its message.
class TDruvDataSetGridZQ final : public QTableView
{
    Q_OBJECT

public:
    explicit TDruvDataSetGridZQ(QWidget* parent = nullptr);
    ~TDruvDataSetGridZQ() override;

    [[nodiscard]] TDataSet* DataSet() const;
    void SetDataSet(TDataSet* dataSet);
    [[nodiscard]] TDataSetTableModel* Model() const { return FModel; }

    /// Appends an empty record (posted at once, so the call sends it also when nothing is typed
    /// into it) and makes it the grid's current row.
    void AppendRow();
    /// Deletes the record of the grid's current row; the row below (or the new last one) becomes
    /// current.
    void DeleteRow();
    /// Enables the row commands: both need an open data set that can be modified, Delete Row a
    /// current row too.
    void UpdateActions();

    QAction* actAppendRow;
    QAction* actDeleteRow;
    QMenu* pmRows;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Runs the command through the guard when its action is enabled (its state updated first).
    void Command(const QAction* action, void (TDruvDataSetGridZQ::*command)());
    void FitBufferWindow();
    void SelectRow(int row);

    TDataSetTableModel* FModel;
};
