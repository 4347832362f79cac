#pragma once
// Qt item models over a data set, in place of the host's data sources and grids. Both attach as
// views (TDataSetView), need only QtCore, and let no exception out: a failed read shows an empty
// cell, a failed edit cancels, answers false and keeps the message in lastError().
//
// Qt's delegates drop setData's answer, and QDataWidgetMapper::submit() answers the model's
// submit(): so submit() answers false when a setData was refused since the last submit() or
// revert() (lastError() says why, also when a later value was accepted), as Qt's SQL models report
// a failed write; revert() forgets the refusal.
//
// Thread rule: the model, its data set and the Qt views on it belong to one thread.

#include <QAbstractItemModel>
#include <QAbstractTableModel>

#include <vector>

#include "dataset/zqDataSet.h"

#pragma GCC visibility push(default)

/// Rows are the data set's records (RecordCount, plus the new record while inserting), columns
/// its visible top-level fields. The data set must be sequenced (RecNo, SetRecNo, GetRecordAt).
///
/// Reading never moves the data set: a row in the data set's buffer window is read from its
/// buffer, any other row by its record number through the data set's read cache (TDataSetView::
/// ReadRecord). The record the program's Edit, Post and field reads work on stays where the
/// program put it, no scroll event runs, and every row shows its values also while a record is
/// edited or inserted (the record being edited from its buffer). visibleRows() is the data set's
/// window for the model (its read cache holds at least as many rows).
///
/// DisplayRole is the field's AsString. EditRole is what an editor starts from and gives back:
/// the AsVariant of numbers, dates and times, the field's text for text fields, for an exact
/// decimal (every digit) and for bytes (hexadecimal, as the field takes text), so that committing
/// an unchanged editor keeps the value.
///
/// Editing a cell makes its row current (a scroll, as the user chose that row), edits, sets the
/// field from the value (the field's own conversions) and posts. Cells are editable when the
/// data set can modify and the field is a data field that is not read-only, and the value's edit
/// text fits Qt's default cell editor (a line editor of 32767 characters, which would cut it): a
/// longer one is not editable in its cell, says why in ToolTipRole, and is still set by setData.
///
/// The model follows the data set: open, close and a change of fields reset it; an insert adds
/// the new row, its cancel removes it; a delete removes the row that was current; a refresh or any
/// other change of the record count resets; value changes emit dataChanged.
class TDataSetTableModel : public QAbstractTableModel, private TDataSetView
{
    Q_OBJECT

public:
    explicit TDataSetTableModel(QObject* parent = nullptr);
    ~TDataSetTableModel() override;

    [[nodiscard]] TDataSet* dataSet() const { return DataSet(); }
    void setDataSet(TDataSet* dataSet) { SetDataSet(dataSet); }
    /// The data set's buffer window for this model (default 1 row); rows outside it are read
    /// without moving the data set.
    [[nodiscard]] int visibleRows() const { return BufferCount(); }
    void setVisibleRows(int rows) { SetBufferCount(rows); }
    /// The field shown in a column; null outside the columns.
    [[nodiscard]] TField* fieldAt(int column) const;
    /// The row of the data set's current record; -1 when inactive or empty.
    [[nodiscard]] int currentRow() const;
    [[nodiscard]] const QString& lastError() const { return m_lastError; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    /// False when a setData was refused since the last submit() or revert() (top of this header).
    bool submit() override;
    void revert() override;

signals:
    /// The data set moved to another record.
    void currentRowChanged(int row);

private:
    void DataEvent(TDataEvent event, std::intptr_t info) override;
    void ActiveChanged() override;
    void Reset();
    [[nodiscard]] int LiveRowCount() const;
    [[nodiscard]] int FirstWindowRow() const;
    [[nodiscard]] int RowOfBuffer(int index) const;
    /// The record number of a row (1-based), the new record's row aside.
    [[nodiscard]] int RecNoOfRow(int row) const;
    void NoteCurrentRow();
    void ChangeRows(int row, int change);
    [[nodiscard]] int LiveRow(int row) const;
    /// The value of a cell in a role, read without moving the data set.
    [[nodiscard]] QVariant CellValue(const QModelIndex& index, int role) const;
    [[nodiscard]] bool IsOwnIndex(const QModelIndex& index) const;

    std::vector<TField*> m_columns;
    int m_rows = 0;
    int m_insertRow = -1;
    int m_currentRow = -1;
    mutable int m_firstRow = -1; // row of window buffer 0; -1 until computed
    int m_shadowRow = -1; // a row being inserted or removed, while its begin signal is out
    int m_shadowChange = 0;
    bool m_destroying = false;
    bool m_refused = false; // a setData was refused since the last submit() or revert()
    QString m_lastError;
};

/// A data set of one record as a tree: one item per top-level field, the child fields of an
/// object field beneath it (with ObjectView). Column 0 is the field's display name, column 1 its
/// value in the current record; a value cell edits and posts like the table model, and is editable
/// in place on the same terms.
class TDataSetTreeModel : public QAbstractItemModel, private TDataSetView
{
    Q_OBJECT

public:
    explicit TDataSetTreeModel(QObject* parent = nullptr);
    ~TDataSetTreeModel() override;

    [[nodiscard]] TDataSet* dataSet() const { return DataSet(); }
    void setDataSet(TDataSet* dataSet) { SetDataSet(dataSet); }
    /// The field an index shows; null for an invalid index.
    [[nodiscard]] TField* fieldAt(const QModelIndex& index) const;
    [[nodiscard]] const QString& lastError() const { return m_lastError; }

    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    /// False when a setData was refused since the last submit() or revert() (top of this header).
    bool submit() override;
    void revert() override;

private:
    // One shown field: its children (indexes into m_nodes) and where it sits.
    struct Node
    {
        TField* field;
        int parent; // -1 at the top
        int row;
        std::vector<int> children;
    };

    void DataEvent(TDataEvent event, std::intptr_t info) override;
    void ActiveChanged() override;
    void Reset();
    void AddNode(TField* field, int parent, std::vector<int>& siblings);
    void ValuesChanged();
    [[nodiscard]] bool IsOwnIndex(const QModelIndex& index) const;

    std::vector<Node> m_nodes;
    std::vector<int> m_top;
    bool m_destroying = false;
    bool m_refused = false; // a setData was refused since the last submit() or revert()
    QString m_lastError;
};

#pragma GCC visibility pop
