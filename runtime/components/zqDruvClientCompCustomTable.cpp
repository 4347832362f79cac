// TDruvClientCompCustomTableZQ: the data-set engine's slots over an RFC table.

#include "zqDruvClientComp.h"

#include <QCollator>

#include <cstring>
#include <limits>

namespace {

constexpr std::uint32_t RecInfoSize = 8;

void CheckedAdd(std::uint32_t& total, std::uint32_t size)
{
    if (size > std::uint32_t(std::numeric_limits<std::int32_t>::max()) - total)
        throw EDruvExceptionZQ(QStringLiteral("The record of the data set is too large (more than %1 bytes).")
                                   .arg(std::numeric_limits<std::int32_t>::max()));
    total += size;
}

bool IsEditingState(TDataSetState state)
{
    return state == dsEdit || state == dsInsert;
}

} // namespace

struct TDruvClientCompCustomTableZQ::TRecInfo
{
    std::int32_t RecordNumber;
    std::uint8_t UpdateStatus;
    std::uint8_t BookmarkFlag;
    std::uint8_t Spare[2];
};

TDruvClientCompCustomTableZQ::TDruvClientCompCustomTableZQ(TComponent* owner) : TDataSet(owner) {}

TDruvClientCompCustomTableZQ::~TDruvClientCompCustomTableZQ() = default;

void TDruvClientCompCustomTableZQ::BeforeDestruction()
{
    SetRemoteObject(nullptr);
    TDataSet::BeforeDestruction();
}

// ---- Properties -----------------------------------------------------------------------------------

TDruvValueFormatterZQ* TDruvClientCompCustomTableZQ::DataSetBufferFormatter()
{
    if (!FDataSetBufferFormatter)
        FDataSetBufferFormatter = std::make_unique<TDruvDataSetBufferFormatterZQ>();
    return FDataSetBufferFormatter.get();
}

void TDruvClientCompCustomTableZQ::SetDataSetBufferFormatter(TDruvValueFormatterZQ* value)
{
    if (value == FDataSetBufferFormatter.get())
        return;
    CheckInactive();
    FDataSetBufferFormatter = value ? value->Clone() : nullptr;
}

void TDruvClientCompCustomTableZQ::SetReadOnly(bool value)
{
    CheckInactive();
    FReadOnly = value;
}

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
    if (value) {
        value->AddTable(this);
        value->FreeNotification(this);
    }
}

TDruvClientCompFunctionZQ* TDruvClientCompCustomTableZQ::GetFunc() const
{
    if (!FRemoteObject)
        return nullptr;
    auto* function = qobject_cast<TDruvClientCompFunctionZQ*>(FRemoteObject);
    if (!function)
        throw zq::EConvertError(QStringLiteral("Invalid class typecast"));
    return function;
}

void TDruvClientCompCustomTableZQ::Notification(TComponent* component, TOperation operation)
{
    TDataSet::Notification(component, operation);
    if (operation == opRemove && component == FRemoteObject)
        SetRemoteObject(nullptr);
}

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
    if (Active())
        CheckBrowseMode();
}

void TDruvClientCompCustomTableZQ::LinkedDataSetRefresh()
{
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
    if (!FRecordBufferFormatter)
        FRecordBufferFormatter = std::make_unique<TDruvRecordBufferFormatterZQ>(&FFieldDescriptions);
    return FRecordBufferFormatter.get();
}

std::uint32_t TDruvClientCompCustomTableZQ::InitFieldDescriptions()
{
    FFieldDescriptions.clear();
    IDruvTableZQ* table = GetTable();
    if (!table)
        return 0;
    std::uint32_t offset = 0;
    for (TDruvFieldZQ* field : *table->GetFields()) {
        const std::uint32_t size = TDruvRecordBufferFormatterZQ::SlotSize(field->ValueAdapter().get());
        // Text is read in place as UTF-16: every slot starts on an even offset (a BYTE slot may
        // have an odd size).
        CheckedAdd(offset, offset % 2);
        const std::uint32_t start = offset;
        CheckedAdd(offset, size);
        FFieldDescriptions.append(TDruvFieldDescriptionZQ(field->Name(), std::int32_t(start), std::int32_t(size)));
    }
    return offset;
}

void TDruvClientCompCustomTableZQ::InitBufferPointers()
{
    FRecordSize = InitFieldDescriptions();
    std::uint32_t size = FRecordSize;
    CheckedAdd(size, std::uint32_t(CalcFieldsSize()));
    // The record information is used in place: it starts at its own alignment.
    CheckedAdd(size, std::uint32_t((alignof(TRecInfo) - size % alignof(TRecInfo)) % alignof(TRecInfo)));
    FRecInfoOfs = size;
    CheckedAdd(size, RecInfoSize);
    FRecBufSize = size;
    SetBookmarkSize(4);
    RecordBufferFormatter()->SetLengthPrefixedSlots(LaysOutRecord());
    BuildScratchRow();
}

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
        if (index >= FFieldDescriptions.size() || FFieldDescriptions[index].Name != field->Name())
            index = TDruvFieldLayoutTextFormatterZQ::FindField(field->Name(), FFieldDescriptions, i);
        FFieldSlots.insert(field, TFieldSlot{index, i});
    }
}

TDruvFieldZQ* TDruvClientCompCustomTableZQ::FieldIdToField(int fieldId)
{
    IDruvTableZQ* table = GetTable();
    if (fieldId < 1 || !table)
        return nullptr;
    TDruvFieldCollectionZQ* fields = table->GetFields();
    return fieldId <= fields->Count() ? fields->GetItems(fieldId - 1) : nullptr;
}

bool TDruvClientCompCustomTableZQ::HasData(TDruvFieldZQ* field)
{
    return field->IsInitialized() && DataSetBufferFormatter()->CanWrite(field->ValueAdapter().get());
}

QString TDruvClientCompCustomTableZQ::UniqueFieldDefName(const TFieldDefs& defs, const QString& name)
{
    if (!defs.Find(name))
        return name;
    for (int number = 1;; ++number)
        if (QString numbered = QStringLiteral("%1_%2").arg(name).arg(number); !defs.Find(numbered))
            return numbered;
}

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
    AddFieldDef(field, fieldNo, FieldDefs());
    ++fieldNo;
}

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
    AllocateTable();
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    InitBufferPointers();
    GetTable()->SetRecNo(0);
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
    FScratchRow.reset();
    FFieldSlots.clear();
    FModifiedFields.clear();
    FreeTable();
}

bool TDruvClientCompCustomTableZQ::IsCursorOpen()
{
    IDruvTableZQ* table = GetTable();
    return table && table->GetActive();
}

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
    static_assert(sizeof(TRecInfo) == RecInfoSize);
    return reinterpret_cast<TRecInfo*>(buffer + FRecInfoOfs);
}

TRecordBuffer TDruvClientCompCustomTableZQ::AllocRecordBuffer()
{
    auto* buffer = new std::uint8_t[FRecBufSize];
    std::memset(buffer, 0, FRecBufSize);
    return buffer;
}

void TDruvClientCompCustomTableZQ::FreeRecordBuffer(TRecordBuffer& buffer)
{
    delete[] buffer;
    buffer = nullptr;
}

int TDruvClientCompCustomTableZQ::GetRecordSize()
{
    return int(FRecordSize);
}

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
    FScratchRow->Erase();
    FScratchRow->CopyRecord(buffer, FRecordSize, RecordBufferFormatter());
}

void TDruvClientCompCustomTableZQ::ClearCalcFields(TRecordBuffer buffer)
{
    std::memset(buffer + FRecordSize, 0, std::size_t(CalcFieldsSize()));
}

void TDruvClientCompCustomTableZQ::InitRecord(TRecordBuffer buffer)
{
    TDataSet::InitRecord(buffer);
    TRecInfo* info = RecInfo(buffer);
    info->RecordNumber = 0;
    info->UpdateStatus = usInserted;
    info->BookmarkFlag = bfInserted;
    ResetModified();
}

TGetResult TDruvClientCompCustomTableZQ::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck)
{
    try {
        IDruvTableZQ* table = GetTable();
        if (mode == gmNext)
            table->SetRecNo(table->GetRecNo() + 1);
        else if (mode == gmPrior)
            table->SetRecNo(table->GetRecNo() - 1);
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
    // The table stays on a record being inserted or edited: its Post writes there.
    if (IsEditingState(State()))
        return;
    GetTable()->SetRecNo(recNo);
}

int TDruvClientCompCustomTableZQ::GetRecordCount()
{
    CheckActive();
    return GetTable()->GetRecordCount();
}

int TDruvClientCompCustomTableZQ::GetRecNo()
{
    CheckActive();
    const TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return buffer ? RecInfo(buffer)->RecordNumber : -1;
}

void TDruvClientCompCustomTableZQ::SetRecNo(int value)
{
    CheckBrowseMode();
    if (value == RecNo())
        return;
    DoBeforeScroll();
    GetTable()->SetRecNo(value);
    Resync(false, true);
    DoAfterScroll();
}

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
    MoveTable(BookmarkRecNo(bookmark));
}

void TDruvClientCompCustomTableZQ::InternalSetToRecord(TRecordBuffer buffer)
{
    MoveTable(RecInfo(buffer)->RecordNumber);
}

bool TDruvClientCompCustomTableZQ::BookmarkValid(const TBookmark& bookmark)
{
    IDruvTableZQ* table = GetTable();
    if (!table || !table->GetActive() || bookmark.size() < 4)
        return false;
    CursorPosChanged();
    const int recNo = BookmarkRecNo(bookmark.constData());
    return recNo >= 1 && recNo <= table->GetRecordCount();
}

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
    GetTable()->SetRecNo(0);
}

void TDruvClientCompCustomTableZQ::InternalLast()
{
    IDruvTableZQ* table = GetTable();
    table->SetRecNo(table->GetRecordCount() + 1);
}

bool TDruvClientCompCustomTableZQ::GetCanModify()
{
    IDruvTableZQ* table = GetTable();
    return table && !table->GetReadOnly() && !FReadOnly;
}

void TDruvClientCompCustomTableZQ::ResetModified()
{
    FModifiedFields.assign(FScratchRow ? std::size_t(FScratchRow->GetFields()->Count()) : 0, false);
}

void TDruvClientCompCustomTableZQ::InternalEdit()
{
    GetTable()->Edit();
    FTableEditing = true;
    ResetModified();
}

void TDruvClientCompCustomTableZQ::InternalInsert()
{
    IDruvTableZQ* table = GetTable();
    table->Insert();
    FTableEditing = true;
    FInsertRecNo = table->GetRecNo();
}

void TDruvClientCompCustomTableZQ::CancelTableEdit()
{
    if (!FTableEditing)
        return;
    FTableEditing = false;
    GetTable()->Cancel();
}

void TDruvClientCompCustomTableZQ::InternalCancel()
{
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
    GetTable()->Refresh();
}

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
    TransferModifiedFields(buffer);
    // The table leaves its edit also when its post fails (with the row as it was).
    FTableEditing = false;
    table->Post();
    ResetModified();
    WriteTableFields(buffer);
    TRecInfo* info = RecInfo(buffer);
    info->RecordNumber = table->GetRecNo();
    info->UpdateStatus = usUnmodified;
    info->BookmarkFlag = bfCurrent;
}

void TDruvClientCompCustomTableZQ::InternalPost()
{
    TDataSet::InternalPost();
    IDruvTableZQ* table = GetTable();
    const bool inserting = State() == dsInsert;
    // A field read or a view may have asked for other records meanwhile: an insert goes where it
    // was started.
    if (inserting)
        table->SetRecNo(FInsertRecNo);
    try {
        PostToTable(ActiveBuffer());
    } catch (...) {
        // The record stays in edit or insert state: a table that left its edit takes the row up
        // again, so that the record can be posted once more or cancelled.
        if (!FTableEditing) {
            try {
                if (inserting) {
                    table->SetRecNo(FInsertRecNo);
                    table->Insert();
                } else {
                    table->Edit();
                }
                FTableEditing = true;
            } catch (...) {
                // The post's own error is the one to report.
            }
        }
        throw;
    }
}

void TDruvClientCompCustomTableZQ::InternalAddRecord(TRecordBuffer buffer, bool append)
{
    IDruvTableZQ* table = GetTable();
    if (append)
        table->Append();
    else
        table->Insert();
    FTableEditing = true;
    try {
        PostToTable(buffer);
    } catch (...) {
        // The record is dropped: so is the table's new row.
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
    if (field->FieldNo() > 0)
        return ReadFieldData(field->FieldNo(), buffer, std::uint32_t(field->DataSize()));
    const TRecordBuffer record = GetActiveRecBuf();
    if (!record)
        return false;
    const TDataSetState state = State();
    if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields)
        return true;
    const std::uint8_t* slot = record + FRecordSize + field->Offset();
    if (slot[0] == 0)
        return false;
    if (buffer)
        std::memcpy(buffer, slot + 1, std::size_t(field->DataSize()));
    return true;
}

bool TDruvClientCompCustomTableZQ::GetFieldData(int fieldNo, void* buffer)
{
    return ReadFieldData(fieldNo, buffer, 0);
}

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
    TDruvFieldZQ* value = FScratchRow->GetFields()->GetItems(slot.Position);
    const TDruvDataTypeZQ type = value->GetDataType();
    if (type == dtStructureZQ)
        return false;
    TDruvValueFormatterZQ* formatter = DataSetBufferFormatter();
    auto* native = dynamic_cast<TDruvDataSetBufferFormatterZQ*>(formatter);
    if (type == dtCharZQ && native && LaysOutRecord()) {
        // The common case without the round trip through the scratch item: the same text.
        const QStringView text = RecordBufferFormatter()->CharSlot(index, record, FRecordSize);
        if (text.isEmpty())
            return false;
        if (buffer) {
            if (bufferSize == 0)
                bufferSize = native->GetDataSize(value->ValueAdapter().get());
            std::memset(buffer, 0, bufferSize);
            const std::size_t room = bufferSize >= 2 ? bufferSize / 2 - 1 : 0;
            std::memcpy(buffer, text.utf16(), std::min<std::size_t>(std::size_t(text.size()), room) * 2);
        }
        return true;
    }
    RecordBufferFormatter()->ReadSlot(index, value, record, FRecordSize);
    if (!HasData(value))
        return false;
    if (!buffer)
        return true;
    if (bufferSize == 0)
        bufferSize = formatter->GetDataSize(value->ValueAdapter().get());
    std::memset(buffer, 0, bufferSize);
    if (native) {
        native->WriteNative(value, buffer, bufferSize);
    } else {
        formatter->SetBuffer(buffer, bufferSize);
        formatter->WriteValue(value);
    }
    return true;
}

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
            slot[0] = buffer ? 1 : 0;
            if (buffer)
                std::memcpy(slot + 1, buffer, std::size_t(field->DataSize()));
        }
    } else {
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
            if (!buffer) {
                value->Erase(); // a Null written clears the value
            } else if (auto* native = dynamic_cast<TDruvDataSetBufferFormatterZQ*>(DataSetBufferFormatter())) {
                native->ReadNative(value, buffer, std::uint32_t(field->DataSize()));
            } else {
                TDruvValueFormatterZQ* formatter = DataSetBufferFormatter();
                formatter->SetBuffer(const_cast<void*>(buffer), std::uint32_t(field->DataSize()));
                formatter->ReadValue(value);
            }
            RecordBufferFormatter()->WriteSlot(index, value, record, FRecordSize);
            if (std::size_t(position) < FModifiedFields.size())
                FModifiedFields[std::size_t(position)] = true;
        }
    }
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

// ---- Searching --------------------------------------------------------------------------------------

namespace {

bool KeyMatches(TDruvFieldZQ* field, bool hasValue, const QVariant& key, TLocateOptions options,
                const QCollator& collator)
{
    const bool keyIsNull = TDruvVariantZQ::IsEmptyOrNull(key);
    if (!hasValue)
        return keyIsNull;
    if (keyIsNull)
        return false;
    const TDruvDataTypeZQ type = field->GetDataType();
    if (type == dtCharZQ || type == dtStringZQ) {
        const QString value = type == dtCharZQ ? field->AsString() : field->AsVarString();
        const QString text = key.toString();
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
    try {
        return field->AsVariant() == key;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool TDruvClientCompCustomTableZQ::ShowsValue(TDruvFieldZQ* field)
{
    if (!HasData(field))
        return false;
    // A record buffer holds CHAR values as text without trailing blanks: blanks alone are no value.
    return field->GetDataType() != dtCharZQ || !field->AsString().trimmed().isEmpty();
}

int TDruvClientCompCustomTableZQ::LocateRecord(const QString& keyFields, const QVariant& keyValues,
                                               TLocateOptions options)
{
    CheckBrowseMode();
    CursorPosChanged();
    IDruvTableZQ* table = GetTable();
    TDruvFieldCollectionZQ* tableFields = table->GetFields();
    std::vector<TDruvFieldZQ*> fields;
    for (const QString& name : keyFields.split(u';', Qt::SkipEmptyParts))
        if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
            fields.push_back(tableFields->ItemByName(trimmed));
    if (fields.empty())
        return 0;
    std::vector<QVariant> keys;
    if (fields.size() == 1) {
        keys.push_back(keyValues.typeId() == QMetaType::QVariantList && !keyValues.toList().isEmpty()
                           ? keyValues.toList().first()
                           : keyValues);
    } else {
        const QVariantList list = keyValues.toList();
        for (std::size_t i = 0; i < fields.size(); ++i)
            keys.push_back(i < std::size_t(list.size()) ? list[qsizetype(i)] : QVariant());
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
    DoBeforeScroll();
    if (LocateRecord(keyFields, keyValues, options) == 0)
        return false;
    Resync(true, true);
    DoAfterScroll();
    return true;
}

QVariant TDruvClientCompCustomTableZQ::Lookup(const QString& keyFields, const QVariant& keyValues,
                                              const QString& resultFields)
{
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
        const TDataSetState state = SetTempState(dsCalcFields);
        try {
            result = FieldValues(resultFields);
        } catch (...) {
            RestoreState(state);
            throw;
        }
        RestoreState(state);
    } catch (...) {
        table->SetRecNo(saved);
        CursorPosChanged();
        throw;
    }
    table->SetRecNo(saved);
    CursorPosChanged();
    return result;
}

void TDruvClientCompCustomTableZQ::SetFiltered(bool value)
{
    if (value)
        throw EDruvExceptionZQ(QStringLiteral("Filter is not implemented in '%1'.").arg(ClassName()));
    TDataSet::SetFiltered(value);
}

void TDruvClientCompCustomTableZQ::SetFilterText(const QString& value)
{
    if (!value.isEmpty())
        throw EDruvExceptionZQ(QStringLiteral("Filter is not implemented in '%1'.").arg(ClassName()));
    TDataSet::SetFilterText(value);
}
