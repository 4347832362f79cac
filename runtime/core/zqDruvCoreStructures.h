#pragma once
// Part of the core unit (include zqDruvCore.h): structures (groups of fields inside an RFC data
// container), the container handle provider, and tables: a 1-based cursor over an RFC table whose
// current row is mirrored in a row structure.

#include "zqDruvCoreValueAdapters.h"

#include <functional>
#include <memory>
#include <vector>

#pragma GCC visibility push(default)

class TDruvValueFormatterZQ;
class TDruvTableCollectionZQ;

/// Hands a container handle to adapters and sub-structures without tying them to the owner's
/// lifetime: the owner disposes it before going away, and it then answers null.
class TDruvContainerHandleProviderZQ final : public TObject,
                                             public IDruvContainerHandleProviderZQ,
                                             public IDruvDisposableZQ
{
public:
    using TGetHandleCB = std::function<DATA_CONTAINER_HANDLE()>;

    explicit TDruvContainerHandleProviderZQ(TGetHandleCB getHandleCB) : FGetHandleCB(std::move(getHandleCB)) {}
    [[nodiscard]] DATA_CONTAINER_HANDLE GetHandle() override { return FGetHandleCB ? FGetHandleCB() : nullptr; }
    void Dispose() override { FGetHandleCB = nullptr; }

private:
    TGetHandleCB FGetHandleCB;
};

/// A structure value whose item can be renamed.
class IDruvNamedStructureZQ
{
public:
    virtual ~IDruvNamedStructureZQ() = default;
    virtual void InitializeName(const QString& name) = 0;
};

/// A group of fields inside an RFC data container. Owns its field collection, fills it from the
/// RFC type description of its handle, and makes the fields' adapters, which address each field
/// by name in whatever handle InternalGetHandle answers at the time of access. Registered as a
/// library client for its lifetime: the RFC library's unload makes it forget its handles.
class TDruvStructureBaseZQ : public TDruvLibraryClientZQ, public IDruvFieldsContainerZQ, public IDruvValueAdapterFactoryZQ
{
public:
    /// Raises "%s: Argument '%s' is not assigned." (TDruvStructureBaseZQ.Create) for a missing
    /// adapter class, data-format provider or error handler.
    TDruvStructureBaseZQ(TDruvDataFormatProviderRefZQ dataFormatProvider, TDruvErrorHandlerRefZQ errorHandler,
                         TDruvTransportValueAdapterClassZQ valueAdapterClass);
    ~TDruvStructureBaseZQ() override;

    /// The fields, filled through the container when the collection is empty (which may read the
    /// RFC type description on every access until there are fields).
    TDruvFieldCollectionZQ* Fields();
    /// The fields as they are, never filled.
    [[nodiscard]] TDruvFieldCollectionZQ* FieldList() const { return FFields.get(); }
    void Refresh() { RefreshFields(); }
    void RefreshValues() { Fields()->RefreshValues(); }
    void RefreshLayout() { FFields->RefreshLayout(); }
    /// Rebuilds the fields as copies of the source's, values included.
    void Assign(TDruvStructureBaseZQ* source);
    [[nodiscard]] DATA_CONTAINER_HANDLE StructHandle() const { return FStructHandle; }
    void SetStructHandle(DATA_CONTAINER_HANDLE handle);
    /// Clears all values and forgets the handle.
    virtual void Erase();
    /// Forgets the handle, and those of the structures among the fields, without touching values or
    /// the container (which may be gone): the next access finds its place again.
    virtual void ForgetHandles();

    [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override { return FDataFormatProvider->GetDataFormat(); }
    [[nodiscard]] TDruvDataFormatZQ* GetParentDataFormat() const override
    {
        return FDataFormatProvider->GetParentDataFormat();
    }
    [[nodiscard]] const TDruvDataFormatProviderRefZQ& DataFormatProvider() const { return FDataFormatProvider; }
    [[nodiscard]] const TDruvErrorHandlerRefZQ& ErrorHandler() const { return FErrorHandler; }
    [[nodiscard]] const TDruvTransportValueAdapterClassZQ& ValueAdapterClass() const { return FValueAdapterClass; }

    // The fields container.
    void FillList(TDruvFieldCollectionZQ* collection) override;
    void RefreshLayout(TDruvFieldCollectionZQ* collection) override;
    void RefreshValues(TDruvFieldCollectionZQ* collection) override;
    // The adapter factory: an adapter of the structure's class over its handle provider.
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override;

protected:
    void InternalOnUnload() override;
    virtual void AfterSetStructHandle() {}
    virtual void InternalFillList(TDruvFieldCollectionZQ* collection);
    /// The container of the fields now (null when there is none).
    [[nodiscard]] virtual DATA_CONTAINER_HANDLE InternalGetHandle() = 0;
    void RefreshFields();
    /// Stores the handle without AfterSetStructHandle.
    void StoreStructHandle(DATA_CONTAINER_HANDLE handle) { FStructHandle = handle; }
    [[nodiscard]] const TDruvHandleProviderRefZQ& HandleProvider() const { return FHandleProvider; }
    /// Reads every field's value from the handle; structures among the fields read theirs in place.
    void ReadValues(TDruvFieldCollectionZQ* collection, DATA_CONTAINER_HANDLE handle);

private:
    std::unique_ptr<TDruvFieldCollectionZQ> FFields;
    DATA_CONTAINER_HANDLE FStructHandle = nullptr;
    TDruvDataFormatProviderRefZQ FDataFormatProvider;
    TDruvErrorHandlerRefZQ FErrorHandler;
    TDruvHandleProviderRefZQ FHandleProvider;
    TDruvTransportValueAdapterClassZQ FValueAdapterClass;
};

/// The structure value of a named parameter or field, found by name inside a surrounding
/// container (RfcGetStructure) when first needed.
class TDruvNamedStructureZQ : public TDruvStructureBaseZQ, public IDruvNamedStructureZQ
{
public:
    /// Raises the argument error (TDruvNamedStructureZQ.Create, "Container Handle Provider").
    TDruvNamedStructureZQ(TDruvHandleProviderRefZQ containerHandleProvider, const QString& paramName,
                          TDruvDataFormatProviderRefZQ dataFormatProvider, TDruvErrorHandlerRefZQ errorHandler,
                          TDruvTransportValueAdapterClassZQ valueAdapterClass);
    /// Raises the argument error (TDruvNamedStructureZQ.Create, "Container Handle").
    TDruvNamedStructureZQ(DATA_CONTAINER_HANDLE containerHandle, const QString& paramName,
                          TDruvDataFormatProviderRefZQ dataFormatProvider, TDruvErrorHandlerRefZQ errorHandler,
                          TDruvTransportValueAdapterClassZQ valueAdapterClass);
    TDruvNamedStructureZQ(const QString& paramName, TDruvDataFormatProviderRefZQ dataFormatProvider,
                          TDruvErrorHandlerRefZQ errorHandler, TDruvTransportValueAdapterClassZQ valueAdapterClass);
    ~TDruvNamedStructureZQ() override;

    void InitializeName(const QString& name) override { FParamName = name; }
    /// The stored name, for any asker.
    [[nodiscard]] QString GetName(TObject* asker) override;
    /// The base's erase, then the surrounding handle is forgotten too.
    void Erase() override;
    /// The base's, and a surrounding handle that came from the provider.
    void ForgetHandles() override;

protected:
    void InternalOnUnload() override;
    void AfterSetStructHandle() override { Refresh(); }
    [[nodiscard]] DATA_CONTAINER_HANDLE InternalGetHandle() override;

private:
    QString FParamName;
    TDruvHandleProviderRefZQ FStructContainerHandleProvider;
    DATA_CONTAINER_HANDLE FStructContainerHandle = nullptr;
};

/// The row structure of a table: its fields are the table's, its handle is the current row.
/// Values set on row fields stay in the adapters until the table's Post closes the fields' edit
/// bracket; a row field changed outside that bracket raises "Table must be in editing/inserting
/// state to perform operation." (it would be lost otherwise). A row change reads nothing: each
/// field reads the row it is on when it is first used there, so a row move costs the same for
/// any number of fields and a value that cannot be read fails only the access to that field.
///
/// The structure, its row state and its row adapters are written at every row a thread reads, so
/// each takes whole cache lines of its own: objects made on one thread for several threads come
/// from one heap, where another thread's data would otherwise share their lines.
class alignas(64) TDruvTableStructureZQ : public TDruvStructureBaseZQ
{
public:
    /// What the row adapters ask: whether the structure itself is loading values, and which row
    /// the fields are on (counted up at every row change).
    struct alignas(64) TRowState
    {
        int Loading = 0;
        std::uint64_t Row = 1;
        /// The structure itself while it lives: the fields ask it for the current row directly.
        TDruvTableStructureZQ* Rows = nullptr;
    };

    /// The adapter of a row field: its flushes are ignored for its whole life, and it takes the
    /// value of the current row before the first access after a row change.
    class alignas(64) TTableValueAdapter : public TDruvImportExportValueAdapterZQ
    {
    public:
        TTableValueAdapter(const QString& name, TDruvHandleProviderRefZQ handleProvider,
                           TDruvDataFormatProviderRefZQ dataFormatProvider, TDruvErrorHandlerRefZQ errorHandler);
        TTableValueAdapter(const QString& name, DATA_CONTAINER_HANDLE handle, TDruvDataFormatProviderRefZQ dataFormatProvider,
                           TDruvErrorHandlerRefZQ errorHandler);
        ~TTableValueAdapter() override;
        [[nodiscard]] TDruvTransportValueAdapterClassZQ AdapterClass() const override
        {
            return TDruvTransportValueAdapterClassZQ::Of<TTableValueAdapter>();
        }
        void SetRowState(std::shared_ptr<TRowState> rowState) { FRowState = std::move(rowState); }
        /// The current row of the structure's table.
        [[nodiscard]] DATA_CONTAINER_HANDLE ContainerHandle() const override;
        void BeginUpdate() override;
        // The getter of the value's own type reads a row the field has not read yet straight into
        // the cache and answers from it; every other case takes the general getter.
        std::int32_t GetAsInteger() override;
        std::int16_t GetAsWord() override;
        std::uint8_t GetAsByte() override;
        std::uint64_t GetAsNumber() override;
        double GetAsDouble() override;
        TDateTime GetAsDate() override;
        TDateTime GetAsTime() override;
        TBcd GetAsBCD() override;
        QString GetAsString() override;
        QString GetAsVarString() override;
        QByteArray GetAsBytes() override;
        QByteArray GetAsVarBytes() override;

    protected:
        /// Both add nothing inside the edit bracket (the setters skip them there): final.
        void CheckCanChange() final;
        void BeforeValueAccess() final;

    private:
        /// Reads the value of the current row; without a row, erases it.
        void LoadRow();
        /// BeforeValueAccess and the getter of the cache's own type T in one step, for a primitive
        /// value of a row not read yet, with the typed reader of its data type: the value read, or
        /// false with nothing marked as read.
        template <class T>
        bool ReadOwnType(void (TDruvTransportValueAdapterZQ::*read)(DATA_CONTAINER_HANDLE), T& value);

        std::shared_ptr<TRowState> FRowState;
        /// The row the cache belongs to (0: none yet).
        std::uint64_t FLoadedRow = 0;
    };

    TDruvTableStructureZQ(TDruvDataFormatProviderRefZQ dataFormatProvider, TDruvErrorHandlerRefZQ errorHandler,
                          IDruvNameProviderZQ* containerNameProvider);
    ~TDruvTableStructureZQ() override;

    /// Asked by its own field collection: the table's path; otherwise empty.
    [[nodiscard]] QString GetName(TObject* asker) override;
    [[nodiscard]] DATA_CONTAINER_HANDLE TableHandle() const { return FTableHandle; }
    void SetTableHandle(DATA_CONTAINER_HANDLE handle)
    {
        FTableHandle = handle;
        FMovedEpoch = 0;
    }
    /// The cursor is on the row of that index, which the RFC table moves to (RfcMoveTo,
    /// RfcGetCurrentRow) only when a field reads it: a row passed over costs no call.
    void SetCurrentRowPending(unsigned index);
    /// The table is on that row (null: on none).
    void SetCurrentRow(DATA_CONTAINER_HANDLE row);
    /// The handle of the current row (asked for now when it is pending); null without a row.
    [[nodiscard]] DATA_CONTAINER_HANDLE CurrentRow() { return FRowPending ? MoveToPendingRow() : StructHandle(); }
    /// The handle to read the current row's fields through now: the row's own when known, else
    /// the table moved to the pending row (a table's fields are its current row's) without asking
    /// for the row's handle, moved once for all fields of the row while nothing else moves it.
    /// Null without a row; valid until the RFC table's cursor moves.
    [[nodiscard]] DATA_CONTAINER_HANDLE CurrentRowReader()
    {
        if (!FRowPending)
            return StructHandle();
        if (FMovedEpoch == TDruvEnvironmentZQ::ContainerEpoch() &&
            FMovedChanges == FMovedCount->load(std::memory_order_relaxed))
            return FTableHandle;
        return MoveToPendingRowReader();
    }
    /// Counted up at every row change and refresh of the fields.
    [[nodiscard]] std::uint64_t RowChanges() const { return FRowState->Row; }
    void ForgetHandles() override;
    [[nodiscard]] std::uint32_t DataSize() { return Fields()->DataSize(); }

    void FillList(TDruvFieldCollectionZQ* collection) override;
    void RefreshValues(TDruvFieldCollectionZQ* collection) override;
    using TDruvStructureBaseZQ::RefreshValues;
    void Erase() override;
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override;

protected:
    void InternalFillList(TDruvFieldCollectionZQ* collection) override;
    [[nodiscard]] DATA_CONTAINER_HANDLE InternalGetHandle() override { return CurrentRow(); }
    void AfterSetStructHandle() override;
    void InternalOnUnload() override;

private:
    class TLoading;
    /// Moves the RFC table to the pending row and takes it as the current one.
    DATA_CONTAINER_HANDLE MoveToPendingRow();
    /// CurrentRowReader's move of the RFC table to the pending row.
    DATA_CONTAINER_HANDLE MoveToPendingRowReader();

    IDruvNameProviderZQ* FContainerNameProvider;
    DATA_CONTAINER_HANDLE FTableHandle = nullptr;
    bool FRowPending = false;
    unsigned FPendingIndex = 0;
    /// When CurrentRowReader moved the RFC table to the pending row: the container epoch (0: not
    /// moved), the table's change count and that count right after the move.
    std::uint64_t FMovedEpoch = 0;
    const std::atomic<std::uint64_t>* FMovedCount = nullptr;
    std::uint64_t FMovedChanges = 0;
    std::shared_ptr<TRowState> FRowState = std::make_shared<TRowState>();
};

// ---- Tables --------------------------------------------------------------------------------------

enum TDruvTableStateZQ { rsInactiveZQ, rsBrowseZQ, rsEditZQ, rsInsertZQ };

/// The table cursor contract of the data sets and the table-reading transfer.
class IDruvTableZQ
{
public:
    virtual ~IDruvTableZQ() = default;
    virtual void SetRecNo(int value) = 0;
    [[nodiscard]] virtual int GetRecNo() const = 0;
    virtual void SetActive(bool value) = 0;
    [[nodiscard]] virtual bool GetActive() const = 0;
    virtual void SetTableFormat(TDruvReadTableFormatZQ value) = 0;
    [[nodiscard]] virtual TDruvReadTableFormatZQ GetTableFormat() const = 0;
    virtual void SetReadOnly(bool value) = 0;
    [[nodiscard]] virtual bool GetReadOnly() const = 0;
    [[nodiscard]] virtual QString GetStructName() const = 0;
    virtual void SetStructName(const QString& value) = 0;
    [[nodiscard]] virtual bool GetEof() const = 0;
    [[nodiscard]] virtual bool GetBof() const = 0;
    [[nodiscard]] virtual int GetRecordCount() const = 0;
    virtual TDruvFieldCollectionZQ* GetFields() = 0;
    virtual std::uint32_t GetRecordSize() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void FetchRow() = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Prior() = 0;
    virtual void Next() = 0;
    virtual void Refresh() = 0;
    virtual void Append() = 0;
    virtual void Insert() = 0;
    virtual void Edit() = 0;
    virtual void Post() = 0;
    virtual void Cancel() = 0;
    virtual void Delete() = 0;
    virtual void Erase() = 0;
    virtual void CopyRecord(void* buffer, std::uint32_t bufferSize, TDruvValueFormatterZQ* formatter) = 0;
};

/// The function that gives a table collection one table per table parameter.
class IDruvTablesContainerZQ : public IDruvNameProviderZQ
{
public:
    virtual void FillList(TDruvTableCollectionZQ* collection) = 0;
};

/// A table parameter of a function module seen as a cursor: row numbers are 1-based, 0 and
/// RecordCount + 1 are the places before the first and after the last row. Counts no references
/// (an item of its collection); the table handle is valid only while the function container is.
///
/// Mended faults of the behaviour this port follows: a failing Post leaves neither a new row nor
/// a half-changed one behind, and the fields' bracket closed; Refresh of an empty table sets both Bof and Eof, and a Refresh that
/// lands on row 1 of a filled table clears Eof; after a successful Post or a Cancel the Bof and
/// Eof flags describe the row the cursor is on. The cursor is written at every row move, so the
/// table takes whole cache lines of its own (see TDruvTableStructureZQ).
class alignas(64) TDruvTableZQ : public TDruvDataFormatItemZQ, public IDruvContainerHandleProviderZQ, public IDruvTableZQ
{
public:
    TDruvTableZQ(const TDruvHandleProviderRefZQ& handleProvider, const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                 const TDruvErrorHandlerRefZQ& errorHandler);
    ~TDruvTableZQ() override;

    [[nodiscard]] static QString StaticItemTypeName() { return QStringLiteral("Table"); }
    [[nodiscard]] QString ItemTypeName() const override { return StaticItemTypeName(); }
    /// Asked by its row structure: the path its collection gives it (or its name without one);
    /// otherwise the item's answer.
    [[nodiscard]] QString GetName(TObject* asker) override;
    /// The current row, null when no row is fetched.
    [[nodiscard]] DATA_CONTAINER_HANDLE GetHandle() override;
    /// See TDruvTableStructureZQ::CurrentRowReader and RowChanges.
    [[nodiscard]] DATA_CONTAINER_HANDLE CurrentRowReader() { return FCurrentStructure->CurrentRowReader(); }
    [[nodiscard]] std::uint64_t RowChanges() const { return FCurrentStructure->RowChanges(); }
    /// The RFC table while the table is open; null otherwise.
    [[nodiscard]] RFC_TABLE_HANDLE TableHandle() const { return FTableHandle; }

    void SetRecNo(int value) override;
    [[nodiscard]] int GetRecNo() const override { return FRecNo; }
    void SetActive(bool value) override;
    [[nodiscard]] bool GetActive() const override { return FState != rsInactiveZQ; }
    void SetTableFormat(TDruvReadTableFormatZQ value) override { FTableFormat = value; }
    [[nodiscard]] TDruvReadTableFormatZQ GetTableFormat() const override { return FTableFormat; }
    /// Raises "Table must not be in editing state to perform operation." while a row is edited.
    void SetReadOnly(bool value) override;
    [[nodiscard]] bool GetReadOnly() const override { return FReadOnly; }
    [[nodiscard]] QString GetStructName() const override { return FStructName; }
    void SetStructName(const QString& value) override { FStructName = value; }
    [[nodiscard]] bool GetEof() const override { return FEof; }
    [[nodiscard]] bool GetBof() const override { return FBof; }
    [[nodiscard]] int GetRecordCount() const override { return FRecordCount; }
    TDruvFieldCollectionZQ* GetFields() override { return FCurrentStructure->Fields(); }
    std::uint32_t GetRecordSize() override { return FCurrentStructure->DataSize(); }
    void Open() override;
    void Close() override;
    void FetchRow() override;
    void First() override;
    void Last() override;
    void Prior() override;
    void Next() override;
    void Refresh() override;
    void Append() override;
    void Insert() override;
    void Edit() override;
    void Post() override;
    void Cancel() override;
    void Delete() override;
    void Erase() override;
    void CopyRecord(void* buffer, std::uint32_t bufferSize, TDruvValueFormatterZQ* formatter) override;

    [[nodiscard]] TDruvTableStateZQ GetState() const { return FState; }
    [[nodiscard]] int PreallocRows() const { return FPreallocRows; }
    void SetPreallocRows(int value) { FPreallocRows = value; }
    /// The field of that name, or null; FieldByName raises "Item with name '%s' was not found.".
    [[nodiscard]] TDruvFieldZQ* FindField(const QString& name) { return GetFields()->FindItem(name); }
    [[nodiscard]] TDruvFieldZQ* FieldByName(const QString& name) { return GetFields()->ItemByName(name); }
    /// The item part; from another table also its settings and all its rows (both open, this one
    /// writable).
    void Assign(TDruvItemZQ* source) override;

private:
    void CheckInactive() const;
    void CheckBrowse() const;
    void CheckEditing() const;
    void CheckNotEditing() const;
    void CheckWritable() const;
    /// The row structure without a row: values cleared.
    void ResetFields();
    /// Writes the values the row had at Edit back into it.
    void RestoreEditedRow();
    [[nodiscard]] static TDruvEnvironmentZQ* Environment() { return TDruvEnvironmentZQ::Current(); }

    RFC_TABLE_HANDLE FTableHandle = nullptr;
    TDruvHandleProviderRefZQ FFuncHandleProvider;
    std::unique_ptr<TDruvTableStructureZQ> FCurrentStructure;
    TDruvErrorHandlerRefZQ FErrorHandler;
    bool FEof = true;
    bool FBof = true;
    TDruvTableStateZQ FState = rsInactiveZQ;
    int FPreallocRows = 0;
    int FRecNo = 1;
    int FRecordCount = 0;
    bool FReadOnly = false;
    bool FFetchDisabled = false;
    QString FStructName;
    TDruvReadTableFormatZQ FTableFormat = rtBinary;
    std::vector<QVariant> FEditSnapshot;
};

/// The tables of a function.
class TDruvTableCollectionZQ : public TDruvDataFormatItemCollectionZQ<TDruvTableZQ>
{
public:
    TDruvTableCollectionZQ(TDruvHandleProviderRefZQ handleProvider, IDruvTablesContainerZQ* container,
                           TDruvDataFormatProviderRefZQ dataFormatProvider, TDruvErrorHandlerRefZQ errorHandler)
        : TDruvDataFormatItemCollectionZQ<TDruvTableZQ>(container, std::move(dataFormatProvider),
                                                        std::move(errorHandler)),
          FHandleProvider(std::move(handleProvider)), FContainer(container)
    {
    }

    void Refresh() { FContainer->FillList(this); }
    void Erase()
    {
        for (TDruvTableZQ* table : *this)
            table->Erase();
    }
    std::unique_ptr<TDruvTableZQ> CreateItem(const TDruvItemClassZQ& itemClass) override
    {
        return AsItem(itemClass.CreateTable(FHandleProvider, DataFormatProvider(), ErrorHandler()));
    }
    using TDruvItemCollectionOfZQ<TDruvTableZQ>::CreateItem;

private:
    TDruvHandleProviderRefZQ FHandleProvider;
    IDruvTablesContainerZQ* FContainer;
};

#pragma GCC visibility pop
