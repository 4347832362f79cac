/*
 * Implements a record data set that keeps a window of record buffers over a cursor reached through
 * virtual Internal* and Get* methods. m_buffers holds m_bufferCount window rows plus one spare.
 * GetNextRecord and GetPriorRecord fetch into the spare and rotate it into the window, and
 * navigation, editing and Resync are built from them. Navigation and editing take a mark before
 * their Before handlers and recheck it afterwards. m_cursor, which CloseCursor increments, lets
 * each step notice that a handler closed the data set. State changes and data events go to the
 * attached TDataSetView objects, which set the window size and read records outside it through a
 * cache.
 */
#include "dataset/zqDataSet.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace msg = zq::DataSetMessages;

namespace {

// Only edit and insert count as editing; dsSetKey is tested separately wherever it also accepts
// field changes.
bool IsEditing(TDataSetState state)
{
    return state == dsEdit || state == dsInsert;
}

// Records a view reads outside the window are kept for its next paint: at least this many, or
// the rows of the largest view.
constexpr std::size_t MinReadCacheRecords = 64;

} // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), m_fieldDefs(std::make_unique<TFieldDefs>(this)) {}

// Views that outlive the data set get their back pointer nulled, so their own destructor does not
// call DetachView on a freed data set.
TDataSet::~TDataSet()
{
    for (TDataSetView* view : m_views)
        view->m_dataSet = nullptr;
    m_views.clear();
}

void TDataSet::BeforeDestruction()
{
    try {
        SetActive(false);
    } catch (...) {
        // Destruction goes on; a failing close has nothing left to report to.
    }
    // The list is copied because SetDataSet(nullptr) calls DetachView, which erases from m_views
    // during the loop. Each view also gets ActiveChanged.
    const std::vector<TDataSetView*> views = m_views;
    for (TDataSetView* view : views)
        view->SetDataSet(nullptr);
    TComponent::BeforeDestruction();
}

// Always throws. The message is prefixed with the component name when there is one, e.g. "Orders:
// " followed by the message.
void TDataSet::DatabaseError(const QString& message) const
{
    throw zq::EDatabaseError(Name().isEmpty() ? message : Name() + QStringLiteral(": ") + message);
}

// ---- Opening and closing ------------------------------------------------------------------------

void TDataSet::SetActive(bool value)
{
    const TComponentCallGuard call(this); // a handler may free this data set or its form
    // While the form is being read or loaded, the requested value is only stored; LoadedOpen
    // applies it after loading.
    if (ComponentState().testFlag(csReading) || ComponentState().testFlag(csLoading)) {
        m_streamedActive = value;
        return;
    }
    // Asking for the current state does nothing, so Open on an open data set runs no handlers.
    if (value == Active())
        return;
    // An Open or Close asked for while the data set is already opening or closing is done once:
    // asked for by the Before- handler, it is done then without the handler again (and the outer
    // call finds it done); asked for while the cursor opens or closes, it returns.
    if (value) {
        if (m_openPhase == TActivePhase::Cursor)
            return;
        if (m_openPhase == TActivePhase::Idle) {
            // m_openPhase is Handler while DoBeforeOpen runs, so an Open from that handler skips
            // this block and opens the cursor directly. QScopedValueRollback puts the old phase
            // back even on an exception.
            const QScopedValueRollback handler(m_openPhase, TActivePhase::Handler);
            DoBeforeOpen();
            if (Active())
                return; // the handler opened it
        }
        {
            const QScopedValueRollback opening(m_openPhase, TActivePhase::Cursor);
            try {
                // If the cursor fails to open, whatever was opened is closed again and the open's
                // exception is rethrown. The state stays inactive because SetState runs only after
                // success.
                OpenCursor(false);
            } catch (...) {
                try {
                    CloseCursor();
                } catch (...) {
                    // The open's own error is the one to report.
                }
                throw;
            }
        }
        SetState(dsBrowse);
        // The cursor number is taken after the state change, so CheckCursor can end the call when
        // AfterOpen closed the data set, skipping AfterScroll.
        const std::uint32_t cursor = m_cursor;
        DoAfterOpen();
        CheckCursor(cursor);
        // AfterScroll runs only when the open fetched at least one record.
        if (m_recordCount > 0)
            DoAfterScroll();
    } else {
        if (m_closePhase == TActivePhase::Cursor)
            return;
        // While the component is being destroyed, BeforeClose and later AfterClose are skipped and
        // only the cursor is closed.
        if (m_closePhase == TActivePhase::Idle && !ComponentState().testFlag(csDestroying)) {
            const QScopedValueRollback handler(m_closePhase, TActivePhase::Handler);
            DoBeforeClose();
            if (!Active())
                return; // the handler closed it
        }
        {
            const QScopedValueRollback closing(m_closePhase, TActivePhase::Cursor);
            // A pending edit or insert is dropped: closing never posts.
            if (m_state != dsBrowse)
                m_state = dsBrowse;
            CloseCursor();
            SetState(dsInactive);
        }
        if (!ComponentState().testFlag(csDestroying))
            DoAfterClose();
    }
}

void TDataSet::LoadedOpen()
{
    TComponent::LoadedOpen();
    // The stored flag is cleared before opening, so a failing or re-entrant open does not apply it
    // a second time.
    if (m_streamedActive) {
        m_streamedActive = false;
        SetActive(true);
    }
}

void TDataSet::OpenCursor(bool infoQuery)
{
    // An info query only loads the field definitions; otherwise the full open runs and fetches
    // records.
    if (infoQuery)
        InternalInitFieldDefs();
    else
        DoInternalOpen();
}

void TDataSet::DoInternalOpen()
{
    // Fields are default fields only when none were owned before the open; CloseCursor destroys
    // the fields present then only in that case.
    m_defaultFields = m_ownedFields.empty();
    InternalOpen();
    m_tempBuffer = AllocRecordBuffer();
    // The window always owns one buffer more than m_bufferCount. The spare sits at index
    // m_recordCount and receives each fetch before being rotated in.
    m_buffers.push_back(AllocRecordBuffer()); // the spare
    // With m_bufferCount back at 0, UpdateBufferCount grows the window from nothing, allocating
    // buffers up to the largest view request (at least 1).
    m_bufferCount = 0;
    ClearBuffers();
    UpdateBufferCount();
    if (IsCursorOpen())
        GetNextRecords();
    // After the open the cursor is at the start; EOF is set only when nothing was fetched.
    m_bof = true;
    m_eof = m_recordCount == 0;
}

void TDataSet::CloseCursor()
{
    // Incrementing m_cursor makes every cursor number captured earlier stale, which is how callers
    // notice a close made by their handlers.
    ++m_cursor;
    m_closedTempStates = m_tempStates; // the temporary states entered so far end with the cursor
    FreeReadCache();
    for (TRecordBuffer& buffer : m_buffers)
        FreeRecordBuffer(buffer);
    m_buffers.clear();
    if (m_tempBuffer)
        FreeRecordBuffer(m_tempBuffer);
    m_tempBuffer = nullptr;
    m_calcBuffer = nullptr;
    m_bufferCount = 0;
    ClearBuffers();
    // Views learn of the close from the state change; fields going now raise no layout event.
    m_closing = true;
    // Reset clears m_closing in its destructor even when InternalClose throws. While the flag is
    // set, DestroyFields raises no deLayoutChange.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_closing};
    InternalClose();
    // Only fields created for this open are destroyed; fields that existed before the open stay
    // with the data set.
    if (m_defaultFields && !m_ownedFields.empty())
        DestroyFields();
    m_defaultFields = false;
}

void TDataSet::CheckActive() const
{
    if (!Active())
        DatabaseError(QString::fromLatin1(msg::DataSetClosed));
}

void TDataSet::CheckInactive() const
{
    if (Active())
        DatabaseError(QString::fromLatin1(msg::DataSetOpen));
}

void TDataSet::CheckCanModify()
{
    if (!CanModify())
        DatabaseError(QString::fromLatin1(msg::DataSetReadOnly));
}

void TDataSet::HandlerChangedState(const TOperationMark& mark) const
{
    // Always throws. A changed cursor or a closed data set raises through the first two checks. An
    // operation marked in edit or insert raises NotEditing, and anything else ends silently with
    // EAbort.
    CheckCursor(mark.cursor);
    CheckActive();
    if (IsEditing(mark.state))
        DatabaseError(QString::fromLatin1(msg::NotEditing));
    throw zq::EAbort();
}

// ---- State ------------------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState value)
{
    // Every real change resets m_modified. Views get ActiveChanged only when the change crosses
    // between active and inactive, while deUpdateState goes out on every change.
    if (m_state == value)
        return;
    const bool wasActive = Active();
    m_state = value;
    m_modified = false;
    if (wasActive != Active()) {
        // Copied because an ActiveChanged handler may detach views while the loop runs.
        const std::vector<TDataSetView*> views = m_views;
        for (TDataSetView* view : views)
            view->ActiveChanged();
    }
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value)
{
    // Temporary states bypass SetState: no events fire and m_modified is kept. Each call must be
    // paired with RestoreState, and m_tempStates counts the unpaired ones.
    const TDataSetState old = m_state;
    m_state = value;
    ++m_tempStates;
    return old;
}

void TDataSet::RestoreState(TDataSetState value)
{
    // Example: dsCalcFields is entered (count 1) and its handler closes the data set, so
    // CloseCursor sets m_closedTempStates to 1. RestoreState then drops the count to 0, which is
    // below 1, so it keeps dsInactive instead of restoring dsBrowse and lowers the mark to 0.
    if (m_tempStates > 0 && --m_tempStates < m_closedTempStates) {
        // Entered before a close: the data set stays as the close (and any open after it) left it.
        m_closedTempStates = m_tempStates;
        return;
    }
    m_state = value;
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info)
{
    const TComponentCallGuard call(this);
    // Every data event makes cached read records stale, since the records they copied may have
    // changed.
    ClearReadCache();
    // A handler or a view that closes the data set ends the event: what follows it (the field,
    // the record buffers, the other views' rows) belonged to the closed cursor.
    const std::uint32_t cursor = m_cursor;
    if (event == deFieldChange) {
        // For deFieldChange, info carries the changed TField, which may be null.
        auto* field = reinterpret_cast<TField*>(info);
        if (IsEditing(m_state) || m_state == dsSetKey)
            m_modified = true;
        if (field) {
            field->Change();
            CheckCursor(cursor);
            // Calculated fields are recomputed only for a data field changed while editing, with
            // AutoCalcFields on and calculated fields present.
            if (field->FieldKind() == fkData && m_autoCalcFields && IsEditing(m_state) && m_calcFieldsSize > 0)
                CalculateFields(ActiveBuffer());
        }
    }
    const std::vector<TDataSetView*> views = m_views;
    for (TDataSetView* view : views) {
        try {
            view->DataEvent(event, info);
        } catch (...) {
            // InternalHandleException here rethrows the error, which ends the loop and skips the
            // remaining views.
            InternalHandleException(std::current_exception());
        }
        CheckCursor(cursor);
    }
}

void TDataSet::InternalHandleException(const std::exception_ptr& error)
{
    std::rethrow_exception(error);
}

// ---- The buffer window --------------------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const
{
    // While a view reads a record outside the window, m_readBuffer stands in for the active
    // buffer, so field reads see that record.
    if (m_readBuffer)
        return m_readBuffer;
    return m_buffers.empty() ? nullptr : m_buffers[std::size_t(m_activeRecord)];
}

void TDataSet::MoveBuffer(int from, int to)
{
    // Moves the buffer pointer at from to index to, shifting the ones between by one place. For
    // example, [A,B,C,D] from 0 to 3 gives [B,C,D,A], and from 3 to 0 gives [D,A,B,C].
    const auto first = m_buffers.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else if (from > to)
        std::rotate(first + to, first + from, first + from + 1);
}

void TDataSet::ClearBuffers()
{
    // Empties the window without freeing buffers; m_currentRecord -1 means no row is known to
    // match the cursor.
    m_recordCount = 0;
    m_activeRecord = 0;
    m_currentRecord = -1;
    m_bof = true;
    m_eof = true;
}

void TDataSet::ActivateBuffers()
{
    // Makes the record just fetched into buffer 0 the window's only row, active and current.
    m_recordCount = 1;
    m_activeRecord = 0;
    m_currentRecord = 0;
    m_bof = false;
    m_eof = false;
}

void TDataSet::SetCurrentRecord(int index)
{
    const TRecordBuffer buffer = m_buffers[std::size_t(index)];
    // A fetched or inserted record is reached through its bookmark; a BOF or EOF placeholder moves
    // the cursor to the first or last record.
    switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
        InternalSetToRecord(buffer);
        break;
    case bfBOF:
        InternalFirst();
        break;
    case bfEOF:
        InternalLast();
        break;
    }
    m_currentRecord = index;
}

void TDataSet::UpdateCursorPos()
{
    // Puts the cursor on the active row; with an empty window it does nothing.
    if (m_recordCount > 0)
        SetCurrentRecord(m_activeRecord);
}

bool TDataSet::GetNextRecord()
{
    // Example with 3 buffers holding [A,B,C] plus spare S: D is fetched into S, MoveBuffer(0,3)
    // gives [B,C,D,A] with A's buffer as the new spare, and the active index drops by one so it
    // stays on the same record.
    TGetMode mode = gmNext;
    if (m_recordCount > 0) {
        SetCurrentRecord(m_recordCount - 1);
        // A new record at the window's end stands before the record its bookmark names.
        if (m_state == dsInsert && GetBookmarkFlag(m_buffers[std::size_t(m_recordCount - 1)]) == bfInserted)
            mode = gmCurrent;
    }
    if (GetRecord(m_buffers[std::size_t(m_recordCount)], mode, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (m_recordCount == 0) {
        ActivateBuffers();
    } else if (m_recordCount < m_bufferCount) {
        ++m_recordCount;
    } else {
        MoveBuffer(0, m_recordCount);
        if (m_activeRecord > 0)
            --m_activeRecord;
    }
    m_currentRecord = m_recordCount - 1;
    return true;
}

bool TDataSet::GetPriorRecord()
{
    // Example with 3 buffers holding [A,B,C] and A active: Z is fetched into the spare, the
    // rotation gives [Z,A,B] with C's buffer now the spare, and the active index becomes 1, still
    // A. The cap at the last row applies when the active record itself fell out.
    if (m_recordCount > 0)
        SetCurrentRecord(0);
    if (GetRecord(m_buffers[std::size_t(m_recordCount)], gmPrior, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (m_recordCount == 0) {
        ActivateBuffers();
    } else {
        MoveBuffer(m_recordCount, 0);
        if (m_recordCount < m_bufferCount)
            ++m_recordCount;
        m_activeRecord = std::min(m_activeRecord + 1, m_recordCount - 1);
    }
    m_currentRecord = 0;
    return true;
}

int TDataSet::GetNextRecords()
{
    int count = 0;
    // Fills the window as far as it has room, stopping at the first failed fetch; returns how many
    // records were added.
    while (m_recordCount < m_bufferCount && GetNextRecord())
        ++count;
    return count;
}

int TDataSet::GetPriorRecords()
{
    int count = 0;
    while (m_recordCount < m_bufferCount && GetPriorRecord())
        ++count;
    return count;
}

void TDataSet::SetBufferCount(int value)
{
    if (value == m_bufferCount)
        return;
    if (value > m_bufferCount) {
        // One buffer beyond the window is kept for the spare.
        while (int(m_buffers.size()) < value + 1)
            m_buffers.push_back(AllocRecordBuffer());
        m_bufferCount = value;
        // A browsing window that already has rows is refilled after and then before them; views
        // are told only when records were added.
        if (m_recordCount > 0 && m_state == dsBrowse && IsCursorOpen()) {
            const int added = GetNextRecords() + GetPriorRecords();
            if (added > 0)
                DataEvent(deDataSetChange, 0);
        }
        return;
    }
    // Shrinking keeps the active record: records before it leave first.
    const int drop = m_activeRecord - (value - 1);
    if (drop > 0) {
        std::rotate(m_buffers.begin(), m_buffers.begin() + drop, m_buffers.begin() + m_recordCount);
        m_recordCount -= drop;
        m_activeRecord -= drop;
        m_currentRecord = -1;
    }
    // Rows past the new size are then cut from the end; the cursor position is unknown after
    // either cut.
    if (m_recordCount > value) {
        m_recordCount = value;
        m_currentRecord = -1;
    }
    // Surplus buffers are freed from the back, leaving value window buffers plus the spare.
    while (int(m_buffers.size()) > value + 1) {
        FreeRecordBuffer(m_buffers.back());
        m_buffers.pop_back();
    }
    m_bufferCount = value;
}

void TDataSet::UpdateBufferCount()
{
    // No buffers exist before the cursor opens, so nothing is sized then; DoInternalOpen sizes the
    // window later.
    if (m_buffers.empty())
        return;
    int count = 1;
    for (const TDataSetView* view : m_views)
        count = std::max(count, view->m_bufferCount);
    SetBufferCount(count);
}

void TDataSet::Resync(bool exact, bool center)
{
    // Resync rebuilds the window around the cursor's record, which is fetched into the spare. Each
    // fetch is followed by Recheck because OnCalcFields runs with it.
    const TRecordBuffer spare = m_buffers[std::size_t(m_recordCount)];
    // OnCalcFields runs with each fetch: a fetch whose error is not raised is checked here.
    const TOperationMark mark = Mark();
    auto fetch = [&](TGetMode mode, bool doCheck) {
        const TGetResult result = GetRecord(spare, mode, doCheck);
        Recheck(mark);
        return result;
    };
    // exact demands the current record. Otherwise the current, next and then prior record are
    // tried, and with none the window is emptied.
    if (exact) {
        if (fetch(gmCurrent, true) != grOK)
            DatabaseError(QStringLiteral("Record not found"));
    } else if (fetch(gmCurrent, false) != grOK && fetch(gmNext, false) != grOK && fetch(gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // center puts the record in the middle row: with 5 buffers, (5-1)/2 = 2 rows are fetched
    // before it. Otherwise it keeps as many rows before it as the active row had.
    int before = center ? (m_bufferCount - 1) / 2 : m_activeRecord;
    // The fetched record moves to the front as the only row. Rows before it are fetched first,
    // then rows after it, then more rows before it if the end came early.
    MoveBuffer(m_recordCount, 0);
    ActivateBuffers();
    try {
        while (before > 0 && GetPriorRecord())
            --before;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        // Views are told even when a fetch fails, since the window was already rebuilt in part.
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

// ---- Navigation ----------------------------------------------------------------------------------

void TDataSet::First()
{
    const TComponentCallGuard call(this);
    // The mark is taken before BeforeScroll, and Recheck after it ends the move when the handler
    // changed what the mark recorded.
    const TOperationMark mark = BrowseMark();
    DoBeforeScroll();
    Recheck(mark);
    // The window is emptied before the cursor moves, then filled forward from the first record.
    ClearBuffers();
    // finish sets the flags and notifies the views on failure too, since the window was already
    // cleared; AfterScroll runs only on success.
    auto finish = [this] {
        m_bof = true;
        m_eof = m_recordCount == 0;
        DataEvent(deDataSetChange, 0);
    };
    try {
        InternalFirst();
        GetNextRecords();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    DoAfterScroll();
}

void TDataSet::Last()
{
    const TComponentCallGuard call(this);
    const TOperationMark mark = BrowseMark();
    DoBeforeScroll();
    Recheck(mark);
    ClearBuffers();
    auto finish = [this] {
        m_eof = true;
        m_bof = m_recordCount == 0;
        DataEvent(deDataSetChange, 0);
    };
    try {
        // The window fills backwards from the last record, and the active index follows it, so the
        // last record ends up as the active last row.
        InternalLast();
        GetPriorRecords();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    DoAfterScroll();
}

int TDataSet::MoveBy(int distance)
{
    const TComponentCallGuard call(this);
    const TOperationMark mark = BrowseMark();
    // moved is signed. For example, MoveBy(5) with only 2 records after the current one returns 2
    // and sets EOF.
    int moved = 0;
    DoBeforeScroll();
    Recheck(mark);
    // A forward move at EOF, or a backward move at BOF, does nothing after BeforeScroll: no event
    // and no AfterScroll.
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        m_bof = false;
        m_eof = false;
        const int oldRecordCount = m_recordCount;
        int scrolled = 0;
        auto finish = [&] {
            // When the window gained rows, views get a full deDataSetChange instead of a scroll by
            // a count.
            if (m_recordCount != oldRecordCount)
                DataEvent(deDataSetChange, 0);
            else
                DataEvent(deDataSetScroll, scrolled);
        };
        try {
            while (distance > 0) {
                if (m_activeRecord < m_recordCount - 1) {
                    ++m_activeRecord;
                } else {
                    // Inside the window only m_activeRecord changes. Past its edge one record is
                    // fetched, and when the window is full the rows shift by one, which scrolled
                    // counts (negative forward) for deDataSetScroll.
                    const int shift = m_recordCount < m_bufferCount ? 0 : 1;
                    if (!GetNextRecord()) {
                        m_eof = true;
                        break;
                    }
                    scrolled -= shift;
                    m_activeRecord = m_recordCount - 1;
                }
                --distance;
                ++moved;
            }
            while (distance < 0) {
                if (m_activeRecord > 0) {
                    --m_activeRecord;
                } else {
                    const int shift = m_recordCount < m_bufferCount ? 0 : 1;
                    if (!GetPriorRecord()) {
                        m_bof = true;
                        break;
                    }
                    scrolled += shift;
                    m_activeRecord = 0;
                }
                ++distance;
                --moved;
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
        DoAfterScroll();
    }
    return moved;
}

// The base class ignores positioning by record number.
void TDataSet::SetRecNo(int) {}

// ---- Editing -------------------------------------------------------------------------------------

void TDataSet::CheckBrowseMode()
{
    const TComponentCallGuard call(this);
    CheckActive();
    // Views first push pending input. An edit or insert is then posted when modified and cancelled
    // otherwise, a set-key state is always posted, and every other state needs nothing.
    DataEvent(deCheckBrowseMode, 0);
    switch (m_state) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        // m_modified is set only by field changes and reset by each SetState, so an untouched
        // insert is cancelled instead of posting an empty record.
        if (m_modified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    case dsInactive:
    case dsBrowse:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsOldValue:
    case dsCurValue:
    case dsBlockRead:
    case dsInternalCalc:
    case dsOpening:
        break;
    }
}

void TDataSet::UpdateRecord()
{
    const TComponentCallGuard call(this);
    // Outside edit, insert and set-key this raises NotEditing. deUpdateRecord lets views write
    // pending values into the fields.
    if (!IsEditing(m_state) && m_state != dsSetKey)
        DatabaseError(QString::fromLatin1(msg::NotEditing));
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError, const TOperationMark& mark)
{
    // Runs an Internal step under the error handler, which sets action. daFail rethrows the
    // original error, daAbort turns it into a silent EAbort, and daRetry runs the step again after
    // Recheck. EAbort itself passes through without the handler, and a handler that keeps
    // answering daRetry loops as long as the step fails.
    for (;;) {
        try {
            (this->*operation)();
            return;
        } catch (const zq::EAbort&) {
            throw;
        } catch (const zq::Exception& error) {
            TDataAction action = daFail;
            if (onError)
                onError(this, error, action);
            switch (action) {
            case daFail: throw;
            case daAbort: throw zq::EAbort();
            case daRetry: Recheck(mark); break;
            }
        }
    }
}

void TDataSet::Edit()
{
    const TComponentCallGuard call(this);
    if (IsEditing(m_state))
        return;
    // Editing an empty data set inserts a record instead.
    if (m_recordCount == 0) {
        Insert();
        return;
    }
    const TOperationMark mark = BrowseMark();
    CheckCanModify();
    DoBeforeEdit();
    Recheck(mark);
    // The cursor is put on the active row first, since InternalEdit works on the cursor's record.
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalEdit, OnEditError, mark);
    // Calculated fields are computed for the active buffer before the state becomes dsEdit.
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend()
{
    // Shared start of Insert, Append and AddRecord: modification rights are checked, then
    // BeforeInsert runs and is checked against the mark.
    const TOperationMark mark = BrowseMark();
    CheckCanModify();
    DoBeforeInsert();
    Recheck(mark);
}

void TDataSet::EndInsertAppend()
{
    // The insert state is set before OnNewRecord so the handler can fill fields. The mark taken
    // then lets the catch tell whether the handler left the insert as it was.
    SetState(dsInsert);
    const TOperationMark mark = Mark();
    try {
        DoOnNewRecord();
    } catch (...) {
        // A handler that ended the insert itself (or closed the data set) left nothing to undo.
        if (Unchanged(mark)) {
            InternalCancel();
            UpdateCursorPos();
            SetState(dsBrowse);
            Resync();
        }
        throw;
    }
    Recheck(mark);
    // Values set by OnNewRecord do not count as changes, so CheckBrowseMode cancels the record
    // unless something else changes it.
    m_modified = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
}

void TDataSet::PrepareNewRecord(bool append)
{
    if (append) {
        // The new record follows the last one: the window fills backwards from it.
        ClearBuffers();
        // Buffer 0 becomes a blank record flagged EOF. The records fetched before it rotate in
        // front of it while the active index follows it, so it ends as the last and active row.
        const TRecordBuffer buffer = m_buffers[0];
        InitRecord(buffer);
        SetBookmarkFlag(buffer, bfEOF);
        m_recordCount = 1;
        m_bof = m_eof = false;
        GetPriorRecords();
        InternalLast();
        return;
    }
    // The new record takes the active row; its bookmark names the record it stands before.
    QByteArray before;
    // The active record's bookmark is copied into the new record, which stands before it; with no
    // records the new one is flagged BOF instead.
    if (m_recordCount > 0) {
        UpdateCursorPos();
        before.resize(m_bookmarkSize);
        GetBookmarkData(ActiveBuffer(), before.data());
    }
    // The spare moves into the active row, pushing the active record and those after it down one;
    // in a full window the last row becomes the spare.
    MoveBuffer(m_recordCount, m_activeRecord);
    const TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (m_recordCount == 0)
        SetBookmarkFlag(buffer, bfBOF);
    else
        SetBookmarkData(buffer, before.constData());
    if (m_recordCount < m_bufferCount)
        ++m_recordCount;
    m_bof = m_eof = false;
}

void TDataSet::Insert()
{
    const TComponentCallGuard call(this);
    // Insert places the new record at the active row, while Append places it after the last
    // record.
    BeginInsertAppend();
    PrepareNewRecord(false);
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append()
{
    const TComponentCallGuard call(this);
    BeginInsertAppend();
    PrepareNewRecord(true);
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::AddRecord(const QVariantList& values, bool append)
{
    const TComponentCallGuard call(this);
    // Inserts and posts in one step, with no OnPostError retry. Values are assigned to m_fields by
    // position, skipping invalid QVariants and any beyond the field count.
    BeginInsertAppend();
    PrepareNewRecord(append);
    SetState(dsInsert);
    const TOperationMark mark = Mark();
    try {
        DoOnNewRecord();
        Recheck(mark);
        for (int i = 0; i < int(values.size()) && i < m_fields.Count(); ++i)
            if (values[i].isValid())
                m_fields.Fields(i)->SetAsVariant(values[i]);
        DoBeforePost();
        Recheck(mark);
        InternalAddRecord(ActiveBuffer(), append);
    } catch (...) {
        // On failure the insert is dropped only when no handler changed the data set, and the
        // window is rebuilt from the cursor.
        if (Unchanged(mark)) {
            UpdateCursorPos();
            SetState(dsBrowse);
            Resync();
        }
        throw;
    }
    SetState(dsBrowse);
    Resync();
    DoAfterPost();
}

void TDataSet::Post()
{
    const TComponentCallGuard call(this);
    // UpdateRecord raises unless the data set is in edit, insert or set-key. A set-key state then
    // returns here with nothing posted.
    UpdateRecord();
    if (!IsEditing(m_state))
        return;
    const TOperationMark mark = Mark();
    // Views push pending input before BeforePost runs.
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    Recheck(mark);
    // An edit is posted with the cursor on its record; an insert where InternalInsert left it.
    if (m_state == dsEdit)
        UpdateCursorPos();
    CheckOperation(&TDataSet::InternalPost, OnPostError, mark);
    // After posting, the window is rebuilt around the record where InternalPost left the cursor.
    SetState(dsBrowse);
    Resync();
    DoAfterPost();
}

void TDataSet::Cancel()
{
    const TComponentCallGuard call(this);
    if (!IsEditing(m_state))
        return;
    const TOperationMark mark = Mark();
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // A handler that posted (or cancelled) the record left nothing to cancel.
    CheckCursor(mark.cursor);
    if (!IsEditing(m_state))
        return;
    Recheck(mark);
    // The cursor goes to the active row so InternalCancel acts on that record. Resync then
    // rebuilds the window, dropping a cancelled insert's row.
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync();
    DoAfterCancel();
}

void TDataSet::Delete()
{
    const TComponentCallGuard call(this);
    CheckActive();
    // Deleting an unposted insert or a set-key state only cancels it.
    if (m_state == dsInsert || m_state == dsSetKey) {
        Cancel();
        return;
    }
    if (m_recordCount == 0)
        DatabaseError(QString::fromLatin1(msg::DataSetEmpty));
    CheckCanModify();
    const TOperationMark mark = Mark();
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    Recheck(mark);
    // BeforeDelete and BeforeScroll are each checked against the same mark. AfterScroll runs only
    // if AfterDelete left the cursor unchanged.
    DoBeforeScroll();
    Recheck(mark);
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError, mark);
    SetState(dsBrowse);
    Resync();
    const std::uint32_t cursor = m_cursor;
    DoAfterDelete();
    CheckCursor(cursor);
    DoAfterScroll();
}

void TDataSet::Refresh()
{
    const TComponentCallGuard call(this);
    // InternalRefresh runs with the cursor on the active row; a non-exact Resync then rebuilds the
    // window around where it ended.
    const TOperationMark mark = BrowseMark();
    DoBeforeRefresh();
    Recheck(mark);
    UpdateCursorPos();
    InternalRefresh();
    Resync();
    DoAfterRefresh();
}

// ---- Bookmarks ---------------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark()
{
    // An empty bookmark means none: the data set is closed or empty, it has no bookmark size, or
    // the active row is an unposted or placeholder record.
    if (!Active() || m_recordCount == 0 || m_bookmarkSize <= 0)
        return {};
    const TRecordBuffer buffer = ActiveBuffer();
    if (GetBookmarkFlag(buffer) != bfCurrent)
        return {};
    TBookmark bookmark(m_bookmarkSize, 0);
    GetBookmarkData(buffer, bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    const TComponentCallGuard call(this);
    // An empty bookmark is ignored and no handler runs.
    if (bookmark.isEmpty())
        return;
    const TOperationMark mark = BrowseMark();
    DoBeforeScroll();
    Recheck(mark);
    InternalGotoBookmark(bookmark);
    // The exact Resync raises "Record not found" when the bookmark's record is gone; otherwise the
    // record lands in the middle row.
    Resync(true, true);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&)
{
    // The base class knows no bookmarks: none is valid, and any two compare equal.
    return false;
}

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&)
{
    return 0;
}

void TDataSet::InternalGotoBookmark(const TBookmark& bookmark)
{
    InternalGotoBookmark(static_cast<const void*>(bookmark.constData()));
}

// ---- Searching ---------------------------------------------------------------------------------

bool TDataSet::LocateMatches(const QVariant& value, const QVariant& key, TLocateOptions options)
{
    // A null or missing key matches only a null or missing value. For example, a null key for
    // Phone finds records whose Phone is null.
    if (!key.isValid() || key.isNull())
        return !value.isValid() || value.isNull();
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        const QString wanted = key.toString();
        const Qt::CaseSensitivity cs = options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // loPartialKey matches a prefix, so the key "Sm" matches "Smith"; loCaseInsensitive
        // applies to both the prefix and the whole-text test.
        return options.testFlag(loPartialKey) ? text.startsWith(wanted, cs) : text.compare(wanted, cs) == 0;
    }
    QVariant converted = key;
    if (value.typeId() == QMetaType::QByteArray && key.typeId() == QMetaType::QString) {
        // A text key is read as a bytes field reads text.
        QByteArray bytes;
        if (!TVarBytesField::BytesOfText(key.toString(), bytes))
            return false;
        converted = bytes;
    } else if (!converted.convert(value.metaType())) {
        return false;
    }
    return QVariant::compare(value, converted) == QPartialOrdering::Equivalent;
}

bool TDataSet::LocateRecord(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
{
    const TComponentCallGuard call(this);
    const TOperationMark mark = BrowseMark();
    const std::vector<TField*> fields = GetFieldList(keyFields);
    if (fields.empty())
        DatabaseError(QString::fromLatin1(msg::NoKeyFields));
    QVariantList keys;
    // With one field, a list key gives its first element. With several fields the key must be a
    // list matched by position, and a missing element is an invalid QVariant that matches only
    // nulls.
    if (fields.size() == 1)
        keys.append(keyValues.typeId() == QMetaType::QVariantList ? keyValues.toList().value(0) : keyValues);
    else
        keys = keyValues.toList();
    // The starting position is restored when nothing matches; on a match the data set stays on the
    // found record. The scan runs the scroll handlers for each record it passes.
    const TBookmark start = GetBookmark();
    auto matches = [&] {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!LocateMatches(fields[i]->AsVariant(), keys.value(qsizetype(i)), options))
                return false;
        return true;
    };
    // The scroll handlers may close the data set, and its default fields with it.
    for (First(), CheckCursor(mark.cursor); !m_eof; Next(), CheckCursor(mark.cursor))
        if (matches())
            return true;
    GotoBookmark(start);
    return false;
}

bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
{
    return LocateRecord(keyFields, keyValues, options);
}

QVariant TDataSet::Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields)
{
    const TComponentCallGuard call(this);
    // On a match the values are read and the old position restored. If there was no bookmark,
    // GotoBookmark ignores the empty one and the data set stays on the found record. Without a
    // match the result is an invalid QVariant.
    const TBookmark start = GetBookmark();
    QVariant result;
    if (LocateRecord(keyFields, keyValues, {})) {
        result = FieldValues(resultFields);
        GotoBookmark(start);
    }
    return result;
}

// ---- Fields ------------------------------------------------------------------------------------

void TDataSet::AddField(TField* field, TObjectField* parent)
{
    // Fields can change only while the data set is closed. The data set takes ownership, and a
    // parent object field also lists the child.
    CheckInactive();
    field->m_dataSet = this;
    field->m_parent = parent;
    if (parent)
        parent->Fields().Add(field);
    m_ownedFields.emplace_back(field);
    RebuildFieldLists();
}

void TDataSet::RemoveField(TField* field)
{
    CheckInactive();
    if (field->m_parent)
        field->m_parent->Fields().Remove(field);
    const auto it = std::find_if(m_ownedFields.begin(), m_ownedFields.end(), [&](const auto& owned) { return owned.get() == field; });
    if (it != m_ownedFields.end()) {
        // Ownership is released rather than deleted, so the caller keeps the field object.
        it->release();
        m_ownedFields.erase(it);
    }
    field->m_dataSet = nullptr;
    field->m_parent = nullptr;
    RebuildFieldLists();
}

void TDataSet::RebuildFieldLists()
{
    m_fields.Clear();
    m_fieldList.Clear();
    // m_fieldList gets every field, children depth-first after their ADT parent. m_fields gets
    // top-level fields, and also children unless ObjectView is on: an ADT Address with City puts
    // City in both lists when ObjectView is off, and only in m_fieldList when it is on.
    auto addTree = [this](auto&& self, TField* field) -> void {
        m_fieldList.Add(field);
        if (field->m_parent == nullptr || !m_objectView)
            m_fields.Add(field);
        if (field->DataType() == ftADT)
            for (TField* child : static_cast<TObjectField*>(field)->Fields())
                self(self, child);
    };
    // Only top-level fields start a walk. Children are reached only through ftADT parents, so the
    // children of any other parent are in neither list.
    for (const auto& field : m_ownedFields)
        if (field->m_parent == nullptr)
            addTree(addTree, field.get());
}

void TDataSet::SetObjectView(bool value)
{
    CheckInactive();
    m_objectView = value;
    RebuildFieldLists();
}

void TDataSet::CreateFields()
{
    // Asks each field definition in turn to create its field for this data set.
    for (int i = 0; i < m_fieldDefs->Count(); ++i)
        m_fieldDefs->Items(i)->CreateField(this);
}

void TDataSet::DestroyFields()
{
    // The owned list is moved out first. Each field still held when the local vector ends is
    // deleted with it.
    std::vector<std::unique_ptr<TField>> fields = std::move(m_ownedFields);
    m_ownedFields.clear();
    // A field whose handler closed the data set goes once that handler has returned.
    for (std::unique_ptr<TField>& field : fields) {
        // A field that is still inside a handler is released instead, marked orphaned and detached
        // from the data set.
        if (field->m_handlerDepth > 0) {
            field->m_orphaned = true;
            field->m_dataSet = nullptr;
            field->m_parent = nullptr;
            (void)field.release();
        }
    }
    m_fields.Clear();
    m_fieldList.Clear();
    m_calcFieldsSize = 0;
    m_defaultFields = false;
    // The layout event goes out only for a change made while the data set is open and not being
    // closed.
    if (Active() && !m_closing)
        DataEvent(deLayoutChange, 0);
}

void TDataSet::BindFields(bool binding)
{
    // Unbinding clears data fields' numbers. Binding gives each data field its definition's number
    // and each other field an offset in the calc area, one byte plus its DataSize each: DataSize 4
    // and 8 give offsets 0 and 5, with m_calcFieldsSize 14.
    m_calcFieldsSize = 0;
    m_internalCalc = false;
    for (TField* field : m_fieldList) {
        if (!binding) {
            if (field->FieldKind() == fkData)
                field->m_fieldNo = 0;
            continue;
        }
        if (field->FieldKind() == fkData) {
            // Definitions are found by the field's path: the parent's definition holds the child's.
            const TFieldDefs* defs = m_fieldDefs.get();
            TFieldDef* def = nullptr;
            if (TObjectField* parent = field->ParentField()) {
                // For a field under Address.Street, the path is Address then Street, root first.
                // defs descends through their child definitions, and a missing level leaves defs
                // null, which raises FieldNotFound.
                std::vector<const TField*> path;
                for (const TField* p = parent; p; p = p->ParentField())
                    path.insert(path.begin(), p);
                for (const TField* p : path) {
                    TFieldDef* parentDef = defs ? defs->Find(p->FieldName()) : nullptr;
                    defs = parentDef && parentDef->HasChildDefs() ? &parentDef->ChildDefs() : nullptr;
                }
            }
            if (defs)
                def = defs->Find(field->FieldName());
            if (!def)
                DatabaseError(QString::fromLatin1(msg::FieldNotFound).arg(field->DisplayName()));
            field->m_fieldNo = def->FieldNo();
            // A read-only definition makes its field read-only; binding never clears the flag.
            if (def->Attributes().testFlag(faReadonly))
                field->SetReadOnly(true);
        } else {
            field->m_fieldNo = 0;
            field->m_offset = m_calcFieldsSize;
            m_calcFieldsSize += 1 + field->DataSize();
            if (field->FieldKind() == fkInternalCalc)
                m_internalCalc = true;
        }
    }
}

TField* TDataSet::FindField(const QString& name) const
{
    return m_fieldList.FindField(name);
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* field = FindField(name);
    if (!field)
        DatabaseError(QString::fromLatin1(msg::FieldNotFound).arg(name));
    return field;
}

std::vector<TField*> TDataSet::GetFieldList(const QString& fieldNames) const
{
    std::vector<TField*> fields;
    // Names are split on ';', trimmed, and empty entries skipped: "Name; City;" gives two fields.
    // An unknown name raises through FieldByName.
    for (const QString& name : fieldNames.split(u';')) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            fields.push_back(FieldByName(trimmed));
    }
    return fields;
}

QVariant TDataSet::FieldValues(const QString& fieldNames) const
{
    const std::vector<TField*> fields = GetFieldList(fieldNames);
    // One field gives its value, several give a QVariantList in the listed order, and none gives
    // an empty list.
    if (fields.size() == 1)
        return fields.front()->AsVariant();
    QVariantList values;
    for (const TField* field : fields)
        values.append(field->AsVariant());
    return values;
}

void TDataSet::GetCalcFields(TRecordBuffer buffer)
{
    if (m_calcFieldsSize > 0 || m_internalCalc)
        CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer)
{
    const TComponentCallGuard call(this);
    // OnCalcFields runs in the temporary dsCalcFields state on buffer, which m_calcBuffer holds.
    // The state is restored on both paths before the cursor check.
    m_calcBuffer = buffer;
    const std::uint32_t cursor = m_cursor;
    const TDataSetState saved = SetTempState(dsCalcFields);
    try {
        ClearCalcFields(buffer);
        DoOnCalcFields();
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    // A handler that closed the data set left it closed, and the buffer is gone.
    CheckCursor(cursor);
}

// ---- Filters -----------------------------------------------------------------------------------

void TDataSet::SetFiltered(bool value)
{
    if (value == m_filtered)
        return;
    // Switching filtering while open moves to the first record; a filter text change does this
    // only while filtering is on.
    m_filtered = value;
    if (Active())
        First();
}

void TDataSet::SetFilterText(const QString& value)
{
    if (value == m_filterText)
        return;
    m_filterText = value;
    if (Active() && m_filtered)
        First();
}

// ---- Slots' defaults ---------------------------------------------------------------------------

void TDataSet::ClearCalcFields(TRecordBuffer) {}
bool TDataSet::GetCanModify() { return true; }
int TDataSet::GetRecordCount() { return -1; }
int TDataSet::GetRecNo() { return -1; }

void TDataSet::InitRecord(TRecordBuffer buffer)
{
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // A blank record is flagged bfInserted, so GetBookmark returns nothing for it until it is
    // posted and refetched.
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::InternalCancel() {}
void TDataSet::InternalEdit() {}
void TDataSet::InternalInsert() {}
void TDataSet::InternalRefresh() {}
int TDataSet::GetRecordSize() { return 0; }
void TDataSet::GetBookmarkData(TRecordBuffer, void*) {}
TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
void TDataSet::InternalPost() {}
void TDataSet::SetFieldData(TField*, const void*) {}
void TDataSet::SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}
void TDataSet::SetBookmarkData(TRecordBuffer, const void*) {}
bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

bool TDataSet::GetFieldData(TField* field, void* buffer)
{
    // Only data fields are read by field number; for other kinds this returns false here.
    return field->FieldKind() == fkData && GetFieldData(field->FieldNo(), buffer);
}

bool TDataSet::GetFieldData(int, void*) { return false; }
bool TDataSet::IsSequenced() { return false; }
bool TDataSet::GetRecordAt(int, TRecordBuffer) { return false; }

// ---- Reading for display -----------------------------------------------------------------------

void TDataSet::ClearReadCache()
{
    // Entries are marked stale with recNo 0 without freeing their buffers; ReadRecord only asks
    // for numbers from 1.
    for (TReadRecord& record : m_readCache)
        record.recNo = 0;
}

void TDataSet::FreeReadCache()
{
    m_readBuffer = nullptr;
    for (TReadRecord& record : m_readCache)
        FreeRecordBuffer(record.buffer);
    m_readCache.clear();
    m_readNext = 0;
    m_readLast = 0;
}

TRecordBuffer TDataSet::ReadCachedRecord(int recNo)
{
    // A view reads a row's cells one after another: the last record read is asked first.
    if (m_readLast < m_readCache.size() && m_readCache[m_readLast].recNo == recNo)
        return m_readCache[m_readLast].buffer;
    for (std::size_t i = 0; i < m_readCache.size(); ++i) {
        if (m_readCache[i].recNo == recNo) {
            m_readLast = i;
            return m_readCache[i].buffer;
        }
    }
    // The cache grows one buffer at a time up to max(64, m_bufferCount), then reuses slots in
    // turn. With 64 entries, slot 63 is followed by slot 0.
    const std::size_t capacity = std::max(MinReadCacheRecords, std::size_t(m_bufferCount));
    if (m_readCache.size() < capacity) {
        m_readCache.push_back({0, AllocRecordBuffer()});
        m_readNext = m_readCache.size() - 1;
    }
    const std::size_t slot = m_readNext % m_readCache.size();
    m_readNext = slot + 1;
    TReadRecord& record = m_readCache[slot];
    // The slot is marked empty before the fetch, so a failed or missing read leaves no record
    // under the old number.
    record.recNo = 0;
    bool found = false;
    const std::uint32_t cursor = m_cursor;
    try {
        found = GetRecordAt(recNo, record.buffer);
    } catch (...) {
        CursorPosChanged();
        throw;
    }
    CursorPosChanged();
    CheckCursor(cursor); // OnCalcFields closed the data set: the cache went with it
    if (!found)
        return nullptr;
    record.recNo = recNo;
    m_readLast = slot;
    return record.buffer;
}

// ---- Views -------------------------------------------------------------------------------------

void TDataSet::AttachView(TDataSetView* view)
{
    m_views.push_back(view);
    // The window is resized only while open; DoInternalOpen sizes it from all views on opening.
    if (Active())
        UpdateBufferCount();
}

void TDataSet::DetachView(TDataSetView* view)
{
    std::erase(m_views, view);
    if (Active())
        UpdateBufferCount();
}

TDataSetView::~TDataSetView()
{
    if (m_dataSet)
        m_dataSet->DetachView(this);
}

void TDataSetView::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->DetachView(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AttachView(this);
    // ActiveChanged runs after every switch, also when the new data set is null.
    ActiveChanged();
}

void TDataSetView::SetBufferCount(int value)
{
    // A view asks for at least one row; the data set sizes its window to the largest request.
    m_bufferCount = std::max(1, value);
    if (m_dataSet && m_dataSet->Active())
        m_dataSet->UpdateBufferCount();
}

TBookmarkFlag TDataSetView::BookmarkFlag(int index) const
{
    // index must be a window row, 0 to m_recordCount, with the spare included.
    return m_dataSet->GetBookmarkFlag(m_dataSet->m_buffers[std::size_t(index)]);
}

int TDataSetView::SetActiveRecord(int index)
{
    // Points the active row at another window row, for example to paint row 2, and returns the old
    // index for RestoreActiveRecord. An index outside the filled rows leaves it unchanged.
    const int saved = m_dataSet->m_activeRecord;
    if (index >= 0 && index < m_dataSet->m_recordCount)
        m_dataSet->m_activeRecord = index;
    return saved;
}

bool TDataSetView::ReadRecord(int recNo)
{
    TDataSet* dataSet = m_dataSet;
    // Reads only in browse, edit or insert state, and only after the buffers exist. Record numbers
    // start at 1, and the buffer stays active until EndRead.
    if (!dataSet || recNo < 1 || m_dataSet->m_buffers.empty()
        || (dataSet->m_state != dsBrowse && !IsEditing(dataSet->m_state)))
        return false;
    // The previous read buffer is cleared first, so a failed read leaves no stale record active.
    dataSet->m_readBuffer = nullptr;
    const TRecordBuffer buffer = dataSet->ReadCachedRecord(recNo);
    dataSet->m_readBuffer = buffer;
    return buffer != nullptr;
}

void TDataSetView::EndRead()
{
    if (m_dataSet)
        m_dataSet->m_readBuffer = nullptr;
}

void TDataSetView::RestoreActiveRecord(int saved)
{
    // CursorPosChanged is called only when the active row actually changed.
    if (m_dataSet->m_activeRecord != saved) {
        m_dataSet->m_activeRecord = saved;
        m_dataSet->CursorPosChanged();
    }
}
