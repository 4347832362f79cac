#pragma once
// TDataSet: the data-set engine. A data set is a cursor over records that a descendant keeps in
// any form; the engine keeps a window of record buffers (plain byte buffers the descendant
// allocates and lays out), the state machine, navigation, editing, bookmarks, calculated fields,
// events and the views that show it (TDataSetView; zqDataSetModels.h holds the Qt models).
//
// What a descendant writes (the virtuals below; the class lists the protected ones in slot order):
//   - buffers: AllocRecordBuffer, FreeRecordBuffer, GetRecordSize, InternalInitRecord,
//     InitRecord (the base runs InternalInitRecord, ClearCalcFields, flag bfInserted),
//     ClearCalcFields;
//   - the cursor: InternalOpen, InternalClose, IsCursorOpen, InternalInitFieldDefs, InternalFirst
//     (before the first record), InternalLast (after the last), GetRecord, InternalSetToRecord,
//     IsSequenced, GetRecordCount, GetRecNo, SetRecNo, GetCurrentRecord;
//   - bookmarks: GetBookmarkData, SetBookmarkData, GetBookmarkFlag, SetBookmarkFlag, both
//     InternalGotoBookmark, BookmarkValid, CompareBookmarks; BookmarkSize is set in InternalOpen;
//   - editing: InternalEdit, InternalInsert, InternalPost, InternalCancel, InternalDelete,
//     InternalAddRecord, InternalRefresh, GetCanModify;
//   - values: both GetFieldData, SetFieldData (the descendant checks state and read-only, calls
//     TField::Validate, stores, then DataEvent(deFieldChange, field));
//   - Locate, Lookup, SetFiltered, SetFilterText, InternalHandleException, OpenCursor, the Do*
//     event virtuals (DoBeforeInsert raising zq::EAbort refuses inserts), and TComponent's
//     Notification.
//
// A new record's buffer carries bfInserted and the bookmark of the record it stands before
// (Insert), bfEOF (Append) or bfBOF (Insert into an empty data set); InternalPost and
// InternalAddRecord place the record by it and leave the cursor on it. InternalEdit, InternalPost
// of an edit, InternalDelete, InternalCancel and InternalRefresh run with the cursor on the
// active record; InternalInsert and InternalPost of an insert where the insert left it.
//
// InternalOpen is expected to: set up the cursor, FieldDefs().SetUpdated(false) and
// FieldDefs().Update(), CreateFields() when DefaultFields(), BindFields(true), set its buffer
// sizes and BookmarkSize, and leave the cursor before the first record. InternalClose:
// BindFields(false), DestroyFields() when DefaultFields(), release the cursor. The engine
// allocates the record buffers after InternalOpen and frees them before InternalClose.
//
// The buffer window. The engine holds BufferCount() record buffers (at least 1; the largest
// count any attached view asks for) plus one spare, and RecordCount in the window of them hold
// records; the active record is the current one. CalcBuffer is the buffer under calculation
// (calc-fields state), TempBuffer a spare for the descendant (Lookup). Before every relative
// fetch (gmNext, gmPrior) the engine puts the descendant's cursor on the window's edge record
// (InternalSetToRecord, or InternalFirst/InternalLast for a bfBOF/bfEOF buffer), so a descendant
// may move its own cursor while reading fields.
//
// Reading for display. A view reads a record outside the window by its number (TDataSetView::
// ReadRecord): the descendant's GetRecordAt fills a buffer of the engine's read cache, and fields
// read that buffer until EndRead. Neither the window nor the current record moves and no scroll
// event runs, in any state (the record being edited stays in the window), so what the program
// edits is never decided by what a view shows. Every data event empties the read cache.
//
// States and what each operation needs (anything else raises EDatabaseError):
//   Open                 inactive -> browse (BeforeOpen, AfterOpen, AfterScroll unless empty)
//   Close                any -> inactive (BeforeClose, AfterClose); a pending edit or insert is
//                        dropped without events
//                        An Open (Close) asked for while the data set opens (closes) is done once:
//                        from the BeforeOpen (BeforeClose) handler it is done there, without that
//                        handler again, and the outer call finds it done; from anywhere later in
//                        the open (close) it returns at once
//   First/Last/Next/Prior/MoveBy/RecNo=/Locate/GotoBookmark
//                        active; a pending edit or insert is posted first (CheckBrowseMode);
//                        BeforeScroll, AfterScroll
//   Edit                 browse -> edit (BeforeEdit, AfterEdit); in edit or insert nothing; on an
//                        empty data set Insert
//   Insert/Append        browse -> insert (BeforeInsert, OnNewRecord, AfterInsert)
//   Post                 edit/insert -> browse (BeforePost, AfterPost); in browse it raises
//                        "Dataset not in edit or insert mode"
//   Cancel               edit/insert -> browse (BeforeCancel, AfterCancel); in browse nothing
//   Delete               browse/edit -> browse (BeforeDelete, BeforeScroll, AfterDelete,
//                        AfterScroll); in insert it cancels; empty: "Cannot perform this
//                        operation on an empty dataset"
//   Refresh              browse (BeforeRefresh, AfterRefresh)
// Edit, Insert, Append and Delete need CanModify ("Cannot modify a read-only dataset").
// Errors of InternalEdit, InternalPost and InternalDelete go to OnEditError, OnPostError and
// OnDeleteError (every zq::Exception but zq::EAbort): daFail raises it, daAbort turns it into
// zq::EAbort, daRetry runs the operation again.
// Calculated fields are computed (OnCalcFields, in calc-fields state) for every record the
// descendant fetches (it calls GetCalcFields) and, with AutoCalcFields, after every field change
// in edit or insert state.
//
// A handler may free the data set or the form that owns it (an AfterDelete that closes the window
// when the last record went): every operation that runs handlers, a field's write included, counts
// as a call of the data set (TComponentCallGuard), so such a free waits until the outermost one has
// returned (zqComponent.h); so does a free of a component the data set works on
// (SetCallDependency).
// A descendant's own operation that runs handlers does the same.
//
// A handler may also close the data set, or change its state. After every handler that the rest
// of an operation follows (the Before- handlers, OnNewRecord, OnCalcFields, OnValidate, OnChange,
// an After- handler that another one follows, an error handler asking for a retry, the views'
// notifications) the operation checks that the data set is still open on the cursor it worked on,
// and otherwise stops with "Cannot perform this operation on a closed dataset" (also when the
// handler opened it again). A Before- handler, OnNewRecord, OnValidate, OnChange and an error
// handler must also leave the state the operation runs in (Recheck): one that ended the edit or
// insert the operation works on stops it with "Dataset not in edit or insert mode" (Cancel, whose
// record a BeforeCancel posted, just ends), one that began an edit or insert during a browsing
// operation with the silent abort (zq::EAbort): the handler took the data set over. Nothing of
// the old cursor is touched after such a handler: a field whose handler closed the data set goes
// once that handler has returned. A descendant's own operations check the same way.
//
// Thread rule: a data set, its fields and its views belong to one thread.

#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "components/zqComponent.h"
#include "dataset/zqFields.h"

#pragma GCC visibility push(default)

class TDataSetView;

using TRecordBuffer = std::uint8_t*;
/// BookmarkSize bytes as the descendant's GetBookmarkData writes them; empty = no bookmark.
using TBookmark = QByteArray;

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
/// Where a buffer stands: on a record, before the first, after the last, or a new record.
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TDataAction { daFail, daAbort, daRetry };

enum TLocateOption : std::uint8_t { loCaseInsensitive = 0x01, loPartialKey = 0x02 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

/// What the engine tells its views (TDataSetView::DataEvent); info as noted.
enum TDataEvent {
    deFieldChange,     // info: the TField* that changed
    deRecordChange,    // the active record's values changed (edit entered, values reloaded)
    deDataSetChange,   // the window was rebuilt: any record may have changed
    deDataSetScroll,   // info: rows the window moved (negative: towards the end)
    deLayoutChange,    // the fields changed
    deUpdateRecord,    // views write pending input into the fields (before Post)
    deUpdateState,     // the state changed
    deCheckBrowseMode, // the data set is about to leave edit or insert state, or to delete
};

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, const zq::Exception& error, TDataAction& action)>;

/// The engine's message texts ("%1" is the field name).
namespace zq::DataSetMessages {
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* FieldReadOnly = "Field '%1' cannot be modified";
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* FieldNotFound = "Field '%1' not found";
inline constexpr const char* NotSequenced = "Operation not allowed on a unidirectional or unsequenced dataset";
inline constexpr const char* NoKeyFields = "Locate and Lookup need at least one key field";
} // namespace zq::DataSetMessages

class TDataSet : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool AutoCalcFields READ AutoCalcFields WRITE SetAutoCalcFields)
    Q_PROPERTY(bool ObjectView READ ObjectView WRITE SetObjectView)
    Q_PROPERTY(bool Filtered READ Filtered WRITE SetFiltered)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilterText)

public:
    explicit TDataSet(TComponent* owner);
    /// Closes the data set while the descendant is still whole (Free() runs it). A data set
    /// destroyed by plain delete while open cannot free its record buffers.
    void BeforeDestruction() override;

    // ---- Opening and state --------------------------------------------------------------------
    [[nodiscard]] bool Active() const { return m_state != dsInactive; }
    /// While the component is read from a form the value is kept and applied in LoadedOpen.
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    [[nodiscard]] TDataSetState State() const { return m_state; }
    [[nodiscard]] bool Modified() const { return m_modified; }
    [[nodiscard]] bool CanModify() { return GetCanModify(); }
    /// Raises "Cannot perform this operation on a closed dataset" when not active.
    void CheckActive() const;
    /// Raises "Cannot perform this operation on an open dataset" when active.
    void CheckInactive() const;
    /// Views write their input; a pending edit or insert is posted (when modified) or cancelled.
    void CheckBrowseMode();

    // ---- Navigation ------------------------------------------------------------------------------
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    /// Moves by distance records; answers how far it moved.
    int MoveBy(int distance);
    [[nodiscard]] bool Bof() const { return m_bof; }
    [[nodiscard]] bool Eof() const { return m_eof; }
    [[nodiscard]] bool IsEmpty() const { return Active() && m_recordCount == 0; }
    /// 1-based number of the current record, -1 when the data set cannot tell.
    [[nodiscard]] int RecNo() { return GetRecNo(); }
    /// Moves to the record numbered value (1-based); the base does nothing. A descendant: a
    /// TComponentCallGuard; CheckBrowseMode; nothing when equal; DoBeforeScroll; cursor to the
    /// record; Resync(); DoAfterScroll.
    virtual void SetRecNo(int value);
    [[nodiscard]] int RecordCount() { return GetRecordCount(); }

    // ---- Editing --------------------------------------------------------------------------------
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    /// Inserts or appends a record with the values given for the first fields (an invalid QVariant
    /// leaves a field as OnNewRecord left it) through InternalAddRecord, without an insert state
    /// the views see.
    void InsertRecord(const QVariantList& values) { AddRecord(values, false); }
    void AppendRecord(const QVariantList& values) { AddRecord(values, true); }
    /// Views write pending input into the fields (deUpdateRecord).
    void UpdateRecord();

    // ---- Bookmarks ----------------------------------------------------------------------------
    /// The bookmark of the current record; empty when there is none (empty data set, new record).
    [[nodiscard]] TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    [[nodiscard]] virtual bool BookmarkValid(const TBookmark& bookmark);
    /// -1, 0 or 1; the base answers 0.
    [[nodiscard]] virtual int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);

    // ---- Searching ------------------------------------------------------------------------------
    /// Makes the first record whose keyFields (";"-separated) match keyValues current (a list
    /// for several fields, one value for one); false and no move when none does. The base walks
    /// the records from the first: text compares as the options say, other types by value (a text
    /// key of a bytes field as hexadecimal, as the field reads text), an invalid QVariant matches
    /// Null fields only.
    virtual bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options);
    /// The values of resultFields (a list for several) of the first record matching exactly; an
    /// invalid QVariant when none does. The current record does not change.
    virtual QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);

    // ---- Fields ------------------------------------------------------------------------------
    [[nodiscard]] TFieldDefs& FieldDefs() { return *m_fieldDefs; }
    /// The top-level fields; with ObjectView false the children of object fields too.
    [[nodiscard]] const TFields& Fields() const { return m_fields; }
    /// Every field, children of object fields included, in definition order.
    [[nodiscard]] const TFields& FieldList() const { return m_fieldList; }
    [[nodiscard]] TField* FindField(const QString& name) const;
    /// Raises "Field '%s' not found".
    [[nodiscard]] TField* FieldByName(const QString& name) const;
    /// The fields named in a ";"-separated list (names trimmed, empty names skipped).
    [[nodiscard]] std::vector<TField*> GetFieldList(const QString& fieldNames) const;
    /// The value of a field, or of several fields (";"-separated) as a QVariantList.
    [[nodiscard]] QVariant FieldValues(const QString& fieldNames) const;
    [[nodiscard]] bool DefaultFields() const { return m_defaultFields; }
    /// With ObjectView, children of object fields live only in their parent's Fields.
    [[nodiscard]] bool ObjectView() const { return m_objectView; }
    void SetObjectView(bool value);
    [[nodiscard]] bool AutoCalcFields() const { return m_autoCalcFields; }
    void SetAutoCalcFields(bool value) { m_autoCalcFields = value; }
    /// Bytes of the calculated-fields part of a record buffer (sum of 1 + DataSize per field).
    [[nodiscard]] int CalcFieldsSize() const { return m_calcFieldsSize; }

    // ---- Filters ------------------------------------------------------------------------------
    [[nodiscard]] bool Filtered() const { return m_filtered; }
    [[nodiscard]] const QString& Filter() const { return m_filterText; }
    /// The base stores the value and, when active, reads the records again from the first; the
    /// descendant applies it.
    virtual void SetFiltered(bool value);
    virtual void SetFilterText(const QString& value);

    // ---- The window ----------------------------------------------------------------------------
    [[nodiscard]] int BufferCount() const { return m_bufferCount; }
    /// Records held in the window (at most BufferCount).
    [[nodiscard]] int WindowRecordCount() const { return m_recordCount; }
    [[nodiscard]] int ActiveRecord() const { return m_activeRecord; }
    /// Forgets where the descendant's cursor stands; the next fetch positions it again.
    void CursorPosChanged() { m_currentRecord = -1; }

    // ---- Events --------------------------------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

    /// Raises EDatabaseError with the message, prefixed "<Name>: " when the data set has a name.
    [[noreturn]] void DatabaseError(const QString& message) const;

protected:
    ~TDataSet() override;

    /// Opens the data set when the form stored it active (in LoadedOpen, once every component
    /// of the form is loaded).
    void LoadedOpen() override;
    /// The Active value read from a form, until LoadedOpen applies it.
    [[nodiscard]] bool StreamedActive() const { return m_streamedActive; }

    // ---- Slots a descendant fills, in slot order ----------------------------------------------
    /// Zeroes the calculated-fields part of buffer; the base does nothing.
    virtual void ClearCalcFields(TRecordBuffer buffer);
    virtual bool GetCanModify();
    virtual int GetRecordCount();
    virtual int GetRecNo();
    /// InternalInitRecord, ClearCalcFields, bookmark flag bfInserted.
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void InternalCancel();
    virtual void InternalEdit();
    virtual void InternalInsert();
    virtual void InternalRefresh();
    // SetRecNo (public, above) comes here in slot order.
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual int GetRecordSize();
    virtual void GetBookmarkData(TRecordBuffer buffer, void* data);
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer);
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalFirst() = 0;
    /// The base hands the bookmark's bytes to the pointer form.
    virtual void InternalGotoBookmark(const TBookmark& bookmark);
    virtual void InternalGotoBookmark(const void* bookmark) = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InternalLast() = 0;
    virtual void InternalPost();
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual void SetFieldData(TField* field, const void* buffer);
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value);
    virtual void SetBookmarkData(TRecordBuffer buffer, const void* data);
    /// Fills buffer with the record at mode from the cursor: grOK, or grBOF/grEOF when there is
    /// none; an error answers grError, or raises when doCheck.
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalClose() = 0;
    /// An error a view raised while it was told of a change (DataEvent): the base raises it again,
    /// into the operation that made the change; a descendant may hand it to the application.
    virtual void InternalHandleException(const std::exception_ptr& error);
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalOpen() = 0;
    virtual bool IsCursorOpen() = 0;
    /// Opens the cursor (DoInternalOpen) or, for a field-information query, only runs
    /// InternalInitFieldDefs.
    virtual void OpenCursor(bool infoQuery);
    virtual bool GetCurrentRecord(TRecordBuffer buffer);
    /// Reads the native value of a field into buffer (null: only ask whether there is one);
    /// false for Null. The base passes data fields on by number and answers false otherwise.
    virtual bool GetFieldData(TField* field, void* buffer);
    virtual bool GetFieldData(int fieldNo, void* buffer);
    virtual bool IsSequenced();
    /// Fills buffer with record recNo (1-based) for reading only, calculated fields included; runs
    /// no event and changes no state. The cursor stays where it was for whatever the data set does
    /// next (a descendant that moves it to read puts it back before it relies on it again). False
    /// when there is no such record; the base answers false (the data set cannot read by number).
    virtual bool GetRecordAt(int recNo, TRecordBuffer buffer);

    // The events run through these; an override may refuse an operation (raise zq::EAbort).
    virtual void DoAfterCancel() { RunEvent(AfterCancel); }
    virtual void DoAfterClose() { RunEvent(AfterClose); }
    virtual void DoAfterDelete() { RunEvent(AfterDelete); }
    virtual void DoAfterEdit() { RunEvent(AfterEdit); }
    virtual void DoAfterInsert() { RunEvent(AfterInsert); }
    virtual void DoAfterOpen() { RunEvent(AfterOpen); }
    virtual void DoAfterPost() { RunEvent(AfterPost); }
    virtual void DoAfterRefresh() { RunEvent(AfterRefresh); }
    virtual void DoAfterScroll() { RunEvent(AfterScroll); }
    virtual void DoBeforeCancel() { RunEvent(BeforeCancel); }
    virtual void DoBeforeClose() { RunEvent(BeforeClose); }
    virtual void DoBeforeDelete() { RunEvent(BeforeDelete); }
    virtual void DoBeforeEdit() { RunEvent(BeforeEdit); }
    virtual void DoBeforeInsert() { RunEvent(BeforeInsert); }
    virtual void DoBeforeOpen() { RunEvent(BeforeOpen); }
    virtual void DoBeforePost() { RunEvent(BeforePost); }
    virtual void DoBeforeRefresh() { RunEvent(BeforeRefresh); }
    virtual void DoBeforeScroll() { RunEvent(BeforeScroll); }
    virtual void DoOnCalcFields() { RunEvent(OnCalcFields); }
    virtual void DoOnNewRecord() { RunEvent(OnNewRecord); }

    // ---- The engine's helpers for descendants ---------------------------------------------------
    [[nodiscard]] TRecordBuffer ActiveBuffer() const;
    [[nodiscard]] TRecordBuffer CalcBuffer() const { return m_calcBuffer; }
    [[nodiscard]] TRecordBuffer TempBuffer() const { return m_tempBuffer; }
    [[nodiscard]] int BookmarkSize() const { return m_bookmarkSize; }
    void SetBookmarkSize(int value) { m_bookmarkSize = value; }
    /// Builds a field for every definition (children of object definitions under their parent).
    void CreateFields();
    /// Binds the fields to the definitions by name (numbers, sizes, read-only attributes) and
    /// lays out the calculated-fields part; false unbinds.
    void BindFields(bool binding);
    /// Frees every field.
    void DestroyFields();
    /// Computes the calculated fields of buffer in calc-fields state, when there are any.
    void GetCalcFields(TRecordBuffer buffer);
    void CalculateFields(TRecordBuffer buffer);
    /// Enters a state for an internal step (no events); RestoreState returns to the old one,
    /// unless a handler of the step closed the data set: it stays as the close (and any open
    /// after it) left it. Pair them, on errors too.
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void SetState(TDataSetState value);
    /// Tells the views and, for deFieldChange, the field, and recomputes calculated fields.
    void DataEvent(TDataEvent event, std::intptr_t info);
    /// Rebuilds the window around the cursor's record: exact raises when that record is gone;
    /// center puts it in the middle, otherwise it keeps its row in the window.
    void Resync(bool exact = false, bool center = false);
    /// Puts the descendant's cursor on the record of window row index.
    void SetCurrentRecord(int index);
    /// Puts the cursor on the active record.
    void UpdateCursorPos();
    void RunEvent(const TDataSetNotifyEvent& event) { if (event) event(this); }

    // ---- Handlers that close the data set or change its state (top of this header) -----------
    /// What an operation relies on while a handler runs: the state it runs in and the cursor it
    /// works on (a close ends the cursor; its record buffers and default fields go with it).
    struct TOperationMark
    {
        TDataSetState state;
        std::uint32_t cursor;
    };
    [[nodiscard]] TOperationMark Mark() const { return {m_state, m_cursor}; }
    [[nodiscard]] bool Unchanged(const TOperationMark& mark) const
    {
        return m_state == mark.state && m_cursor == mark.cursor;
    }
    /// After a handler: raises as the top of this header says when the data set is no longer open
    /// on the mark's cursor in the mark's state.
    void Recheck(const TOperationMark& mark) const
    {
        if (!Unchanged(mark)) [[unlikely]]
            HandlerChangedState(mark);
    }
    /// CheckBrowseMode, then the mark of the state it leaves; raises when a handler of the post
    /// closed the data set.
    TOperationMark BrowseMark()
    {
        // In browse state only the views are told, and a view that closes the data set raises.
        const bool posts = m_state != dsBrowse;
        CheckBrowseMode();
        if (posts)
            CheckActive();
        return Mark();
    }
    /// The engine's Locate: walks the records from the first with Next, testing each with
    /// LocateMatches; restores the position when nothing matches.
    bool LocateRecord(const QString& keyFields, const QVariant& keyValues, TLocateOptions options);
    /// Whether field value (an invalid QVariant for Null) matches key under the options.
    [[nodiscard]] static bool LocateMatches(const QVariant& value, const QVariant& key, TLocateOptions options);

private:
    friend class TDataSetView;
    friend class TField;
    friend class TFieldDefs;

    void DoInternalOpen();
    void CloseCursor();
    void SetBufferCount(int value);
    void UpdateBufferCount();
    void ClearBuffers();
    void ActivateBuffers();
    void MoveBuffer(int from, int to);
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void BeginInsertAppend();
    void PrepareNewRecord(bool append);
    void EndInsertAppend();
    void AddRecord(const QVariantList& values, bool append);
    void CheckCanModify();
    /// Runs operation, handing its errors to onError; a retry first checks the data set against
    /// mark.
    void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError, const TOperationMark& mark);
    [[noreturn]] void HandlerChangedState(const TOperationMark& mark) const;
    /// Raises "Cannot perform this operation on a closed dataset" when the data set was closed
    /// since cursor (m_cursor then) was taken.
    void CheckCursor(std::uint32_t cursor) const
    {
        if (m_cursor != cursor) [[unlikely]]
            DatabaseError(QString::fromLatin1(zq::DataSetMessages::DataSetClosed));
    }
    void AttachView(TDataSetView* view);
    void DetachView(TDataSetView* view);
    void AddField(TField* field, TObjectField* parent);
    void RemoveField(TField* field);
    void RebuildFieldLists();
    TRecordBuffer ReadCachedRecord(int recNo);
    void ClearReadCache();
    void FreeReadCache();

    TDataSetState m_state = dsInactive;
    bool m_streamedActive = false;
    bool m_modified = false;
    bool m_bof = true;
    bool m_eof = true;
    bool m_defaultFields = false;
    bool m_objectView = true;
    bool m_autoCalcFields = true;
    bool m_filtered = false;
    bool m_internalCalc = false;
    bool m_closing = false;
    // How far an open or close has come: its Before- handler, then the cursor.
    enum class TActivePhase : std::uint8_t { Idle, Handler, Cursor };
    TActivePhase m_openPhase = TActivePhase::Idle;
    TActivePhase m_closePhase = TActivePhase::Idle;
    // Temporary states entered and not yet restored, and how many of them (the outermost) were
    // entered before the last close.
    int m_tempStates = 0;
    int m_closedTempStates = 0;
    QString m_filterText;
    int m_bookmarkSize = 0;
    int m_calcFieldsSize = 0;
    std::uint32_t m_cursor = 0; // counts the closes: a mark's cursor is gone when it differs

    std::vector<TRecordBuffer> m_buffers; // m_bufferCount window buffers and one spare
    int m_bufferCount = 0;
    int m_recordCount = 0;
    int m_activeRecord = 0;
    int m_currentRecord = -1;
    TRecordBuffer m_calcBuffer = nullptr;
    TRecordBuffer m_tempBuffer = nullptr;
    // Records read for views outside the window (recNo 0: free), and the one fields read now.
    struct TReadRecord
    {
        int recNo;
        TRecordBuffer buffer;
    };
    std::vector<TReadRecord> m_readCache;
    std::size_t m_readNext = 0;
    std::size_t m_readLast = 0;
    TRecordBuffer m_readBuffer = nullptr;

    std::unique_ptr<TFieldDefs> m_fieldDefs;
    std::vector<std::unique_ptr<TField>> m_ownedFields;
    TFields m_fields;
    TFields m_fieldList;
    std::vector<TDataSetView*> m_views;
};

/// The link through which a view follows a data set: it asks for a number of record buffers
/// (the rows it shows), reads any of them by making it active for a moment, and is told of the
/// data set's changes. Detaches itself when destroyed or when the data set goes.
class TDataSetView
{
public:
    TDataSetView() = default;
    virtual ~TDataSetView();
    TDataSetView(const TDataSetView&) = delete;
    TDataSetView& operator=(const TDataSetView&) = delete;

    [[nodiscard]] TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);
    /// The rows this view shows; the data set keeps at least as many buffers.
    [[nodiscard]] int BufferCount() const { return m_bufferCount; }
    void SetBufferCount(int value);
    /// Makes window row index the active record until RestoreActiveRecord (for reading it), and
    /// answers the row that was active. Only in browse, edit or insert state.
    int SetActiveRecord(int index);
    /// Returns to the active row saved by SetActiveRecord; the data set's cursor is marked changed.
    void RestoreActiveRecord(int saved);
    /// Where window row index stands (a record, or a new record).
    [[nodiscard]] TBookmarkFlag BookmarkFlag(int index) const;
    /// Makes record recNo (1-based) the record that fields read until EndRead, without moving
    /// the window or the current record and without events (see "Reading for display"); false
    /// when the data set cannot read it. Only in browse, edit or insert state.
    bool ReadRecord(int recNo);
    void EndRead();

protected:
    /// Every event of the data set (see TDataEvent), after the data set changed.
    virtual void DataEvent(TDataEvent event, std::intptr_t info) = 0;
    /// The data set was opened, closed, or attached or detached.
    virtual void ActiveChanged() = 0;

private:
    friend class TDataSet;
    TDataSet* m_dataSet = nullptr;
    int m_bufferCount = 1;
};

#pragma GCC visibility pop
