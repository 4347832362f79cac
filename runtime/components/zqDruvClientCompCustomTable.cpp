// TDruvClientCompCustomTableZQ: the data-set engine's slots over an RFC table.

#include "zqDruvClientComp.h"

#include <QCollator>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Bytes of the TRecInfo block kept after each record's data and calculated fields; the
// static_assert in RecInfo ties this constant to the struct's size.
constexpr std::uint32_t RecInfoSize = 8;

// Adds size to total, or throws when the sum would pass the largest int32 value, so every slot
// offset and buffer size stays usable as a signed 32-bit int. Example: with total 2147483600 and
// size 100 it throws, since 100 > 2147483647 - 2147483600 = 47. The subtraction cannot wrap
// because earlier calls kept total within that limit.
void CheckedAdd(std::uint32_t& total, std::uint32_t size)
{
    if (size > std::uint32_t(std::numeric_limits<std::int32_t>::max()) - total)
        throw EDruvExceptionZQ(QStringLiteral("The record of the data set is too large (more than %1 bytes).")
                                   .arg(std::numeric_limits<std::int32_t>::max()));
    total += size;
}

// Reads a T from an address that may be unaligned by copying its bytes in native byte order;
// CheckValueFits uses it on host integer buffers.
template <class T>
T LoadNative(const void* buffer)
{
    T value;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

} // namespace

// Bookkeeping stored at FRecInfoOfs in every record buffer: the table's record number, which is
// also the 4-byte bookmark, the update status and the bookmark flag. Spare pads the block to 8
// bytes.
struct TDruvClientCompCustomTableZQ::TRecInfo
{
    std::int32_t RecordNumber;
    std::uint8_t UpdateStatus;
    std::uint8_t BookmarkFlag;
    std::uint8_t Spare[2];
};

TDruvClientCompCustomTableZQ::TDruvClientCompCustomTableZQ(TComponent* owner) : TDataSet(owner) {}

TDruvClientCompCustomTableZQ::~TDruvClientCompCustomTableZQ() = default;

// Detaching first takes this data set out of the component's table list and free notification
// while this object is still whole, before the base teardown runs.
void TDruvClientCompCustomTableZQ::BeforeDestruction()
{
    SetRemoteObject(nullptr);
    TDataSet::BeforeDestruction();
}

// ---- Properties -----------------------------------------------------------------------------------

TDruvValueFormatterZQ* TDruvClientCompCustomTableZQ::DataSetBufferFormatter()
{
    // Created on first use. The default is the native formatter, so FNativeBufferFormatter points
    // at the same object that FDataSetBufferFormatter owns.
    if (!FDataSetBufferFormatter) {
        auto native = std::make_unique<TDruvDataSetBufferFormatterZQ>();
        FNativeBufferFormatter = native.get();
        FDataSetBufferFormatter = std::move(native);
    }
    return FDataSetBufferFormatter.get();
}

// Returns the native view of the current formatter, or null when a formatter given to
// SetDataSetBufferFormatter is of another class. Calling DataSetBufferFormatter first makes sure
// the default formatter exists.
TDruvDataSetBufferFormatterZQ* TDruvClientCompCustomTableZQ::NativeBufferFormatter()
{
    return DataSetBufferFormatter() ? FNativeBufferFormatter : nullptr;
}

// Stores a clone, so the caller keeps what it passed. Null drops the current formatter, and the
// next DataSetBufferFormatter call creates the native default again. CheckInactive refuses the
// change while the data set is open.
void TDruvClientCompCustomTableZQ::SetDataSetBufferFormatter(TDruvValueFormatterZQ* value)
{
    if (value == FDataSetBufferFormatter.get())
        return;
    CheckInactive();
    FDataSetBufferFormatter = value ? value->Clone() : nullptr;
    // The cast gives null for a formatter of another class. Reads and writes then take the generic
    // SetBuffer, WriteValue and ReadValue route.
    FNativeBufferFormatter = dynamic_cast<TDruvDataSetBufferFormatterZQ*>(FDataSetBufferFormatter.get());
}

// This flag is combined with the table's own read-only flag in GetCanModify. It can change only
// while the data set is closed.
void TDruvClientCompCustomTableZQ::SetReadOnly(bool value)
{
    CheckInactive();
    FReadOnly = value;
}

// The order is close, leave the old component's notification and table list, then join the new
// one. Passing the current component does nothing; passing null only detaches.
void TDruvClientCompCustomTableZQ::SetRemoteObject(TDruvClientCompRemoteObjectZQ* value)
{
    if (value == FRemoteObject)
        return;
    // Closed first: a close that is refused (BeforeClose raising) leaves the data set on the old
    // component, which must then still notify it when it goes.
    if (!IsReading())
        Close();
    TDruvClientCompRemoteObjectZQ* old = FRemoteObject;
    if (old)
        old->RemoveFreeNotification(this);
    // Also while the old component is being freed: it is whole until its notifications are done,
    // and a data set freed before it must not stay in its list.
    if (old)
        old->RemoveTable(this);
    FRemoteObject = value;
    // The component and its connection stay while an operation of this data set runs.
    SetCallDependency(value);
    if (value) {
        value->AddTable(this);
        value->FreeNotification(this);
    }
}

// Returns the remote object as a function component. It is null when no component is set, and a
// conversion error is thrown when the component is of another class.
TDruvClientCompFunctionZQ* TDruvClientCompCustomTableZQ::GetFunc() const
{
    if (!FRemoteObject)
        return nullptr;
    auto* function = qobject_cast<TDruvClientCompFunctionZQ*>(FRemoteObject);
    if (!function)
        throw zq::EConvertError(QStringLiteral("Invalid class typecast"));
    return function;
}

// When the remote object is freed, going through SetRemoteObject closes the data set and clears
// the pointer, so no later call reaches the freed component.
void TDruvClientCompCustomTableZQ::Notification(TComponent* component, TOperation operation)
{
    TDataSet::Notification(component, operation);
    if (operation == opRemove && component == FRemoteObject)
        SetRemoteObject(nullptr);
}

// When the data set was streamed as active, the remote object and then its connection apply their
// own loaded open. This happens before TDataSet::LoadedOpen opens this data set.
void TDruvClientCompCustomTableZQ::LoadedOpen()
{
    if (StreamedActive() && FRemoteObject) {
        FRemoteObject->ApplyLoadedOpen();
        if (TDruvClientCompConnectionZQ* connection = FRemoteObject->Connection())
            connection->ApplyLoadedOpen();
    }
    TDataSet::LoadedOpen();
}

// ---- What the function component asks ------------------------------------------------------------

void TDruvClientCompCustomTableZQ::LinkedDataSetCheckBrowseMode()
{
    // CheckBrowseMode on a closed data set would raise, so a closed one is skipped.
    if (Active())
        CheckBrowseMode();
}

void TDruvClientCompCustomTableZQ::LinkedDataSetRefresh()
{
    // Refresh likewise needs an open data set.
    if (Active())
        Refresh();
}

void TDruvClientCompCustomTableZQ::LinkedDataSetClose()
{
    Close();
}

// ---- Layout -------------------------------------------------------------------------------------

TDruvRecordBufferFormatterZQ* TDruvClientCompCustomTableZQ::RecordBufferFormatter()
{
    // The formatter keeps a pointer to FFieldDescriptions. It therefore sees the descriptions
    // rebuilt on each open without being created again.
    if (!FRecordBufferFormatter)
        FRecordBufferFormatter = std::make_unique<TDruvRecordBufferFormatterZQ>(&FFieldDescriptions);
    return FRecordBufferFormatter.get();
}

// Lays out the data part of a record: one slot per table field in field order, each at the running
// offset after padding, and returns the total bytes. Example: a 3-byte BYTE slot at 0 ends at 3,
// so the next plain slot gets 3 % 2 = 1 byte of padding and starts at 4. A reference slot reached
// at offset 10 gets (8 - 10 % 8) % 8 = 6 bytes and starts at 16. FReferenceSlots is only appended
// to, so the caller clears it first.
std::uint32_t TDruvClientCompCustomTableZQ::InitFieldDescriptions()
{
    FFieldDescriptions.clear();
    IDruvTableZQ* table = GetTable();
    // Without a table there are no slots and the data part is empty.
    if (!table)
        return 0;
    std::uint32_t offset = 0;
    for (TDruvFieldZQ* field : *table->GetFields()) {
        IDruvValueAdapterZQ* adapter = field->ValueAdapter().get();
        const std::uint32_t size = TDruvRecordBufferFormatterZQ::SlotSize(adapter);
        // Text is read in place as UTF-16: every slot starts on an even offset (a BYTE slot may
        // have an odd size); a reference slot holds an object at its own alignment.
        const bool reference = TDruvRecordBufferFormatterZQ::IsReferenceSlot(adapter);
        CheckedAdd(offset, reference ? (8 - offset % 8) % 8 : offset % 2);
        const std::uint32_t start = offset;
        if (reference)
            FReferenceSlots.emplace_back(start, adapter->GetDataType() == dtStringZQ);
        CheckedAdd(offset, size);
        // Start and size fit in int32 because CheckedAdd kept every total under that limit.
        FFieldDescriptions.append(TDruvFieldDescriptionZQ(field->Name(), std::int32_t(start), std::int32_t(size)));
    }
    return offset;
}

// Builds the whole buffer layout: data slots, then calculated fields starting at FRecordSize, then
// padding, then TRecInfo at FRecInfoOfs. It must run after the fields are bound and before any
// buffer is allocated, since AllocRecordBuffer builds reference slots at the offsets recorded
// here. Example with TRecInfo aligned to 4 bytes: 13 data bytes plus 6 calculated bytes give 19, 1
// byte of padding follows, FRecInfoOfs is 20 and FRecBufSize is 28.
void TDruvClientCompCustomTableZQ::InitBufferPointers()
{
    // Cleared here because InitFieldDescriptions appends to this list and returns early when there
    // is no table.
    FReferenceSlots.clear();
    FRecordSize = InitFieldDescriptions();
    std::uint32_t size = FRecordSize;
    CheckedAdd(size, std::uint32_t(CalcFieldsSize()));
    // The record information is used in place: it starts at its own alignment.
    CheckedAdd(size, std::uint32_t((alignof(TRecInfo) - size % alignof(TRecInfo)) % alignof(TRecInfo)));
    FRecInfoOfs = size;
    CheckedAdd(size, RecInfoSize);
    FRecBufSize = size;
    // A bookmark is the 4-byte RecordNumber of TRecInfo, as GetBookmarkData and SetBookmarkData
    // copy it.
    SetBookmarkSize(4);
    RecordBufferFormatter()->SetLengthPrefixedSlots(LaysOutRecord());
    // Needs the descriptions built above to map each field to its slot.
    BuildScratchRow();
}

// Builds a standalone one-row table whose fields mirror the table's. It supplies empty records to
// InternalInitRecord and holds each value while it moves between a host buffer and a record slot.
// FFieldSlots maps every table field to its description index, its position in the scratch row,
// and its native byte size, which is 0 when the slot holds no native bytes.
void TDruvClientCompCustomTableZQ::BuildScratchRow()
{
    FScratchRow.reset();
    FFieldSlots.clear();
    IDruvTableZQ* table = GetTable();
    if (!table)
        return;
    TDruvFieldCollectionZQ* fields = table->GetFields();
    FScratchRow = std::make_unique<TDruvStandaloneTableZQ>(nullptr, fields->DataFormatProvider(), fields->ErrorHandler());
    for (int i = 0; i < fields->Count(); ++i) {
        TDruvFieldZQ* field = fields->GetItems(i);
        FScratchRow->AddFieldLike(field);
        // Field i has description i unless the descriptions came from elsewhere (the transfer's).
        int index = i;
        // When description i is missing or carries another name, the field is looked up by name,
        // with the search starting at i.
        if (index >= FFieldDescriptions.size() || FFieldDescriptions[index].Name != field->Name())
            index = TDruvFieldLayoutTextFormatterZQ::FindField(field->Name(), FFieldDescriptions, i);
        IDruvValueAdapterZQ* adapter = field->ValueAdapter().get();
        const bool native = LaysOutRecord() && TDruvRecordBufferFormatterZQ::HasNativeSlot(adapter->GetDataType());
        FFieldSlots.insert(field, TFieldSlot{index, i, native ? TDruvDataSetBufferFormatterZQ::NativeSize(adapter) : 0});
    }
}

// Host field numbers are 1-based, because AddFieldDesc counts them from 1. Zero, negative or too
// large numbers, and a missing table, give null. Example: fieldId 3 returns item 2.
TDruvFieldZQ* TDruvClientCompCustomTableZQ::FieldIdToField(int fieldId)
{
    IDruvTableZQ* table = GetTable();
    if (fieldId < 1 || !table)
        return nullptr;
    TDruvFieldCollectionZQ* fields = table->GetFields();
    return fieldId <= fields->Count() ? fields->GetItems(fieldId - 1) : nullptr;
}

// A value counts as present only when it is initialized and the data-set formatter can write its
// type.
bool TDruvClientCompCustomTableZQ::HasData(TDruvFieldZQ* field)
{
    return field->IsInitialized() && DataSetBufferFormatter()->CanWrite(field->ValueAdapter().get());
}

// Returns name when defs has no such entry, else the first free of name_1, name_2 and so on.
// Example: with NAME and NAME_1 taken, it returns NAME_2.
QString TDruvClientCompCustomTableZQ::UniqueFieldDefName(const TFieldDefs& defs, const QString& name)
{
    if (!defs.Find(name))
        return name;
    for (int number = 1;; ++number)
        if (QString numbered = QStringLiteral("%1_%2").arg(name).arg(number); !defs.Find(numbered))
            return numbered;
}

// The host type comes back from FieldType, and the size through its out parameter. The name is
// made unique against the definitions already added.
TFieldDef* TDruvClientCompCustomTableZQ::AddFieldDef(TDruvFieldZQ* field, int fieldNo, TFieldDefs& defs)
{
    int size = 0;
    const TFieldType type = TDruvDataSetBufferFormatterZQ::FieldType(field->ValueAdapter().get(), size);
    const QString name = UniqueFieldDefName(defs, field->Name());
    TFieldDef* def = defs.AddFieldDef();
    def->SetName(name);
    def->SetDataType(type);
    def->SetSize(size);
    def->SetFieldNo(fieldNo);
    return def;
}

void TDruvClientCompCustomTableZQ::AddFieldDesc(TDruvFieldZQ* field, int& fieldNo)
{
    // Each call adds one definition and moves the running number on, so table field i gets FieldNo
    // i + 1.
    AddFieldDef(field, fieldNo, FieldDefs());
    ++fieldNo;
}

// Field definitions may be asked for while the data set is closed. A table is then allocated just
// for this and freed afterwards, also when building the definitions throws. A table that is
// already present is left alone.
void TDruvClientCompCustomTableZQ::InternalInitFieldDefs()
{
    const bool allocated = !GetTable();
    if (allocated)
        AllocateTable();
    try {
        FieldDefs().Clear();
        int fieldNo = 1;
        for (TDruvFieldZQ* field : *GetTable()->GetFields())
            AddFieldDesc(field, fieldNo);
    } catch (...) {
        if (allocated)
            FreeTable();
        throw;
    }
    if (allocated)
        FreeTable();
}

// ---- Opening and closing ----------------------------------------------------------------------------

void TDruvClientCompCustomTableZQ::InternalOpen()
{
    // The order matters: first the table, then definitions rebuilt from it, default fields and
    // binding, then the layout that depends on the bound fields. Last, the table is put before its
    // first row, so the first GetRecord(gmNext) reads row 1.
    AllocateTable();
    // Marking the definitions as not updated makes Update rebuild them from this table instead of
    // keeping earlier ones.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    InitBufferPointers();
    MoveTable(0);
}

void TDruvClientCompCustomTableZQ::InternalClose()
{
    BindFields(false);
    // Closing drops a pending edit or insert: the table drops it too, or it would refuse the next
    // edit and the function's call.
    try {
        CancelTableEdit();
    } catch (...) {
        // Closing goes on: the data set lets go of the table either way.
    }
    // The scratch row and slot map belong to this open's layout; the next open rebuilds them.
    FScratchRow.reset();
    FFieldSlots.clear();
    FModifiedFields.clear();
    // A saved read position would refer to the table that is freed next.
    FReadMoved = false;
    FreeTable();
}

// The cursor counts as open only when a table exists and reports itself active.
bool TDruvClientCompCustomTableZQ::IsCursorOpen()
{
    IDruvTableZQ* table = GetTable();
    return table && table->GetActive();
}

// An abort is dropped silently. Library and standard exceptions are shown in an error box, and any
// other thrown type leaves this method.
void TDruvClientCompCustomTableZQ::InternalHandleException(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const zq::EAbort&) {
    } catch (const zq::Exception& e) {
        DruvShowErrorBox(e.message());
    } catch (const std::exception& e) {
        DruvShowErrorBox(QString::fromUtf8(e.what()));
    }
}

// ---- Record buffers ---------------------------------------------------------------------------------

TDruvClientCompCustomTableZQ::TRecInfo* TDruvClientCompCustomTableZQ::RecInfo(TRecordBuffer buffer) const
{
    // FRecInfoOfs was aligned for TRecInfo in InitBufferPointers, so the cast reads the block in
    // place.
    static_assert(sizeof(TRecInfo) == RecInfoSize);
    return reinterpret_cast<TRecInfo*>(buffer + FRecInfoOfs);
}

// Buffers are zeroed, then each reference slot gets its object built in place. FreeRecordBuffer
// destroys the same slots, so both need FReferenceSlots to match the layout the buffer was made
// with.
TRecordBuffer TDruvClientCompCustomTableZQ::AllocRecordBuffer()
{
    auto* buffer = new std::uint8_t[FRecBufSize];
    std::memset(buffer, 0, FRecBufSize);
    for (const auto& [offset, text] : FReferenceSlots)
        TDruvRecordBufferFormatterZQ::ConstructReferenceSlot(buffer + offset, text);
    return buffer;
}

// A null buffer is ignored. The caller's pointer is set to null after the delete.
void TDruvClientCompCustomTableZQ::FreeRecordBuffer(TRecordBuffer& buffer)
{
    if (!buffer)
        return;
    for (const auto& [offset, text] : FReferenceSlots)
        TDruvRecordBufferFormatterZQ::DestroyReferenceSlot(buffer + offset, text);
    delete[] buffer;
    buffer = nullptr;
}

// The size given to the base class covers only the data slots, not the calculated fields or
// TRecInfo.
int TDruvClientCompCustomTableZQ::GetRecordSize()
{
    return int(FRecordSize);
}

// Copies each table field that has a slot from the table's current row into buffer; fields without
// a description are skipped.
void TDruvClientCompCustomTableZQ::WriteTableFields(TRecordBuffer buffer)
{
    TDruvRecordBufferFormatterZQ* formatter = RecordBufferFormatter();
    TDruvFieldCollectionZQ* fields = GetTable()->GetFields();
    for (int i = 0; i < fields->Count(); ++i) {
        TDruvFieldZQ* field = fields->GetItems(i);
        if (const int index = SlotOf(field).Description; index >= 0)
            formatter->WriteSlot(index, field, buffer, FRecordSize);
    }
}

void TDruvClientCompCustomTableZQ::InternalInitRecord(TRecordBuffer buffer)
{
    // The table's own fields belong to its current row: the empty record comes from the scratch row.
    if (!FScratchRow)
        return;
    // Erasing first makes each new record start empty, not with the last values that passed
    // through the scratch row.
    FScratchRow->Erase();
    FScratchRow->CopyRecord(buffer, FRecordSize, RecordBufferFormatter());
}

// Calculated fields take CalcFieldsSize bytes right after FRecordSize. A zero flag byte marks each
// one as null, as GetFieldData reads it.
void TDruvClientCompCustomTableZQ::ClearCalcFields(TRecordBuffer buffer)
{
    std::memset(buffer + FRecordSize, 0, std::size_t(CalcFieldsSize()));
}

// A new record has no table row yet: its number is 0, it is marked as inserted, and no field is
// marked modified.
void TDruvClientCompCustomTableZQ::InitRecord(TRecordBuffer buffer)
{
    TDataSet::InitRecord(buffer);
    TRecInfo* info = RecInfo(buffer);
    info->RecordNumber = 0;
    info->UpdateStatus = usInserted;
    info->BookmarkFlag = bfInserted;
    ResetModified();
}

// Undoes any move left by GetRecordAt, then moves the table one row in the asked direction;
// gmCurrent leaves it where it is. With doCheck false a failure becomes grError instead of an
// exception.
TGetResult TDruvClientCompCustomTableZQ::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck)
{
    try {
        RestoreReadPosition();
        IDruvTableZQ* table = GetTable();
        if (mode == gmNext)
            table->SetRecNo(table->GetRecNo() + 1);
        else if (mode == gmPrior)
            table->SetRecNo(table->GetRecNo() - 1);
    } catch (...) {
        if (doCheck)
            throw;
        return grError;
    }
    return ReadRecordInto(buffer, doCheck);
}

// The table's Eof and Bof map straight to grEOF and grBOF. Otherwise the row is copied, numbered
// with the table's record number, marked unmodified and current, and its calculated fields are
// computed.
TGetResult TDruvClientCompCustomTableZQ::ReadRecordInto(TRecordBuffer buffer, bool doCheck)
{
    try {
        IDruvTableZQ* table = GetTable();
        if (table->GetEof())
            return grEOF;
        if (table->GetBof())
            return grBOF;
        table->CopyRecord(buffer, FRecordSize, RecordBufferFormatter());
        TRecInfo* info = RecInfo(buffer);
        info->RecordNumber = table->GetRecNo();
        info->UpdateStatus = usUnmodified;
        info->BookmarkFlag = bfCurrent;
        GetCalcFields(buffer);
        return grOK;
    } catch (...) {
        if (doCheck)
            throw;
        return grError;
    }
}

// Only the active buffer's own row can be copied. An empty data set, an active buffer that is not
// bfCurrent, or any failure while positioning or copying gives false.
bool TDruvClientCompCustomTableZQ::GetCurrentRecord(TRecordBuffer buffer)
{
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return false;
    try {
        UpdateCursorPos();
        GetTable()->CopyRecord(buffer, FRecordSize, RecordBufferFormatter());
        return true;
    } catch (...) {
        return false;
    }
}

// Picks the buffer that field reads and writes use in the current state. Browse gives the active
// buffer unless the data set is empty. Edit, insert, new-value and old-value give the active
// buffer, and calc-fields gives the calc buffer. Any other state gives null, so field reads report
// no value.
TRecordBuffer TDruvClientCompCustomTableZQ::GetActiveRecBuf() const
{
    const TDataSetState state = State();
    if (state == dsBrowse)
        return IsEmpty() ? nullptr : ActiveBuffer();
    if (state == dsEdit || state == dsInsert || state == dsNewValue || state == dsOldValue)
        return ActiveBuffer();
    return state == dsCalcFields ? CalcBuffer() : nullptr;
}

// ---- Record numbers and bookmarks -----------------------------------------------------------------

void TDruvClientCompCustomTableZQ::MoveTable(int recNo)
{
    FReadMoved = false;
    GetTable()->SetRecNo(recNo);
}

// Puts the table back, once, on the row it had before GetRecordAt read other rows; it does nothing
// when no read moved it.
void TDruvClientCompCustomTableZQ::RestoreReadPosition()
{
    if (!FReadMoved)
        return;
    FReadMoved = false;
    if (IDruvTableZQ* table = GetTable())
        table->SetRecNo(FReadSavedRecNo);
}

// Reads row recNo without changing the data set's position. The first such read saves the table's
// row and later reads keep that saved row. RestoreReadPosition puts it back before the next
// operation that depends on it. Rows outside 1..count give false without a move. Example: at row
// 5, reading rows 1, 2 and 3 saves 5 once, and the next GetRecord first returns to 5.
bool TDruvClientCompCustomTableZQ::GetRecordAt(int recNo, TRecordBuffer buffer)
{
    IDruvTableZQ* table = GetTable();
    if (!table || recNo < 1 || recNo > table->GetRecordCount())
        return false;
    // The table goes back to where the data set left it only when something relies on that:
    // reading row after row costs one move each.
    if (!FReadMoved) {
        FReadSavedRecNo = table->GetRecNo();
        FReadMoved = true;
    }
    table->SetRecNo(recNo);
    return ReadRecordInto(buffer, true) == grOK;
}

int TDruvClientCompCustomTableZQ::GetRecordCount()
{
    CheckActive();
    return GetTable()->GetRecordCount();
}

// The number comes from the buffer's TRecInfo, not from the table, because reads may have moved
// the table. Without a buffer it is -1.
int TDruvClientCompCustomTableZQ::GetRecNo()
{
    CheckActive();
    const TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return buffer ? RecInfo(buffer)->RecordNumber : -1;
}

// Setting the current number again does nothing. Otherwise the table moves to the row and the
// buffers resync around it between the before-scroll and after-scroll events.
void TDruvClientCompCustomTableZQ::SetRecNo(int value)
{
    const TComponentCallGuard call(this);
    const TOperationMark mark = BrowseMark();
    if (value == RecNo())
        return;
    DoBeforeScroll();
    Recheck(mark);
    MoveTable(value);
    Resync(false, true);
    DoAfterScroll();
}

// The first 4 bytes of a bookmark are the record number; memcpy allows bookmark data at any
// alignment.
int TDruvClientCompCustomTableZQ::BookmarkRecNo(const void* bookmark)
{
    std::int32_t recNo = 0;
    std::memcpy(&recNo, bookmark, sizeof recNo);
    return recNo;
}

void TDruvClientCompCustomTableZQ::GetBookmarkData(TRecordBuffer buffer, void* data)
{
    std::memcpy(data, &RecInfo(buffer)->RecordNumber, 4);
}

void TDruvClientCompCustomTableZQ::SetBookmarkData(TRecordBuffer buffer, const void* data)
{
    std::memcpy(&RecInfo(buffer)->RecordNumber, data, 4);
}

TBookmarkFlag TDruvClientCompCustomTableZQ::GetBookmarkFlag(TRecordBuffer buffer)
{
    return TBookmarkFlag(RecInfo(buffer)->BookmarkFlag);
}

void TDruvClientCompCustomTableZQ::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value)
{
    RecInfo(buffer)->BookmarkFlag = std::uint8_t(value);
}

void TDruvClientCompCustomTableZQ::InternalGotoBookmark(const void* bookmark)
{
    // The bookmark's number is the table's row, so moving the table is all this needs.
    MoveTable(BookmarkRecNo(bookmark));
}

void TDruvClientCompCustomTableZQ::InternalSetToRecord(TRecordBuffer buffer)
{
    MoveTable(RecInfo(buffer)->RecordNumber);
}

// A bookmark is valid only while the table is open, the bookmark holds at least 4 bytes, and its
// row lies in 1..count.
bool TDruvClientCompCustomTableZQ::BookmarkValid(const TBookmark& bookmark)
{
    IDruvTableZQ* table = GetTable();
    if (!table || !table->GetActive() || bookmark.size() < 4)
        return false;
    CursorPosChanged();
    const int recNo = BookmarkRecNo(bookmark.constData());
    return recNo >= 1 && recNo <= table->GetRecordCount();
}

// Short or empty bookmarks sort after real ones. Examples: row 3 against row 7 gives -1; row 3
// against an empty bookmark gives -1; two empty bookmarks compare equal.
int TDruvClientCompCustomTableZQ::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2)
{
    const bool present1 = bookmark1.size() >= 4;
    const bool present2 = bookmark2.size() >= 4;
    if (present1 && present2) {
        const int recNo1 = BookmarkRecNo(bookmark1.constData());
        const int recNo2 = BookmarkRecNo(bookmark2.constData());
        return recNo1 < recNo2 ? -1 : recNo1 > recNo2 ? 1 : 0;
    }
    if (present1)
        return -1;
    return present2 ? 1 : 0;
}

// ---- Navigation and editing ---------------------------------------------------------------------------

void TDruvClientCompCustomTableZQ::InternalFirst()
{
    // Row 0 stands before the first row, so the next GetRecord(gmNext) reads row 1.
    MoveTable(0);
}

void TDruvClientCompCustomTableZQ::InternalLast()
{
    // Row count + 1 stands after the last row, so GetRecord(gmPrior) from there moves to the last
    // row.
    MoveTable(GetTable()->GetRecordCount() + 1);
}

bool TDruvClientCompCustomTableZQ::GetCanModify()
{
    IDruvTableZQ* table = GetTable();
    // Editing needs a table, and neither the table nor this data set may be read-only.
    return table && !table->GetReadOnly() && !FReadOnly;
}

void TDruvClientCompCustomTableZQ::ResetModified()
{
    // One flag per scratch-row field, all false; the list is empty when there is no scratch row.
    FModifiedFields.assign(FScratchRow ? std::size_t(FScratchRow->GetFields()->Count()) : 0, false);
}

// The pending values live in the record buffer: the table enters its edit or insert state only
// while the record is posted, so that it can be read at any row meanwhile.
void TDruvClientCompCustomTableZQ::InternalEdit()
{
    // An edit only starts tracking which fields change; the table is left alone until
    // InternalPost.
    ResetModified();
}

void TDruvClientCompCustomTableZQ::InternalInsert()
{
    // Undoing a read move first makes the saved row the one the data set stands on. InternalPost
    // inserts there.
    RestoreReadPosition();
    FInsertRecNo = GetTable()->GetRecNo();
}

// Cancels only when this data set put the table into edit or insert. The flag is cleared before
// Cancel, so a Cancel that throws is not tried again.
void TDruvClientCompCustomTableZQ::CancelTableEdit()
{
    if (!FTableEditing)
        return;
    FTableEditing = false;
    GetTable()->Cancel();
}

void TDruvClientCompCustomTableZQ::InternalCancel()
{
    // Reset after the table cancel, so the next edit starts with no field marked.
    CancelTableEdit();
    ResetModified();
}

void TDruvClientCompCustomTableZQ::InternalDelete()
{
    // Deleting the record being edited drops the edit: the table deletes only while browsing.
    CancelTableEdit();
    GetTable()->Delete();
}

void TDruvClientCompCustomTableZQ::InternalRefresh()
{
    // Refresh runs with the table back on the data set's row.
    RestoreReadPosition();
    GetTable()->Refresh();
}

// Copies into the table's current row only the fields written since the edit began. Fields past
// the flag list or without a slot are skipped, so untouched columns keep the table's values.
void TDruvClientCompCustomTableZQ::TransferModifiedFields(TRecordBuffer buffer)
{
    TDruvRecordBufferFormatterZQ* formatter = RecordBufferFormatter();
    TDruvFieldCollectionZQ* fields = GetTable()->GetFields();
    for (int i = 0; i < fields->Count() && std::size_t(i) < FModifiedFields.size(); ++i) {
        if (!FModifiedFields[std::size_t(i)])
            continue;
        TDruvFieldZQ* field = fields->GetItems(i);
        if (const int index = SlotOf(field).Description; index >= 0)
            formatter->ReadSlot(index, field, buffer, FRecordSize);
    }
}

// Posts the buffer's pending values into a table that is already in edit or insert, then rewrites
// the buffer from the posted row. FetchAfterwards calls FetchRow on every exit, also when Post
// throws, and drops any error that FetchRow raises.
void TDruvClientCompCustomTableZQ::PostToTable(TRecordBuffer buffer)
{
    IDruvTableZQ* table = GetTable();
    struct FetchAfterwards
    {
        IDruvTableZQ* table;
        ~FetchAfterwards()
        {
            try {
                table->FetchRow();
            } catch (...) {
                // The post's own outcome is the one to report.
            }
        }
    } fetch{table};
    // Must come before Post, while the table still holds its edit row.
    TransferModifiedFields(buffer);
    // The table leaves its edit also when its post fails (with the row as it was).
    FTableEditing = false;
    table->Post();
    // After a successful post nothing is pending. The buffer is refilled from the table row and
    // marked as an unmodified current record at the table's row.
    ResetModified();
    WriteTableFields(buffer);
    TRecInfo* info = RecInfo(buffer);
    info->RecordNumber = table->GetRecNo();
    info->UpdateStatus = usUnmodified;
    info->BookmarkFlag = bfCurrent;
}

// The table is touched only now. It is set on the stored insert row or on the record's own number,
// ignoring reads, put into insert or edit, and then posted.
void TDruvClientCompCustomTableZQ::InternalPost()
{
    TDataSet::InternalPost();
    IDruvTableZQ* table = GetTable();
    const TRecordBuffer buffer = ActiveBuffer();
    // An insert goes where it was started, an edit to its record, wherever reads left the table.
    FReadMoved = false;
    if (State() == dsInsert) {
        table->SetRecNo(FInsertRecNo);
        table->Insert();
    } else {
        table->SetRecNo(RecInfo(buffer)->RecordNumber);
        table->Edit();
    }
    // On failure the record stays in edit or insert state with its values: a later Post starts again.
    PostOrCancelTableEdit(buffer);
}

// Appends, or inserts before the buffer's record number, then posts buffer into the new row. A
// read move is undone first, so an append starts from the data set's row.
void TDruvClientCompCustomTableZQ::InternalAddRecord(TRecordBuffer buffer, bool append)
{
    RestoreReadPosition();
    IDruvTableZQ* table = GetTable();
    if (append) {
        table->Append();
    } else {
        // Before the record the new one stands before, wherever reads left the table.
        table->SetRecNo(RecInfo(buffer)->RecordNumber);
        table->Insert();
    }
    // On failure the record is dropped: so is the table's new row.
    PostOrCancelTableEdit(buffer);
}

// Setting the flag lets CancelTableEdit undo the table's edit if a step before Post fails, such as
// moving the values. PostToTable clears the flag just before Post, so a failed Post is not
// cancelled here again; either way the error is rethrown.
void TDruvClientCompCustomTableZQ::PostOrCancelTableEdit(TRecordBuffer buffer)
{
    FTableEditing = true;
    try {
        PostToTable(buffer);
    } catch (...) {
        try {
            CancelTableEdit();
        } catch (...) {
            // The post's own error is the one to report.
        }
        throw;
    }
}

// ---- Field values -------------------------------------------------------------------------------

bool TDruvClientCompCustomTableZQ::GetFieldData(TField* field, void* buffer)
{
    // Fields with a positive FieldNo belong to the table and are read by ReadFieldData. Other
    // fields live after FRecordSize at their Offset, as one flag byte followed by DataSize bytes.
    if (field->FieldNo() > 0)
        return ReadFieldData(field->FieldNo(), buffer, std::uint32_t(field->DataSize()));
    const TRecordBuffer record = GetActiveRecBuf();
    if (!record)
        return false;
    const TDataSetState state = State();
    if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields)
        return true;
    const std::uint8_t* slot = record + FRecordSize + field->Offset();
    // A zero flag, as ClearCalcFields and a null write leave it, means no value.
    if (slot[0] == 0)
        return false;
    if (buffer)
        std::memcpy(buffer, slot + 1, std::size_t(field->DataSize()));
    return true;
}

bool TDruvClientCompCustomTableZQ::GetFieldData(int fieldNo, void* buffer)
{
    // A size of 0 makes ReadFieldData use the formatter's own data size for the field.
    return ReadFieldData(fieldNo, buffer, 0);
}

// Reads field fieldNo of the current record into the host buffer; with a null buffer it only tells
// whether the field has a value. There are three routes: CHAR text straight from its slot, native
// bytes copied as they are, or the slot decoded into the scratch item and written out by a
// formatter.
bool TDruvClientCompCustomTableZQ::ReadFieldData(int fieldNo, void* buffer, std::uint32_t bufferSize)
{
    const TRecordBuffer record = GetActiveRecBuf();
    IDruvTableZQ* table = GetTable();
    if (!record || !table || table->GetFields()->Count() == 0 || !FScratchRow)
        return false;
    TDruvFieldZQ* field = FieldIdToField(fieldNo);
    const TFieldSlot slot = field ? SlotOf(field) : TFieldSlot{};
    const int index = slot.Description;
    if (index < 0)
        return false;
    // The scratch item at the field's position holds the decoded value, so reads never touch the
    // table's own fields or its current row.
    TDruvFieldZQ* value = FScratchRow->GetFields()->GetItems(slot.Position);
    const TDruvDataTypeZQ type = value->GetDataType();
    // Structures have no host buffer form here and always report no value.
    if (type == dtStructureZQ)
        return false;
    TDruvDataSetBufferFormatterZQ* native = NativeBufferFormatter();
    TDruvValueFormatterZQ* formatter = DataSetBufferFormatter();
    if (type == dtCharZQ && native && LaysOutRecord()) {
        // The common case without the round trip through the scratch item: the same text.
        const QStringView text = RecordBufferFormatter()->CharSlot(index, record, FRecordSize);
        if (text.isEmpty())
            return false;
        if (buffer) {
            if (bufferSize == 0)
                bufferSize = native->GetDataSize(value->ValueAdapter().get());
            std::memset(buffer, 0, bufferSize);
            // Room is counted in UTF-16 units, leaving one unit for the terminator that memset
            // wrote. Example: a 22-byte buffer takes 10 characters; longer text is cut, and a
            // 1-byte buffer gets none.
            const std::size_t room = bufferSize >= 2 ? bufferSize / 2 - 1 : 0;
            std::memcpy(buffer, text.utf16(), std::min<std::size_t>(std::size_t(text.size()), room) * 2);
        }
        return true;
    }
    if (slot.NativeSize > 0 && native) {
        // A slot of native bytes is the field's buffer as it is.
        const std::uint8_t* bytes = nullptr;
        switch (RecordBufferFormatter()->NativeSlot(index, record, FRecordSize, bytes)) {
        case TDruvRecordBufferFormatterZQ::TSlotState::NoValue:
            return false;
        case TDruvRecordBufferFormatterZQ::TSlotState::Native:
            if (!buffer)
                return true;
            if (bufferSize == 0)
                bufferSize = slot.NativeSize;
            // A host buffer smaller than the native slot takes the formatter path below instead.
            if (bufferSize < slot.NativeSize)
                break; // refused below, as any value
            std::memset(buffer, 0, bufferSize);
            std::memcpy(buffer, bytes, slot.NativeSize);
            return true;
        // A slot holding text rather than native bytes also takes the general path.
        case TDruvRecordBufferFormatterZQ::TSlotState::Text:
            break;
        }
    }
    RecordBufferFormatter()->ReadSlot(index, value, record, FRecordSize);
    if (!HasData(value))
        return false;
    if (!buffer)
        return true;
    if (bufferSize == 0)
        bufferSize = formatter->GetDataSize(value->ValueAdapter().get());
    // Zeroing first leaves no bytes of an earlier value beyond what the formatter writes.
    std::memset(buffer, 0, bufferSize);
    if (native) {
        native->WriteNative(value, buffer, bufferSize);
    } else {
        formatter->SetBuffer(buffer, bufferSize);
        formatter->WriteValue(value);
    }
    return true;
}

// Writes a host value into the current record buffer only; the table receives it at post time
// through FModifiedFields. Calculated fields store a flag and their bytes. Table fields are
// checked (calc state, read-only, Validate), converted through the scratch item into their slot,
// and marked as modified.
void TDruvClientCompCustomTableZQ::SetFieldData(TField* field, const void* buffer)
{
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
        state != dsNewValue && state != dsInternalCalc)
        DatabaseError(QString::fromLatin1(zq::DataSetMessages::NotEditing));
    const TRecordBuffer record = GetActiveRecBuf();
    if (field->FieldNo() <= 0) {
        if (record) {
            std::uint8_t* slot = record + FRecordSize + field->Offset();
            // A null buffer clears the flag, which makes the calculated field null.
            slot[0] = buffer ? 1 : 0;
            if (buffer)
                std::memcpy(slot + 1, buffer, std::size_t(field->DataSize()));
        }
    } else {
        // Table fields cannot be set while calculated fields are being computed.
        if (state == dsCalcFields)
            DatabaseError(QString::fromLatin1(zq::DataSetMessages::NotEditing));
        if (field->ReadOnly() && state != dsSetKey && state != dsFilter)
            DatabaseError(QString::fromLatin1(zq::DataSetMessages::FieldReadOnly).arg(field->DisplayName()));
        field->Validate(buffer);
        TDruvFieldZQ* item = FieldIdToField(field->FieldNo());
        const TFieldSlot slot = item ? SlotOf(item) : TFieldSlot{};
        const int index = slot.Description;
        if (record && index >= 0 && field->FieldKind() != fkInternalCalc) {
            const int position = slot.Position;
            TDruvFieldZQ* value = FScratchRow->GetFields()->GetItems(position);
            if (buffer && NativeBufferFormatter())
                CheckValueFits(field, value, buffer);
            // A value the item or the slot refuses leaves the record as it was.
            const TDruvFieldDescriptionZQ& description = FFieldDescriptions.at(index);
            // Reference slots hold objects, so their bytes are not copied aside; only plain slots
            // that lie inside the data part are saved.
            const bool reference = TDruvRecordBufferFormatterZQ::IsReferenceSlot(value->ValueAdapter().get());
            QByteArray saved;
            if (!reference && description.Offset >= 0 && description.Size > 0 &&
                std::uint32_t(description.Offset) + std::uint32_t(description.Size) <= FRecordSize)
                saved = QByteArray(reinterpret_cast<const char*>(record + description.Offset), description.Size);
            try {
                if (!buffer) {
                    value->Erase(); // a Null written clears the value
                } else if (TDruvDataSetBufferFormatterZQ* native = NativeBufferFormatter()) {
                    native->ReadNative(value, buffer, std::uint32_t(field->DataSize()));
                } else {
                    TDruvValueFormatterZQ* formatter = DataSetBufferFormatter();
                    formatter->SetBuffer(const_cast<void*>(buffer), std::uint32_t(field->DataSize()));
                    formatter->ReadValue(value);
                }
                RecordBufferFormatter()->WriteSlot(index, value, record, FRecordSize);
            } catch (const zq::Exception& e) {
                if (!saved.isEmpty())
                    std::memcpy(record + description.Offset, saved.constData(), std::size_t(saved.size()));
                throw EDruvExceptionZQ(QStringLiteral("Invalid value for field '%1': %2").arg(field->DisplayName(), e.message()));
            }
            // Only a successful write marks the field, so TransferModifiedFields later moves it to
            // the table.
            if (std::size_t(position) < FModifiedFields.size())
                FModifiedFields[std::size_t(position)] = true;
        }
    }
    // A field-change event is sent except in the calc-fields, filter and new-value states.
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

// Checks a host value against the RFC item before conversion. For BYTE, the first two bytes of the
// host buffer give the length, compared with the item's data size. For NUM, the decimal digits of
// the integer are compared with the item's character size. Example: 12345 for a NUM of 3
// characters throws "5 digits, at most 3". Other types, and NUM host sizes other than 2, 4, 8 or
// 16, are not checked.
void TDruvClientCompCustomTableZQ::CheckValueFits(const TField* field, TDruvFieldZQ* item, const void* buffer)
{
    // The host field may hold more than the RFC field: a BYTE of up to 8 bytes is declared with
    // 8192 bytes, a NUM as an integer that has more digits.
    qsizetype length = 0;
    qsizetype limit = 0;
    const char* unit = nullptr;
    switch (item->GetDataType()) {
    case dtByteZQ: {
        std::uint16_t bytes = 0;
        std::memcpy(&bytes, buffer, std::min<std::size_t>(2, std::size_t(field->DataSize())));
        length = bytes;
        limit = qsizetype(item->GetDataSize());
        unit = "bytes";
        break;
    }
    case dtNumZQ: {
        __int128 number = 0;
        switch (field->DataSize()) {
        case 2: number = LoadNative<std::int16_t>(buffer); break;
        case 4: number = LoadNative<std::int32_t>(buffer); break;
        case 8: number = LoadNative<std::int64_t>(buffer); break;
        case 16: number = LoadNative<__int128>(buffer); break;
        default: return;
        }
        if (number < 0)
            return; // the conversion refuses it
        length = 1;
        // Digits are counted by division: 0 to 9 count 1, 10 counts 2, 999 counts 3.
        while (number >= 10) {
            number /= 10;
            ++length;
        }
        limit = qsizetype(item->GetCharacterSize());
        unit = "digits";
        break;
    }
    case dtNullZQ:
    case dtCharZQ:
    case dtDateZQ:
    case dtBCDZQ:
    case dtTimeZQ:
    case dtFloatZQ:
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ:
    case dtStructureZQ:
    case dtStringZQ:
    case dtXStringZQ:
    case dtLineTypeZQ:
        return;
    }
    if (length > limit)
        throw EDruvExceptionZQ(QStringLiteral("Value of field '%1' is too long: %2 %3, at most %4.")
                                   .arg(field->DisplayName())
                                   .arg(length)
                                   .arg(QLatin1String(unit))
                                   .arg(limit));
}

// ---- Searching --------------------------------------------------------------------------------------

namespace {

constexpr std::int64_t MillisecondsPerDay = 86400000;

std::int64_t DayOf(TDateTime value)
{
    return std::int64_t(std::floor(value));
}

// The time of day in milliseconds, from the absolute value of the fraction, rounded and wrapped
// into 0..86399999. Example: 0.5 gives 43200000, and a fraction that rounds to a whole day gives
// 0.
std::int64_t MillisecondsOf(TDateTime value)
{
    return std::llround(std::fabs(value - std::trunc(value)) * double(MillisecondsPerDay)) % MillisecondsPerDay;
}

bool IsNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

/// A key of Locate converted once to the type of its table field, as the data-set field would
/// take it: a day, milliseconds since midnight, an exact decimal, the bytes of a hexadecimal text,
/// or the key itself.
struct TLocateKey
{
    bool Null = false;
    bool Valid = true; // false: the key does not convert, so no row matches
    // Holds days for DATE keys and milliseconds for TIME keys; Decimal serves BCD and NUM, and
    // Value keeps the raw key, or the bytes decoded from text for BYTE and XSTRING.
    std::int64_t Whole = 0;
    TBcd Decimal;
    QVariant Value;
};

// Each key is converted once per search instead of once per row. Number keys for dates and times
// are read as TDateTime values. Texts are parsed, and dates are counted in days from the zero date
// below. Example: a DATE key of 2.75 gives Whole 2, and a QDate of 1900-01-01 also gives 2.
TLocateKey ConvertKey(TDruvFieldZQ* field, const QVariant& key)
{
    TLocateKey result;
    result.Null = TDruvVariantZQ::IsEmptyOrNull(key);
    result.Value = key;
    if (result.Null)
        return result;
    const QDate zero(1899, 12, 30);
    switch (field->GetDataType()) {
    case dtDateZQ: {
        QDate date;
        if (key.typeId() == QMetaType::QDate)
            date = key.toDate();
        else if (key.typeId() == QMetaType::QDateTime)
            date = key.toDateTime().date();
        else if (IsNumber(key)) {
            result.Whole = DayOf(key.toDouble());
            return result;
        } else {
            date = ParseDateText(key.toString());
        }
        // A date that does not parse makes the key invalid, so it matches no row.
        result.Valid = date.isValid();
        result.Whole = result.Valid ? zero.daysTo(date) : 0;
        return result;
    }
    case dtTimeZQ: {
        QTime time;
        if (key.typeId() == QMetaType::QTime)
            time = key.toTime();
        else if (key.typeId() == QMetaType::QDateTime)
            time = key.toDateTime().time();
        else if (IsNumber(key)) {
            result.Whole = MillisecondsOf(key.toDouble());
            return result;
        } else {
            time = ParseTimeText(key.toString());
        }
        result.Valid = time.isValid();
        result.Whole = result.Valid ? time.msecsSinceStartOfDay() : 0;
        return result;
    }
    case dtBCDZQ:
    case dtNumZQ:
        // A number or text that cannot become a decimal, whether by throwing or by failing to
        // parse, makes the key invalid.
        try {
            switch (key.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
                result.Decimal = TBcd::FromDouble(key.toDouble());
                break;
            case QMetaType::ULongLong:
                result.Decimal = TBcd::FromUInt64(key.toULongLong());
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                result.Decimal = TBcd::FromInt64(key.toLongLong());
                break;
            default:
                result.Valid = TBcd::TryParse(key.toString(), result.Decimal);
                break;
            }
        } catch (const std::exception&) {
            result.Valid = false;
        }
        return result;
    case dtByteZQ:
    case dtXStringZQ:
        // QByteArray keys are used as they are; other keys are read as hexadecimal text.
        if (key.typeId() != QMetaType::QByteArray) {
            QByteArray bytes;
            result.Valid = TVarBytesField::BytesOfText(key.toString(), bytes);
            result.Value = bytes;
        }
        return result;
    case dtNullZQ:
    case dtCharZQ:
    case dtFloatZQ:
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ:
    case dtStructureZQ:
    case dtStringZQ:
    case dtLineTypeZQ:
        break;
    }
    return result;
}

// A row without a value matches only a null key, and a null or invalid key matches no row that has
// one. Text honours the options: a case-insensitive whole match uses the collator, a partial match
// compares prefixes, lowercased when case is ignored. Otherwise CHAR compares exactly and STRING
// locale-aware. Any conversion error counts as no match.
bool KeyMatches(TDruvFieldZQ* field, bool hasValue, const TLocateKey& key, TLocateOptions options,
                const QCollator& collator)
{
    if (!hasValue)
        return key.Null;
    if (key.Null || !key.Valid)
        return false;
    try {
        switch (field->GetDataType()) {
        case dtCharZQ:
        case dtStringZQ: {
            const TDruvDataTypeZQ type = field->GetDataType();
            const QString value = type == dtCharZQ ? field->AsString() : field->AsVarString();
            const QString text = key.Value.toString();
            const bool caseInsensitive = options.testFlag(loCaseInsensitive);
            const bool partial = options.testFlag(loPartialKey);
            if (caseInsensitive && partial)
                return value.toLower().startsWith(text.toLower());
            if (caseInsensitive)
                return collator.compare(value, text) == 0;
            if (partial)
                return value.startsWith(text);
            if (type == dtCharZQ)
                return value == text;
            return QString::localeAwareCompare(value, text) == 0;
        }
        case dtDateZQ:
            return DayOf(field->AsDate()) == key.Whole;
        case dtTimeZQ:
            return MillisecondsOf(field->AsTime()) == key.Whole;
        case dtBCDZQ:
            return field->AsBCD() == key.Decimal;
        case dtNumZQ: {
            TBcd value;
            return TBcd::TryParse(field->AsString(), value) && value == key.Decimal;
        }
        case dtNullZQ:
        case dtByteZQ:
        case dtFloatZQ:
        case dtIntZQ:
        case dtInt2ZQ:
        case dtInt1ZQ:
        case dtStructureZQ:
        case dtXStringZQ:
        case dtLineTypeZQ: {
            // The key in the type of the field's value, as the engine's own search compares.
            const QVariant value = field->AsVariant();
            QVariant converted = key.Value;
            // A key that cannot convert to the type of the value matches nothing.
            if (!converted.convert(value.metaType()))
                return false;
            return QVariant::compare(value, converted) == QPartialOrdering::Equivalent;
        }
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

} // namespace

// Blank CHAR values count as empty here, so in Locate they match a null key the same as a missing
// value.
bool TDruvClientCompCustomTableZQ::ShowsValue(TDruvFieldZQ* field)
{
    if (!HasData(field))
        return false;
    // A record buffer holds CHAR values as text without trailing blanks: blanks alone are no value.
    return field->GetDataType() != dtCharZQ || !field->AsString().trimmed().isEmpty();
}

// Scans linearly from row 1 by moving the table itself. It returns the first matching row and
// leaves the table there, or returns 0 with the table back on its saved row. Names are split on
// ';' and trimmed, and empty names are skipped. One field takes the whole key, or the first
// element of a non-empty list. Several fields take list elements in order, with missing ones read
// as null. Example: "NAME;CITY" with ["A"] compares CITY with a null key, which matches rows where
// CITY has no value.
int TDruvClientCompCustomTableZQ::LocateRecord(const QString& keyFields, const QVariant& keyValues,
                                               TLocateOptions options)
{
    // The scan moves the table, so the base class is told its cursor position no longer holds.
    CursorPosChanged();
    RestoreReadPosition();
    IDruvTableZQ* table = GetTable();
    TDruvFieldCollectionZQ* tableFields = table->GetFields();
    std::vector<TDruvFieldZQ*> fields;
    for (const QString& name : keyFields.split(u';', Qt::SkipEmptyParts))
        if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
            fields.push_back(tableFields->ItemByName(trimmed));
    if (fields.empty())
        DatabaseError(QString::fromLatin1(zq::DataSetMessages::NoKeyFields));
    std::vector<TLocateKey> keys;
    if (fields.size() == 1) {
        keys.push_back(ConvertKey(fields[0], keyValues.typeId() == QMetaType::QVariantList && !keyValues.toList().isEmpty()
                                                 ? keyValues.toList().first()
                                                 : keyValues));
    } else {
        const QVariantList list = keyValues.toList();
        for (std::size_t i = 0; i < fields.size(); ++i)
            keys.push_back(ConvertKey(fields[i], i < std::size_t(list.size()) ? list[qsizetype(i)] : QVariant()));
    }
    // One collator for the whole search: setting one up per row would dominate a long table.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const int saved = table->GetRecNo();
    const int count = table->GetRecordCount();
    for (int row = 1; row <= count; ++row) {
        table->SetRecNo(row);
        bool matched = true;
        for (std::size_t i = 0; i < fields.size() && matched; ++i)
            matched = KeyMatches(fields[i], ShowsValue(fields[i]), keys[i], options, collator);
        if (matched)
            return row;
    }
    table->SetRecNo(saved);
    return 0;
}

bool TDruvClientCompCustomTableZQ::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
{
    const TComponentCallGuard call(this);
    DoBeforeScroll();
    (void)BrowseMark();
    if (LocateRecord(keyFields, keyValues, options) == 0)
        return false;
    // On a match the buffers resync around the found row and the after-scroll event follows.
    // Without a match false is returned, after the before-scroll event has already fired.
    Resync(true, true);
    DoAfterScroll();
    return true;
}

// Reads resultFields from the first matching row through TempBuffer in calc-fields state, without
// moving the data set. The table returns to its saved row after a success, and after a failure as
// long as the data set was not changed meanwhile. No match gives a null QVariant.
QVariant TDruvClientCompCustomTableZQ::Lookup(const QString& keyFields, const QVariant& keyValues,
                                              const QString& resultFields)
{
    const TComponentCallGuard call(this);
    const TOperationMark mark = BrowseMark();
    RestoreReadPosition();
    IDruvTableZQ* table = GetTable();
    const int saved = table->GetRecNo();
    if (LocateRecord(keyFields, keyValues, {}) == 0)
        return {};
    const TRecordBuffer buffer = TempBuffer();
    QVariant result;
    try {
        table->CopyRecord(buffer, FRecordSize, RecordBufferFormatter());
        TRecInfo* info = RecInfo(buffer);
        info->RecordNumber = table->GetRecNo();
        info->UpdateStatus = usUnmodified;
        info->BookmarkFlag = bfCurrent;
        CalculateFields(buffer);
        // The previous state is restored on both the normal and the failing path.
        const TDataSetState state = SetTempState(dsCalcFields);
        try {
            result = FieldValues(resultFields);
        } catch (...) {
            RestoreState(state);
            throw;
        }
        RestoreState(state);
    } catch (...) {
        // OnCalcFields may have closed the data set, and the table is then gone.
        if (Unchanged(mark)) {
            table->SetRecNo(saved);
            CursorPosChanged();
        }
        throw;
    }
    table->SetRecNo(saved);
    CursorPosChanged();
    return result;
}

void TDruvClientCompCustomTableZQ::SetFiltered(bool value)
{
    // Filtering cannot be switched on; only switching it off reaches the base class.
    if (value)
        throw EDruvExceptionZQ(QStringLiteral("Filter is not implemented in '%1'.").arg(ClassName()));
    TDataSet::SetFiltered(value);
}

void TDruvClientCompCustomTableZQ::SetFilterText(const QString& value)
{
    // Only an empty filter text is accepted.
    if (!value.isEmpty())
        throw EDruvExceptionZQ(QStringLiteral("Filter is not implemented in '%1'.").arg(ClassName()));
    TDataSet::SetFilterText(value);
}
