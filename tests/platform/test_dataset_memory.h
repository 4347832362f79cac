/*
 * Rows are vectors of bytes, and the data-set engine reaches them only through the overrides
 * below. The constructor fixes the leaf layout once, and opening builds field definitions numbered
 * the same depth-first way, so a field's FieldNo finds its leaf through m_leafByFieldNo. GetRecord
 * copies a row into the engine's buffer and stamps the record information; posting copies the
 * active buffer back, or inserts it as a new row. AddRow and RowValue bypass fields and work on
 * the stored bytes, so a test can seed rows and check what a post wrote.
 */
#pragma once
// An in-memory data set for the data-set engine's tests and benchmark. It keeps its rows as
// byte records and is written the way the RFC table data set is: record buffers of field data,
// a calculated-fields part and 8 bytes of record information (record number = bookmark, update
// status, bookmark flag), a table cursor 0 .. count + 1, and the same overrides.

#include <QDate>
#include <QTime>

#include <cstring>
#include <vector>

#include "dataset/zqDataSet.h"

// One column of the table. Children are read only for ftADT, whose column gets a field number but
// no storage of its own. Size is passed to the field definition and also caps what Encode stores:
// characters for ftWideString, bytes for ftVarBytes.
struct TMemColumn
{
    QString name;
    TFieldType type;
    int size = 0;
    bool readOnly = false;
    // Walked in order by both LayOut and AddDef, so a child's field number comes right after its
    // parent's.
    std::vector<TMemColumn> children;
};

class TMemDataSet : public TDataSet
{

public:
    // The layout depends only on the columns, so it is fixed here, before any open, and AddRow can
    // be used on a closed data set.
    TMemDataSet(TComponent* owner, std::vector<TMemColumn> columns) : TDataSet(owner), m_columns(std::move(columns))
    {
        LayOut();
    }

    /// Appends a row; values follow the leaf columns in order (an invalid QVariant is Null).
    void AddRow(const QVariantList& values)
    {
        // A zeroed row has every flag byte 0, so leaves with no value given, or given an invalid
        // QVariant, read as Null.
        std::vector<std::uint8_t> row(std::size_t(m_recordSize), 0);
        // Extra values past the last leaf are ignored, and missing ones stay Null.
        for (std::size_t i = 0; i < m_leaves.size() && i < std::size_t(values.size()); ++i)
            Encode(m_leaves[i], values[qsizetype(i)], row.data() + m_leaves[i].offset);
        m_rows.push_back(std::move(row));
    }
    [[nodiscard]] int RowCount() const { return int(m_rows.size()); }
    /// The stored value of a leaf column (by leaf index) of a row, read directly.
    [[nodiscard]] QVariant RowValue(int row, int leaf) const
    {
        return Decode(m_leaves[std::size_t(leaf)], m_rows[std::size_t(row)].data() + m_leaves[std::size_t(leaf)].offset);
    }
    [[nodiscard]] int LeafCount() const { return int(m_leaves.size()); }

    // Changing it while open would leave the engine with the can-modify answer it read at open, so
    // the data set must be closed.
    void SetReadOnly(bool value)
    {
        CheckInactive();
        m_readOnly = value;
    }
    /// The next InternalPost raises this message once.
    void FailNextPost(const QString& message) { m_postFailure = message; }
    // Counts InternalRefresh calls. A refresh rereads nothing, because the rows are already the
    // stored data.
    int refreshCount = 0;

    using TDataSet::ActiveBuffer;

protected:
    // ---- Overrides, in the engine's slot order ----------------------------------------------
    void ClearCalcFields(TRecordBuffer buffer) override
    {
        // The calculated part starts right after the row bytes; zeroing it clears every calculated
        // field's flag byte, making all of them Null.
        std::memset(buffer + m_recordSize, 0, std::size_t(CalcFieldsSize()));
    }
    bool GetCanModify() override { return !m_readOnly; }
    int GetRecordCount() override
    {
        CheckActive();
        return int(m_rows.size());
    }
    int GetRecNo() override
    {
        CheckActive();
        // During calculation the calc buffer holds the record, so its record number is reported;
        // -1 when there is no buffer, as in an empty browse.
        const TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
        return buffer ? Info(buffer).recNo : -1;
    }
    void InitRecord(TRecordBuffer buffer) override
    {
        TDataSet::InitRecord(buffer);
        // Marks a fresh buffer as inserted with record number 0; InsertPosition later reads this
        // flag and number to choose where the row goes.
        SetInfo(buffer, {0, usInserted, bfInserted});
    }
    void InternalRefresh() override { ++refreshCount; }

public:
    void SetFiltered(bool value) override
    {
        // Only switching the filter off is passed on; switching it on always throws with the class
        // name in the message.
        if (value)
            throw zq::EDatabaseError(QStringLiteral("Filter is not implemented in '%1'.").arg(ClassName()));
        TDataSet::SetFiltered(value);
    }
    void SetRecNo(int value) override
    {
        const TComponentCallGuard call(this);
        const TOperationMark mark = BrowseMark();
        // Asking for the current record runs no scroll events.
        if (value == RecNo())
            return;
        DoBeforeScroll();
        Recheck(mark);
        // Out-of-range numbers land on the nearest row; with 3 rows SetRecNo(7) moves to row 3 and
        // SetRecNo(-2) to row 1.
        m_cursor = std::clamp(value, 1, int(m_rows.size()));
        // Resync rebuilds the buffers around the new cursor before AfterScroll runs, so the
        // handler sees the moved-to record.
        Resync(false, true);
        DoAfterScroll();
    }

protected:
    // Sized by m_bufferSize, which InternalOpen sets, so buffers are only valid once the data set
    // has opened.
    TRecordBuffer AllocRecordBuffer() override { return new std::uint8_t[std::size_t(m_bufferSize)]{}; }
    void FreeRecordBuffer(TRecordBuffer& buffer) override
    {
        delete[] buffer;
        buffer = nullptr;
    }
    int GetRecordSize() override { return m_recordSize; }
    // The bookmark is the first 4 bytes of the record information, the record number. Inserting or
    // deleting a row before it therefore makes it name a neighbouring row.
    void GetBookmarkData(TRecordBuffer buffer, void* data) override { std::memcpy(data, buffer + m_recInfoOfs, 4); }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return TBookmarkFlag(Info(buffer).flag); }
    void InternalAddRecord(TRecordBuffer buffer, bool append) override
    {
        // Append always adds at the end; otherwise the buffer's bookmark flag and record number
        // choose the place.
        const std::size_t at = append ? m_rows.size() : InsertPosition(buffer);
        StoreNew(buffer, at);
    }
    // The cursor must be on a row (1 .. count); the engine repositions afterwards through
    // GetRecord.
    void InternalDelete() override { m_rows.erase(m_rows.begin() + (m_cursor - 1)); }
    // 0 and count + 1 are the cracks before the first and after the last row, so the next gmNext
    // or gmPrior reaches the first or last row.
    void InternalFirst() override { m_cursor = 0; }
    void InternalGotoBookmark(const void* bookmark) override { std::memcpy(&m_cursor, bookmark, 4); }
    void InternalInitRecord(TRecordBuffer buffer) override { std::memset(buffer, 0, std::size_t(m_recordSize)); }
    void InternalLast() override { m_cursor = int(m_rows.size()) + 1; }
    void InternalPost() override
    {
        // One shot: the message is cleared before throwing, so the engine sees the failure and a
        // retried post goes through.
        if (!m_postFailure.isEmpty()) {
            const QString message = m_postFailure;
            m_postFailure.clear();
            throw zq::EDatabaseError(message);
        }
        const TRecordBuffer buffer = ActiveBuffer();
        // Only the row part is stored. The calculated part and the record information stay in the
        // buffer and are rebuilt on every read.
        if (State() == dsEdit)
            std::memcpy(m_rows[std::size_t(m_cursor - 1)].data(), buffer, std::size_t(m_recordSize));
        else
            StoreNew(buffer, InsertPosition(buffer));
    }
    void InternalSetToRecord(TRecordBuffer buffer) override { m_cursor = Info(buffer).recNo; }
    // Calculated fields go into the part after the row, at the field's Offset, as a flag byte and
    // the data; all other fields go into their leaf.
    void SetFieldData(TField* field, const void* buffer) override
    {
        if (!InStates({dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsInternalCalc}))
            DatabaseError(QString::fromLatin1(zq::DataSetMessages::NotEditing));
        const TRecordBuffer record = ActiveRecBuf();
        if (field->Calculated()) {
            std::uint8_t* slot = record + m_recordSize + field->Offset();
            slot[0] = buffer != nullptr;
            if (buffer)
                std::memcpy(slot + 1, buffer, std::size_t(field->DataSize()));
        } else {
            // In dsCalcFields only calculated fields may be written.
            if (State() == dsCalcFields)
                DatabaseError(QString::fromLatin1(zq::DataSetMessages::NotEditing));
            if (field->ReadOnly() && State() != dsSetKey && State() != dsFilter)
                DatabaseError(QString::fromLatin1(zq::DataSetMessages::FieldReadOnly).arg(field->DisplayName()));
            // Validate runs before the bytes change, so a raising OnValidate leaves the record as
            // it was.
            field->Validate(buffer);
            const Leaf* leaf = LeafOf(field->FieldNo());
            // A field number with no leaf, such as an ADT parent, stores nothing and raises no
            // field-change event.
            if (!leaf)
                return;
            std::uint8_t* slot = record + leaf->offset;
            slot[0] = buffer != nullptr;
            // Zeroing first means writing Null leaves no old bytes behind, and a shorter value
            // never keeps the tail of a longer one.
            std::memset(slot + 1, 0, std::size_t(leaf->dataSize));
            if (buffer)
                std::memcpy(slot + 1, buffer, std::size_t(leaf->dataSize));
        }
        // Only real edits notify the engine; writes made while calculating, filtering or setting
        // new values do not.
        if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
            DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    }
    // Byte 5 of the record information holds the flag; byte 4 is the update status.
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override { buffer[m_recInfoOfs + 5] = std::uint8_t(value); }
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override { std::memcpy(buffer + m_recInfoOfs, data, 4); }
    // Walks the cursor. Example with 3 rows: at 3, gmNext makes 4 and returns grEOF; at 1, gmPrior
    // makes 0 and returns grBOF; gmCurrent rereads the row the cursor is on.
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override
    {
        const int count = int(m_rows.size());
        switch (mode) {
        case gmNext: m_cursor = std::min(m_cursor + 1, count + 1); break;
        case gmPrior: m_cursor = std::max(m_cursor - 1, 0); break;
        case gmCurrent: break;
        }
        if (m_cursor > count) {
            m_cursor = count + 1;
            return grEOF;
        }
        if (m_cursor < 1) {
            m_cursor = 0;
            return grBOF;
        }
        std::memcpy(buffer, m_rows[std::size_t(m_cursor - 1)].data(), std::size_t(m_recordSize));
        // Every record read from the table is marked current and unmodified with its row number as
        // bookmark.
        SetInfo(buffer, {m_cursor, usUnmodified, bfCurrent});
        // Calculated fields are filled for each read, after the row bytes and information are in
        // place.
        GetCalcFields(buffer);
        return grOK;
    }
    void InternalClose() override
    {
        // Unbinds before destroying, and destroys only fields this data set created itself, so
        // fields a test made persistent survive a close.
        BindFields(false);
        if (DefaultFields())
            DestroyFields();
        m_open = false;
    }
    void InternalInitFieldDefs() override
    {
        FieldDefs().Clear();
        // Numbers from 1, parents before their children, the same walk as LayOut, so each
        // definition's FieldNo matches its leaf.
        int fieldNo = 1;
        for (const TMemColumn& column : m_columns)
            AddDef(FieldDefs(), column, fieldNo);
    }
    void InternalOpen() override
    {
        // Marking the definitions stale makes Update rebuild them through InternalInitFieldDefs on
        // every open.
        FieldDefs().SetUpdated(false);
        FieldDefs().Update();
        if (DefaultFields())
            CreateFields();
        BindFields(true);
        // Computed only after the fields are bound, because the record-information offset includes
        // CalcFieldsSize.
        m_recInfoOfs = m_recordSize + CalcFieldsSize();
        m_bufferSize = m_recInfoOfs + 8;
        SetBookmarkSize(4);
        m_cursor = 0;
        m_open = true;
    }
    bool IsCursorOpen() override { return m_open; }

public:
    bool BookmarkValid(const TBookmark& bookmark) override
    {
        if (!m_open || bookmark.size() != 4)
            return false;
        // A valid bookmark is a 4-byte record number between 1 and the row count, e.g. 4 with 3
        // rows is invalid.
        CursorPosChanged();
        int recNo;
        std::memcpy(&recNo, bookmark.constData(), 4);
        return recNo >= 1 && recNo <= int(m_rows.size());
    }
    int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override
    {
        // Empty bookmarks sort after non-empty ones, and two empty ones are equal: empty against a
        // bookmark of 2 gives 1.
        if (bookmark1.isEmpty() || bookmark2.isEmpty())
            return bookmark1.isEmpty() == bookmark2.isEmpty() ? 0 : (bookmark1.isEmpty() ? 1 : -1);
        int a, b;
        std::memcpy(&a, bookmark1.constData(), 4);
        std::memcpy(&b, bookmark2.constData(), 4);
        return a < b ? -1 : (a > b ? 1 : 0);
    }

protected:
    bool GetCurrentRecord(TRecordBuffer buffer) override
    {
        // An inserted or crack record has no row to reread, so only a current, non-empty record is
        // copied.
        if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
            return false;
        UpdateCursorPos();
        return GetRecord(buffer, gmCurrent, false) == grOK;
    }
    bool GetFieldData(TField* field, void* buffer) override
    {
        // Positive field numbers are data fields stored in leaves; the rest are read from the
        // calculated part.
        if (field->FieldNo() > 0)
            return GetFieldData(field->FieldNo(), buffer);
        const TRecordBuffer record = ActiveRecBuf();
        if (!record)
            return false;
        if (!InStates({dsBrowse, dsEdit, dsInsert, dsCalcFields}))
            return true;
        const std::uint8_t* slot = record + m_recordSize + field->Offset();
        if (slot[0] && buffer)
            std::memcpy(buffer, slot + 1, std::size_t(field->DataSize()));
        return slot[0] != 0;
    }
    bool GetFieldData(int fieldNo, void* buffer) override
    {
        const TRecordBuffer record = ActiveRecBuf();
        const Leaf* leaf = LeafOf(fieldNo);
        // False means Null, and is also returned when there is no record or leaf. A null buffer
        // only asks whether the value is there.
        if (!record || !leaf || record[leaf->offset] == 0)
            return false;
        if (buffer)
            std::memcpy(buffer, record + leaf->offset + 1, std::size_t(leaf->dataSize));
        return true;
    }
    bool IsSequenced() override { return true; }
    // With IsSequenced true, the engine may read a record directly by number; out-of-range numbers
    // give false and leave the buffer alone.
    bool GetRecordAt(int recNo, TRecordBuffer buffer) override
    {
        if (recNo < 1 || recNo > int(m_rows.size()))
            return false;
        std::memcpy(buffer, m_rows[std::size_t(recNo - 1)].data(), std::size_t(m_recordSize));
        SetInfo(buffer, {recNo, usUnmodified, bfCurrent});
        GetCalcFields(buffer);
        return true;
    }

public:
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) override
    {
        const TComponentCallGuard call(this);
        const TOperationMark mark = BrowseMark();
        // BeforeScroll runs even when nothing is found. In that case the cursor does not move and
        // AfterScroll does not run.
        DoBeforeScroll();
        Recheck(mark);
        const int found = FindRow(keyFields, keyValues, options);
        if (found < 0)
            return false;
        m_cursor = found + 1;
        // The first matching row becomes current, e.g. a match in row index 2 sets the cursor to
        // 3.
        Resync(true, true);
        DoAfterScroll();
        return true;
    }
    // Searches and reads in the temporary buffer without moving the cursor or raising scroll
    // events; an invalid QVariant when no row matches.
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) override
    {
        const TComponentCallGuard call(this);
        CheckActive();
        const int found = FindRow(keyFields, keyValues, {});
        if (found < 0)
            return {};
        LoadTemp(found);
        // The temporary state is restored on both paths, so an exception from a calculation or
        // field read leaves the data set in its former state.
        const TDataSetState saved = SetTempState(dsCalcFields);
        try {
            CalculateFields(TempBuffer());
            const QVariant result = FieldValues(resultFields);
            RestoreState(saved);
            return result;
        } catch (...) {
            RestoreState(saved);
            throw;
        }
    }

private:
    struct RecInfo
    {
        qint32 recNo;
        std::uint8_t status;
        std::uint8_t flag;
    };
    // A stored, non-ADT column: the flag byte (1 = has a value) followed by dataSize bytes of
    // native data.
    struct Leaf
    {
        int fieldNo;
        TFieldType type;
        int size;
        int offset;   // of the flag byte within the field data
        int dataSize; // native bytes after it
    };

    // Record information: bytes 0-3 record number, 4 update status, 5 bookmark flag.
    RecInfo Info(TRecordBuffer buffer) const
    {
        RecInfo info;
        std::memcpy(&info.recNo, buffer + m_recInfoOfs, 4);
        info.status = buffer[m_recInfoOfs + 4];
        info.flag = buffer[m_recInfoOfs + 5];
        return info;
    }
    void SetInfo(TRecordBuffer buffer, RecInfo info) const
    {
        std::memcpy(buffer + m_recInfoOfs, &info.recNo, 4);
        buffer[m_recInfoOfs + 4] = info.status;
        buffer[m_recInfoOfs + 5] = info.flag;
    }

    TRecordBuffer ActiveRecBuf() const
    {
        // An empty browse has no record to read or write, so field access sees null.
        if (State() == dsBrowse)
            return IsEmpty() ? nullptr : ActiveBuffer();
        if (InStates({dsEdit, dsInsert, dsNewValue, dsOldValue}))
            return ActiveBuffer();
        return State() == dsCalcFields ? CalcBuffer() : nullptr;
    }

    bool InStates(std::initializer_list<TDataSetState> states) const
    {
        return std::find(states.begin(), states.end(), State()) != states.end();
    }

    // Example: columns A (integer) and B (ADT with children C and D) number A=1, B=2, C=3, D=4.
    // The leaves are A, C and D, and m_leafByFieldNo becomes [-1, 0, -1, 1, 2].
    void LayOut()
    {
        int fieldNo = 1;
        m_recordSize = 0;
        auto walk = [&](auto&& self, const TMemColumn& column) -> void {
            const int number = fieldNo++;
            if (column.type == ftADT) {
                for (const TMemColumn& child : column.children)
                    self(self, child);
                return;
            }
            // The leaf takes the data size of a field of its type and size, so leaf storage has
            // the same size a field of that type reads and writes.
            const int dataSize = CreateFieldOfType(column.type, column.size)->DataSize();
            m_leaves.push_back({number, column.type, column.size, m_recordSize, dataSize});
            m_recordSize += 1 + dataSize;
        };
        for (const TMemColumn& column : m_columns)
            walk(walk, column);
        m_leafByFieldNo.assign(std::size_t(fieldNo), -1);
        for (std::size_t i = 0; i < m_leaves.size(); ++i)
            m_leafByFieldNo[std::size_t(m_leaves[i].fieldNo)] = int(i);
    }

    const Leaf* LeafOf(int fieldNo) const
    {
        if (fieldNo < 1 || fieldNo >= int(m_leafByFieldNo.size()) || m_leafByFieldNo[std::size_t(fieldNo)] < 0)
            return nullptr;
        return &m_leaves[std::size_t(m_leafByFieldNo[std::size_t(fieldNo)])];
    }

    static void AddDef(TFieldDefs& defs, const TMemColumn& column, int& fieldNo)
    {
        TFieldDef* def = defs.AddFieldDef();
        def->SetName(column.name);
        def->SetDataType(column.type);
        def->SetSize(column.size);
        def->SetFieldNo(fieldNo++);
        if (column.readOnly)
            def->SetAttributes(faReadonly);
        for (const TMemColumn& child : column.children)
            AddDef(def->ChildDefs(), child, fieldNo);
    }

    // The row index the new record goes to. bfEOF appends; bfInserted takes the buffer's record
    // number minus 1, clamped, so record number 2 among 5 rows goes in at index 1; bfBOF and
    // bfCurrent insert at the front.
    std::size_t InsertPosition(TRecordBuffer buffer)
    {
        switch (GetBookmarkFlag(buffer)) {
        case bfEOF: return m_rows.size();
        case bfInserted: return std::size_t(std::clamp(Info(buffer).recNo - 1, 0, int(m_rows.size())));
        case bfBOF:
        case bfCurrent: return 0;
        }
        return 0;
    }

    void StoreNew(TRecordBuffer buffer, std::size_t at)
    {
        // The cursor moves to the new row, and the buffer gets the matching bookmark, so the
        // engine can find the posted record again.
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(at), std::vector<std::uint8_t>(buffer, buffer + m_recordSize));
        m_cursor = int(at) + 1;
        SetInfo(buffer, {m_cursor, usUnmodified, bfCurrent});
    }

    // Row is a 0-based index; the record information gets row + 1, the 1-based record number.
    void LoadTemp(int row)
    {
        std::memcpy(TempBuffer(), m_rows[std::size_t(row)].data(), std::size_t(m_recordSize));
        SetInfo(TempBuffer(), {row + 1, usUnmodified, bfCurrent});
    }

    int FindRow(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
    {
        // One key field takes the value, or the first element of a list; several fields take the
        // list in order. A missing element compares as an invalid QVariant.
        const std::vector<TField*> fields = GetFieldList(keyFields);
        QVariantList keys;
        if (fields.size() == 1)
            keys.append(keyValues.typeId() == QMetaType::QVariantList ? keyValues.toList().value(0) : keyValues);
        else
            keys = keyValues.toList();
        for (int row = 0; row < int(m_rows.size()); ++row) {
            LoadTemp(row);
            // Each row is loaded and calculated in turn, so calculated fields can be keys too; the
            // first row that matches wins.
            const TDataSetState saved = SetTempState(dsCalcFields);
            bool match = true;
            try {
                CalculateFields(TempBuffer());
                for (std::size_t i = 0; match && i < fields.size(); ++i)
                    match = LocateMatches(fields[i]->AsVariant(), keys.value(qsizetype(i)), options);
            } catch (...) {
                RestoreState(saved);
                throw;
            }
            RestoreState(saved);
            if (match)
                return row;
        }
        return -1;
    }

    // Invalid values keep the flag 0 (Null). Data bytes left unwritten keep whatever the slot
    // already held, which is zeros in a new row.
    static void Encode(const Leaf& leaf, const QVariant& value, std::uint8_t* slot)
    {
        if (!value.isValid())
            return;
        slot[0] = 1;
        std::uint8_t* data = slot + 1;
        switch (leaf.type) {
        case ftWideString: {
            // Text is cut to size characters and stored as UTF-16; the zero bytes after it end the
            // text when Decode reads it.
            const QString text = value.toString().left(leaf.size);
            std::memcpy(data, text.utf16(), std::size_t(text.size()) * 2);
            break;
        }
        case ftSmallint: { const qint16 v = qint16(value.toInt()); std::memcpy(data, &v, 2); break; }
        case ftInteger: { const qint32 v = value.toInt(); std::memcpy(data, &v, 4); break; }
        case ftLargeint: { const qint64 v = value.toLongLong(); std::memcpy(data, &v, 8); break; }
        case ftFloat: { const double v = value.toDouble(); std::memcpy(data, &v, 8); break; }
        // Stored as the Julian day minus the same constant that Decode adds back, so dates
        // round-trip.
        case ftDate: { const qint32 v = qint32(value.toDate().toJulianDay() - 1721425); std::memcpy(data, &v, 4); break; }
        case ftTime: { const qint32 v = value.toTime().msecsSinceStartOfDay(); std::memcpy(data, &v, 4); break; }
        case ftVarBytes: {
            const QByteArray bytes = value.toByteArray().left(leaf.size);
            // A 2-byte length, then up to size bytes.
            const quint16 length = quint16(bytes.size());
            std::memcpy(data, &length, 2);
            std::memcpy(data + 2, bytes.constData(), std::size_t(bytes.size()));
            break;
        }
        case ftBCD: {
            const __int128 v = __int128(value.toLongLong());
            std::memcpy(data, &v, 16);
            break;
        }
        case ftADT:
        case ftUnknown:
            // ADT and unknown types store nothing, so the flag is reset to Null.
            slot[0] = 0;
            break;
        }
    }

    // The direct read the benchmark compares with: the stored value as a QVariant.
    static QVariant Decode(const Leaf& leaf, const std::uint8_t* slot)
    {
        if (slot[0] == 0)
            return {};
        const std::uint8_t* data = slot + 1;
        switch (leaf.type) {
        case ftWideString: {
            QString text(leaf.size, Qt::Uninitialized);
            std::memcpy(text.data(), data, std::size_t(leaf.size) * 2);
            // The stored text has no length of its own, so it ends at the first zero character.
            if (const qsizetype end = text.indexOf(QChar(u'\0')); end >= 0)
                text.truncate(end);
            return text;
        }
        case ftInteger: { qint32 v; std::memcpy(&v, data, 4); return v; }
        case ftFloat: { double v; std::memcpy(&v, data, 8); return v; }
        case ftLargeint: { qint64 v; std::memcpy(&v, data, 8); return v; }
        case ftDate: { qint32 v; std::memcpy(&v, data, 4); return QDate::fromJulianDay(v + 1721425); }
        case ftSmallint: { qint16 v; std::memcpy(&v, data, 2); return int(v); }
        case ftTime:
        case ftVarBytes:
        case ftBCD:
        case ftADT:
        case ftUnknown:
            return {};
        }
        return {};
    }

    std::vector<TMemColumn> m_columns;
    std::vector<Leaf> m_leaves;
    // Indexed by field number; -1 for numbers without a leaf, such as ADT parents and the unused
    // index 0.
    std::vector<int> m_leafByFieldNo;
    std::vector<std::vector<std::uint8_t>> m_rows;
    int m_recordSize = 0;
    // Where the 8 bytes of record information start: after the row part and the calculated part.
    int m_recInfoOfs = 0;
    int m_bufferSize = 0;
    // 0 = before the first row, 1 .. count = that row, count + 1 = after the last.
    int m_cursor = 0;
    bool m_open = false;
    bool m_readOnly = false;
    // An empty string means the next post succeeds.
    QString m_postFailure;
};
