// Tables: the 1-based cursor over an RFC table with its edit states.
#include "zqDruvCore.h"

// The row structure gets this table as its name provider, so the structure's GetName questions
// come back to GetName below with the structure as asker.
TDruvTableZQ::TDruvTableZQ(const TDruvHandleProviderRefZQ& handleProvider,
                           const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                           const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvDataFormatItemZQ(dataFormatProvider), FFuncHandleProvider(handleProvider),
      FCurrentStructure(std::make_unique<TDruvTableStructureZQ>(dataFormatProvider, errorHandler, this)),
      FErrorHandler(errorHandler)
{
}

TDruvTableZQ::~TDruvTableZQ()
{
    // Close ends in FetchRow; with fetching disabled, closing on destruction reads and clears no
    // field values.
    FFetchDisabled = true;
    // Close raises for an inactive table only through CheckBrowse, which SetActive skips; any
    // other failure is traced, never thrown out of the destructor.
    try {
        SetActive(false);
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Closing the table on destruction failed: ") + QString::fromUtf8(error.what()));
    }
}

QString TDruvTableZQ::GetName(TObject* asker)
{
    // Only the row structure gets the path from the collection, when the collection provides
    // names, or the bare item name when it does not; every other asker gets the item's answer.
    if (asker == FCurrentStructure.get()) {
        if (auto* collection = dynamic_cast<IDruvNameProviderZQ*>(List()))
            return collection->GetName(this);
        return Name();
    }
    return TDruvDataFormatItemZQ::GetName(asker);
}

DATA_CONTAINER_HANDLE TDruvTableZQ::GetHandle()
{
    // A pending row is moved to here (RfcMoveTo), so asking for the handle can cost an RFC call.
    return FCurrentStructure->CurrentRow();
}

// ---- Checks --------------------------------------------------------------------------------------

void TDruvTableZQ::CheckInactive() const
{
    if (FState != rsInactiveZQ)
        throw EDruvExceptionZQ(QStringLiteral("Table must be inactive to perform operation."));
}

void TDruvTableZQ::CheckBrowse() const
{
    if (FState != rsBrowseZQ)
        throw EDruvExceptionZQ(QStringLiteral("Table must be in browsing state to perform operation."));
}

void TDruvTableZQ::CheckEditing() const
{
    if (FState != rsEditZQ && FState != rsInsertZQ)
        throw EDruvExceptionZQ(QStringLiteral("Table must be in editing/inserting state to perform operation."));
}

void TDruvTableZQ::CheckNotEditing() const
{
    if (FState == rsEditZQ || FState == rsInsertZQ)
        throw EDruvExceptionZQ(QStringLiteral("Table must not be in editing state to perform operation."));
}

void TDruvTableZQ::CheckWritable() const
{
    if (FReadOnly)
        throw EDruvExceptionZQ(QStringLiteral("Table is read only."));
}

void TDruvTableZQ::SetReadOnly(bool value)
{
    // Post checks writability again, so refusing the change during an edit keeps an edit that
    // began writable from failing at Post.
    CheckNotEditing();
    FReadOnly = value;
}

// ---- Opening and fetching ------------------------------------------------------------------------

void TDruvTableZQ::SetActive(bool value)
{
    // Setting the state the table already has does nothing, so SetActive(false) on an inactive
    // table never reaches Close's CheckBrowse.
    if (value == GetActive())
        return;
    if (value)
        Open();
    else
        Close();
}

void TDruvTableZQ::Open()
{
    CheckInactive();
    if (FTableHandle)
        throw EDruvExceptionZQ(QStringLiteral("Table is already open."));
    // Without a function handle provider, RfcGetTable is asked with a null function handle.
    DATA_CONTAINER_HANDLE function = FFuncHandleProvider ? FFuncHandleProvider->GetHandle() : nullptr;
    RFC_TABLE_HANDLE handle = nullptr;
    Environment()->RfcGetTable(function, Name(), handle);
    FTableHandle = handle;
    // The structure's SetTableHandle also clears its moved epoch, so CurrentRowReader cannot reuse
    // a move made on an earlier table handle.
    FCurrentStructure->SetTableHandle(handle);
    try {
        // Fills the row fields from the table's type description.
        FCurrentStructure->Refresh();
    } catch (...) {
        // A failed open holds no handle, or every later Open would find the table already open
        // while Close refuses an inactive one.
        FTableHandle = nullptr;
        FCurrentStructure->SetTableHandle(nullptr);
        throw;
    }
    FState = rsBrowseZQ;
    // The row count starts at PreallocRows rather than an RFC count; only Refresh asks the RFC
    // table. With PreallocRows 0, Eof is set and FetchRow clears the fields.
    FRecordCount = FPreallocRows;
    FRecNo = 1;
    FEof = FRecordCount <= 0;
    FBof = true;
    FetchRow();
}

void TDruvTableZQ::Close()
{
    // An open edit or insert is cancelled first; CheckBrowse then raises for a table that is
    // already inactive.
    if (FState == rsEditZQ || FState == rsInsertZQ)
        Cancel();
    CheckBrowse();
    // No RFC call: the table belongs to the function container.
    FTableHandle = nullptr;
    FCurrentStructure->SetTableHandle(nullptr);
    FEof = true;
    FBof = true;
    FRecNo = 1;
    FRecordCount = 0;
    FState = rsInactiveZQ;
    // With the count at 0 this always takes ResetFields, so closed tables show cleared values.
    FetchRow();
}

[[gnu::hot]] void TDruvTableZQ::ResetFields()
{
    // Without a row every adapter reads nothing, so the refresh leaves empty values.
    FCurrentStructure->SetCurrentRow(nullptr);
    FCurrentStructure->RefreshValues();
}

[[gnu::hot]] void TDruvTableZQ::FetchRow()
{
    if (FFetchDisabled)
        return;
    // Adapters that read through the table handle, or follow the cursor's fields, read anew.
    if (FTableHandle)
        TDruvEnvironmentZQ::ContainerChanged(FTableHandle);
    if (FRecNo >= 1 && FRecNo <= FRecordCount) {
        // RecNo is 1-based and the RFC index 0-based: RecNo 3 becomes pending index 2, and no RFC
        // call happens until a field reads it.
        FCurrentStructure->SetCurrentRowPending(unsigned(FRecNo - 1));
        FCurrentStructure->RefreshValues();
        return;
    }
    ResetFields();
}

void TDruvTableZQ::Refresh()
{
    CheckBrowse();
    FRecordCount = int(Environment()->RfcGetRowCount(FTableHandle));
    // Four cases. Count 0 gives RecNo 0 with Bof and Eof set. Count 5 with RecNo 8 gives RecNo 5
    // and Eof, with Bof unchanged. Count 3 with RecNo 0 gives RecNo 1 with Bof set and Eof clear.
    if (FRecordCount == 0) {
        // An empty table is both before its first and after its last row.
        FRecNo = 0;
        FBof = true;
        FEof = true;
    } else if (FRecordCount < FRecNo) {
        FRecNo = FRecordCount;
        FEof = true;
    } else if (FRecNo <= 0) {
        FRecNo = 1;
        FBof = true;
        FEof = false; // on row 1 of a filled table
    } else {
        FBof = false;
        FEof = false;
    }
    FetchRow();
}

// ---- Moves ---------------------------------------------------------------------------------------

void TDruvTableZQ::First()
{
    CheckBrowse();
    FRecNo = 1;
    FEof = FRecordCount <= 0;
    FBof = true;
    FetchRow();
}

void TDruvTableZQ::Prior()
{
    CheckBrowse();
    // At RecNo 1 or 0 the cursor stays and only Bof is set. Eof is then worked out from the
    // position, so RecNo 0 in an empty table also sets Eof.
    if (FRecNo < 2) {
        FBof = true;
    } else {
        --FRecNo;
        FBof = false;
    }
    FEof = FRecNo > FRecordCount || FRecNo <= 0;
    FetchRow();
}

[[gnu::hot]] void TDruvTableZQ::Next()
{
    CheckBrowse();
    // On the last row the cursor stays and Eof is set. Bof is true only for a position outside
    // 1..RecordCount.
    if (FRecNo < FRecordCount) {
        ++FRecNo;
        FEof = false;
    } else {
        FEof = true;
    }
    FBof = FRecNo > FRecordCount || FRecNo <= 0;
    FetchRow();
}

void TDruvTableZQ::Last()
{
    CheckBrowse();
    // An empty table keeps its RecNo, and Eof is set either way.
    if (FRecordCount > 0)
        FRecNo = FRecordCount;
    FEof = true;
    FBof = FRecNo > FRecordCount || FRecNo <= 0;
    FetchRow();
}

void TDruvTableZQ::SetRecNo(int value)
{
    if (value == FRecNo)
        return;
    // Clamped to 0..RecordCount+1. With 4 rows, -3 becomes 0 (Bof) and 9 becomes 5 (Eof). Only the
    // browse state refetches, so edited or inserted values are not overwritten.
    FRecNo = value < 0 ? 0 : value > FRecordCount ? FRecordCount + 1 : value;
    FBof = FRecNo < 1;
    FEof = FRecordCount < FRecNo;
    if (FState == rsBrowseZQ)
        FetchRow();
}

// ---- Editing -------------------------------------------------------------------------------------

void TDruvTableZQ::Edit()
{
    CheckBrowse();
    CheckWritable();
    // Editing an empty table becomes an append in the insert state.
    if (FRecordCount == 0) {
        Append();
        return;
    }
    // The fields are read from the row first, so the snapshot holds the row's stored values.
    FCurrentStructure->RefreshValues();
    // The row as it was, to put back when Post fails half-way through the fields.
    FEditSnapshot.clear();
    for (TDruvFieldZQ* field : *GetFields())
        FEditSnapshot.push_back(TDruvDataTypeHelperZQ::IsPrimitive(field->GetDataType()) ? field->AsVariant() : QVariant());
    GetFields()->BeginUpdate();
    FState = rsEditZQ;
}

[[gnu::hot]] void TDruvTableZQ::Insert()
{
    CheckBrowse();
    CheckWritable();
    // An insert starts from cleared fields on no row; the RFC row is made only at Post.
    ResetFields();
    GetFields()->BeginUpdate();
    FState = rsInsertZQ;
}

[[gnu::hot]] void TDruvTableZQ::Append()
{
    Insert();
    // Set after Insert so Post sees a position past the end and appends.
    FRecNo = FRecordCount + 1;
}

[[gnu::hot]] void TDruvTableZQ::Post()
{
    CheckEditing();
    CheckWritable();
    // State, position and count are kept so a failure can undo the new row and the cursor move.
    const TDruvTableStateZQ state = FState;
    const int recNo = FRecNo;
    const int recordCount = FRecordCount;
    TDruvEnvironmentZQ* environment = Environment();
    int newRowIndex = -1;
    try {
        if (state == rsInsertZQ) {
            RFC_STRUCTURE_HANDLE row = nullptr;
            // A position outside the rows appends at the end. Otherwise the new row is inserted
            // before the row at RecNo (index RecNo-1), and RecNo then points at the new row.
            if (FRecNo < 1 || FRecNo > FRecordCount) {
                row = environment->RfcAppendNewRow(FTableHandle);
                newRowIndex = FRecordCount;
                ++FRecordCount;
                FRecNo = FRecordCount;
            } else {
                environment->RfcMoveTo(FTableHandle, unsigned(FRecNo - 1));
                row = environment->RfcInsertNewRow(FTableHandle);
                newRowIndex = FRecNo - 1;
                ++FRecordCount;
            }
            // The new row becomes the current row before EndUpdate, so the fields' values are
            // written into it.
            FCurrentStructure->SetCurrentRow(row);
        }
        GetFields()->EndUpdate();
        // The row fields' writes are announced here, once for the row: adapters that read
        // through the table handle read them anew.
        TDruvEnvironmentZQ::ContainerChanged(FTableHandle);
    } catch (...) {
        // No blank or partial row stays behind, and the fields leave their bracket.
        FState = rsBrowseZQ;
        // Cleanup has its own try, so a second failure is traced and the original error is still
        // rethrown.
        try {
            if (GetFields()->IsUpdating())
                GetFields()->CancelUpdate();
            // A row added by this Post is deleted again, and the count and position go back to
            // what they were before.
            if (newRowIndex >= 0) {
                environment->RfcMoveTo(FTableHandle, unsigned(newRowIndex));
                environment->RfcDeleteCurrentRow(FTableHandle);
                FRecordCount = recordCount;
                FRecNo = recNo;
            } else if (state == rsEditZQ) {
                RestoreEditedRow();
            }
            FetchRow();
        } catch (const std::exception& cleanupError) {
            Trace(QStringLiteral("Cleaning up after a failed Post failed: ") + QString::fromUtf8(cleanupError.what()));
        }
        throw;
    }
    FState = rsBrowseZQ;
    // A successful Post always leaves the cursor on a real row.
    FBof = false;
    FEof = false;
}

void TDruvTableZQ::RestoreEditedRow()
{
    DATA_CONTAINER_HANDLE row = FCurrentStructure->CurrentRow();
    TDruvFieldCollectionZQ* fields = GetFields();
    // Nothing is written without a row, or when the field count no longer matches the snapshot
    // taken at Edit.
    if (!row || std::size_t(fields->Count()) != FEditSnapshot.size())
        return;
    for (int i = 0; i < fields->Count(); ++i) {
        if (!FEditSnapshot[std::size_t(i)].isValid())
            continue;
        TDruvFieldZQ* field = fields->GetItems(i);
        // A separate adapter, shaped like the field, writes the snapshot value by name straight
        // into the row handle.
        TDruvImportExportValueAdapterZQ writer(field->Name(), row, DataFormatProvider(), FErrorHandler);
        writer.SetDataType(field->GetDataType());
        writer.SetDataSize(field->GetDataSize());
        writer.SetDecimals(field->Decimals());
        writer.SetAsVariant(FEditSnapshot[std::size_t(i)]);
    }
}

void TDruvTableZQ::Cancel()
{
    CheckEditing();
    FState = rsBrowseZQ;
    // Values set inside the bracket are dropped; FetchRow then reads the row again. Cancelling an
    // append leaves RecNo at RecordCount+1, so Eof is set.
    GetFields()->CancelUpdate();
    FBof = FRecNo < 1;
    FEof = FRecNo > FRecordCount;
    FetchRow();
}

void TDruvTableZQ::Delete()
{
    CheckBrowse();
    CheckWritable();
    TDruvEnvironmentZQ* environment = Environment();
    // Deletes the row at RecNo, taking the 0-based index RecNo-1.
    environment->RfcMoveTo(FTableHandle, unsigned(FRecNo - 1));
    environment->RfcDeleteCurrentRow(FTableHandle);
    --FRecordCount;
    // Deleting the last row moves the cursor to the new last row: 3 rows at RecNo 3 become 2 rows
    // at RecNo 2 with Eof. When the table empties, RecNo becomes 0 and both flags are set.
    if (FRecordCount < FRecNo) {
        FRecNo = FRecordCount;
        FEof = true;
        if (FRecordCount == 0)
            FBof = true;
    }
    FetchRow();
}

void TDruvTableZQ::Erase()
{
    // An inactive table has nothing to erase and raises nothing.
    if (FState == rsInactiveZQ)
        return;
    CheckBrowse();
    CheckWritable();
    Environment()->RfcDeleteAllRows(FTableHandle);
    FRecordCount = 0;
    FRecNo = 0;
    FEof = true;
    FBof = true;
    FetchRow();
}

void TDruvTableZQ::CopyRecord(void* buffer, std::uint32_t bufferSize, TDruvValueFormatterZQ* formatter)
{
    CheckBrowse();
    if (!formatter)
        RaiseArgumentNotAssigned(QStringLiteral("Formatter"), QStringLiteral("TDruvTableZQ.CopyRecord"));
    formatter->SetBuffer(buffer, bufferSize);
    // The formatter writes the current row's field values into the caller's buffer.
    formatter->WriteFields(GetFields());
}

void TDruvTableZQ::Assign(TDruvItemZQ* source)
{
    TDruvDataFormatItemZQ::Assign(source);
    auto* table = dynamic_cast<TDruvTableZQ*>(source);
    // A source that is not a table, or this table itself, copies only the item part.
    if (!table || table == this)
        return;
    FStructName = table->FStructName;
    FTableFormat = table->FTableFormat;
    // Goes through SetReadOnly, so it raises while this table is editing.
    SetReadOnly(table->FReadOnly);
    Erase();
    // The source's cursor is moved to its first row and ends after its last row.
    table->First();
    while (!table->GetEof()) {
        Append();
        try {
            // Copies the field values into the appended row's fields. A failure cancels, closing
            // the bracket before rethrowing.
            FCurrentStructure->Assign(table->FCurrentStructure.get());
        } catch (...) {
            Cancel();
            throw;
        }
        Post();
        table->Next();
    }
}
