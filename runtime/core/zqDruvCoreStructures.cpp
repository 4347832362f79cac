// Structures: the base with its fields container and adapter factory, named structures and the
// row structure of tables.
#include "zqDruvCore.h"
#include "zqDruvCoreUtils.h"

// ---- Base ----------------------------------------------------------------------------------------

TDruvStructureBaseZQ::TDruvStructureBaseZQ(TDruvDataFormatProviderRefZQ dataFormatProvider,
                                           TDruvErrorHandlerRefZQ errorHandler,
                                           TDruvTransportValueAdapterClassZQ valueAdapterClass)
    : FDataFormatProvider(std::move(dataFormatProvider)), FErrorHandler(std::move(errorHandler)),
      FValueAdapterClass(valueAdapterClass)
{
    const QString routine = QStringLiteral("TDruvStructureBaseZQ.Create");
    if (!FValueAdapterClass.IsAssigned())
        RaiseArgumentNotAssigned(QStringLiteral("Value Adapter Class"), routine);
    if (!FDataFormatProvider)
        RaiseArgumentNotAssigned(QStringLiteral("Data Format Provider"), routine);
    if (!FErrorHandler)
        RaiseArgumentNotAssigned(QStringLiteral("Error Handler"), routine);
    FHandleProvider = std::make_shared<TDruvContainerHandleProviderZQ>([this] { return InternalGetHandle(); });
    FFields = std::make_unique<TDruvFieldCollectionZQ>(this, this, FDataFormatProvider, FErrorHandler);
}

TDruvStructureBaseZQ::~TDruvStructureBaseZQ()
{
    FFields.reset();
    // Adapters that outlive the structure keep the provider; it answers null from now on.
    DruvTryDispose(FHandleProvider.get());
}

TDruvFieldCollectionZQ* TDruvStructureBaseZQ::Fields()
{
    RefreshFields();
    return FFields.get();
}

void TDruvStructureBaseZQ::RefreshFields()
{
    if (FFields->Count() == 0)
        FFields->Refresh();
}

void TDruvStructureBaseZQ::Assign(TDruvStructureBaseZQ* source)
{
    if (source && source != this)
        FFields->Assign(source->Fields());
}

void TDruvStructureBaseZQ::SetStructHandle(DATA_CONTAINER_HANDLE handle)
{
    if (handle == FStructHandle)
        return;
    FStructHandle = handle;
    AfterSetStructHandle();
}

void TDruvStructureBaseZQ::Erase()
{
    FFields->Erase();
    FStructHandle = nullptr;
}

void TDruvStructureBaseZQ::ForgetHandles()
{
    FStructHandle = nullptr;
    for (TDruvFieldZQ* field : *FFields) {
        if (field->HasValueAdapter() && field->GetDataType() == dtStructureZQ)
            field->AsStruct()->ForgetHandles();
    }
}

void TDruvStructureBaseZQ::InternalOnUnload()
{
    TDruvLibraryClientZQ::InternalOnUnload();
    FStructHandle = nullptr;
}

void TDruvStructureBaseZQ::FillList(TDruvFieldCollectionZQ* collection)
{
    if (collection->Count() == 0)
        InternalFillList(collection);
    else
        RefreshValues(collection);
}

void TDruvStructureBaseZQ::InternalFillList(TDruvFieldCollectionZQ* collection)
{
    DATA_CONTAINER_HANDLE handle = InternalGetHandle();
    TDruvRfcDataReaderZQ::GetFields(collection, handle);
    if (handle)
        ReadValues(collection, handle);
}

void TDruvStructureBaseZQ::RefreshLayout(TDruvFieldCollectionZQ* collection)
{
    if (collection->Count() == 0)
        TDruvRfcDataReaderZQ::GetFields(collection, InternalGetHandle());
}

void TDruvStructureBaseZQ::RefreshValues(TDruvFieldCollectionZQ* collection)
{
    if (DATA_CONTAINER_HANDLE handle = InternalGetHandle())
        ReadValues(collection, handle);
    else
        collection->Erase();
}

void TDruvStructureBaseZQ::ReadValues(TDruvFieldCollectionZQ* collection, DATA_CONTAINER_HANDLE handle)
{
    for (TDruvFieldZQ* field : *collection) {
        // A structure among the fields that reads this very container reads its own fields in
        // place (finding its place in the container again): a copy would be assigned over them.
        const auto* own = field->GetDataType() == dtStructureZQ
                              ? dynamic_cast<TDruvTransportValueAdapterZQ*>(field->ValueAdapter().get())
                              : nullptr;
        if (own && own->ContainerHandle() == handle) {
            TDruvStructureBaseZQ* nested = field->AsStruct();
            nested->ForgetHandles();
            if (nested->FieldList()->Count() == 0)
                nested->Fields(); // lays itself out from the container, values included
            else
                nested->RefreshValues();
        } else {
            TDruvRfcDataReaderZQ::GetItemValue(field, handle, FDataFormatProvider, FErrorHandler);
        }
    }
}

TDruvValueAdapterRefZQ TDruvStructureBaseZQ::CreateAdapter(TDruvDataItemZQ* item)
{
    return FValueAdapterClass.CreateByProvider(item->Name(), FHandleProvider, FDataFormatProvider, FErrorHandler);
}

// ---- Named structures ----------------------------------------------------------------------------

namespace {
/// The name, after the argument check that must come before anything is built.
const QString& CheckedName(bool assigned, const char* argument, const QString& name)
{
    if (!assigned)
        RaiseArgumentNotAssigned(QString::fromLatin1(argument), QStringLiteral("TDruvNamedStructureZQ.Create"));
    return name;
}
} // namespace

TDruvNamedStructureZQ::TDruvNamedStructureZQ(TDruvHandleProviderRefZQ containerHandleProvider, const QString& paramName,
                                             TDruvDataFormatProviderRefZQ dataFormatProvider,
                                             TDruvErrorHandlerRefZQ errorHandler,
                                             TDruvTransportValueAdapterClassZQ valueAdapterClass)
    : TDruvNamedStructureZQ(CheckedName(containerHandleProvider != nullptr, "Container Handle Provider", paramName),
                            std::move(dataFormatProvider), std::move(errorHandler), valueAdapterClass)
{
    FStructContainerHandleProvider = std::move(containerHandleProvider);
}

TDruvNamedStructureZQ::TDruvNamedStructureZQ(DATA_CONTAINER_HANDLE containerHandle, const QString& paramName,
                                             TDruvDataFormatProviderRefZQ dataFormatProvider,
                                             TDruvErrorHandlerRefZQ errorHandler,
                                             TDruvTransportValueAdapterClassZQ valueAdapterClass)
    : TDruvNamedStructureZQ(CheckedName(containerHandle != nullptr, "Container Handle", paramName),
                            std::move(dataFormatProvider), std::move(errorHandler), valueAdapterClass)
{
    FStructContainerHandle = containerHandle;
}

TDruvNamedStructureZQ::TDruvNamedStructureZQ(const QString& paramName, TDruvDataFormatProviderRefZQ dataFormatProvider,
                                             TDruvErrorHandlerRefZQ errorHandler,
                                             TDruvTransportValueAdapterClassZQ valueAdapterClass)
    : TDruvStructureBaseZQ(std::move(dataFormatProvider), std::move(errorHandler), valueAdapterClass),
      FParamName(paramName)
{
}

TDruvNamedStructureZQ::~TDruvNamedStructureZQ()
{
    FStructContainerHandle = nullptr;
}

QString TDruvNamedStructureZQ::GetName(TObject* /*asker*/)
{
    return FParamName;
}

void TDruvNamedStructureZQ::Erase()
{
    TDruvStructureBaseZQ::Erase();
    FStructContainerHandle = nullptr;
}

void TDruvNamedStructureZQ::ForgetHandles()
{
    TDruvStructureBaseZQ::ForgetHandles();
    if (FStructContainerHandleProvider)
        FStructContainerHandle = nullptr;
}

void TDruvNamedStructureZQ::InternalOnUnload()
{
    TDruvStructureBaseZQ::InternalOnUnload();
    FStructContainerHandle = nullptr;
}

DATA_CONTAINER_HANDLE TDruvNamedStructureZQ::InternalGetHandle()
{
    if (DATA_CONTAINER_HANDLE handle = StructHandle())
        return handle;
    if (!FStructContainerHandle && FStructContainerHandleProvider)
        FStructContainerHandle = FStructContainerHandleProvider->GetHandle();
    if (!FStructContainerHandle)
        return nullptr;
    RFC_STRUCTURE_HANDLE handle = nullptr;
    GetEnvironment()->RfcGetStructure(FStructContainerHandle, FParamName, handle);
    StoreStructHandle(handle);
    return handle;
}

// ---- Table row structures ------------------------------------------------------------------------

/// Marks the structure as loading values into its row fields for the scope.
class TDruvTableStructureZQ::TLoading
{
public:
    explicit TLoading(TRowState& state) : FState(state) { ++FState.Loading; }
    ~TLoading() { --FState.Loading; }
    TLoading(const TLoading&) = delete;
    TLoading& operator=(const TLoading&) = delete;

private:
    TRowState& FState;
};

TDruvTableStructureZQ::TTableValueAdapter::TTableValueAdapter(const QString& name,
                                                               TDruvHandleProviderRefZQ handleProvider,
                                                               TDruvDataFormatProviderRefZQ dataFormatProvider,
                                                               TDruvErrorHandlerRefZQ errorHandler)
    : TDruvImportExportValueAdapterZQ(name, std::move(handleProvider), std::move(dataFormatProvider),
                                      std::move(errorHandler))
{
    BeginIgnoreFlush();
    SetCacheGuardedByOwner();
    SetQuietInsideBracket();
}

TDruvTableStructureZQ::TTableValueAdapter::TTableValueAdapter(const QString& name, DATA_CONTAINER_HANDLE handle,
                                                               TDruvDataFormatProviderRefZQ dataFormatProvider,
                                                               TDruvErrorHandlerRefZQ errorHandler)
    : TDruvImportExportValueAdapterZQ(name, handle, std::move(dataFormatProvider), std::move(errorHandler))
{
    BeginIgnoreFlush();
    SetCacheGuardedByOwner();
    SetQuietInsideBracket();
}

TDruvTableStructureZQ::TTableValueAdapter::~TTableValueAdapter()
{
    EndIgnoreFlush();
}

void TDruvTableStructureZQ::TTableValueAdapter::CheckCanChange()
{
    TDruvImportExportValueAdapterZQ::CheckCanChange();
    // A value set outside the edit bracket would never reach the row.
    if (FRowState && FRowState->Loading == 0 && !TDruvValueAdapterBaseZQ::IsUpdating())
        throw EDruvExceptionZQ(QStringLiteral("Table must be in editing/inserting state to perform operation."));
}

[[gnu::hot]] DATA_CONTAINER_HANDLE TDruvTableStructureZQ::TTableValueAdapter::ContainerHandle() const
{
    // A value goes through the table moved to the row, as a C caller reads it; a structure keeps
    // the row's own handle, which stays valid when the table moves on.
    if (FRowState && FRowState->Rows)
        return TDruvDataTypeHelperZQ::IsPrimitive(DataType()) ? FRowState->Rows->CurrentRowReader()
                                                              : FRowState->Rows->CurrentRow();
    return TDruvImportExportValueAdapterZQ::ContainerHandle();
}

[[gnu::hot]] void TDruvTableStructureZQ::TTableValueAdapter::BeforeValueAccess()
{
    // Inside the edit bracket the cache is the value being edited, never replaced by the row's.
    if (!FRowState || FLoadedRow == FRowState->Row || TDruvValueAdapterBaseZQ::IsUpdating())
        return;
    // Marked first: loading goes through the adapter's own setters, which come back here.
    FLoadedRow = FRowState->Row;
    try {
        LoadRow();
    } catch (...) {
        FLoadedRow = 0;
        throw;
    }
}

[[gnu::hot]] void TDruvTableStructureZQ::TTableValueAdapter::LoadRow()
{
    // The table is moved to the row here, so that a move that fails raises as it is.
    TDruvTableStructureZQ* rows = FRowState->Rows;
    DATA_CONTAINER_HANDLE reader = rows ? rows->CurrentRowReader() : TDruvImportExportValueAdapterZQ::ContainerHandle();
    // An unreadable value (an invalid date, say) is kept as an error of reading this field. A
    // primitive value is read through the reader, the handle ContainerHandle answers for it; the
    // typed readers change nothing else, so they need no loading mark.
    if (reader && TDruvDataTypeHelperZQ::IsPrimitive(DataType()) && LoadValueFrom(reader))
        return;
    TLoading loading(*FRowState);
    if (!reader) {
        EraseToDefault();
        return;
    }
    // A structure, or a value the typed reader leaves empty: copied as from a second adapter.
    if (DATA_CONTAINER_HANDLE row = ContainerHandle())
        TDruvRfcDataReaderZQ::CopyItemValue(this, Name(), row, DataFormatProvider(), ErrorHandler());
}

TDruvTableStructureZQ::TDruvTableStructureZQ(TDruvDataFormatProviderRefZQ dataFormatProvider,
                                             TDruvErrorHandlerRefZQ errorHandler,
                                             IDruvNameProviderZQ* containerNameProvider)
    : TDruvStructureBaseZQ(std::move(dataFormatProvider), std::move(errorHandler),
                           TDruvTransportValueAdapterClassZQ::Of<TTableValueAdapter>()),
      FContainerNameProvider(containerNameProvider)
{
    FRowState->Rows = this;
}

TDruvTableStructureZQ::~TDruvTableStructureZQ()
{
    // Fields that outlive the structure ask its handle provider, which answers null by now.
    FRowState->Rows = nullptr;
    FContainerNameProvider = nullptr;
}

QString TDruvTableStructureZQ::GetName(TObject* asker)
{
    if (asker == FieldList() && FContainerNameProvider)
        return FContainerNameProvider->GetName(this);
    return {};
}

void TDruvTableStructureZQ::FillList(TDruvFieldCollectionZQ* collection)
{
    TLoading loading(*FRowState);
    TDruvStructureBaseZQ::FillList(collection);
}

[[gnu::hot]] void TDruvTableStructureZQ::SetCurrentRowPending(unsigned index)
{
    SetStructHandle(nullptr);
    FRowPending = true;
    FPendingIndex = index;
    FMovedEpoch = 0;
}

[[gnu::hot]] void TDruvTableStructureZQ::SetCurrentRow(DATA_CONTAINER_HANDLE row)
{
    FRowPending = false;
    SetStructHandle(row);
}

DATA_CONTAINER_HANDLE TDruvTableStructureZQ::MoveToPendingRow()
{
    // A failure leaves the row pending, so every read of it raises.
    StoreStructHandle(GetEnvironment()->RfcGetCurrentRow(CurrentRowReader()));
    FRowPending = false;
    return StructHandle();
}

[[gnu::hot]] DATA_CONTAINER_HANDLE TDruvTableStructureZQ::MoveToPendingRowReader()
{
    // Moved here, not when the cursor moved: the table's own current row may have been moved
    // since. Once moved, the table stays on the row until its count of row moves goes on (or
    // containers are replaced), so the row's other fields read without a call more.
    FMovedEpoch = 0;
    GetEnvironment()->RfcMoveTo(FTableHandle, FPendingIndex);
    // Read after the move, which counts as one.
    FMovedCount = &TDruvEnvironmentZQ::ContainerChangeCount(FTableHandle);
    FMovedChanges = FMovedCount->load(std::memory_order_relaxed);
    FMovedEpoch = TDruvEnvironmentZQ::ContainerEpoch();
    return FTableHandle;
}

void TDruvTableStructureZQ::AfterSetStructHandle()
{
    FRowPending = false;
}

void TDruvTableStructureZQ::ForgetHandles()
{
    FRowPending = false;
    TDruvStructureBaseZQ::ForgetHandles();
}

void TDruvTableStructureZQ::InternalOnUnload()
{
    FRowPending = false;
    TDruvStructureBaseZQ::InternalOnUnload();
}

void TDruvTableStructureZQ::RefreshValues(TDruvFieldCollectionZQ* /*collection*/)
{
    // The fields read the row (or, without one, erase their values) when next used.
    ++FRowState->Row;
}

void TDruvTableStructureZQ::Erase()
{
    FRowPending = false;
    TLoading loading(*FRowState);
    TDruvStructureBaseZQ::Erase();
}

void TDruvTableStructureZQ::InternalFillList(TDruvFieldCollectionZQ* collection)
{
    TDruvRfcDataReaderZQ::GetFieldsFromDescription(
        collection, FTableHandle ? GetEnvironment()->RfcDescribeType(FTableHandle) : nullptr);
    ++FRowState->Row;
}

TDruvValueAdapterRefZQ TDruvTableStructureZQ::CreateAdapter(TDruvDataItemZQ* item)
{
    auto adapter = std::make_shared<TTableValueAdapter>(item->Name(), HandleProvider(), DataFormatProvider(),
                                                        ErrorHandler());
    adapter->SetRowState(FRowState);
    return adapter;
}
