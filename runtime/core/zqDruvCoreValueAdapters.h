#pragma once
// Part of the core unit (include zqDruvCore.h): the value adapters, the one way the library reads
// and writes a single value (field, parameter, column of a table row) in any host type.

#include "zqDruvCoreItems.h"

#include <array>
#include <memory>

#pragma GCC visibility push(default)

class TDruvTransportValueAdapterZQ;

/// A class reference for transport adapters: the two constructors (over a handle provider, over a
/// fixed container handle). Structures and functions choose their fields' adapter class with it.
struct TDruvTransportValueAdapterClassZQ
{
    using TCreateByProvider = std::shared_ptr<TDruvTransportValueAdapterZQ> (*)(
        const QString& name, const TDruvHandleProviderRefZQ& handleProvider,
        const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    using TCreateByHandle = std::shared_ptr<TDruvTransportValueAdapterZQ> (*)(
        const QString& name, DATA_CONTAINER_HANDLE handle, const TDruvDataFormatProviderRefZQ& dataFormatProvider,
        const TDruvErrorHandlerRefZQ& errorHandler);

    TCreateByProvider CreateByProvider = nullptr;
    TCreateByHandle CreateByHandle = nullptr;

    template <class C>
    [[nodiscard]] static TDruvTransportValueAdapterClassZQ Of()
    {
        return {[](const QString& name, const TDruvHandleProviderRefZQ& handleProvider,
                   const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                   const TDruvErrorHandlerRefZQ& errorHandler) -> std::shared_ptr<TDruvTransportValueAdapterZQ> {
                    return std::make_shared<C>(name, handleProvider, dataFormatProvider, errorHandler);
                },
                [](const QString& name, DATA_CONTAINER_HANDLE handle, const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                   const TDruvErrorHandlerRefZQ& errorHandler) -> std::shared_ptr<TDruvTransportValueAdapterZQ> {
                    return std::make_shared<C>(name, handle, dataFormatProvider, errorHandler);
                }};
    }
    [[nodiscard]] bool IsAssigned() const { return CreateByProvider && CreateByHandle; }
};

/// Holds one value in a variant cache with its data type, size and decimals, and brackets several
/// changes so that the item is written once. The transfer to the item is left to 26 operations.
///
/// Getters answer the cache converted to the requested type (TDruvVariantZQ) or, with nothing
/// cached, read the item; setters skip a value equal to the cache, otherwise write it through and
/// keep the old cache when the write fails. Failures of a read or write are raised as "Cannot get
/// value of %s. %s" / "Cannot set value of %s. %s" (a native exception keeps its RFC code).
///
/// Mended faults of the behaviour this port follows: CHAR text is cut to the field's length but
/// STRING and XSTRING values never are; numbers are never cut (the RFC library refuses what does
/// not fit); CancelUpdate restores the cached value; Erase also clears a value that was only read;
/// a cached value read from or written to an RFC container is dropped when containers change
/// behind it, so an equal write is never lost, also when a second adapter over the same item
/// wrote in between. The cache is checked against the process-wide epoch of calls and of
/// containers made, copied into, freed or closed (TDruvEnvironmentZQ::ContainerEpoch) and against
/// the change count of its own container: row moves of a table read through its handle, writes
/// through any adapter (TDruvEnvironmentZQ::ContainerChangeCount). A table cursor's row fields
/// are checked by the cursor itself (its row state) and touch neither.
class TDruvValueAdapterBaseZQ : public TObject,
                                public IDruvNamedValueAdapterZQ,
                                public std::enable_shared_from_this<TDruvValueAdapterBaseZQ>
{
public:
    using TValueAccessProc = void (TDruvValueAdapterBaseZQ::*)();

    TDruvValueAdapterBaseZQ() = default;
    ~TDruvValueAdapterBaseZQ() override;
    TDruvValueAdapterBaseZQ(const TDruvValueAdapterBaseZQ&) = delete;
    TDruvValueAdapterBaseZQ& operator=(const TDruvValueAdapterBaseZQ&) = delete;

    void Init(const QString& name, TDruvDataFormatProviderRefZQ dataFormatProvider);
    void InitializeName(const QString& name) override;
    [[nodiscard]] std::shared_ptr<IDruvNamedValueAdapterZQ> QueryNamedValueAdapter() override;
    [[nodiscard]] const QString& Name() const { return FName; }
    [[nodiscard]] const TDruvDataFormatProviderRefZQ& DataFormatProvider() const { return FDataFormatProvider; }

    TDruvStructureBaseZQ* GetAsStruct() override;
    void SetAsStruct(TDruvStructureBaseZQ* value) override;
    double GetAsDouble() override;
    void SetAsDouble(double value) override;
    Currency GetAsCurrency() override;
    TBcd GetAsBCD() override;
    QByteArray GetAsBytes() override;
    TDateTime GetAsDate() override;
    std::int32_t GetAsInteger() override;
    QString GetAsString() override;
    TDateTime GetAsTime() override;
    QVariant GetAsVariant() override;
    void SetAsCurrency(Currency value) override;
    void SetAsBCD(const TBcd& value) override;
    void SetAsBytes(const QByteArray& value) override;
    void SetAsDate(TDateTime value) override;
    void SetAsInteger(std::int32_t value) override;
    void SetAsString(const QString& value) override;
    void SetAsTime(TDateTime value) override;
    void SetAsVariant(const QVariant& value) override;
    int GetDecimals() override { return FDecimals; }
    void SetDecimals(int value) override { FDecimals = value; }
    std::uint64_t GetAsNumber() override;
    void SetAsNumber(std::uint64_t value) override;
    std::uint8_t GetAsByte() override;
    void SetAsByte(std::uint8_t value) override;
    std::int16_t GetAsWord() override;
    void SetAsWord(std::int16_t value) override;
    void SetAsVarString(const QString& value) override;
    void SetAsVarBytes(const QByteArray& value) override;
    QString GetAsVarString() override;
    QByteArray GetAsVarBytes() override;
    void SetDataSize(std::uint32_t value) override;
    std::uint32_t GetDataSize() override;
    std::uint32_t GetNonUnicodeDataSize() override;
    void SetCharacterSize(std::uint32_t value) override;
    std::uint32_t GetCharacterSize() override;
    void SetDataType(TDruvDataTypeZQ value) override;
    TDruvDataTypeZQ GetDataType() override { return FDataType; }
    [[nodiscard]] TDruvDataTypeZQ DataType() const { return FDataType; }
    bool GetReadOnly() override { return FReadOnly; }
    void SetReadOnly(bool value) override { FReadOnly = value; }
    bool IsInitialized() override;
    void Erase() override;
    void Assign(IDruvValueAdapterZQ* source) override;
    void AssignValue(IDruvValueAdapterZQ* source) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void CancelUpdate() override;
    bool IsUpdating() override { return FUpdateCounter > 0; }

    /// While raised (or while an update bracket is open), setters only fill the cache.
    void BeginIgnoreFlush() { ++FFlushIgnoreCounter; }
    void EndIgnoreFlush() { --FFlushIgnoreCounter; }
    [[nodiscard]] bool IsIgnoringFlush() const { return FFlushIgnoreCounter > 0 || FUpdateCounter > 0; }

    /// The default value of a data type; raises "Default Value for Data Type "%s" is
    /// unsupported." for the null, structure and line types.
    [[nodiscard]] static const QVariant& DefaultValue(TDruvDataTypeZQ dataType);

    /// Takes the item's value anew from where the adapter reads it, as if assigned from a second
    /// adapter over the same item (initialized, nothing written back). False, with nothing
    /// changed, for a type without a typed reader or when nothing can be read. With keepReadError,
    /// a value that cannot be read (an invalid date, say) raises nothing here: the cache is
    /// emptied and true answered, and the next getter reads the item again and raises there.
    bool ReloadValue(bool keepReadError = false);

    /// Sends a value that was set while the item had no container, and so lives only in the
    /// cache, to the container the item has now (a structure passes this on to its fields).
    /// Writes nothing inside an update bracket or while flushes are ignored (the bracket's end
    /// writes a value changed inside it). A failed write raises "Cannot set value of %s. %s".
    void FlushPendingValue();
    /// The same for an item, when it has an adapter of this family.
    static void FlushPendingValue(TDruvDataItemZQ* item);

protected:
    // Writers send the cache to the item; readers put the item's value into the cache (or leave
    // it empty when there is nothing to read).
    virtual void InternalSetAsDouble() = 0;
    virtual void InternalSetAsInteger() = 0;
    virtual void InternalSetAsByte() = 0;
    virtual void InternalSetAsWord() = 0;
    virtual void InternalSetAsNumber() = 0;
    virtual void InternalSetAsString() = 0;
    virtual void InternalSetAsVarString() = 0;
    virtual void InternalSetAsVarBytes() = 0;
    virtual void InternalSetAsBytes() = 0;
    virtual void InternalSetAsDate() = 0;
    virtual void InternalSetAsTime() = 0;
    virtual void InternalSetAsBCD() = 0;
    virtual void InternalSetAsVariant() = 0;
    /// A new structure for the structure value.
    virtual std::unique_ptr<TDruvStructureBaseZQ> InternalGetAsStruct() = 0;
    virtual void InternalGetAsDouble() = 0;
    virtual void InternalGetAsInteger() = 0;
    virtual void InternalGetAsByte() = 0;
    virtual void InternalGetAsWord() = 0;
    virtual void InternalGetAsNumber() = 0;
    virtual void InternalGetAsString() = 0;
    virtual void InternalGetAsVarBytes() = 0;
    virtual void InternalGetAsBytes() = 0;
    virtual void InternalGetAsDate() = 0;
    virtual void InternalGetAsTime() = 0;
    virtual void InternalGetAsBCD() = 0;
    virtual void InternalGetAsVariant() = 0;

    /// Raises "%s is read only." (also checked by the update bracket).
    void CheckReadOnly() const
    {
        if (FReadOnly)
            RaiseReadOnly();
    }
    /// Called before every change of the value; the read-only check here. Heirs may refuse more
    /// (a table row outside its edit bracket).
    virtual void CheckCanChange() { CheckReadOnly(); }
    /// Called before the value is read, changed, erased or bracketed: an heir whose item may have
    /// moved behind the cache (a table row field) brings the cache up to date here.
    virtual void BeforeValueAccess() {}
    [[nodiscard]] const QVariant& CachedValue() const { return FValue; }
    /// BeginUpdate for a value whose item has just gone (a field of a new row, the cursor on no
    /// row): EraseToDefault and the bracket's opening in one step, without BeforeValueAccess. Only
    /// for a primitive value while flushes are ignored, outside a bracket; false, with nothing
    /// done, otherwise (the caller opens the bracket as usual).
    bool BeginUpdateOnDefault();
    /// Erase while flushes are ignored, taken straight to its end: a primitive value that was set
    /// or read becomes its type's default (held as the value itself, in the type the typed setter
    /// caches, so that the next setter overwrites it in place); others go through Erase.
    void EraseToDefault();
    /// Erase of a primitive value whose item is in a container the RFC library has just made,
    /// which holds the type's initial value: the cache becomes the default as a copy of the item,
    /// and nothing is written. Other values, or without a container, go through Erase.
    void EraseInNewContainer(DATA_CONTAINER_HANDLE handle);
    void SetCachedValue(QVariant value) { FValue = std::move(value); }
    /// The same for a value of type T read from the item: a cache that holds a T of its own
    /// takes the value in place (a table field reads the same type row after row).
    template <class T>
    void SetCachedValueOf(T&& value)
    {
        FValue.setValue(std::forward<T>(value));
    }
    /// Rounds a decimal to the adapter's decimals; a packed field of known size also checks its
    /// length (raises "BCD is too long. ...").
    void FitDecimal(TBcd& value);
    /// Marks the cache as a copy of the item in the RFC container, valid until containers change.
    void MarkCacheFromContainer(DATA_CONTAINER_HANDLE handle);
    /// The same after a write: every other adapter's copy of a value of the container becomes stale.
    void MarkCacheWrittenToContainer(DATA_CONTAINER_HANDLE handle);
    /// For an adapter whose owner tells it when the item has moved (BeforeValueAccess): its cache
    /// is never checked against container changes, and its writes are announced by the owner.
    void SetCacheGuardedByOwner() { FCacheGuardedByOwner = true; }
    /// For an heir whose CheckCanChange and BeforeValueAccess add nothing to the read-only check
    /// while an update bracket is open: the typed setters inside the bracket check only that.
    void SetQuietInsideBracket() { FQuietInsideBracket = true; }
    /// Takes the item's value anew as a load, not a change: the typed reader of the data type
    /// sets the cache directly, with no comparison, no read-only check and nothing written back.
    /// A value that cannot be read leaves the cache empty and answers true (the next getter reads
    /// again and raises there); false, with the cache empty, when the reader leaves nothing.
    bool LoadValue();
    /// LoadValue with the reader given (a callable that fills the cache as InternalGetAsVariant does).
    template <class Read>
    bool LoadValueBy(const Read& read);
    /// LoadValueBy for the getter of the type the cache then holds, T: the value comes back in
    /// value. False when the reader raises or leaves no T; the cache is then left for LoadValue to
    /// fill anew, and the getter's general path reads the item again and answers as ever.
    template <class T, class Read>
    bool LoadValueAs(const Read& read, T& value);
    [[nodiscard]] TDruvStructureBaseZQ* Structure() const { return FStruct.get(); }
    /// Whether Erase has nothing to do: a value never set nor read.
    [[nodiscard]] bool NothingToErase() const
    {
        return !FIsInitialized && TDruvVariantZQ::IsEmptyOrNull(FValue) && !FStruct;
    }
    /// Empties a cache read from or written to a container that has changed since, as every
    /// getter does first.
    void DropStaleCache()
    {
        if (FCacheStamp.Epoch != 0)
            DropStaleStampedCache();
    }
    /// Whether a value was set or read: IsInitialized of a primitive value, without
    /// BeforeValueAccess.
    [[nodiscard]] bool HoldsValue() const { return FIsInitialized; }

private:
    /// The getter's work: the cache converted, or the item read first. T is the type the cache
    /// holds when the item's type is the getter's (void: none); such a cache answers in place.
    template <class T, class R>
    R GetValue(TValueAccessProc reader, TDruvDataTypeZQ defaultType, R (*convert)(const QVariant&));
    /// The text of the value; a date or time answers the RFC library's digits.
    QString GetText(TDruvDataTypeZQ textType);
    void SetValue(QVariant value, TValueAccessProc writer);
    /// SetValue for a value of type T: while flushes are ignored the cache takes it in place,
    /// compared as a T (the same result as SetValue, without a variant made and destroyed).
    template <class T>
    void SetValueOf(T value, TValueAccessProc writer);
    void CallReader(TValueAccessProc reader);
    void DropStaleStampedCache();
    /// Where a cached value came from: the process-wide container epoch and the change count of
    /// its container when it was read or written. Epoch 0: the cache is the value itself (set
    /// while flushes are ignored, or with no container).
    struct TCacheStamp
    {
        std::uint64_t Epoch = 0;
        const std::atomic<std::uint64_t>* Changes = nullptr;
        std::uint64_t ChangeCount = 0;
    };
    void CallWriter(TValueAccessProc writer, const QVariant& previous, const TCacheStamp& previousStamp);
    /// The writer that EndUpdate uses for the adapter's data type.
    [[nodiscard]] TValueAccessProc WriterOfType() const;
    /// The default a primitive type's cache is erased to: DefaultValue's value in the type the
    /// typed setter caches (a short 0 for INT2, a TBcd for BCD).
    [[nodiscard]] static const QVariant& CacheDefault(TDruvDataTypeZQ dataType);
    /// CacheDefault of every primitive type, indexed by the type.
    [[nodiscard]] static const std::array<QVariant, std::size_t(dtLineTypeZQ) + 1>& CacheDefaults();
    /// Sets the cache to CacheDefault(FDataType), in place when it holds a value of that type;
    /// answers that CacheDefault.
    const QVariant& SetCacheToDefault();
    [[noreturn]] void RaiseReadOnly() const;
    /// The value the bracket opened with.
    [[nodiscard]] const QVariant& UpdatingValue() const { return FUpdatingDefault ? *FUpdatingDefault : FUpdatingValue; }
    /// Drops the value the bracket opened with.
    void ReleaseUpdatingValue();

    QString FName;
    std::unique_ptr<TDruvStructureBaseZQ> FStruct;
    bool FReadOnly = false;
    std::uint32_t FDataSize = 0;
    TDruvDataTypeZQ FDataType = dtNullZQ;
    std::int32_t FDecimals = 0;
    QVariant FValue;
    bool FIsInitialized = false;
    TDruvDataFormatProviderRefZQ FDataFormatProvider;
    std::int32_t FUpdateCounter = 0;
    QVariant FUpdatingValue;
    /// The bracket opened on its type's default (a field of an inserted row): that CacheDefault,
    /// and FUpdatingValue stays empty.
    const QVariant* FUpdatingDefault = nullptr;
    /// Set by EraseToDefault to the CacheDefault the cache now is; BeginUpdate asks it right after
    /// BeforeValueAccess.
    const QVariant* FErasedTo = nullptr;
    bool FUpdatingInitialized = false;
    TCacheStamp FUpdatingStamp;
    std::int32_t FFlushIgnoreCounter = 0;
    TCacheStamp FCacheStamp;
    bool FCacheGuardedByOwner = false;
    bool FQuietInsideBracket = false;
};

/// Reads the value by name from an RFC data container: the handle provider's current container
/// when a provider is set, else the fixed handle. Without a container nothing is read.
class TDruvTransportValueAdapterZQ : public TDruvValueAdapterBaseZQ
{
public:
    TDruvTransportValueAdapterZQ(const QString& name, TDruvHandleProviderRefZQ handleProvider,
                                 TDruvDataFormatProviderRefZQ dataFormatProvider, TDruvErrorHandlerRefZQ errorHandler);
    TDruvTransportValueAdapterZQ(const QString& name, DATA_CONTAINER_HANDLE handle,
                                 TDruvDataFormatProviderRefZQ dataFormatProvider, TDruvErrorHandlerRefZQ errorHandler);

    /// The class of this adapter (its structure's fields get the same class).
    [[nodiscard]] virtual TDruvTransportValueAdapterClassZQ AdapterClass() const = 0;
    /// The container used for the next transfer.
    [[nodiscard]] virtual DATA_CONTAINER_HANDLE ContainerHandle() const;
    /// EraseInNewContainer of the container the value is transferred with.
    void EraseInNewContainer() { TDruvValueAdapterBaseZQ::EraseInNewContainer(ContainerHandle()); }
    [[nodiscard]] const TDruvErrorHandlerRefZQ& ErrorHandler() const { return FErrorHandler; }

protected:
    std::unique_ptr<TDruvStructureBaseZQ> InternalGetAsStruct() override;
    void InternalGetAsDouble() override;
    void InternalGetAsInteger() override;
    void InternalGetAsByte() override;
    void InternalGetAsWord() override;
    void InternalGetAsNumber() override;
    void InternalGetAsString() override;
    void InternalGetAsVarBytes() override;
    void InternalGetAsBytes() override;
    void InternalGetAsDate() override;
    void InternalGetAsTime() override;
    void InternalGetAsBCD() override;
    void InternalGetAsVariant() override;

    [[nodiscard]] static TDruvEnvironmentZQ* Environment() { return TDruvEnvironmentZQ::Current(); }
    /// LoadValue through that container, which is the one ContainerHandle answers now: the typed
    /// reader of the data type reads it without asking for the container again.
    bool LoadValueFrom(DATA_CONTAINER_HANDLE handle);

    /// InternalGetAsVariant's work with the container known (not null).
    void ReadValue(DATA_CONTAINER_HANDLE handle);
    // The typed readers' work with the container known (not null).
    void ReadDouble(DATA_CONTAINER_HANDLE handle);
    void ReadInteger(DATA_CONTAINER_HANDLE handle);
    void ReadWord(DATA_CONTAINER_HANDLE handle);
    void ReadByte(DATA_CONTAINER_HANDLE handle);
    void ReadNumber(DATA_CONTAINER_HANDLE handle);
    void ReadString(DATA_CONTAINER_HANDLE handle);
    void ReadVarBytes(DATA_CONTAINER_HANDLE handle);
    void ReadBytes(DATA_CONTAINER_HANDLE handle);
    void ReadDate(DATA_CONTAINER_HANDLE handle);
    void ReadTime(DATA_CONTAINER_HANDLE handle);
    void ReadBCD(DATA_CONTAINER_HANDLE handle);
    /// The buffer length in characters that holds the value as text.
    [[nodiscard]] std::uint32_t TextLength(DATA_CONTAINER_HANDLE handle);
    /// Reads a CHAR value of the given length (its character size) with RfcGetChars into the
    /// cache; false, with nothing read, when the field is longer.
    bool ReadChars(DATA_CONTAINER_HANDLE handle, SAP_UC* buffer, std::uint32_t length);

private:
    TDruvHandleProviderRefZQ FHandleProvider;
    DATA_CONTAINER_HANDLE FHandle = nullptr;
    TDruvErrorHandlerRefZQ FErrorHandler;
};

/// Reads and writes the value in the RFC container through the typed setters.
class TDruvImportExportValueAdapterZQ : public TDruvTransportValueAdapterZQ
{
public:
    using TDruvTransportValueAdapterZQ::TDruvTransportValueAdapterZQ;
    [[nodiscard]] TDruvTransportValueAdapterClassZQ AdapterClass() const override
    {
        return TDruvTransportValueAdapterClassZQ::Of<TDruvImportExportValueAdapterZQ>();
    }

protected:
    void InternalSetAsDouble() override;
    void InternalSetAsInteger() override;
    void InternalSetAsByte() override;
    void InternalSetAsWord() override;
    void InternalSetAsNumber() override;
    void InternalSetAsString() override;
    void InternalSetAsVarString() override;
    void InternalSetAsVarBytes() override;
    void InternalSetAsBytes() override;
    void InternalSetAsDate() override;
    void InternalSetAsTime() override;
    void InternalSetAsBCD() override;
    void InternalSetAsVariant() override;
};

/// Reads the value from the RFC container but never writes: values set on it stay in its cache.
class TDruvImportOnlyValueAdapterZQ : public TDruvTransportValueAdapterZQ
{
public:
    using TDruvTransportValueAdapterZQ::TDruvTransportValueAdapterZQ;
    [[nodiscard]] TDruvTransportValueAdapterClassZQ AdapterClass() const override
    {
        return TDruvTransportValueAdapterClassZQ::Of<TDruvImportOnlyValueAdapterZQ>();
    }

protected:
    void InternalSetAsDouble() override {}
    void InternalSetAsInteger() override {}
    void InternalSetAsByte() override {}
    void InternalSetAsWord() override {}
    void InternalSetAsNumber() override {}
    void InternalSetAsString() override {}
    void InternalSetAsVarString() override {}
    void InternalSetAsVarBytes() override {}
    void InternalSetAsBytes() override {}
    void InternalSetAsDate() override {}
    void InternalSetAsTime() override {}
    void InternalSetAsBCD() override {}
    void InternalSetAsVariant() override {}
};

#pragma GCC visibility pop
