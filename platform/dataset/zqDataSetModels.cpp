/*
 * Presents a TDataSet to Qt views through two item models: a table model whose rows are records
 * and whose columns are the visible fields, and a tree model whose rows are the visible fields
 * (object fields nest their children) with a name column and a value column for the current
 * record. The data set reports changes through DataEvent and ActiveChanged, and the models answer
 * with resets, row insertions and removals, or dataChanged. Reads take values from the data set's
 * buffered window of records, or read a record by number outside it. Edits go through setData and
 * EditAndPost, which write the value and post it at once. A refusal is remembered until the view's
 * next submit or revert.
 */
#include "dataset/zqDataSetModels.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// A field takes a value only when the data set is open and modifiable, and the field is a writable
// data field that is not an object (ftADT) field.
bool IsEditableField(TDataSet* dataSet, const TField* field)
{
    return dataSet && dataSet->Active() && field && field->FieldKind() == fkData && field->DataType() != ftADT
        && !field->ReadOnly() && dataSet->CanModify();
}

// Edits the current record, sets the field and posts; on failure cancels and keeps the message.
bool EditAndPost(TDataSet* dataSet, TField* field, const QVariant& value, QString& error)
{
    try {
        dataSet->Edit();
        // A handler of the edit may have closed the data set, and its default fields went with it.
        const TFields& fields = dataSet->FieldList();
        // Edit succeeded only if the field pointer is still among the data set's fields; otherwise
        // DatabaseError reports the closed data set instead of writing through the field.
        if (!dataSet->Active() || std::find(fields.begin(), fields.end(), field) == fields.end())
            dataSet->DatabaseError(QString::fromLatin1(zq::DataSetMessages::DataSetClosed));
        field->SetAsVariant(value);
        dataSet->Post();
        error.clear();
        return true;
    } catch (const zq::Exception& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // Any failure after Edit leaves the record half edited, so it is cancelled to put the data set
    // back in browse state.
    try {
        dataSet->Cancel();
    } catch (...) {
        // The edit's own error is the one kept.
    }
    return false;
}

// Records the answer of an edit (error: its reason when refused) in a model's refusal flag and
// last error. A value accepted after a refusal keeps the refusal's reason until the next submit.
bool Edited(bool accepted, const QString& error, bool& refused, QString& lastError)
{
    // For example, a refused value followed by an accepted one leaves refused true and lastError
    // holding the first reason.
    if (!accepted) {
        refused = true;
        lastError = error;
    } else if (!refused) {
        lastError.clear();
    }
    return accepted;
}

// The most characters Qt's default editor of a cell (a QLineEdit) holds; it cuts a longer text.
constexpr qsizetype LineEditMaxLength = 32767;

// Whether the field's edit text (its AsString) can be longer than a line editor holds.
bool MayOutgrowLineEdit(const TField* field)
{
    // Wide strings count one character per unit of Size and bytes two hex digits per byte, so a
    // ftVarBytes of Size 20000 gives 40000. Every other type gives 1, which never exceeds the
    // limit.
    const qsizetype bound = field->DataType() == ftWideString ? field->Size()
                          : field->DataType() == ftVarBytes   ? 2 * qsizetype(field->Size())
                                                              : 1;
    // A size of 0 has no stated bound, so such a field is treated as possibly too long.
    return bound == 0 || bound > LineEditMaxLength;
}

// Why the field's value in the current record cannot be edited in its cell; empty when it can.
QString InPlaceEditRefusal(const TField* field)
{
    // Only fields that may outgrow the editor have their current value measured, which keeps the
    // check cheap for all others.
    if (!MayOutgrowLineEdit(field))
        return {};
    // Bytes are edited as two hexadecimal digits each: counted without making the text.
    const qsizetype length = field->DataType() == ftVarBytes ? 2 * field->AsVariant().toByteArray().size()
                                                             : field->AsString().size();
    // For example, a 20000-byte value counts 40000 characters, over 32767, and is refused.
    if (length <= LineEditMaxLength)
        return {};
    return QStringLiteral("The value has %1 characters, more than a cell's editor holds (%2); "
                          "it is not edited in the cell.")
        .arg(length)
        .arg(LineEditMaxLength);
}

// refusal is the cell's tool tip value; any non-empty text there means the value is too long to
// edit in place.
bool IsCellEditable(TDataSet* dataSet, const TField* field, const QVariant& refusal)
{
    return IsEditableField(dataSet, field) && refusal.toString().isEmpty();
}

// Display: the field's text; edit: what an editor starts from; tool tip: why the cell is not
// edited in place, when it is not.
QVariant FieldValue(const TField* field, int role)
{
    try {
        // Roles other than these three fall through to an empty value.
        if (role == Qt::DisplayRole)
            return field->AsString();
        if (role == Qt::ToolTipRole) {
            const QString refusal = InPlaceEditRefusal(field);
            return refusal.isEmpty() ? QVariant() : QVariant(refusal);
        }
        // An exact decimal is edited as its exact text (a double would round wide amounts), bytes
        // as the hexadecimal text the field shows and takes back.
        if (role == Qt::EditRole) {
            const TFieldType type = field->DataType();
            return type == ftBCD || type == ftVarBytes ? QVariant(field->AsString()) : field->AsVariant();
        }
    } catch (const std::exception&) {
        // A value that cannot be read shows as an empty cell.
    }
    return {};
}

} // namespace

// ---- TDataSetTableModel ---------------------------------------------------------------------

TDataSetTableModel::TDataSetTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// m_destroying tells ActiveChanged to skip Reset, so detaching the data set here sends no reset
// signals from a model being destroyed.
TDataSetTableModel::~TDataSetTableModel()
{
    m_destroying = true;
    SetDataSet(nullptr);
}

TField* TDataSetTableModel::fieldAt(int column) const
{
    // Out-of-range columns, negative ones included, give nullptr instead of indexing past
    // m_columns.
    return column >= 0 && column < int(m_columns.size()) ? m_columns[std::size_t(column)] : nullptr;
}

int TDataSetTableModel::LiveRowCount() const
{
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active())
        return 0;
    // A record being inserted is not yet counted by RecordCount, so it adds one row: 10 records
    // while inserting give 11 rows. A negative count is treated as 0.
    return std::max(dataSet->RecordCount(), 0) + (dataSet->State() == dsInsert ? 1 : 0);
}

// Rebuilds the whole row and column picture from the data set; the cached first window row and
// insert row are cleared before they are worked out again.
void TDataSetTableModel::Reset()
{
    beginResetModel();
    m_columns.clear();
    m_insertRow = -1;
    m_firstRow = -1;
    if (TDataSet* dataSet = DataSet(); dataSet && dataSet->Active()) {
        for (TField* field : dataSet->Fields())
            if (field->Visible())
                m_columns.push_back(field);
        // With m_firstRow cleared, currentRow finds where the new record sits by reading buffer 0
        // through RowOfBuffer.
        if (dataSet->State() == dsInsert)
            m_insertRow = currentRow();
    }
    m_rows = LiveRowCount();
    endResetModel();
    // Runs after endResetModel so listeners of currentRowChanged see the model already rebuilt.
    NoteCurrentRow();
}

void TDataSetTableModel::ActiveChanged()
{
    if (!m_destroying)
        Reset();
}

// Makes the window buffer active just long enough to read its record number, then restores the
// previous active buffer.
int TDataSetTableModel::RowOfBuffer(int index) const
{
    TDataSet* dataSet = DataSet();
    const int saved = const_cast<TDataSetTableModel*>(this)->SetActiveRecord(index);
    int row;
    // While inserting, a buffer not flagged bfCurrent holds the new record, which has no record
    // number of its own and stands at m_insertRow.
    if (dataSet->State() == dsInsert && BookmarkFlag(index) != bfCurrent) {
        row = m_insertRow;
    } else {
        row = dataSet->RecNo() - 1;
        // Records at or after the new one move down a row: with m_insertRow 2, RecNo 3 gives row
        // 2, which becomes row 3.
        if (dataSet->State() == dsInsert && m_insertRow >= 0 && row >= m_insertRow)
            ++row;
    }
    const_cast<TDataSetTableModel*>(this)->RestoreActiveRecord(saved);
    return row;
}

// Caches the model row of the window's first buffer; DataEvent clears the cache on every event
// because the window may have scrolled.
int TDataSetTableModel::FirstWindowRow() const
{
    if (m_firstRow < 0 && DataSet() && DataSet()->Active() && DataSet()->WindowRecordCount() > 0)
        m_firstRow = RowOfBuffer(0);
    return m_firstRow;
}

int TDataSetTableModel::currentRow() const
{
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || dataSet->WindowRecordCount() == 0)
        return -1;
    const int first = FirstWindowRow();
    // Rows of the window are consecutive, so the active buffer's offset is added to the first row.
    return first < 0 ? -1 : first + dataSet->ActiveRecord();
}

// Emits currentRowChanged only when the row really differs from the last one noted.
void TDataSetTableModel::NoteCurrentRow()
{
    const int row = currentRow();
    if (row != m_currentRow) {
        m_currentRow = row;
        emit currentRowChanged(row);
    }
}

// With m_insertRow 3, row 2 is record 3 and row 5 is record 5, since the new row takes no record
// number.
int TDataSetTableModel::RecNoOfRow(int row) const
{
    // Records after the new one stand one row lower than their number says.
    return m_insertRow >= 0 && row > m_insertRow ? row : row + 1;
}

// m_shadowRow is set only while the begin signal is sent, because views may read data during it
// and must still see the old rows.
void TDataSetTableModel::ChangeRows(int row, int change)
{
    // The data set has changed already; until the begin signal is out, rows read as they were.
    m_shadowRow = row;
    m_shadowChange = change;
    if (change > 0)
        beginInsertRows({}, row, row);
    else
        beginRemoveRows({}, row, row);
    // From here the model counts the new row count, so the end signal is sent with the change in
    // place.
    m_shadowRow = -1;
    m_rows += change;
    if (change > 0)
        endInsertRows();
    else
        endRemoveRows();
}

// Maps a row as the view knows it to the data set's current layout. After an insertion at row 2,
// old row 2 reads live row 3; after a removal at row 2, old row 2 reads -1 and old row 3 reads
// live row 2.
int TDataSetTableModel::LiveRow(int row) const
{
    if (m_shadowRow < 0 || row < m_shadowRow)
        return row;
    if (m_shadowChange > 0)
        return row + 1;
    return row == m_shadowRow ? -1 : row - 1;
}

bool TDataSetTableModel::IsOwnIndex(const QModelIndex& index) const
{
    // Rejects indexes from another model and rows or columns beyond the counts the view was last
    // told.
    return index.isValid() && index.model() == this && index.row() < m_rows && index.column() < int(m_columns.size());
}

int TDataSetTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetTableModel::data(const QModelIndex& index, int role) const
{
    // Only display, edit and tool tip roles carry data; every other role is empty.
    if (!IsOwnIndex(index) || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole))
        return {};
    return CellValue(index, role);
}

QVariant TDataSetTableModel::CellValue(const QModelIndex& index, int role) const
{
    // A row that is being removed while the begin signal is sent reads as empty.
    const int row = LiveRow(index.row());
    if (row < 0)
        return {};
    TDataSet* dataSet = DataSet();
    const TField* field = m_columns[std::size_t(index.column())];
    auto* self = const_cast<TDataSetTableModel*>(this);
    const int first = FirstWindowRow();
    // A row inside the buffered window is read by making its buffer active, with no record fetch.
    if (first >= 0 && row >= first && row < first + dataSet->WindowRecordCount()) {
        const int saved = self->SetActiveRecord(row - first);
        QVariant value = FieldValue(field, role);
        self->RestoreActiveRecord(saved);
        return value;
    }
    QVariant value;
    try {
        // Rows outside the window are read by record number; EndRead runs even when the read
        // throws or fails.
        if (self->ReadRecord(RecNoOfRow(row)))
            value = FieldValue(field, role);
    } catch (const std::exception&) {
        // A record that cannot be read shows as empty cells.
    }
    self->EndRead();
    return value;
}

bool TDataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // A value too long for a cell's editor may still be set by code.
    if (role != Qt::EditRole || !IsOwnIndex(index) || !IsEditableField(DataSet(), m_columns[std::size_t(index.column())]))
        return false;
    // The row must be current before Edit, so the data set is moved to it first.
    TDataSet* dataSet = DataSet();
    try {
        if (currentRow() != index.row()) {
            dataSet->CheckBrowseMode();
            dataSet->SetRecNo(RecNoOfRow(index.row()));
            // Moving can fail silently, for example when the record count changed, and the edit is
            // then refused rather than written to another row.
            if (currentRow() != index.row())
                return Edited(false, QStringLiteral("Row %1 cannot be made current").arg(index.row() + 1), m_refused,
                              m_lastError);
        }
    } catch (const std::exception& e) {
        // A zq::Exception keeps its own message; any other standard exception gives its what text.
        const auto* error = dynamic_cast<const zq::Exception*>(&e);
        return Edited(false, error ? error->message() : QString::fromLocal8Bit(e.what()), m_refused, m_lastError);
    }
    QString error;
    // The column is looked up again here, because IsOwnIndex already proved it is in range.
    return Edited(EditAndPost(dataSet, m_columns[std::size_t(index.column())], value, error), error, m_refused, m_lastError);
}

bool TDataSetTableModel::submit()
{
    // Reports a refusal once: returns false if an edit was refused since the last submit, and
    // clears the flag either way.
    return !std::exchange(m_refused, false);
}

void TDataSetTableModel::revert()
{
    // Forgets a refusal without reporting it; m_lastError is kept.
    m_refused = false;
}

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex& index) const
{
    if (!IsOwnIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const TField* field = m_columns[std::size_t(index.column())];
    // The tool tip, which reads the cell's value, is worked out only for fields that may outgrow
    // the editor, so most cells cost no read.
    if (IsCellEditable(DataSet(), field, MayOutgrowLineEdit(field) ? CellValue(index, Qt::ToolTipRole) : QVariant()))
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1 in the vertical header.
    if (orientation == Qt::Vertical)
        return section + 1;
    const TField* field = fieldAt(section);
    return field ? QVariant(field->DisplayName()) : QVariant();
}

void TDataSetTableModel::DataEvent(TDataEvent event, std::intptr_t)
{
    TDataSet* dataSet = DataSet();
    // Any event may move the window, so the cached first row is dropped and found again when
    // needed.
    m_firstRow = -1;
    switch (event) {
    case deLayoutChange:
        Reset();
        return;
    case deUpdateState:
        // On entering insert state the new row is placed by its buffer's flag: at the end for
        // bfEOF, at RecNo - 1 clamped into 0..m_rows for bfInserted, otherwise at row 0.
        if (dataSet->State() == dsInsert && m_insertRow < 0) {
            const int active = dataSet->ActiveRecord();
            const TBookmarkFlag flag = BookmarkFlag(active);
            int row = 0;
            if (flag == bfEOF)
                row = m_rows;
            else if (flag == bfInserted)
                row = std::clamp(dataSet->RecNo() - 1, 0, m_rows);
            m_insertRow = row;
            ChangeRows(row, +1);
        } else if (dataSet->State() == dsBrowse && m_insertRow >= 0) {
            const int row = m_insertRow;
            m_insertRow = -1;
            const int rows = LiveRowCount();
            if (rows == m_rows - 1)
                ChangeRows(row, -1);
            else if (rows != m_rows) {
                Reset();
            }
        }
        break;
    case deDataSetChange: {
        const int rows = LiveRowCount();
        // One row fewer in browse state is taken as the current record's deletion, so only that
        // row is removed and the view keeps the rest.
        if (rows == m_rows - 1 && m_currentRow >= 0 && m_currentRow < m_rows && dataSet->State() == dsBrowse) {
            // A record left: the one that was current (Delete).
            ChangeRows(m_currentRow, -1);
        } else if (rows != m_rows) {
            Reset();
            return;
        }
        // Any value may have changed, so every cell is reported changed.
        if (m_rows > 0 && !m_columns.empty())
            emit dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
        break;
    }
    case deFieldChange:
    case deRecordChange:
        // A field or record change touches only the current record's row.
        if (const int row = currentRow(); row >= 0 && row < m_rows && !m_columns.empty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        break;
    case deDataSetScroll:
    case deUpdateRecord:
    case deCheckBrowseMode:
        break;
    }
    // Every event that does not reset ends by noting whether the current row moved.
    NoteCurrentRow();
}

// ---- TDataSetTreeModel ----------------------------------------------------------------------

TDataSetTreeModel::TDataSetTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

TDataSetTreeModel::~TDataSetTreeModel()
{
    m_destroying = true;
    SetDataSet(nullptr);
}

// Nodes live in one flat vector whose index is the Qt internal id; row is the node's place among
// its siblings, and parent is -1 at the top.
void TDataSetTreeModel::AddNode(TField* field, int parent, std::vector<int>& siblings)
{
    const int self = int(m_nodes.size());
    m_nodes.push_back(Node{field, parent, int(siblings.size()), {}});
    siblings.push_back(self);
    // Object fields are expanded into children only when the data set's ObjectView is on;
    // otherwise they stay leaves.
    if (field->DataType() == ftADT && DataSet()->ObjectView()) {
        std::vector<int> children;
        for (TField* child : static_cast<TObjectField*>(field)->Fields())
            if (child->Visible())
                AddNode(child, self, children);
        // Children are gathered in a local vector, because the recursive calls grow m_nodes and
        // may move its elements.
        m_nodes[std::size_t(self)].children = std::move(children);
    }
}

// Rebuilds the node tree from the visible top-level fields of an open data set; a closed or
// missing data set leaves it empty.
void TDataSetTreeModel::Reset()
{
    beginResetModel();
    m_nodes.clear();
    m_top.clear();
    if (TDataSet* dataSet = DataSet(); dataSet && dataSet->Active())
        for (TField* field : dataSet->Fields())
            if (field->Visible())
                AddNode(field, -1, m_top);
    endResetModel();
}

void TDataSetTreeModel::ActiveChanged()
{
    if (!m_destroying)
        Reset();
}

void TDataSetTreeModel::ValuesChanged()
{
    // Column 1 of every level: the top and each object field's children.
    if (!m_top.empty())
        emit dataChanged(index(0, 1), index(int(m_top.size()) - 1, 1));
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const Node& node = m_nodes[i];
        if (node.children.empty())
            continue;
        // The parent index must use column 0, the only column index accepts as a parent.
        const QModelIndex parentIndex = createIndex(node.row, 0, quintptr(i));
        emit dataChanged(index(0, 1, parentIndex), index(int(node.children.size()) - 1, 1, parentIndex));
    }
}

void TDataSetTreeModel::DataEvent(TDataEvent event, std::intptr_t)
{
    switch (event) {
    case deLayoutChange:
        Reset();
        break;
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
        ValuesChanged();
        break;
    case deDataSetScroll:
    case deUpdateRecord:
    case deUpdateState:
    case deCheckBrowseMode:
        break;
    }
}

bool TDataSetTreeModel::IsOwnIndex(const QModelIndex& index) const
{
    // Checks the internal id against m_nodes so an index from before a reset cannot read past the
    // vector.
    return index.isValid() && index.model() == this && index.internalId() < m_nodes.size();
}

TField* TDataSetTreeModel::fieldAt(const QModelIndex& index) const
{
    return index.isValid() ? m_nodes[std::size_t(index.internalId())].field : nullptr;
}

QModelIndex TDataSetTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 has children, and the tree has two columns.
    if (column < 0 || column > 1 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    // Top-level rows come from m_top; children come from the parent node's list.
    const std::vector<int>& siblings = parent.isValid() ? m_nodes[std::size_t(parent.internalId())].children : m_top;
    if (row >= int(siblings.size()))
        return {};
    return createIndex(row, column, quintptr(siblings[std::size_t(row)]));
}

QModelIndex TDataSetTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // The parent's row among its own siblings is stored, so no search is needed.
    const int parentNode = m_nodes[std::size_t(child.internalId())].parent;
    if (parentNode < 0)
        return {};
    return createIndex(m_nodes[std::size_t(parentNode)].row, 0, quintptr(parentNode));
}

int TDataSetTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    if (parent.column() != 0)
        return 0;
    // A value cell (column 1) has no children.
    return int(m_nodes[std::size_t(parent.internalId())].children.size());
}

int TDataSetTreeModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant TDataSetTreeModel::data(const QModelIndex& index, int role) const
{
    if (!IsOwnIndex(index) || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole))
        return {};
    const TField* field = fieldAt(index);
    // Column 0 shows the field's label and has no tool tip.
    if (index.column() == 0)
        return role == Qt::ToolTipRole ? QVariant() : QVariant(field->DisplayLabel());
    // Object fields have no value of their own, and with no record in the window there is nothing
    // to show.
    if (field->DataType() == ftADT || DataSet()->WindowRecordCount() == 0)
        return {};
    return FieldValue(field, role);
}

bool TDataSetTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // A value too long for a cell's editor may still be set by code.
    if (role != Qt::EditRole || !IsOwnIndex(index) || index.column() != 1 || !IsEditableField(DataSet(), fieldAt(index)))
        return false;
    QString error;
    // The tree always edits the current record, so unlike the table there is no move first.
    return Edited(EditAndPost(DataSet(), fieldAt(index), value, error), error, m_refused, m_lastError);
}

bool TDataSetTreeModel::submit()
{
    // Works like the table model's submit: a refusal is reported once and then forgotten.
    return !std::exchange(m_refused, false);
}

void TDataSetTreeModel::revert()
{
    m_refused = false;
}

Qt::ItemFlags TDataSetTreeModel::flags(const QModelIndex& index) const
{
    if (!IsOwnIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const TField* field = fieldAt(index);
    // Only the value column can be edited, with the same length check on the value as the table
    // model.
    if (index.column() == 1 && IsCellEditable(DataSet(), field, MayOutgrowLineEdit(field) ? data(index, Qt::ToolTipRole) : QVariant()))
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant TDataSetTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Section 0 names the field and section 1 holds its value; any other section is empty.
    if (section == 0)
        return QStringLiteral("Name");
    if (section == 1)
        return QStringLiteral("Value");
    return {};
}
